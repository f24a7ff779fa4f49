/*
 * Makes the user prove the secret of the open database and answers with true or false.
 * AskMasterPassword chooses the way by the database's authentication type: some types pass at
 * once, a passkey database repeats its sign-in, and the rest get a modal dialog. The dialog
 * derives a key from the typed password and, where it applies, a key file, and compares it with
 * the key held by the open file. A mismatch leaves the dialog open for another try, and only a
 * match or cancelling ends it. Derived keys are wiped as soon as they have been compared.
 */
#include "exchange/forms/flAskPassword.h"
#include "services/flListCommands.h"

#include "model/flCurFile.h"
#include "model/flPassFileIO.h"
#include "platform/flExceptions.h"
#include "platform/flWipe.h"
#include "server/flManager.h"
#include "services/XPStdCtrls.h"
#include "services/flKeyFiles.h"
#include "services/flModalDialogs.h"
#include "services/flIconCatalogue.h"
#include "services/flOptions.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "shell/flEditingSeams.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <openssl/crypto.h>
#include <stdexcept>
#include <QFont>

const char* const ID_wrongpass = "The master password is incorrect. Please re-enter your password. Passwords are "
                                 "case-sensitive. Make sure CAPS LOCK is not on.";

namespace {
// A passkey database is proved the way it is opened: a fresh assertion of the security key
// through the same sign-in, whose key must be the open database's.
bool ConfirmPasskey(IEntryEditingView* view)
{
    const TCurFile& file = view->CurrentFile();
    QWidget* parent = view->ViewWidget();
    // Held until the function returns, so it spans the sign-in and the messages after it.
    TModalDialogGuard modal;
    TKey256 key{};
    try {
        key = MainWindowLoginWithIdentity(atWebAuthn, file.FLServer);
    } catch (const EAbort&) {
        // An aborted sign-in is the user's own choice, so it ends without a message; the other
        // failures below show their text.
        return false;
    } catch (const Exception& e) {
        MessageDlg(parent, ProgramTitle(), e.Message(), TDialogIcon::Warning, tcbOk);
        return false;
    } catch (const std::exception& e) {
        MessageDlg(parent, ProgramTitle(), QString::fromUtf8(e.what()), TDialogIcon::Warning, tcbOk);
        return false;
    }
    // An all-zero key is no sign-in and no database's key.
    const bool signedIn = std::any_of(key.begin(), key.end(), [](uint8_t b) { return b != 0; });
    const bool same = signedIn && SameKey256(key, file.Key);
    // Wiped before the message, which may stay open for as long as the user likes.
    OPENSSL_cleanse(key.data(), key.size());
    if (!same) MessageDlg(parent, ProgramTitle(), LangText("TfrmAskPassword", "ID_wrongpass"), TDialogIcon::Warning, tcbOk);
    return same;
}
} // namespace

// Handed out by reference so that a test can assign to it. It starts empty, and the button then
// opens the real file dialog.
std::function<QString(QWidget*, const QString&)>& TfrmAskPassword::OpenKeyDialogProbe()
{
    static std::function<QString(QWidget*, const QString&)> probe;
    return probe;
}

// Builds the controls in code and then fits them to the view's authentication type. Without a view
// it behaves as for a password alone, and OK does nothing.
TfrmAskPassword::TfrmAskPassword(IEntryEditingView* view, QWidget* owner) : TfrmPasswordDialog(owner), FView(view)
{
    setObjectName(QStringLiteral("frmAskPassword"));
    setProperty("HelpKeyword", QStringLiteral("auth-required"));
    QWidget* body = new QWidget(this);
    FormLayout()->addWidget(body);
    auto* l = new QVBoxLayout(body);
    auto* head = new QHBoxLayout;
    imgPrevent = new QLabel(body);
    imgPrevent->setObjectName(QStringLiteral("imgPrevent"));
    imgPrevent->setPixmap(CatalogueIcon(TIconSet::Main, 66).pixmap(24, 24));
    imgPrevent->setAlignment(Qt::AlignTop);
    Label1 = new QLabel(body);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    head->addWidget(imgPrevent, 0, Qt::AlignTop);
    head->addWidget(Label1, 1, Qt::AlignTop);
    l->addLayout(head);
    lblPrevent = new QLabel(body);
    lblPrevent->setObjectName(QStringLiteral("lblPrevent"));
    lblPrevent->setWordWrap(true);
    l->addWidget(lblPrevent);
    labPassword = new QLabel(body);
    labPassword->setObjectName(QStringLiteral("labPassword"));
    l->addWidget(labPassword);

    auto* grid = new QGridLayout;
    lblPassword = new QLabel(body);
    lblPassword->setObjectName(QStringLiteral("lblPassword"));
    CreatePasswordEdit(body);
    grid->addWidget(lblPassword, 0, 0);
    grid->addWidget(edbPassword, 0, 1);
    grid->addWidget(btnEye, 0, 2);
    lblExtKeyFile = new QLabel(body);
    lblExtKeyFile->setObjectName(QStringLiteral("lblExtKeyFile"));
    cbExtKeyFile = new QLineEdit(body);
    cbExtKeyFile->setObjectName(QStringLiteral("cbExtKeyFile"));
    btnKeyFile = new QToolButton(body);
    btnKeyFile->setObjectName(QStringLiteral("btnKeyFile"));
    btnKeyFile->setText(QStringLiteral("..."));
    grid->addWidget(lblExtKeyFile, 1, 0);
    grid->addWidget(cbExtKeyFile, 1, 1);
    grid->addWidget(btnKeyFile, 1, 2);
    l->addLayout(grid);
    l->addLayout(CreateButtonRow(body));

    connect(bbnOk, &QPushButton::clicked, this, &TfrmAskPassword::bbnOkClick);
    connect(btnKeyFile, &QToolButton::clicked, this, &TfrmAskPassword::cbExtKeyFileRightButtonClick);

    // FormCreate: the key-file row only where a key file is part of the secret.
    const TAuthenticationType auth = FView ? FView->CurrentFile().AuthType : atPasswordOnly;
    // AskMasterPassword lets a database with a key file alone pass without this dialog, so from
    // there the row shows only for password plus key file.
    const bool keyRow = auth == atPasswordAndExtKey || auth == atExtKeyOnly;
    // Kept for bbnOkClick, which reads the key file only when the row is in use.
    FKeyRow = keyRow;
    lblExtKeyFile->setVisible(keyRow);
    cbExtKeyFile->setVisible(keyRow);
    btnKeyFile->setVisible(keyRow);
    if (keyRow) {
        const QStringList recent = Options().MRUKeys;
        // Offers the first of the recently used key files; the user can overwrite it.
        if (!recent.isEmpty()) cbExtKeyFile->setText(ExpandLocationPath(recent.first()));
    }
    siLang.Attach(this);
    edbPassword->setFocus();
}

void TfrmAskPassword::showEvent(QShowEvent* event)
{
    setWindowTitle(ProgramTitle());
    TfrmPasswordDialog::showEvent(event);
    edbPassword->setFocus();
}

void TfrmAskPassword::hideEvent(QHideEvent* event)
{
    if (lblVKbd->Tag()) TVirtualKeyboardLink::HideKeyboard(this, nullptr);
    TfrmPasswordDialog::hideEvent(event);
}

void TfrmAskPassword::cbExtKeyFileRightButtonClick()
{
    const QString expanded = ExpandLocationPath(cbExtKeyFile->text());
    // The chooser starts at the current file only if that exists. Cancelling returns an empty
    // name, which leaves the field as it was.
    const QString initial = QFileInfo(expanded).isFile() ? expanded : QString();
    QString chosen;
    if (OpenKeyDialogProbe())
        chosen = OpenKeyDialogProbe()(this, initial);
    else
        chosen = QFileDialog::getOpenFileName(this, QString(), FileDialogStart(QStringLiteral("KeyFile"), initial),
                                              siLang.Tx(QStringLiteral("txtKeyFilter")));
    if (!chosen.isEmpty()) cbExtKeyFile->setText(chosen);
}

// Derives the key, wipes every copy made here, and only then closes or reports. The key and the
// typed text thus do not outlast the comparison, even while the message is open.
void TfrmAskPassword::bbnOkClick()
{
    if (!FView) return;
    const TCurFile& file = FView->CurrentFile();
    // The key file is read exactly as typed.
    std::unique_ptr<TKey256> external;
    if (FKeyRow) {
        const QString name = cbExtKeyFile->text();
        // An empty name or a file that does not exist goes on without a key file, so the
        // comparison decides. A file that cannot be read as a key ends the attempt here, with the
        // dialog open and the password still in place.
        if (!name.isEmpty() && QFileInfo(name).isFile() && !ReadKeyFile(name, external)) return;
    }
    // The key from the input, compared in constant time.
    QString typed = edbPassword->Text();
    TKey256 key{};
    bool same = false;
    try {
        key = file.KeyFromPassword(typed, external.get());
        same = SameKey256(key, file.Key);
    } catch (...) {
        // A derivation that throws counts as a wrong answer and takes the same path, wiping
        // included.
        same = false;
    }
    fl::SecureClear(typed);
    OPENSSL_cleanse(key.data(), key.size());
    if (external) OPENSSL_cleanse(external->data(), external->size());
    if (same) {
        accept();
        return;
    }
    // The same answer whatever part was wrong; the edit is wiped and emptied.
    edbPassword->SecureClear();
    edbPassword->SetText(QString());
    // Falls back to this dialog when the application has no active window.
    QWidget* parent = QApplication::activeWindow() ? QApplication::activeWindow() : this;
    MessageDlg(parent, ProgramTitle(), siLang.Tx(QStringLiteral("ID_wrongpass")), TDialogIcon::Warning, tcbOk);
    if (edbPassword->isEnabled()) edbPassword->setFocus();
}

bool AskMasterPassword(IEntryEditingView* view, int tag)
{
    if (!view) return false;
    // The types that share a case return true without showing anything. Those not listed, such as
    // a password with or without key file, reach the dialog through default.
    switch (view->CurrentFile().AuthType) {
    case atExtKeyOnly:
    case atIntegrated:
    case atAzure:
    case atOidc: return true;
    case atWebAuthn:
        // The key comes from the security key, which cannot be typed: never skip the proof.
        return ConfirmPasskey(view);
    default: break;
    }
    // The dialog template holds the modal-dialog counter up while it runs.
    TfrmAskPassword form(view, nullptr);
    form.setProperty("Tag", tag);
    // Closing or cancelling the dialog gives false, the same as no proof.
    return form.exec() == QDialog::Accepted;
}
