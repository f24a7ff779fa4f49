/*
 * Offers three URL patterns and returns the chosen one. Prepare writes the two proposed patterns
 * into the radio button captions and the full URL into the edit field, and Result reads the choice
 * back from those same widgets. Prepare must therefore run before the dialog is shown, as
 * EditURLAssociation does.
 */
#include "editor/flAddURLTemplate.h"

#include "editor/flDialogButtons.h"

#include "model/flModelUtils.h"
#include "services/flModalDialogs.h"
#include "services/flDialogTemplate.h"
#include "services/flUtilities.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TfrmAddURLTemplate::TfrmAddURLTemplate(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmAddURLTemplate"));
    setProperty("HelpKeyword", QStringLiteral("add-url-template"));
    auto* form = new QVBoxLayout(this);
    Label4 = new QLabel(this);
    Label4->setObjectName(QStringLiteral("Label4"));
    rbExact = new QRadioButton(this);
    rbExact->setObjectName(QStringLiteral("rbExact"));
    rbMask = new QRadioButton(this);
    rbMask->setObjectName(QStringLiteral("rbMask"));
    rbCustomMask = new QRadioButton(this);
    rbCustomMask->setObjectName(QStringLiteral("rbCustomMask"));
    edtCustomMask = new QLineEdit(this);
    edtCustomMask->setObjectName(QStringLiteral("edtCustomMask"));
    edtCustomMask->setMinimumWidth(380);
    for (QWidget* w : {static_cast<QWidget*>(Label4), static_cast<QWidget*>(rbExact),
                       static_cast<QWidget*>(rbMask), static_cast<QWidget*>(rbCustomMask),
                       static_cast<QWidget*>(edtCustomMask)})
        form->addWidget(w);
    AddOkCancelButtons(this, form, btnOK, "btnOK", btnCancel, "btnCancel");
    // A switch between buttons emits toggled for the one going off and the one going on; rbClick
    // only reads the current state, so running twice is harmless.
    for (QRadioButton* rb : {rbExact, rbMask, rbCustomMask})
        connect(rb, &QRadioButton::toggled, this, &TfrmAddURLTemplate::rbClick);
    // Ties the dialog to its layout's size hint, so it shrinks when Prepare hides rbExact.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    siLang.Attach(this);
}

void TfrmAddURLTemplate::Prepare(const QString& AURL)
{
    rbExact->setText(u'*' + ExtractURLDirectory(AURL) + u'*');
    rbMask->setText(MakeDomainWildcard(AURL));
    // When both proposals come out as the same pattern, one of them is enough.
    rbExact->setVisible(rbExact->text() != rbMask->text());
    edtCustomMask->setText(AURL);
    // Preselects the button that is never hidden. The direct rbClick call sets the edit field's
    // state even if rbMask was already checked and toggled stays silent.
    rbMask->setChecked(true);
    rbClick();
}

void TfrmAddURLTemplate::rbClick()
{
    edtCustomMask->setEnabled(rbCustomMask->isChecked());
}

QString TfrmAddURLTemplate::Result() const
{
    // Radio captions carry no mnemonic ampersands of ours, so the caption is the pattern.
    if (rbExact->isChecked())
        return rbExact->text();
    if (rbMask->isChecked())
        return rbMask->text();
    return edtCustomMask->text().trimmed();
}

bool EditURLAssociation(const QString& AURL, QString& AMask)
{
    TModalDialogGuard modal;
    // The form has no owner to be placed over, hence the explicit centring.
    TfrmAddURLTemplate form(nullptr);
    form.Prepare(AURL);
    CenterOnMainForm(&form);
    if (form.exec() != QDialog::Accepted)
        return false;
    // AMask is written only on OK; after a cancel it keeps the caller's value.
    AMask = form.Result();
    return true;
}
