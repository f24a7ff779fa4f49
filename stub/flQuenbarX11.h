#pragma once
// The Xlib entry points of the stub's window and its text, loaded at run time: the stub links no
// X library, so it starts (and asks on the terminal) where there is none.
#include "stub/flQuenbar.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <vector>

namespace quenbar {

#define FL_XLIB_FUNCTIONS(X)                                                                                         \
    X(XOpenDisplay) X(XCloseDisplay) X(XDefaultScreen) X(XRootWindow) X(XBlackPixel) X(XWhitePixel)                 \
    X(XCreateSimpleWindow) X(XDestroyWindow) X(XMapRaised) X(XSelectInput) X(XNextEvent) X(XInternAtom)             \
    X(XSetWMProtocols) X(XChangeProperty) X(XStoreName) X(XCreateGC) X(XFreeGC) X(XSetForeground)                   \
    X(XFillRectangle) X(XDrawRectangle) X(XDrawLine) X(XDrawString16) X(XLoadQueryFont) X(XFreeFont) X(XSetFont)    \
    X(XGetFontProperty) X(XGetAtomName) X(XFree) X(XLookupString) X(XSetInputFocus) X(XFlush)                       \
    X(XSetWMNormalHints) X(XDisplayWidth) X(XDisplayHeight) X(XClearWindow) X(XSetTransientForHint)

// The functions the stub calls, resolved from libX11.
struct TXlib {
    void* Handle = nullptr;
#define FL_XLIB_MEMBER(name) decltype(&::name) name = nullptr;
    FL_XLIB_FUNCTIONS(FL_XLIB_MEMBER)
#undef FL_XLIB_MEMBER
    // False when the library or one of its functions is missing.
    bool Load();
};

// Text of the stub's windows. The core fonts are indexed by code point (ISO 10646, or Latin-1 for
// the last resort), so a character is drawn from the first font that has its glyph; one that no
// font has is drawn as an empty box, never as another letter.
class TX11Text {
public:
    TX11Text(const TXlib& x, Display* display);
    ~TX11Text();
    TX11Text(const TX11Text&) = delete;
    TX11Text& operator=(const TX11Text&) = delete;

    // A stretch of a line drawn with one font: Font indexes Fonts(), -1 for characters no font has.
    struct TRun {
        int Font;
        std::u32string Chars;
    };
    std::vector<TRun> Runs(const std::string& utf8) const;
    int Width(const std::string& utf8) const;
    // Draws at the base line y with the GC's colour; the GC's font is changed.
    void Draw(Drawable drawable, GC gc, int x, int y, const std::string& utf8) const;
    const std::vector<XFontStruct*>& Fonts() const { return FFonts; }

private:
    bool HasGlyph(const XFontStruct* font, char32_t c) const;
    int GlyphWidth(int font, char32_t c) const;

    const TXlib& X;
    Display* FDisplay;
    std::vector<XFontStruct*> FFonts;
    int FAscent = 10;
    int FBoxWidth = 7;
};

// The X11 dialog drawn through the given functions (the prompt takes them over); null when there
// is no display.
TPrompt* CreateX11Prompt(TLanguage language, TXlib* x);

} // namespace quenbar
