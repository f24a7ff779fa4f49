/*
 * Builds the shared parts of password dialogs and wizards: a password edit with a button that
 * reveals it, button rows, wizard pages with headings, and the choice of an existing file. The
 * dialog class creates its widgets only when a derived dialog calls CreatePasswordEdit and
 * CreateButtonRow, and the free functions hand the widgets they make back through references or
 * the return value. Cancel is connected here, while the other buttons are left for the caller to
 * connect.
 */
#include "shell/login/flPasswordForms.h"

#include "services/XPStdCtrls.h"
#include "services/_langman.h"
#include "services/flIconCatalogue.h"
#include "services/flNamedObjects.h"

#include <QFileDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

TfrmPasswordDialog::TfrmPasswordDialog(QWidget* owner) : TfrmDialogTemplate(owner) {}

TfrmPasswordDialog::~TfrmPasswordDialog()
{
    // The edit is missing when the dialog never called CreatePasswordEdit.
    if (edbPassword) edbPassword->SecureClear();
}

void TfrmPasswordDialog::CreatePasswordEdit(QWidget* body)
{
    edbPassword = new TPasswordEditXP(body);
    edbPassword->setObjectName(QStringLiteral("edbPassword"));
    edbPassword->SetPasswordCharXP(QLatin1Char('*'));
    btnEye = new QToolButton(body);
    btnEye->setObjectName(QStringLiteral("btnEye"));
    btnEye->setAutoRaise(true);
    // The Tag has to be set before UpdateEye, which may pass on nothing but the button.
    btnEye->setProperty("Tag", 1);
    connect(btnEye, &QToolButton::clicked, this, &TfrmPasswordDialog::edbPasswordRightButtonClick);
    UpdateEye(true);
}

// The returned layout has no parent yet, so the caller must add it to its own. OK does nothing
// until the dialog connects it.
QHBoxLayout* TfrmPasswordDialog::CreateButtonRow(QWidget* body)
{
    auto* bottom = new QHBoxLayout;
    lblVKbd = new TVirtualKeyboardLink(body);
    bbnOk = Make<QPushButton>(body, "bbnOk");
    bbnOk->setDefault(true);
    bbnCancel = Make<QPushButton>(body, "bbnCancel");
    bottom->addWidget(lblVKbd);
    bottom->addStretch();
    for (QPushButton* b : {bbnOk, bbnCancel}) bottom->addWidget(b);
    connect(bbnCancel, &QPushButton::clicked, this, &QDialog::reject);
    return bottom;
}

void TfrmPasswordDialog::edbPasswordRightButtonClick()
{
    // An empty password character means that the text is showing now, so masked is the state to
    // switch to: from '*' it comes out false and the text is revealed.
    const bool masked = edbPassword->PasswordCharXP() == QChar();
    edbPassword->SetPasswordCharXP(masked ? QChar(u'*') : QChar());
    btnEye->setProperty("Tag", masked ? 1 : 0);
    UpdateEye(masked);
}

void TfrmPasswordDialog::UpdateEye(bool masked)
{
    // With the storage present the masked argument is not used, only the button is passed; without
    // it the icon is taken straight from the catalogue.
    if (dmStorage)
        dmStorage->UpdateEyeToolButton(btnEye);
    else
        btnEye->setIcon(CatalogueIcon(TIconSet::Main, TdmStorage::EyeImageIndex(masked)));
}

// Cards are appended, so the order of the calls gives their indexes in the stack.
QVBoxLayout* AddWizardCard(QStackedWidget* cards, const char* name, QWidget*& card)
{
    card = Make<QWidget>(cards, name);
    cards->addWidget(card);
    return new QVBoxLayout(card);
}

std::pair<QLabel*, QLabel*> AddWizardHeading(QVBoxLayout* page, const char* titleName, const char* textName)
{
    // The layout must already be installed on a widget, as those from AddWizardCard are; that
    // widget becomes the parent of both labels.
    QWidget* parent = page->parentWidget();
    auto* title = Make<QLabel>(parent, titleName);
    QFont f = title->font();
    f.setBold(true);
    // Relative to the default font: 10 points become 13.
    f.setPointSizeF(f.pointSizeF() * 1.3);
    title->setFont(f);
    // A long heading (French) wraps within the page instead of running to the dialog's edge.
    title->setWordWrap(true);
    page->addWidget(title);
    auto* text = Make<QLabel>(parent, textName);
    text->setWordWrap(true);
    page->addWidget(text);
    return {title, text};
}

QHBoxLayout* AddWizardButtons(QDialog* form, TVirtualKeyboardLink*& vkbd, QPushButton*& back, QPushButton*& next,
                              QPushButton*& cancel)
{
    auto* bar = new QHBoxLayout;
    vkbd = new TVirtualKeyboardLink(form);
    vkbd->setVisible(TVirtualKeyboardLink::HasKeyboard());
    bar->addWidget(vkbd);
    bar->addStretch(1);
    back = Make<QPushButton>(form, "btnBack");
    next = Make<QPushButton>(form, "btnNext");
    next->setDefault(true);
    cancel = Make<QPushButton>(form, "btnCancel");
    for (QPushButton* b : {back, next, cancel}) bar->addWidget(b);
    QObject::connect(cancel, &QPushButton::clicked, form, &QDialog::reject);
    return bar;
}

// Leaves fileName untouched unless a file was chosen, so after a false result the caller still has
// its earlier value.
bool ExecKeyFileDialog(QFileDialog& dialog, QString& fileName)
{
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!fileName.isEmpty()) dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    fileName = dialog.selectedFiles().first();
    return true;
}
