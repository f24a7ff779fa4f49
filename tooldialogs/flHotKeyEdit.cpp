/*
 * Turns key presses into 16-bit shortcut codes and shows them as readable text in a read-only line
 * edit. A press enters through event(), goes to keyPressEvent() and is encoded by
 * ShortcutOfKeyEvent(), which asks QtKeyToVirtualKey() for the low byte and adds the modifier
 * bits. SetHotKey() then stores the code and writes the text from ShortcutToText(), so the value
 * and the display change together. A result of 0 means "no usable key" on the way in and "no hot
 * key" on display.
 */
#include "tooldialogs/flHotKeyEdit.h"

#include "platform/flX11HotKeys.h"
#include "platform/flExceptions.h"
#include "services/flLangTexts.h"
#include "services/flOptions.h"

#include <QKeyEvent>
#include <QWidget>

namespace {

struct TKeyName {
    uint8_t Vk;
    const char* Name;
};
// Keys named in words: their names are texts of the section "THotKey" ("key" and the code in hex).
constexpr uint8_t NamedKeys[] = {0x08, 0x09, 0x0D, 0x13, 0x1B, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25,
                                 0x26, 0x27, 0x28, 0x2C, 0x2D, 0x2E, 0x6E};
// Keys shown by their symbols.
constexpr TKeyName KeySymbols[] = {
    {0x6A, "Num *"}, {0x6B, "Num +"}, {0x6D, "Num -"}, {0x6F, "Num /"}, {0xBA, ";"}, {0xBB, "="},
    {0xBC, ","},     {0xBD, "-"},     {0xBE, "."},     {0xBF, "/"},     {0xC0, "`"}, {0xDB, "["},
    {0xDC, "\\"},    {0xDD, "]"},     {0xDE, "'"},
};

QString Text(const QString& id) { return LangDispatcher().Text(QStringLiteral("THotKey"), id); }

} // namespace

uint8_t QtKeyToVirtualKey(int key, bool keypad)
{
    // The three range tests rely on Qt numbering letters, digits and function keys without gaps.
    // The digit 7 becomes 0x37, or 0x67 from the keypad; F1 becomes 0x70 and F24 0x87.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return uint8_t('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return uint8_t(keypad ? 0x60 + (key - Qt::Key_0) : '0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return uint8_t(0x70 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab: case Qt::Key_Backtab: return 0x09;
    case Qt::Key_Return: case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Pause: return 0x13;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Print: return 0x2C;
    case Qt::Key_Insert: return 0x2D;
    // The keypad's Del key reports Delete or Period depending on Num Lock, so both cases give 0x6E
    // and the recorded shortcut stays the same.
    case Qt::Key_Delete: return keypad ? 0x6E : 0x2E;
    case Qt::Key_Asterisk: return 0x6A;
    case Qt::Key_Plus: return 0x6B;
    case Qt::Key_Minus: return keypad ? 0x6D : 0xBD;
    case Qt::Key_Period: return keypad ? 0x6E : 0xBE;
    case Qt::Key_Slash: return keypad ? 0x6F : 0xBF;
    // From here on the shifted and unshifted symbols of a US key share one code, because Qt
    // reports the character typed and not the key; Shift itself is added by the caller.
    case Qt::Key_Semicolon: case Qt::Key_Colon: return 0xBA;
    case Qt::Key_Equal: return 0xBB;
    case Qt::Key_Comma: case Qt::Key_Less: return 0xBC;
    case Qt::Key_Underscore: return 0xBD;
    case Qt::Key_Greater: return 0xBE;
    case Qt::Key_Question: return 0xBF;
    case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return 0xC0;
    case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return 0xDB;
    case Qt::Key_Backslash: case Qt::Key_Bar: return 0xDC;
    case Qt::Key_BracketRight: case Qt::Key_BraceRight: return 0xDD;
    case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return 0xDE;
    default: return 0;
    }
}

uint16_t ShortcutOfKeyEvent(const QKeyEvent& e)
{
    const Qt::KeyboardModifiers m = e.modifiers();
    const uint8_t vk = QtKeyToVirtualKey(e.key(), m.testFlag(Qt::KeypadModifier));
    // Only keys the hot-key grab can find again are taken.
    if (!vk || !fl::VirtualKeyToKeysym(vk)) return 0;
    // The key code fills the low byte and the modifiers sit above it, so they never overlap:
    // Ctrl+Alt+R is 0x52 with 0x4000 and 0x8000, which gives 0xC052.
    uint16_t s = vk;
    if (m.testFlag(Qt::ShiftModifier)) s |= scShift;
    if (m.testFlag(Qt::ControlModifier)) s |= scCtrl;
    if (m.testFlag(Qt::AltModifier)) s |= scAlt;
    return s;
}

QString ShortcutToText(uint16_t s)
{
    if (s == 0) return LangText("THotKey", "txtNone");
    QString text;
    // The modifiers in the order the menus write them (the toolkit's: Ctrl, Alt, Shift).
    if (s & scCtrl) text += LangText("THotKey", "txtCtrl") + QLatin1Char('+');
    if (s & scAlt) text += LangText("THotKey", "txtAlt") + QLatin1Char('+');
    if (s & scShift) text += LangText("THotKey", "txtShift") + QLatin1Char('+');
    const uint8_t vk = uint8_t(s & 0xFF);
    // These codes equal the ASCII characters, so the code itself is the name.
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return text + QChar(vk);
    if (vk >= 0x70 && vk <= 0x87) return text + QStringLiteral("F%1").arg(vk - 0x70 + 1);
    if (vk >= 0x60 && vk <= 0x69) return text + QStringLiteral("Num %1").arg(vk - 0x60);
    // The text id is built from the code in two upper-case hex digits: 0x0D looks up "key0D".
    for (uint8_t named : NamedKeys)
        if (named == vk)
            return text + Text(QStringLiteral("key") + QStringLiteral("%1").arg(vk, 2, 16, QLatin1Char('0')).toUpper());
    for (const TKeyName& k : KeySymbols)
        if (k.Vk == vk) return text + QString::fromLatin1(k.Name);
    // QtKeyToVirtualKey() returns no code that gets here; only a value passed to SetHotKey() from
    // elsewhere can, and it shows its decimal number, 0x6C as "#108".
    return text + QStringLiteral("#%1").arg(vk);
}

THotKey::THotKey(QWidget* parent) : QLineEdit(parent)
{
    setReadOnly(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    setText(ShortcutToText(0));
}

void THotKey::SetHotKey(uint16_t shortcut)
{
    FHotKey = shortcut;
    setText(ShortcutToText(shortcut));
}

bool THotKey::event(QEvent* e)
{
    // Tab and Backtab are keys to record here, not focus moves.
    if (e->type() == QEvent::KeyPress) {
        keyPressEvent(static_cast<QKeyEvent*>(e));
        return true;
    }
    // Accepting the override makes Qt deliver the combination as an ordinary key press instead of
    // firing a menu or button shortcut, so combinations already in use can be recorded too.
    if (e->type() == QEvent::ShortcutOverride) {
        e->accept();
        return true;
    }
    return QLineEdit::event(e);
}

void THotKey::keyPressEvent(QKeyEvent* e)
{
    const uint16_t s = ShortcutOfKeyEvent(*e);
    // A modifier pressed on the way to a combination gives 0 and leaves the previous hot key in
    // place.
    if (s) SetHotKey(s);
    // Accepted even when refused, so that Escape or Enter does not travel on to the dialog and
    // close it.
    e->accept();
}
