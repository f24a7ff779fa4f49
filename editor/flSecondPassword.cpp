#include "editor/flSecondPassword.h"

#include "editor/flGroupProperties.h"
#include "model/FileFunctions.h"
#include "model/flProtectedValues.h"
#include "platform/flWipe.h"
#include "services/XPStdCtrls.h"
#include "services/_langman.h"
#include "services/flTaskDialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const QString kIDS_0 = QStringLiteral("Please enter the current password.");
const QString kIDS_1 = QStringLiteral("Invalid password.");
const QString kIDS_2 = QStringLiteral("Please enter a non-empty new password.");
const QString kIDS_3 = QStringLiteral("The entered new passwords do not match.");

TPasswordEditXP* PasswordEdit(QWidget* parent, const char* name)
{
    auto* edit = new TPasswordEditXP(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->SetPasswordCharXP(QLatin1Char('*'));
    return edit;
}

QString HashOf(const QString& password)
{
    QString hash;
    TKey128 key{};
    MakeSecondPassKey(password, hash, key);
    WipeKey128(key);
    return hash;
}
} // namespace

QVBoxLayout* BuildSecondPasswordHeading(TfrmDialogTemplate* form, const char* name, const char* helpKeyword,
                                        const QString& heading, QLabel*& imgPrevent, QLabel*& Label1)
{
    form->setObjectName(QString::fromLatin1(name));
    form->setWindowTitle(QApplication::applicationDisplayName().isEmpty() ? QStringLiteral("Ferrolock Keep")
                                                                          : QApplication::applicationDisplayName());
    form->setProperty("HelpKeyword", QString::fromLatin1(helpKeyword));
    form->setMinimumWidth(qRound(460 * form->logicalDpiX() / 96.0));
    auto* body = new QWidget(form);
    auto* l = new QVBoxLayout(body);
    auto* head = new QHBoxLayout;
    imgPrevent = new QLabel(body);
    imgPrevent->setObjectName(QStringLiteral("imgPrevent"));
    if (dmStorage)
        imgPrevent->setPixmap(dmStorage->svgLarge.Pixmap(66));
    Label1 = new QLabel(heading, body);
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

bool ConfirmRemoveSecondPassword(QWidget* owner)
{
    TTaskDialog dialog;
    dialog.Caption = QStringLiteral("Ferrolock Keep");
    dialog.Title = QStringLiteral("Remove Second Password");
    dialog.Text = QStringLiteral("The Second Password is used to prevent uncontrolled access to sensitive "
                                 "information of this entry. If you remove your Second Password, this entry "
                                 "will be accessible in normal mode.");
    dialog.Buttons.push_back({QStringLiteral("Remove"), mrYes});
    dialog.CommonButtons = tcbCancel;
    dialog.Execute(owner);
    return dialog.ModalResult == mrYes;
}

TfrmSecondPassword::TfrmSecondPassword(QWidget* owner) : TfrmDialogTemplate(owner)
{
    QVBoxLayout* l = BuildSecondPasswordHeading(this, "frmSecondPassword", "change-second-password",
                                                QStringLiteral("Change Second Password"), imgPrevent, Label1);
    QWidget* body = l->parentWidget();
    lblPrevent = new QLabel(QStringLiteral("A second password is used to ensure controlled access to important "
                                           "database records. If you set a second password, you will be prompted "
                                           "to enter it before each use of the database entry."),
                            body);
    lblPrevent->setObjectName(QStringLiteral("lblPrevent"));
    lblPrevent->setWordWrap(true);
    l->addWidget(lblPrevent);

    auto* grid = new QGridLayout;
    labPassword = new QLabel(QStringLiteral("Current password:"), body);
    labPassword->setObjectName(QStringLiteral("labPassword"));
    edbOldPassword = PasswordEdit(body, "edbOldPassword");
    edbNewPassword = PasswordEdit(body, "edbNewPassword");
    edbRetypeNew = PasswordEdit(body, "edbRetypeNew");
    grid->addWidget(labPassword, 0, 0);
    grid->addWidget(edbOldPassword, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("New password:"), body), 1, 0);
    grid->addWidget(edbNewPassword, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Confirm password:"), body), 2, 0);
    grid->addWidget(edbRetypeNew, 2, 1);
    l->addLayout(grid);
    Label2 = new QLabel(QStringLiteral("Please make sure you remember the Second Password you have set. If you forget "
                                       "the Second Password, you will be unable to access any of the information "
                                       "protected by it."),
                        body);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setWordWrap(true);
    l->addWidget(Label2);

    auto* bottom = new QHBoxLayout;
    lblVKbd = new TVirtualKeyboardLink(body);
    btnOK = new QPushButton(QStringLiteral("OK"), body);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    bbnCancel = new QPushButton(QStringLiteral("Cancel"), body);
    bbnCancel->setObjectName(QStringLiteral("bbnCancel"));
    bottom->addWidget(lblVKbd);
    bottom->addStretch();
    bottom->addWidget(btnOK);
    bottom->addWidget(bbnCancel);
    l->addLayout(bottom);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(bbnCancel, &QPushButton::clicked, this, &QDialog::reject);
    SetOldHash(QString());
}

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

bool TfrmSecondPassword::FormCloseQuery()
{
    auto refuse = [this](const QString& text, TPasswordEditXP* focus) {
        MessageDlg(this, windowTitle(), text, TDialogIcon::Warning, tcbClose);
        if (focus->isEnabled())
            focus->setFocus();
        return false;
    };
    if (!FOldHash.isEmpty()) {
        QString old = edbOldPassword->Text().trimmed();
        const bool empty = old.isEmpty();
        const bool matches = !empty && HashOf(old).compare(FOldHash, Qt::CaseInsensitive) == 0;
        fl::SecureClear(old);
        if (empty)
            return refuse(kIDS_0, edbOldPassword);
        if (!matches)
            return refuse(kIDS_1, edbOldPassword);
    }
    QString typed = edbNewPassword->Text();
    QString retyped = edbRetypeNew->Text();
    const bool empty = typed.trimmed().isEmpty();
    const bool same = typed == retyped;
    fl::SecureClear(typed);
    fl::SecureClear(retyped);
    if (empty)
        return refuse(kIDS_2, edbNewPassword);
    if (!same)
        return refuse(kIDS_3, edbNewPassword);
    return true;
}

void TfrmSecondPassword::done(int result)
{
    if (result == QDialog::Accepted && !FormCloseQuery())
        return;
    TfrmDialogTemplate::done(result);
}

bool ExecuteSecondPassword(const QString& AOldHash, QString& ANewPassword)
{
    TfrmSecondPassword form(nullptr);
    form.SetOldHash(AOldHash);
    // An open on-screen keyboard moves to this dialog.
    if (TVirtualKeyboardLink::KeyboardShown())
        QTimer::singleShot(0, &form, [&form] { TVirtualKeyboardLink::ShowKeyboard(&form, form.focusWidget()); });
    if (form.exec() != QDialog::Accepted)
        return false;
    QString typed = form.edbNewPassword->Text();
    ANewPassword = typed.trimmed();
    fl::SecureClear(typed);
    return true;
}

void RegisterSecondPasswordDialog()
{
    SetSecondPasswordDialog([](QWidget*, const QString& currentHash, QString& password) {
        return ExecuteSecondPassword(currentHash, password);
    });
}
