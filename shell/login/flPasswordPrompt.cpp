/*
 * Asks for the credentials of a database in a modal dialog and returns the opened database.
 * OpenPasswordFileWithPrompt prepares the prompt from the file and runs it; OK leads to done(),
 * which tries the database through TryOpenDatabase and closes the dialog only on success. The
 * opened database travels back through PromptPassFile, as a dialog returns no more than a result
 * code. A failure starts tmrBlock, and while it runs the dialog is disabled and can be neither
 * confirmed nor cancelled.
 */
#include "shell/login/flPasswordPrompt.h"

#include "model/flDatabaseFiles.h"
#include "platform/flExceptions.h"
#include "platform/flWipe.h"
#include "services/XPStdCtrls.h"
#include "services/flNamedObjects.h"
#include "services/flOptions.h"
#include "services/flUtilities.h"
#include "services/flDialogTemplate.h"
#include "shell/login/flKeyboardToggle.h"
#include "shell/login/flLoginCore.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Holds the database between TryOpenDatabase and OpenPasswordFileWithPrompt. There is one slot for
// the whole module, so it serves one prompt at a time.
std::unique_ptr<TPassFile> PromptPassFile;
// The seconds left in the current block, for display; whether there is a block is decided by
// tmrBlock.
int PromptBlockSeconds = 0;


// An older XML database carries no header: its password alone makes the key, and it is read
// as the local log-in reads it.
std::unique_ptr<TPassFile> ReadOldXmlDatabase(TCurFile& info, const TPasswordEditXP* password)
{
    QString text;
    // Declared after the text and so destroyed before it: the guard acts while the string still
    // exists, on the normal return as well as after an exception.
    fl::ScopedWipe<QString> wipePassword(text);
    try {
        text = password->Text();
        BuildLoginKey(info, atPasswordOnly, text, nullptr);
        return ReadDatabaseByType(info);
    } catch (...) {
        // Whatever went wrong, the caller gets null and treats it as a failed attempt.
        return nullptr;
    }
}
} // namespace

TfrmPasswordFilePrompt::TfrmPasswordFilePrompt(QWidget* owner)
    : TfrmDialogTemplate(owner), siLang(QStringLiteral("TfrmPasswordFilePrompt"), &LangDispatcher())
{
    setObjectName(QStringLiteral("frmPasswordFilePrompt"));
    setProperty("HelpKeyword", QStringLiteral("enter-master-password"));
    // Customised hints leave out the close button, so the dialog's own buttons and the keys remain
    // for leaving it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    FormCreate();
}

// Clears a password that was still in the edit when the prompt was cancelled.
TfrmPasswordFilePrompt::~TfrmPasswordFilePrompt() { edtPassword->SecureClear(); }

QString TfrmPasswordFilePrompt::Text(const char* id) const { return LoginText(siLang, id); }

void TfrmPasswordFilePrompt::FormCreate()
{
    QVBoxLayout* form = FormLayout();

    pnlOffline = Make(this, "pnlOffline");
    auto* ol = new QGridLayout(pnlOffline);
    edServer = new QLineEdit(pnlOffline);
    edPort = new QLineEdit(pnlOffline);
    edLogin = new QLineEdit(pnlOffline);
    // These fields only display the server data of an offline copy; OpenPasswordFileWithPrompt
    // fills them.
    for (QLineEdit* e : {edServer, edPort, edLogin}) e->setEnabled(false);
    edServer->setObjectName(QStringLiteral("edServer"));
    edPort->setObjectName(QStringLiteral("edPort"));
    edLogin->setObjectName(QStringLiteral("edLogin"));
    ol->addWidget(Make<QLabel>(pnlOffline, "Label1"), 0, 0);
    ol->addWidget(edServer, 0, 1);
    ol->addWidget(Make<QLabel>(pnlOffline, "Label3"), 0, 2);
    ol->addWidget(edPort, 0, 3);
    ol->addWidget(Make<QLabel>(pnlOffline, "Label4"), 1, 0);
    ol->addWidget(edLogin, 1, 1);
    ol->addWidget(Make<QLabel>(pnlOffline, "Label5"), 1, 3);
    form->addWidget(pnlOffline);

    pnlAuthentication = Make(this, "pnlAuthentication");
    auto* al = new QVBoxLayout(pnlAuthentication);
    al->addWidget(Make<QLabel>(pnlAuthentication, "Label2"));
    cbAuthenticationType = new QComboBox(pnlAuthentication);
    cbAuthenticationType->setObjectName(QStringLiteral("cbAuthenticationType"));
    // The passkey type is not offered here.
    FillAuthenticationList(cbAuthenticationType, AuthenticationTypeCaptions(false).mid(0, 6));
    // Emitted when the user picks a type, not when code sets the index; code calls the handler
    // itself with a null sender.
    connect(cbAuthenticationType, qOverload<int>(&QComboBox::activated), this,
            [this] { cbAuthenticationTypeChange(cbAuthenticationType); });
    al->addWidget(cbAuthenticationType);
    form->addWidget(pnlAuthentication);

    pnlPassword = Make(this, "pnlPassword");
    auto* pl = new QGridLayout(pnlPassword);
    pl->addWidget(Make<QLabel>(pnlPassword, "lblPassword"), 0, 0, 1, 2);
    edtPassword = new TPasswordEditXP(pnlPassword);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword->SetPasswordCharXP(QLatin1Char('*'));
    sbVirtualKbd = new QToolButton(pnlPassword);
    sbVirtualKbd->setObjectName(QStringLiteral("sbVirtualKbd"));
    sbVirtualKbd->setText(QStringLiteral("\u2328"));
    connect(sbVirtualKbd, &QToolButton::clicked, this, [this] { KeyboardToggleClick(sbVirtualKbd, this, edtPassword); });
    pl->addWidget(edtPassword, 1, 0);
    pl->addWidget(sbVirtualKbd, 1, 1);
    form->addWidget(pnlPassword);

    pnlKeyFile = Make(this, "pnlKeyFile");
    auto* kl = new QGridLayout(pnlKeyFile);
    kl->addWidget(Make<QLabel>(pnlKeyFile, "lblExtKeyFile"), 0, 0, 1, 2);
    cbExtKeyFile = new QComboBox(pnlKeyFile);
    cbExtKeyFile->setObjectName(QStringLiteral("cbExtKeyFile"));
    cbExtKeyFile->setEditable(true);
    btnExtKeyFile = new QToolButton(pnlKeyFile);
    btnExtKeyFile->setObjectName(QStringLiteral("btnExtKeyFile"));
    btnExtKeyFile->setText(QStringLiteral("..."));
    connect(btnExtKeyFile, &QToolButton::clicked, this, [this] { btnExtKeyFileClick(); });
    kl->addWidget(cbExtKeyFile, 1, 0);
    kl->addWidget(btnExtKeyFile, 1, 1);
    form->addWidget(pnlKeyFile);

    pnlDetails = Make(this, "pnlDetails");
    auto* dl = new QGridLayout(pnlDetails);
    edtDatabase = new QLineEdit(pnlDetails);
    edtDatabase->setObjectName(QStringLiteral("edtDatabase"));
    edtDatabase->setReadOnly(true);
    btnDBManager = new QToolButton(pnlDetails);
    btnDBManager->setObjectName(QStringLiteral("btnDBManager"));
    btnDBManager->setText(QStringLiteral("..."));
    memComments = new QLabel(pnlDetails);
    memComments->setObjectName(QStringLiteral("memComments"));
    memComments->setWordWrap(true);
    // The comments come from the database, so they are shown as they are and never interpreted as
    // markup.
    memComments->setTextFormat(Qt::PlainText);
    dl->addWidget(Make<QLabel>(pnlDetails, "Label6"), 0, 0);
    dl->addWidget(edtDatabase, 0, 1);
    dl->addWidget(btnDBManager, 0, 2);
    dl->addWidget(Make<QLabel>(pnlDetails, "Label7"), 1, 0);
    dl->addWidget(memComments, 1, 1, 1, 2);
    form->addWidget(pnlDetails);

    pnlFooter = Make(this, "pnlFooter");
    auto* fl = new QHBoxLayout(pnlFooter);
    imgHint = new QLabel(pnlFooter);
    imgHint->setObjectName(QStringLiteral("imgHint"));
    lblHint = new QLabel(pnlFooter);
    lblHint->setObjectName(QStringLiteral("lblHint"));
    connect(lblHint, &QLabel::linkActivated, this, [this] { sbHintClick(); });
    imgPrevent = new QLabel(pnlFooter);
    imgPrevent->setObjectName(QStringLiteral("imgPrevent"));
    lblPrevent = new QLabel(pnlFooter);
    lblPrevent->setObjectName(QStringLiteral("lblPrevent"));
    lblPrevent->setWordWrap(true);
    for (QLabel* l : {imgHint, lblHint, imgPrevent, lblPrevent}) fl->addWidget(l);
    fl->addStretch(1);
    form->addWidget(pnlFooter);

    pnlBottom = Make(this, "pnlBottom");
    auto* bl = new QHBoxLayout(pnlBottom);
    lblComments = new QLabel(pnlBottom);
    lblComments->setObjectName(QStringLiteral("lblComments"));
    connect(lblComments, &QLabel::linkActivated, this, [this] { lblCommentsClick(); });
    btnOK = new QPushButton(pnlBottom);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(pnlBottom);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Accepting does not close the dialog at once: accept() calls done(), which first has to open
    // the database.
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    bl->addWidget(lblComments);
    bl->addStretch(1);
    bl->addWidget(btnOK);
    bl->addWidget(btnCancel);
    form->addWidget(pnlBottom);

    tmrBlock = new QTimer(this);
    tmrBlock->setObjectName(QStringLiteral("tmrBlock"));
    tmrBlock->setInterval(1000);
    connect(tmrBlock, &QTimer::timeout, this, [this] { tmrBlockTimer(); });

    // The last type used, the keyboard toggle as left and the hint images.
    pnlOffline->hide();
    SelectAuthType(cbAuthenticationType, Options().LastAuthType);
    SetUpKeyboardToggle(sbVirtualKbd, Options().VKbdVisible);
    // Without the storage the labels get empty pixmaps, and the prompt works without its pictures.
    imgHint->setPixmap(dmStorage ? dmStorage->svgSmall.Pixmap(64) : QPixmap());
    imgPrevent->setPixmap(dmStorage ? dmStorage->svgSmall.Pixmap(66) : QPixmap());
    // Comes last because UpdateTexts writes to widgets that must exist by then.
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
    UpdateTexts();
}

void TfrmPasswordFilePrompt::UpdateTexts()
{
    lblHint->setText(QStringLiteral("<a href=\"#\">%1</a>").arg(Text("txtHintLink").toHtmlEscaped()));
    // Must cut the list to the same six captions as FormCreate, or the texts would no longer match
    // the entries.
    RetextAuthenticationList(cbAuthenticationType, AuthenticationTypeCaptions(false).mid(0, 6));
    if (IsBlocked())
        lblPrevent->setText(Text("txtBlock").replace(QStringLiteral("%d"), QString::number(PromptBlockSeconds)));
    lblComments->setText(QStringLiteral("<a href=\"#\">%1</a>").arg(Text(Options().CommentsVisible ? "IDS_11" : "IDS_12")));
}

void TfrmPasswordFilePrompt::showEvent(QShowEvent* e)
{
    TfrmDialogTemplate::showEvent(e);
    // A show that comes from the window system, such as a restore after minimising, must not reset
    // the failure count or fill the key-file box again.
    if (!e->spontaneous()) FormShow();
}

void TfrmPasswordFilePrompt::hideEvent(QHideEvent* e)
{
    TfrmDialogTemplate::hideEvent(e);
    if (!e->spontaneous()) FormHide();
}

void TfrmPasswordFilePrompt::FormShow()
{
    setWindowTitle(QApplication::applicationDisplayName());
    // Failures are counted for each showing of the prompt, so the block time starts again from its
    // first step.
    err = 0;
    FillKeyFileBox(cbExtKeyFile, cbAuthenticationType->currentIndex());
    cbAuthenticationTypeChange(nullptr);
    activateWindow();
    raise();
    // The keyboard comes once the prompt is on screen.
    QTimer::singleShot(0, this, [this] { ShowKeyboardIfOn(sbVirtualKbd, this, edtPassword); });
    FocusFirstField();
}

void TfrmPasswordFilePrompt::FormHide()
{
    // Runs on cancel as well as on success, so the type and key file are stored in both cases.
    StoreLoginChoices(cbAuthenticationType, cbExtKeyFile);
    Options().VKbdVisible = sbVirtualKbd->isChecked();
    // The keyboard lives with the modal prompt; it goes when the prompt goes.
    if (sbVirtualKbd->isChecked()) TVirtualKeyboardLink::HideKeyboard(this, edtPassword);
}

void TfrmPasswordFilePrompt::FocusFirstField()
{
    if (pnlPassword->isVisible() && edtPassword->isEnabled()) edtPassword->setFocus();
    else if (pnlKeyFile->isVisible() && cbExtKeyFile->isEnabled()) cbExtKeyFile->setFocus();
}

// Brings the visible parts into line with the type, the comments option and the block. The hint
// and the block notice take each other's place depending on IsBlocked(), so the timer must have
// been started or stopped before this call. The dialog then shrinks or grows to fit.
void TfrmPasswordFilePrompt::ArrangePanels()
{
    const int type = cbAuthenticationType->currentIndex();
    const bool blocked = IsBlocked();
    imgHint->setVisible(!blocked);
    lblHint->setVisible(!blocked);
    imgPrevent->setVisible(blocked);
    lblPrevent->setVisible(blocked);
    pnlDetails->setVisible(Options().CommentsVisible);
    pnlKeyFile->setVisible(AuthUsesKeyFile(type));
    pnlPassword->setVisible(AuthUsesPassword(type));
    lblComments->setText(QStringLiteral("<a href=\"#\">%1</a>").arg(Text(Options().CommentsVisible ? "IDS_11" : "IDS_12")));
    adjustSize();
}

// The state lives in the options, so the next prompt opens with the details as they were left
// here.
void TfrmPasswordFilePrompt::lblCommentsClick()
{
    Options().CommentsVisible = !Options().CommentsVisible;
    ArrangePanels();
}

// Only a choice by the user, with a non-null Sender, moves the focus; calls from code pass null.
void TfrmPasswordFilePrompt::cbAuthenticationTypeChange(QObject* Sender)
{
    const int type = cbAuthenticationType->currentIndex();
    cbExtKeyFile->setEnabled(AuthUsesKeyFile(type));
    btnExtKeyFile->setEnabled(AuthUsesKeyFile(type));
    edtPassword->setEnabled(AuthUsesPassword(type));
    ArrangePanels();
    if (Sender) FocusFirstField();
}

bool TfrmPasswordFilePrompt::IsBlocked() const { return tmrBlock->isActive(); }
int TfrmPasswordFilePrompt::BlockSeconds() const { return PromptBlockSeconds; }

// Makes one attempt and leaves the database in PromptPassFile. The slot and the failure text are
// emptied first, so that nothing from an earlier attempt can be taken for the result of this one.
bool TfrmPasswordFilePrompt::TryOpenDatabase()
{
    PromptPassFile.reset();
    FFailure.clear();
    // FFileType keeps the type found when the prompt was prepared. It is written back each time
    // because FFileInfo itself is handed to the readers by reference.
    FFileInfo.FileType = FFileType;
    PromptPassFile = FFileType == ftFRLX
                         ? ReadOldXmlDatabase(FFileInfo, edtPassword)
                         : AttemptLogin(FFileInfo, cbAuthenticationType->currentIndex(), edtPassword, cbExtKeyFile,
                                        &FFailure);
    return PromptPassFile != nullptr;
}

void TfrmPasswordFilePrompt::reject()
{
    // Blocked, the dialog can be neither confirmed nor cancelled.
    if (IsBlocked()) return;
    TfrmDialogTemplate::reject();
}

// Both accept() and reject() end here, which makes it the one place where closing can be refused.
// A failed attempt returns without calling the base class, so the dialog stays open for another
// try.
void TfrmPasswordFilePrompt::done(int r)
{
    if (IsBlocked()) return;
    if (r != QDialog::Accepted) {
        TfrmDialogTemplate::done(r);
        return;
    }
    const bool opened = TryOpenDatabase();
    // Cleared before the result is looked at, so the password leaves the edit on success and
    // failure alike.
    edtPassword->SecureClear();
    edtPassword->SetText(QString());
    if (opened) {
        TfrmDialogTemplate::done(r);
        return;
    }
    ++err;
    CountFailedLogin(FFileName);
    // While the dialog is still enabled, since a disabled field does not take the focus.
    FocusFirstField();
    PromptBlockSeconds = BlockSecondsAfter(err);
    lblPrevent->setText(Text("txtBlock").replace(QStringLiteral("%d"), QString::number(PromptBlockSeconds)));
    // Started before ArrangePanels, which asks IsBlocked() whether to show the block notice
    // instead of the hint.
    tmrBlock->start(1000);
    // Disabling the dialog covers all its children at once, so their own enabled states need no
    // saving.
    setEnabled(false);
    ArrangePanels();
    repaint();
    LoginWarningProbe()(this, FFailure.isEmpty() ? Text("ID_WrongPassOrExtFile") : FFailure);
}

// Counts the block down once a second: from 3 the notice changes to 2 and 1, and the third tick
// ends the block.
void TfrmPasswordFilePrompt::tmrBlockTimer()
{
    --PromptBlockSeconds;
    if (PromptBlockSeconds > 0) {
        lblPrevent->setText(Text("txtBlock").replace(QStringLiteral("%d"), QString::number(PromptBlockSeconds)));
        return;
    }
    // Stopped first, so that the panels arranged below show the hint again and no longer the
    // notice.
    tmrBlock->stop();
    try {
        // For the old XML layout the list stays locked on the password-only type.
        cbAuthenticationType->setEnabled(FFileType != ftFRLX);
        cbAuthenticationTypeChange(nullptr);
    } catch (...) {
    }
    ArrangePanels();
    // Comes before the focus, because no field counts as enabled while the dialog is disabled.
    setEnabled(true);
    FocusFirstField();
    repaint();
}

void TfrmPasswordFilePrompt::sbHintClick()
{
    // A hint of nothing but spaces is treated as missing.
    const QString hint = PassHint.trimmed().isEmpty() ? Text("ID_NOHINT") : PassHint;
    if (!dmStorage) return;
    dmStorage->HideBallon();
    // The balloon needs a visible widget to point at: the password if it is shown, then the key
    // file, and otherwise the type list.
    QWidget* at = pnlPassword->isVisible() ? static_cast<QWidget*>(edtPassword)
                  : pnlKeyFile->isVisible() ? static_cast<QWidget*>(cbExtKeyFile)
                                            : static_cast<QWidget*>(cbAuthenticationType);
    dmStorage->ShowBallon(at, Text("IDS_25"), PadHintText(hint, font(), 300));
}

void TfrmPasswordFilePrompt::btnExtKeyFileClick() { BrowseKeyFile(this, cbExtKeyFile); }

// Prepares the prompt, runs it and returns the opened database, or null after a cancel or an
// error. AFileObject changes only on success.
std::unique_ptr<TPassFile> OpenPasswordFileWithPrompt(TCurFile& AFileObject, QWidget* AOwner)
{
    TModalDialogGuard modal;
    QWidget* owner = AOwner ? AOwner->window() : MainForm();
    std::unique_ptr<TPassFile> result;
    try {
        TfrmPasswordFilePrompt prompt(owner);
        CenterOnMainForm(&prompt);
        prompt.FFileName = AFileObject.LocalFileName;
        // The prompt works on a copy, so reading the header and failed attempts do not touch the
        // caller's object.
        prompt.FFileInfo = AFileObject;
        // Long names are shortened in the middle to 360 pixels, which keeps both the start and the
        // end of the name readable.
        prompt.edtDatabase->setText(prompt.fontMetrics().elidedText(AFileObject.DisplayFileName, Qt::ElideMiddle, 360));
        prompt.FFileInfo.LocalFileName = AFileObject.LocalFileName;
        // Tested first, because this layout has no header for ReadLoginHeader to read.
        if (DetectFileType(prompt.FFileInfo.LocalFileName) == ftFRLX) {
            // Only a password opens this layout; the type list stays on it.
            prompt.FFileInfo.FileType = ftFRLX;
            prompt.cbAuthenticationType->setCurrentIndex(atPasswordOnly);
            prompt.cbAuthenticationType->setEnabled(false);
        } else {
            ReadLoginHeader(prompt.FFileInfo);
        }
        // Taken after either branch has settled the type; TryOpenDatabase chooses its reader by
        // it.
        prompt.FFileType = prompt.FFileInfo.FileType;
        if (prompt.FFileType == ftFRLD || prompt.FFileType == ftFRLE) {
            prompt.FFileInfo.Offline = AFileObject.Offline;
            // Replaces the last used type that FormCreate selected. It has to happen before
            // exec(), as showing the prompt fills the key-file box for the current type.
            SelectAuthType(prompt.cbAuthenticationType, prompt.FFileInfo.AuthType);
            if (prompt.FFileInfo.Offline) {
                prompt.edServer->setText(prompt.FFileInfo.FLServer);
                prompt.edPort->setText(QString::number(prompt.FFileInfo.ServerPort));
                prompt.edLogin->setText(prompt.FFileInfo.ServerUser);
            } else {
                prompt.edServer->setText(Options().ServerAddress);
                prompt.edPort->setText(QString::number(Options().ServerPort));
                prompt.edLogin->setText(Options().ServerLogin);
            }
            // The server panel appears only if both hold: the copy is offline and it came from a
            // server.
            prompt.pnlOffline->setVisible(prompt.FFileInfo.Offline && prompt.FFileInfo.Location == flFRDServer);
        }
        prompt.memComments->setText(prompt.FFileInfo.Comments);
        prompt.PassHint = prompt.FFileInfo.Hint;
        if (prompt.exec() == QDialog::Accepted && PromptPassFile) {
            result = std::move(PromptPassFile);
            // Hands back the file data as the successful attempt left it.
            AFileObject = prompt.FFileInfo;
        }
    } catch (const std::exception& e) {
        // An error while preparing or running the prompt is reported here and goes no further, so
        // the caller sees it only as null.
        LoginWarningProbe()(owner, QString::fromUtf8(e.what()));
    }
    // Empties the slot on every path. After a success it is already empty; after an exception it
    // might still hold an opened database.
    PromptPassFile.reset();
    return result;
}
