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
class TInfo2Items;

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

class QAction;
class QCheckBox;
class QMenu;
class QToolButton;

// The desktop's foreground window and handing the foreground back to a window: X11 through the
// window manager, nothing elsewhere. Tests set their own.
struct TPromptForeground {
    std::function<uint32_t()> Current;
    std::function<void(uint32_t window)> Activate;
};
TPromptForeground& WebPromptForeground();

class TfrmAddPassword : public TfrmDialogTemplate {
    Q_OBJECT
public:
    explicit TfrmAddPassword(QWidget* owner = nullptr);
    // The active database's folders (the view's current folder selected) and the entry's values.
    void Fill(TInfo2Item* entry);
    // The chosen folder's fingerprint; empty for the top level.
    QString ChosenFolder() const;
    // The two ignore patterns of the entry's address as filled in: its directory and its host.
    QString IgnoreURLPattern() const { return FIgnoreURL; }
    QString IgnoreSitePattern() const { return FIgnoreSite; }
    // Checks the time-out (the timer's slot); every edit restarts it.
    void Timer1Timer();
    // The form's values into the entry.
    void WriteTo(TInfo2Item* entry) const;
    // The entry's own editor for the entry, as if its database were local; the form shows the
    // result.
    void btnAdvancedClick();

    QComboBox* cbGroup;
    QLineEdit* PassIDEdit;
    QLineEdit* WebSiteEdit;
    QLineEdit* LoginEdit;
    QLineEdit* PassEdit;
    QLineEdit* edtWndTitle;
    QCheckBox* chkDoNotAddon;
    QPushButton* btnAdvanced;
    QPushButton* btnAdd;
    // "Ignore this URL", split: its menu offers both patterns.
    QToolButton* btnIgnoreURL;
    QMenu* pmIgnoreURL;
    QAction* actIgnoreURL;
    QAction* actIgnoreSite;
    QPushButton* btnCancel;
    QTimer* Timer1;

private:
    void Restart();
    void UpdateButtons();
    void ShowEntry(const TInfo2Item* entry);
    TInfo2Item* FInfoItem = nullptr;
    uint32_t FStarted = 0;
    QString FIgnoreURL, FIgnoreSite;
};

// A captured log-in offered as a new entry of the active database. True on "Add" (the edits in
// the entry, folder the chosen folder's items, looked up after the prompt); "Ignore this URL"
// and "Ignore this website" add their pattern and answer false.
bool AskAddPassword(uint32_t targetWindow, TInfo2Item* entry, TInfo2Items*& folder);
int AskAddEntry(QWidget* parent, TInfo2Item* entry, QString& databaseFingerprint, QString& folderFingerprint);
bool AskUpdatePassword(QWidget* parent, TInfo2Item* stored, TInfo2Item* captured);
// Puts both into the web credential prompts.
void RegisterWebCredentialPrompts();
void UnregisterWebCredentialPrompts();
