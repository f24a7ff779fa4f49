#pragma once
// The question before a stored password goes to a program the user has not allowed yet.
#include "services/flDialogTemplate.h"
#include "shell/automation/flAutomationImpl.h"

class QPushButton;
class QTimer;

class TfrmAutomationConsent : public TfrmDialogTemplate {
    Q_OBJECT
public:
    // Unanswered this long, the question is answered "Deny".
    static constexpr int kTimeoutMs = 30000;

    TfrmAutomationConsent(const QString& program, const QString& files, const QString& entryName,
                          QWidget* owner = nullptr);
    TAutomationConsent Answer() const { return FAnswer; }

    QLabel* lblMainInstruction;
    QLabel* lblText;
    QPushButton* btnAllow;
    QPushButton* btnAlwaysAllow;
    QPushButton* btnDeny;
    QTimer* tmrTimeout;

private:
    TLangTexts siLang{QStringLiteral("TfrmAutomationConsent"), &LangDispatcher()};
    QString FProgram, FFiles, FEntryName;
    TAutomationConsent FAnswer = TAutomationConsent::Deny;
};

// Shows the question modally; Deny when closed, cancelled or left alone.
TAutomationConsent AskAutomationConsent(const QString& program, const QString& files, const TInfo2Item& entry);
