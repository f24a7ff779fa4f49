#pragma once
// The task dialog and the message box of the services: a description the caller fills in and
// Execute, which shows our own Qt dialog (main text, content, icon, custom buttons with their
// results, a default button, a verification check box, hyperlinks). A presenter can stand in for
// the real windows (tests, or a program without a screen).
#include <QIcon>
#include <QMessageBox>
#include <QString>
#include <functional>
#include <vector>

class QWidget;

// Dialog results, numbered as the callers store them.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
                          mrYes = 6, mrNo = 7, mrClose = 8 };

enum class TDialogIcon { None, Information, Warning, Error, Question, Custom };

// Common buttons (bit set).
enum : unsigned { tcbOk = 1, tcbYes = 2, tcbNo = 4, tcbCancel = 8, tcbRetry = 16, tcbClose = 32 };

struct TTaskDialogButton {
    QString Caption;
    int ModalResult = mrOk;
    bool Enabled = true;
};

class TTaskDialog {
public:
    QString Caption;
    QString Title;      // the main instruction
    QString Text;       // the content; may hold <a href="...">links</a> when EnableHyperlinks
    QString ExpandedText; // further details, shown on request; none when empty
    TDialogIcon MainIcon = TDialogIcon::None;
    QIcon CustomMainIcon;
    unsigned CommonButtons = 0;
    std::vector<TTaskDialogButton> Buttons; // custom buttons, left to right
    int DefaultButton = mrNone;             // the result of the default button
    QString VerificationText;               // no check box when empty
    bool VerificationChecked = false;
    bool EnableHyperlinks = false;
    int Tag = 0;
    int ModalResult = mrNone;

    // Called whenever the verification box changes (VerificationChecked already updated).
    std::function<void(TTaskDialog&)> OnVerificationClicked;
    std::function<void(TTaskDialog&, const QString& url)> OnHyperlinkClicked;
    // Called when a button is pressed; clearing canClose keeps the dialog open.
    std::function<void(TTaskDialog&, int modalResult, bool& canClose)> OnButtonClicked;

    void Clear();
    // Enables or disables a custom button while the dialog runs.
    void SetButtonEnabled(int index, bool enabled);
    // Shows the dialog modally; ModalResult holds the answer (mrCancel when closed).
    // True when the dialog was shown.
    bool Execute(QWidget* owner = nullptr);

    // What runs instead of the real window; nullptr restores the real one. The presenter may
    // change VerificationChecked (calling the handler as a click would) and returns the result.
    using TPresenter = std::function<int(TTaskDialog&)>;
    static void SetPresenter(TPresenter presenter);

    // Toggles the box as a click does (used by the window and by presenters).
    void ClickVerification(bool checked);
    // A press of the button with that result, as the window does it: runs OnButtonClicked and
    // returns whether the dialog closes.
    bool ClickButton(int modalResult);

private:
    friend class TTaskDialogForm;
    class TTaskDialogForm* FForm = nullptr;
};

// A message box: caption, text, icon and common buttons; returns the result of the pressed
// button. Goes through the same presenter hook as the task dialog (Title empty, Text the message).
int MessageDlg(QWidget* owner, const QString& caption, const QString& text, TDialogIcon icon,
               unsigned buttons = tcbOk, int defaultButton = mrNone);

// The width a window needs for the window manager to show its caption whole: the caption in the
// title bar's bold font and room for the frame's icon and buttons, at most three quarters of the
// screen.
int CaptionFitWidth(const QWidget* window, const QString& caption);

// Qt's message box, as wide as its caption needs: Qt leaves room for a caption of its own guess,
// and a window manager elides a longer one ("Ferr… 19"). Its static calls answer as Qt's do.
class TMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    static StandardButton information(QWidget* parent, const QString& title, const QString& text,
                                      StandardButtons buttons = Ok, StandardButton defaultButton = NoButton);
    static StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                  StandardButtons buttons = Ok, StandardButton defaultButton = NoButton);
    static StandardButton critical(QWidget* parent, const QString& title, const QString& text,
                                   StandardButtons buttons = Ok, StandardButton defaultButton = NoButton);
    static StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                   StandardButtons buttons = StandardButtons(Yes | No),
                                   StandardButton defaultButton = NoButton);

protected:
    // Qt fixes the box's size whenever its texts change; each time it is widened again.
    void resizeEvent(QResizeEvent* event) override;
};
