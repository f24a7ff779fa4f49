// The auto-type input on an X11 display (XTest and the keyboard's keymap), and the service that
// the main window's hot keys reach.
#include "platform/flExceptions.h"
#include "platform/flProductName.h"
#include "platform/flX11Foreground.h"
#include "platform/flX11Typing.h"
#include "services/flTaskDialog.h"
#include "services/flUtilitiesClipboard.h"
#include "shell/flAutoTypeSeams.h"
#include "shell/flEntryToolSeams.h"
#include "shell/flMainFrameAutoType.h"

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace {

constexpr uint32_t XK_Control_L = 0xffe3, XK_Shift_L = 0xffe1, XK_Insert = 0xff63, XK_Delete = 0xffff;
constexpr int kKeyHoldMs = 10;
// How much longer a paste waits for the target to read the clipboard.
constexpr int kPasteGraceMs = 2000;
// How often a pause looks whether the focus is still in the typing's window.
constexpr int kFocusWatchMs = 20;
// How long the first key waits for the window a command activated to take the focus (a window
// manager does it in its own time).
constexpr int kActivationWaitMs = 2000;
// How long an asked window may take to get the focus while the window manager has named no other
// window active: a loaded machine's manager answers a click late.
constexpr int kFocusArrivalWaitMs = 8000;

uint32_t NamedKeysym(const QString& name)
{
    static const struct {
        const char* Name;
        uint32_t Keysym;
    } keys[] = {{"<TAB>", 0xff09},        {"<ENTER>", 0xff0d},    {"<SPACE>", 0x20},       {"<ARROW_LEFT>", 0xff51},
                {"<ARROW_UP>", 0xff52},   {"<ARROW_RIGHT>", 0xff53}, {"<ARROW_DOWN>", 0xff54}, {"<HOME>", 0xff50},
                {"<END>", 0xff57},        {"<DELETE>", 0xffff},   {"<BACKSPACE>", 0xff08}};
    for (const auto& k : keys)
        if (name.compare(QLatin1String(k.Name), Qt::CaseInsensitive) == 0) return k.Keysym;
    return 0;
}

// Our own window that holds the keyboard focus; null when the focus is elsewhere.
QWidget* OwnWindowWithFocus()
{
    const uint32_t focus = fl::X11KeyboardTarget().FocusTopLevel;
    if (!focus) return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->internalWinId() && fl::X11TopLevelOf(uint32_t(w->internalWinId())) == focus) return w;
    return nullptr;
}

// Keeps a notice above the client's other windows while it shows: one of them shown or activated
// later (the user's click into the client, the tray) would cover it where no window manager keeps
// "stay on top" windows above.
class TKeepAbove : public QObject {
public:
    explicit TKeepAbove(QWidget* ANotice) : QObject(ANotice), FNotice(ANotice) { qApp->installEventFilter(this); }
    ~TKeepAbove() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if ((e->type() != QEvent::Show && e->type() != QEvent::WindowActivate) || watched == FNotice ||
            !watched->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(watched);
        if (!w->isWindow() || (w->windowType() != Qt::Window && w->windowType() != Qt::Dialog) || !FNotice->isVisible())
            return false;
        // Queued: the other window's own map and raise go out first.
        QTimer::singleShot(0, FNotice, [notice = FNotice] { notice->raise(); });
        return false;
    }

private:
    QWidget* FNotice;
};

class TX11AutoTypeInput : public IAutoTypeInput {
public:
    QString UnavailableReason() override
    {
        const QString reason = fl::X11TypingUnavailableReason();
        if (!reason.isEmpty()) return reason;
        return Typer().Available() ? QString() : Typer().Reason();
    }
    void PressNamedKey(const QString& AName) override
    {
        if (const uint32_t ks = NamedKeysym(AName)) {
            EnsureOnTarget();
            Check(Typer().Chord({}, ks, kKeyHoldMs));
        }
    }
    void ClearField() override
    {
        EnsureOnTarget();
        Check(Typer().Chord({XK_Control_L}, 'a'));
        EnsureOnTarget();
        Check(Typer().Chord({}, XK_Delete));
    }
    void PasteKeys(bool ACtrlV) override
    {
        EnsureOnTarget();
        Check(ACtrlV ? Typer().Chord({XK_Control_L}, 'v', kKeyHoldMs) : Typer().Chord({XK_Shift_L}, XK_Insert, kKeyHoldMs));
    }
    void TypeCharacters(const QString& AText, int ABetweenMs, bool AUnicodeOnly) override
    {
        fl::TX11Typer::TTypingPace pace;
        pace.HoldMs = kKeyHoldMs;
        pace.BetweenMs = ABetweenMs;
        pace.AllThroughSpare = AUnicodeOnly;
        bool left = false;
        pace.Proceed = [this, &left] {
            left = !OnTarget();
            return !left;
        };
        const bool typed = Typer().TypePaced(AText, pace);
        if (left) throw EAutoTypeFocusLeft();
        Check(typed);
    }
    void BeginOneWindow() override
    {
        if (FOneWindowDepth++ > 0) return;
        FTargetFixed = false;
        FAsked = AskedAutoTypeTarget();
        if (FAsked.Kind == TAutoTypeTarget::TKind::Focus) {
            FTarget = FAsked.AskedFocus;
            FTargetFixed = true;
        } else if (FAsked.Kind == TAutoTypeTarget::TKind::Window) {
            // Already there: the pauses before the first key watch it as well.
            const fl::TX11KeyboardTarget now = fl::X11KeyboardTarget();
            if (fl::X11KeyboardIn(now, FAsked.Window) && fl::X11KeyboardSettled(now)) {
                FTarget = now;
                FTargetFixed = true;
            }
        }
    }
    void EndOneWindow() override
    {
        if (FOneWindowDepth > 0) --FOneWindowDepth;
    }
    void MovePointer(const QPoint& APoint) override { Check(Typer().MovePointer(APoint)); }
    QPoint PointerPos() override { return Typer().PointerPosition(); }
    void ClickPrimary(int AClicks, int APauseMs) override { Check(Typer().ClickPrimary(AClicks, APauseMs)); }
    void Sleep(int AMilliseconds) override
    {
        if (AMilliseconds <= 0) return;
        if (!Watching()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(AMilliseconds));
            return;
        }
        // A long <DELAY=n> need not keep the client blocked once the focus is gone: the next key
        // stops the typing at once.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(AMilliseconds);
        for (auto now = std::chrono::steady_clock::now(); now < end && OnTarget();
             now = std::chrono::steady_clock::now())
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(kFocusWatchMs)));
    }
    void WaitProcessingEvents(int AMilliseconds) override
    {
        Pump(AMilliseconds);
        // A busy target asks for the pasted text later; it gets it before the value goes.
        for (int waited = 0; waited < kPasteGraceMs && ClipboardHoldsOurText() && OurClipboardTextReads() == 0;
             waited += 20)
            Pump(20);
    }
    void PutOnClipboard(const QString& AText) override
    {
        EnsureOnTarget();
        CopyTextToClipboard(AText);
    }
    void EmptyClipboard() override
    {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard) return;
        // Taking the selection first makes the release count whoever held it.
        clipboard->setMimeData(new QMimeData, QClipboard::Clipboard);
        clipboard->clear(QClipboard::Clipboard);
    }
    void ShowUnavailable(const QString& AReason) override
    {
        MessageDlg(nullptr, fl::kProductName, AReason, TDialogIcon::Warning);
    }
    void ShowStopped(const QString& AReason) override
    {
        // Neither modal nor active: a Ctrl+L the user typed into the client meanwhile still
        // reaches it, and what the user types where the focus went stays there.
        auto* box = new TMessageBox(QMessageBox::Warning, fl::kProductName, AReason, QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setAttribute(Qt::WA_ShowWithoutActivating);
        box->setWindowModality(Qt::NonModal);
        // Seen above the window the focus went to, the client's own included: a window manager
        // places a window shown without activation below the active one unless it stays on top
        // or belongs to that window.
        box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        if (QWidget* own = OwnWindowWithFocus()) {
            box->winId();
            box->windowHandle()->setTransientParent(own->windowHandle());
        }
        new TKeepAbove(box);
        box->show();
        box->raise();
    }

private:
    static void Pump(int milliseconds)
    {
        QEventLoop loop;
        QTimer::singleShot(qMax(0, milliseconds), &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    fl::TX11Typer& Typer()
    {
        if (!FTyper) FTyper = std::make_unique<fl::TX11Typer>();
        return *FTyper;
    }
    void Check(bool ok)
    {
        if (!ok) throw Exception(Typer().Reason());
    }
    // Whether the target of one typing has been fixed and is to be held to.
    bool Watching() const { return FOneWindowDepth > 0 && FTargetFixed; }
    // True while keys may go out: outside one typing always; within it the focus must be in the
    // asked window, or without one, the first call fixes the window and later ones find the
    // focus still there.
    bool OnTarget()
    {
        if (FOneWindowDepth == 0) return true;
        fl::TX11KeyboardTarget now = fl::X11KeyboardTarget();
        // The manager may name the window active only after the focus came: still the same window.
        if (FTargetFixed)
            return now == FTarget || (now.FocusTopLevel == FTarget.FocusTopLevel && fl::X11KeyboardIn(now, FTarget.FocusTopLevel));
        // The target is fixed once the window manager's switch has come to rest: fixed in the
        // middle, the manager's next step would look like the focus leaving.
        const bool asked = FAsked.Kind == TAutoTypeTarget::TKind::Window;
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::milliseconds(kActivationWaitMs);
        const auto lastEnd = start + std::chrono::milliseconds(kFocusArrivalWaitMs);
        while ((asked && !fl::X11KeyboardIn(now, FAsked.Window)) || !fl::X11KeyboardSettled(now)) {
            // A switch that never settles: without an asked window the keys go where the focus
            // is; an asked window that has the focus but is never named active takes them too.
            const auto time = std::chrono::steady_clock::now();
            if (time >= end) {
                const bool there = now.FocusTopLevel && now.FocusTopLevel == fl::X11TopLevelOf(FAsked.Window);
                if (!asked || there) break;
                // Another window the manager named active has the keyboard: the switch went
                // elsewhere. Anything else may still be the manager on its way to the window.
                if (fl::X11KeyboardSettled(now) || time >= lastEnd) return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kFocusWatchMs));
            now = fl::X11KeyboardTarget();
        }
        FTarget = now;
        FTargetFixed = true;
        return true;
    }
    void EnsureOnTarget()
    {
        if (!OnTarget()) throw EAutoTypeFocusLeft();
    }
    std::unique_ptr<fl::TX11Typer> FTyper;
    int FOneWindowDepth = 0;
    bool FTargetFixed = false;
    fl::TX11KeyboardTarget FTarget;
    TAutoTypeTarget FAsked;
};

class TAutoTypeService : public IAutoTypeService {
public:
    QString UnavailableReason() const override { return AutoTypeUnavailableReason(); }
    void SendAutoCompleteText(TInfo2Item* AItem, const QString& AText) override { ::SendAutoCompleteText(AItem, AText); }
    void RunAutoCompleteSequence(TInfo2Item* AItem, const QPoint& ACursorPos) override
    {
        (void)ACursorPos; // a sequence has no click element; it types where the focus is
        ::RunAutoCompleteSequence(AItem);
    }
};

} // namespace

IAutoTypeInput& X11AutoTypeInput()
{
    static TX11AutoTypeInput input;
    return input;
}

IAutoTypeService& X11AutoTypeService()
{
    static TAutoTypeService service;
    return service;
}
