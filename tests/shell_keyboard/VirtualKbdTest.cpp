/*
 * Builds the on-screen keyboard window, clicks its buttons and checks captions, latched keys,
 * typed text, geometry and stored settings. Most cases make a window of their own through
 * Keyboard(), which takes layouts by name and keeps settings in a QMap. Two cases use the shared
 * window behind ShowVirtualKeyboard instead, so they set a layout source first and clear it at the
 * end. The active language and EmulateCursors are shared by the whole process too, so cases that
 * change them put them back. Button(row, column) counts from 0, the table of captions from 1.
 */
#include "services/XPStdCtrls.h"
#include "services/flDialogTemplate.h"
#include "shell/keyboard/VirtualKbd.h"
#include "shell/keyboard/_dmMenus.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QAction>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Holds a plain pointer and does not own the map, so the map has to outlive the keyboard that was
// given these settings.
class MapSettings : public IKeyboardSettings {
public:
    explicit MapSettings(QMap<QString, int>* values) : FValues(values) {}
    bool Has(const QString& name) const override { return FValues->contains(name); }
    int ReadInteger(const QString& name, int def) const override { return FValues->value(name, def); }
    void WriteInteger(const QString& name, int value) override { (*FValues)[name] = value; }

private:
    QMap<QString, int>* FValues;
};

std::unique_ptr<TfrmVirtualKbd> Keyboard(const QString& layout, QMap<QString, int>* values = nullptr)
{
    // Static because the keyboard keeps the settings, and with them this pointer, after the
    // function has returned.
    static QMap<QString, int> none;
    if (!values) {
        // Emptied on each call without a map, so values one keyboard wrote do not become the
        // starting placement of the next.
        none.clear();
        values = &none;
    }
    // Several layouts are given as one list with commas, as in "us,de,fr"; the first one is active
    // at the start.
    return std::make_unique<TfrmVirtualKbd>(nullptr, std::make_unique<MapSettings>(values),
                                            fl::TKeyboardLayouts::FromNames(layout));
}

// A cell as the tables count it: rows and columns from 1.
// Shown without reaching the screen, so a resize lays the keys out at once.
void Shown(TfrmVirtualKbd& kbd)
{
    // Has to be set before show(), which reads it when the window is made visible.
    kbd.setAttribute(Qt::WA_DontShowOnScreen);
    kbd.show();
}

// One expectation of the caption table. Row and Column count from 1 and Caption is UTF-8, in the
// form the button holds it, so an ampersand is written doubled.
struct Cell {
    const char* Layout;
    int Row, Column;
    const char* Caption;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Cell. A
// failing case is then named like "us 2/7" instead of by a dump of bytes.
void PrintTo(const Cell& c, std::ostream* os) { *os << c.Layout << " " << c.Row << "/" << c.Column; }

// Carries no state; it only ties the Cell parameter to the test below.
class KeyboardCaptions : public ::testing::TestWithParam<Cell> {};

} // namespace

TEST_P(KeyboardCaptions, FollowThePhysicalKeyOfTheLayout)
{
    const Cell& cell = GetParam();
    auto kbd = Keyboard(QString::fromLatin1(cell.Layout));
    // Stops here when the layout could not be loaded, since every caption would then fail for that
    // one reason.
    ASSERT_TRUE(kbd->Layouts()->Valid());
    // From the table's count to the button's: Cell{"us", 2, 7, "y"} reads Button(1, 6).
    QToolButton* b = kbd->Button(cell.Row - 1, cell.Column - 1);
    // A cell without a key gives null, so a wrong position in the table ends the case before the
    // button is used.
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), QString::fromUtf8(cell.Caption)) << cell.Layout << " " << cell.Row << "/" << cell.Column;
}

// The cells where the layout families differ (Y/Z, A/Q and their neighbours), and the names.
INSTANTIATE_TEST_SUITE_P(
    Layouts, KeyboardCaptions,
    ::testing::Values(Cell{"us", 2, 7, "y"}, Cell{"us", 4, 3, "z"}, Cell{"us", 2, 2, "q"}, Cell{"us", 3, 2, "a"},
                      Cell{"us", 1, 1, "`"}, Cell{"us", 1, 12, "-"}, Cell{"us", 3, 13, "\\"}, Cell{"us", 4, 12, "/"},
                      Cell{"us", 5, 4, "Alt"}, Cell{"us", 5, 2, "Alt"}, Cell{"us", 5, 1, "Ctrl"},
                      Cell{"us", 4, 1, "Shift"}, Cell{"us", 2, 1, "Tab"}, Cell{"us", 1, 14, "\u27F5"},
                      Cell{"us", 2, 14, "\u21B5"}, Cell{"us", 3, 1, "\u21D3"}, Cell{"us", 5, 6, "\u2190"},
                      Cell{"us", 5, 7, "\u2191"}, Cell{"us", 5, 8, "\u2192"}, Cell{"us", 5, 9, "\u2193"},
                      Cell{"us", 1, 15, "Del"}, Cell{"us", 2, 15, "PgUp"}, Cell{"us", 3, 14, "PgDn"},
                      Cell{"us", 4, 14, "Home"}, Cell{"us", 5, 10, "End"}, Cell{"us", 5, 3, " "},
                      Cell{"de", 2, 7, "z"}, Cell{"de", 4, 3, "y"}, Cell{"de", 2, 2, "q"}, Cell{"de", 3, 2, "a"},
                      Cell{"de", 1, 1, "^"}, Cell{"de", 1, 12, "ß"}, Cell{"de", 1, 13, "´"}, Cell{"de", 2, 12, "ü"},
                      Cell{"de", 2, 13, "+"}, Cell{"de", 3, 11, "ö"}, Cell{"de", 3, 12, "ä"}, Cell{"de", 3, 13, "#"},
                      Cell{"de", 4, 12, "-"}, Cell{"de", 5, 4, "Alt Gr"},
                      Cell{"fr", 2, 2, "a"}, Cell{"fr", 2, 3, "z"}, Cell{"fr", 3, 2, "q"}, Cell{"fr", 3, 11, "m"},
                      Cell{"fr", 4, 3, "w"}, Cell{"fr", 4, 9, ","}, Cell{"fr", 4, 10, ";"}, Cell{"fr", 4, 11, ":"},
                      Cell{"fr", 4, 12, "!"}, Cell{"fr", 1, 1, "²"}, Cell{"fr", 1, 2, "&&"}, Cell{"fr", 2, 7, "y"},
                      Cell{"fr", 5, 4, "Alt Gr"}));

TEST(VirtualKeyboard, HasSixtyEightKeysInFiveRows)
{
    auto kbd = Keyboard(QStringLiteral("us"));
    // The keys of each row from the top: 15 + 15 + 14 + 14 + 10 = 68.
    const int perRow[] = {15, 15, 14, 14, 10};
    int total = 0;
    for (int r = 0; r < kKeyRows; ++r) {
        int n = 0;
        // The loop runs over the full grid; a position without a key returns null and adds 0, so
        // shorter rows need no column limit of their own.
        for (int c = 0; c < kKeyColumns; ++c) n += kbd->Button(r, c) != nullptr;
        EXPECT_EQ(n, perRow[r]) << r;
        total += n;
    }
    EXPECT_EQ(total, 68);
    EXPECT_EQ(kbd->windowTitle(), QStringLiteral("Ferrolock Keep 19 - Virtual Keyboard"));
    EXPECT_EQ(kbd->lblLangId->text(), QStringLiteral("EN"));
}

TEST(VirtualKeyboard, LatchedShiftShowsShiftedCaptionsAndEndsAfterOneCharacter)
{
    auto kbd = Keyboard(QStringLiteral("us"));
    QLineEdit edit;
    // The first argument is the form, the second the edit that gets the characters; a lone edit
    // can stand for both.
    kbd->SetTarget(&edit, &edit);
    kbd->Button(3, 0)->click(); // Shift
    EXPECT_TRUE(kbd->ShiftDown());
    EXPECT_TRUE(kbd->Button(3, 0)->isChecked());
    EXPECT_TRUE(kbd->Button(3, 12)->isChecked()) << "both Shift keys show the latch";
    EXPECT_EQ(kbd->Button(2, 1)->text(), QStringLiteral("A"));
    EXPECT_EQ(kbd->Button(0, 1)->text(), QStringLiteral("!"));
    // Qt takes a single ampersand in a button text as the mark of a shortcut letter, so the
    // caption has to hold two to show one.
    EXPECT_EQ(kbd->Button(0, 7)->text(), QStringLiteral("&&"));
    kbd->Button(2, 1)->click();
    EXPECT_EQ(edit.text(), QStringLiteral("A"));
    // The typed character releases the latch, and the captions go back at once, so the next click
    // on the same key gives a small letter.
    EXPECT_FALSE(kbd->ShiftDown());
    EXPECT_FALSE(kbd->Button(3, 0)->isChecked());
    EXPECT_EQ(kbd->Button(2, 1)->text(), QStringLiteral("a"));
    kbd->Button(2, 1)->click();
    EXPECT_EQ(edit.text(), QStringLiteral("Aa"));
}

TEST(VirtualKeyboard, AmpersandShowsDoubledAndTypesOnce)
{
    for (const char* layout : {"us", "fr"}) {
        auto kbd = Keyboard(QString::fromLatin1(layout));
        QLineEdit edit;
        kbd->SetTarget(&edit, &edit);
        // The ampersand sits on different keys: Shift and the 7 key on "us", the first digit key
        // without Shift on "fr".
        const bool us = QByteArray(layout) == "us";
        if (us) kbd->Button(3, 0)->click();
        QToolButton* key = kbd->Button(0, us ? 7 : 1);
        EXPECT_EQ(key->text(), QStringLiteral("&&")) << layout;
        key->click();
        // The doubling belongs to the caption only; what is typed must come from the layout and
        // not from the button's text.
        EXPECT_EQ(edit.text(), QStringLiteral("&")) << layout;
    }
}

TEST(VirtualKeyboard, AltGrAndCtrlAltShowTheThirdLevel)
{
    auto kbd = Keyboard(QStringLiteral("de"));
    QLineEdit edit;
    kbd->SetTarget(&edit, &edit);
    kbd->Button(4, 3)->click(); // AltGr
    // The one key latches both modifiers, which is how the third level is reached.
    EXPECT_TRUE(kbd->CtrlDown() && kbd->AltDown());
    EXPECT_EQ(kbd->Button(1, 1)->text(), QStringLiteral("@")); // AD01 at the third level
    kbd->Button(1, 1)->click();
    EXPECT_EQ(edit.text(), QStringLiteral("@"));
    // Both latches end with the character, like Shift does.
    EXPECT_FALSE(kbd->CtrlDown() || kbd->AltDown());
    // Ctrl and Alt latched one after the other reach the same level.
    kbd->Button(4, 0)->click();
    // Ctrl alone leaves the captions at the first level; only the pair changes them.
    EXPECT_EQ(kbd->Button(1, 1)->text(), QStringLiteral("q"));
    kbd->Button(4, 1)->click();
    EXPECT_EQ(kbd->Button(1, 1)->text(), QStringLiteral("@"));
    // Releasing Ctrl releases Alt too.
    kbd->Button(4, 0)->click();
    EXPECT_FALSE(kbd->CtrlDown() || kbd->AltDown());
    EXPECT_EQ(kbd->Button(1, 1)->text(), QStringLiteral("q"));
}

TEST(VirtualKeyboard, CapsLockTypesCapitalsUntilClickedAgain)
{
    auto kbd = Keyboard(QStringLiteral("us"));
    QLineEdit edit;
    kbd->SetTarget(&edit, &edit);
    kbd->Button(2, 0)->click();
    EXPECT_TRUE(kbd->CapsDown());
    EXPECT_TRUE(kbd->Button(2, 0)->isChecked());
    kbd->Button(2, 1)->click();
    // Caps Lock is not Shift: the digit key still gives 1, while Shift would make it an
    // exclamation mark.
    kbd->Button(0, 1)->click();
    EXPECT_EQ(edit.text(), QStringLiteral("A1"));
    EXPECT_TRUE(kbd->CapsDown()) << "Caps Lock stays after a character";
    kbd->Button(2, 0)->click();
    kbd->Button(2, 1)->click();
    EXPECT_EQ(edit.text(), QStringLiteral("A1a"));
}

TEST(VirtualKeyboard, WithoutTargetEditOnlyTabEnterAndCapsAct)
{
    auto kbd = Keyboard(QStringLiteral("us"));
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* first = new QLineEdit(&form);
    auto* second = new QLineEdit(&form);
    layout->addWidget(first);
    layout->addWidget(second);
    form.show();
    // The form needs a focused edit to start from, otherwise the Tab click further down has no
    // place to move on from.
    first->setFocus();
    QApplication::processEvents();
    // A form without an edit: focus can still be moved in it, but there is nowhere to put
    // characters.
    kbd->SetTarget(&form, nullptr);
    kbd->Button(3, 0)->click(); // Shift: no effect without an edit
    EXPECT_FALSE(kbd->ShiftDown());
    kbd->Button(2, 1)->click();
    // The first edit has the focus, yet the letter key must not write into it, because it was not
    // named as the target.
    EXPECT_TRUE(first->text().isEmpty());
    kbd->Button(1, 0)->click(); // Tab moves on
    EXPECT_EQ(form.focusWidget(), second);
    kbd->Button(2, 0)->click();
    EXPECT_TRUE(kbd->CapsDown());
}

TEST(VirtualKeyboard, TypesTheExactTextIntoThePasswordEditOfTheServices)
{
    // The shared window gets its layouts from this function, so it is set before the window is
    // first shown. A fixed layout keeps the search for keys below the same on each machine.
    SetVirtualKeyboardLayouts([] { return fl::TKeyboardLayouts::FromNames(QStringLiteral("us")); });
    // Installs the hooks through which TVirtualKeyboardLink opens the keyboard, so the dialog
    // reaches it without knowing the window's class.
    RegisterVirtualKeyboard();
    QDialog dialog;
    auto* edit = new TPasswordEditXP(&dialog);
    edit->SetPasswordCharXP(QLatin1Char('*'));
    (new QVBoxLayout(&dialog))->addWidget(edit);
    dialog.show();
    QApplication::processEvents();
    ASSERT_TRUE(TVirtualKeyboardLink::ShowKeyboard(&dialog, edit));
    TfrmVirtualKbd* kbd = VirtualKeyboardWindow();
    ASSERT_NE(kbd, nullptr);
    EXPECT_TRUE(kbd->isVisible());
    EXPECT_EQ(kbd->TargetEdit(), edit);

    // Mixes both Shift levels, a blank, the ampersand and other signs, so a character lost or
    // doubled on the way shows up in the comparison.
    const QString wanted = QStringLiteral("Pa$s w0rd&~{X}\"|<;");
    for (const QChar ch : wanted) {
        int row = -1, column = -1, shifted = 0;
        // Looks for the key that gives the character, first without Shift, then with it; row >= 0
        // ends all three loops at the first hit. For 'a' that is shift 0, while '&' is found only
        // in the second pass, at row 0, column 7.
        for (int shift = 0; shift < 2 && row < 0; ++shift)
            for (int r = 0; r < kKeyRows && row < 0; ++r)
                for (int c = 0; c < kKeyColumns && row < 0; ++c) {
                    fl::TKeyLevel level;
                    level.Shift = shift;
                    if (KeyTable()[r][c].Kind == kkChar &&
                        kbd->Layouts()->KeyText(QLatin1String(KeyTable()[r][c].Name), 0, level) == QString(ch))
                        row = r, column = c, shifted = shift;
                }
        // No key gives this character in the layout; going on would ask for Button(-1, -1).
        ASSERT_GE(row, 0) << QString(ch).toStdString();
        // Latched anew for each shifted character, as the latch ends with the one typed before.
        if (shifted) kbd->Button(3, 0)->click();
        kbd->Button(row, column)->click();
    }
    QString typed = edit->Text();
    EXPECT_EQ(typed, wanted);
    // Backspace goes to the same edit.
    kbd->Button(0, 13)->click();
    typed = edit->Text();
    // The last character, the semicolon, is gone and the rest is untouched.
    EXPECT_EQ(typed, wanted.chopped(1));
    HideVirtualKeyboard();
    // Hiding through this function gives the window up, unlike its own close(), after which it
    // still exists.
    EXPECT_EQ(VirtualKeyboardWindow(), nullptr);
    // The hooks and the layout source outlast this case, so both are cleared for the ones that
    // follow.
    TVirtualKeyboardLink::SetKeyboardHooks(nullptr, nullptr);
    SetVirtualKeyboardLayouts(nullptr);
}

TEST(VirtualKeyboard, ShowingAndHidingBroadcastTheState)
{
    SetVirtualKeyboardLayouts([] { return fl::TKeyboardLayouts::FromNames(QStringLiteral("us")); });
    QList<int> states;
    // The slot writes to a local list by reference, so it has to be disconnected before the list
    // goes out of scope.
    auto c = QObject::connect(&TKeyboardBroadcast::Instance(), &TKeyboardBroadcast::KeyboardVisibilityChanged,
                              [&states](int w) { states << w; });
    ShowVirtualKeyboard(nullptr, nullptr);
    VirtualKeyboardWindow()->close(); // "Close" only hides it
    ASSERT_NE(VirtualKeyboardWindow(), nullptr);
    ShowVirtualKeyboard(nullptr, nullptr);
    HideVirtualKeyboard();
    // One entry per change: shown 1, closed 0, shown again 1, hidden 0.
    EXPECT_EQ(states, (QList<int>{1, 0, 1, 0}));
    QObject::disconnect(c);
    SetVirtualKeyboardLayouts(nullptr);
}

TEST(VirtualKeyboard, StoredPlacementIsPulledIntoTheDesktop)
{
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect desk = QGuiApplication::primaryScreen()->virtualGeometry();
    struct Case {
        int Left, Top, Width, Height;
    };
    // Three ways to miss the desktop: too large and far off, wholly beyond the right edge, and
    // partly over the lower right corner. In the last, QRect::right() being the last pixel inside,
    // 101 of the stored 500 pixels of width are on the desktop and 399 are not.
    for (const Case& c : {Case{-3000, 9000, 5000, 4000}, Case{desk.right() + 200, -500, 600, 300},
                          Case{desk.right() - 100, desk.bottom() - 50, 500, 250}}) {
        QMap<QString, int> values{{QStringLiteral("PosLeft"), c.Left}, {QStringLiteral("PosTop"), c.Top},
                                  {QStringLiteral("PosWidth"), c.Width}, {QStringLiteral("PosHeight"), c.Height}};
        auto kbd = Keyboard(QStringLiteral("us"), &values);
        const QRect g = kbd->geometry();
        // The size is held to the work area of the primary screen, the position to the desktop of
        // all screens together.
        EXPECT_LE(g.width(), work.width()) << c.Left;
        EXPECT_LE(g.height(), work.height()) << c.Left;
        EXPECT_TRUE(desk.contains(g)) << c.Left << " " << g.x() << "," << g.y() << " " << g.width() << "x" << g.height();
    }
    // A placement that fits stays as stored.
    QMap<QString, int> values{{QStringLiteral("PosLeft"), 40}, {QStringLiteral("PosTop"), 30},
                              {QStringLiteral("PosWidth"), 660}, {QStringLiteral("PosHeight"), 280}};
    auto kbd = Keyboard(QStringLiteral("us"), &values);
    EXPECT_EQ(kbd->pos(), QPoint(40, 30));
    // 660 / 16.5 is exactly 40, so the stored width needs no rounding and stays 660.
    EXPECT_EQ(kbd->KeyWidth(), 40);
    EXPECT_EQ(kbd->width(), 660);
}

TEST(VirtualKeyboard, ResizeKeepsSixteenAndAHalfKeyWidths)
{
    auto kbd = Keyboard(QStringLiteral("us"));
    Shown(*kbd);
    for (const QSize size : {QSize(700, 300), QSize(1000, 420), QSize(520, 240)}) {
        kbd->resize(size);
        const int w = kbd->KeyWidth(), h = kbd->KeyHeight();
        // The key width is rounded down and the window then shrinks to fit it: 700 gives 42 and a
        // width of 693, 1000 gives 60 and 990, 520 gives 31 and 511.
        EXPECT_EQ(w, int(size.width() / 16.5)) << size.width();
        EXPECT_EQ(kbd->width(), int(w * 16.5)) << size.width();
        EXPECT_EQ(kbd->Button(2, 1)->size(), QSize(w, h));
        EXPECT_EQ(kbd->Button(0, 13)->width(), 2 * w);
        EXPECT_EQ(kbd->Button(4, 2)->width(), 5 * w);
        EXPECT_EQ(kbd->Button(1, 13)->height(), 2 * h) << "Enter covers two rows";
        // Every row ends at the window's edge, give or take the rounding of the wide keys.
        for (int r = 0; r < kKeyRows; ++r) {
            // The right edge of the row's last key, found as the largest one since positions
            // without a key are skipped. QRect::right() is left + width - 1, hence the added 1.
            int last = 0;
            for (int c = 0; c < kKeyColumns; ++c)
                if (QToolButton* b = kbd->Button(r, c)) last = std::max(last, b->geometry().right() + 1);
            EXPECT_NEAR(last, kbd->width(), 2) << r << " at " << size.width();
        }
    }
}

TEST(VirtualKeyboard, SavesPlacementAndOptions)
{
    QMap<QString, int> values;
    {
        // Lives in a block of its own, so the window is gone, and its settings written, before the
        // map is read.
        auto kbd = Keyboard(QStringLiteral("us"), &values);
        Shown(*kbd);
        kbd->move(120, 80);
        kbd->resize(700, 300);
        kbd->tbEmulateCursors->trigger();
    }
    EXPECT_EQ(values.value(QStringLiteral("PosLeft")), 120);
    EXPECT_EQ(values.value(QStringLiteral("PosTop")), 80);
    // Not the 700 asked for: 42 whole key widths of 16.5 make 693, and the size after the fit is
    // what is stored.
    EXPECT_EQ(values.value(QStringLiteral("PosWidth")), 693);
    EXPECT_EQ(values.value(QStringLiteral("EmulateCursors")), 1);
    // The menu action switched on a global, which would otherwise stay on for the cases after this
    // one.
    EmulateCursors = false;
}

TEST(VirtualKeyboard, LanguageMenuSwitchesTheCaptions)
{
    auto kbd = Keyboard(QStringLiteral("us,de,fr"));
    // One action per layout, in the order of the list; the switch below goes by that index.
    ASSERT_EQ(kbd->popLangs->actions().size(), 3);
    EXPECT_EQ(kbd->Button(1, 6)->text(), QStringLiteral("y"));
    kbd->popLangs->actions().at(1)->trigger();
    // Counts from 0, so "de" in "us,de,fr" is 1.
    EXPECT_EQ(kbd->LocaleID(), 1);
    EXPECT_EQ(kbd->lblLangId->text(), QStringLiteral("DE"));
    EXPECT_EQ(kbd->Button(1, 6)->text(), QStringLiteral("z"));
    EXPECT_EQ(kbd->Button(4, 3)->text(), QStringLiteral("Alt Gr"));
    kbd->popLangs->actions().at(0)->trigger();
    EXPECT_EQ(kbd->Button(4, 3)->text(), QStringLiteral("Alt"));
}

TEST(VirtualKeyboard, KeyNamesFollowTheLanguage)
{
    auto kbd = Keyboard(QStringLiteral("us"));
    LangDispatcher().SetActiveLanguage(langGerman);
    // Asks for the captions directly, so this case covers the refresh itself and not the
    // notification of a language change.
    kbd->UpdateKeyCaptions();
    EXPECT_EQ(kbd->Button(4, 0)->text(), QStringLiteral("Strg"));
    LangDispatcher().SetActiveLanguage(langEnglish);
    kbd->UpdateKeyCaptions();
    EXPECT_EQ(kbd->Button(4, 0)->text(), QStringLiteral("Ctrl"));
}

// The open keyboard follows a change of language by itself: key names, status bar, settings menu
// and title, in every language, and back.
TEST(VirtualKeyboard, OpenKeyboardFollowsEveryLanguage)
{
    auto kbd = Keyboard(QStringLiteral("us"));
    const QString title = kbd->windowTitle();
    // English comes last, so the loop ends in the language it began with and the title can be
    // compared with the one kept before it.
    const struct {
        int Language;
        const char* Ctrl;
        const char* Delete;
        const char* Settings;
        const char* Title;
    } cases[] = {
        {langGerman, "Strg", "Entf", "Einstellungen", "Ferrolock Keep 19 - Bildschirmtastatur"},
        {langFrench, "Ctrl", "Suppr", "Paramètres", "Ferrolock Keep 19 - Clavier virtuel"},
        {langSpanish, "Ctrl", "Supr", "Configuración", "Ferrolock Keep 19 - Teclado virtual"},
        {langDutch, "Ctrl", "Del", "Instellingen", "Ferrolock Keep 19 - Schermtoetsenbord"},
        {langEnglish, "Ctrl", "Del", "Settings", "Ferrolock Keep 19 - Virtual Keyboard"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(LangDispatcher().SetActiveLanguage(c.Language));
        EXPECT_EQ(kbd->Button(4, 0)->text(), QString::fromUtf8(c.Ctrl)) << c.Language;
        EXPECT_EQ(kbd->Button(0, 14)->text(), QString::fromUtf8(c.Delete)) << c.Language;
        EXPECT_EQ(kbd->lblSettings->text(), QString::fromUtf8(c.Settings)) << c.Language;
        EXPECT_EQ(kbd->windowTitle(), QString::fromUtf8(c.Title)) << c.Language;
        // Only checked for being there, as its wording is not part of the table.
        EXPECT_FALSE(kbd->tbEmulateCursors->text().isEmpty()) << c.Language;
    }
    EXPECT_EQ(kbd->windowTitle(), title);
}

// At the first-use size every key shows its whole name inside the key in every language: a long
// name goes onto two lines or takes a smaller font, never loses letters.
TEST(VirtualKeyboard, EveryKeyNameFitsItsKeyInEveryLanguage)
{
    auto kbd = Keyboard(QStringLiteral("us"));
    Shown(*kbd);
    for (const int language : {langEnglish, langGerman, langFrench, langSpanish, langDutch}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(LangDispatcher().SetActiveLanguage(language));
        int named = 0;
        for (int r = 0; r < kKeyRows; ++r)
            for (int c = 0; c < kKeyColumns; ++c) {
                QToolButton* b = kbd->Button(r, c);
                if (!b) continue;
                // The name before it is fitted to the key, which is what the text on the button is
                // measured against.
                const QString caption = kbd->KeyCaption(r, c);
                // The text shown is the name, perhaps broken at a blank.
                EXPECT_EQ(QString(b->text()).replace(u'\n', u' '), caption);
                // Single characters come from the layout and fit easily; longer captions are the
                // names this case is about.
                if (caption.size() > 1) ++named;
                const QFontMetrics fm(b->font());
                int widest = 0;
                // A doubled ampersand is drawn as one, so it is measured as one; each line is then
                // measured by itself.
                const QStringList lines = QString(b->text()).replace(QLatin1String("&&"), QLatin1String("&")).split(u'\n');
                for (const QString& line : lines) widest = std::max(widest, fm.horizontalAdvance(line));
                // Leaves 4 pixels of the key's width free for its border.
                EXPECT_LE(widest, b->width() - 4) << caption.toStdString();
                EXPECT_LE(int(lines.size()) * fm.height(), b->height()) << caption.toStdString();
                // Smaller, but still readable.
                EXPECT_GE(b->font().pointSizeF(), kbd->font().pointSizeF() * 0.6) << caption.toStdString();
            }
        // Keeps the case from passing on a keyboard whose names are missing, where every width
        // would fit.
        EXPECT_GE(named, 10);
    }
    // Back in English the keys take the normal font again.
    ASSERT_TRUE(LangDispatcher().SetActiveLanguage(langEnglish));
    EXPECT_EQ(kbd->Button(3, 0)->text(), QStringLiteral("Shift"));
    // A font made smaller for a long name must not stick to the key once a short name is back.
    EXPECT_EQ(kbd->Button(3, 0)->font().pointSizeF(), kbd->font().pointSizeF());
}
