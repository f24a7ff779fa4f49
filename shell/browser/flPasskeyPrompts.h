#pragma once
// The passkey prompts: where to store a new passkey (TfrmAddPasskey) and which passkey to sign
// in with (TfrmSelectPasskey). Both offer "Browser built-in" and close when the page's time-out
// elapses (on the web prompts' clock).
#include "shell/browser/flWebPrompts.h"
#include "shell/flWebPromptSeams.h"

#include <QString>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;

class TfrmAddPasskey : public TfrmWebTargetPrompt {
    Q_OBJECT
public:
    explicit TfrmAddPasskey(QWidget* owner = nullptr);
    // Fills the lists (the given database selected, else the first; the given folder, else the
    // top level) and the description (the relying party's name when none is given); starts the
    // time-out.
    void Fill(TFLPasskeyClient& client, const QString& databaseFingerprint, const QString& folderFingerprint,
              const QString& description);

    QPushButton* btnBrowser;

private:
    void UpdateTexts();
    TLangTexts siLang{QStringLiteral("TfrmAddPasskey"), &LangDispatcher()};
    bool FFilled = false;
    QString FRelyingParty, FUserName;
};

class TfrmSelectPasskey : public TfrmWebPrompt {
    Q_OBJECT
public:
    explicit TfrmSelectPasskey(QWidget* owner = nullptr);
    // One button per entry, in order; starts the time-out.
    void Fill(TFLPasskeyClient& client, const std::vector<TPasskeyChoice>& entries);
    int SelectedIndex() const { return FSelectedIndex; }

    QLabel* lblMainInstruction;
    QLabel* lblMessage;
    QScrollArea* ScrollBox1;
    QPushButton* btnSignIn;
    QPushButton* btnCancel;
    QPushButton* btnBrowser;

private:
    void UpdateTexts();
    TLangTexts siLang{QStringLiteral("TfrmSelectPasskey"), &LangDispatcher()};
    bool FFilled = false;
    QString FRelyingParty;
    int FSelectedIndex = 0;
};

int AskAddPasskey(QWidget* parent, TFLPasskeyClient& client, QString& databaseFingerprint, QString& folderFingerprint,
                  QString& description);
int AskSelectPasskey(QWidget* parent, TFLPasskeyClient& client, const std::vector<TPasskeyChoice>& entries, int& chosen);
