/*
 * Drives one file run as a stack of cards. Prepare fills FState and shows the card of the mode,
 * and PageControlChange fits texts, buttons and focus to the current card. OK moves the password
 * into FPass and starts the run for FMode; on the error card it retries, while Continue first
 * drops the last entry of FState.FFileList, the failed file. The keyboard link and the client's
 * password store are reached over D-Bus. The bus and program folder set through the static methods
 * are already read in the constructor, so they must be set before a window is created.
 */
#include "filetools/flProcessExtFiles.h"

#include "automation/flAutomationProxy.h"
#include "filetools/flFileToolsTexts.h"
#include "filetools/flGeneratorLink.h"
#include "model/flEstimateQuality.h"
#include "model/flProtectedValues.h"
#include "platform/flWipe.h"
#include "services/XPStdCtrls.h"
#include "services/flMutex.h"
#include "services/flNamedObjects.h"
#include "services/flTaskDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocalSocket>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Shared by all windows of the process. An empty stub source or folder and a null bus stand for
// the running program, its folder and the session bus; the fallback is chosen where the value is
// read.
QString GStubSource;
QString GProgramFolder;
std::unique_ptr<QDBusConnection> GBus;
std::function<QString(QWidget*, const QString&)> GSaveDialog;

QLabel* Link(const QString& text, QWidget* parent, const char* name)
{
    // The label needs an anchor to emit linkActivated; "#" is only a placeholder target. The text
    // is escaped because it becomes part of rich text: "A & B" has to go in as "A &amp; B".
    auto* l = Named(new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(text.toHtmlEscaped()), parent), name);
    l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    return l;
}

void SetLinkText(QLabel* l, const QString& text)
{
    // setText replaces the whole markup, so the anchor is built again; plain text here would leave
    // a label that cannot be clicked.
    l->setText(QStringLiteral("<a href=\"#\">%1</a>").arg(text.toHtmlEscaped()));
}

TPasswordEditXP* PasswordEdit(QWidget* parent, const char* name)
{
    auto* e = Make<TPasswordEditXP>(parent, name);
    e->setMinimumHeight(24);
    return e;
}

} // namespace

void TfrmExternalFiles::SetStubSource(const QString& programFile) { GStubSource = programFile; }
void TfrmExternalFiles::SetAutomationBus(const QDBusConnection& bus) { GBus = std::make_unique<QDBusConnection>(bus); }
void TfrmExternalFiles::SetProgramFolder(const QString& folder) { GProgramFolder = folder; }
void TfrmExternalFiles::SetSaveDialog(std::function<QString(QWidget*, const QString&)> dialog)
{
    GSaveDialog = std::move(dialog);
}

// GSaveDialog is local to this source file, so other code gets it through this function. An empty
// function means that no replacement was set.
std::function<QString(QWidget*, const QString&)> SaveDialogHook() { return GSaveDialog; }

QString StubSourceFile()
{
    return GStubSource.isEmpty() ? QCoreApplication::applicationFilePath() : GStubSource;
}

bool TfrmExternalFiles::IsClientRunning()
{
    const QString path = InstanceSocketPath();
    // A missing socket file answers at once without a wait. An existing one is not enough, because
    // the file can outlast its program; only an accepted connection counts.
    if (path.isEmpty() || !QFileInfo::exists(path)) return false;
    // A connection is all we ask for: nothing is sent and nothing is started.
    QLocalSocket socket;
    socket.connectToServer(path);
    // Blocks the calling thread for up to half a second.
    const bool running = socket.waitForConnected(500);
    socket.abort();
    return running;
}

QString TfrmExternalFiles::ExtFilesProgramFile(const QString& name) const
{
    const QString folder = GProgramFolder.isEmpty() ? QCoreApplication::applicationDirPath() : GProgramFolder;
    return folder + QLatin1Char('/') + name;
}

TfrmExternalFiles::TfrmExternalFiles(QWidget* owner) : TfrmDialogTemplate(owner)
{
    setObjectName(QStringLiteral("frmExternalFiles"));
    PageControl = new QStackedWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    auto card = [this](const char* name) {
        auto* w = Make<QWidget>(PageControl, name);
        // A stacked widget makes its first page current, so tsEncrypt is current until Prepare
        // shows the card of the mode. UpdateTexts allows for this by testing FMode.
        PageControl->addWidget(w);
        return w;
    };

    // Encrypt.
    tsEncrypt = card("tsEncrypt");
    auto* eg = new QGridLayout(tsEncrypt);
    edtPassword1 = PasswordEdit(tsEncrypt, "edtPassword1");
    edtPassword2 = PasswordEdit(tsEncrypt, "edtPassword2");
    sbtnShowText = new QToolButton(tsEncrypt);
    sbtnShowText->setObjectName(QStringLiteral("sbtnShowText"));
    bbnGenPass = new QPushButton(tsEncrypt);
    bbnGenPass->setObjectName(QStringLiteral("bbnGenPass"));
    Image5 = new QLabel(tsEncrypt);
    Image5->setObjectName(QStringLiteral("Image5"));
    Image5->setFixedHeight(12);
    Image5->setMinimumWidth(200);
    lblPassword1 = Make<QLabel>(tsEncrypt, "lblPassword1");
    lblPassword2 = Make<QLabel>(tsEncrypt, "lblPassword2");
    lblQuality = Make<QLabel>(tsEncrypt, "lblQuality");
    eg->addWidget(lblPassword1, 0, 0);
    eg->addWidget(edtPassword1, 0, 1);
    eg->addWidget(sbtnShowText, 0, 2);
    eg->addWidget(lblPassword2, 1, 0);
    eg->addWidget(edtPassword2, 1, 1);
    eg->addWidget(bbnGenPass, 1, 2);
    eg->addWidget(lblQuality, 2, 0);
    eg->addWidget(Image5, 2, 1);
    chkWipeFiles = Make<QCheckBox>(tsEncrypt, "chkWipeFiles");
    chkSingleFile = Make<QCheckBox>(tsEncrypt, "chkSingleFile");
    chkSelfExtract = Make<QCheckBox>(tsEncrypt, "chkSelfExtract");
    chkStoreWithFL = Make<QCheckBox>(tsEncrypt, "chkStoreWithFL");
    eg->addWidget(chkWipeFiles, 3, 0, 1, 3);
    eg->addWidget(chkSingleFile, 4, 0, 1, 3);
    eg->addWidget(chkSelfExtract, 5, 0, 1, 3);
    eg->addWidget(chkStoreWithFL, 6, 0, 1, 3);

    // Decrypt.
    tsDecrypt = card("tsDecrypt");
    auto* dg = new QGridLayout(tsDecrypt);
    edtPassword4 = PasswordEdit(tsDecrypt, "edtPassword4");
    chkDeleteFile = Make<QCheckBox>(tsDecrypt, "chkDeleteFile");
    lblPassword4 = Make<QLabel>(tsDecrypt, "lblPassword4");
    dg->addWidget(lblPassword4, 0, 0);
    dg->addWidget(edtPassword4, 0, 1);
    dg->addWidget(chkDeleteFile, 1, 0, 1, 2);
    dg->setRowStretch(2, 1);

    // Erase.
    tsErase = card("tsErase");
    auto* rl = new QVBoxLayout(tsErase);
    lblEraseWarning = Make<QLabel>(tsErase, "lblEraseWarning");
    lblEraseWarning->setWordWrap(true);
    reErase = new QPlainTextEdit(tsErase);
    reErase->setObjectName(QStringLiteral("reErase"));
    reErase->setReadOnly(true);
    rl->addWidget(lblEraseWarning);
    rl->addWidget(reErase);

    // Progress.
    tsProgress = card("tsProgress");
    auto* pl = new QVBoxLayout(tsProgress);
    lblFileName = new QLabel(tsProgress);
    lblFileName->setObjectName(QStringLiteral("lblFileName"));
    ProgressBar = new QProgressBar(tsProgress);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    pl->addWidget(lblFileName);
    pl->addWidget(ProgressBar);
    pl->addStretch();

    // Error.
    tsError = card("tsError");
    auto* xl = new QGridLayout(tsError);
    lblError = new QLabel(tsError);
    lblError->setObjectName(QStringLiteral("lblError"));
    lblError->setWordWrap(true);
    lblPassword3 = Make<QLabel>(tsError, "lblPassword3");
    edtPassword3 = PasswordEdit(tsError, "edtPassword3");
    xl->addWidget(lblError, 0, 0, 1, 2);
    xl->addWidget(lblPassword3, 1, 0);
    xl->addWidget(edtPassword3, 1, 1);
    xl->setRowStretch(2, 1);

    // Complete.
    tsComplete = card("tsComplete");
    auto* cl = new QVBoxLayout(tsComplete);
    lblComplete = new QLabel(tsComplete);
    lblComplete->setObjectName(QStringLiteral("lblComplete"));
    lblComplete->setWordWrap(true);
    // Created empty, like lblVKbd below; UpdateTexts supplies the wording.
    btnStoreWithFL = Link(QString(), tsComplete, "btnStoreWithFL");
    cl->addWidget(lblComplete);
    cl->addWidget(btnStoreWithFL);
    cl->addStretch();

    // Bottom panel.
    auto* bottom = new QHBoxLayout;
    lblVKbd = Link(QString(), this, "lblVKbd");
    btnOK = new QPushButton(this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnContinue = new QPushButton(this);
    btnContinue->setObjectName(QStringLiteral("btnContinue"));
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    bottom->addWidget(lblVKbd);
    bottom->addStretch();
    bottom->addWidget(btnOK);
    bottom->addWidget(btnContinue);
    bottom->addWidget(btnCancel);
    FormLayout()->addWidget(PageControl, 1);
    FormLayout()->addLayout(bottom);
    resize(520, 380);

    connect(btnOK, &QPushButton::clicked, this, &TfrmExternalFiles::btnOKClick);
    connect(btnContinue, &QPushButton::clicked, this, &TfrmExternalFiles::btnContinueClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmExternalFiles::btnCancelClick);
    connect(btnStoreWithFL, &QLabel::linkActivated, this, &TfrmExternalFiles::btnStoreWithFLClick);
    connect(lblVKbd, &QLabel::linkActivated, this, &TfrmExternalFiles::lblVKbdClick);
    connect(sbtnShowText, &QToolButton::clicked, this, &TfrmExternalFiles::sbtnShowTextClick);
    connect(bbnGenPass, &QPushButton::clicked, this, &TfrmExternalFiles::bbnGenPassClick);
    connect(edtPassword1, &TPasswordEditXP::textChanged, this, &TfrmExternalFiles::edtPassword1Change);
    // Every edit checks again whether OK may be pressed. edtPassword1 has a second connection
    // above, which repaints the quality bar.
    for (TPasswordEditXP* e : {edtPassword1, edtPassword2, edtPassword3, edtPassword4})
        connect(e, &TPasswordEditXP::textChanged, this, &TfrmExternalFiles::UpdateButtons);
    // Image5 has no picture of its own; eventFilter draws the quality bar when the label is due to
    // be painted.
    Image5->installEventFilter(this);

    // FormCreate: the keyboard link only beside the keyboard program; the keyboard's broadcast.
    lblVKbd->setVisible(QFileInfo::exists(ExtFilesProgramFile(QStringLiteral("flVirtKbd"))));
    QDBusConnection bus = GBus ? *GBus : QDBusConnection::sessionBus();
    // The empty service name accepts the signal from whichever program sends it. The slot is named
    // by a string, so a change to the signature of KeyboardMessage has to be made here too, or the
    // connection fails only at run time.
    if (bus.isConnected())
        bus.connect(QString(), fl::kKeyboardSignalPath, fl::kKeyboardSignalInterface, fl::kKeyboardSignalName, this,
                    SLOT(KeyboardMessage(int)));
    // PageControlChange brings it back on the error card only.
    btnContinue->hide();
    // Set up last, because UpdateTexts reaches into controls of several cards and needs them all
    // to exist.
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
    UpdateTexts();
}

TfrmExternalFiles::~TfrmExternalFiles()
{
    // FPass outlives the run, since btnStoreWithFLClick still needs it on the completion card;
    // this is where its last value is wiped.
    fl::SecureClear(FPass);
}

void TfrmExternalFiles::Prepare(fl::TFileToolsMode mode, const QStringList& list)
{
    // Set before ShowCard, because UpdateTexts shows the plain title for as long as the mode is
    // ftmNone. The two calls that follow can raise, and then no card has been switched.
    FMode = mode;
    fl::BuildFileList(list, mode, FState);
    fl::CheckSizeLimit(mode, FState.TotalSize);
    if (mode == fl::ftmEncrypt) chkSingleFile->setVisible(fl::OffersSingleFile(list));
    if (mode == fl::ftmErase) reErase->setPlainText(FState.FFileList.join(QLatin1Char('\n')));
    // Erasing counts files plus one; the other modes count by size, so 655350 bytes give 10 * 2 +
    // 1 = 21. The cap is there because the bar takes an int.
    ProgressBar->setMaximum(int(std::min<int64_t>(mode == fl::ftmErase ? FState.FFileList.size() + 1
                                                                        : fl::ProgressMaximum(FState.TotalSize),
                                                  INT32_MAX)));
    // Must follow BuildFileList: showing the decrypt card can ask the client for a password at
    // once, and that request is made with the file list.
    ShowCard(mode == fl::ftmEncrypt ? tsEncrypt : mode == fl::ftmDecrypt ? tsDecrypt : tsErase);
    if (mode == fl::ftmEncrypt) {
        edtPassword1->setFocus();
        edtPassword1Change();
    } else if (mode == fl::ftmDecrypt) {
        edtPassword4->setFocus();
    }
}

// The current card survives the closing of the window, so this can be asked after exec() returns.
// Cancel pressed on the error card still counts as a failed run.
bool TfrmExternalFiles::EndedWithError() const { return PageControl->currentWidget() == tsError; }

void TfrmExternalFiles::showEvent(QShowEvent* event)
{
    TfrmDialogTemplate::showEvent(event);
    btnStoreWithFL->hide();
    // Storing is offered only when the client's program file lies in the program folder.
    chkStoreWithFL->setVisible(QFileInfo::exists(ExtFilesProgramFile(QStringLiteral("FerrolockKeep"))));
    // Decided again here because the constructor ran before the mode was known; erasing takes no
    // password and so needs no keyboard.
    lblVKbd->setVisible(FMode != fl::ftmErase && QFileInfo::exists(ExtFilesProgramFile(QStringLiteral("flVirtKbd"))));
    raise();
    activateWindow();
}

void TfrmExternalFiles::hideEvent(QHideEvent* event)
{
    // The keyboard goes with the window.
    if (lblVKbd->property("tag").toInt() == 1)
        fl::BroadcastKeyboardMessage(GBus ? *GBus : QDBusConnection::sessionBus(), 0);
    TfrmDialogTemplate::hideEvent(event);
}

void TfrmExternalFiles::ShowCard(QWidget* cardWidget)
{
    PageControl->setCurrentWidget(cardWidget);
    // Called directly rather than by a page signal, so the updates also run when the card was
    // already the current one.
    PageControlChange();
}

void TfrmExternalFiles::PageControlChange()
{
    QWidget* c = PageControl->currentWidget();
    UpdateTexts();
    // The progress and completion cards leave btnCancel as the only button; UpdateTexts gives it
    // another caption on the completion card.
    btnOK->setVisible(c != tsProgress && c != tsComplete);
    btnContinue->setVisible(c == tsError);
    if (c == tsComplete) btnCancel->setFocus();
    // The socket test comes first, so a client that is not running is not asked over D-Bus.
    if (c == tsDecrypt && IsClientRunning()) FetchStoredPassword();
    // Comes last, so that OK reflects the new card and a password the client may just have filled
    // in.
    UpdateButtons();
}

void TfrmExternalFiles::UpdateTexts()
{
    QWidget* c = PageControl->currentWidget();
    const QString title = fl::FileToolsTitle();
    // ok stays empty for the progress and completion cards, where btnOK is hidden anyway.
    QString caption = title, ok;
    if (c == tsEncrypt) {
        caption = siLang.Tx(QStringLiteral("capEncrypt")).replace(QLatin1String("%s"), title);
        ok = siLang.Tx(QStringLiteral("IDS_12"));
    } else if (c == tsDecrypt) {
        caption = siLang.Tx(QStringLiteral("capDecrypt")).replace(QLatin1String("%s"), title);
        ok = siLang.Tx(QStringLiteral("IDS_13"));
    } else if (c == tsErase) {
        caption = siLang.Tx(QStringLiteral("capErase")).replace(QLatin1String("%s"), title);
        ok = siLang.Tx(QStringLiteral("IDS_14"));
    } else if (c == tsProgress) {
        caption = siLang.Tx(QStringLiteral("capProgress")).replace(QLatin1String("%s"), title);
    } else if (c == tsError) {
        ok = siLang.Tx(QStringLiteral("IDS_15"));
    }
    // Before a mode is chosen the window has its plain title and no OK text.
    if (FMode == fl::ftmNone) {
        caption = siLang.Tx(QStringLiteral("txtExternalFiles"));
        ok.clear();
    }
    setWindowTitle(caption);
    btnOK->setText(ok);
    btnCancel->setText(siLang.Tx(c == tsComplete ? QStringLiteral("IDS_16") : QStringLiteral("txtCancel")));
    // A null password character means that the text is shown in clear, so the caption follows the
    // real state of the field.
    sbtnShowText->setText(siLang.Tx(edtPassword1->PasswordCharXP().isNull() ? QStringLiteral("IDS_36")
                                                                             : QStringLiteral("IDS_37")));
    SetLinkText(lblVKbd, siLang.Tx(lblVKbd->property("tag").toInt() == 1 ? QStringLiteral("IDS_5A")
                                                                         : QStringLiteral("IDS_6A")));
    SetLinkText(btnStoreWithFL, siLang.Tx(QStringLiteral("txtStoreWithFL")));
    if (!FErrorId.isEmpty()) lblError->setText(ErrorText());
    if (!FDoneId.isEmpty()) lblComplete->setText(CompletionText());
}

void TfrmExternalFiles::FetchStoredPassword()
{
    try {
        QString encoded;
        // The whole file list, one name a line, is what the client looks the password up by.
        const int32_t r = Client().GetPassword(uint32_t(winId()), FState.FFileList.join(QLatin1Char('\n')), encoded);
        // A negative result leaves the field as it was, and the user types the password.
        if (r >= 0) {
            QString pass = DecryptSettingString(encoded);
            edtPassword4->SetText(pass);
            fl::SecureClear(pass);
        }
        fl::SecureClear(encoded);
    } catch (...) {
        // Any failure is passed over in silence, as the stored password is only a convenience.
        // Without the proxy, the next call to Client() builds a new one.
        DropClient();
    }
}

fl::TflApplicationProxy& TfrmExternalFiles::Client()
{
    // Created on first use and kept for later calls. The reference is valid only until DropClient.
    if (!flApplication)
        flApplication = std::make_unique<fl::TflApplicationProxy>(GBus ? *GBus : QDBusConnection::sessionBus());
    return *flApplication;
}

void TfrmExternalFiles::DropClient() { flApplication.reset(); }

bool TfrmExternalFiles::OkEnabled() const
{
    QWidget* c = PageControl->currentWidget();
    if (c == tsEncrypt) {
        QString a = edtPassword1->Text().trimmed(), b = edtPassword2->Text().trimmed();
        // Compared after trimming, just as btnOKClick stores the password: "abc " and "abc" match,
        // and a field of blanks counts as empty.
        const bool ok = !a.isEmpty() && a == b;
        fl::SecureClear(a);
        fl::SecureClear(b);
        return ok;
    }
    if (c == tsDecrypt) {
        QString a = edtPassword4->Text().trimmed();
        const bool ok = !a.isEmpty();
        fl::SecureClear(a);
        return ok;
    }
    // The erase and error cards put no condition on OK, so a retry can start without a new
    // password.
    return true;
}

void TfrmExternalFiles::UpdateButtons()
{
    btnOK->setEnabled(OkEnabled());
    // Continue takes an entry off the list, so it needs at least one.
    btnContinue->setEnabled(!FState.FFileList.isEmpty());
}

void TfrmExternalFiles::btnOKClick()
{
    // Brought up to date first, so that the test below judges the present text even when the slot
    // is called directly. FRunning turns away a second start while a run is under way.
    UpdateButtons();
    if (!btnOK->isEnabled() || FRunning) return;
    QWidget* c = PageControl->currentWidget();
    // Wipes the previous password before replacing it, and the untrimmed copy afterwards. FPass
    // therefore holds the trimmed form that OkEnabled has tested.
    auto takePassword = [this](TPasswordEditXP* edit) {
        fl::SecureClear(FPass);
        QString text = edit->Text();
        FPass = text.trimmed();
        fl::SecureClear(text);
    };
    if (c == tsEncrypt) {
        takePassword(edtPassword1);
        EncryptRun();
    } else if (c == tsDecrypt) {
        takePassword(edtPassword4);
        DecryptRun();
    } else if (c == tsErase) {
        EraseRun();
    } else if (c == tsError) {
        // Encryption is retried with the password already in FPass; the error card supplies a new
        // one only for decryption.
        if (FMode == fl::ftmEncrypt) {
            EncryptRun();
        } else if (FMode == fl::ftmDecrypt) {
            // isHidden tells whether the field itself was hidden, whatever the state of its
            // parents. With the row hidden, the error does not ask for a password and the old one
            // is kept.
            if (!edtPassword3->isHidden()) takePassword(edtPassword3);
            DecryptRun();
        } else {
            EraseRun();
        }
    }
}

void TfrmExternalFiles::btnContinueClick()
{
    if (FState.FFileList.isEmpty()) return;
    // The failed file is the last entry, so taking it off lets the run go on with the rest.
    const QString failed = FState.FFileList.takeLast();
    // Moves the bar by the share of the skipped file: one step when erasing, otherwise by size,
    // with the division first, so 200000 bytes give 3 * 2 = 6. A file that no longer exists has
    // size 0 and adds nothing.
    ProgressBar->setValue(ProgressBar->value() +
                          (FMode == fl::ftmErase ? 1 : int(QFileInfo(failed).size() / 65535 * 2)));
    // Also reached when the skipped file was the only one left, so each run has to cope with an
    // empty list.
    if (FMode == fl::ftmEncrypt) EncryptRun();
    else if (FMode == fl::ftmDecrypt) DecryptRun();
    else EraseRun();
}

void TfrmExternalFiles::btnCancelClick()
{
    // Set before closing, so that a run still on the stack finds the flag when it next looks.
    // btnStopClick sets the same flag but leaves the window open.
    FAbort = true;
    reject();
}

void TfrmExternalFiles::btnStopClick() { FAbort = true; }

void TfrmExternalFiles::btnStoreWithFLClick()
{
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    try {
        // Here and for StorePassword only 0 is success, unlike GetPassword, where any value from 0
        // up is accepted.
        if (Client().UnlockWindow(int32_t(winId())) != 0) throw Exception(siLang.Tx(QStringLiteral("IDS_18")));
        QString encoded = EncryptSettingString(FPass);
        // Sent with FFileList2, not with FState.FFileList, which loses entries as files are
        // skipped.
        const int32_t r = Client().StorePassword(uint32_t(winId()), FFileList2.join(QLatin1Char('\n')), encoded);
        fl::SecureClear(encoded);
        if (r != 0) throw Exception(siLang.Tx(QStringLiteral("IDS_18")));
        FStoredWithFL = true;
        btnStoreWithFL->hide();
        // Queued, so that the window closes only after the label's own signal handling has
        // returned.
        QMetaObject::invokeMethod(this, &QDialog::accept, Qt::QueuedConnection);
    } catch (const Exception&) {
        // A client that is not running or not reachable is told like a locked one.
        DropClient();
        // The link stays visible after a failure, and as the proxy is gone, another click starts
        // with a fresh one.
        MessageDlg(this, fl::FileToolsTitle(), siLang.Tx(QStringLiteral("IDS_18")), TDialogIcon::Warning);
    }
}

void TfrmExternalFiles::lblVKbdClick()
{
    const int tag = lblVKbd->property("tag").toInt();
    if (tag == 0) {
        // The keyboard gets its position as "x:y", 8 pixels to the right of the window: at x 100
        // and y 50 with a width of 520 it is "628:50".
        QProcess::startDetached(ExtFilesProgramFile(QStringLiteral("flVirtKbd")),
                                {QStringLiteral("%1:%2").arg(x() + width() + 8).arg(y())});
        lblVKbd->setProperty("tag", 1);
    } else {
        fl::BroadcastKeyboardMessage(GBus ? *GBus : QDBusConnection::sessionBus(), 0);
        lblVKbd->setProperty("tag", 0);
    }
}

void TfrmExternalFiles::KeyboardMessage(int wParam)
{
    // Keeps the link in step when the keyboard reports a change itself: after a 0 the tag is 0,
    // and the next click starts the keyboard again instead of sending a message.
    SetLinkText(lblVKbd, siLang.Tx(wParam == 1 ? QStringLiteral("IDS_5A") : QStringLiteral("IDS_6A")));
    lblVKbd->setProperty("tag", wParam == 1 ? 1 : wParam);
}

// Only schedules a repaint. The estimate is made in eventFilter, so several changes in quick
// succession can share one.
void TfrmExternalFiles::edtPassword1Change() { Image5->update(); }

bool TfrmExternalFiles::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Image5 && event->type() == QEvent::Paint) {
        QString pass = edtPassword1->Text();
        double bits = 0, match = 0;
        TPasswordStrength strength{};
        // Only the score is used here; the other results are required by the call. The copy of the
        // password is wiped before the drawing starts.
        const int score = EstimatePasswordQuality(pass, bits, match, strength);
        fl::SecureClear(pass);
        QPainter painter(Image5);
        DrawQualityBar(painter, score);
        // Ends the event here, so the label does not paint over the bar.
        return true;
    }
    return TfrmDialogTemplate::eventFilter(watched, event);
}

void TfrmExternalFiles::sbtnShowTextClick()
{
    // edtPassword1 decides for both fields, which keeps them alike. From "*" they go to the null
    // character and clear text, and the button then takes IDS_36, the same choice as in
    // UpdateTexts.
    const bool masked = !edtPassword1->PasswordCharXP().isNull();
    const QChar ch = masked ? QChar() : QLatin1Char('*');
    edtPassword1->SetPasswordCharXP(ch);
    edtPassword2->SetPasswordCharXP(ch);
    sbtnShowText->setText(siLang.Tx(masked ? QStringLiteral("IDS_36") : QStringLiteral("IDS_37")));
}

void TfrmExternalFiles::bbnGenPassClick()
{
    QString pass = edtPassword1->Text();
    QString result;
    if (fl::RunFileToolsGenerator(this, pass, result)) {
        // Both fields get the same text, so the comparison in OkEnabled holds without retyping.
        // When the generator is cancelled, the fields and the box stay as they were.
        edtPassword1->SetText(result);
        edtPassword2->SetText(result);
        chkStoreWithFL->setChecked(true);
    }
    fl::SecureClear(pass);
    fl::SecureClear(result);
}
