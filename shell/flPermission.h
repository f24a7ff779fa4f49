#pragma once
// The prompt that asks the user to allow further access after several entries were used within
// a very short time: someone else (a program, not the user) may be reading the database.
#include "services/flPromptBody.h"

class QLabel;
class QPushButton;

class TfrmPermission : public TfrmServerPrompt {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmPermission"), &LangDispatcher()};
    explicit TfrmPermission(QWidget* owner = nullptr);

    // Modal results of the two buttons.
    static constexpr int mrAllow = 4;
    static constexpr int mrCancelled = 2;

    QLabel* lblText;
    QPushButton* btnAllow;
    QPushButton* btnCancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UpdateTitle();
};

// Shows the prompt modally (the modal-dialog counter raised meanwhile); true on "Allow".
bool ExecuteAccessPermission();
