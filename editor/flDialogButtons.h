#pragma once
// The OK and Cancel row of the small editing dialogs.
#include "model/flEstimateQuality.h"
#include "platform/flExceptions.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLayout>
#include <QPushButton>
#include <QObject>

// Appends the row to the dialog's layout; OK accepts (and is the default), Cancel rejects.
inline void AddOkCancelButtons(QDialog* dialog, QLayout* layout, QPushButton*& ok, const char* okName,
                               QPushButton*& cancel, const char* cancelName, bool okDefault = true)
{
    auto* buttons = new QDialogButtonBox(dialog);
    // The dialog's language data gives the captions again by the buttons' names.
    ok = buttons->addButton(LangText("TEditorDialogButtons", "btnOK.Caption"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QString::fromLatin1(okName));
    ok->setDefault(okDefault);
    cancel = buttons->addButton(LangText("TEditorDialogButtons", "btnCancel.Caption"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QString::fromLatin1(cancelName));
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
}
