/*
 * Shows the server sign-on form inside a tab or the manager and carries its input through sign-on,
 * download and opening of a database. ShowLoginScreen, LoginAndGetFile and LockFrame each set
 * FUnlockMode and FDatabaseMode, which decide the texts and what the buttons do. ModeDisplay then
 * fits the rows to the selected sign-on mode. btnOKClick copies the boxes into the shared Options,
 * connects through the manager and calls OnOpenDatabase when a database was asked for. FFilling
 * mutes the combo box handlers while code fills or selects items.
 */
#include "server/flLoginServer.h"

#include "identity/flGraph.h"
#include "identity/flOidc.h"
#include "identity/flOidcProviders.h"
#include "platform/flMessages.h"
#include "platform/flWipe.h"
#include "server/flManager.h"
#include "services/XPStdCtrls.h"
#include "services/_langman.h"
#include "services/flDialogTemplate.h"
#include "services/flLocalPolicy.h"
#include "services/flNamedObjects.h"
#include "services/flOptions.h"
#include "services/flResources.h"
#include "services/flSettingsContainer.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "shell/flMainFrame.h"
#include "shell/flMessageIds.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The sign-on modes in the order of the box's items (their captions: cbAuthMode.Items).
constexpr int kAuthModes[] = {1, 0, 4, 2, 3, 5};

// The row is a widget and not a bare layout, so one setVisible call shows or hides everything in
// it.
QWidget* NewRow(QWidget* parent, const char* name)
{
    auto* w = Make<QWidget>(parent, name);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    return w;
}

// Posts the message, so the caller's handler finishes before the main window acts on it. Without a
// main window nothing happens.
void PostToMain(uint32_t msg, intptr_t wParam)
{
    if (TfrmMain* main = MainWindow()) fl::PostPrivateMessage(main, msg, wParam);
}

// The close of the tab that holds the frame: by the time a close of the selected tab arrived,
// another tab could be selected.
void PostCloseOwnTab(QWidget* frame)
{
    TfrmMain* main = MainWindow();
    if (!main) return;
    // A frame that lies in no database view falls back to the general close message.
    if (IDatabaseView* view = ViewOfWidget(frame)) main->PostCloseTab(view);
    else fl::PostPrivateMessage(main, WM_CLOSE_TAB, 0);
}

} // namespace

TLoginServerFrame::TLoginServerFrame(QWidget* owner, TfrmManager* manager) : QWidget(owner), FManager(manager)
{
    setObjectName(QStringLiteral("LoginServerFrame"));
    setAutoFillBackground(true);
    if (owner) {
        // No layout of the owner holds this frame, so it watches the owner's resize events and
        // copies its size in eventFilter.
        owner->installEventFilter(this);
        setGeometry(owner->rect());
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->setAutoFillBackground(true);
    QPalette pal = pnlTop->palette();
    pal.setColor(QPalette::Window, HeaderColor());
    pal.setColor(QPalette::WindowText, Qt::white);
    pnlTop->setPalette(pal);
    auto* top = new QHBoxLayout(pnlTop);
    Image1 = new TSvgImage(pnlTop);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->LoadResource(QStringLiteral("LOGO_TOP"));
    Image1->setFixedSize(40, 40);
    lblTitle = new QLabel(pnlTop);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->setPalette(pal);
    btnClose = new QToolButton(pnlTop);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    top->addWidget(Image1);
    top->addWidget(lblTitle, 1);
    top->addWidget(btnClose);
    outer->addWidget(pnlTop);

    auto* centre = new QWidget(this);
    auto* centreLayout = new QGridLayout(centre);
    pnlLogin = new QWidget(centre);
    pnlLogin->setObjectName(QStringLiteral("pnlLogin"));
    pnlLogin->setMaximumWidth(420);
    centreLayout->addWidget(pnlLogin, 0, 0, Qt::AlignCenter);
    outer->addWidget(centre, 1);

    auto* rows = new QVBoxLayout(pnlLogin);
    auto* serverRow = NewRow(pnlLogin, "layServer");
    edServer = Make<QLineEdit>(serverRow, "edServer");
    edPort = Make<QLineEdit>(serverRow, "edPort");
    // The validator lets 0 through while typing; btnOKClick accepts only 1 to 65535.
    edPort->setValidator(new QIntValidator(0, 65535, edPort));
    edPort->setMaximumWidth(80);
    btnOffline = new QPushButton(serverRow);
    btnOffline->setObjectName(QStringLiteral("btnOffline"));
    serverRow->layout()->addWidget(edServer);
    serverRow->layout()->addWidget(edPort);
    serverRow->layout()->addWidget(btnOffline);
    rows->addWidget(serverRow);

    cbAuthMode = new QComboBox(pnlLogin);
    cbAuthMode->setObjectName(QStringLiteral("cbAuthMode"));
    rows->addWidget(cbAuthMode);

    layIdentityProviders = NewRow(pnlLogin, "layIdentityProviders");
    cbIdentityProvider = new QComboBox(layIdentityProviders);
    cbIdentityProvider->setObjectName(QStringLiteral("cbIdentityProvider"));
    btnGetProviders = new QPushButton(layIdentityProviders);
    btnGetProviders->setObjectName(QStringLiteral("btnGetProviders"));
    layIdentityProviders->layout()->addWidget(cbIdentityProvider);
    layIdentityProviders->layout()->addWidget(btnGetProviders);
    rows->addWidget(layIdentityProviders);

    layUserName = NewRow(pnlLogin, "layUserName");
    edLogin = Make<QLineEdit>(layUserName, "edLogin");
    cbDomain = new QComboBox(layUserName);
    cbDomain->setObjectName(QStringLiteral("cbDomain"));
    cbDomain->setEditable(true);
    lblDomain = new QLabel(QStringLiteral("\\"), layUserName);
    lblDomain->setObjectName(QStringLiteral("lblDomain"));
    btnClearUserName = new QPushButton(layUserName);
    btnClearUserName->setObjectName(QStringLiteral("btnClearUserName"));
    // Needs the user box, domain box, separator and clear button to exist, as it lays out all
    // four.
    PlaceDomainBox(true);
    rows->addWidget(layUserName);

    layPassword = NewRow(pnlLogin, "layPassword");
    edPassword = new TPasswordEditXP(layPassword);
    edPassword->setObjectName(QStringLiteral("edPassword"));
    edPassword->SetPasswordCharXP(QLatin1Char('*'));
    layPassword->layout()->addWidget(edPassword);
    rows->addWidget(layPassword);

    pnlBottom = NewRow(pnlLogin, "pnlBottom");
    btnOK = new QPushButton(pnlBottom);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(pnlBottom);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    static_cast<QHBoxLayout*>(pnlBottom->layout())->addStretch(1);
    pnlBottom->layout()->addWidget(btnOK);
    pnlBottom->layout()->addWidget(btnCancel);
    rows->addWidget(pnlBottom);

    // As in a dialog, a button with the focus takes Enter itself; the boxes leave it to the frame.
    for (QPushButton* b : {btnOffline, btnGetProviders, btnClearUserName, btnOK, btnCancel}) b->setAutoDefault(true);
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(btnClose, &QToolButton::clicked, this, [this] { btnCloseClick(); });
    connect(btnOffline, &QPushButton::clicked, this, [this] { SwitchToOffline(); });
    connect(btnGetProviders, &QPushButton::clicked, this, [this] { btnGetProvidersClick(); });
    connect(btnClearUserName, &QPushButton::clicked, this, [this] { btnClearUserNameClick(); });
    // Ignored while FFilling is set, because clearing and refilling the box also changes its
    // index.
    connect(cbAuthMode, &QComboBox::currentIndexChanged, this, [this] {
        if (!FFilling) ModeDisplay(true);
    });
    connect(cbIdentityProvider, &QComboBox::currentIndexChanged, this, [this] {
        if (!FFilling) ProviderChanged();
    });
    // The modes come before UpdateTexts, which only renames items that are already in the box.
    FillAuthModes();
    FillIdentityProviders();
    UpdateTexts();
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
}

void TLoginServerFrame::UpdateTexts()
{
    edPassword->SetTextHint(siLang.Tx("txtPassword"));
    // The captions are one text with a line per mode, in the order of kAuthModes. Renaming in
    // place keeps the user's selection when the language changes.
    const QStringList modes = siLang.Tx("cbAuthMode.Items").split(QLatin1Char('\n'));
    for (int i = 0; i < cbAuthMode->count() && i < modes.size(); ++i) cbAuthMode->setItemText(i, modes[i]);
    if (FUnlockMode) {
        btnOK->setText(siLang.Tx("txtUnlock").toUpper());
        lblTitle->setText(siLang.Tx("txtUnlockTitle").arg(FCurFile.DisplayFileName));
    } else {
        btnOK->setText(siLang.Tx("txtLogin").toUpper());
        lblTitle->setText(siLang.Tx("txtWelcome"));
    }
    // Follows btnCancelClick: with a database the button closes the tab, without one it sets the
    // server offline.
    btnCancel->setText((FDatabaseMode ? siLang.Tx("txtCancel") : siLang.Tx("txtOffline")).toUpper());
}

// Puts the domain before the user, as in CORP\anna, or after it, as in anna@corp. The tab order is
// set again so that it matches what is seen.
void TLoginServerFrame::PlaceDomainBox(bool left)
{
    auto* l = static_cast<QHBoxLayout*>(layUserName->layout());
    while (l->count()) l->takeAt(0);
    if (left) {
        l->addWidget(cbDomain);
        l->addWidget(lblDomain);
        l->addWidget(edLogin, 1);
        setTabOrder(cbDomain, edLogin);
    } else {
        l->addWidget(edLogin, 1);
        l->addWidget(lblDomain);
        l->addWidget(cbDomain);
        setTabOrder(edLogin, cbDomain);
    }
    l->addWidget(btnClearUserName);
}

// Stores the mode number as item data, because position and number differ: the third item holds
// mode 4. A missing caption gives a blank item, so later modes keep their place.
void TLoginServerFrame::FillAuthModes()
{
    FFilling = true;
    auto end = qScopeGuard([this] { FFilling = false; });
    cbAuthMode->clear();
    const QStringList captions = siLang.Tx("cbAuthMode.Items").split(QLatin1Char('\n'));
    for (int i = 0; i < int(std::size(kAuthModes)); ++i)
        cbAuthMode->addItem(i < captions.size() ? captions[i] : QString(), kAuthModes[i]);
    cbAuthMode->setCurrentIndex(0);
}

// Refills the box from the user settings and picks the entry by the saved id, then by the provider
// name in Options, then the first. With no manager or no providers the box stays empty and the
// saved id is left alone.
void TLoginServerFrame::FillIdentityProviders()
{
    {
        FFilling = true;
        auto end = qScopeGuard([this] { FFilling = false; });
        cbIdentityProvider->clear();
        if (!FManager) return;
        const TSettingsContainer& settings = FManager->UserSettings();
        TOidcProviders providers;
        ReadOidcProviders(settings.OidcProviders, providers);
        for (const auto& p : providers) cbIdentityProvider->addItem(p->DisplayName, p->Id);
        if (cbIdentityProvider->count() == 0) return;
        int index = -1;
        if (!settings.OidcID.isEmpty())
            for (int i = 0; i < cbIdentityProvider->count() && index < 0; ++i)
                if (cbIdentityProvider->itemData(i).toString().compare(settings.OidcID, Qt::CaseInsensitive) == 0) index = i;
        if (index < 0) index = cbIdentityProvider->findText(Options().ServerIdP);
        cbIdentityProvider->setCurrentIndex(index < 0 ? 0 : index);
    }
    // Called directly because the handler was muted during the fill; it saves the id of the entry
    // finally chosen.
    ProviderChanged();
}

void TLoginServerFrame::ProviderChanged()
{
    if (!FManager) return;
    const QString id = cbIdentityProvider->currentData().toString();
    // An empty id means nothing is selected and must not overwrite the saved choice.
    if (!id.isEmpty()) FManager->UserSettings().OidcID = id;
}

// Without a selection it answers 1, the mode of the first item.
int TLoginServerFrame::SelectedMode() const
{
    return cbAuthMode->currentIndex() < 0 ? 1 : cbAuthMode->currentData().toInt();
}

// A mode number that the box does not hold selects the first item, mode 1.
void TLoginServerFrame::SelectMode(int mode)
{
    const int index = cbAuthMode->findData(mode);
    cbAuthMode->setCurrentIndex(index < 0 ? 0 : index);
}

// Common last part of ShowLoginScreen and LoginAndGetFile, which set the two mode flags before
// calling it.
void TLoginServerFrame::ShowFrame()
{
    FillAuthModes();
    FillIdentityProviders();
    {
        // Muted so that selecting the stored mode does not run ModeDisplay here; it runs once
        // below, after the boxes are filled.
        FFilling = true;
        auto end = qScopeGuard([this] { FFilling = false; });
        SelectMode(Options().SignOnMode);
        cbIdentityProvider->setCurrentIndex(cbIdentityProvider->findText(Options().ServerIdP));
    }
    // Only empty boxes are filled, so an address typed earlier survives showing the frame again.
    // The user box can still be rewritten by ModeDisplay.
    if (edServer->text().isEmpty()) edServer->setText(Options().ServerAddress);
    if (edPort->text().isEmpty()) edPort->setText(QString::number(Options().ServerPort));
    if (edLogin->text().isEmpty()) edLogin->setText(Options().ServerLogin);
    ModeDisplay(false);
    show();
    raise();
}

// Prepares the frame for signing on without a database. The flags are set before UpdateTexts,
// which reads them.
void TLoginServerFrame::ShowLoginScreen()
{
    FUnlockMode = false;
    FDatabaseMode = false;
    UpdateTexts();
    // The manager's own frame has no offline copy to switch to.
    btnOffline->setVisible(false);
    edServer->setEnabled(true);
    edPort->setEnabled(true);
    ShowFrame();
}

// Prepares a sign-on that is to end with opening this file. Nothing is downloaded yet: the record
// waits in FCurFile until btnOKClick uses it.
void TLoginServerFrame::LoginAndGetFile(const TCurFile& file)
{
    FUnlockMode = false;
    FDatabaseMode = true;
    FCurFile = file;
    UpdateTexts();
    btnOffline->setVisible(true);
    // An unlock before left them fixed.
    edServer->setEnabled(true);
    edPort->setEnabled(true);
    ShowFrame();
}

// Turns the frame into the unlock screen of a database: wipes the password, ends the session or
// leaves that to the main window, then shows the identity in fixed boxes. It does not go through
// ShowFrame, which would keep texts already in the boxes.
void TLoginServerFrame::LockFrame(const TCurFile& file)
{
    FUnlockMode = true;
    FDatabaseMode = true;
    FCurFile = file;
    UpdateTexts();
    btnOffline->setVisible(true);
    WipePassword();
    // Under "Lock all" the session ends once every view locked, another view's work may still
    // need it.
    TfrmMain* main = MainWindow();
    if (main && main->LockAllOwesSignOff())
        main->NoteServerViewLockedUnderLockAll();
    else if (FManager)
        FManager->LogoffServer();
    {
        FFilling = true;
        auto end = qScopeGuard([this] { FFilling = false; });
        // Muted for the same reason as in ShowFrame, as ModeDisplay follows directly.
        SelectMode(Options().SignOnMode);
    }
    ModeDisplay(false);
    // The mode display fills the user box by mode; an unlock shows the record's identity.
    if (file.Offline) {
        edServer->setText(file.FLServer);
        edPort->setText(QString::number(file.ServerPort));
        edLogin->setText(file.ServerUser);
    } else {
        edServer->setText(Options().ServerAddress);
        edPort->setText(QString::number(Options().ServerPort));
        edLogin->setText(Options().ServerLogin);
    }
    // btnOKClick still reads the address and port from these boxes although the user cannot edit
    // them.
    edServer->setEnabled(false);
    edPort->setEnabled(false);
    edLogin->setEnabled(false);
    show();
    raise();
}

// Shows the rows that the selected mode needs and fills the user and domain boxes. With fromBox
// set, painting of the parent is suspended so that the rows change in one step.
void TLoginServerFrame::ModeDisplay(bool fromBox)
{
    if (fromBox && parentWidget()) parentWidget()->setUpdatesEnabled(false);
    // Turns painting back on at whichever point the function is left; otherwise the parent would
    // stay frozen.
    auto unlock = qScopeGuard([&] {
        if (fromBox && parentWidget()) parentWidget()->setUpdatesEnabled(true);
    });
    const int mode = SelectedMode();
    // Stored as soon as the mode is displayed, not only on OK, so the next ShowFrame or LockFrame
    // selects it again.
    Options().SignOnMode = mode;
    const TSettingsContainer* settings = FManager ? &FManager->UserSettings() : nullptr;
    bool userRow = false;
    switch (mode) {
    case 0:
    case 1:
    case 4: userRow = true; break;
    // Modes 2 and 3 show the user row only when an earlier sign-in left a name; there is nothing
    // to type in them.
    case 2: userRow = settings && !settings->AzureName.isEmpty(); break;
    case 3: userRow = settings && !settings->OidcUserName.isEmpty(); break;
    default: break;
    }
    layUserName->setVisible(userRow);
    layIdentityProviders->setVisible(mode == 3);
    // The flag tells whether the domain text is emptied too. Text left behind by modes 2 and 3
    // does no harm, since GetLoginName reads the domain only in mode 4.
    auto hideDomain = [this](bool empty) {
        if (empty) cbDomain->setEditText(QString());
        cbDomain->setVisible(false);
        lblDomain->setVisible(false);
    };
    // Undoes a lock that mode 4 set by policy on an earlier pass; the case below sets it again if
    // it still applies.
    cbDomain->setEnabled(true);
    switch (mode) {
    case 0:
        hideDomain(true);
        edLogin->setText(GetWindowsAccountName());
        break;
    case 1: {
        hideDomain(true);
        const QString login = Options().ServerLogin;
        // The saved login may carry a domain from mode 4: in CORP\anna the backslash is at 4, so
        // mid(5) gives anna. Without a backslash the whole text is used.
        const int slash = login.indexOf(QLatin1Char('\\'));
        edLogin->setText(slash >= 0 ? login.mid(slash + 1) : login);
        break;
    }
    case 2:
        hideDomain(false);
        edLogin->setText(settings ? settings->AzureUPN : QString());
        break;
    case 3:
        hideDomain(false);
        edLogin->setText(settings ? settings->OidcUserName : QString());
        break;
    case 4: {
        // Format 1 puts the domain in front with a backslash, format 2 puts it behind with an at
        // sign, and other values show no domain box.
        const int format = Options().LogonNameFormat;
        const bool policy = LocalPolicy().Active && LocalPolicy().OptionsPolicy;
        if (format == 1) {
            PlaceDomainBox(true);
            lblDomain->setText(QStringLiteral("\\"));
            cbDomain->clear();
            cbDomain->addItem(GetUserDomainName());
            // The list offers the domain of the current user, but the text shown is the configured
            // default.
            cbDomain->setEditText(Options().DefDomain);
            cbDomain->setVisible(true);
            lblDomain->setVisible(true);
            // Mode 4 keeps the name already in the box and cuts off only the domain part, which
            // now has its own box.
            const QString user = edLogin->text();
            const int slash = user.indexOf(QLatin1Char('\\'));
            if (slash >= 0) edLogin->setText(user.mid(slash + 1));
            // A default domain set by policy is shown but cannot be changed.
            if (policy && !LocalPolicy().OptionsPolicy->DefDomain.isEmpty()) cbDomain->setEnabled(false);
        } else if (format == 2) {
            PlaceDomainBox(false);
            lblDomain->setText(QStringLiteral("@"));
            cbDomain->clear();
            cbDomain->addItem(GetComputerDnsDomain());
            cbDomain->setEditText(Options().DefUpnSuffix);
            cbDomain->setVisible(true);
            lblDomain->setVisible(true);
            const QString user = edLogin->text();
            const int at = user.indexOf(QLatin1Char('@'));
            // For anna@corp the sign is at 4, so left(4) keeps anna.
            if (at >= 0) edLogin->setText(user.left(at));
            if (policy && !LocalPolicy().OptionsPolicy->DefUpnSuffix.isEmpty()) cbDomain->setEnabled(false);
        } else {
            // The domain text has to be emptied here, so that GetLoginName returns the bare user
            // name.
            hideDomain(true);
        }
        break;
    }
    default: hideDomain(false); break;
    }
    // Only modes 1 and 4 take a typed name, and an unlock keeps even that one fixed.
    edLogin->setEnabled((mode == 1 || mode == 4) && !FUnlockMode);
    layPassword->setVisible(mode == 1 || mode == 4);
    // Offered only where a stored sign-in exists to be removed; btnClearUserNameClick handles
    // these same two modes.
    btnClearUserName->setVisible(mode == 2 || mode == 3);
    if (QLineEdit* e = cbDomain->lineEdit()) e->end(false);
    pnlLogin->adjustSize();
}

// Builds the login sent to the server. In mode 4, CORP and anna give CORP\anna with format 1, and
// corp and anna give anna@corp with format 2. An empty domain or another format gives the name
// alone, and mode 0 ignores the box and asks Windows.
QString TLoginServerFrame::GetLoginName() const
{
    const int mode = SelectedMode();
    if (mode == 0) return GetWindowsAccountName();
    const QString domain = cbDomain->currentText();
    if (mode == 4 && !domain.isEmpty()) {
        if (Options().LogonNameFormat == 1) return domain + QLatin1Char('\\') + edLogin->text();
        if (Options().LogonNameFormat == 2) return edLogin->text() + QLatin1Char('@') + domain;
    }
    return edLogin->text();
}

// Clears the edit's own storage first, then its text. The counter goes up on every call, even when
// the box was already empty.
void TLoginServerFrame::WipePassword()
{
    edPassword->SecureClear();
    edPassword->SetText(QString());
    ++FPasswordWipes;
}

// Leaves the focus where it is when the current mode hides the password row.
void TLoginServerFrame::FocusPassword()
{
    if (QLineEdit* e = cbDomain->lineEdit()) e->end(false);
    if (edPassword->isVisible() && edPassword->isEnabled()) edPassword->setFocus();
}

// Runs the whole path from the form to the open database: save the settings, sign on if needed,
// fetch the file, then tell the owner. Each failure returns early and leaves the frame in place,
// and the scope guards undo the temporary state.
void TLoginServerFrame::btnOKClick()
{
    if (!FManager) return;
    // The sign-on and the download wait on events: the view (and this frame) stays until done.
    const TViewWork work(ViewOfWidget(this));
    // A second copy of the password beside the one in the edit. The guard wipes both on every
    // exit, so after a failure the user has to type it again.
    QString password = edPassword->Text();
    auto wipe = qScopeGuard([&] {
        fl::SecureClear(password);
        WipePassword();
    });
    // The frame's choices become the sign-on settings; a port that is no number in range keeps
    // the one set before.
    Options().SignOnMode = SelectedMode();
    Options().ServerAddress = edServer->text().trimmed();
    bool isNumber = false;
    const int port = edPort->text().trimmed().toInt(&isNumber);
    // Takes 1 to 65535 only: 70000 parses as a number but is dropped, and so is 0.
    if (isNumber && port >= 1 && port <= 65535) Options().ServerPort = port;
    // Saves the composed name, domain included; ModeDisplay and GetLoginName take it apart and
    // build it again.
    Options().ServerLogin = GetLoginName();
    Options().ServerIdP = cbIdentityProvider->currentText();
    // No second click while the sign-on runs.
    pnlLogin->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Needed on the early returns as well, or the form would stay disabled under the wait cursor.
    auto restore = qScopeGuard([this] {
        QApplication::restoreOverrideCursor();
        pnlLogin->setEnabled(true);
    });
    // Signs on unless signed on already or opening the offline copy.
    try {
        if (!fl::server::ServerSignedOn && !FCurFile.Offline) {
            // Both calls must succeed: a connection whose database list cannot be read also ends
            // the attempt.
            if (!FManager->ConnectToServer(Options().ServerAddress, Options().ServerPort, Options().ServerLogin, password)
                || !FManager->GetServerDatabases())
                return;
            QApplication::processEvents();
        }
    } catch (const std::exception&) {
        // An exception from either call counts as not signed on, so the test below stops before
        // the download.
        fl::server::ServerSignedOn = false;
    }
    // The download is shown failed with the server's text; the frame stays.
    if (!fl::server::ServerSignedOn || !FDatabaseMode) return;
    if (!FCurFile.Offline && !FManager->GetFLServerFile(FCurFile)) {
        MessageDlg(this, QApplication::applicationDisplayName(), FManager->LastServerResponse(), TDialogIcon::Warning);
        return;
    }
    // Reached only with a database requested and, unless it is an offline copy, its file fetched.
    // The owner does the opening.
    if (OnOpenDatabase) OnOpenDatabase(*this);
}

// One button with two meanings: it closes the tab of a database, and on the manager's own frame it
// sets the server offline, as its caption says.
void TLoginServerFrame::btnCancelClick()
{
    if (FDatabaseMode || FUnlockMode) {
        PostCloseOwnTab(this);
        return;
    }
    if (FManager) FManager->SetServerOffline(true);
}

// The manager's own frame has no tab to close, so the main window is asked to select a location
// instead.
void TLoginServerFrame::btnCloseClick()
{
    if (FDatabaseMode || FUnlockMode)
        PostCloseOwnTab(this);
    else
        PostToMain(WM_MANAGER_SELECT_LOCATION, 1);
}

// Gives up the server and continues with the local copy. Does nothing on the manager's own frame,
// which has no database.
void TLoginServerFrame::SwitchToOffline()
{
    if (!FDatabaseMode) return;
    if (FManager) FManager->SetServerOffline(true);
    // Set before the callback, since the owner receives this frame and may read the record from
    // it.
    FCurFile.Offline = true;
    hide();
    if (OnSwitchOffline) OnSwitchOffline(*this);
}

// Asks the server in the boxes for its identity providers, without saving that address in Options.
// The box is refilled only on success, so a failure keeps the present list.
void TLoginServerFrame::btnGetProvidersClick()
{
    btnGetProviders->setEnabled(false);
    auto end = qScopeGuard([this] { btnGetProviders->setEnabled(true); });
    if (!FManager) return;
    bool isNumber = false;
    int port = edPort->text().trimmed().toInt(&isNumber);
    // An empty or unreadable port falls back to the saved one.
    if (!isNumber) port = Options().ServerPort;
    if (FManager->GetOidcProviders(edServer->text().trimmed(), port)) FillIdentityProviders();
}

// Forgets the stored sign-in of modes 2 and 3, first in the settings and then at the provider. In
// this order the local tokens are gone even if the provider's logout fails.
void TLoginServerFrame::btnClearUserNameClick()
{
    if (edLogin->text().isEmpty() || !FManager) return;
    edLogin->clear();
    TSettingsContainer& s = FManager->UserSettings();
    const int mode = SelectedMode();
    if (mode == 2) {
        s.AzureIdToken.clear();
        s.AzureAccessToken.clear();
        s.AzureRefreshToken.clear();
        s.AzureUPN.clear();
        s.AzureUserId.clear();
        s.AzureTenant.clear();
        s.AzureName.clear();
        // Signed out at the provider too, so that the next sign-in asks for the account.
        std::unique_ptr<TFLGraphConnector> g = FManager->InitGraphConnector();
        // The logout needs the connector's configuration, so it is skipped when that cannot be
        // loaded.
        if (g->LoadConfig(QStringLiteral("organizations"))) g->Logout();
    } else if (mode == 3) {
        s.OidcIdToken.clear();
        s.OidcRefreshToken.clear();
        s.OidcUserName.clear();
        s.OidcUserId.clear();
        // A provider that cannot be reached leads to a warning only; the settings stay cleared and
        // the display below is still updated.
        try {
            std::unique_ptr<TOidcConnector> o = FManager->InitOidcConnector();
            if (o->LoadConfig()) o->Logout();
        } catch (const std::exception& e) {
            MessageDlg(this, QApplication::applicationDisplayName(), QString::fromUtf8(e.what()), TDialogIcon::Warning);
        }
    }
    // The stored names are empty now, so this hides the user row of modes 2 and 3.
    ModeDisplay(false);
}

// The virtual keyboard and the balloon are not children of this frame's layout, so hiding the
// frame has to dismiss them explicitly.
void TLoginServerFrame::hideEvent(QHideEvent* e)
{
    TVirtualKeyboardLink::HideKeyboard(window(), nullptr);
    if (dmStorage) dmStorage->HideBallon();
    QWidget::hideEvent(e);
}

// Accepts Enter alone, from the main keys or the keypad, which sets KeypadModifier by itself.
// Enter with Ctrl, Shift or Alt goes to the base class, as it does while btnOK is hidden or
// disabled.
void TLoginServerFrame::keyPressEvent(QKeyEvent* e)
{
    // The frame is no dialog, so its default button gets no Enter of its own: the boxes pass
    // the key on to here.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !(e->modifiers() & ~Qt::KeypadModifier) &&
        btnOK->isVisible() && btnOK->isEnabled()) {
        // Goes through the button, so Enter and a mouse click run the same handler.
        btnOK->click();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TLoginServerFrame::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
}

// Only copies the new size and passes the event on, so the owner still handles its own resize.
bool TLoginServerFrame::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == parentWidget() && e->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, e);
}
