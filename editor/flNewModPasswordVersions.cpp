// The entry editor's Versions page: the working copy's earlier versions, compared with the edited
// state, deleted, or restored into the working copy.
#include "editor/ComparePasswords.h"
#include "editor/flEditorListViews.h"
#include "editor/flNewModPassword.h"
#include "editor/flNewModPasswordTans.h"
#include "editor/flTanFiles.h"
#include "model/flInfoItems.h"
#include "platform/flProductName.h"
#include "services/flTaskDialog.h"
#include "shell/flEditingSeams.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QTreeView>

#include <algorithm>

namespace {

} // namespace

// ---------------------------------------------------------------------------------------------
// Version list model

void THistoryListModel::SetRows(const QVector<TRow>& rows)
{
    // The model only borrows the versions. The reset drops the view's selection without a
    // selectionChanged signal, so LoadHistoryList updates the actions itself.
    beginResetModel();
    FRows = rows;
    endResetModel();
}

void THistoryListModel::RemoveRow(int row)
{
    // Takes away the row alone and expects it to exist; the version is deleted by the caller.
    beginRemoveRows({}, row, row);
    FRows.remove(row);
    endRemoveRows();
}

TInfo2Item* THistoryListModel::Version(int row) const
{
    return row >= 0 && row < FRows.size() ? FRows[row].Version : nullptr;
}

void THistoryListModel::RowChanged(int row)
{
    if (row >= 0 && row < FRows.size())
        emit dataChanged(index(row, 0), index(row, 2));
}

QString THistoryListModel::Text(int row, int column) const
{
    const TInfo2Item* version = Version(row);
    if (!version)
        return QString();
    switch (column) {
    case 0: return TanDateTimeText(version->CDate());
    case 1: {
        // The row is known to be in range here, because Version() returned an item for it. The
        // count picks the wording and is then filled into it.
        const int n = FRows[row].Differences;
        return ChooseCountForms(LangText("TfrmNewModPasswd", "txtDifferences"), {n}).arg(n);
    }
    case 2: return version->Author();
    default: return QString();
    }
}

int THistoryListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(FRows.size()); }

int THistoryListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant THistoryListModel::data(const QModelIndex& index, int role) const
{
    if (index.isValid() && role == Qt::DisplayRole)
        return Text(index.row(), index.column());
    return {};
}

QVariant THistoryListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 3)
        return LangText("TfrmNewModPasswd", "lvHistory.Columns").split(u'\n').value(section);
    return {};
}

// ---------------------------------------------------------------------------------------------
// Page

void TfrmNewModPasswd::LoadHistoryList()
{
    lvHistory->setUpdatesEnabled(false);
    // The newest version on top; the differences are counted once, when the page is built.
    QVector<THistoryListModel::TRow> rows;
    // The loop runs from the end, so with three versions row 0 shows history[2] and row 2 shows
    // history[0]. A row number is therefore not a position in the history.
    const TInfo2Items& history = FTempItem->HistoryItems();
    for (int i = history.Count() - 1; i >= 0; --i)
        rows.push_back({history[i], history[i]->CountDifferences(*FTempItem)});
    FHistoryModel->SetRows(rows);
    lvHistory->setUpdatesEnabled(true);
    UpdateTanVersionActions();
}

void TfrmNewModPasswd::UpdateHistoryRow(int row) { FHistoryModel->RowChanged(row); }

void TfrmNewModPasswd::acCompareExecute()
{
    // Several versions can be selected, but only the active row is compared, against the working
    // copy as it is now. The count in the list may be older, as it dates from loading the page.
    const int row = ActiveListRow(lvHistory);
    if (row < 0)
        return;
    IEntryEditingView* view = FCurrentFrame;
    auto images = [view](int index) { return view->imlMainSmall(index); };
    ShowCompareDetails(FHistoryModel->Version(row), FTempItem, images, images, view->WorkingFile());
}

void TfrmNewModPasswd::acDeleteVersionExecute()
{
    const QList<int> rows = SelectedListRows(lvHistory);
    if (rows.isEmpty())
        return;
    if (MessageDlg(this, fl::kProductName, siLang.Tx(QStringLiteral("txtDeleteVersions")), TDialogIcon::Question, tcbYes | tcbNo) != mrYes)
        return;
    // Set only after the confirmation, so answering No leaves the entry unmodified.
    FModified = true;
    lvHistory->setUpdatesEnabled(false);
    TInfo2Items& history = FTempItem->HistoryItems();
    // Goes from the bottom row up so that the row numbers still to come stay valid; the selected
    // rows must be in ascending order for this.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        // The pointer is fetched while the row still exists. Then the row goes, and only then the
        // version, so the view never holds a row for a deleted version. The pointer search is
        // needed because the list runs opposite to the history.
        TInfo2Item* version = FHistoryModel->Version(*it);
        FHistoryModel->RemoveRow(*it);
        for (int i = 0; i < history.Count(); ++i)
            if (history[i] == version) {
                history.Delete(i);
                break;
            }
    }
    lvHistory->setUpdatesEnabled(true);
}

void TfrmNewModPasswd::acRestoreVersionExecute()
{
    // Checked here as well as in the action's state, since restoring overwrites the working copy.
    if (FReadOnly)
        return;
    // With several versions selected, the active row decides which one is restored.
    const int row = ActiveListRow(lvHistory);
    if (row < 0)
        return;
    TInfo2Item* version = FHistoryModel->Version(row);
    if (!version)
        return;
    // Attachments and the version list stay as the working copy has them.
    version->CopyPropsTo(*FTempItem);
    // The restored values are so far only in the working copy. The general page is rebuilt from it
    // first, then FormShow() runs the form's show handling again.
    BuildGeneralPage(FTempItem);
    FormShow();
}
