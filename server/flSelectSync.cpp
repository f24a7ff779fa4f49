/*
 * Lets the user pick a second open database to go with a given view. SelectSyncPartner collects
 * the candidates from the main window's tabs, fills the dialog's tree and returns the chosen view,
 * or null. Each selectable tree row carries an index into FRows, where row 0 is the starting view,
 * so the tree and FRows must be filled and cleared together. The Select button follows
 * GetSelectedView, so it can be clicked only while that gives a view.
 */
#include "server/flSelectSync.h"

#include "model/flPassFile.h"
#include "platform/flDateTime.h"
#include "server/flServerForms.h"
#include "services/flFileStorage.h"
#include "services/flSettingsContainer.h"
#include "services/_langman.h"
#include "services/flUtilities.h"
#include "shell/flEditingSeams.h"
#include "shell/flMainFrame.h"
#include "shell/flShellInterfaces.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Needs a view that is not null. The location is the folder of the local file unless a known
// storage gives its title. For a missing file, date and size stay 0.
TfrmSelectSync::TNodeFile NodeFileOf(IEntryEditingView* view)
{
    TfrmSelectSync::TNodeFile row;
    row.Frame = view;
    const TCurFile& file = view->CurrentFile();
    const QFileInfo info(file.LocalFileName);
    row.Name = info.fileName();
    row.Location = info.path();
    if (TFileStorageItem* storage = SettingsContainer().FindStorageLocation(file.FileStorageUUID))
        row.Location = storage->Title;
    if (info.exists()) {
        row.Date = fl::QDateTimeToDateTime(info.lastModified());
        row.Size = static_cast<uint32_t>(info.size());
    }
    return row;
}

void SetRowTexts(QTreeWidgetItem* item, const TfrmSelectSync::TNodeFile& row)
{
    item->setText(0, row.Name);
    item->setText(1, row.Location);
    // Dates count in days and 0 means unset, so anything below 1.0 is shown as blank and not as a
    // date around 1900.
    item->setText(2, row.Date < 1.0 ? QString() : QLocale().toString(fl::DateTimeToQDateTime(row.Date), QLocale::ShortFormat));
    item->setText(3, row.Size == 0 ? QString() : TdmStorage::BytesToString(row.Size));
}

} // namespace

TfrmSelectSync::TfrmSelectSync(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSelectSync"));
    auto* layout = new QVBoxLayout(this);
    auto* header = NewCaption(this, QStringLiteral("lblHeader"));
    layout->addWidget(header);
    auto* note = new QLabel(this);
    note->setObjectName(QStringLiteral("lblNote"));
    layout->addWidget(note);
    FTree = new QTreeWidget(this);
    FTree->setObjectName(QStringLiteral("vtFiles"));
    FTree->setColumnCount(4);
    FTree->setItemsExpandable(false);
    layout->addWidget(FTree, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    FSelect = new QPushButton(this);
    FSelect->setObjectName(QStringLiteral("btnSelect"));
    auto* cancel = new QPushButton(this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(FSelect);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(FSelect, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(FTree, &QTreeWidget::currentItemChanged, this, [this] { UpdateButtons(); });
    // The tree is still empty here, so this leaves Select disabled until FillDatabases adds a
    // partner.
    UpdateButtons();
    // The two group rows of the list.
    siLang.OnChangeLanguage = [this] {
        // The language can change before FillDatabases has made the group rows, and topLevelItem
        // would then give null.
        if (FTree->topLevelItemCount() == 2) {
            FTree->topLevelItem(0)->setText(0, siLang.Tx("txtFirst"));
            FTree->topLevelItem(1)->setText(0, siLang.Tx("txtSecond"));
        }
    };
    siLang.Attach(this);
}

// Rebuilds the list from nothing, so it can be called again. The base must not be null, while null
// entries among the others are skipped.
void TfrmSelectSync::FillDatabases(IEntryEditingView* base, const std::vector<IEntryEditingView*>& others)
{
    FBaseFrame = base;
    FTree->clear();
    FRows.clear();
    FRows.reserve(others.size() + 1);
    auto top = [this](const QString& title) {
        auto* item = new QTreeWidgetItem(FTree, {title});
        QFont font = item->font(0);
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() + 1);
        item->setFont(0, font);
        // Leaving out the selectable flag keeps the user from choosing a heading; the base row
        // gets the same flags below.
        item->setFlags(Qt::ItemIsEnabled);
        return item;
    };
    QTreeWidgetItem* first = top(siLang.Tx("txtFirst"));
    FRows.push_back(NodeFileOf(base));
    FBaseNode = new QTreeWidgetItem(first);
    SetRowTexts(FBaseNode, FRows.back());
    FBaseNode->setFlags(Qt::ItemIsEnabled);
    // Lightness runs from 0 to 255: a window colour of 240 gives the pale green, one of 45 the
    // dark green, so the row's text stays readable.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    for (int c = 0; c < 4; ++c)
        FBaseNode->setBackground(c, dark ? QColor(0, 100, 0) : QColor(192, 220, 192));
    QTreeWidgetItem* second = top(siLang.Tx("txtSecond"));
    for (IEntryEditingView* view : others) {
        // Repeats the filter of OpenSyncCandidates because callers may pass their own list. A
        // skipped view takes no place in FRows.
        if (!view || view == base || !view->WorkingFile())
            continue;
        FRows.push_back(NodeFileOf(view));
        auto* item = new QTreeWidgetItem(second);
        SetRowTexts(item, FRows.back());
        // The base has index 0, so the first partner gets 1 and the second 2, even if a view
        // between them was skipped.
        item->setData(0, Qt::UserRole, static_cast<int>(FRows.size() - 1));
        // Each new row becomes the current one, so the last partner is selected when the dialog
        // opens.
        FTree->setCurrentItem(item);
    }
    FTree->expandAll();
    // Needed when no partner was added: no row was made current then, and Select has to be
    // disabled.
    UpdateButtons();
}

IEntryEditingView* TfrmSelectSync::GetSelectedView() const
{
    QTreeWidgetItem* item = FTree->currentItem();
    // Headings have no parent item, and the base cannot be its own partner.
    if (!item || !item->parent() || item == FBaseNode)
        return nullptr;
    const int index = item->data(0, Qt::UserRole).toInt();
    // A row without stored data reads as 0, which is also the index of the base, so 0 is refused
    // as well.
    if (index <= 0 || index >= static_cast<int>(FRows.size()))
        return nullptr;
    IEntryEditingView* view = FRows[static_cast<size_t>(index)].Frame;
    // The database is checked again because the view may have lost it since the list was filled.
    return view && view->WorkingFile() ? view : nullptr;
}

void TfrmSelectSync::UpdateButtons() { FSelect->setEnabled(GetSelectedView() != nullptr); }

std::vector<IEntryEditingView*> OpenSyncCandidates(IEntryEditingView* base)
{
    std::vector<IEntryEditingView*> result;
    TfrmMain* main = MainWindow();
    if (!main || !main->PageControl())
        return result;
    // Tab 0 is Home, so the search starts at 1. The cast gives null for a tab that is empty or has
    // no entry editing, and such tabs are left out.
    for (int i = 1; i < main->PageControl()->count(); ++i)
        if (auto* view = dynamic_cast<IEntryEditingView*>(main->ViewOfTab(i)); view && view != base && view->WorkingFile())
            result.push_back(view);
    return result;
}

IEntryEditingView* SelectSyncPartner(IEntryEditingView* view)
{
    // Declared before the dialog, so it is released only after the dialog is gone.
    TModalDialogGuard guard;
    TfrmSelectSync dialog(view->ViewWidget());
    dialog.FillDatabases(view, OpenSyncCandidates(view));
    if (dialog.exec() != QDialog::Accepted)
        return nullptr;
    // Read while the dialog still exists, since the choice lives in its tree. The view still
    // belongs to its tab, not to the caller.
    return dialog.GetSelectedView();
}
