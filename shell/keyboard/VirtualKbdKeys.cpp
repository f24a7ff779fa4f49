// The keyboard's keys: captions for the layout and the latched modifiers, the language menu,
// and what a click does (latches, Caps Lock, key events to the target edit).
#include "shell/keyboard/VirtualKbd.h"

#include "services/XPStdCtrls.h"
#include "shell/keyboard/_dmMenus.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>
#include <QFont>

namespace {
// The names keep their "+" for shortcut texts; a key shows "Ctrl", not "Ctrl+".
QString WithoutPlus(const QString& name) { return name.endsWith(QLatin1Char('+')) ? name.chopped(1) : name; }

// Covers the kinds that SendKey sends by key code alone. Characters take their code from the text,
// and latches and Caps Lock are handled in KeyClick, so those end at Key_unknown.
Qt::Key QtKeyOf(TKeyKind kind)
{
    switch (kind) {
    case kkBack: return Qt::Key_Backspace;
    case kkDelete: return Qt::Key_Delete;
    case kkTab: return Qt::Key_Tab;
    case kkEnter: return Qt::Key_Return;
    case kkPageUp: return Qt::Key_PageUp;
    case kkPageDown: return Qt::Key_PageDown;
    case kkHome: return Qt::Key_Home;
    case kkEnd: return Qt::Key_End;
    case kkLeft: return Qt::Key_Left;
    case kkUp: return Qt::Key_Up;
    case kkRight: return Qt::Key_Right;
    case kkDown: return Qt::Key_Down;
    default: return Qt::Key_unknown;
    }
}

// The widest line of a key's text as drawn ("&&" is one ampersand) and its height.
QSize TextExtent(const QString& text, const QFont& font)
{
    const QFontMetrics fm(font);
    int widest = 0;
    const QStringList lines = QString(text).replace(QLatin1String("&&"), QLatin1String("&")).split(QLatin1Char('\n'));
    for (const QString& line : lines) widest = std::max(widest, fm.horizontalAdvance(line));
    return {widest, int(lines.size()) * fm.height()};
}

// The caption broken at the blank nearest its middle ("Bild auf" -> "Bild", "auf").
QString TwoLines(const QString& caption)
{
    // Distances are compared doubled, |size - 2i|, to stay in whole numbers: "Bild auf" has 8
    // characters and its blank at 4, so the distance is 0. Of two equally near blanks the first
    // wins, and -1 means there is none, which returns the caption unchanged.
    qsizetype best = -1;
    for (qsizetype i = 0; i < caption.size(); ++i)
        if (caption[i] == QLatin1Char(' ') && (best < 0 || std::abs(caption.size() - 2 * i) < std::abs(caption.size() - 2 * best)))
            best = i;
    return best < 0 ? caption : caption.left(best) + QLatin1Char('\n') + caption.mid(best + 1);
}

// Asked before a character is sent, since a read-only edit would drop it silently; a refusal makes
// KeyClick beep. Widget types not listed here count as accepting text when enabled.
bool EditAcceptsText(const QWidget* edit)
{
    if (!edit->isEnabled()) return false;
    if (auto* e = qobject_cast<const QLineEdit*>(edit)) return !e->isReadOnly();
    if (auto* e = qobject_cast<const TPasswordEditXP*>(edit)) return !e->ReadOnly();
    if (auto* e = qobject_cast<const QPlainTextEdit*>(edit)) return !e->isReadOnly();
    if (auto* e = qobject_cast<const QTextEdit*>(edit)) return !e->isReadOnly();
    return true;
}
} // namespace

// The kind depends on the layout as well as on the table: the same right Alt cell can change when
// FLocaleID does. Captions and checkable states therefore have to be refreshed after a layout
// switch. Positions outside the table and empty cells give kkNone.
TKeyKind TfrmVirtualKbd::KindOf(int row, int column) const
{
    if (row < 0 || row >= kKeyRows || column < 0 || column >= kKeyColumns) return kkNone;
    const TKeyCell& cell = KeyTable()[row][column];
    if (!cell.Name) return kkNone;
    // The right Alt is AltGr where the layout has a third level.
    if (qstrcmp(cell.Name, "RALT") == 0 && FLayouts && FLayouts->HasThirdLevel(FLocaleID)) return kkAltGr;
    return cell.Kind;
}

// The third level needs Ctrl and Alt latched together, which is also what AltGr sets. With just
// one of them the plain character is returned, and SendKey makes a shortcut of it.
QString TfrmVirtualKbd::KeyChar(int row, int column) const
{
    if (KindOf(row, column) != kkChar || !FLayouts) return {};
    fl::TKeyLevel level;
    level.Shift = FShiftDown;
    level.Level3 = FCtrlDown && FAltDown;
    level.Caps = FCapsDown;
    return FLayouts->KeyText(QLatin1String(KeyTable()[row][column].Name), FLocaleID, level);
}

QString TfrmVirtualKbd::KeyCaption(int row, int column) const
{
    switch (KindOf(row, column)) {
    case kkBack: return QStringLiteral("\u27F5");
    case kkTab: return strSmkcTab;
    case kkEnter: return QStringLiteral("\u21B5");
    case kkShift: return WithoutPlus(strSmkcShift);
    case kkCtrl: return WithoutPlus(strSmkcCtrl);
    case kkAlt: return WithoutPlus(strSmkcAlt);
    case kkCaps: return QStringLiteral("\u21D3");
    case kkPageUp: return strSmkcPgUp;
    case kkPageDown: return strSmkcPgDn;
    case kkEnd: return strSmkcEnd;
    case kkHome: return strSmkcHome;
    case kkDelete: return strSmkcDel;
    case kkLeft: return QStringLiteral("\u2190");
    case kkUp: return QStringLiteral("\u2191");
    case kkRight: return QStringLiteral("\u2192");
    case kkDown: return QStringLiteral("\u2193");
    case kkAltGr: return WithoutPlus(strSmkcAlt) + QStringLiteral(" Gr");
    case kkChar: {
        // A button takes a single "&" as the mark of a mnemonic and would not draw it.
        const QString c = KeyChar(row, column);
        return c == QLatin1String("&") ? QStringLiteral("&&") : c;
    }
    default: return {};
    }
}

void TfrmVirtualKbd::UpdateKeyCaptions()
{
    for (int r = 0; r < kKeyRows; ++r)
        for (int c = 0; c < kKeyColumns; ++c)
            if (QToolButton* b = Buttons[r][c]) {
                FitKeyCaption(b, KeyCaption(r, c));
                // Relies on the order of TKeyKind: the latching kinds run without a gap from
                // kkShift to kkCaps. This has to come before UpdateModifierButtons, because
                // setChecked has no effect on a button that is not checkable.
                b->setCheckable(KindOf(r, c) >= kkShift && KindOf(r, c) <= kkCaps);
            }
    UpdateModifierButtons();
}

void TfrmVirtualKbd::FitKeyCaption(QToolButton* key, const QString& caption)
{
    // Key names are longer in some languages than a key is wide: the name is kept whole, on two
    // lines where it has a blank, else in a smaller font.
    key->setProperty("caption", caption);
    // Starts from the panel's font rather than the key's own, so a key that was shrunk for a long
    // caption gets its normal size back when the caption or the key size changes.
    const QFont normal = pnlWork->font();
    // Leaves 3 pixels free at the left and right and 2 at the top and bottom for the button's
    // frame.
    const QSize room(key->width() - 6, key->height() - 4);
    auto fits = [&](const QString& text, const QFont& font) {
        const QSize extent = TextExtent(text, font);
        return extent.width() <= room.width() && extent.height() <= room.height();
    };
    QString text = caption;
    QFont font = normal;
    // Two lines at full size are preferred to one line in small type, so the shrinking starts only
    // when neither form fits.
    if (!fits(text, font) && fits(TwoLines(caption), font)) {
        text = TwoLines(caption);
    } else if (!fits(text, font)) {
        // Shrinks in half-point steps to no less than 60 percent: 10 pt goes 9.5, 9, ... and ends
        // at 6. If one line is still too wide there, two lines are tried at that last size;
        // failing that, the caption stays on one line.
        const qreal smallest = normal.pointSizeF() * 0.6;
        while (!fits(text, font) && font.pointSizeF() - 0.5 >= smallest) font.setPointSizeF(font.pointSizeF() - 0.5);
        if (!fits(text, font) && fits(TwoLines(caption), font)) text = TwoLines(caption);
    }
    if (key->font() != font) key->setFont(font);
    key->setText(text);
}

// A checkable button toggles itself when clicked, before the keyboard has decided what the click
// means. Setting each one from the latch flags makes the flags the one source of what is shown;
// AltGr appears pressed only while Ctrl and Alt are both latched.
void TfrmVirtualKbd::UpdateModifierButtons()
{
    for (int r = 0; r < kKeyRows; ++r)
        for (int c = 0; c < kKeyColumns; ++c) {
            QToolButton* b = Buttons[r][c];
            if (!b) continue;
            switch (KindOf(r, c)) {
            case kkShift: b->setChecked(FShiftDown); break;
            case kkCtrl: b->setChecked(FCtrlDown); break;
            case kkAlt: b->setChecked(FAltDown); break;
            case kkAltGr: b->setChecked(FCtrlDown && FAltDown); break;
            case kkCaps: b->setChecked(FCapsDown); break;
            default: break;
            }
        }
}

// Refreshes all captions, not just the latch buttons, since the characters on the keys depend on
// the latches.
void TfrmVirtualKbd::ReleaseModifiers()
{
    FShiftDown = FCtrlDown = FAltDown = false;
    UpdateKeyCaptions();
}

// Rebuilt whenever the keymap changes, because the items carry group numbers of the old one. It
// also takes over the current group as FLocaleID, so callers should refresh the captions
// afterwards. The menu holds at most 21 layouts.
void TfrmVirtualKbd::BuildLanguageMenu()
{
    popLangs->clear();
    if (!FLayouts) return;
    FLocaleID = FLayouts->CurrentGroup();
    for (int g = 0; g < std::min(FLayouts->GroupCount(), 21); ++g) {
        QAction* item = popLangs->addAction(FLayouts->GroupName(g));
        item->setData(g);
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, g] { LanguageItemClick(g); });
    }
}

void TfrmVirtualKbd::LanguageItemClick(int group)
{
    if (!FLayouts || group == FLocaleID) return;
    FLayouts->SetGroup(group);
    FLocaleID = group;
    lblLangId->setText(FLayouts->GroupAbbrev(group));
    UpdateKeyCaptions();
}

void TfrmVirtualKbd::SyncKeyboardState()
{
    if (!FLayouts) return;
    // Goes first: a new keymap can change the number and the order of groups, and the steps below
    // compare group numbers.
    if (FLayouts->Refresh()) {
        BuildLanguageMenu();
        UpdateKeyCaptions();
    }
    if (FLayouts->IsX11()) {
        // The server's Caps Lock, when it changed, is the keyboard's.
        const bool caps = FLayouts->ServerCapsLocked();
        // Compares with the server's last state, not with FCapsDown. A click on the Caps key
        // changes FCapsDown alone, and a direct comparison would undo it at the next tick.
        // Example: the server is off and a click turns Caps on; caps equals FServerCaps, so the
        // click stands until the physical key changes the server's state.
        if (caps != FServerCaps) {
            FServerCaps = caps;
            if (caps != FCapsDown) {
                FCapsDown = caps;
                UpdateKeyCaptions();
            }
        }
    }
    // Without X11 this returns the group last given to SetGroup, so the branch finds a difference
    // only when FLocaleID has moved away from it.
    const int group = FLayouts->CurrentGroup();
    if (group != FLocaleID) {
        FLocaleID = group;
        lblLangId->setText(FLayouts->GroupAbbrev(group));
        UpdateKeyCaptions();
    }
}

void TfrmVirtualKbd::KeyClick(int row, int column)
{
    const TKeyKind kind = KindOf(row, column);
    QToolButton* button = Button(row, column);
    if (!button || kind == kkNone) return;
    // Sending a key runs the target's handlers synchronously, so their exceptions arrive here;
    // they end in a beep instead of passing through Qt's event loop.
    try {
        // Comes before CanAct, so a click brings the target form forward even when the key itself
        // is then refused.
        PrepareTarget();
        if (!CanAct(kind)) {
            UpdateModifierButtons(); // a latch button the click toggled goes back
            return;
        }
        switch (kind) {
        case kkShift:
            // Shift does not combine with the other latches: it drops Ctrl and Alt whether it goes
            // on or off.
            FShiftDown = !FShiftDown;
            FCtrlDown = FAltDown = false;
            UpdateKeyCaptions();
            break;
        case kkCtrl:
            // Latching Ctrl keeps a latched Alt, so clicking the two in turn reaches the third
            // level. Releasing either one releases both, which avoids a lone modifier staying
            // behind from the pair.
            FCtrlDown = !FCtrlDown;
            if (!FCtrlDown) FAltDown = false;
            UpdateKeyCaptions();
            break;
        case kkAlt:
            FAltDown = !FAltDown;
            if (!FAltDown) FCtrlDown = false;
            UpdateKeyCaptions();
            break;
        case kkAltGr:
            // With Alt latched alone, Ctrl is off, so both go on; with both latched, both go off.
            // With Alt off, the branch below latches both, whatever Ctrl was.
            if (FAltDown) FAltDown = FCtrlDown = !FCtrlDown;
            else FAltDown = FCtrlDown = true;
            UpdateKeyCaptions();
            break;
        case kkCaps:
            ToggleCaps();
            FShiftDown = FCtrlDown = FAltDown = false;
            UpdateKeyCaptions();
            break;
        case kkChar: {
            // Read before the latches are released, because they select the character. The release
            // follows even when nothing could be sent, so a latch lasts for one character key.
            const QString c = KeyChar(row, column);
            if (c.isEmpty() || !SendKey(row, column, kind, c)) Beep();
            ReleaseModifiers();
            break;
        }
        default:
            // These keys leave the latches as they are, so Shift followed by several arrow clicks
            // keeps extending a selection.
            if (!SendKey(row, column, kind, QString())) Beep();
            break;
        }
    } catch (...) {
        Beep();
    }
}

bool TfrmVirtualKbd::CanAct(TKeyKind kind) const
{
    // Shift, Ctrl and Alt are refused too while there is no edit, since they would have nothing to
    // act on.
    return FTargetEdit || kind == kkTab || kind == kkEnter || kind == kkCaps;
}

void TfrmVirtualKbd::ToggleCaps() { FCapsDown = !FCapsDown; }

void TfrmVirtualKbd::PrepareTarget()
{
    QWidget* form = FTargetForm ? FTargetForm->window() : nullptr;
    if (form && form->isEnabled() && form->isVisible()) form->activateWindow();
}

bool TfrmVirtualKbd::SendKey(int, int, TKeyKind kind, const QString& character)
{
    QWidget* target = FTargetEdit;
    // Without an edit, Tab and Enter go to the widget that has the form's focus, or to the form
    // itself.
    if (!target && FTargetForm) target = FTargetForm->focusWidget() ? FTargetForm->focusWidget() : FTargetForm.data();
    if (!target) return false;
    Qt::KeyboardModifiers mods;
    if (FShiftDown) mods |= Qt::ShiftModifier;
    if (kind == kkChar) {
        if (!EditAcceptsText(target)) return false;
        // A latched Ctrl or Alt alone makes a shortcut; both together are the third level.
        if (FCtrlDown != FAltDown) mods |= FCtrlDown ? Qt::ControlModifier : Qt::AltModifier;
        // Decoded as UCS-4 because a character beyond U+FFFF takes two QChars.
        const char32_t code = character.toUcs4().value(0);
        // Qt's key codes for Latin letters are the upper-case characters: "a" (0x61) becomes 0x41,
        // which is Key_A. From U+0100 on the key is unknown and the event's text alone carries the
        // character.
        const int key = code < 0x100 ? int(QChar(char16_t(code)).toUpper().unicode()) : int(Qt::Key_unknown);
        QKeyEvent press(QEvent::KeyPress, key, mods, character);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods, character);
        QApplication::sendEvent(target, &release);
        return true;
    }
    // No third level exists for these keys, so Ctrl and Alt are both passed on, even when latched
    // together.
    if (FCtrlDown) mods |= Qt::ControlModifier;
    if (FAltDown) mods |= Qt::AltModifier;
    const Qt::Key key = QtKeyOf(kind);
    const QString text = kind == kkTab ? QStringLiteral("\t") : kind == kkEnter ? QStringLiteral("\r") : QString();
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(target, &release);
    return true;
}
