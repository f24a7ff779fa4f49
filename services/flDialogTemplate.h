#pragma once
// The base of the small modal dialogs: the product header with the logo above the dialog's own
// content, and the modal-dialog counter held up while the dialog runs modally.
#include "model/flEstimateQuality.h"
#include "services/flLangTexts.h"

#include <QColor>
#include <QDialog>
#include <QLabel>
#include <QWidget>

class QFrame;
class QVBoxLayout;
class TSvgImage;

// Colour of the header panels; the main window sets it when the style changes.
inline const QColor HeaderColorLight(13, 78, 136);
inline const QColor HeaderColorDark(3, 10, 20);
QColor HeaderColor();
void SetHeaderColor(const QColor& color);

// Centres a window on the main window when it is visible, else on the screen.
void CenterOnMainForm(QWidget* window);
// The main window; the shell registers it at start.
QWidget* MainForm();
void SetMainForm(QWidget* form);
// Shows a window that stands for the main window while a long command runs (progress, please
// wait): owned by the main window for the window system (above it, no taskbar button of its own,
// the focus back there when it goes), but not its child, so disabling or hiding the main window
// leaves it alone. It does not take the keyboard: keys typed meanwhile stay with the main window.
void ShowStandInWindow(QWidget* window);
// Shows a window without taking the keyboard from whoever has it, also a window that was shown
// before (whose native window would otherwise ask the window manager for the focus again).
void ShowWithoutActivating(QWidget* window);
// A window shown by ShowStandInWindow.
bool IsStandInWindow(const QWidget* window);

class TfrmDialogTemplate : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDialogTemplate(QWidget* owner = nullptr);

    // Runs modally with the modal-dialog counter raised, also when the dialog ends by exception.
    int exec() override;

    // The form's top-to-bottom layout; the header is its first item.
    QVBoxLayout* FormLayout() const { return FLayout; }

protected:
    // Keeps the header on top and centres the dialog on the main window when the program shows it.
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

    QFrame* FHeader;
    TSvgImage* imgLogotop;

private:
    void KeepRowMargins();
    QVBoxLayout* FLayout;
};

// "Show virtual keyboard" link of the password dialogs. A click flips its tag between 0 and 1
// and opens or closes the on-screen keyboard for the dialog; the keyboard's visibility
// broadcast updates caption and tag.
class TVirtualKeyboardLink : public QLabel {
    Q_OBJECT
public:
    explicit TVirtualKeyboardLink(QWidget* parent = nullptr);
    int Tag() const { return FTag; }

    // The on-screen keyboard of the shell; registered at start (nothing happens without one).
    using TKeyboardHook = void (*)(QWidget* form, QWidget* focusedEdit);
    static void SetKeyboardHooks(TKeyboardHook show, TKeyboardHook hide);
    // True once the hooks are set (forms hide their link until then).
    static bool HasKeyboard();
    // Whether the keyboard window last said it is shown; opening and closing it for a form
    // (false when no keyboard is registered).
    static bool KeyboardShown();
    static bool ShowKeyboard(QWidget* form, QWidget* focusedEdit);
    static bool HideKeyboard(QWidget* form, QWidget* focusedEdit);

public slots:
    // The keyboard window's broadcast: 1 when it shows itself, 0 when it hides.
    void KeyboardVisibilityChanged(int wParam);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateText();
    int FTag = 0;
    TLangTexts siLang{QStringLiteral("TVirtualKeyboardLink"), &LangDispatcher()};
};

// The application-wide broadcast of the on-screen keyboard's visibility (0x070F).
class TKeyboardBroadcast : public QObject {
    Q_OBJECT
public:
    static TKeyboardBroadcast& Instance();
signals:
    void KeyboardVisibilityChanged(int wParam);
};
