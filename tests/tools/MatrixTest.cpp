// The random-character matrix and the file tools program's build of the generator.
#include "GeneratorTestSupport.h"
#include "ModalHelper.h"

#include "services/XPStdCtrls.h"
#include "services/flIniFile.h"
#include "services/flOptions.h"
#include "tools/flOptionsFile.h"
#include "tools/flRandomPass.h"
#include "tools/flSaveTemplate.h"
#include "tools/gsMatrixWnd.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Appends every draw, even one that gives character 0, so the result has count characters whether
// or not the box stopped on the way.
QString Draw(TMatrixBox& box, int count, bool forced = false)
{
    QString out;
    for (int i = 0; i < count; ++i) out += box.GetRandomChar(forced);
    return out;
}

// Drives one box through sets of classes that leave nothing to draw and then through sets that do.
// Character 0 is the sign of an empty choice, and it has to come together with a stopped box.
TEST(MatrixBox, ClassesAndTheirEdgeCases)
{
    TMatrixBox box;
    EXPECT_EQ(box.FCharTypes, kDefaultCharTypes);
    EXPECT_EQ(box.FBadChars, DefaultBadChars());
    EXPECT_EQ(DefaultBadChars().count(), 10u);
    // ASCII has 94 visible characters, 33 to 126; without the 52 letters and 10 digits, 32 remain.
    EXPECT_EQ(CharTypeSet(ctSpecials).count(), 32u);

    struct Case {
        const char* Name;
        TCharTypes Types;
        QString Custom;
        QString Bad; // replaces FBadChars
        bool Stops;  // character 0 and the animation stopped
    } cases[] = {
        {"nothing", 0, {}, {}, true},
        {"only the exclusion", CharTypeBit(ctExcludeBad), {}, {}, true},
        {"only custom, none given", CharTypeBit(ctCustomChars), {}, {}, true},
        {"numbers with every digit excluded", CharTypeBit(ctNumbers) | CharTypeBit(ctExcludeBad), {},
         QStringLiteral("0123456789"), true},
        {"custom characters", CharTypeBit(ctCustomChars), QStringLiteral("Äß"), {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        box.SetCharTypes(c.Types);
        // Both custom letters lie below 256 (U+00C4 and U+00DF), so their low bytes are their full
        // codes and the drawn character can be compared with the original string.
        box.SetCustomChars(CharSetOfLowBytes(c.Custom));
        // An empty Bad means the default exclusion stays in force, not that nothing is excluded.
        if (!c.Bad.isEmpty()) box.FBadChars = CharSetOfLowBytes(c.Bad);
        box.Start();
        const QChar ch = box.GetRandomChar(false);
        EXPECT_EQ(ch.unicode() == 0, c.Stops);
        EXPECT_EQ(box.Started(), !c.Stops);
        if (!c.Stops) {
            EXPECT_TRUE(c.Custom.contains(ch));
        }
        // The box is shared by the cases, so a replaced exclusion set would otherwise leak into
        // the next case and into the lower-case draws after the loop.
        box.FBadChars = DefaultBadChars();
    }

    // Lower case with the default exclusion: never "l", "o" does come.
    box.SetCharTypes(CharTypeBit(ctLowerCase) | CharTypeBit(ctExcludeBad));
    // Excluding "l" leaves 25 letters. With even draws the chance of missing "o" 3000 times is
    // (24/25)^3000, far too small to make the test flicker.
    const QString many = Draw(box, 3000);
    EXPECT_FALSE(many.contains(QLatin1Char('l')));
    EXPECT_TRUE(many.contains(QLatin1Char('o')));
    // A stopped box starts again (clearing the used characters) when it draws.
    box.AddUsedChar(QLatin1Char('a'));
    box.Stop();
    box.GetRandomChar(false);
    EXPECT_TRUE(box.Started());
    // This relies on a draw not recording its own result: only AddUsedChar marks characters,
    // otherwise a drawn "a" would fail the check now and then.
    EXPECT_FALSE(box.UsedChars().test('a'));
}

// A forced draw picks from a selected class that has no used character yet. Once each selected
// class is represented, it draws from the whole selection again.
TEST(MatrixBox, ForcedDrawsFillMissingClassesFirst)
{
    TMatrixBox box;
    box.SetCharTypes(CharTypeBit(ctLowerCase) | CharTypeBit(ctNumbers));
    box.Start();
    // Comes after Start because starting a stopped box clears the used characters. With "q"
    // recorded, lower case is served and numbers are the one class missing.
    box.AddUsedChar(QLatin1Char('q'));
    // Two hundred digits in a row also show that drawn characters do not count as used; if they
    // did, letters would appear from the second draw on.
    const QString digits = Draw(box, 200, true);
    for (QChar c : digits) ASSERT_TRUE(c.isDigit()) << digits.toStdString();
    box.AddUsedChar(QLatin1Char('7'));
    // Letters make up 26 of the 36 characters, so 400 draws without one would mean that forcing
    // still holds on to the digits.
    const QString both = Draw(box, 400, true);
    EXPECT_TRUE(std::any_of(both.begin(), both.end(), [](QChar c) { return c.isLower(); }));
    // A forced class whose characters are all excluded cannot be served.
    box.SetCharTypes(CharTypeBit(ctLowerCase) | CharTypeBit(ctNumbers) | CharTypeBit(ctExcludeBad));
    box.FBadChars = CharSetOfLowBytes(QStringLiteral("0123456789"));
    // The "7" recorded earlier must be forgotten by now, or numbers would count as served and the
    // draw below would succeed.
    box.Start();
    box.AddUsedChar(QLatin1Char('q'));
    // Lower case still has characters to offer, but the draw must not fall back to them: it gives
    // character 0 and stops the box.
    EXPECT_EQ(box.GetRandomChar(true).unicode(), 0);
    EXPECT_FALSE(box.Started());
}

TEST(MatrixBox, UsedCharactersAndTheirClasses)
{
    TMatrixBox box;
    box.SetCustomChars(CharSetOfLowBytes(QStringLiteral("Ä")));
    box.AddUsedChar(QChar(0x0141)); // above 255: its low byte only
    EXPECT_TRUE(box.UsedChars().test(0x41));
    // The low byte 0x41 is "A", yet no upper-case bit appears: the class comes from the full
    // character, while the used set holds the low byte.
    EXPECT_EQ(box.UsedTypes(), 0);
    box.AddUsedChar(QStringLiteral("Ä")[0]);
    box.AddUsedChar(QLatin1Char('#'));
    EXPECT_EQ(box.UsedTypes(), CharTypeBit(ctCustomChars) | CharTypeBit(ctSpecials));
}

TEST(MatrixBox, GridOfBothBuilds)
{
    struct Case {
        TMatrixBuild Build;
        QSize Size;
        int Interval;
        int HighestCode;
        bool RunsAtCreation;
    } cases[] = {{TMatrixBuild::Client, {540, 256}, 50, 182, false}, {TMatrixBuild::FileTools, {476, 157}, 25, 152, true}};
    for (const Case& c : cases) {
        TMatrixBox box(nullptr, c.Build);
        EXPECT_EQ(box.size(), c.Size);
        EXPECT_EQ(box.Interval(), c.Interval);
        EXPECT_EQ(box.Started(), c.RunsAtCreation);
        // An empty grid would leave low at 999 and high at 0, and both range checks below would
        // pass without looking at a cell.
        ASSERT_GT(box.Columns(), 0);
        ASSERT_GT(box.Rows(), 0);
        int low = 999, high = 0;
        for (int r = 0; r < box.Rows(); ++r)
            for (int col = 0; col < box.Columns(); ++col) {
                low = std::min(low, box.CellCode(col, r));
                high = std::max(high, box.CellCode(col, r));
            }
        EXPECT_GE(low, 33);
        EXPECT_LE(high, c.HighestCode);
        if (c.Build == TMatrixBuild::Client) {
            // The grid falls: the old top row shows up lower down.
            box.Start();
            std::vector<int> top;
            for (int col = 0; col < box.Columns(); ++col) top.push_back(box.CellCode(col, 0));
            auto fallen = [&] {
                // Row 0 is left out, since it equals the snapshot before anything has moved.
                for (int r = 1; r < box.Rows(); ++r) {
                    std::vector<int> row;
                    for (int col = 0; col < box.Columns(); ++col) row.push_back(box.CellCode(col, r));
                    if (row == top) return true;
                }
                return false;
            };
            // qWaitFor keeps the event loop running between checks and returns as soon as the row
            // is found, so the 10 seconds are only an upper limit.
            EXPECT_TRUE(QTest::qWaitFor(fallen, 10000));
        }
    }
}

// Moves the pointer over the matrix until nothing more is added.
void MoveOverMatrix(TfrmRandPass* form, int moves)
{
    // Makes a fixed number of moves, each to a new spot inside the 476 by 157 box: x stays within
    // 5 to 404 and y within 7 to 126. For i = 58 the point is (11, 61).
    for (int i = 0; i < moves; ++i) QTest::mouseMove(form->MatrixGenerator, QPoint(5 + (i * 7) % 400, 7 + (i * 3) % 120));
}

TEST(FileToolsGenerator, StandardPageOnlyWithoutOptions)
{
    TFLIniFile before;
    SaveSettings(before);
    struct Case {
        QString Given;
        int Length;
    } cases[] = {{QStringLiteral("abc"), 12}, {QStringLiteral("abcdefgh"), 8}};
    for (const Case& c : cases) {
        QString result;
        // Must be queued before the dialog is opened, because the call below blocks in the modal
        // loop and the queued body runs inside it.
        WhenModal([&result](QWidget* w) {
            auto* form = qobject_cast<TfrmRandPass*>(w);
            ASSERT_NE(form, nullptr);
            EXPECT_EQ(form->Build(), TRandPassBuild::FileTools);
            EXPECT_EQ(form->PageControl1->currentIndex(), int(rpStandard));
            EXPECT_FALSE(form->PageControl1->isTabVisible(rpAdvanced));
            EXPECT_FALSE(form->PageControl1->isTabVisible(rpPassphrase));
            EXPECT_FALSE(form->chkSP->isVisible());
            EXPECT_EQ(form->MaxCharEd->maximum(), 1024);
            EXPECT_EQ(form->chkExcludeBad->text(), QStringLiteral("Exclude similar-looking characters"));
            EXPECT_TRUE(form->MatrixGenerator->Started());
            EXPECT_FALSE(form->btnOK->isEnabled());
            MoveOverMatrix(form, 60);
            EXPECT_TRUE(form->btnOK->isEnabled());
            form->btnClear->click();
            EXPECT_EQ(form->edtPassword->TextLength(), 0);
            EXPECT_FALSE(form->btnOK->isEnabled());
            EXPECT_FALSE(form->btnCopyToClipboard->isEnabled());
            // The second pass refills what Clear removed, so that the dialog can be accepted with
            // a password.
            MoveOverMatrix(form, 60);
            EXPECT_TRUE(form->btnCopyToClipboard->isEnabled());
            // Read before the click on OK, which ends the dialog; afterwards the form may no
            // longer be reachable.
            QString text = form->edtPassword->Text();
            result = text;
            form->btnOK->click();
        });
        QString password = c.Given;
        // The variable goes in as the given password and comes back as the new one. Three
        // characters given lead to a length of 12, eight characters keep 8.
        ASSERT_TRUE(ExecuteFileToolsRandPass(password));
        EXPECT_EQ(password.size(), c.Length);
        EXPECT_EQ(password, result);
        for (QChar ch : password) EXPECT_FALSE(QStringLiteral("\"',01IO`l|").contains(ch)) << password.toStdString();
    }
    TFLIniFile after;
    SaveSettings(after);
    // Equal bytes before and after show that using the dialog changed no stored option.
    EXPECT_EQ(after.Bytes(), before.Bytes());
}

} // namespace

namespace {

TEST(SaveTemplateDialog, ProposedNameAndBlankNames)
{
    // The first three names are the built-in choices; only "Alpha" and "Beta" are left for the
    // combo box, hence the count of 2 below.
    const QStringList names{QStringLiteral("Custom password settings"), QStringLiteral("Default settings for new passwords"),
                            QStringLiteral("Deduce settings from the current password"), QStringLiteral("Alpha"),
                            QStringLiteral("Beta")};
    struct Case {
        QString Proposed;
        QString Shown;     // the combo box's text at opening
        QString Typed;     // typed before OK (nothing typed: empty)
        bool Ok;           // OK pressed (else Cancel)
        bool Result;
        QString Name;
    } cases[] = {
        {QStringLiteral("Gamma"), QString(), QStringLiteral("  Gamma 2 "), true, true, QStringLiteral("Gamma 2")},
        {QStringLiteral("Beta"), QStringLiteral("Beta"), QString(), true, true, QStringLiteral("Beta")},
        {QStringLiteral("Beta"), QStringLiteral("Beta"), QString(), false, false, QStringLiteral("Beta")},
    };
    for (const Case& c : cases) {
        WhenModal([&c](QWidget* w) {
            auto* form = qobject_cast<TfrmSaveTemplate*>(w);
            ASSERT_NE(form, nullptr);
            EXPECT_EQ(form->windowTitle(), QStringLiteral("Save Template"));
            // The built-in choices are not offered.
            ASSERT_EQ(form->cbTemplate->count(), 2);
            // A proposed name is shown only if it is among the offered ones: "Beta" is, "Gamma" is
            // not and leaves the field empty with OK disabled.
            EXPECT_EQ(form->cbTemplate->currentText(), c.Shown);
            EXPECT_EQ(form->btnOK->isEnabled(), !c.Shown.isEmpty());
            form->cbTemplate->setEditText(QStringLiteral("   "));
            EXPECT_FALSE(form->btnOK->isEnabled());
            form->btnOK->click(); // a blank name cannot close the dialog
            EXPECT_TRUE(form->isVisible());
            form->cbTemplate->setEditText(c.Typed.isEmpty() ? c.Shown : c.Typed);
            (c.Ok ? form->btnOK : form->btnCancel)->click();
        });
        QString name = c.Proposed;
        EXPECT_EQ(ExecuteSaveTemplate(names, name), c.Result);
        // On OK the name comes back trimmed, "  Gamma 2 " as "Gamma 2"; on Cancel the caller's
        // variable keeps what it held.
        EXPECT_EQ(name, c.Result ? c.Name : c.Proposed);
    }
}

} // namespace
