#pragma once
// The on-screen keyboard: a small tool window of 68 clickable keys that types into the password
// fields of the client's own dialogs, so that a master password can be entered without the
// physical keyboard. The keys are physical key positions; their captions come from the current
// keyboard layout at the latched level. The client's build sends each key as key events to the
// target edit; the keyboard program derives from the form and types into other programs.
#include "services/flLangTexts.h"
#include "shell/keyboard/flKeyboardLayouts.h"

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QAction;
class QTimer;
class QToolButton;

// The keyboard's messages: its visibility broadcast (an application-wide signal, see
// TKeyboardBroadcast) and the request of a later start to come to the front.
constexpr uint32_t WM_VKBD_STATE = 0x070F;
constexpr uint32_t WM_VKBD_RESTORE = 0x080F;

enum TKeyKind {
    kkChar, kkBack, kkDelete, kkTab, kkEnter, kkPageUp, kkPageDown, kkHome, kkEnd,
    kkLeft, kkUp, kkRight, kkDown, kkShift, kkCtrl, kkAlt, kkAltGr, kkCaps, kkNone
};

// One cell of the key table: the xkb name of the physical key and what it does. The right Alt
// cell turns into AltGr where the layout has a third level.
struct TKeyCell {
    const char* Name = nullptr;
    TKeyKind Kind = kkNone;
};
constexpr int kKeyRows = 5;
constexpr int kKeyColumns = 15;
using TKeyTable = std::array<std::array<TKeyCell, kKeyColumns>, kKeyRows>;
// Five rows of fifteen cells in reading order; empty cells have no name.
const TKeyTable& KeyTable();

// Where the keyboard keeps its placement and options ("PosLeft", "EmulateCursors", ...).
class IKeyboardSettings {
public:
    virtual ~IKeyboardSettings() = default;
    virtual bool Has(const QString& name) const = 0;
    virtual int ReadInteger(const QString& name, int def) const = 0;
    virtual void WriteInteger(const QString& name, int value) = 0;
};
// The options file's section "Virtual Keyboard" (nothing is kept while the options file is
// not loaded).
std::unique_ptr<IKeyboardSettings> OptionsKeyboardSettings();

// The two options of the settings menu, shared by every keyboard window of the run.
extern bool EmulateCursors;
extern bool DisablePressEffect;

class TfrmVirtualKbd : public QWidget {
    Q_OBJECT
public:
    // layouts: the keyboard layouts to show (the platform's when none is given).
    TfrmVirtualKbd(QWidget* owner, std::unique_ptr<IKeyboardSettings> settings,
                   std::unique_ptr<fl::TKeyboardLayouts> layouts = {});
    ~TfrmVirtualKbd() override;

    void SetTarget(QWidget* form, QWidget* edit);
    QWidget* TargetForm() const { return FTargetForm; }
    QWidget* TargetEdit() const { return FTargetEdit; }

    // The button of a table cell (row and column from 0); nullptr for an empty cell.
    QToolButton* Button(int row, int column) const;
    int KeyWidth() const { return FKeyWidth; }
    int KeyHeight() const { return FKeyHeight; }
    bool ShiftDown() const { return FShiftDown; }
    bool CtrlDown() const { return FCtrlDown; }
    bool AltDown() const { return FAltDown; }
    bool CapsDown() const { return FCapsDown; }
    int LocaleID() const { return FLocaleID; }
    fl::TKeyboardLayouts* Layouts() const { return FLayouts.get(); }

    // What a key shows ("&" doubled) and the character it gives, for the current group and the
    // latched modifiers.
    QString KeyCaption(int row, int column) const;
    QString KeyChar(int row, int column) const;
    // A click on a key (also what the buttons do).
    void KeyClick(int row, int column);
    void UpdateKeyCaptions();
    // Shows a key's caption whole within the key (see the definition); the caption itself stays
    // in the key's property "caption".
    void FitKeyCaption(QToolButton* key, const QString& caption);
    void LanguageItemClick(int group);
    // The 100 ms timer's work: Caps Lock and the layout of the keyboard follow the system's.
    void SyncKeyboardState();
    void SaveSettings();

    QWidget* pnlWork = nullptr;
    QWidget* StatusBar = nullptr;
    QLabel* lblLangId = nullptr;
    QLabel* lblSettings = nullptr;
    QLabel* Label1 = nullptr;
    QMenu* popLangs = nullptr;
    QMenu* popSettings = nullptr;
    QAction* tbEmulateCursors = nullptr;
    QAction* tbDisablePressEffect = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    // Whether a key may act now: the client needs a target edit except for Tab, Enter and Caps Lock.
    virtual bool CanAct(TKeyKind kind) const;
    // Sends a key (not a modifier) to the target; false makes the keyboard beep.
    virtual bool SendKey(int row, int column, TKeyKind kind, const QString& character);
    // Caps Lock was clicked; the client keeps its own state (the program sends the key).
    virtual void ToggleCaps();
    // Before a key acts: the client brings the target form back to the front.
    virtual void PrepareTarget();
    virtual void FormShow();
    virtual void FormHide();

    void ReleaseModifiers();
    // Moves the pointer to a random point of the key area at least 20 pixels inside its edges.
    void MovePointerIntoKeys();
    static void Beep();

    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool event(QEvent* e) override; // WM_VKBD_RESTORE
    bool eventFilter(QObject* watched, QEvent* event) override;

    bool FShiftDown = false;
    bool FAltDown = false;
    bool FCtrlDown = false;
    bool FCapsDown = false;

private:
    TLangTexts siLang{QStringLiteral("TfrmVirtualKbd"), &LangDispatcher()};
    void LoadSettings();
    void CreateKeyButtons();
    void InitScatterGeometry();
    void BuildLanguageMenu();
    void LayoutStatusBar();
    int StatusHeight() const;
    void UpdateModifierButtons();
    TKeyKind KindOf(int row, int column) const;
    void PlaceBesideTarget();
    void ActiveControlChange(QWidget* now);
    void DrawDecoys(const QPoint& mouse);

    std::unique_ptr<IKeyboardSettings> FSettings;
    std::unique_ptr<fl::TKeyboardLayouts> FLayouts;
    QPointer<QWidget> FTargetForm;
    QPointer<QWidget> FTargetEdit;
    int FLocaleID = 0;
    bool FServerCaps = false;
    std::array<std::array<QToolButton*, kKeyColumns>, kKeyRows> Buttons{};
    QToolButton* FCapsBtn = nullptr;
    QWidget* FDecoyLayer = nullptr;
    int FKeyWidth = 30;
    int FKeyHeight = 26;
    bool FResizing = false;
    bool FSaved = false;
    QMetaObject::Connection FFocusHook;

};

// The client's keyboard service: one keyboard window, made on first use. A form and its edit
// may be nil; a given form takes the focus, then its edit.
void ShowVirtualKeyboard(QWidget* form, QWidget* edit);
// Hides the keyboard and releases it.
void HideVirtualKeyboard();
// The keyboard window while there is one.
TfrmVirtualKbd* VirtualKeyboardWindow();
// Registers the two routines as the password forms' keyboard service.
void RegisterVirtualKeyboard();
// Layouts for the next keyboard window (tests); nullptr: the platform's.
void SetVirtualKeyboardLayouts(std::function<std::unique_ptr<fl::TKeyboardLayouts>()> factory);
