/*
 * Signs a user in to one database inside its view. FormCreate builds the panels in code,
 * LoadFileObject or LockFrame fills them for a file and shows the frame, and btnOKClick tries the
 * credentials and passes an opened database to the view. The selected authentication type decides
 * which fields are visible, enabled and focused. A failed attempt starts tmrBlock, whose running
 * state is the block itself, and the controls stay disabled until tmrBlockTimer has counted
 * FTimeCounter down to zero. A title is stored with the id of its text, so that a change of
 * language can make it again.
 */
#include "shell/login/flLoginLocal.h"

#include "platform/flExceptions.h"
#include "platform/flWipe.h"
#include "services/XPStdCtrls.h"
#include "services/flDialogTemplate.h"
#include "services/flNamedObjects.h"
#include "services/flOptions.h"
#include "services/flResources.h"
#include "services/flTheme.h"
#include "services/flUtilities.h"
#include "shell/flMainFrame.h"
#include "shell/login/flKeyboardToggle.h"
#include "shell/login/flLoginCore.h"
#include "services/_langman.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QScopeGuard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

QColor LoginHeaderColor() { return DarkStyle() ? HeaderColorDark : HeaderColorLight; }
QColor LoginOfflineColor() { return QColor(178, 34, 34); }

namespace {
QToolButton* SymbolButton(QWidget* parent, const char* name, const QString& symbol)
{
    auto* b = Make<QToolButton>(parent, name);
    b->setText(symbol);
    return b;
}

// A row of the log-in panel: the caption above its field, the field's button beside the field.
void LayOutFieldRow(QWidget* row, QLabel* caption, QWidget* field, QToolButton* button)
{
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(8, 0, 8, 0);
    // The caption spans both columns, so its length does not push the button away from the field.
    grid->addWidget(caption, 0, 0, 1, 2);
    grid->addWidget(field, 1, 0);
    grid->addWidget(button, 1, 1);
}
} // namespace

TLoginLocalFrame::TLoginLocalFrame(QWidget* AOwner, IDatabaseView* AView)
    : QWidget(AOwner), FView(AView), siLang(QStringLiteral("TLoginLocalFrame"), &LangDispatcher())
{
    setObjectName(QStringLiteral("LoginFrameLocal"));
    setProperty("HelpKeyword", QStringLiteral("login-local-database"));
    // Hidden explicitly, so that showing the owner does not bring the frame up with it;
    // LoadFileObject and LockFrame show it once there is a file to ask for.
    setVisible(false);
    FormCreate();
}

// Clears a password that was typed but never submitted; btnOKClick clears the submitted ones.
TLoginLocalFrame::~TLoginLocalFrame() { edtPassword->SecureClear(); }

QString TLoginLocalFrame::Text(const char* id) const { return LoginText(siLang, id); }

void TLoginLocalFrame::FormCreate()
{
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    pnlTop = Make(this, "pnlTop");
    pnlTop->setAutoFillBackground(true);
    auto* tl = new QHBoxLayout(pnlTop);
    tl->setContentsMargins(8, 4, 4, 4);
    // White on the header colour, as the title.
    lblForgot = Make<QLabel>(pnlTop, "lblForgot");
    connect(lblForgot, &QLabel::linkActivated, this, [this] { lblForgotClick(); });
    lblTitle = Make<QLabel>(pnlTop, "lblTitle");
    lblTitle->setAlignment(Qt::AlignCenter);
    btnClose = SymbolButton(pnlTop, "btnClose", QStringLiteral("\u2715"));
    btnClose->setAutoRaise(true);
    connect(btnClose, &QToolButton::clicked, this, [this] { btnCloseClick(); });
    tl->addWidget(lblForgot);
    tl->addWidget(lblTitle, 1);
    tl->addWidget(btnClose);
    outer->addWidget(pnlTop);

    auto* area = new QWidget(this);
    outer->addWidget(area, 1);
    // The panel is put in no layout of the area: FormResize sizes and centres it by hand, and has
    // to run again whenever the visible rows change.
    pnlLogin = Make(area, "pnlLogin");
    pnlLogin->setFixedWidth(420);
    auto* ll = new QVBoxLayout(pnlLogin);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->setSpacing(6);
    pnlHeader = Make(pnlLogin, "pnlHeader");
    pnlHeader->setAutoFillBackground(true);
    auto* hl = new QHBoxLayout(pnlHeader);
    Image1 = Make<TSvgImage>(pnlHeader, "Image1");
    Image1->LoadResource(QStringLiteral("LOGO_TOP"));
    Image1->setMinimumHeight(56);
    hl->addWidget(Image1);
    ll->addWidget(pnlHeader);

    pnlAuthentication = Make(pnlLogin, "pnlAuthentication");
    auto* al = new QVBoxLayout(pnlAuthentication);
    al->setContentsMargins(8, 0, 8, 0);
    Label2 = Make<QLabel>(pnlAuthentication, "Label2");
    cbAuthenticationType = Make<QComboBox>(pnlAuthentication, "cbAuthenticationType");
    FillAuthenticationList(cbAuthenticationType, AuthenticationTypeCaptions(true));
    // The activated signal comes from a choice made by the user, not from an index set in code.
    // Code that selects a type therefore calls cbAuthenticationTypeChange(nullptr) itself to bring
    // the fields into line.
    connect(cbAuthenticationType, qOverload<int>(&QComboBox::activated), this,
            [this] { cbAuthenticationTypeChange(cbAuthenticationType); });
    al->addWidget(Label2);
    al->addWidget(cbAuthenticationType);
    ll->addWidget(pnlAuthentication);

    pnlPassword = Make(pnlLogin, "pnlPassword");
    lblPassword = Make<QLabel>(pnlPassword, "lblPassword");
    edtPassword = Make<TPasswordEditXP>(pnlPassword, "edtPassword");
    edtPassword->SetPasswordCharXP(QLatin1Char('*'));
    sbVirtualKbd = SymbolButton(pnlPassword, "sbVirtualKbd", QStringLiteral("\u2328"));
    connect(sbVirtualKbd, &QToolButton::clicked, this, [this] { sbVirtualKbdClick(); });
    LayOutFieldRow(pnlPassword, lblPassword, edtPassword, sbVirtualKbd);
    ll->addWidget(pnlPassword);

    pnlKeyFile = Make(pnlLogin, "pnlKeyFile");
    lblExtKeyFile = Make<QLabel>(pnlKeyFile, "lblExtKeyFile");
    cbExtKeyFile = Make<QComboBox>(pnlKeyFile, "cbExtKeyFile");
    cbExtKeyFile->setEditable(true);
    btnExtKeyFile = SymbolButton(pnlKeyFile, "btnExtKeyFile", QStringLiteral("..."));
    connect(btnExtKeyFile, &QToolButton::clicked, this, [this] { btnExtKeyFileClick(); });
    LayOutFieldRow(pnlKeyFile, lblExtKeyFile, cbExtKeyFile, btnExtKeyFile);
    ll->addWidget(pnlKeyFile);

    pnlBottom = Make(pnlLogin, "pnlBottom");
    auto* bl = new QHBoxLayout(pnlBottom);
    bl->setContentsMargins(8, 8, 8, 8);
    bl->addStretch(1);
    btnOK = Make<QPushButton>(pnlBottom, "btnOK");
    btnOK->setDefault(true);
    btnCancel = Make<QPushButton>(pnlBottom, "btnCancel");
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    bl->addWidget(btnOK);
    bl->addWidget(btnCancel);
    ll->addWidget(pnlBottom);

    tmrBlock = new QTimer(this);
    tmrBlock->setObjectName(QStringLiteral("tmrBlock"));
    tmrBlock->setInterval(1000);
    // One tick a second, so FTimeCounter is a count of seconds.
    connect(tmrBlock, &QTimer::timeout, this, [this] { tmrBlockTimer(); });

    ApplyHeaderColor(LoginHeaderColor());
    SelectAuthType(cbAuthenticationType, Options().LastAuthType);
    SetUpKeyboardToggle(sbVirtualKbd, Options().VKbdVisible);
    // UpdateTexts writes to widgets from all the panels, so the language hook and the first call
    // come after everything has been created.
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
    UpdateTexts();
}

void TLoginLocalFrame::UpdateTexts()
{
    // The link needs a target for linkActivated to fire, and "#" serves as one. The translated
    // text is escaped because it is placed inside markup.
    lblForgot->setText(QStringLiteral("<a href=\"#\" style=\"color: white;\">%1</a>").arg(Text("txtForgot").toHtmlEscaped()));
    btnClose->setStatusTip(Text("txtCloseHint"));
    btnOK->setText(FUnlockCaption ? Text("IDS_6").toUpper() : Text("txtLogin"));
    RetextAuthenticationList(cbAuthenticationType, AuthenticationTypeCaptions(true));
    // The block title carries a number and the other titles a file name, so the id tells which
    // marker to fill. With a null id the title was composed from data and stays as it is.
    if (FTitleId && qstrcmp(FTitleId, "txtBlock") == 0)
        SetTitle(Text("txtBlock").replace(QStringLiteral("%d"), QString::number(FTimeCounter)), FTitleId);
    else if (FTitleId)
        SetTitle(Text(FTitleId).replace(QStringLiteral("%s"), ExpandLocationPath(FFileInfo.DisplayFileName)), FTitleId);
}

void TLoginLocalFrame::ApplyHeaderColor(const QColor& title)
{
    for (QWidget* w : {pnlTop, pnlHeader}) {
        QPalette pal = w->palette();
        // Only the title bar takes the given colour; the logo panel keeps the normal header colour
        // even for an offline copy.
        pal.setColor(QPalette::Window, w == pnlTop ? title : LoginHeaderColor());
        pal.setColor(QPalette::WindowText, Qt::white);
        w->setPalette(pal);
    }
}

// Stores the id as a pointer without copying the characters, so it has to be a literal or
// something else that outlives its use here. Leaving it out makes the title fixed: UpdateTexts
// will not rebuild it.
void TLoginLocalFrame::SetTitle(const QString& text, const char* id)
{
    FTitle = text;
    FTitleId = id;
    lblTitle->setText(text);
}

QString TLoginLocalFrame::TitleText() const { return FTitle; }

// The timer is the only record of a block; FTimeCounter is just the number on display. Starting or
// stopping tmrBlock is therefore what blocks or frees the frame.
bool TLoginLocalFrame::IsBlocked() const { return tmrBlock->isActive(); }

void TLoginLocalFrame::LoadFileObject(const TCurFile& AFileObject)
{
    // Undoes the offline colour that an earlier load may have left on the title bar.
    ApplyHeaderColor(LoginHeaderColor());
    show();
    raise();
    FFileInfo = AFileObject;
    // The header gives the type to select; an offline server copy says so in the title.
    SetTitle(Text("IDS_4").replace(QStringLiteral("%s"), ExpandLocationPath(FFileInfo.DisplayFileName)), "IDS_4");
    // Remembered before the header is read, for the files whose header gives no type to select.
    const int previousType = cbAuthenticationType->currentIndex();
    ReadLoginHeader(FFileInfo);
    if (FFileInfo.FileType == ftFRLD || FFileInfo.FileType == ftFRLE) {
        // The offline state belongs to the caller's file object, so it is taken from there again
        // after the header has been read into FFileInfo.
        FFileInfo.Offline = AFileObject.Offline;
        SelectAuthType(cbAuthenticationType, FFileInfo.AuthType);
        if (FFileInfo.Location == flFRDServer && FFileInfo.Offline) {
            ApplyHeaderColor(LoginOfflineColor());
            // The first arg call fills %1 and %2 together, and the next two fill %3 with the port
            // and %4 with the remote file name. No id is passed, so a change of language leaves
            // this title alone.
            SetTitle(QStringLiteral("%1 - [OFFLINE] - frds://%2:%3/%4")
                         .arg(FFileInfo.ServerUser, FFileInfo.FLServer)
                         .arg(FFileInfo.ServerPort)
                         .arg(FFileInfo.RemoteFileName));
        }
    } else {
        // A legacy file keeps the type that was selected.
        SelectAuthType(cbAuthenticationType, previousType);
    }
    cbAuthenticationType->setEnabled(true);
    // A null sender updates the fields without moving the focus.
    cbAuthenticationTypeChange(nullptr);
    ArrangePanels();
}

// Works like LoadFileObject but reads no header: the caller's file object already holds the
// authentication type. The button then carries the unlock caption, and FUnlockCaption makes
// UpdateTexts keep it when the language changes.
void TLoginLocalFrame::LockFrame(const TCurFile& ACurFile)
{
    FFileInfo = ACurFile;
    // The unlock derives the key anew; the old one is not kept here.
    fl::SecureZero(FFileInfo.Key.data(), FFileInfo.Key.size());
    // Selected before show(), because FormShow fills the key-file box for the type that is current
    // at that moment.
    SelectAuthType(cbAuthenticationType, FFileInfo.AuthType);
    FUnlockCaption = true;
    btnOK->setText(Text("IDS_6").toUpper());
    SetTitle(Text("IDS_8").replace(QStringLiteral("%s"), ExpandLocationPath(FFileInfo.DisplayFileName)), "IDS_8");
    show();
    raise();
    edtPassword->SecureClear();
    edtPassword->SetText(QString());
    cbAuthenticationTypeChange(nullptr);
}

void TLoginLocalFrame::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    FormShow();
}

void TLoginLocalFrame::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    // A spontaneous hide comes from the window system, for instance when the window is minimised.
    // The sign-in is still under way then, so the choices are not stored and the keyboard is not
    // dismissed.
    if (!e->spontaneous()) FormHide();
}

void TLoginLocalFrame::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    FormResize();
}

// The frame is a plain widget, and a default button answers Enter only in a dialog, so both keys
// are handled here. Testing the buttons also makes the keys dead during a block, when the buttons
// are disabled; other keys go on to the base class.
void TLoginLocalFrame::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && btnCancel->isEnabled()) {
        btnCancelClick();
        return;
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && btnOK->isEnabled()) {
        btnOKClick();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TLoginLocalFrame::FormShow()
{
    FillKeyFileBox(cbExtKeyFile, cbAuthenticationType->currentIndex());
    FocusFirstField();
}

// Saves the choices for later sign-ins: FormCreate of the next frame reads the keyboard state back
// from the options.
void TLoginLocalFrame::FormHide()
{
    StoreLoginChoices(cbAuthenticationType, cbExtKeyFile);
    Options().VKbdVisible = sbVirtualKbd->isChecked();
    // The keyboard types into this frame's edit only.
    if (sbVirtualKbd->isChecked()) TVirtualKeyboardLink::HideKeyboard(nullptr, edtPassword);
}

// Shrinks the panel to its visible rows and centres it in the area. In an area 1000 wide the 420
// wide panel starts at (1000 - 420) / 2 = 290; in one 400 wide the result would be -10, and the
// lower limit of 0 keeps the left edge in view.
void TLoginLocalFrame::FormResize()
{
    QWidget* area = pnlLogin->parentWidget();
    pnlLogin->adjustSize();
    pnlLogin->move(std::max(0, (area->width() - pnlLogin->width()) / 2),
                   std::max(0, (area->height() - pnlLogin->height()) / 2));
}

// Shows the rows that the type needs. Hiding a row changes the height of the panel, hence the new
// centring at the end.
void TLoginLocalFrame::ArrangePanels()
{
    const int type = cbAuthenticationType->currentIndex();
    pnlKeyFile->setVisible(AuthUsesKeyFile(type));
    pnlPassword->setVisible(AuthUsesPassword(type));
    FormResize();
}

// Prefers the password and falls back to the key file. A widget counts as visible or enabled only
// if its ancestors are too, so nothing is focused while the frame is hidden or the panel is
// disabled.
void TLoginLocalFrame::FocusFirstField()
{
    if (pnlPassword->isVisible() && edtPassword->isEnabled()) edtPassword->setFocus();
    else if (pnlKeyFile->isVisible() && cbExtKeyFile->isEnabled()) cbExtKeyFile->setFocus();
}

// Sender serves only as a flag: non-null means that the user made the choice, and only then does
// the focus move to the first field.
void TLoginLocalFrame::cbAuthenticationTypeChange(QObject* Sender)
{
    const int type = cbAuthenticationType->currentIndex();
    for (QWidget* w : {static_cast<QWidget*>(lblExtKeyFile), static_cast<QWidget*>(cbExtKeyFile),
                       static_cast<QWidget*>(btnExtKeyFile)})
        w->setEnabled(AuthUsesKeyFile(type));
    lblPassword->setEnabled(AuthUsesPassword(type));
    edtPassword->setEnabled(AuthUsesPassword(type));
    ArrangePanels();
    if (Sender) FocusFirstField();
}

std::unique_ptr<TPassFile> TLoginLocalFrame::OpenDatabase(TAttempt& attempt)
{
    const int type = cbAuthenticationType->currentIndex();
    // An index below zero, with nothing selected, passes this test and goes on to AttemptLogin
    // like a supported type.
    if (type >= 0 && !IsSupportedAuthType(type)) {
        // The identity-provider and passkey sign-ins come with their own parts of the client.
        attempt = atNotAvailable;
        return nullptr;
    }
    // The attempt works on FFileInfo itself, the object that btnOKClick then gives to the view
    // together with the database.
    auto db = AttemptLogin(FFileInfo, type, edtPassword, cbExtKeyFile, &FFailure);
    attempt = db ? atOpened : atFailed;
    return db;
}

void TLoginLocalFrame::btnOKClick()
{
    // The method is public and can be called without the button, so the disabled button alone
    // would not enforce the block.
    if (IsBlocked()) return;
    // The sign-in may wait on events (an identity provider) and the load runs on: the view and
    // this frame stay until both have returned.
    const TViewWork work(FView);
    TAttempt attempt = atFailed;
    std::unique_ptr<TPassFile> db = OpenDatabase(attempt);
    // The typed password never outlives the attempt, whatever came of it.
    edtPassword->SecureClear();
    edtPassword->SetText(QString());
    // An unavailable sign-in type is not a wrong password: it is reported, but neither counted nor
    // followed by a block.
    if (attempt == atNotAvailable) {
        LoginWarningProbe()(this, Text("NotAvailable"));
        return;
    }
    if (db) {
        // The view owns the database from here and hides the frame; when it refuses (an expired
        // database) it has freed it and the error reaches the application's message box.
        try {
            // The credentials were right once there is a database, so neither kind of refusal
            // below counts as a failed attempt. An EAbort ends the click without a message.
            FView->LoadWorkingFile(FFileInfo, db);
        } catch (const EAbort&) {
            return;
        } catch (const std::exception& e) {
            TfrmMain::ApplicationException(QString::fromUtf8(e.what()));
            return;
        }
        if (TopBarActive && TopBarSwitch()) TopBarSwitch()->TopBarMode();
        return;
    }
    // A failure is counted and blocks the frame for a few seconds.
    ++FErrorCounter;
    CountFailedLogin(FFileInfo.DisplayFileName);
    // Has to come before the controls are disabled, because a disabled field is passed over.
    FocusFirstField();
    FTimeCounter = BlockSecondsAfter(FErrorCounter);
    SetTitle(Text("txtBlock").replace(QStringLiteral("%d"), QString::number(FTimeCounter)), "txtBlock");
    SetControlsEnabled(false);
    // From here IsBlocked() is true. The block is already in force when the warning below is
    // issued, so a further OK during the warning does nothing.
    tmrBlock->start(1000);
    repaint();
    LoginWarningProbe()(this, FFailure.isEmpty() ? Text("ID_WrongPassOrExtFile") : FFailure);
}

// Disables the title bar's close button as well, which lies outside pnlLogin. The fields are also
// switched one by one, so enabling the panel alone does not bring them back; tmrBlockTimer enables
// each again.
void TLoginLocalFrame::SetControlsEnabled(bool enabled)
{
    for (QWidget* w : {static_cast<QWidget*>(cbAuthenticationType), static_cast<QWidget*>(edtPassword),
                       static_cast<QWidget*>(cbExtKeyFile), static_cast<QWidget*>(btnCancel),
                       static_cast<QWidget*>(btnOK), static_cast<QWidget*>(btnClose)})
        w->setEnabled(enabled);
    pnlLogin->setEnabled(enabled);
}

// Counts one second down and shows the rest. After a block of 3 the first two ticks show 2 and 1,
// and the third reaches 0 and frees the frame.
void TLoginLocalFrame::tmrBlockTimer()
{
    --FTimeCounter;
    if (FTimeCounter > 0) {
        SetTitle(Text("txtBlock").replace(QStringLiteral("%d"), QString::number(FTimeCounter)), "txtBlock");
        return;
    }
    SetTitle(Text("IDS_4").replace(QStringLiteral("%s"), ExpandLocationPath(FFileInfo.DisplayFileName)), "IDS_4");
    tmrBlock->stop();
    // The panel comes first, since a child cannot become enabled while its parent is disabled.
    pnlLogin->setEnabled(true);
    btnClose->setEnabled(true);
    try {
        cbAuthenticationType->setEnabled(FFileInfo.FileType != ftFRLX);
        // Enables the password and key-file fields again, but only those that the selected type
        // uses.
        cbAuthenticationTypeChange(nullptr);
        btnCancel->setEnabled(true);
        btnOK->setEnabled(true);
    } catch (...) {
    }
    FocusFirstField();
    repaint();
}

// Closes the whole view by way of the main window; without a main window nothing happens.
void TLoginLocalFrame::btnCancelClick()
{
    if (TfrmMain* main = MainWindow()) main->PostCloseTab(FView);
}

void TLoginLocalFrame::btnCloseClick() { btnCancelClick(); }

void TLoginLocalFrame::btnExtKeyFileClick() { BrowseKeyFile(this, cbExtKeyFile); }

void TLoginLocalFrame::lblForgotClick()
{
    // A database without a hint still gets an answer: the balloon then says that there is none.
    const QString hint = FFileInfo.Hint.isEmpty() ? Text("ID_NOHINT") : FFileInfo.Hint;
    if (dmStorage) dmStorage->ShowBallon(edtPassword, Text("IDS_25"), PadHintText(hint, font(), 300));
}

// The frame passes no dialog for the keyboard, as it is not modal, only the edit that receives the
// keys.
void TLoginLocalFrame::sbVirtualKbdClick() { KeyboardToggleClick(sbVirtualKbd, nullptr, edtPassword); }
