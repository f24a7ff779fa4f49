// The self-decrypting program's message boxes on a real X server: a path in any script reaches the
// drawing calls as its own characters, each in a font that has its glyph; a character no font has
// is drawn as an empty box, never as another letter.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// Xlib's macros (None, Bool, Status, ...) come last.
#include "stub/flQuenbarX11.h"

using namespace quenbar;

namespace {

// What the box drew, in order: each string handed to XDrawString16 with the font its GC held, and
// each empty box.
struct TDrawn {
    Drawable Window = 0;
    Font FontId = 0;
    std::u32string Chars;
    bool Box = false;
};
std::vector<TDrawn> GDrawn;
decltype(&::XDrawString16) GRealDrawString16 = nullptr;
decltype(&::XDrawRectangle) GRealDrawRectangle = nullptr;
decltype(&::XFreeGC) GRealFreeGC = nullptr;
bool GClosing = false;

// Once a box has drawn, its close box is pressed: the prompt's loop then returns.
void PressCloseBox(Display* d, Drawable w)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
}

int RecordString16(Display* d, Drawable w, GC gc, int x, int y, const XChar2b* s, int n)
{
    if (GClosing) return GRealDrawString16(d, w, gc, x, y, s, n);
    XGCValues v{};
    XGetGCValues(d, gc, GCFont, &v);
    TDrawn drawn;
    drawn.Window = w;
    drawn.FontId = v.font;
    for (int i = 0; i < n; ++i) drawn.Chars.push_back(char32_t(s[i].byte1) << 8 | s[i].byte2);
    GDrawn.push_back(drawn);
    return GRealDrawString16(d, w, gc, x, y, s, n);
}

int RecordRectangle(Display* d, Drawable w, GC gc, int x, int y, unsigned width, unsigned height)
{
    // Frames of buttons and fields are boxes too; only those of text size count below.
    if (!GClosing && height < 16 && width < 16) {
        TDrawn drawn;
        drawn.Window = w;
        drawn.Box = true;
        GDrawn.push_back(drawn);
    }
    return GRealDrawRectangle(d, w, gc, x, y, width, height);
}

// A box frees its GC when it has drawn everything.
int RecordFreeGC(Display* d, GC gc)
{
    if (!GClosing && !GDrawn.empty()) {
        GClosing = true;
        PressCloseBox(d, GDrawn.back().Window);
    }
    return GRealFreeGC(d, gc);
}

std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

std::string FontAtom(Display* d, XFontStruct* f, const char* property)
{
    unsigned long value = 0;
    if (!XGetFontProperty(f, XInternAtom(d, property, False), &value) || !value) return {};
    char* name = XGetAtomName(d, Atom(value));
    std::string s = name ? name : "";
    XFree(name);
    return Upper(s);
}

// True when the font, indexed by code point, has a glyph for c (a missing glyph has all its
// metrics zero).
// The fonts of one prompt, each asked once (the Unicode fonts' metrics are large).
struct TQueriedFonts {
    Display* D;
    std::map<Font, XFontStruct*> Fonts;
    ~TQueriedFonts()
    {
        for (auto& [id, f] : Fonts)
            if (f) XFreeFontInfo(nullptr, f, 1);
    }
};

bool FontDraws(TQueriedFonts& fonts, Font id, char32_t c, std::string& why)
{
    Display* d = fonts.D;
    XFontStruct*& f = fonts.Fonts[id];
    if (!f) f = XQueryFont(d, id);
    if (!f) {
        why = "no font in the GC";
        return false;
    }
    const std::string reg = FontAtom(d, f, "CHARSET_REGISTRY"), enc = FontAtom(d, f, "CHARSET_ENCODING");
    bool ok = (reg == "ISO10646" || reg == "ISO8859") && enc == "1";
    if (!ok) why = "font of charset " + reg + "-" + enc;
    const unsigned row = unsigned(c >> 8), col = unsigned(c & 0xFF);
    if (ok && (row < f->min_byte1 || row > f->max_byte1 || col < f->min_char_or_byte2 || col > f->max_char_or_byte2)) {
        ok = false;
        why = "outside the font";
    }
    if (ok && f->per_char) {
        const unsigned columns = f->max_char_or_byte2 - f->min_char_or_byte2 + 1;
        const XCharStruct& cs = f->per_char[(row - f->min_byte1) * columns + (col - f->min_char_or_byte2)];
        ok = cs.width || cs.ascent || cs.descent || cs.lbearing || cs.rbearing;
        if (!ok) why = "no glyph in the font";
    }
    return ok;
}

std::string Utf8(const std::u32string& s)
{
    std::string out;
    for (char32_t c : s) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

TEST(StubTextTest, APathInAnyScriptReachesTheDrawingCallsAsItsOwnCharacters)
{
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
    // Reads the fonts back; held open throughout, so that the server (which ends with its last
    // client) outlives each prompt.
    Display* check = XOpenDisplay(nullptr);
    ASSERT_NE(check, nullptr);
    // Latin-1, Cyrillic, CJK, an "&" (no access key in a message) and a lock sign that no core
    // font has (drawn as a box, written here as U+25A1).
    const std::u32string path = U"/home/ана/my file Ünïcødé Привет 世界 & co \U0001F512.txt";
    std::u32string drawnPath = path;
    for (char32_t& c : drawnPath)
        if (c == U'\U0001F512') c = U'\u25A1';
    const struct {
        const char* Label;
        TLanguage Language;
        bool Question;
        std::u32string Drawn; // lines and button captions, in drawing order
    } cases[] = {
        {"success, English", langEnglish, false, U"Successfully decrypted to:\"" + drawnPath + U"\"OK"},
        {"overwrite question, German", langGerman, true,
         U"Die Datei \"" + drawnPath + U"\" existiert bereits. Möchten Sie sie überschreiben?JaNein"},
        {"success, Spanish", langSpanish, false, U"Decodificado con éxito:\"" + drawnPath + U"\"Aceptar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        auto* x = new TXlib;
        ASSERT_TRUE(x->Load());
        GRealDrawString16 = x->XDrawString16;
        GRealDrawRectangle = x->XDrawRectangle;
        GRealFreeGC = x->XFreeGC;
        x->XDrawString16 = RecordString16;
        x->XDrawRectangle = RecordRectangle;
        x->XFreeGC = RecordFreeGC;
        GDrawn.clear();
        GClosing = false;
        TPrompt* prompt = CreateX11Prompt(c.Language, x);
        ASSERT_NE(prompt, nullptr);
        const std::string utf8Path = Utf8(path);
        if (c.Question) {
            EXPECT_FALSE(prompt->AskYesNo(Text(sDecryptingCaption, c.Language),
                                          FormatText(Text(sOverwrite, c.Language), utf8Path)));
        } else {
            prompt->ShowInfo(Text(sDecryptedCaption, c.Language), FormatText(Text(sSuccess, c.Language), utf8Path));
        }
        // Everything the box drew, read back: its characters, each checked against the font that
        // drew it.
        TQueriedFonts fonts{check, {}};
        std::u32string drawn;
        for (const TDrawn& d : GDrawn) {
            if (d.Box) {
                drawn += U'\u25A1';
                continue;
            }
            for (char32_t ch : d.Chars) {
                std::string why;
                EXPECT_TRUE(FontDraws(fonts, d.FontId, ch, why))
                    << "U+" << std::hex << unsigned(ch) << ": " << why;
            }
            drawn += d.Chars;
        }
        EXPECT_EQ(Utf8(drawn), Utf8(c.Drawn)) << "(the core fonts of xfonts-base draw Cyrillic and CJK)";
        delete prompt;
    }
    XCloseDisplay(check);
}

} // namespace
