/*
 * Asks for a new second password, and for the old one if a hash of it exists.
 * ExecuteSecondPassword passes that hash to SetOldHash, which enables or disables the old-password
 * field, and then runs the dialog. OK reaches done(), which closes the dialog only when
 * FormCloseQuery accepts the fields. The form outlives exec(), so the new password is read from
 * its edit before the destructor wipes all three. The heading builder and the removal question
 * stand apart from the class, so other dialogs can use them.
 */
#include "editor/flSecondPassword.h"

#include "editor/flGroupProperties.h"
#include "model/FileFunctions.h"
#include "model/flProtectedValues.h"
#include "platform/flProductName.h"
#include "platform/flWipe.h"
#include "services/XPStdCtrls.h"
#include "services/_langman.h"
#include "services/flNamedObjects.h"
#include "services/flTaskDialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

TPasswordEditXP* PasswordEdit(QWidget* parent, const char* name)
{
    auto* edit = Make<TPasswordEditXP>(parent, name);
    edit->SetPasswordCharXP(QLatin1Char('*'));
    return edit;
}

// MakeSecondPassKey yields the hash and the key together. Only the hash is wanted here, so the key
// is wiped before returning.
QString HashOf(const QString& password)
{
    QString hash;
    TKey128 key{};
    MakeSecondPassKey(password, hash, key);
    WipeKey128(key);
    return hash;
}
} // namespace

// Sets the caller's two label pointers through the references, so they are valid only after this
// call. The returned layout belongs to a body widget already placed in the form; its
// parentWidget() is the parent for further controls.
QVBoxLayout* BuildSecondPasswordHeading(TfrmDialogTemplate* form, const char* name, const char* helpKeyword,
                                        const QString& heading, QLabel*& imgPrevent, QLabel*& Label1)
{
    form->setObjectName(QString::fromLatin1(name));
    form->setWindowTitle(QApplication::applicationDisplayName().isEmpty() ? fl::kProductName
                                                                          : QApplication::applicationDisplayName());
    form->setProperty("HelpKeyword", QString::fromLatin1(helpKeyword));
    // The width is given for 96 dpi and scaled: at 144 dpi, 460 becomes 690 pixels.
    form->setMinimumWidth(qRound(460 * form->logicalDpiX() / 96.0));
    auto* body = new QWidget(form);
    auto* l = new QVBoxLayout(body);
    auto* head = new QHBoxLayout;
    imgPrevent = new QLabel(body);
    imgPrevent->setObjectName(QStringLiteral("imgPrevent"));
    // Without dmStorage the label stays, just without a picture.
    if (dmStorage)
        imgPrevent->setPixmap(dmStorage->svgLarge.Pixmap(66));
    Label1 = new QLabel(heading, body); // the form's texts give it again by name
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont big = Label1->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    Label1->setFont(big);
    head->addWidget(imgPrevent);
    head->addWidget(Label1, 1);
    l->addLayout(head);
    form->FormLayout()->addWidget(body);
    return l;
}

// Only the custom button carries mrYes; any other result counts as a no.
bool ConfirmRemoveSecondPassword(QWidget* owner)
{
    TTaskDialog dialog;
    dialog.Caption = fl::kProductName;
    dialog.Title = LangText("TfrmSecondPassword", "txtRemoveTitle");
    dialog.Text = LangText("TfrmSecondPassword", "txtRemoveText");
    dialog.Buttons.push_back({LangText("TfrmSecondPassword", "txtRemove"), mrYes});
    dialog.CommonButtons = tcbCancel;
    dialog.Execute(owner);
    return dialog.ModalResult == mrYes;
}

TfrmSecondPassword::TfrmSecondPassword(QWidget* owner) : TfrmDialogTemplate(owner)
{
    QVBoxLayout* l = BuildSecondPasswordHeading(this, "frmSecondPassword", "change-second-password",
                                                siLang.Tx(QStringLiteral("Label1.Caption")), imgPrevent, Label1);
    QWidget* body = l->parentWidget();
    lblPrevent = new QLabel(body);
    lblPrevent->setObjectName(QStringLiteral("lblPrevent"));
    lblPrevent->setWordWrap(true);
    l->addWidget(lblPrevent);

    auto* grid = new QGridLayout;
    labPassword = new QLabel(body);
    labPassword->setObjectName(QStringLiteral("labPassword"));
    edbOldPassword = PasswordEdit(body, "edbOldPassword");
    edbNewPassword = PasswordEdit(body, "edbNewPassword");
    edbRetypeNew = PasswordEdit(body, "edbRetypeNew");
    grid->addWidget(labPassword, 0, 0);
    grid->addWidget(edbOldPassword, 0, 1);
    // The buddy lets a shortcut letter in the caption move the focus to its field.
    auto caption = [body](const char* name, QWidget* buddy) {
        auto* label = Make<QLabel>(body, name);
        label->setBuddy(buddy);
        return label;
    };
    grid->addWidget(caption("lblNewPassword", edbNewPassword), 1, 0);
    grid->addWidget(edbNewPassword, 1, 1);
    grid->addWidget(caption("lblConfirmPassword", edbRetypeNew), 2, 0);
    grid->addWidget(edbRetypeNew, 2, 1);
    l->addLayout(grid);
    Label2 = new QLabel(body);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setWordWrap(true);
    l->addWidget(Label2);

    auto* bottom = new QHBoxLayout;
    lblVKbd = new TVirtualKeyboardLink(body);
    btnOK = new QPushButton(body);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    bbnCancel = new QPushButton(body);
    bbnCancel->setObjectName(QStringLiteral("bbnCancel"));
    bottom->addWidget(lblVKbd);
    bottom->addStretch();
    bottom->addWidget(btnOK);
    bottom->addWidget(bbnCancel);
    l->addLayout(bottom);
    // accept() ends in the virtual done(), so OK can't get past the checks.
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(bbnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Starts in the state for no current password; the caller gives the real hash later. It
    // touches the edits and labPassword, so it must come after they are created.
    SetOldHash(QString());
    siLang.Attach(this);
}

// The edits are child widgets and still exist while this body runs; the base destructor deletes
// them afterwards.
TfrmSecondPassword::~TfrmSecondPassword()
{
    for (TPasswordEditXP* e : {edbOldPassword, edbNewPassword, edbRetypeNew})
        e->SecureClear();
}

void TfrmSecondPassword::SetOldHash(const QString& hash)
{
    FOldHash = hash;
    labPassword->setEnabled(!hash.isEmpty());
    edbOldPassword->setEnabled(!hash.isEmpty());
    (hash.isEmpty() ? edbNewPassword : edbOldPassword)->setFocus();
}

// Checks the old password first, then the new one, and stops at the first failure with one warning
// and the focus on the field concerned.
bool TfrmSecondPassword::FormCloseQuery()
{
    auto refuse = [this](const QString& text, TPasswordEditXP* focus) {
        MessageDlg(this, windowTitle(), text, TDialogIcon::Warning, tcbClose);
        if (focus->isEnabled())
            focus->setFocus();
        return false;
    };
    if (!FOldHash.isEmpty()) {
        // Trimmed in the same way as the password that ExecuteSecondPassword hands out, so blanks
        // typed around it don't matter.
        QString old = edbOldPassword->Text().trimmed();
        const bool empty = old.isEmpty();
        // An empty entry is not hashed at all. Ignoring case concerns the hash text only; the
        // password itself stays case-sensitive.
        const bool matches = !empty && HashOf(old).compare(FOldHash, Qt::CaseInsensitive) == 0;
        // The results are kept in flags so that the copy can be wiped before a warning waits for
        // the user.
        fl::SecureClear(old);
        if (empty)
            return refuse(siLang.Tx(QStringLiteral("IDS_0")), edbOldPassword);
        if (!matches)
            return refuse(siLang.Tx(QStringLiteral("IDS_1")), edbOldPassword);
    }
    QString typed = edbNewPassword->Text();
    QString retyped = edbRetypeNew->Text();
    const bool empty = typed.trimmed().isEmpty();
    // Compared untrimmed: "abc" and "abc " are refused as different, although either alone would
    // be handed out as "abc". Blanks alone already count as empty.
    const bool same = typed == retyped;
    fl::SecureClear(typed);
    fl::SecureClear(retyped);
    if (empty)
        return refuse(siLang.Tx(QStringLiteral("IDS_2")), edbNewPassword);
    if (!same)
        return refuse(siLang.Tx(QStringLiteral("IDS_3")), edbNewPassword);
    return true;
}

// Only OK is checked; Cancel always closes. A refused OK returns without the base call, which
// leaves the dialog running.
void TfrmSecondPassword::done(int result)
{
    if (result == QDialog::Accepted && !FormCloseQuery())
        return;
    TfrmDialogTemplate::done(result);
}

// ANewPassword is left untouched unless OK was accepted. The zero timer fires once exec() runs its
// event loop, so the keyboard moves to a dialog that is already up.
bool ExecuteSecondPassword(const QString& AOldHash, QString& ANewPassword)
{
    TfrmSecondPassword form(nullptr);
    form.SetOldHash(AOldHash);
    // An open on-screen keyboard moves to this dialog.
    if (TVirtualKeyboardLink::KeyboardShown())
        QTimer::singleShot(0, &form, [&form] { TVirtualKeyboardLink::ShowKeyboard(&form, form.focusWidget()); });
    if (form.exec() != QDialog::Accepted)
        return false;
    // FormCloseQuery has refused blank input, so the trimmed result is not empty. Only the local
    // copy is wiped here; ANewPassword is left to the caller.
    QString typed = form.edbNewPassword->Text();
    ANewPassword = typed.trimmed();
    fl::SecureClear(typed);
    return true;
}
