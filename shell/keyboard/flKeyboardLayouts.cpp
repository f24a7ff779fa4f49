/*
 * Answers what each physical key types in a given layout group and level, using libxkbcommon
 * keymaps. A keymap comes from the X server where that is possible, else from layout names, and
 * SetKeymap is the one place that installs it. With an X11 connection the group and Caps Lock are
 * read from the server, and Refresh replaces the keymap when it changes. Without one the group is
 * just the number kept in FGroup. KeyText works on a temporary state, so asking for a character
 * presses nothing.
 */
#include "shell/keyboard/flKeyboardLayouts.h"

#include "platform/flX11KeyboardInput.h"
#include "platform/flX11Typing.h"

#include <QGuiApplication>
#include <QHash>

#include <xkbcommon/xkbcommon.h>

namespace fl {

namespace {

constexpr uint32_t XK_ISO_Level3_Shift = 0xfe03;

// A dead key shows and types the character it stands for.
uint32_t DeadKeyCharacter(xkb_keysym_t sym)
{
    // xkb gives no text for a dead key, so without this table such keys would be blank. 0 tells
    // KeyText to use the ordinary text instead.
    switch (sym) {
    case 0xfe50: return 0x60;   // dead_grave
    case 0xfe51: return 0xb4;   // dead_acute
    case 0xfe52: return 0x5e;   // dead_circumflex
    case 0xfe53: return 0x7e;   // dead_tilde
    case 0xfe54: return 0xaf;   // dead_macron
    case 0xfe55: return 0x2d8;  // dead_breve
    case 0xfe56: return 0x2d9;  // dead_abovedot
    case 0xfe57: return 0xa8;   // dead_diaeresis
    case 0xfe58: return 0xb0;   // dead_abovering
    case 0xfe59: return 0x2dd;  // dead_doubleacute
    case 0xfe5a: return 0x2c7;  // dead_caron
    case 0xfe5b: return 0xb8;   // dead_cedilla
    case 0xfe5c: return 0x2db;  // dead_ogonek
    case 0xfe5d: return 0x37a;  // dead_iota
    case 0xfe60: return 0x2cc;  // dead_belowdot (closest spacing form)
    default: return 0;
    }
}

QString LanguageOfLayout(const QString& shortName)
{
    static const QHash<QString, QString> languages = {
        {QStringLiteral("us"), QStringLiteral("EN")}, {QStringLiteral("gb"), QStringLiteral("EN")},
        {QStringLiteral("au"), QStringLiteral("EN")}, {QStringLiteral("ie"), QStringLiteral("EN")},
        {QStringLiteral("de"), QStringLiteral("DE")}, {QStringLiteral("at"), QStringLiteral("DE")},
        {QStringLiteral("ch"), QStringLiteral("DE")}, {QStringLiteral("fr"), QStringLiteral("FR")},
        {QStringLiteral("be"), QStringLiteral("FR")}, {QStringLiteral("es"), QStringLiteral("ES")},
        {QStringLiteral("latam"), QStringLiteral("ES")}, {QStringLiteral("it"), QStringLiteral("IT")},
        {QStringLiteral("nl"), QStringLiteral("NL")}, {QStringLiteral("ru"), QStringLiteral("RU")},
        {QStringLiteral("ua"), QStringLiteral("UK")}, {QStringLiteral("by"), QStringLiteral("BE")},
        {QStringLiteral("bg"), QStringLiteral("BG")}, {QStringLiteral("pl"), QStringLiteral("PL")},
        {QStringLiteral("gr"), QStringLiteral("EL")}, {QStringLiteral("se"), QStringLiteral("SV")},
        {QStringLiteral("tr"), QStringLiteral("TR")}, {QStringLiteral("ro"), QStringLiteral("RO")},
        {QStringLiteral("jp"), QStringLiteral("JA")}, {QStringLiteral("cz"), QStringLiteral("CS")},
        {QStringLiteral("dk"), QStringLiteral("DA")}, {QStringLiteral("no"), QStringLiteral("NB")},
        {QStringLiteral("fi"), QStringLiteral("FI")}, {QStringLiteral("pt"), QStringLiteral("PT")},
        {QStringLiteral("br"), QStringLiteral("PT")}, {QStringLiteral("hu"), QStringLiteral("HU")},
    };
    // Drops a variant in brackets before the lookup: "de(nodeadkeys)" becomes "de" and gives "DE".
    // A layout not in the table falls back to its first two letters, so "hr" gives "HR".
    const QString base = shortName.section(QLatin1Char('('), 0, 0).trimmed().toLower();
    return languages.value(base, base.left(2).toUpper());
}

} // namespace

TKeyboardLayouts::~TKeyboardLayouts()
{
    // Either pointer can be null when a factory stopped half-way.
    if (FKeymap) xkb_keymap_unref(FKeymap);
    if (FContext) xkb_context_unref(FContext);
}

// Takes over the caller's reference. A null keymap leaves the present one in use. The group is
// checked after the exchange, since GroupCount has to count the new keymap's groups: with group 2
// active and two groups left, it returns to 0.
void TKeyboardLayouts::SetKeymap(xkb_keymap* keymap)
{
    if (!keymap) return;
    if (FKeymap) xkb_keymap_unref(FKeymap);
    FKeymap = keymap;
    if (FGroup >= GroupCount()) FGroup = 0;
}

// Returns an object even when the context or the keymap cannot be made; it then has no groups and
// gives empty texts, so callers need no null check.
std::unique_ptr<TKeyboardLayouts> TKeyboardLayouts::FromNames(const QString& layouts)
{
    std::unique_ptr<TKeyboardLayouts> result(new TKeyboardLayouts);
    result->FContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!result->FContext) return result;
    // Must stay alive until the keymap is compiled, because rules.layout points into it.
    const QByteArray names = layouts.toLatin1();
    xkb_rule_names rules{};
    rules.layout = names.isEmpty() ? nullptr : names.constData();
    result->SetKeymap(xkb_keymap_new_from_names(result->FContext, &rules, XKB_KEYMAP_COMPILE_NO_FLAGS));
    QString effective = layouts;
    // Follows libxkbcommon, which reads the same variable when rules.layout is null; the
    // abbreviations thus belong to the layouts really compiled.
    if (effective.isEmpty()) effective = qEnvironmentVariable("XKB_DEFAULT_LAYOUT", QStringLiteral("us"));
    result->FShortNames = effective.split(QLatin1Char(','));
    return result;
}

// Returns null when the server's keyboard or keymap cannot be had, which sends ForPlatform on to
// the layout names.
std::unique_ptr<TKeyboardLayouts> TKeyboardLayouts::FromX11()
{
    auto x11 = std::make_unique<TX11Keyboard>();
    if (!x11->Available()) return nullptr;
    std::unique_ptr<TKeyboardLayouts> result(new TKeyboardLayouts);
    result->FContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    result->SetKeymap(x11->NewKeymap(result->FContext));
    if (!result->FKeymap) return nullptr;
    result->FShortNames = x11->RulesLayouts();
    // Moved in only after its last use here. CurrentGroup has to follow, as it asks the server
    // only once FX11 is set.
    result->FX11 = std::move(x11);
    result->CurrentGroup();
    return result;
}

std::unique_ptr<TKeyboardLayouts> TKeyboardLayouts::ForPlatform()
{
    if (QGuiApplication::platformName() == QLatin1String("xcb") && X11TypingUnavailableReason().isEmpty())
        if (auto x11 = FromX11()) return x11;
    return FromNames(QString());
}

int TKeyboardLayouts::GroupCount() const { return FKeymap ? int(xkb_keymap_num_layouts(FKeymap)) : 0; }

// Uses the keymap's own name for the group, then the short layout name; a group outside the keymap
// has neither and gives an empty string.
QString TKeyboardLayouts::GroupName(int group) const
{
    if (!FKeymap || group < 0 || group >= GroupCount()) return {};
    const char* name = xkb_keymap_layout_get_name(FKeymap, xkb_layout_index_t(group));
    if (name && *name) return QString::fromUtf8(name);
    return FShortNames.value(group);
}

QString TKeyboardLayouts::GroupAbbrev(int group) const
{
    // The short name is preferred because it maps to a language. Otherwise the first two letters
    // of the group's name serve: "Croatian" would give "CR".
    if (group >= 0 && group < FShortNames.size() && !FShortNames[group].trimmed().isEmpty())
        return LanguageOfLayout(FShortNames[group]);
    return GroupName(group).left(2).toUpper();
}

int TKeyboardLayouts::CurrentGroup()
{
    if (FX11) {
        int group = 0;
        bool caps = false;
        // A failed read or a group the keymap does not have leaves the last known group standing.
        if (FX11->ReadState(group, caps) && group >= 0 && group < GroupCount()) FGroup = group;
    }
    return FGroup;
}

bool TKeyboardLayouts::SetGroup(int group)
{
    if (group < 0 || group >= GroupCount()) return false;
    // The server goes first: if it refuses, FGroup keeps its value and still agrees with the
    // server.
    if (FX11 && !FX11->LockGroup(group)) return false;
    FGroup = group;
    return true;
}

bool TKeyboardLayouts::ServerCapsLocked()
{
    int group = 0;
    bool caps = false;
    // Without X11, or when the state cannot be read, the answer is false, the same as for Caps
    // Lock being off.
    return FX11 && FX11->ReadState(group, caps) && caps;
}

bool TKeyboardLayouts::Refresh()
{
    if (!FX11 || !FX11->KeymapChanged()) return false;
    SetKeymap(FX11->NewKeymap(FContext));
    // Read again along with the keymap, since both lists are indexed by group.
    FShortNames = FX11->RulesLayouts();
    return true;
}

uint32_t TKeyboardLayouts::Keycode(const QString& keyName) const
{
    if (!FKeymap) return 0;
    const xkb_keycode_t code = xkb_keymap_key_by_name(FKeymap, keyName.toLatin1().constData());
    // Turns xkb's invalid code into 0, which the callers here test for as "no such key".
    return code == XKB_KEYCODE_INVALID ? 0 : code;
}

// Looks at the unshifted level only and wants exactly one keysym there. The lowest matching
// keycode wins; 0 means that no key gives it.
uint32_t TKeyboardLayouts::KeycodeOfSym(uint32_t keysym, int group) const
{
    if (!FKeymap) return 0;
    for (xkb_keycode_t k = xkb_keymap_min_keycode(FKeymap); k <= xkb_keymap_max_keycode(FKeymap); ++k) {
        const xkb_keysym_t* syms = nullptr;
        const int n = xkb_keymap_key_get_syms_by_level(FKeymap, k, xkb_layout_index_t(group), 0, &syms);
        if (n == 1 && syms[0] == keysym) return k;
    }
    return 0;
}

bool TKeyboardLayouts::HasThirdLevel(int group) const
{
    // The right Alt key is AltGr where the layout makes it the third-level key.
    const uint32_t ralt = Keycode(QStringLiteral("RALT"));
    if (!ralt || !FKeymap) return false;
    const xkb_keysym_t* syms = nullptr;
    return xkb_keymap_key_get_syms_by_level(FKeymap, ralt, xkb_layout_index_t(group), 0, &syms) == 1 &&
           syms[0] == XK_ISO_Level3_Shift;
}

// Prefers the right Alt, then takes whichever key yields the third-level keysym in this group.
// Where there is none, KeyText leaves the level out and returns the character of the lower level.
uint32_t TKeyboardLayouts::Level3Keycode(int group) const
{
    if (HasThirdLevel(group)) return Keycode(QStringLiteral("RALT"));
    return KeycodeOfSym(XK_ISO_Level3_Shift, group);
}

QString TKeyboardLayouts::KeyText(const QString& keyName, int group, const TKeyLevel& level) const
{
    const uint32_t key = Keycode(keyName);
    if (!key || group < 0 || group >= GroupCount()) return {};
    xkb_state* state = xkb_state_new(FKeymap);
    if (!state) return {};
    // Press the keys that make the level, as a user would, so the keymap's own modifiers apply.
    xkb_state_update_mask(state, 0, 0, 0, 0, 0, xkb_layout_index_t(group));
    if (level.Shift)
        if (const uint32_t shift = Keycode(QStringLiteral("LFSH"))) xkb_state_update_key(state, shift, XKB_KEY_DOWN);
    if (level.Level3)
        if (const uint32_t l3 = Level3Keycode(group)) xkb_state_update_key(state, l3, XKB_KEY_DOWN);
    if (level.Caps) {
        const xkb_mod_index_t lock = xkb_keymap_mod_get_index(FKeymap, XKB_MOD_NAME_CAPS);
        if (lock != XKB_MOD_INVALID) {
            // xkb_state_update_mask replaces the whole state, so the modifiers pressed above are
            // read back and passed in again; otherwise Shift and the third level would be lost.
            // The group is repeated for the same reason. With Shift at index 0 and Caps Lock at
            // index 1, the masks are 1 for depressed and 2 for locked.
            const xkb_mod_mask_t depressed = xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED);
            xkb_state_update_mask(state, depressed, 0, 1u << lock, 0, 0, xkb_layout_index_t(group));
        }
    }
    QString text;
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(state, key);
    // Tested before the ordinary text, which is empty for a dead key: dead_acute gives U+00B4.
    if (const uint32_t dead = DeadKeyCharacter(sym)) {
        text = QString::fromUcs4(reinterpret_cast<const char32_t*>(&dead), 1);
    } else {
        char buffer[16] = {};
        if (xkb_state_key_get_utf8(state, key, buffer, sizeof buffer) > 0) text = QString::fromUtf8(buffer);
    }
    xkb_state_unref(state);
    // One character, and none for control characters.
    const QList<uint> points = text.toUcs4();
    if (points.isEmpty() || points[0] < 0x20 || points[0] == 0x7f) return {};
    // Copied because the list holds uint, while fromUcs4 takes a pointer to char32_t.
    const char32_t first = points[0];
    return QString::fromUcs4(&first, 1);
}

} // namespace fl
