#include "shell/automation/flAutomationConsent.h"

#include "model/flInfoItems.h"
#include "services/flUtilities.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QTimer>

TfrmAutomationConsent::TfrmAutomationConsent(const QString& program, const QString& files, const QString& entryName,
                                             QWidget* owner)
    : TfrmDialogTemplate(owner)
{
    setObjectName(QStringLiteral("frmAutomationConsent"));
    setWindowTitle(QApplication::applicationDisplayName());
    lblMainInstruction = new QLabel(QStringLiteral("Another program asks for a stored password"), this);
    lblMainInstruction->setObjectName(QStringLiteral("lblMainInstruction"));
    QFont f = lblMainInstruction->font();
    f.setPointSizeF(f.pointSizeF() * 1.2);
    lblMainInstruction->setFont(f);
    lblText = new QLabel(this);
    lblText->setObjectName(QStringLiteral("lblText"));
    lblText->setTextFormat(Qt::PlainText);
    lblText->setWordWrap(true);
    lblText->setText(QStringLiteral("Program: %1\nEntry: %2\nFiles:\n%3").arg(program, entryName, files));
    btnAllow = new QPushButton(QStringLiteral("Allow"), this);
    btnAllow->setObjectName(QStringLiteral("btnAllow"));
    btnAlwaysAllow = new QPushButton(QStringLiteral("Always allow this program"), this);
    btnAlwaysAllow->setObjectName(QStringLiteral("btnAlwaysAllow"));
    btnDeny = new QPushButton(QStringLiteral("Deny"), this);
    btnDeny->setObjectName(QStringLiteral("btnDeny"));
    // A stray Enter must not hand the password out.
    btnDeny->setDefault(true);
    btnAllow->setAutoDefault(false);
    btnAlwaysAllow->setAutoDefault(false);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(12, 12, 12, 12);
    content->addWidget(lblMainInstruction);
    content->addWidget(lblText);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnAllow);
    buttons->addWidget(btnAlwaysAllow);
    buttons->addWidget(btnDeny);
    content->addLayout(buttons);
    FormLayout()->addLayout(content);

    connect(btnAllow, &QPushButton::clicked, this, [this] {
        FAnswer = TAutomationConsent::Allow;
        accept();
    });
    connect(btnAlwaysAllow, &QPushButton::clicked, this, [this] {
        FAnswer = TAutomationConsent::AlwaysAllow;
        accept();
    });
    connect(btnDeny, &QPushButton::clicked, this, [this] {
        FAnswer = TAutomationConsent::Deny;
        reject();
    });
    tmrTimeout = new QTimer(this);
    tmrTimeout->setObjectName(QStringLiteral("tmrTimeout"));
    tmrTimeout->setSingleShot(true);
    tmrTimeout->setInterval(kTimeoutMs);
    connect(tmrTimeout, &QTimer::timeout, this, [this] {
        FAnswer = TAutomationConsent::Deny;
        reject();
    });
    tmrTimeout->start();
}

TAutomationConsent AskAutomationConsent(const QString& program, const QString& files, const TInfo2Item& entry)
{
    TfrmAutomationConsent form(program, files, entry.ID());
    form.exec();
    return form.Answer();
}
