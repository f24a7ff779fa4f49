/*
 * Drives TPasswordEditXP with synthetic key and mouse events and checks where its text may and may
 * not appear: accessibility, input methods, clipboard, unused buffer space and freed memory. Later
 * tests cover Return and Tab handling, scroll bars and the scroll position after the mask changes.
 * Events are delivered synchronously, so a test can read the result right after sending one. The
 * widgets and the clipboard need a running QApplication.
 */
#include "services/XPStdCtrls.h"

#include "QtPrint.h"
#include "services/flUtilitiesClipboard.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <vector>

namespace {

// sendEvent hands the event straight to the widget, so neither focus nor a visible window is
// needed, and it returns once the event is handled. A key press that the widget ignores goes on to
// its parent, which is how Return reaches a dialog.
void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &release);
}

// Qt's key codes for letters equal the upper-case character codes, so "e" is sent as Key_E with
// the text "e", and "S" as Key_S with Shift. The real character travels in the event's text.
void Type(QWidget* w, const QString& text)
{
    for (QChar c : text)
        Key(w, c.toUpper().unicode(), c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, QString(c));
}

// Every unit of the buffer from the length on is zero.
bool TailIsZero(const TPasswordEditXP& e)
{
    // Reads the live buffer beyond the text. With length 0 this covers the whole capacity; with a
    // full buffer there is nothing to check and the result is true.
    for (qsizetype i = e.TextLength(); i < e.CapacityForTest(); ++i)
        if (e.BufferForTest()[i] != 0)
            return false;
    return true;
}

// A copy of the block last reported by the free probe, since the block itself is gone once the
// probe returns. Each call replaces the previous content.
std::vector<char16_t> GFreed;
void RecordFreed(const char16_t* buffer, qsizetype capacity)
{
    GFreed.assign(buffer, buffer + capacity);
}

} // namespace

TEST(PasswordEdit, AccessibilityShowsNoText)
{
    QWidget form;
    auto* edit = new TPasswordEditXP(&form);
    edit->setAccessibleName(QStringLiteral("Password"));
    edit->SetText(QStringLiteral("hunter2"));
    // An empty QChar shows the text in clear. Assistive tools must get nothing in that state
    // either, so both masks run through the same checks.
    for (QChar mask : {QChar(u'*'), QChar()}) {
        edit->SetPasswordCharXP(mask);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(edit);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), QAccessible::EditableText);
        EXPECT_TRUE(a->state().passwordEdit);
        EXPECT_TRUE(a->text(QAccessible::Value).isEmpty());
        EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Password"));
        // The text and value interfaces are optional; a widget that offers neither passes, as it
        // reveals nothing through them.
        if (QAccessibleTextInterface* t = a->textInterface()) {
            EXPECT_TRUE(t->text(0, t->characterCount()).isEmpty());
        }
        if (QAccessibleValueInterface* v = a->valueInterface()) {
            EXPECT_FALSE(v->currentValue().toString().contains(QStringLiteral("hunter")));
        }
    }
    // Input methods get nothing either.
    EXPECT_TRUE(edit->inputMethodQuery(Qt::ImSurroundingText).toString().isEmpty());
    // The loop ended with the mask off, so the input method queries run while the text is readable
    // on screen.
    EXPECT_TRUE(edit->inputMethodQuery(Qt::ImCurrentSelection).toString().isEmpty());
}

TEST(PasswordEdit, EditingKeepsTheBufferWiped)
{
    TPasswordEditXP edit;
    Type(&edit, QStringLiteral("Secret99"));
    EXPECT_EQ(edit.Text(), QStringLiteral("Secret99"));
    // Backspace removes the last 9, Home and Delete remove the S: 8 characters shrink to 6, and
    // the two places given up must be zero.
    Key(&edit, Qt::Key_Backspace);
    Key(&edit, Qt::Key_Home);
    Key(&edit, Qt::Key_Delete);
    EXPECT_EQ(edit.Text(), QStringLiteral("ecret9"));
    EXPECT_TRUE(TailIsZero(edit));

    // Growing past the first allocation moves the text and wipes the old block.
    const QString longText(1000, QLatin1Char('k'));
    edit.SetText(longText);
    EXPECT_EQ(edit.Text(), longText);
    // An empty text makes TailIsZero look at every place that the 1000 characters had filled.
    edit.SetText(QString());
    EXPECT_EQ(edit.TextLength(), 0);
    EXPECT_TRUE(TailIsZero(edit));
}

TEST(PasswordEdit, SecureClearAndDestructionWipe)
{
    auto* edit = new TPasswordEditXP;
    edit->SetText(QStringLiteral("abcdef"));
    // SecureClear overwrites each character with "P" and keeps the length, so six characters
    // become six.
    edit->SecureClear();
    EXPECT_EQ(edit->Text(), QStringLiteral("PPPPPP"));
    EXPECT_TRUE(TailIsZero(*edit));

    edit->SetText(QStringLiteral("topsecret"));
    // The probe is set after the last SetText, so it records what the delete releases and not an
    // earlier reallocation. It is removed again because it is shared by the class and would report
    // the buffers of later widgets.
    TPasswordEditXP::SetFreeProbeForTest(RecordFreed);
    delete edit;
    TPasswordEditXP::SetFreeProbeForTest(nullptr);
    // Without this check the loop would pass on an empty record, that is, if the probe had never
    // been called.
    ASSERT_FALSE(GFreed.empty());
    for (char16_t c : GFreed)
        ASSERT_EQ(c, 0);
}

TEST(PasswordEdit, SameTextTwiceChangesOnce)
{
    TPasswordEditXP edit;
    int changes = 0;
    QObject::connect(&edit, &TPasswordEditXP::textChanged, [&] { ++changes; });
    edit.SetText(QStringLiteral("one"));
    // Setting an equal text must not emit textChanged, or listeners would react to a change that
    // did not happen.
    edit.SetText(QStringLiteral("one"));
    EXPECT_EQ(changes, 1);
    edit.SecureClear();
    edit.SecureClear();
    EXPECT_EQ(edit.Text(), QStringLiteral("PPP"));
    TPasswordEditXP empty;
    // The length is kept here too: clearing an empty field adds no "P".
    empty.SecureClear();
    EXPECT_EQ(empty.TextLength(), 0);
}

TEST(PasswordEdit, CopyOnlyWhileShownInClear)
{
    TPasswordEditXP edit;
    edit.SetText(QStringLiteral("p4ss"));
    // A known text on the clipboard reveals any write by the masked field. Cut must also leave the
    // field's text in place, not just skip the copy.
    QApplication::clipboard()->setText(QStringLiteral("untouched"));
    edit.SelectAll();
    Key(&edit, Qt::Key_C, Qt::ControlModifier);
    Key(&edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("untouched"));
    EXPECT_EQ(edit.Text(), QStringLiteral("p4ss"));

    edit.SetPasswordCharXP(QChar());
    edit.SelectAll();
    Key(&edit, Qt::Key_C, Qt::ControlModifier);
    // The clipboard owns this object, so it is read before ClearClipboardIfOurs changes the
    // content.
    const QMimeData* data = QApplication::clipboard()->mimeData();
    EXPECT_EQ(data->text(), QStringLiteral("p4ss"));
    EXPECT_EQ(data->data(PasswordManagerHintMime), QByteArray("secret"));
    ClearClipboardIfOurs();

    // Paste is input and allowed.
    QApplication::clipboard()->setText(QStringLiteral("XY"));
    // End drops the selection made for copying. With everything still selected, pasting would
    // replace the text and give "XY" instead of "p4ssXY".
    Key(&edit, Qt::Key_End);
    Key(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.Text(), QStringLiteral("p4ssXY"));
}

TEST(PasswordEdit, ReturnsAndTabsByMode)
{
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* edit = new TPasswordEditXP(&dialog);
    layout->addWidget(edit);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setDefault(true);
    layout->addWidget(ok);
    int defaults = 0;
    QObject::connect(ok, &QPushButton::clicked, [&] { ++defaults; });
    // QDialog clicks its default button on Return only if that button is visible, so the dialog
    // has to be shown.
    dialog.show();
    edit->SetText(QStringLiteral("a"));

    // Single line: Enter belongs to the dialog.
    Key(edit, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(defaults, 1);
    EXPECT_EQ(edit->Text(), QStringLiteral("a"));

    // Switching to multiline turns on both Return and Tab as input. The carriage return sent next
    // is stored as "\n".
    edit->SetMultiline(true);
    EXPECT_TRUE(edit->WantReturns());
    EXPECT_TRUE(edit->WantTabs());
    Key(edit, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    Key(edit, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    Type(edit, QStringLiteral("b"));
    EXPECT_EQ(edit->Text(), QStringLiteral("a\n\tb"));

    // The field stays multiline, but Return goes to the dialog again: the click count rises to 2
    // and the text is unchanged.
    edit->SetWantReturns(false);
    Key(edit, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(defaults, 2);
    EXPECT_EQ(edit->Text(), QStringLiteral("a\n\tb"));
}

TEST(PasswordEdit, ScrollBarsFollowTheText)
{
    TPasswordEditXP edit;
    edit.resize(200, 60);
    edit.SetScrollBars(TPasswordEditXP::ssVertical);
    EXPECT_EQ(edit.findChild<QScrollBar*>(), nullptr); // single line: no vertical bar
    edit.SetMultiline(true);
    auto* bar = edit.findChild<QScrollBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->maximum(), 0);
    QString lines;
    for (int i = 0; i < 20; ++i)
        lines += QStringLiteral("line\n");
    // Twenty lines and the empty one after the last break do not fit into 60 pixels, so the bar
    // gets a range.
    edit.SetText(lines);
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_GT(bar->value(), bar->maximum() / 2); // scrolled to keep the cursor at the end in view
    edit.SetScrollBars(TPasswordEditXP::ssNone);
    // The bar must be gone as a child right away, so the pointer fetched above must not be used
    // after this.
    EXPECT_EQ(edit.findChild<QScrollBar*>(), nullptr);
}

TEST(PasswordEdit, RevealedTextShowsFromItsStart)
{
    // A field narrower than the text: set, the caret at the end is kept in view, the start
    // scrolled out. Revealed or masked again, a click at the left edge lands before the first
    // character.
    auto clickLeft = [](TPasswordEditXP& e) {
        // One pixel inside the left edge at half height; the press alone moves the cursor, so no
        // release is sent.
        const QPoint at(e.rect().left() + 1, e.rect().center().y());
        QMouseEvent press(QEvent::MouseButtonPress, at, e.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&e, &press);
        return e.CursorPosition();
    };
    for (const int length : {16, 17, 40}) {
        SCOPED_TRACE(length);
        // The pattern has 32 characters; doubled to 64, it can be cut to the longest length of 40.
        const QString password = QStringLiteral("Kq7#vR2!mZ9pXw4tLb8sNc3dHf6gJy5e").repeated(2).left(length);
        struct Step {
            const char* Name;
            std::vector<QChar> Masks; // set one after another after the text
        };
        const Step steps[] = {{"revealed", {QChar()}}, {"masked again", {QChar(), QChar(u'*')}}};
        for (const Step& step : steps) {
            SCOPED_TRACE(step.Name);
            QWidget form;
            auto* edit = new TPasswordEditXP(&form);
            // The width is that of seven characters, so even the shortest text of 16 overflows.
            edit->resize(edit->fontMetrics().horizontalAdvance(QStringLiteral("Kq7#vR2")), edit->sizeHint().height());
            form.show();
            edit->SetText(password);
            {
                // The same text set in a twin field is scrolled: the left edge is not its start.
                TPasswordEditXP twin(&form);
                twin.resize(edit->size());
                twin.show();
                twin.SetText(password);
                // This proves the starting condition: if the text were not scrolled, the check for
                // 0 below would pass without testing anything. A twin is clicked because the click
                // moves the cursor and would disturb the field under test.
                ASSERT_GT(clickLeft(twin), 0);
            }
            for (QChar mask : step.Masks)
                edit->SetPasswordCharXP(mask);
            EXPECT_EQ(clickLeft(*edit), 0);
        }
    }
}
