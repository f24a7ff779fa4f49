// The view's creation and destruction, its face towards the main window, its actions and the
// private messages of its header and focus.
#include "views/flMainView.h"
#include "services/flNamedObjects.h"
#include "views/flMainViewDisplay.h"

#include "platform/flExceptions.h"
#include "platform/flMessages.h"
#include "platform/flWipe.h"
#include "services/flFileStorage.h"
#include "services/flOptions.h"
#include "services/flTheme.h"
#include "services/flUtilities.h"
#include "shell/flEntryToolSeams.h"
#include "shell/flMainFrame.h"
#include "shell/flMessageIds.h"
#include "shell/login/flKeyboardToggle.h"
#include "shell/login/flLoginLocal.h"
#include "services/XPStdCtrls.h"
#include "server/flLoginServer.h"
#include "server/flManager.h"
#include "services/_langman.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Only sets the interval; the timer is not started here.
QTimer* NewTimer(QObject* owner, const char* name, int interval)
{
    auto* t = Make<QTimer>(owner, name);
    t->setInterval(interval);
    return t;
}
} // namespace

// The order matters: CurFile and ParentTab are set before the caption is derived from them, and
// the language handler is attached only after FormCreate, because UpdateTexts uses btnClose
// without a check.
TMainView::TMainView(QWidget* AParentTab, const TCurFile& ACurFile)
    : QWidget(AParentTab), siLang(QStringLiteral("TMainView"), &LangDispatcher())
{
    setObjectName(QStringLiteral("MainView"));
    ParentTab = AParentTab;
    CurFile = ACurFile;
    FormCreate();
    UpdateParentCaption();
    FIsLocked = false;
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
    UpdateTexts();
}

void TMainView::UpdateTexts()
{
    btnClose->setToolTip(siLang.Tx(QStringLiteral("txtClose")));
    btnClose->setStatusTip(siLang.Tx(QStringLiteral("txtCloseHint")));
    if (Display)
        Display->UpdateTexts();
    // Texts that carry state: the TAN items, the status bar of the shown view.
    UpdateMenuItems();
    // Only the active view may write the status bar; otherwise a language change would let a
    // background tab overwrite it. The cast makes both sides pointers to the same base class.
    if (::ActiveView() == static_cast<IDatabaseView*>(this))
        UpdateStatusBar();
}

// The cleanup runs here because the child widgets still exist at this point; QWidget's own
// destructor deletes them afterwards.
TMainView::~TMainView() { FormDestroy(); }

void TMainView::FormCreate()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pnlMainBG = new QWidget(this);
    pnlMainBG->setObjectName(QStringLiteral("pnlMainBG"));
    // Starts hidden, which leaves the space to the local sign-in frame added to the same layout
    // below.
    pnlMainBG->setVisible(false);
    auto* bg = new QVBoxLayout(pnlMainBG);
    bg->setContentsMargins(0, 0, 0, 0);
    bg->setSpacing(0);
    pnlTopHeader = new QWidget(pnlMainBG);
    pnlTopHeader->setObjectName(QStringLiteral("pnlTopHeader"));
    // Without this the header would not paint the palette's Window colour, which WMStateChanged
    // uses to show the connection state.
    pnlTopHeader->setAutoFillBackground(true);
    auto* hl = new QHBoxLayout(pnlTopHeader);
    hl->setContentsMargins(8, 4, 4, 4);
    lblHeader = new QLabel(siLang.Tx(QStringLiteral("txtDatabase")), pnlTopHeader);
    lblHeader->setObjectName(QStringLiteral("lblHeader"));
    imgUser = new QLabel(pnlTopHeader);
    imgUser->setObjectName(QStringLiteral("imgUser"));
    lblUser = new QLabel(pnlTopHeader);
    lblUser->setObjectName(QStringLiteral("lblUser"));
    btnClose = new QToolButton(pnlTopHeader);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setText(QStringLiteral("\u2715"));
    btnClose->setAutoRaise(true);
    connect(btnClose, &QToolButton::clicked, this, [this] { acCloseExecute(); });
    hl->addWidget(lblHeader, 1);
    hl->addWidget(imgUser);
    hl->addWidget(lblUser);
    hl->addWidget(btnClose);
    for (QLabel* l : {lblHeader, lblUser}) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, Qt::white);
        l->setPalette(pal);
    }
    bg->addWidget(pnlTopHeader);
    // The catalogue's actions come first: the display and the commands bind to them by name.
    CreateActions();
    // The database display (tool bar, folder tree, entry list, details) fills the rest.
    CreateDisplay(bg);
    CreateDragDrop();
    layout->addWidget(pnlMainBG, 1);

    TimerAutoSave = NewTimer(this, "TimerAutoSave", 2000);
    TimerSearch = NewTimer(this, "TimerSearch", 200);
    TimerInsertData = NewTimer(this, "TimerInsertData", 300);
    DragDetectTimer = NewTimer(this, "DragDetectTimer", 100);
    StartAC = NewTimer(this, "StartAC", 500);
    CreateEntryActions();
    CreateFavoriteActions();
    CreateTransferActions();
    CreateSaveActions();
    ConnectToolCommands();
    CreateAutoCompleteCommands();
    CreateMenus();
    CreateToolbars();
    ConnectActiveCommands();
    ConnectLayoutHandlers();

    // The local sign-in, and the server's, which covers the view while it is shown.
    LoginFrameLocal = new TLoginLocalFrame(this, this);
    layout->addWidget(LoginFrameLocal, 1);
    // Unlike the local frame, this one is not added to the layout, so showing it does not squeeze
    // the other widgets.
    LoginFrameServer = new TLoginServerFrame(this, SessionManager());
    LoginFrameServer->setObjectName(QStringLiteral("LoginFrameServer"));
    LoginFrameServer->hide();
    LoginFrameServer->btnOffline->setVisible(true);
    LoginFrameServer->OnOpenDatabase = [this](TLoginServerFrame& f) { OpenServerDatabaseFromFrame(f.CurFile()); };
    LoginFrameServer->OnSwitchOffline = [this](TLoginServerFrame& f) { ShowOfflineSignIn(f.CurFile()); };
    FGroupMode = Options().GroupMode;
    // Only the first view after the command line shows its entry.
    ShellEntry = CmdLineEntry();
    CmdLineEntry().clear();
    DisableFileConnectedFuncs();
    // Counterpart of the SaveLayout call in FormDestroy. It comes last, when the display, tool
    // bars and sign-in frames have been created.
    RestoreLayout();
}

void TMainView::FormDestroy()
{
    // Saved first, while the widgets and the database are still as the user left them.
    SaveLayout();
    // The services must not keep pointing at a view that is gone.
    if (CurrentView() == static_cast<IStorageView*>(this))
        SetCurrentView(nullptr);
    // Both timers stop before the database is closed, so neither can fire into a half-closed view.
    TimerAutoSave->stop();
    TimerSearch->stop();
    DisconnectUpdateTriggers();
    ClosePasswordFile();
    FHistoryBack.clear();
    FHistoryForward.clear();
    // Both records can hold a key, the current file's and the locked one's. They are overwritten
    // while the members still exist, since merely destroying them need not clear the bytes.
    fl::SecureZero(CurFile.Key.data(), CurFile.Key.size());
    fl::SecureZero(LockedFile.Key.data(), LockedFile.Key.size());
}

// Looks in the index first, then among the view's own child actions, then asks the display. The
// loop serves only to take the first match or none. Callers should be ready for null, as LockView
// is.
QAction* TMainView::Action(const QString& name) const
{
    if (QAction* a = FActionIndex.value(name)) return a;
    for (QAction* a : findChildren<QAction*>(name, Qt::FindDirectChildrenOnly)) return a;
    return DisplayAction(name);
}

// Empty unless the view is locked. The three accessors below instead switch source: LockedFile
// describes the database while the view is locked, CurFile otherwise.
QString TMainView::LockedFileDisplayName() const { return FIsLocked ? LockedFile.DisplayFileName : QString(); }

TFileLocation TMainView::Location() const { return FIsLocked ? LockedFile.Location : CurFile.Location; }

QString TMainView::LocalFileName() const
{
    return FIsLocked ? LockedFile.LocalFileName : CurFile.LocalFileName;
}

QString TMainView::StorageId() const { return FIsLocked ? LockedFile.FileStorageUUID : CurFile.FileStorageUUID; }

QString TMainView::DatabaseFingerprint() const { return WorkingFile_ ? WorkingFile_->FingerPrint : QString(); }

// Suspending narrows the shortcuts to the moment their own widget has the focus, so they no longer
// respond from within child widgets; the actions stay enabled. Resuming gives every direct child
// action the same context, whatever it had before, so an action needing another context must not
// be a direct child.
void TMainView::SetActionsSuspended(bool suspended)
{
    for (QAction* a : findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
        a->setShortcutContext(suspended ? Qt::WidgetShortcut : Qt::WidgetWithChildrenShortcut);
}

void TMainView::LockView()
{
    // Going through the action means that a disabled acLock also blocks locking from here.
    if (QAction* a = Action(QStringLiteral("acLock")); a && a->isEnabled()) a->trigger();
}

// Keeps each name once, in the order of arrival, and ignores an empty one.
void TMainView::ScheduleDocumentDrop(const QString& AMemberName)
{
    if (!AMemberName.isEmpty() && !FDocumentsToDrop.contains(AMemberName)) FDocumentsToDrop.append(AMemberName);
}

void TMainView::UpdateParentCaption()
{
    // Takes the part after the last slash: "/data/work/main.db" gives "main.db". A name without a
    // slash is kept whole.
    FTabCaption = CurFile.LocalFileName.section(QLatin1Char('/'), -1);
    FTabImage = FileLocationImageIndex(CurFile.Location);
    // QTabWidget keeps its pages inside an internal stacked widget, so the tab widget is two
    // levels above ParentTab. If either level is absent or of another type, only the stored
    // caption and image are updated.
    if (auto* tabs = ParentTab ? qobject_cast<QTabWidget*>(ParentTab->parentWidget() ? ParentTab->parentWidget()->parentWidget() : nullptr) : nullptr) {
        const int index = tabs->indexOf(ParentTab);
        // Skips the first tab as well as -1, which indexOf returns when ParentTab is not a page.
        if (index > 0) {
            tabs->setTabText(index, FTabCaption + QStringLiteral("        "));
            if (dmStorage && FTabImage >= 0) tabs->setTabIcon(index, dmStorage->SVGStoragesSmall.Icon(FTabImage));
        }
    }
}

bool TMainView::event(QEvent* e)
{
    if (e->type() == fl::TPrivateMessageEvent::EventType()) {
        auto& m = static_cast<fl::TPrivateMessageEvent&>(*e);
        // Accepted up front and ignored again only if no handler takes it, so the event's flag
        // tells whether the message was handled. The view's handlers are asked before the
        // display's.
        m.accept();
        switch (m.Msg) {
        case WM_VIEW_STATE_CHANGED:
            WMStateChanged();
            return true;
        case WM_VIEW_FOCUS:
            WMViewFocus();
            return true;
        default:
            if (HandleViewMessage(m))
                return true;
            if (HandleDisplayMessage(m))
                return true;
            m.ignore();
            return false;
        }
    }
    return QWidget::event(e);
}

void TMainView::StorageLocationChanged(const TFileStorageItem& location)
{
    // An internet database's address carries the location's scheme, host and port; the save
    // already goes where the location now says, so the address shown and kept must say so too.
    if (location.LocationID != LocationIdInternet) return;
    // Both records are checked because a locked view's address lives in LockedFile. Storage ids
    // are compared without regard to case.
    for (TCurFile* file : {&CurFile, &LockedFile}) {
        if (file->Location != flInternet || file->RemoteFileName.isEmpty() ||
            file->FileStorageUUID.compare(location.UUID, Qt::CaseInsensitive) != 0)
            continue;
        const QString address = location.CombineURL(file->RemoteFileName);
        // Must come before DisplayFileName is replaced: the comparison needs the old address to
        // recognise that the remembered last file is this one.
        if (Options().LastFile == file->DisplayFileName) Options().LastFile = address;
        file->DisplayFileName = address;
        if (file == &CurFile) lblHeader->setText(ExpandLocationPath(address));
        // A locked view's unlock frame names the address in its title.
        else if (FIsLocked) LoginFrameLocal->LockFrame(LockedFile);
    }
}

// Brings the header in line with CurFile: its path, user, server status and colour. It also
// remembers the file as the last one used.
void TMainView::WMStateChanged()
{
    lblHeader->setText(ExpandLocationPath(CurFile.DisplayFileName));
    QColor header = LoginHeaderColor();
    if (IsServerDatabase()) {
        const QString user = CurFile.ServerUser.contains(QLatin1Char('\\')) ? CurFile.ServerUser.section(QLatin1Char('\\'), 1)
                                                                          : CurFile.ServerUser;
        TfrmManager* manager = SessionManager();
        lblUser->setText(user + QStringLiteral(" - ") + (manager ? manager->GetServerStatus() : QString()));
        // A missing manager, an offline server and a missing sign-on all get the offline colour.
        if (!manager || manager->ServerOffline() || !manager->ServerSignedOn()) header = LoginOfflineColor();
    } else {
        imgUser->clear();
        lblUser->clear();
    }
    QPalette pal = pnlTopHeader->palette();
    pal.setColor(QPalette::Window, header);
    pnlTopHeader->setPalette(pal);
    // A view without a file name leaves the remembered last file and location untouched.
    if (!CurFile.DisplayFileName.isEmpty()) {
        Options().FileLocation = uint8_t(CurFile.Location);
        Options().LastFile = CurFile.DisplayFileName;
    }
}

// Puts the focus where typing should go: the local sign-in's password box, then the server
// sign-in, then the entry list. Nothing happens while the main window is hidden or minimized.
void TMainView::WMViewFocus()
{
    TfrmMain* main = MainWindow();
    if (main && (!main->isVisible() || main->isMinimized())) return;
    if (LoginFrameLocal->isVisible()) {
        if (LoginFrameLocal->edtPassword->isVisible() && LoginFrameLocal->edtPassword->isEnabled()) {
            LoginFrameLocal->edtPassword->setFocus();
            ShowKeyboardIfOn(LoginFrameLocal->sbVirtualKbd, nullptr, LoginFrameLocal->edtPassword);
        }
        // Returns even when the password box cannot take the focus, so it never moves to the list
        // while the sign-in is showing.
        return;
    }
    if (!LoginFrameServer->isHidden()) {
        LoginFrameServer->FocusPassword();
        return;
    }
    if (QWidget* list = findChild<QWidget*>(QStringLiteral("vtEntries")); list && list->isEnabled()) list->setFocus();
}
