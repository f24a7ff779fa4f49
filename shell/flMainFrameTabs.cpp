// The database tabs of the main window: a view per tab, found by file, fingerprint or server
// database; the selected tab's view takes the main menu and runs its commands; the open tabs are
// the session the next start brings back.
#include "platform/flProductName.h"
#include "shell/flMainFrame.h"
#include "shell/flMainFrameInternal.h"

#include "platform/flExceptions.h"
#include "platform/flMessages.h"
#include "services/_langman.h"
#include "services/flStorageView.h"
#include "services/flIniFile.h"
#include "services/flOptions.h"
#include "services/flUtilities.h"
#include "shell/flMessageIds.h"
#include "shell/flPageControlMain.h"
#include "shell/flRequiredRoutine.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include <stdexcept>

IDatabaseView* TfrmMain::ViewOfTab(int index) const
{
    if (index < 1 || index >= PageControl1->count()) return nullptr;
    return FViews.value(PageControl1->widget(index));
}

void TfrmMain::PostCloseTab(IDatabaseView* view)
{
    if (const qint64 serial = FViewSerials.value(view, 0)) fl::PostPrivateMessage(this, WM_CLOSE_TAB, 0, serial);
}

IDatabaseView* TfrmMain::ViewBySerial(qint64 serial) const
{
    for (auto it = FViewSerials.cbegin(); it != FViewSerials.cend(); ++it)
        if (it.value() == serial) return it.key();
    return nullptr;
}

QWidget* TfrmMain::InitializeTab(const TCurFile& file)
{
    if (!ViewFactory()) ThrowNotRegistered("ViewFactory");
    auto* page = new QWidget(PageControl1);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    IDatabaseView* view = ViewFactory()(file, page);
    layout->addWidget(view->Widget());
    FViews.insert(page, view);
    FViewSerials.insert(view, FNextViewSerial++);
    {
        // Adding the first database tab selects it; the caller decides what is selected.
        const QSignalBlocker block(PageControl1);
        PageControl1->addTab(page, view->TabCaption());
    }
    GActiveView = view;
    view->Widget()->setVisible(true);
    return page;
}

void TfrmMain::FreeTab(int index)
{
    QWidget* page = PageControl1->widget(index);
    IDatabaseView* view = FViews.take(page);
    FViewSerials.remove(view);
    if (view == GActiveView) {
        GActiveView = nullptr;
        SetCurrentView(nullptr);
    }
    if (view) {
        view->DeleteLocalWorkingCopy();
        view->ClosePasswordFile();
    }
    {
        const QSignalBlocker block(PageControl1);
        PageControl1->removeTab(index);
    }
    delete view;
    delete page;
    // A view gone no longer waits for its lock.
    SignOffWhenViewsLocked();
}

void TfrmMain::CloseFrame(IDatabaseView* view)
{
    if (!view) return;
    // Its work further down the stack still uses it: the close follows when that returns.
    if (view->IsBusy()) {
        view->CloseWhenIdle();
        return;
    }
    setUpdatesEnabled(false);
    GActiveView = nullptr;
    for (int i = 1; i < PageControl1->count(); ++i)
        if (ViewOfTab(i) == view) {
            FreeTab(i);
            break;
        }
    {
        const QSignalBlocker block(PageControl1);
        PageControl1->setCurrentIndex(PageControl1->count() - 1);
    }
    setUpdatesEnabled(true);
    PageControl1Change();
}

void TfrmMain::CloseServerTabs()
{
    setUpdatesEnabled(false);
    for (int i = PageControl1->count() - 1; i >= 1; --i)
        // An offline copy keeps its unsaved changes and its journal.
        if (IDatabaseView* v = ViewOfTab(i); v && v->Location() == flFRDServer && !v->CurrentFile().Offline) {
            if (v->IsBusy()) {
                v->CloseWhenIdle();
                continue;
            }
            if (TopBarActive && TopBarSwitch()) TopBarSwitch()->NormalMode();
            FreeTab(i);
        }
    setUpdatesEnabled(true);
    PageControl1Change();
}

void TfrmMain::SelectFrame(IDatabaseView* view)
{
    if (!view) return;
    int index = -1;
    for (int i = 1; i < PageControl1->count(); ++i)
        if (ViewOfTab(i) == view) index = i;
    if (index < 0) return;
    setUpdatesEnabled(false);
    if (TopBarActive && TopBarSwitch()) {
        TopBarSwitch()->SelectView(view);
    } else {
        const QSignalBlocker block(PageControl1);
        PageControl1->setCurrentIndex(index);
    }
    setUpdatesEnabled(true);
    PageControl1Change();
}

QWidget* TfrmMain::FindTabByDisplayName(const QString& displayName) const
{
    if (displayName.isEmpty()) return nullptr;
    for (int i = 1; i < PageControl1->count(); ++i) {
        IDatabaseView* v = ViewOfTab(i);
        if (!v) continue;
        for (const QString& name : {v->CurFileDisplayName(), v->LockedFileDisplayName(), v->LocalFileName()})
            if (!name.isEmpty() && SameLocationPath(name, displayName)) return PageControl1->widget(i);
    }
    return nullptr;
}

IDatabaseView* TfrmMain::FindFrameByFingerprint(const QString& fingerprint) const
{
    for (int i = 1; i < PageControl1->count(); ++i)
        if (IDatabaseView* v = ViewOfTab(i); v && v->IsLoaded() && v->DatabaseFingerprint() == fingerprint) return v;
    return nullptr;
}

IDatabaseView* TfrmMain::FindServerFrame(const QString& databaseName) const
{
    for (int i = 1; i < PageControl1->count(); ++i) {
        IDatabaseView* v = ViewOfTab(i);
        if (!v || v->Location() != flFRDServer) continue;
        const QString name = QFileInfo(v->LocalFileName()).fileName();
        if (!name.isEmpty() && name.compare(databaseName, Qt::CaseInsensitive) == 0) return v;
    }
    return nullptr;
}

bool TfrmMain::IsStatusActive() const
{
    for (int i = 1; i < PageControl1->count(); ++i)
        if (IDatabaseView* v = ViewOfTab(i); v && v->IsLoaded()) return true;
    return false;
}

void TfrmMain::PageControl1Change()
{
    if (QCoreApplication::closingDown() || FSessionRestoring) return;
    IDatabaseView* const previous = GActiveView;
    GActiveView = ViewOfTab(PageControl1->currentIndex());
    IDatabaseView* view = GActiveView;
    SetCurrentView(dynamic_cast<IStorageView*>(view));
    // Locking all and the global search need an open database or the server session.
    const bool active = IsStatusActive() || (FManager && FManager->ServerSignedOn());
    Action(QStringLiteral("acLockAll"))->setEnabled(active);
    Action(QStringLiteral("acGlobalSearch"))->setEnabled(active);
    // Only the selected view's commands run; every caption is written again.
    for (int i = PageControl1->count() - 1; i >= 1; --i)
        if (IDatabaseView* v = ViewOfTab(i)) v->SetActionsSuspended(true);
    for (int i = 0; i < PageControl1->count(); ++i) {
        IDatabaseView* v = ViewOfTab(i);
        if (i == 0)
            PageControl1->setTabText(0, QStringLiteral("   ") + siLang->Tx(QStringLiteral("tsHome")).trimmed() +
                                            QStringLiteral("   "));
        else
            PageControl1->setTabText(
                i, (v ? v->TabCaption().trimmed() : PageControl1->tabText(i).trimmed()) + QStringLiteral("        "));
    }
    if (view) {
        // The main menu's items run the selected view's commands.
        view->SetActionsSuspended(false);
        auto viewActions = view->Widget()->findChildren<QAction*>();
        auto find = [&viewActions](const char* name) -> QAction* {
            for (QAction* a : viewActions)
                if (a->objectName() == QLatin1String(name)) return a;
            return nullptr;
        };
        for (const TViewItem& v : ViewItems) BindMenuItem(MenuItem(QString::fromLatin1(v.Item)), find(v.Action));
        for (const char* n : {"miGrouping", "miSort", "miAddEntry", "miFolder", "miEntry", "miSearch", "miOpenURLwith"})
            MenuItem(QString::fromLatin1(n))->setEnabled(true);
        if (dmStorage)
            for (const TAddItem& a : AddItems)
                MenuItem(QString::fromLatin1(a.Item))->setIcon(dmStorage->SVGIconsSmall.Icon(InfoClassToImageIndex(a.Kind)));
        view->UpdateBars();
    } else {
        // The Home tab: no view's commands behind the menu.
        for (const TViewItem& v : ViewItems) BindMenuItem(MenuItem(QString::fromLatin1(v.Item)), nullptr);
        for (const char* n : {"miGrouping", "miSort", "miClose", "miAddEntry", "miOpenURLwith", "miTANs", "miCustomFields"})
            MenuItem(QString::fromLatin1(n))->setEnabled(false);
        for (const TAddItem& a : AddItems) MenuItem(QString::fromLatin1(a.Item))->setIcon(QIcon());
        for (const char* n : {"miEdit", "miFolder", "miEntry", "miSearch"}) MenuItem(QString::fromLatin1(n))->setEnabled(true);
        StatusPanel(0)->setText(fl::kProgramTitle);
        for (int i = 2; i <= 4; ++i) StatusPanel(i)->clear();
    }
    UpdateMenuItems();
    if (view) {
        if (view->InitializationRequired()) {
            view->SetInitializationRequired(false);
            // The tab came back from the last run: its database opens now. A failure closes the
            // tab (the view posted that) and is told like any failed open.
            try {
                const TCurFile file = view->CurrentFile();
                view->PasswordPrompt(file);
            } catch (const EAbort&) {
            } catch (const std::exception& e) {
                ApplicationException(QString::fromUtf8(e.what()));
            }
            if (ViewOfTab(PageControl1->currentIndex()) != view) return;
        }
        view->BuildDynamicMenus();
        // A view's first showing follows its own download: only a showing again reads it again.
        QWidget* const shown = view->Widget();
        const bool shownBefore = !shown || shown->property("flShownBefore").toBool();
        if (shown) shown->setProperty("flShownBefore", true);
        if (view->IsOfflineServerCopy() && FManager && FManager->ServerSignedOn()) view->SwitchOnline();
        // An online server database shown again is read from the server first: what others
        // changed while another tab was up is there before an edit can be sent.
        else if (view != previous && shownBefore && FManager && FManager->ServerSignedOn() && view->IsLoaded() &&
                 !view->IsLocked() && view->CurrentFile().Location == flFRDServer && !view->CurrentFile().Offline)
            FManager->ScheduleServerViewRefresh(QFileInfo(view->LocalFileName()).fileName());
        fl::PostPrivateMessage(view->Widget(), WM_VIEW_STATE_CHANGED);
        fl::PostPrivateMessage(view->Widget(), WM_VIEW_FOCUS);
    }
    // Separators are never clickable; the tray icon's hint names the selected database.
    for (QMenu* m : std::as_const(FMainMenu)) DisableSeparators(m);
    UpdateTrayIcon();
}

void TfrmMain::RestoreSession()
{
    if (!Options().StoreSession || !FManager || !ViewFactory()) return;
    FSessionRestoring = true;
    try {
        const QString section = QStringLiteral("Session");
        for (const QString& key : FIni.ReadSection(section)) {
            const QString value = FIni.ReadString(section, key, QString());
            TCurFile file;
            if (value.isEmpty() || !FManager->MRUItemToTabFile(MakeProgramRelativePath(value), file)) continue;
            InitializeTab(file);
            GActiveView->SetInitializationRequired(true);
        }
    } catch (...) {
        FSessionRestoring = false;
        throw;
    }
    FSessionRestoring = false;
    {
        const QSignalBlocker block(PageControl1);
        PageControl1->setCurrentIndex(0);
    }
    GActiveView = nullptr;
}

void TfrmMain::SaveSession()
{
    const QString section = QStringLiteral("Session");
    FIni.EraseSection(section);
    if (!Options().StoreSession) return;
    for (int i = 1; i < PageControl1->count(); ++i)
        if (IDatabaseView* v = ViewOfTab(i)) {
            // A locked view keeps its name in the locked record: its tab comes back too.
            const QString name = v->IsLocked() ? v->LockedFileDisplayName() : v->CurFileDisplayName();
            if (!name.isEmpty()) FIni.WriteString(section, QStringLiteral("tab_%1").arg(i), name);
        }
}
