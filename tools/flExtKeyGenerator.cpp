/*
 * Runs a modal dialog that produces a 32-byte key and writes it to a file. Mouse moves over the
 * matrix go through eventFilter to MatrixMouseMove, which collects at most one character a move
 * until the progress bar is full and on the next move draws the key into GKeyBuffer and shows it
 * in hexadecimal. btnSaveClick writes that buffer, not the text of the Password field, so
 * UpdateActions keeps saving disabled until the key exists. GenerateKeyFile is the entry: it runs
 * the dialog, hands back the path and wipes the buffer however the dialog ends.
 */
#include "tools/flExtKeyGenerator.h"
#include "services/flListCommands.h"

#include "model/FileFunctions.h"
#include "platform/flFormat.h"
#include "platform/flRandom.h"
#include "platform/flWipe.h"
#include "services/_langman.h"
#include "services/flKeyFiles.h"
#include "services/flModalDialogs.h"
#include "services/flDialogTemplate.h"
#include "services/flNamedObjects.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "tools/gsMatrixWnd.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace {

// Holds the raw key from the move that draws it until GenerateKeyFile returns. The form does not
// own it, so only one generator dialog may be in use at a time.
TKey256 GKeyBuffer{};

// Replaces only the last suffix and adds one where there is none: "a/my.key.txt" becomes
// "a/my.key.flk" and "a/my" becomes "a/my.flk".
QString WithFlk(const QString& path) { return QFileInfo(path).path() + u'/' + QFileInfo(path).completeBaseName() + QStringLiteral(".flk"); }

} // namespace

int& TfrmExtKeyGenerator::PauseLimit()
{
    // An exclusive bound: 50 gives pauses of 0 to 49 milliseconds, and zero or less gives none.
    static int limit = 50;
    return limit;
}

std::function<bool(QWidget*, QString&, bool&)>& TfrmExtKeyGenerator::SaveDialogProbe()
{
    // On cancel the function returns false and leaves fileName and keyFilter as they came.
    static std::function<bool(QWidget*, QString&, bool&)> probe = [](QWidget* parent, QString& fileName,
                                                                      bool& keyFilter) {
        const QString keys = LangText("TfrmExtKeyGenerator", "txtKeyFiles");
        QFileDialog dlg(parent);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setNameFilters({keys, LangText("TfrmExtKeyGenerator", "txtAllFiles")});
        dlg.setDirectory(FileDialogStart(QStringLiteral("KeyFile")));
        if (!fileName.isEmpty()) dlg.selectFile(FileDialogStart(QStringLiteral("KeyFile"), fileName));
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return false;
        fileName = dlg.selectedFiles().first();
        keyFilter = dlg.selectedNameFilter() == keys;
        return true;
    };
    return probe;
}

TfrmExtKeyGenerator::TfrmExtKeyGenerator(QWidget* owner)
    : QDialog(owner), siLang(std::make_unique<TLangTexts>(QStringLiteral("TfrmExtKeyGenerator"), &LangDispatcher()))
{
    setObjectName(QStringLiteral("frmExtKeyGenerator"));
    setProperty("HelpKeyword", QStringLiteral("keyfile-generator"));
    auto* l = new QVBoxLayout(this);
    l->addWidget(Make<QLabel>(this, "lblMoveMouse"));
    auto* panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setObjectName(QStringLiteral("pnlGenerator"));
    panel->setMinimumSize(420, 180);
    pnlGenerator = panel;
    auto* pl = new QVBoxLayout(panel);
    pl->setContentsMargins(1, 1, 1, 1);
    MatrixGenerator = new TMatrixBox(panel);
    MatrixGenerator->setObjectName(QStringLiteral("MatrixGenerator"));
    // Without tracking, Qt reports moves only while a button is held down, and the event filter
    // would miss the plain ones.
    MatrixGenerator->setMouseTracking(true);
    MatrixGenerator->installEventFilter(this);
    pl->addWidget(MatrixGenerator);
    l->addWidget(panel, 1);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    l->addWidget(ProgressBar1);
    l->addWidget(Make<QLabel>(this, "lblKeyData"));
    Password = new QLineEdit(this);
    Password->setObjectName(QStringLiteral("Password"));
    Password->setReadOnly(true);
    // Masked from the start, as every secret of the program is.
    Password->setEchoMode(QLineEdit::Password);
    QAction* eye = Password->addAction(QIcon(), QLineEdit::TrailingPosition);
    eye->setObjectName(QStringLiteral("EyeAction"));
    connect(eye, &QAction::triggered, this, &TfrmExtKeyGenerator::PasswordRightButtonClick);
    l->addWidget(Password);
    l->addWidget(Make<QLabel>(this, "lblSaveFile"));
    edtSaveFile = new QLineEdit(this);
    edtSaveFile->setObjectName(QStringLiteral("edtSaveFile"));
    QAction* browse = edtSaveFile->addAction(style()->standardIcon(QStyle::SP_DialogOpenButton), QLineEdit::TrailingPosition);
    browse->setObjectName(QStringLiteral("BrowseAction"));
    connect(browse, &QAction::triggered, this, &TfrmExtKeyGenerator::edtSaveFileRightButtonClick);
    l->addWidget(edtSaveFile);
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    btnSave = new QPushButton(this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    bar->addWidget(btnSave);
    bar->addWidget(btnCancel);
    l->addLayout(bar);
    connect(btnSave, &QPushButton::clicked, this, &TfrmExtKeyGenerator::btnSaveClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(edtSaveFile, &QLineEdit::textChanged, this, &TfrmExtKeyGenerator::UpdateActions);
    // The bar stands for progress toward a key, so an emptied field sets it back to zero.
    connect(Password, &QLineEdit::textChanged, this, [this] {
        if (Password->text().isEmpty()) ProgressBar1->setValue(0);
        UpdateActions();
    });
    if (dmStorage) dmStorage->UpdateEyeButtonEdit(Password);
    MatrixGenerator->UpdateGenerator();
    MatrixGenerator->Start();
    UpdateActions();
    siLang->Attach(this);
}

TfrmExtKeyGenerator::~TfrmExtKeyGenerator()
{
    QString t = Password->text();
    fl::SecureClear(t);
    // This emits textChanged, and the connected slot uses the bar and the buttons; they still
    // exist, as QWidget's destructor deletes the children only after this body.
    Password->clear();
    fl::SecureClear(FCollected);
}

bool TfrmExtKeyGenerator::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == MatrixGenerator && event->type() == QEvent::MouseMove) MatrixMouseMove();
    // The move is passed on after it was counted, so the matrix still gets its own mouse events.
    return QDialog::eventFilter(watched, event);
}

void TfrmExtKeyGenerator::MatrixMouseMove()
{
    // Set in two cases: during a pause, when processEvents can deliver further moves into this
    // same method, and for good once the key is drawn, so a dialog draws one key at most.
    if (Moving) return;
    if (FCollected.size() < ProgressBar1->maximum()) {
        Moving = true;
        // Releases the flag on the early return for a null character too; otherwise one such draw
        // would block the later moves.
        auto done = qScopeGuard([this] { Moving = false; });
        const int pause = PauseLimit() > 0 ? int(MatrixRandom::RandomBelow(uint32_t(PauseLimit()))) : 0;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < pause) QApplication::processEvents(QEventLoop::AllEvents, 5);
        const QChar c = MatrixGenerator->GetRandomChar(false);
        // A null character does not count, so FCollected and the bar advance together up to 100.
        if (c.isNull()) return;
        MatrixGenerator->AddUsedChar(c);
        FCollected += c;
        ProgressBar1->setValue(ProgressBar1->value() + 1);
        return;
    }
    // The key itself comes from the cryptographic source; the moves only pace the dialog.
    QByteArray random = fl::RandomBytes(int(GKeyBuffer.size()));
    std::copy(random.cbegin(), random.cend(), GKeyBuffer.begin());
    fl::SecureWipe(random);
    QString hex;
    // Padding to two digits a byte keeps the length at 64: the byte 10 becomes "0A", not "A".
    for (uint8_t b : GKeyBuffer) hex += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    Password->setText(Password->text() + hex);
    fl::SecureClear(hex);
    UpdateActions();
    Moving = true;
}

void TfrmExtKeyGenerator::UpdateActions()
{
    // The bar is full after the hundredth character, but the key is drawn only on the next move,
    // so the non-empty Password field is the sign that GKeyBuffer holds a key.
    btnSave->setEnabled(ProgressBar1->value() >= ProgressBar1->maximum() && !edtSaveFile->text().isEmpty() &&
                        !Password->text().isEmpty());
}

void TfrmExtKeyGenerator::PasswordRightButtonClick()
{
    Password->setEchoMode(Password->echoMode() == QLineEdit::Normal ? QLineEdit::Password : QLineEdit::Normal);
    if (dmStorage) dmStorage->UpdateEyeButtonEdit(Password);
}

void TfrmExtKeyGenerator::edtSaveFileRightButtonClick()
{
    const QString current = ExpandLocationPath(edtSaveFile->text());
    // Only an existing file is preselected; a typed name that does not exist yet opens the dialog
    // without a name.
    QString name = QFileInfo(current).isFile() ? current : QString();
    bool keyFilter = true;
    if (SaveDialogProbe()(this, name, keyFilter)) {
        // With the key-files filter "my.key" turns into "my.flk"; with the other filter the chosen
        // name stays as it is.
        if (keyFilter) name = WithFlk(name);
        edtSaveFile->setText(MakeProgramRelativePath(name));
    }
    UpdateActions();
}

void TfrmExtKeyGenerator::btnSaveClick()
{
    QString path = ExpandLocationPath(edtSaveFile->text());
    // In the program folder itself the ending is forced. This comes before the existence test, so
    // the question names the file that is really written.
    if (QFileInfo(path).absolutePath() == QDir(ProgramFolder()).absolutePath()) path = WithFlk(path);
    if (QFileInfo::exists(path) &&
        MessageDlg(this, windowTitle(),
                   fl::Format(siLang->Tx(QStringLiteral("txtFileExists")), {path}),
                   TDialogIcon::Warning, tcbYes | tcbNo) != mrYes)
        return;
    // GenerateKeyFile reads the final path from this field after the dialog closes. When writing
    // fails, the dialog stays open with the key still in the buffer, so another place can be
    // chosen.
    edtSaveFile->setText(path);
    if (WriteKeyFile(GKeyBuffer, path)) accept();
}

bool GenerateKeyFile(QString& AFileName)
{
    TModalDialogGuard modal;
    // Declared before the form, so it runs after the form is destroyed, on cancel as well as on
    // success.
    auto wipe = qScopeGuard([] { fl::SecureZero(GKeyBuffer.data(), GKeyBuffer.size()); });
    TfrmExtKeyGenerator form(MainForm());
    form.edtSaveFile->setText(AFileName);
    CenterOnMainForm(&form);
    if (form.exec() != QDialog::Accepted) return false;
    // Reached only on success; a cancelled dialog leaves the caller's name untouched.
    AFileName = ExpandLocationPath(form.edtSaveFile->text());
    return true;
}
