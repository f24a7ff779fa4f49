/*
 * Asks for the name under which a template is saved. ExecuteSaveTemplate fills the editable box
 * with existing names, runs the dialog and hands back the trimmed text. UpdateActions ties the OK
 * button to that text, so a blank name cannot be accepted.
 */
#include "tools/flSaveTemplate.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmSaveTemplate::TfrmSaveTemplate(QWidget* owner) : TfrmDialogTemplate(owner)
{
    setObjectName(QStringLiteral("frmSaveTemplate"));
    setProperty("HelpKeyword", QStringLiteral("save-template"));
    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 12, 12, 12);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    cbTemplate = new QComboBox(this);
    cbTemplate->setObjectName(QStringLiteral("cbTemplate"));
    cbTemplate->setEditable(true);
    // Typed text stays in the edit field and is not added to the list.
    cbTemplate->setInsertPolicy(QComboBox::NoInsert);
    cbTemplate->setMinimumWidth(300);
    Label1->setBuddy(cbTemplate);
    body->addWidget(Label1);
    body->addWidget(cbTemplate);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOK = new QPushButton(this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    body->addLayout(buttons);
    FormLayout()->addLayout(body);
    connect(btnOK, &QPushButton::clicked, this, [this] {
        if (btnOK->isEnabled()) accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cbTemplate, &QComboBox::editTextChanged, this, &TfrmSaveTemplate::UpdateActions);
    // The signal reports changes only, so the state for the initial empty text is set here.
    UpdateActions();
    siLang.Attach(this);
}

void TfrmSaveTemplate::UpdateActions()
{
    btnOK->setEnabled(!cbTemplate->currentText().trimmed().isEmpty());
}

// The name goes in as the preselection and is overwritten only on acceptance. A name already in
// the list is accepted like a new one.
bool ExecuteSaveTemplate(const QStringList& templateNames, QString& name, QWidget* owner)
{
    TfrmSaveTemplate form(owner);
    // The first three names are not offered; with three or fewer the list stays empty.
    for (qsizetype i = 3; i < templateNames.size(); ++i) form.cbTemplate->addItem(templateNames[i]);
    // MatchFixedString alone ignores case, hence the second flag. An unknown name gives -1, which
    // also undoes the automatic selection of the first item added.
    form.cbTemplate->setCurrentIndex(form.cbTemplate->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive));
    if (form.cbTemplate->currentIndex() < 0) form.cbTemplate->setEditText(QString());
    form.UpdateActions();
    // exec raises the modal-dialog counter for the run.
    if (form.exec() != QDialog::Accepted) return false;
    name = form.cbTemplate->currentText().trimmed();
    return true;
}
