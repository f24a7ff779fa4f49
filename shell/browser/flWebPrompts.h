#pragma once
// The prompts about log-ins a web page produced: create an entry in a chosen database and folder
// (TfrmAddEntry) and update the stored password of a known log-in (TfrmUpdatePassword). The
// database and folder lists carry fingerprints, never pointers: a database may close while the
// prompt waits.
#include "services/flDialogTemplate.h"

#include <QString>
#include <cstdint>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class TInfo2Item;

// The 32-bit millisecond tick of the prompts' auto-close; tests set a clock of their own.
std::function<uint32_t()>& WebPromptClock();

class TfrmAddEntry : public TfrmDialogTemplate {
    Q_OBJECT
public:
    explicit TfrmAddEntry(QWidget* owner = nullptr);
    // Fills the lists (the given database selected, else the first; the given folder, else the
    // top level) and the edits from the entry; starts the 30-second time-out.
    void Fill(TInfo2Item* entry, const QString& databaseFingerprint, const QString& folderFingerprint);
    bool HasDatabases() const;
    QString ChosenDatabase() const;
    QString ChosenFolder() const;
    // Checks the time-out (the timer's slot).
    void Timer1Timer();

    QLabel* lblMainInstruction;
    QLabel* lblMessage;
    QComboBox* cbFrame;
    QComboBox* cbFolder;
    QLineEdit* edtDescription;
    QLineEdit* edtUsername;
    QLineEdit* edtPassword;
    QPushButton* btnCreate;
    QPushButton* btnCancel;
    QPushButton* btnIgnore;
    QTimer* Timer1;

private:
    void cbFrameChange();
    void UpdateButtons();
    QString FTargetFolder;
    uint32_t FStarted = 0;
};

class TfrmUpdatePassword : public TfrmDialogTemplate {
    Q_OBJECT
public:
    explicit TfrmUpdatePassword(QWidget* owner = nullptr);
    void Fill(TInfo2Item* stored, TInfo2Item* captured);

    QLabel* lblMainInstruction;
    QLabel* lblMessage;
    QLabel* lblText;
    QLineEdit* edtPassword;
    QPushButton* btnUpdate;
    QPushButton* btnCancel;
    // The two lines before shortening (tests).
    QStringList Lines;
};

int AskAddEntry(QWidget* parent, TInfo2Item* entry, QString& databaseFingerprint, QString& folderFingerprint);
bool AskUpdatePassword(QWidget* parent, TInfo2Item* stored, TInfo2Item* captured);
// Puts both into the web credential prompts.
void RegisterWebCredentialPrompts();
void UnregisterWebCredentialPrompts();
