#pragma once
// The prompts about log-ins a web page produced: create an entry in a chosen database and folder
// (TfrmAddEntry) and update the stored password of a known log-in (TfrmUpdatePassword). The
// database and folder lists carry fingerprints, never pointers: a database may close while the
// prompt waits.
#include "services/flDialogTemplate.h"

#include <QString>
#include <cstdint>
#include <functional>

#include <QPoint>
#include <QRect>
#include <QSize>

class QComboBox;
class QDialog;
class QFormLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;
class TInfo2Item;
class TInfo2Items;

// The 32-bit millisecond tick of the prompts' auto-close; tests set a clock of their own.
std::function<uint32_t()>& WebPromptClock();
// The tick by that clock.
uint32_t WebPromptNow();

// ---- Shared by the prompts that store something in a chosen database and folder ----
// "Ferrolock Keep 19 - second".
QString WebPromptCaption(const QString& second);
// A button that ends the dialog with the result.
QPushButton* AddWebPromptButton(QHBoxLayout* row, QDialog* form, const QString& name, const QString& caption,
                                int result);
// The prompt's own panel below the header, with margins; the main instruction comes first, in
// the larger bold type.
QVBoxLayout* AddWebPromptPanel(TfrmDialogTemplate* form, QLabel* mainInstruction);
// A form row whose label the language data names by the field ("<field>.Label").
void AddWebPromptRow(QFormLayout* fields, QWidget* field);
// The open databases: every tab after Home whose view is loaded and not locked, in tab order;
// text the local file's name, image its location's, data its fingerprint. The given database is
// selected, else the first; the box's signals stay quiet while it is filled.
void FillWebPromptDatabases(QComboBox* cbFrame, const QString& databaseFingerprint);
// The folder tree of that database with the view's images (fingerprints beside the list's
// pointers, which die with the database); the given folder selected, else the top level.
void FillWebPromptFolders(QComboBox* cbFolder, const QString& databaseFingerprint, const QString& folderFingerprint);
// The chosen folder's fingerprint; empty for the top level.
QString WebPromptFolder(const QComboBox* cbFolder);

// A prompt a page raised: it closes with 5 when its time-out elapses, and once placed over a
// parent it shows there, on top.
class TfrmWebPrompt : public TfrmDialogTemplate {
    Q_OBJECT
public:
    explicit TfrmWebPrompt(QWidget* owner = nullptr);
    // Checks the time-out (the timer's slot).
    void Timer1Timer();
    // Shows over the parent (0: the foreground window) and on top.
    void PlaceOver(QWidget* parent);

    QTimer* Timer1;

protected:
    void showEvent(QShowEvent* event) override;
    // Starts the time-out (milliseconds on the prompts' clock).
    void StartTimeout(uint32_t timeout);

private:
    QPoint FPlace;
    bool FPlaced = false;
    uint32_t FTimeout = 0;
    uint32_t FStarted = 0;
};

// A prompt that stores something in a chosen database and folder under a description: the lists,
// the description, Create (1), Cancel (2) and one more button on the left. Create waits for a
// database, a folder and a description.
class TfrmWebTargetPrompt : public TfrmWebPrompt {
    Q_OBJECT
public:
    explicit TfrmWebTargetPrompt(QWidget* owner = nullptr);
    bool HasDatabases() const;
    QString ChosenDatabase() const;
    QString ChosenFolder() const;

    QLabel* lblMainInstruction;
    QLabel* lblMessage;
    QComboBox* cbFrame;
    QComboBox* cbFolder;
    QLineEdit* edtDescription;
    QPushButton* btnCreate;
    QPushButton* btnCancel;

protected:
    // Lays the prompt out once the prompt's own fields (after the description) exist; returns the
    // left button.
    QPushButton* LayOut(std::initializer_list<QWidget*> moreFields, const QString& leftButton, int leftResult,
                        int spacingAboveButtons);
    // The lists: the given database selected, else the first; the given folder, else the top level.
    void FillTargets(const QString& databaseFingerprint, const QString& folderFingerprint);
    void cbFrameChange();
    void UpdateButtons();

private:
    QLabel* FChoose;
    QString FTargetFolder;
};

class TfrmAddEntry : public TfrmWebTargetPrompt {
    Q_OBJECT
public:
    explicit TfrmAddEntry(QWidget* owner = nullptr);
    // Fills the lists and the edits from the entry; starts the 30-second time-out.
    void Fill(TInfo2Item* entry, const QString& databaseFingerprint, const QString& folderFingerprint);

    QLineEdit* edtUsername;
    QLineEdit* edtPassword;
    QPushButton* btnIgnore;

private:
    void UpdateTexts();
    TLangTexts siLang{QStringLiteral("TfrmAddEntry"), &LangDispatcher()};
    QString FURL; // null until filled
};

class TfrmUpdatePassword : public TfrmDialogTemplate {
    Q_OBJECT
public:
    explicit TfrmUpdatePassword(QWidget* owner = nullptr);
    void Fill(TInfo2Item* stored, TInfo2Item* captured);

    QLabel* lblMainInstruction;
    QLabel* lblMessage;
    // The captured entry's large image beside the two lines.
    QLabel* imgEntryIcon;
    QLabel* lblText;
    QLineEdit* edtPassword;
    QPushButton* btnUpdate;
    QPushButton* btnCancel;
    // The two lines before shortening (tests).
    QStringList Lines;

private:
    TLangTexts siLang{QStringLiteral("TfrmUpdatePassword"), &LangDispatcher()};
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
    // The window's frame on the screen; empty when it is gone.
    std::function<QRect(uint32_t window)> Rect;
};
TPromptForeground& WebPromptForeground();

// Where a prompt of that size goes over its parent: centred over the parent's frame, then kept
// inside the screen, its left and top edge last; centred on the screen without a parent.
QPoint PromptOverParentPosition(const QRect& parent, const QSize& size, const QRect& screen);
// Where the prompt goes by that rule: over the parent widget, else over the desktop's foreground
// window, which then owns the prompt. The form is sized to its content first.
QPoint PlacePromptOverParent(QDialog* form, QWidget* parent);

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
    // The password's quality: the bar and its text, following every change of the password.
    QLabel* Image1;
    QLabel* lblSecsToCrack;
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

    // The score the bar shows.
    int QualityScore() const { return FQualityScore; }

private:
    void Restart();
    void UpdateButtons();
    void UpdateQuality();
    void ShowEntry(const TInfo2Item* entry);
    void UpdateTexts();
    TLangTexts siLang{QStringLiteral("TfrmAddPassword"), &LangDispatcher()};
    TInfo2Item* FInfoItem = nullptr;
    uint32_t FStarted = 0;
    int FQualityScore = 0;
    QString FIgnoreURL, FIgnoreSite;
};

// A captured log-in offered as a new entry of the active database. True on "Add" (the edits in
// the entry, folder the chosen folder's items, looked up after the prompt); "Ignore this URL"
// and "Ignore this website" add their pattern and answer false.
bool AskAddPassword(uint32_t targetWindow, TInfo2Item* entry, TInfo2Items*& folder);
int AskAddEntry(QWidget* parent, TInfo2Item* entry, QString& databaseFingerprint, QString& folderFingerprint);
bool AskUpdatePassword(QWidget* parent, TInfo2Item* stored, TInfo2Item* captured);
