// The database display of a loaded view: the view holds it in pnlMainBG, hands it the working
// database and its current-file record, and passes it the messages that show entries.
#include "views/flMainView.h"
#include "views/flMainViewHelpers.h"

#include "platform/flMessages.h"
#include "services/flTaskDialog.h"
#include "shell/flMessageIds.h"
#include "views/flMainViewDisplay.h"
#include "views/flSearchPass.h"
#include "shell/flMainFrame.h"
#include "views/topbar/flTopBar.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCoreApplication>

namespace {
constexpr uint32_t WM_VIEW_AFTER_LOAD_MSG = 0x1663;
} // namespace

void TMainView::CreateDisplay(QBoxLayout* layout)
{
    Display = new TMainViewDisplay(pnlMainBG, this);
    Display->MessageTarget = this;
    Display->OnUseItem = [this](TInfo2Item* item) { UseItem(item); };
    Display->SetViewId(RegisterLiveView(this));
    Display->ActionLookup = [this](const QString& name) {
        for (QAction* a : findChildren<QAction*>(name, Qt::FindDirectChildrenOnly))
            return a;
        return static_cast<QAction*>(nullptr);
    };
    // The display's commands answer to their shortcuts while the view's tab is shown.
    for (QAction* a : Display->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (a->objectName().isEmpty())
            continue;
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
    }
    Display->OnAdvancedSearch = [this](TInfo2Items* start) {
        RunCommand([&] {
            if (TInfo2Item* hit = ExecuteSearchPass(this, start))
                LocateInfoItem(hit);
        });
    };
    layout->addWidget(Display, 1);
}

QAction* TMainView::DisplayAction(const QString& name) const
{
    return Display ? Display->Action(name) : nullptr;
}

void TMainView::SetDisplayDatabase(TPassFile* database)
{
    if (Display)
        Display->SetDatabase(database, &CurFile);
}

void TMainView::LoadImageLists()
{
    SetDisplayDatabase(WorkingFile_.get());
    // What was built stays; the failure is shown.
    try {
        Display->LoadImageLists();
    } catch (const std::exception& e) {
        MessageDlg(QApplication::activeWindow(), QApplication::applicationDisplayName(), QString::fromUtf8(e.what()),
                   TDialogIcon::Warning);
    }
}

void TMainView::BuildTree()
{
    SetDisplayDatabase(WorkingFile_.get());
    Display->BuildTree();
}

void TMainView::ShowCurrentFileItem()
{
    if (!WorkingFile_ || FIsLocked)
        return;
    // Built again: changes made while the top bar stood were shown only there. Building selects
    // the record's folder and entry, or the root when the folder is gone, and with the node its
    // list mode, whatever the bar's pickers left behind.
    BuildTree();
}

TInfo2Item* TMainView::ActiveEntry() const
{
    if (TfrmTopBar* bar = ShowingTopBar(WorkingFile())) return bar->SelectedItem();
    return Display->ActiveInfoItem();
}

TInfo2Items* TMainView::ActiveInfoItems() const
{
    if (TfrmTopBar* bar = ShowingTopBar(WorkingFile())) return bar->SelectedCollection();
    return Display->ActiveInfoItems();
}

void TMainView::SelectItem(const QString& AGroupFingerPrint, const QString& AItemFingerPrint)
{
    Display->SelectItem(AGroupFingerPrint, AItemFingerPrint);
}

void TMainView::LocateInfoItem(TInfo2Item* AItem)
{
    if (TfrmTopBar* bar = ShowingTopBar(WorkingFile())) return bar->DoLocateInfoItem(AItem);
    Display->LocateInfoItem(AItem);
}

void TMainView::RefreshCurrentView()
{
    Display->RefreshCurrentView();
}

void TMainView::RefillEntryList(TInfo2Items* AFolder)
{
    if (AFolder && AFolder == ActiveInfoItems())
        RefreshCurrentView();
}

void TMainView::DeleteNodeEntry(TInfo2Item* AInfoItem)
{
    Display->DeleteNodeEntry(AInfoItem);
}

void TMainView::DeleteNodeFolder(TInfo2Items* ACollection)
{
    Display->DeleteNodeFolder(ACollection);
}

void TMainView::UpdateNodeEntry(TInfo2Item* AInfoItem)
{
    Display->UpdateNodeEntry(AInfoItem);
}

void TMainView::ShowDetails()
{
    Display->ShowDetails();
}

bool TMainView::HandleDisplayMessage(fl::TPrivateMessageEvent& m)
{
    switch (m.Msg) {
    case WM_VIEW_AFTER_LOAD_MSG: {
        // The pump below may bring the tab's close: it waits until the backups are done.
        const TViewWork work(this);
        try {
            QCoreApplication::processEvents();
            if (QCoreApplication::closingDown())
                return true;
            Display->AfterLoad();
        } catch (...) {
        }
        ProcessBackups();
        return true;
    }
    default: return false;
    }
}
