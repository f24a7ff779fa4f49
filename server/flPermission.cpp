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
    lblText->setText(QStringLiteral(
        "Several entries were accessed within a very short time. If it was you, click \"Allow\" to continue. "
        "If it was not you, cancel and scan your computer for malware."));
    header.Grid->addWidget(lblText, 1, 1);

    QHBoxLayout* row = AddPromptButtonRow(this);
    btnAllow = new QPushButton(QStringLiteral("Allow"), row->parentWidget());
    btnAllow->setObjectName(QStringLiteral("btnAllow"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"), row->parentWidget());
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Cancel is the default: a key press meant for another window must not allow access.
    btnCancel->setDefault(true);
    row->addWidget(btnAllow);
    row->addWidget(btnCancel);
    connect(btnAllow, &QPushButton::clicked, this, [this] { done(mrAllow); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancelled); });

    setMinimumWidth(440);
}

void TfrmPermission::showEvent(QShowEvent* event)
{
    TfrmDialogTemplate::showEvent(event);
    setWindowTitle(QApplication::applicationDisplayName());
    lblTitle->setText(fl::Format(QStringLiteral("%s needs your permission to continue."),
                                 {QStringLiteral("Ferrolock Keep 19")}));
}

bool ExecuteAccessPermission()
{
    // exec holds the modal-dialog counter up while the prompt runs.
    auto form = std::make_unique<TfrmPermission>(QApplication::activeWindow());
    return form->exec() == TfrmPermission::mrAllow;
}
