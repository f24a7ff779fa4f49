/*
 * Builds and runs the modal question that decides whether one program gets one stored password.
 * The constructor wires three buttons and a timeout to a single answer field; each handler sets
 * the field before it closes the dialog, and AskAutomationConsent reads it once exec returns. The
 * field starts as Deny, so a dialog closed in some other way still refuses.
 */
#include "shell/automation/flAutomationConsent.h"

#include "model/flInfoItems.h"
#include "services/flUtilities.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QFont>

TfrmAutomationConsent::TfrmAutomationConsent(const QString& program, const QString& files, const QString& entryName,
                                             QWidget* owner)
    : TfrmDialogTemplate(owner)
{
    setObjectName(QStringLiteral("frmAutomationConsent"));
    setWindowTitle(QApplication::applicationDisplayName());
    lblMainInstruction = new QLabel(this);
    lblMainInstruction->setObjectName(QStringLiteral("lblMainInstruction"));
    QFont f = lblMainInstruction->font();
    f.setPointSizeF(f.pointSizeF() * 1.2);
    lblMainInstruction->setFont(f);
    lblText = new QLabel(this);
    lblText->setObjectName(QStringLiteral("lblText"));
    // Program, entry and file names come from outside, so a name such as "<b>x</b>" is shown as it
    // stands and not read as markup.
    lblText->setTextFormat(Qt::PlainText);
    lblText->setWordWrap(true);
    FProgram = program;
    FFiles = files;
    FEntryName = entryName;
    btnAllow = new QPushButton(this);
    btnAllow->setObjectName(QStringLiteral("btnAllow"));
    btnAlwaysAllow = new QPushButton(this);
    btnAlwaysAllow->setObjectName(QStringLiteral("btnAlwaysAllow"));
    btnDeny = new QPushButton(this);
    btnDeny->setObjectName(QStringLiteral("btnDeny"));
    // A stray Enter must not hand the password out.
    btnDeny->setDefault(true);
    // Push buttons in a dialog are auto-default, and a focused one would take Enter away from
    // btnDeny.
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
    // The 30 seconds count from construction, just before AskAutomationConsent calls exec.
    tmrTimeout->start();
    siLang.OnChangeLanguage = [this] {
        // The three-argument arg fills its markers in one pass, so a file called "a%1.txt" keeps
        // its "%1".
        lblText->setText(siLang.Tx(QStringLiteral("txtDetails")).arg(FProgram, FEntryName, FFiles));
    };
    siLang.Attach(this);
    // The direct call makes sure the details are filled in before the dialog is shown.
    siLang.OnChangeLanguage();
}

TAutomationConsent AskAutomationConsent(const QString& program, const QString& files, const TInfo2Item& entry)
{
    TfrmAutomationConsent form(program, files, entry.ID());
    form.exec();
    return form.Answer();
}
