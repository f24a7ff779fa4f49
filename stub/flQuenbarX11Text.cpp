/*
 * Loads libX11 and resolves the functions the windows use, then measures and draws UTF-8 text with
 * the server's core fonts. Load must succeed before a text object is made, because the constructor
 * already calls through the table to pick its fonts. Measuring and drawing both split the text
 * into runs of one font and add up the same glyph widths, so a measured width matches what is
 * drawn. The table and the display must outlive the text object, which frees its fonts through
 * them.
 */
#include "stub/flQuenbarX11.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>

namespace quenbar {

bool TXlib::Load()
{
    Handle = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!Handle) return false;
    bool ok = true;
// After the first missing function the && skips the remaining lookups, and those pointers stay
// null. The table is unusable unless Load returns true.
#define FL_XLIB_RESOLVE(name) ok = ok && (name = reinterpret_cast<decltype(name)>(dlsym(Handle, #name))) != nullptr;
    FL_XLIB_FUNCTIONS(FL_XLIB_RESOLVE)
#undef FL_XLIB_RESOLVE
    if (!ok) {
        dlclose(Handle);
        Handle = nullptr;
    }
    return ok;
}

namespace {

// In order of preference; each must be indexed by code point (checked on its charset below). The
// Japanese and Korean faces of the same family carry the CJK ideographs, kana and Hangul; the
// Latin-1 faces serve where no Unicode font is installed.
const char* const kFontNames[] = {
    "-misc-fixed-medium-r-normal--13-*-*-*-*-*-iso10646-1",
    "-misc-fixed-medium-r-normal-ja-13-*-*-*-*-*-iso10646-1",
    "-misc-fixed-medium-r-normal-ko-18-*-*-*-*-*-iso10646-1",
    "-misc-fixed-medium-r-normal--13-*-*-*-*-*-iso8859-1",
    "fixed",
};

} // namespace

TX11Text::TX11Text(const TXlib& x, Display* display) : X(x), FDisplay(display)
{
    const Atom registry = X.XInternAtom(FDisplay, "CHARSET_REGISTRY", False);
    const Atom encoding = X.XInternAtom(FDisplay, "CHARSET_ENCODING", False);
    // The value of these font properties is an atom whose name is the text. A missing property
    // gives an empty string, which fails the charset check below. Upper case makes "iso10646" and
    // "ISO10646" compare equal.
    auto property = [&](XFontStruct* font, Atom name) {
        unsigned long value = 0;
        if (!X.XGetFontProperty(font, name, &value) || value == 0) return std::string();
        char* text = X.XGetAtomName(FDisplay, Atom(value));
        std::string s = text ? text : "";
        if (text) X.XFree(text);
        std::transform(s.begin(), s.end(), s.begin(), [](char c) { return char(c >= 'a' && c <= 'z' ? c - 32 : c); });
        return s;
    };
    for (const char* name : kFontNames) {
        XFontStruct* font = X.XLoadQueryFont(FDisplay, name);
        if (!font) continue;
        // A font of another charset would draw other letters at these indices.
        const std::string reg = property(font, registry);
        if ((reg != "ISO10646" && reg != "ISO8859") || property(font, encoding) != "1" ||
            std::any_of(FFonts.begin(), FFonts.end(), [&](XFontStruct* f) { return f->fid == font->fid; })) {
            X.XFreeFont(FDisplay, font);
            continue;
        }
        // Keeps the order of preference, since Runs takes the first font that has the character.
        // If no font is accepted, all text is drawn as boxes of the default size.
        FFonts.push_back(font);
    }
    if (!FFonts.empty()) {
        // The lower bound of 4 keeps the box sizes in Draw positive: FBoxWidth - 3 is at least 1
        // and FAscent - 2 at least 2.
        FAscent = std::max<int>(FFonts.front()->ascent, 4);
        FBoxWidth = std::max<int>(FFonts.front()->max_bounds.width, 4);
    }
}

TX11Text::~TX11Text()
{
    for (XFontStruct* font : FFonts) X.XFreeFont(FDisplay, font);
}

bool TX11Text::HasGlyph(const XFontStruct* font, char32_t c) const
{
    // Control characters have no letter of their own; the fonts put line-drawing symbols there.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c > 0xFFFF) return false;
    // A core font is a table of rows and columns addressed by the high and low byte: U+20AC is row
    // 0x20, column 0xAC.
    const unsigned row = unsigned(c >> 8), col = unsigned(c & 0xFF);
    if (row < font->min_byte1 || row > font->max_byte1 || col < font->min_char_or_byte2 ||
        col > font->max_char_or_byte2)
        return false;
    // Without per_char, all glyphs in the font's range share the metrics of max_bounds.
    if (!font->per_char) return true;
    const unsigned columns = font->max_char_or_byte2 - font->min_char_or_byte2 + 1;
    // With rows from 0 and columns 0 to 255, U+20AC has index 32 * 256 + 172 = 8364.
    const XCharStruct& cs = font->per_char[(row - font->min_byte1) * columns + (col - font->min_char_or_byte2)];
    // A glyph the font lacks has all its metrics zero.
    return cs.width != 0 || cs.ascent != 0 || cs.descent != 0 || cs.lbearing != 0 || cs.rbearing != 0;
}

// Does no range check: a font index of 0 or more must come from Runs, where HasGlyph has accepted
// the character.
int TX11Text::GlyphWidth(int font, char32_t c) const
{
    if (font < 0) return FBoxWidth;
    const XFontStruct* f = FFonts[std::size_t(font)];
    if (!f->per_char) return f->max_bounds.width;
    const unsigned columns = f->max_char_or_byte2 - f->min_char_or_byte2 + 1;
    return f->per_char[((c >> 8) - f->min_byte1) * columns + ((c & 0xFF) - f->min_char_or_byte2)].width;
}

std::vector<TX11Text::TRun> TX11Text::Runs(const std::string& utf8) const
{
    std::vector<TRun> runs;
    for (char32_t c : DecodeUtf8(utf8)) {
        int font = -1;
        for (std::size_t i = 0; i < FFonts.size() && font < 0; ++i)
            if (HasGlyph(FFonts[i], c)) font = int(i);
        // A new run starts when the font changes: two Latin letters around a kana found only in
        // the second font give runs for fonts 0, 1 and 0.
        if (runs.empty() || runs.back().Font != font) runs.push_back({font, {}});
        runs.back().Chars.push_back(c);
    }
    return runs;
}

int TX11Text::Width(const std::string& utf8) const
{
    int width = 0;
    for (const TRun& run : Runs(utf8))
        for (char32_t c : run.Chars) width += GlyphWidth(run.Font, c);
    return width;
}

void TX11Text::Draw(Drawable drawable, GC gc, int x, int y, const std::string& utf8) const
{
    for (const TRun& run : Runs(utf8)) {
        if (run.Font < 0) {
            // With the default sizes a box is 4 wide and 8 high, stands on the base line and
            // advances x by 7.
            for (std::size_t i = 0; i < run.Chars.size(); ++i, x += FBoxWidth)
                X.XDrawRectangle(FDisplay, drawable, gc, x + 1, y - FAscent + 2, unsigned(FBoxWidth - 3),
                                 unsigned(FAscent - 2));
            continue;
        }
        // x moves on while the glyphs are collected, so the start of the run is kept for the
        // drawing call.
        const int start = x;
        std::vector<XChar2b> glyphs;
        for (char32_t c : run.Chars) {
            glyphs.push_back({static_cast<unsigned char>(c >> 8), static_cast<unsigned char>(c & 0xFF)});
            x += GlyphWidth(run.Font, c);
        }
        X.XSetFont(FDisplay, gc, FFonts[std::size_t(run.Font)]->fid);
        X.XDrawString16(FDisplay, drawable, gc, start, y, glyphs.data(), int(glyphs.size()));
    }
}

} // namespace quenbar
