/*
 * Asks the user whether to allow access and reports the answer as a bool. ExecuteAccessPermission
 * runs the dialog modally over the active window, and any result other than mrAllow counts as a
 * refusal. The title contains the program's name and is therefore formatted in code, both when the
 * dialog is shown and when the language changes.
 */
#include "server/flPermission.h"

#include "platform/flFormat.h"
#include "services/_langman.h"
#include "services/flPromptBody.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <memory>

namespace {
constexpr int kWarningImage = 66; // the shared image list's warning picture
}

TfrmPermission::TfrmPermission(QWidget* owner) : TfrmDialogTemplate(owner)
{
    setObjectName(QStringLiteral("frmPermission"));
    const TPromptBody header = AddPromptBody(this, kWarningImage);
    imgIcon = header.Icon;
    lblTitle = header.Title;
    lblText = new QLabel(header.Body);
    lblText->setObjectName(QStringLiteral("lblText"));
    lblText->setWordWrap(true);
    header.Grid->addWidget(lblText, 1, 1);

    QHBoxLayout* row = AddPromptButtonRow(this);
    btnAllow = new QPushButton(row->parentWidget());
    btnAllow->setObjectName(QStringLiteral("btnAllow"));
    btnCancel = new QPushButton(row->parentWidget());
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Cancel is the default: a key press meant for another window must not allow access.
    btnCancel->setDefault(true);
    row->addWidget(btnAllow);
    row->addWidget(btnCancel);
    // The buttons end the dialog with its own result codes, and ExecuteAccessPermission compares
    // against mrAllow, so accept() would not do here.
    connect(btnAllow, &QPushButton::clicked, this, [this] { done(mrAllow); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancelled); });

    setMinimumWidth(440);
    siLang.OnChangeLanguage = [this] { UpdateTitle(); };
    siLang.Attach(this);
}

void TfrmPermission::UpdateTitle()
{
    lblTitle->setText(fl::Format(siLang.Tx("txtTitle"), {QStringLiteral("Ferrolock Keep 19")}));
}

void TfrmPermission::showEvent(QShowEvent* event)
{
    // The base runs first, so the window title and the heading set below are the ones that remain.
    TfrmDialogTemplate::showEvent(event);
    setWindowTitle(QApplication::applicationDisplayName());
    UpdateTitle();
}

bool ExecuteAccessPermission()
{
    // exec holds the modal-dialog counter up while the prompt runs.
    auto form = std::make_unique<TfrmPermission>(QApplication::activeWindow());
    return form->exec() == TfrmPermission::mrAllow;
}
