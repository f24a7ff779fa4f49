// The entry editor's TANs page: the list over the working copy's TANs, its actions, sorting and
// masking, and the import and export of TAN files.
#include "editor/flNewModPasswordTans.h"
#include "services/flListCommands.h"

#include "editor/flEditorListViews.h"
#include "editor/flNewModPassword.h"
#include "editor/flNewModPasswordFiles.h"
#include "editor/flTanEditor.h"
#include "editor/flTanFiles.h"
#include "model/flInfoItems.h"
#include "model/flProtectedValues.h"
#include "platform/flExceptions.h"
#include "platform/flProductName.h"
#include "services/_langman.h"
#include "services/flNamedObjects.h"
#include "services/flTaskDialog.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>

namespace {

// The mask has a fixed length, so a hidden cell doesn't give away how long the TAN is.
const QString kSixStars = QStringLiteral("******");

// The static is built on the first call. As long as Save and Open are empty, the choosers below
// fall back to Qt's file dialogs.
TTanFileDialogs& Dialogs()
{
    static TTanFileDialogs dialogs;
    return dialogs;
}

// Turns the filter text that Qt reports into a number counted from 1, so the second filter of the
// list, at index 1, gives 2. A text that isn't in the list, such as the empty one after Cancel,
// gives tffAll. The filters in TanFileFilter() must therefore stand in the order of the tff
// numbers.
int FilterIndex(const QString& selected)
{
    const QStringList filters = TanFileFilter().split(QStringLiteral(";;"));
    const int at = int(filters.indexOf(selected));
    return at < 0 ? tffAll : at + 1;
}

// Returns the chosen name, or an empty one for Cancel. With Qt's dialog the incoming filter is
// ignored and overwritten; a replaced chooser gets it by reference and may leave the caller's
// value standing.
QString SaveTanFile(QWidget* owner, const QString& proposed, int& filter)
{
    if (Dialogs().Save)
        return Dialogs().Save(owner, proposed, filter);
    QString selected;
    const QString name = QFileDialog::getSaveFileName(owner, LangText("TfrmNewModPasswd", "acExportTANs.Caption"),
                                                      FileDialogStart(QStringLiteral("TanFile"), proposed), TanFileFilter(),
                                                      &selected);
    RememberDialogFolder(QStringLiteral("TanFile"), name);
    filter = FilterIndex(selected);
    return name;
}

QString OpenTanFile(QWidget* owner, int& filter)
{
    if (Dialogs().Open)
        return Dialogs().Open(owner, filter);
    QString selected;
    const QString name =
        QFileDialog::getOpenFileName(owner, LangText("TfrmNewModPasswd", "acImportTANs.Caption"),
                                     FileDialogStart(QStringLiteral("TanFile")), TanFileFilter(), &selected);
    RememberDialogFolder(QStringLiteral("TanFile"), name);
    filter = FilterIndex(selected);
    return name;
}

// The name with the extension the filter stands for; "All files" keeps it.
QString WithFilterExtension(const QString& name, int filter)
{
    // Indexed by filter - 1 below, so the order here is tied to the filter numbers from tffCSV to
    // tffXML.
    static const char* const extensions[] = {".csv", ".txt", ".xml"};
    if (filter < tffCSV || filter > tffXML)
        return name;
    const QFileInfo info(name);
    const QString file = info.fileName();
    // Only the last extension is exchanged: with the CSV filter "a.b.txt" becomes "a.b.csv". A dot
    // at position 0 doesn't count as the start of an extension, so ".tans" becomes ".tans.csv".
    const int dot = int(file.lastIndexOf(QLatin1Char('.')));
    const QString base = dot > 0 ? file.left(dot) : file;
    // The folder is what remains of the original text once the file name is cut off its end, so it
    // keeps its separators as they were given.
    const QString folder = name.left(name.size() - file.size());
    return folder + base + QString::fromLatin1(extensions[filter - 1]);
}

// Calls back on focus changes of a watched widget and on every showing of the form.
class TTanPageWatcher : public QObject {
public:
    // The parent owns the watcher. ReleaseTanVersionPages finds the watchers as direct children of
    // the form, so the form has to be that parent.
    TTanPageWatcher(QObject* parent, std::function<void(QEvent::Type)> handler)
        : QObject(parent), FHandler(std::move(handler)) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        const QEvent::Type t = event->type();
        if (t == QEvent::FocusIn || t == QEvent::FocusOut || t == QEvent::Show)
            FHandler(t);
        // False passes the event on: the widget still does its own focus or show handling, after
        // the handler has run.
        return false;
    }

private:
    std::function<void(QEvent::Type)> FHandler;
};

void ShowError(QWidget* owner, const std::exception& e)
{
    MessageDlg(owner, fl::kProductName, ExceptionText(e), TDialogIcon::Error);
}

} // namespace

// One object for the whole run: a column click in one editor also sets the column and direction
// that the next editor starts from.
TTanSortState& TanSortState()
{
    static TTanSortState state;
    return state;
}

void SetTanFileDialogs(TTanFileDialogs dialogs) { Dialogs() = std::move(dialogs); }

// ---------------------------------------------------------------------------------------------
// TAN list model

void TTanListModel::SetRows(const QVector<TTANItem*>& rows)
{
    // A reset makes the views drop their selection and current row. The rows are bare pointers
    // that the model never frees, so they must be replaced or removed before their TANs go away.
    beginResetModel();
    FRows = rows;
    endResetModel();
}

void TTanListModel::AppendRow(TTANItem* tan)
{
    // First and last are both the old row count, because one row is added behind the last. Unlike
    // a reset, this keeps the selection.
    beginInsertRows({}, int(FRows.size()), int(FRows.size()));
    FRows << tan;
    endInsertRows();
}

void TTanListModel::RemoveRow(int row)
{
    // The row must exist, as there is no range check here. The TAN itself is left alone; removing
    // it from the working copy is up to the caller.
    beginRemoveRows({}, row, row);
    FRows.remove(row);
    endRemoveRows();
}

TTANItem* TTanListModel::Tan(int row) const { return row >= 0 && row < FRows.size() ? FRows[row] : nullptr; }

void TTanListModel::SortRows(const std::function<int(const TTANItem*, const TTANItem*)>& compare)
{
    // This signal has to come before the persistent indexes are read: the view's selection model
    // answers it by saving its selection as such indexes, and they would otherwise be missing from
    // the list.
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    QVector<TTANItem*> old = FRows;
    // Stable, so TANs that compare as equal keep their present order.
    std::stable_sort(FRows.begin(), FRows.end(),
                     [&compare](const TTANItem* a, const TTANItem* b) { return compare(a, b) < 0; });
    QModelIndexList after;
    // Moves each saved index to the new place of its TAN, so selection and current row follow the
    // items. If A, B, C becomes C, A, B, an index on row 0 (A) moves to row 1. The search goes by
    // pointer and relies on a TAN standing in the list just once.
    for (const QModelIndex& idx : before)
        after << index(int(FRows.indexOf(old[idx.row()])), idx.column());
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

void TTanListModel::RowChanged(int row)
{
    if (row >= 0 && row < FRows.size())
        emit dataChanged(index(row, 0), index(row, 5));
}

QString TTanListModel::Text(int row, int column) const
{
    const TTANItem* tan = Tan(row);
    if (!tan)
        return QString();
    switch (column) {
    case 0: return tan->SNumber;
    case 1: return FMasked ? kSixStars : tan->GetValue();
    // Values below 1 mean "never used"; acMarkAsUnusedExecute writes 0 for this.
    case 2: return tan->Used < 1 ? LangText("TfrmNewModPasswd", "txtNever") : TanDateTimeText(tan->Used);
    case 3: return tan->Amount > 100 ? TanCurrencyText(tan->Amount) : QString();
    case 4: return tan->CCode;
    case 5: return tan->Comment;
    default: return QString();
    }
}

// A table has no child rows, so Qt's model rules ask for 0 under a valid parent.
int TTanListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(FRows.size()); }

int TTanListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 6; }

QVariant TTanListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return Text(index.row(), index.column());
    if (role == Qt::TextAlignmentRole && index.column() == 3)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TTanListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section > 5)
        return {};
    // The language data holds the captions as one text with a line per column. value() gives an
    // empty caption if a translation has too few lines.
    if (role == Qt::DisplayRole)
        return LangText("TfrmNewModPasswd", "lvTANs.Columns").split(u'\n').value(section);
    if (role == Qt::TextAlignmentRole && section == 3)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

// ---------------------------------------------------------------------------------------------
// Building

void TfrmNewModPasswd::BuildTanVersionPages()
{
    // Caption and hint by the action's name from the language data.
    auto action = [this](QToolBar* bar, const char* name, void (TfrmNewModPasswd::*slot)()) {
        // The form owns the action. Without a bar it gets no button, but its state is still kept
        // up to date.
        auto* a = Make<QAction>(this, name);
        if (bar)
            bar->addAction(a);
        // Exceptions must not escape into Qt's event loop, so they end here: EAbort quietly,
        // others with a message. The action methods can therefore simply throw. The states are
        // worked out again afterwards, even when the action failed.
        connect(a, &QAction::triggered, this, [this, slot] {
            try {
                (this->*slot)();
            } catch (const EAbort&) {
            } catch (const std::exception& e) {
                ShowError(this, e);
            }
            UpdateTanVersionActions();
        });
        return a;
    };

    // TANs
    FTansModel = new TTanListModel(this);
    // The member is pointed at the list that ReplaceListView returns, so widths, connections and
    // the event filter have to be set after this line.
    lvTANs = ReplaceListView(lvTANs, FTansModel, QAbstractItemView::ExtendedSelection, false);
    lvTANs->setColumnWidth(0, 60);
    lvTANs->setColumnWidth(1, 110);
    lvTANs->setColumnWidth(2, 150);
    lvTANs->setColumnWidth(3, 90);
    lvTANs->setColumnWidth(4, 120);
    QToolBar* tanBar = PageToolBar(tsTANs);
    acAddTAN = action(tanBar, "acAddTAN", &TfrmNewModPasswd::acAddTANExecute);
    acEditTAN = action(tanBar, "acEditTAN", &TfrmNewModPasswd::acEditTANExecute);
    acDeleteTAN = action(tanBar, "acDeleteTAN", &TfrmNewModPasswd::acDeleteTANExecute);
    acImportTANs = action(tanBar, "acImportTANs", &TfrmNewModPasswd::acImportTANsExecute);
    acExportTANs = action(tanBar, "acExportTANs", &TfrmNewModPasswd::acExportTANsExecute);
    // Marking has no button or menu item of its own.
    acMarkAsUsed = action(nullptr, "acMarkAsUsed", &TfrmNewModPasswd::acMarkAsUsedExecute);
    acMarkAsUnused = action(nullptr, "acMarkAsUnused", &TfrmNewModPasswd::acMarkAsUnusedExecute);
    btnMaskTans->setEnabled(true);
    if (tanBar) {
        // The eye stands at the bar's end.
        tanBar->parentWidget()->layout()->removeWidget(btnMaskTans);
        btnMaskTans->setParent(tanBar);
        tanBar->addWidget(btnMaskTans);
    }
    connect(btnMaskTans, &QToolButton::clicked, this, &TfrmNewModPasswd::btnMaskTansClick);
    // Goes through the action and not straight to its method, so a double click obeys the enabled
    // state and gets the same exception handling as the button.
    connect(lvTANs, &QTreeView::doubleClicked, this, [this] {
        if (acEditTAN->isEnabled())
            acEditTAN->trigger();
    });
    connect(lvTANs->header(), &QHeaderView::sectionClicked, this, &TfrmNewModPasswd::lvTANsColumnClick);
    connect(lvTANs->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TfrmNewModPasswd::UpdateTanVersionActions);
    // While the list has the focus, OK is not the default button; leaving the list makes it so
    // again.
    lvTANs->installEventFilter(new TTanPageWatcher(this, [this](QEvent::Type t) {
        if (t == QEvent::FocusIn)
            lvTANsEnter();
        else if (t == QEvent::FocusOut)
            lvTANsExit();
    }));

    // Versions
    FHistoryModel = new THistoryListModel(this);
    lvHistory = ReplaceListView(lvHistory, FHistoryModel, QAbstractItemView::ExtendedSelection, false);
    lvHistory->setColumnWidth(0, 170);
    lvHistory->setColumnWidth(1, 120);
    QToolBar* versionBar = PageToolBar(tsVersions);
    acCompare = action(versionBar, "acCompare", &TfrmNewModPasswd::acCompareExecute);
    acDeleteVersion = action(versionBar, "acDeleteVersion", &TfrmNewModPasswd::acDeleteVersionExecute);
    acRestoreVersion = action(versionBar, "acRestoreVersion", &TfrmNewModPasswd::acRestoreVersionExecute);
    connect(lvHistory, &QTreeView::doubleClicked, this, [this] {
        if (acCompare->isEnabled())
            acCompare->trigger();
    });
    connect(lvHistory->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TfrmNewModPasswd::UpdateTanVersionActions);

    // The read-only mode comes after the pages are loaded: the states are worked out again on show.
    installEventFilter(new TTanPageWatcher(this, [this](QEvent::Type t) {
        if (t == QEvent::Show)
            UpdateTanVersionActions();
    }));
    UpdateTanVersionActions();
}

void TfrmNewModPasswd::ReleaseTanVersionPages()
{
    // No model means that the pages were never built, so there is nothing to undo.
    if (!FTansModel)
        return;
    // The signals are cut before the models are taken away below, because setModel() gives a view
    // a new selection model and the one connected here could no longer be reached through it. A
    // selection model may be null, hence the check.
    for (QObject* sender : std::initializer_list<QObject*>{lvTANs->selectionModel(), lvTANs->header(),
                                                           lvHistory->selectionModel(), lvTANs, lvHistory})
        if (sender)
            disconnect(sender, nullptr, this, nullptr);
    lvTANs->removeEventFilter(this);
    // One watcher sits on the list and one on the form. The loop doesn't tell them apart and
    // removes each from both; Qt ignores the removal of a filter that isn't installed.
    for (TTanPageWatcher* w : findChildren<TTanPageWatcher*>(QString(), Qt::FindDirectChildrenOnly)) {
        lvTANs->removeEventFilter(w);
        removeEventFilter(w);
    }
    // From here on the views no longer read rows that point into the working copy.
    lvTANs->setModel(nullptr);
    lvHistory->setModel(nullptr);
}

void TfrmNewModPasswd::LoadTanVersionPages()
{
    // A page whose tab is hidden gets an empty list instead of its rows, which also drops pointers
    // left from an earlier load.
    auto shown = [this](QWidget* page) { return PageControl1->isTabVisible(PageControl1->indexOf(page)); };
    if (FTempItem && shown(tsTANs))
        LoadTANList();
    else
        FTansModel->SetRows({});
    if (FTempItem && shown(tsVersions))
        LoadHistoryList();
    else
        FHistoryModel->SetRows({});
    UpdateTanVersionActions();
}

void TfrmNewModPasswd::UpdateTanVersionActions()
{
    // Until the pages are built there are no actions to switch.
    if (!FTansModel)
        return;
    const bool ro = FReadOnly;
    const int tans = int(SelectedListRows(lvTANs).size());
    acAddTAN->setEnabled(!ro);
    // Editing needs exactly one row, while deleting and marking take any number from one up.
    acEditTAN->setEnabled(tans == 1 && !ro);
    for (QAction* a : {acDeleteTAN, acMarkAsUsed, acMarkAsUnused})
        a->setEnabled(tans > 0 && !ro);
    acImportTANs->setEnabled(!ro);
    // Export and, below, comparing change nothing in the entry, so they stay available in
    // read-only mode.
    acExportTANs->setEnabled(FTansModel->rowCount() > 0);
    const bool version = !SelectedListRows(lvHistory).isEmpty();
    acDeleteVersion->setEnabled(version && !ro);
    acRestoreVersion->setEnabled(version && !ro);
    acCompare->setEnabled(version);
    // The read-only mode switches every button off; these follow their actions instead.
    for (QWidget* page : {tsTANs, tsVersions})
        for (QToolButton* b : page->findChildren<QToolButton*>())
            if (b->defaultAction())
                b->setEnabled(b->defaultAction()->isEnabled());
}

// ---------------------------------------------------------------------------------------------
// TAN list

void TfrmNewModPasswd::LoadTANList()
{
    lvTANs->setUpdatesEnabled(false);
    // The button's "Tag" property holds the mask state, nonzero for masked. SetMasked() sends no
    // signal, so it has to come before SetRows(), whose reset makes the view read the texts again.
    FTansModel->SetMasked(btnMaskTans->property("Tag").toInt() != 0);
    QVector<TTANItem*> rows;
    // The rows start in the working copy's own order. Sorting rearranges only the model, so row
    // numbers and positions in TANs() can differ later.
    for (const auto& tan : FTempItem->TANs())
        rows << tan.get();
    FTansModel->SetRows(rows);
    lvTANs->setUpdatesEnabled(true);
    // Needed here because a model reset clears the selection without a selectionChanged signal,
    // which would leave the actions in their old state.
    UpdateTanVersionActions();
}

void TfrmNewModPasswd::UpdateTANRow(int row) { FTansModel->RowChanged(row); }

int TfrmNewModPasswd::CompareTANRows(const TTANItem* a, const TTANItem* b) const
{
    auto sign = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    int result = 0;
    switch (TanSortState().Column) {
    case 0: {
        // Numbers are compared by value, so "9" comes before "10". Text that isn't a whole number
        // counts as 0.
        bool ok = false;
        const long long x = a->SNumber.trimmed().toLongLong(&ok);
        const long long xa = ok ? x : 0;
        const long long y = b->SNumber.trimmed().toLongLong(&ok);
        result = sign(xa, ok ? y : 0);
        break;
    }
    case 1: {
        // Sorting uses the real values even while the list shows stars. The local copies are wiped
        // as soon as they are compared.
        QString x = a->GetValue(), y = b->GetValue();
        result = x.compare(y, Qt::CaseSensitive);
        WipeString(x);
        WipeString(y);
        break;
    }
    case 2: result = sign(a->Used, b->Used); break;
    case 3: result = sign(a->Amount, b->Amount); break;
    case 4: result = a->CCode.compare(b->CCode, Qt::CaseSensitive); break;
    case 5: result = a->Comment.compare(b->Comment, Qt::CaseSensitive); break;
    default: break;
    }
    // The result is cut down to -1, 0 or 1 before the direction is applied: a text comparison of 5
    // with direction -1 gives -1, which puts a first.
    return TanSortState().Direction * (result < 0 ? -1 : (result > 0 ? 1 : 0));
}

void TfrmNewModPasswd::lvTANsColumnClick(int column)
{
    TanSortState().Column = column;
    // The direction turns with each click, also when the click is on another column. It starts at
    // 1, so the first click of a run sorts downwards and the second upwards.
    TanSortState().Direction = -TanSortState().Direction;
    FTansModel->SortRows([this](const TTANItem* a, const TTANItem* b) { return CompareTANRows(a, b); });
}

void TfrmNewModPasswd::lvTANsEnter()
{
    // Enter in the list must not confirm the editor.
    btnOK->setDefault(false);
}

void TfrmNewModPasswd::lvTANsExit() { btnOK->setDefault(true); }

void TfrmNewModPasswd::btnMaskTansClick()
{
    // The tag must change before LoadTANList(), which reads it. The reload is a model reset, so
    // the selection is lost on each switch.
    btnMaskTans->setProperty("Tag", btnMaskTans->property("Tag").toInt() == 0 ? 1 : 0);
    if (dmStorage)
        dmStorage->UpdateEyeToolButton(btnMaskTans);
    LoadTANList();
    if (lvTANs->isVisible() && lvTANs->isEnabled())
        lvTANs->setFocus();
}

void TfrmNewModPasswd::acAddTANExecute()
{
    // The dialog gets the working copy's list itself. After a change the rows are rebuilt from it,
    // since the model holds its own set of pointers.
    if (ExecuteAddTANs(FTempItem->TANs()))
        LoadTANList();
    lvTANs->setFocus();
}

void TfrmNewModPasswd::acEditTANExecute()
{
    const int row = ActiveListRow(lvTANs);
    if (row < 0)
        return;
    // The TAN is edited in place, so repainting its row is enough. The row keeps its position even
    // if the sorted column has changed.
    if (ExecuteTanEditor(FTansModel->Tan(row), false))
        UpdateTANRow(row);
    lvTANs->setFocus();
}

void TfrmNewModPasswd::acDeleteTANExecute()
{
    const QList<int> rows = SelectedListRows(lvTANs);
    if (rows.isEmpty())
        return;
    if (MessageDlg(this, fl::kProductName, siLang.Tx(QStringLiteral("txtDeleteTANs")), TDialogIcon::Warning, tcbYes | tcbNo) != mrYes)
        return;
    lvTANs->setUpdatesEnabled(false);
    TTANItems& tans = FTempItem->TANs();
    // From the last selected row to the first, so that the remaining row numbers stay right: with
    // rows 1 and 3, removing 1 first would move 3 to 2. This relies on SelectedListRows() being in
    // ascending order.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        TTANItem* tan = FTansModel->Tan(*it);
        // The row leaves the model before the TAN leaves the working copy, so the view can't ask
        // for a TAN that is already deleted.
        FTansModel->RemoveRow(*it);
        // Looked up by pointer, because after sorting the row number is not the position in the
        // working copy.
        for (int i = 0; i < tans.Count(); ++i)
            if (tans[i] == tan) {
                tans.Delete(i);
                break;
            }
    }
    lvTANs->setUpdatesEnabled(true);
}

namespace {
// Sets one time for all selected TANs. The caller works it out once, so TANs marked together carry
// the same time.
void MarkRows(TfrmNewModPasswd& form, TTanListModel& model, TDateTime used)
{
    if (form.FReadOnly)
        return;
    const QList<int> rows = SelectedListRows(form.lvTANs);
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (TTANItem* tan = model.Tan(*it)) {
            tan->Used = used;
            form.UpdateTANRow(*it);
        }
    }
}
} // namespace

void TfrmNewModPasswd::acMarkAsUsedExecute() { MarkRows(*this, *FTansModel, fl::Now()); }

void TfrmNewModPasswd::acMarkAsUnusedExecute() { MarkRows(*this, *FTansModel, 0); }

// ---------------------------------------------------------------------------------------------
// Import and export

void TfrmNewModPasswd::acExportTANsExecute()
{
    // An entry described as "Bank" proposes "Bank_TAN"; without a description it is just "_TAN".
    const QString proposed = (edtDescription ? edtDescription->text().trimmed() : QString()) + QStringLiteral("_TAN");
    int filter = tffCSV;
    QString name = SaveTanFile(this, proposed, filter);
    if (name.isEmpty())
        return;
    name = WithFilterExtension(name, filter);
    QList<const TTANItem*> tans;
    // Exports the whole list in the order shown, whatever is selected. The items are passed on and
    // not the cell texts, so the stars of a masked list don't get into the file.
    for (TTANItem* tan : FTansModel->Rows())
        if (tan)
            tans << tan;
    // A file for other programs: the system's conventions, not those of the shown language.
    QByteArray bytes = ExportTANs(tans, filter, QLocale::system());
    // The exported content is cleared from memory whether or not writing works. The exception then
    // goes on to the action's handler, which shows it.
    try {
        WritePrivateFile(name, bytes);
    } catch (...) {
        bytes.fill('\0');
        throw;
    }
    bytes.fill('\0');
}

void TfrmNewModPasswd::acImportTANsExecute()
{
    int filter = tffCSV;
    const QString name = OpenTanFile(this, filter);
    if (name.isEmpty())
        return;
    QFile file(name);
    // The thrown text reaches the user through the action's handler. Nothing has been changed up
    // to this point.
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(file.errorString());
    QByteArray data = file.readAll();
    file.close();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    lvTANs->setUpdatesEnabled(false);
    // Undoes the wait cursor and the stopped repainting on both ways out, return and exception. On
    // an exception it runs before the action's handler opens its message, so the message appears
    // with the normal cursor. It is declared after the data and so destroyed before it, which
    // keeps the reference valid.
    struct TRestore {
        TfrmNewModPasswd* Form;
        QByteArray& Data;
        ~TRestore()
        {
            Data.fill('\0');
            Form->lvTANs->setUpdatesEnabled(true);
            QApplication::restoreOverrideCursor();
        }
    } restore{this, data};
    // Each TAN handed to the callback gets its row at the end of the list at once, without a
    // reload, so the existing rows keep their order and selection.
    ImportTANs(data, filter, FTempItem->TANs(), [this](TTANItem* tan) {
        FTansModel->AppendRow(tan);
        UpdateTANRow(FTansModel->rowCount() - 1);
    }, QLocale::system());
}
