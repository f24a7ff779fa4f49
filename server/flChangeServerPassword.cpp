/*
 * Asks for the old password and a new one typed twice, and hands both back when they pass the
 * check. ExecuteChangeServerPassword fills the dialog, runs it and reads the fields. UpdateActions
 * holds the rule for valid input and leaves its verdict in the enabled state of OK, which the
 * click handler and ExecuteChangeServerPassword both consult. Once the dialog has run, the fields
 * are wiped whether it was accepted or not.
 */
#include "server/flChangeServerPassword.h"

#include "server/flServerForms.h"
#include "server/flSignOnButtonRow.h"
#include "platform/flWipe.h"
#include "services/XPStdCtrls.h"
#include "services/flIconCatalogue.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {
// The new label and field go back through the references; Qt's parent chain owns them.
QWidget* PasswordRow(QWidget* parent, const char* panel, QLabel*& label, const char* labelName, TPasswordEditXP*& edit,
                     const char* editName)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QString::fromLatin1(panel));
    auto* l = new QVBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    label = new QLabel(row);
    label->setObjectName(QString::fromLatin1(labelName));
    edit = new TPasswordEditXP(row);
    edit->setObjectName(QString::fromLatin1(editName));
    edit->SetPasswordCharXP(QChar(0x25CF));
    l->addWidget(label);
    l->addWidget(edit);
    return row;
}
} // namespace

void TfrmChangeServerPass::SetPresenter(std::function<int(TfrmChangeServerPass&)> presenter)
{
    PresenterOf<TfrmChangeServerPass>() = std::move(presenter);
}

TfrmChangeServerPass::TfrmChangeServerPass(QWidget* owner) : TfrmDialogTemplate(owner)
{
    setObjectName(QStringLiteral("frmChangeServerPass"));
    // Callers pass a title of their own.
    setWindowTitle(siLang.Tx("txtCaption"));
    auto* body = new QWidget(this);
    auto* rows = new QVBoxLayout(body);
    pnlOldPassword = PasswordRow(body, "pnlOldPassword", labPassword, "labPassword", edbOldPassword, "edbOldPassword");
    pnlNewPassword = PasswordRow(body, "pnlNewPassword", labNewPassword, "labNewPassword", edbNewPassword, "edbNewPassword");
    pnlConfirmPassword = PasswordRow(body, "pnlConfirmPassword", labRetypeNew, "labRetypeNew", edbRetypeNew,
                                     "edbRetypeNew");
    rows->addWidget(pnlOldPassword);
    rows->addWidget(pnlNewPassword);
    rows->addWidget(pnlConfirmPassword);
    // Sets the button pointers through its references, so it must come before the connections and
    // UpdateActions below.
    QWidget* panel = SignOnButtonRow(this, lblVKbd, btnOK, "btnOK", bbnCancel, "bbnCancel");
    FormLayout()->addWidget(body);
    FormLayout()->addWidget(panel);
    connect(btnOK, &QPushButton::clicked, this, [this] {
        // Judges the fields afresh, so that accept() depends on the text at the moment of the
        // click.
        UpdateActions();
        if (btnOK->isEnabled()) accept();
    });
    connect(bbnCancel, &QPushButton::clicked, this, &QDialog::reject);
    for (TPasswordEditXP* e : {edbOldPassword, edbNewPassword, edbRetypeNew})
        connect(e, &TPasswordEditXP::textChanged, this, [this] { UpdateActions(); });
    // The new password starts empty, so OK starts disabled.
    UpdateActions();
    siLang.Attach(this);
}

void TfrmChangeServerPass::UpdateActions()
{
    // Works on copies that are wiped before returning. With "Abc" as the new password and "abc" as
    // its repetition OK stays disabled.
    QString oldText = edbOldPassword->Text(), newText = edbNewPassword->Text(), retype = edbRetypeNew->Text();
    btnOK->setEnabled(!oldText.isEmpty() && !newText.isEmpty() && newText == retype);
    fl::SecureClear(oldText);
    fl::SecureClear(newText);
    fl::SecureClear(retype);
}

void TfrmChangeServerPass::SetElevationRequired(bool value)
{
    // An empty icon takes the shield away again.
    btnOK->setIcon(value ? style()->standardIcon(QStyle::SP_VistaShield) : QIcon());
}

void TfrmChangeServerPass::hideEvent(QHideEvent* e)
{
    TVirtualKeyboardLink::HideKeyboard(this, nullptr);
    TfrmDialogTemplate::hideEvent(e);
}

bool ExecuteChangeServerPassword(QString& oldPassword, QString& newPassword, const QString& caption,
                                 bool elevationRequired)
{
    TfrmChangeServerPass dialog;
    dialog.setWindowTitle(caption);
    dialog.edbOldPassword->SetText(oldPassword);
    dialog.SetElevationRequired(elevationRequired);
    const int result = RunPresented(dialog, false);
    auto wipe = [&dialog] {
        for (TPasswordEditXP* e : {dialog.edbOldPassword, dialog.edbNewPassword, dialog.edbRetypeNew}) e->SecureClear();
    };
    if (result != QDialog::Accepted) {
        wipe();
        return false;
    }
    // An accepted result is not enough by itself: it need not come from a click on OK, so the
    // fields are checked once more.
    dialog.UpdateActions();
    if (!dialog.btnOK->isEnabled()) {
        wipe();
        return false;
    }
    // The caller's strings are written only here, past both checks, and before wipe() empties the
    // fields.
    oldPassword = dialog.edbOldPassword->Text();
    newPassword = dialog.edbNewPassword->Text();
    wipe();
    return true;
}
