// Auto-type sequences against a recording input: the sequence is cut into elements before the
// values go in, so a value is typed as it is; pauses, delays, methods and the clipboard at the end.
#include "ShellTestEnv.h"

#include "../fakes/FakeAutoTypeInput.h"
#include "model/flFields.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flExceptions.h"
#include "platform/flLanguageData.h"
#include "shell/flMainFrameAutoType.h"

#include <functional>

namespace {

// Expected logs carry this number in several shapes: "sleep 7" between steps, "apart 7" between
// clicks and "wait 107" after a paste, which is 100 more. Changing it means changing those strings
// too.
constexpr int kDragDelay = 7;

class AutoTypeSequence : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        Options().DragDelay = kDragDelay;
        // The input is installed by address and lives in the fixture, so TearDown has to take it
        // out again before the fixture is destroyed.
        SetAutoTypeInput(&Input);
        Entry = Db.Passwords().AddEntry(icPassword);
        Entry->SetLogin(QStringLiteral("anna"));
        Entry->SetPass(QStringLiteral("pa55"));
        // Without another SetACM, text shows up in the log as "keys/..." lines; the paste tests
        // switch the method themselves.
        Entry->SetACM(acKbd);
    }
    void TearDown() override
    {
        SetAutoTypeInput(nullptr);
        ShellTest::TearDown();
    }
    void AddField(const QString& name, const QString& value)
    {
        TPswField* f = Entry->Fields().Add();
        f->SetName(name);
        f->SetValue(value);
    }
    RecordingAutoTypeInput Input;
    TPassFile Db;
    TInfo2Item* Entry = nullptr;
};

// "keys/0" is the keystroke method with DragDelay div 10 (7 div 10 = 0) between characters.
TEST_F(AutoTypeSequence, ElementsAndValuesTable)
{
    // Expected leaves out the emptying of the clipboard, which the loop appends to every row. In
    // the delay row only 500 gives a step, while 0, 40000 and abc leave no trace. In the line
    // break row "a\r\nb\nc" becomes "a\rb\rc", so the pair \r\n counts as one break. In the row
    // with <TOTP> the entry has no code set up, so "id:", the user name and "!" join into the
    // single text "id:anna!".
    const struct {
        const char* Name;
        QString Sequence, User, Pass;
        QList<QPair<QString, QString>> Fields;
        QStringList Expected;
    } cases[] = {
        {"lower-case placeholders and keys", QStringLiteral("<user><Tab><pass><enter>"), QStringLiteral("anna"),
         QStringLiteral("pa55"), {},
         {"keys/0 \"anna\"", "key <TAB>", "keys/0 \"pa55\"", "key <ENTER>"}},
        {"template line breaks separate elements", QStringLiteral("<USER>\r\n<TAB>\n<PASS>\r\r<ENTER>"),
         QStringLiteral("anna"), QStringLiteral("pa55"), {},
         {"keys/0 \"anna\"", "key <TAB>", "keys/0 \"pa55\"", "key <ENTER>"}},
        {"delays: 0, 40000 and a non-number pause nothing", QStringLiteral("<DELAY=0><DELAY=40000><DELAY=abc><DELAY=500>"),
         QStringLiteral("anna"), QStringLiteral("pa55"), {}, {"sleep 500"}},
        {"an unknown element is typed as its text", QStringLiteral("<FOO><USER>"), QStringLiteral("anna"),
         QStringLiteral("pa55"), {}, {"keys/0 \"<FOO>\"", "keys/0 \"anna\""}},
        {"a blank password is skipped", QStringLiteral("<USER><TAB><PASS><ENTER>"), QStringLiteral("anna"),
         QStringLiteral("   "), {}, {"keys/0 \"anna\"", "key <TAB>", "key <ENTER>"}},
        {"values holding commands are typed as text",
         QStringLiteral("<USER><TAB><PASS><TAB><fieldname><ENTER>"), QStringLiteral("a><b"),
         QStringLiteral("p<ENTER>x<TAB>"), {{QStringLiteral("fieldname"), QStringLiteral("<DELAY=500>")}},
         {"keys/0 \"a><b\"", "key <TAB>", "keys/0 \"p<ENTER>x<TAB>\"", "key <TAB>", "keys/0 \"<DELAY=500>\"", "key <ENTER>"}},
        {"a line break inside a value is one Enter inside that value", QStringLiteral("<PASS><ENTER>"),
         QStringLiteral("anna"), QStringLiteral("a\r\nb\nc"), {}, {"keys/0 \"a\rb\rc\"", "key <ENTER>"}},
        {"literal runs and values of one line go as one text", QStringLiteral("id:<USER>!<TOTP>"),
         QStringLiteral("anna"), QStringLiteral("pa55"), {}, {"keys/0 \"id:anna!\""}},
        {"custom fields without regard to case, in list order", QStringLiteral("<PIN><pin2>"), QStringLiteral("anna"),
         QStringLiteral("pa55"), {{QStringLiteral("pin"), QStringLiteral("1")}, {QStringLiteral("PIN2"), QStringLiteral("2")}},
         {"keys/0 \"1\"", "keys/0 \"2\""}},
        {"clear and the other named keys", QStringLiteral("<clear><ARROW_LEFT><home><Backspace><SPACE>"),
         QStringLiteral("anna"), QStringLiteral("pa55"), {},
         {"clear", "key <ARROW_LEFT>", "key <HOME>", "key <BACKSPACE>", "key <SPACE>"}},
        {"a code 3 in the template is a line break", QStringLiteral("a") + QChar(3) + QStringLiteral("b"),
         QStringLiteral("anna"), QStringLiteral("pa55"), {}, {"keys/0 \"a\rb\""}},
        {"a key name with blanks around is text, blank lines vanish", QStringLiteral(" <TAB>\r\n   \r\n<USER>"),
         QStringLiteral("anna"), QStringLiteral("pa55"), {}, {"keys/0 \" <TAB>\"", "keys/0 \"anna\""}},
    };
    for (const auto& c : cases) {
        Entry->SetTemplate(c.Sequence);
        Entry->SetLogin(c.User);
        Entry->SetPass(c.Pass);
        // All rows share one entry, so fields of an earlier row would still be matched by name if
        // they were not cleared here.
        Entry->Fields().Clear();
        for (const auto& f : c.Fields) AddField(f.first, f.second);
        // The recording only grows; without this a row would also see the steps of the rows before
        // it.
        Input.Log.clear();
        RunAutoCompleteSequence(Entry);
        // The table is const, so its list is copied before the closing step is added. The delay
        // row, for example, ends up as "sleep 500", "clipboard emptied".
        QStringList expected;
        for (const QString& e : c.Expected) expected << e;
        expected << QStringLiteral("clipboard emptied");
        EXPECT_EQ(Input.Steps(kDragDelay), expected) << c.Name;
    }
}

TEST_F(AutoTypeSequence, PausesBetweenStepsAndTheClipboardAtTheEnd)
{
    Entry->SetTemplate(QStringLiteral("<USER><DELAY=500><PASS>"));
    RunAutoCompleteSequence(Entry);
    // The raw log is compared, because Steps would drop the very pauses this test is about. Each
    // element is followed by one sleep of 7, a text has one more in front of it, and the emptying
    // of the clipboard is framed by the same pauses.
    EXPECT_EQ(Input.Log, QStringList({"sleep 7",                       // before the first element
                                      "sleep 7", "keys/0 \"anna\"", "sleep 7", // the text's own pause, then the step's
                                      "sleep 500", "sleep 7",          // the delay
                                      "sleep 7", "keys/0 \"pa55\"", "sleep 7", //
                                      "sleep 7", "clipboard emptied", "sleep 7"}));
}

TEST_F(AutoTypeSequence, EmptyTemplatePlaysTheDefaultSequence)
{
    // The order here differs from the templates of the other tests, and the entry's own template
    // is empty, so the expected steps can only come from this option.
    Options().DefaultSequence = QStringLiteral("<PASS><TAB>");
    Entry->SetTemplate(QString());
    RunAutoCompleteSequence(Entry);
    EXPECT_EQ(Input.Steps(kDragDelay), QStringList({"keys/0 \"pa55\"", "key <TAB>", "clipboard emptied"}));
}

TEST_F(AutoTypeSequence, MethodsDeliverTheText)
{
    // With 50 the derived times are no longer hidden by rounding: 50 div 10 gives "keys/5", and
    // the wait after a paste is 100 + 50 = 150. Steps must be given 50 as well, or the ordinary
    // pauses would stay in the list.
    Options().DragDelay = 50;
    // acObf gives the same keystrokes as acKbd here, and a value outside the listed methods, 9,
    // types nothing and raises nothing.
    const struct {
        TAutoCompleteMethod Method;
        QStringList Expected;
    } cases[] = {
        {acCP1, {"paste shift+insert of \"pa55\"", "wait 150"}},
        {acCP2, {"paste ctrl+v of \"pa55\"", "wait 150"}},
        {acKbd, {"keys/5 \"pa55\""}},
        {acObf, {"keys/5 \"pa55\""}},
        {acWM1, {"unicode/5 \"pa55\""}},
        {TAutoCompleteMethod(9), {}},
    };
    for (const auto& c : cases) {
        Entry->SetACM(c.Method);
        Input.Log.clear();
        // This sends one text without a sequence around it, so no step that empties the clipboard
        // follows, not even after the paste methods.
        SendAutoCompleteText(Entry, QStringLiteral("pa55"));
        EXPECT_EQ(Input.Steps(50), c.Expected) << int(c.Method);
    }
    // Without an entry the option decides.
    Options().DefaultACM = acWM1;
    Input.Log.clear();
    SendAutoCompleteText(nullptr, QStringLiteral("x"));
    EXPECT_EQ(Input.Steps(50), QStringList{"unicode/5 \"x\""});
    // A blank text: nothing, not even a pause.
    Input.Log.clear();
    // The check below reads the raw log, since Steps would hide a pause of the drag delay.
    SendAutoCompleteText(Entry, QStringLiteral("  "));
    EXPECT_TRUE(Input.Log.isEmpty());
}

TEST_F(AutoTypeSequence, PastedSequenceLeavesTheClipboardEmpty)
{
    Entry->SetACM(acCP2);
    Entry->SetTemplate(QStringLiteral("<USER><TAB><PASS>"));
    RunAutoCompleteSequence(Entry);
    // Only the values are pasted; the Tab remains a key press. Each paste is followed by a wait of
    // 100 + 7 before the next step, and the clipboard is emptied once, at the end.
    EXPECT_EQ(Input.Steps(kDragDelay), QStringList({"paste ctrl+v of \"anna\"", "wait 107", "key <TAB>",
                                                    "paste ctrl+v of \"pa55\"", "wait 107", "clipboard emptied"}));
    EXPECT_TRUE(Input.Clipboard.isEmpty());
}

TEST_F(AutoTypeSequence, FailureStillEmptiesTheClipboard)
{
    // Only named keys fail, so the user name still goes out and the sequence breaks at the Tab,
    // before the password.
    class Failing : public RecordingAutoTypeInput {
    public:
        void PressNamedKey(const QString&) override { throw Exception(QStringLiteral("The key is not on this keyboard.")); }
    } failing;
    SetAutoTypeInput(&failing);
    Entry->SetTemplate(QStringLiteral("<USER><TAB><PASS>"));
    // An ordinary exception reaches the caller after the clean-up, unlike the loss of focus in the
    // next test, which ends in a message.
    EXPECT_THROW(RunAutoCompleteSequence(Entry), Exception);
    EXPECT_EQ(failing.Steps(kDragDelay), QStringList({"keys/0 \"anna\"", "clipboard emptied"}));
}

TEST_F(AutoTypeSequence, FocusLeavingStopsTheTypingAndSaysSoAfterTheCleanUp)
{
    // The focus leaves once that many keys of one typing went out.
    class LeavingFocus : public RecordingAutoTypeInput {
    public:
        // Counts down by one for each key press, typed text or clipboard put inside a typing; the
        // action that finds it at 0 is refused.
        int KeysBefore = 0;
        // Goes up and down with the begin and end calls, so it is 0 outside a typing and must
        // return to 0 even when the typing is cut short.
        int Depth = 0;
        void BeginOneWindow() override { ++Depth; }
        void EndOneWindow() override { --Depth; }
        void PressNamedKey(const QString& AName) override
        {
            // Called before the base class records, so a refused key never appears in the log.
            Key();
            RecordingAutoTypeInput::PressNamedKey(AName);
        }
        void TypeCharacters(const QString& AText, int ABetweenMs, bool AUnicodeOnly) override
        {
            Key();
            RecordingAutoTypeInput::TypeCharacters(AText, ABetweenMs, AUnicodeOnly);
        }
        void PutOnClipboard(const QString& AText) override
        {
            // A paste is counted when its text goes to the clipboard. With KeysBefore 2, "anna"
            // and the Tab pass, and putting "pa55" on the clipboard is what fails.
            Key();
            RecordingAutoTypeInput::PutOnClipboard(AText);
        }

    private:
        void Key()
        {
            // The test of Depth comes first, so nothing is counted down outside a typing. With
            // KeysBefore 1, the user name finds 1 and leaves 0, then the Tab finds 0 and throws.
            if (Depth > 0 && KeysBefore-- <= 0) throw EAutoTypeFocusLeft();
        }
    };
    // The message is looked up in the language data, so the test follows a change of its wording.
    const QString says = QStringLiteral("says: ") + LangText("flMainFrameAutoType", "txtFocusLeft");
    Entry->SetTemplate(QStringLiteral("<USER><TAB><PASS><ENTER>"));
    const struct {
        const char* Name;
        TAutoCompleteMethod Method;
        int KeysBefore;
        std::function<void()> Run;
        QStringList Expected;
    } cases[] = {
        {"a sequence after the user name", acKbd, 1, [this] { RunAutoCompleteSequence(Entry); },
         {"keys/0 \"anna\"", "clipboard emptied", says}},
        {"a pasted sequence after the Tab", acCP2, 2, [this] { RunAutoCompleteSequence(Entry); },
         {"paste ctrl+v of \"anna\"", "wait 107", "key <TAB>", "clipboard emptied", says}},
        {"one text", acKbd, 0, [this] { SendAutoCompleteText(Entry, QStringLiteral("pa55")); }, {says}},
        {"a text typed after clicks", acKbd, 0,
         [this] { ClickAndTypeAtPoint(Entry, QPoint(30, 40), QStringLiteral("pa55")); },
         {"move 30,40", "click 2 apart 7", says}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case needs a new input, because KeysBefore is used up and the log and Depth must
        // start empty.
        LeavingFocus input;
        input.KeysBefore = c.KeysBefore;
        SetAutoTypeInput(&input);
        Entry->SetACM(c.Method);
        // The loss of focus is handled inside the three entry points and reported as a message;
        // the caller sees no exception.
        EXPECT_NO_THROW(c.Run());
        EXPECT_EQ(input.Steps(kDragDelay), c.Expected);
        EXPECT_EQ(input.Depth, 0) << "every typing into one window ended";
    }
}

TEST_F(AutoTypeSequence, UnavailableSaysWhyOnceAndTypesNothing)
{
    // A reason that is not empty makes the input count as unavailable, and its text is what the
    // user is told.
    Input.Reason = QStringLiteral("Typing into other windows is not available in a Wayland session.");
    Entry->SetTemplate(QStringLiteral("<USER><TAB><PASS><ENTER>"));
    RunAutoCompleteSequence(Entry);
    // The raw log proves that nothing else happened: no pause, no key and no emptying of the
    // clipboard.
    EXPECT_EQ(Input.Log, QStringList{"says: " + Input.Reason});
    Input.Log.clear();
    SendAutoCompleteText(Entry, QStringLiteral("pa55"));
    // The refusal comes before the mouse is touched, so there is no "move" or "click" either. Each
    // call reports once, hence two messages for the two calls.
    ClickAndTypeAtPoint(Entry, QPoint(5, 5), QStringLiteral("pa55"));
    EXPECT_EQ(Input.Log, QStringList({"says: " + Input.Reason, "says: " + Input.Reason}));
}

TEST_F(AutoTypeSequence, CommandLinesAndClicks)
{
    // The result tells whether the element was a command, not whether it did something: <DELAY=x>
    // is true yet adds no step. Placeholders and plain text give false and leave the log alone.
    EXPECT_TRUE(RunSequenceCommand(QStringLiteral("<delay=20>")));
    EXPECT_TRUE(RunSequenceCommand(QStringLiteral("<DELAY=x>")));
    EXPECT_TRUE(RunSequenceCommand(QStringLiteral("<Clear>")));
    EXPECT_TRUE(RunSequenceCommand(QStringLiteral("<end>")));
    EXPECT_FALSE(RunSequenceCommand(QStringLiteral("<USER>")));
    EXPECT_FALSE(RunSequenceCommand(QStringLiteral("text")));
    EXPECT_EQ(Input.Log, QStringList({"sleep 20", "clear", "key <END>"}));

    Input.Log.clear();
    // The pointer starts away from the target, so the first call has to move it; the later calls
    // find it at 30,40 and begin with the click.
    Input.Pointer = QPoint(1, 1);
    ClickAndTypeAtPoint(Entry, QPoint(30, 40), QStringLiteral("pa55"));
    EXPECT_EQ(Input.Log, QStringList({"move 30,40", "click 2 apart 7", "sleep 7", "sleep 7", "keys/0 \"pa55\""}));
    Input.Log.clear();
    ClickAndTypeAtPoint(Entry, QPoint(30, 40), QStringLiteral("x"));
    EXPECT_EQ(Input.Log.first(), QStringLiteral("click 2 apart 7")) << "no move when the pointer is there";
    Input.Log.clear();
    DoubleClickAtPoint(QPoint(30, 40));
    // The double click has no gap between its two clicks, where the click before typing used the
    // drag delay of 7.
    EXPECT_EQ(Input.Log, QStringList{"click 2 apart 0"});
}

} // namespace
