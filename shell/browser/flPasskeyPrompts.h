#pragma once
// The passkey prompts: where to store a new passkey (TfrmAddPasskey) and which passkey to sign
// in with (TfrmSelectPasskey). Both offer "Browser built-in" and close when the page's time-out
// elapses (on the web prompts' clock).
#include "services/_langman.h"
#include "services/flDialogTemplate.h"
#include "shell/flWebPromptSeams.h"

#include <QPoint>
#include <QString>
#include <cstdint>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;

class TfrmAddPasskey : public TfrmDialogTemplate {
    Q_OBJECT
public:
    explicit TfrmAddPasskey(QWidget* owner = nullptr);
    // Fills the lists (the given database selected, else the first; the given folder, else the
    // top level) and the description (the relying party's name when none is given); starts the
    // time-out.
    void Fill(TFLPasskeyClient& client, const QString& databaseFingerprint, const QString& folderFingerprint,
              const QString& description);
    bool HasDatabases() const;
    QString ChosenDatabase() const;
    QString ChosenFolder() const;
    // Checks the time-out (the timer's slot).
    void Timer1Timer();
    // Shows over the parent (0: the foreground window) and on top.
    void PlaceOver(QWidget* parent);

    QLabel* lblMainInstruction;
    QLabel* lblMessage;
    QComboBox* cbFrame;
    QComboBox* cbFolder;
    QLineEdit* edtDescription;
    QPushButton* btnCreate;
    QPushButton* btnCancel;
    QPushButton* btnBrowser;
    QTimer* Timer1;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void cbFrameChange();
    void UpdateButtons();
    void UpdateTexts();
    TLangTexts siLang{QStringLiteral("TfrmAddPasskey"), &LangDispatcher()};
    bool FFilled = false;
    QString FRelyingParty, FUserName;
    QString FTarget;
    QPoint FPlace;
    bool FPlaced = false;
    uint32_t FTimeout = 60000;
    uint32_t FStarted = 0;
};

class TfrmSelectPasskey : public TfrmDialogTemplate {
    Q_OBJECT
public:
    explicit TfrmSelectPasskey(QWidget* owner = nullptr);
    // One button per entry, in order; starts the time-out.
    void Fill(TFLPasskeyClient& client, const std::vector<TPasskeyChoice>& entries);
    int SelectedIndex() const { return FSelectedIndex; }
    void Timer1Timer();
    // Shows over the parent (0: the foreground window) and on top.
    void PlaceOver(QWidget* parent);

    QLabel* lblMainInstruction;
    QLabel* lblMessage;
    QScrollArea* ScrollBox1;
    QPushButton* btnSignIn;
    QPushButton* btnCancel;
    QPushButton* btnBrowser;
    QTimer* Timer1;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UpdateTexts();
    TLangTexts siLang{QStringLiteral("TfrmSelectPasskey"), &LangDispatcher()};
    bool FFilled = false;
    QString FRelyingParty;
    QPoint FPlace;
    bool FPlaced = false;
    int FSelectedIndex = 0;
    uint32_t FTimeout = 60000;
    uint32_t FStarted = 0;
};

int AskAddPasskey(QWidget* parent, TFLPasskeyClient& client, QString& databaseFingerprint, QString& folderFingerprint,
                  QString& description);
int AskSelectPasskey(QWidget* parent, TFLPasskeyClient& client, const std::vector<TPasskeyChoice>& entries, int& chosen);
