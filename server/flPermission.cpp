#include "server/flPermission.h"

#include "platform/flFormat.h"
#include "services/_langman.h"
#include "services/flIconCatalogue.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <memory>

namespace {
constexpr int kWarningImage = 66; // the shared image list's warning picture
}

TfrmPermission::TfrmPermission(QWidget* owner) : TfrmDialogTemplate(owner)
{
    setObjectName(QStringLiteral("frmPermission"));
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("pnlBody"));
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(16, 16, 16, 8);
    grid->setHorizontalSpacing(12);

    imgIcon = new QLabel(body);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    imgIcon->setPixmap(CatalogueIcon(TIconSet::Main, kWarningImage).pixmap(32, 32));
    lblTitle = new QLabel(body);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->setWordWrap(true);
    QFont bold = lblTitle->font();
    bold.setBold(true);
    lblTitle->setFont(bold);
    lblText = new QLabel(body);
    lblText->setObjectName(QStringLiteral("lblText"));
    lblText->setWordWrap(true);
    lblText->setText(QStringLiteral(
        "Several entries were accessed within a very short time. If it was you, click \"Allow\" to continue. "
        "If it was not you, cancel and scan your computer for malware."));
    // The icon stands level with the first label.
    grid->addWidget(imgIcon, 0, 0, Qt::AlignTop);
    grid->addWidget(lblTitle, 0, 1);
    grid->addWidget(lblText, 1, 1);
    grid->setColumnStretch(1, 1);

    auto* buttons = new QWidget(this);
    buttons->setObjectName(QStringLiteral("pnlButtons"));
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(16, 8, 16, 16);
    btnAllow = new QPushButton(QStringLiteral("Allow"), buttons);
    btnAllow->setObjectName(QStringLiteral("btnAllow"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"), buttons);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Cancel is the default: a key press meant for another window must not allow access.
    btnCancel->setDefault(true);
    row->addStretch();
    row->addWidget(btnAllow);
    row->addWidget(btnCancel);
    connect(btnAllow, &QPushButton::clicked, this, [this] { done(mrAllow); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancelled); });

    FormLayout()->addWidget(body);
    FormLayout()->addWidget(buttons);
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
