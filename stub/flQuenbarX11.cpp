// The stub's password dialog and message boxes, drawn with Xlib. libX11 is loaded at run time, so
// the program starts (and asks on the terminal) where there is none.
#include "stub/flQuenbarX11.h"

#include "stub/flQuenbarFormat.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace quenbar {
namespace {

// A character typed on the keyboard, from its keysym; 0 when it types none.
char32_t KeysymChar(KeySym sym)
{
    // In these two ranges a keysym equals its Latin-1 code point, so 0xE9 becomes U+00E9 with no
    // table.
    if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) return char32_t(sym);
    // Other characters can arrive as 0x01000000 plus the code point: 0x01000416 gives U+0416.
    if ((sym & 0xFF000000) == 0x01000000) return char32_t(sym & 0x00FFFFFF);
    if (sym == XK_EuroSign) return 0x20AC;
    return 0;
}

struct TRect {
    int X, Y, W, H;
    // The right and bottom edges are outside: with X 172 and W 90, x from 172 to 261 hits and 262
    // misses.
    bool Contains(int x, int y) const { return x >= X && x < X + W && y >= Y && y < Y + H; }
};

// Keeps one password dialog for its whole life and creates a window for each message box. Both run
// through Loop, which blocks until a handler returns a non-zero code. The object owns the function
// table, the display connection and the typed password, and the destructor releases them.
class TX11Prompt : public TPrompt {
public:
    TX11Prompt(TXlib* x, Display* display, TLanguage language) : X(x), FDisplay(display), FLanguage(language)
    {
        FScreen = X->XDefaultScreen(FDisplay);
        FText = std::make_unique<TX11Text>(*X, FDisplay);
        FDeleteAtom = X->XInternAtom(FDisplay, "WM_DELETE_WINDOW", False);
        // Wide enough for the prompt of every language.
        const int textWidth = FText->Width(WithoutMnemonic(Text(sPrompt, language)));
        // 66 pixels lie left of the prompt and 24 right of it. A prompt 300 wide needs 390 and
        // gets the minimum of 400; one 400 wide gives 490.
        FWidth = std::max(400, textWidth + 66 + 24);
        kEdit = {66, 42, FWidth - 66 - 40, 22};
        kOk = {FWidth - 228, 108, 90, 26};
        kCancel = {FWidth - 128, 108, 90, 26};
        // Created here but not mapped, so that a message box shown before the first password
        // prompt already has an owner window.
        FDialog = MakeWindow(FWidth, 150, Text(sCaption, language), 0);
    }

    ~TX11Prompt() override
    {
        Wipe(FPassword);
        X->XDestroyWindow(FDisplay, FDialog);
        // The fonts are freed through the display connection and the function table, so the text
        // object has to go before either of them.
        FText.reset();
        X->XCloseDisplay(FDisplay);
        // libX11 stays loaded: its exit handlers may still run.
        delete X;
    }

    bool AskPassword(std::u32string& password) override
    {
        // On the first call mapping is enough: the MapNotify and Expose events that follow make
        // Loop focus and draw the dialog.
        if (!FShown) {
            X->XMapRaised(FDisplay, FDialog);
            FShown = true;
        } else {
            // After a failure the whole text stays, selected for typing over.
            FSelected = true;
            // The window is already mapped and no MapNotify will come, so focus and the selected
            // look are set by hand.
            Focus(FDialog);
            DrawDialog();
        }
        // DialogEvent gives 1 for OK and 2 for Cancel or Esc, and the close box also gives 2.
        // FPassword keeps its text after either, and the caller receives a copy.
        const int result = Loop(FDialog, [this] { DrawDialog(); }, [this](XEvent& e) { return DialogEvent(e); });
        if (result != 1) return false;
        password = FPassword;
        return true;
    }

    bool AskYesNo(const std::string& caption, const std::string& text) override
    {
        // Indexed by TLanguage, so the order must follow that enum: langGerman is 1 and picks "Ja"
        // and "Nein".
        static const char* const kYes[] = {"Yes", "Ja", "Sí", "Oui"};
        static const char* const kNo[] = {"No", "Nein", "No", "Non"};
        // Yes is button 0. Esc and the close box choose the last button, so dismissing the
        // question counts as No.
        return MessageBox(caption, text, {kYes[FLanguage], kNo[FLanguage]}) == 0;
    }

    void ShowError(const std::string& caption, const std::string& text) override
    {
        MessageBox(caption, text, {Text(sOK, FLanguage)});
    }

    void ShowInfo(const std::string& caption, const std::string& text) override
    {
        MessageBox(caption, text, {Text(sOK, FLanguage)});
    }

    bool CanRetry() const override { return true; }

private:
    // Blocks until the close box is used or handle returns a non-zero code; 0 means carry on. The
    // close box returns 2, so a handler must not use 2 for another meaning.
    template <typename Draw, typename Handle>
    int Loop(Window window, Draw draw, Handle handle)
    {
        for (;;) {
            XEvent e;
            X->XNextEvent(FDisplay, &e);
            // Events of other windows are dropped, which makes a message box modal: clicks on the
            // password dialog do nothing meanwhile.
            if (e.xany.window != window) continue;
            // The server sends exposed areas in a series that counts down to 0. Drawing on the
            // last one repaints the whole window once per series.
            if (e.type == Expose && e.xexpose.count == 0) {
                draw();
            } else if (e.type == MapNotify) {
                // The server rejects input focus for a window that is not viewable, so focus has
                // to wait until the window is mapped.
                Focus(window);
            } else if (e.type == ClientMessage && Atom(e.xclient.data.l[0]) == FDeleteAtom) {
                return 2;
            } else {
                const int r = handle(e);
                if (r != 0) return r;
            }
        }
    }

    Window MakeWindow(int w, int h, const std::string& caption, Window owner)
    {
        const int sx = X->XDisplayWidth(FDisplay, FScreen), sy = X->XDisplayHeight(FDisplay, FScreen);
        Window win = X->XCreateSimpleWindow(FDisplay, X->XRootWindow(FDisplay, FScreen), (sx - w) / 2, (sy - h) / 2,
                                            unsigned(w), unsigned(h), 1, X->XBlackPixel(FDisplay, FScreen),
                                            0xF0F0F0);
        // StructureNotifyMask is what delivers the MapNotify that Loop waits for. The close
        // message is a ClientMessage and needs no mask.
        X->XSelectInput(FDisplay, win, ExposureMask | KeyPressMask | ButtonPressMask | StructureNotifyMask);
        // With this protocol registered, the window manager sends a message for the close box
        // instead of cutting the connection.
        X->XSetWMProtocols(FDisplay, win, &FDeleteAtom, 1);
        // WM_NAME is Latin-1; window managers show the UTF-8 _NET_WM_NAME below.
        std::string latin;
        for (char32_t c : DecodeUtf8(caption)) latin += c <= 0xFF ? char(c) : '?';
        X->XStoreName(FDisplay, win, latin.c_str());
        X->XChangeProperty(FDisplay, win, X->XInternAtom(FDisplay, "_NET_WM_NAME", False),
                           X->XInternAtom(FDisplay, "UTF8_STRING", False), 8, PropModeReplace,
                           reinterpret_cast<const unsigned char*>(caption.data()), int(caption.size()));
        // Xlib reads property data of format 32 as an array of long, even where long has 64 bits,
        // so the pid must be widened first.
        const long pid = long(getpid());
        X->XChangeProperty(FDisplay, win, X->XInternAtom(FDisplay, "_NET_WM_PID", False), XA_CARDINAL, 32,
                           PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        XSizeHints hints{};
        hints.flags = PMinSize | PMaxSize | PPosition;
        hints.x = (sx - w) / 2;
        hints.y = (sy - h) / 2;
        // Equal minimum and maximum sizes keep the window from being resized, as the controls sit
        // at fixed positions.
        hints.min_width = hints.max_width = w;
        hints.min_height = hints.max_height = h;
        X->XSetWMNormalHints(FDisplay, win, &hints);
        if (owner) X->XSetTransientForHint(FDisplay, win, owner);
        return win;
    }

    void Focus(Window window)
    {
        X->XSetInputFocus(FDisplay, window, RevertToParent, CurrentTime);
        X->XFlush(FDisplay);
    }

    // A label's "&" only marks its access key; a message shows every character (a path may hold "&").
    static std::string WithoutMnemonic(std::string label)
    {
        std::erase(label, '&');
        return label;
    }

    void DrawButton(Window win, GC gc, const TRect& r, const std::string& caption, bool isDefault)
    {
        X->XSetForeground(FDisplay, gc, 0xE1E1E1);
        X->XFillRectangle(FDisplay, win, gc, r.X, r.Y, unsigned(r.W), unsigned(r.H));
        X->XSetForeground(FDisplay, gc, isDefault ? 0x0078D7 : 0xADADAD);
        // XDrawRectangle covers one pixel more than the width and height it is given, so the 1
        // taken off keeps the border inside the filled area.
        X->XDrawRectangle(FDisplay, win, gc, r.X, r.Y, unsigned(r.W - 1), unsigned(r.H - 1));
        X->XSetForeground(FDisplay, gc, 0x000000);
        // Centres the caption: 20 pixels of text in a 90 pixel button start 35 from its left edge.
        // The base line lies 4 below the middle.
        FText->Draw(win, gc, r.X + (r.W - FText->Width(caption)) / 2, r.Y + r.H / 2 + 4, caption);
    }

    // The caller frees the GC; the draw routines make one for each repaint.
    GC MakeGC(Window win) { return X->XCreateGC(FDisplay, win, 0, nullptr); }

    // Layout of the password dialog, in pixels for 250 x 88 dialog units.
    int FWidth = 400;
    // These rectangles fit a width of 400; the constructor recomputes them from FWidth.
    TRect kEdit{66, 42, 294, 22};
    TRect kOk{172, 108, 90, 26};
    TRect kCancel{272, 108, 90, 26};

    void DrawDialog()
    {
        GC gc = MakeGC(FDialog);
        X->XClearWindow(FDisplay, FDialog);
        // The program's icon: a padlock.
        X->XSetForeground(FDisplay, gc, 0x0D4E88);
        X->XFillRectangle(FDisplay, FDialog, gc, 20, 32, 28, 22);
        X->XDrawRectangle(FDisplay, FDialog, gc, 26, 20, 15, 14);
        X->XSetForeground(FDisplay, gc, 0x000000);
        FText->Draw(FDialog, gc, 66, 32, WithoutMnemonic(Text(sPrompt, FLanguage)));
        X->XSetForeground(FDisplay, gc, 0xFFFFFF);
        X->XFillRectangle(FDisplay, FDialog, gc, kEdit.X, kEdit.Y, unsigned(kEdit.W), unsigned(kEdit.H));
        X->XSetForeground(FDisplay, gc, 0x7A7A7A);
        X->XDrawRectangle(FDisplay, FDialog, gc, kEdit.X, kEdit.Y, unsigned(kEdit.W), unsigned(kEdit.H));
        // Shows one star per character up to 45, so a password of 60 characters looks the same as
        // one of 45.
        const std::string masked(std::min<std::size_t>(FPassword.size(), 45), '*');
        // An empty password gets no highlight even when selected. The highlight goes down first
        // because the stars are drawn over it in white.
        if (FSelected && !masked.empty()) {
            X->XSetForeground(FDisplay, gc, 0x0078D7);
            const int tw = FText->Width(masked);
            X->XFillRectangle(FDisplay, FDialog, gc, kEdit.X + 4, kEdit.Y + 4, unsigned(tw), unsigned(kEdit.H - 8));
            X->XSetForeground(FDisplay, gc, 0xFFFFFF);
        } else {
            X->XSetForeground(FDisplay, gc, 0x000000);
        }
        FText->Draw(FDialog, gc, kEdit.X + 4, kEdit.Y + 15, masked);
        X->XSetForeground(FDisplay, gc, 0xA0A0A0);
        X->XDrawLine(FDisplay, FDialog, gc, 12, 96, FWidth - 12, 96);
        DrawButton(FDialog, gc, kOk, Text(sOK, FLanguage), true);
        DrawButton(FDialog, gc, kCancel, Text(sCancel, FLanguage), false);
        X->XFreeGC(FDisplay, gc);
        X->XFlush(FDisplay);
    }

    // Returns 1 for OK, 2 for Cancel and 0 to keep the dialog open. Edits change FPassword
    // directly and then repaint.
    int DialogEvent(XEvent& e)
    {
        if (e.type == ButtonPress) {
            if (kOk.Contains(e.xbutton.x, e.xbutton.y)) return 1;
            if (kCancel.Contains(e.xbutton.x, e.xbutton.y)) return 2;
            return 0;
        }
        if (e.type != KeyPress) return 0;
        char buf[8];
        KeySym sym = 0;
        X->XLookupString(&e.xkey, buf, sizeof buf, &sym, nullptr);
        // The character is taken from the keysym, not from the buffer, but the buffer may hold
        // part of the password and is wiped.
        Wipe(buf, sizeof buf);
        if (sym == XK_Return || sym == XK_KP_Enter) return 1;
        if (sym == XK_Escape) return 2;
        if (sym == XK_BackSpace) {
            // A selection covers the whole text, so Backspace wipes all of it instead of removing
            // the last character.
            if (FSelected) Wipe(FPassword);
            else if (!FPassword.empty()) FPassword.pop_back();
            FSelected = false;
        } else if (const char32_t c = KeysymChar(sym)) {
            if (FSelected) Wipe(FPassword);
            FSelected = false;
            // At 259 characters further typing is ignored, in step with the limit on the password
            // used for decryption.
            if (FPassword.size() < std::size_t(flcore::kStubMaxPassword)) FPassword.push_back(c);
        } else {
            // Keys that type nothing, such as Shift or the arrows, leave the selection in place
            // and need no repaint.
            return 0;
        }
        DrawDialog();
        return 0;
    }

    // A box with the text and its buttons; returns the index of the button chosen (Enter: the
    // first, Esc or the close box: the last).
    int MessageBox(const std::string& caption, const std::string& text, std::vector<std::string> buttons)
    {
        std::vector<std::string> lines;
        // Splits at line feeds and keeps empty lines: "a\n\nb" gives three lines, and an empty
        // text gives one empty line.
        for (std::size_t start = 0;;) {
            const std::size_t nl = text.find('\n', start);
            lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
        // The box is at least 260 wide and leaves 20 pixels of the screen free. The 40 added to a
        // line is a margin of 20 on each side.
        int width = 260;
        for (const std::string& l : lines) width = std::max(width, FText->Width(l) + 40);
        width = std::min(width, X->XDisplayWidth(FDisplay, FScreen) - 20);
        const int height = 70 + 16 * int(lines.size());
        Window box = MakeWindow(width, height, caption, FDialog);
        std::vector<TRect> rects;
        // Buttons are right-aligned in steps of 100: in a box 260 wide, two buttons start at 60
        // and 160, leaving 10 at the right edge.
        for (std::size_t i = 0; i < buttons.size(); ++i)
            rects.push_back({width - int(buttons.size() - i) * 100, height - 36, 90, 26});
        auto draw = [&] {
            GC gc = MakeGC(box);
            X->XClearWindow(FDisplay, box);
            X->XSetForeground(FDisplay, gc, 0x000000);
            for (std::size_t i = 0; i < lines.size(); ++i) FText->Draw(box, gc, 20, 26 + 16 * int(i), lines[i]);
            for (std::size_t i = 0; i < buttons.size(); ++i) DrawButton(box, gc, rects[i], buttons[i], i == 0);
            X->XFreeGC(FDisplay, gc);
            X->XFlush(FDisplay);
        };
        const int last = int(buttons.size()) - 1;
        // Button indices are returned plus 10, since 0 tells Loop to continue and 2 is its code
        // for the close box.
        auto handle = [&](XEvent& e) -> int {
            if (e.type == ButtonPress) {
                for (std::size_t i = 0; i < rects.size(); ++i)
                    if (rects[i].Contains(e.xbutton.x, e.xbutton.y)) return int(i) + 10;
                return 0;
            }
            if (e.type != KeyPress) return 0;
            char buf[8];
            KeySym sym = 0;
            X->XLookupString(&e.xkey, buf, sizeof buf, &sym, nullptr);
            if (sym == XK_Return || sym == XK_KP_Enter || sym == XK_space) return 10;
            if (sym == XK_Escape) return last + 10;
            return 0;
        };
        X->XMapRaised(FDisplay, box);
        const int r = Loop(box, draw, handle);
        X->XDestroyWindow(FDisplay, box);
        X->XFlush(FDisplay);
        // The close box becomes the last button; other codes lose their offset, so 11 means button
        // 1.
        return r == 2 ? last : r - 10;
    }

    TXlib* X;
    Display* FDisplay;
    TLanguage FLanguage;
    int FScreen = 0;
    std::unique_ptr<TX11Text> FText;
    Atom FDeleteAtom = 0;
    Window FDialog = 0;
    bool FShown = false;
    // True from a repeated prompt until the next edit; it decides whether that edit replaces the
    // text.
    bool FSelected = false;
    // Outlives AskPassword so that a retry can show the text again; wiped in the destructor.
    std::u32string FPassword;
};

} // namespace

// Owns x from the call on: it is deleted here when the display cannot be opened, otherwise by the
// prompt.
TPrompt* CreateX11Prompt(TLanguage language, TXlib* x)
{
    Display* d = x->XOpenDisplay(nullptr);
    if (!d) {
        delete x;
        return nullptr;
    }
    return new TX11Prompt(x, d, language);
}

TPrompt* CreateX11Prompt(TLanguage language)
{
    // An unset or empty DISPLAY ends the attempt before libX11 is loaded at all.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return nullptr;
    auto* x = new TXlib;
    if (!x->Load()) {
        delete x;
        return nullptr;
    }
    return CreateX11Prompt(language, x);
}

} // namespace quenbar
