// Filling and learning web forms over the page model, the address rule for automatic fills,
// and what "Save" writes into the entry.
#include "DialogTestEnv.h"

#include "editor/flWebFormFill.h"

#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {
TWebInput In(const QString& name, const QString& type, const QString& value = {})
{
    return {name, type, value};
}

// The tests address these rows by position: 0 is the user name, 1 the password, 2 and 3 are custom
// fields. The optional arguments are input names linked earlier; an empty one means no link yet.
std::vector<TWebFormRow> Rows(const QString& userId = {}, const QString& passId = {})
{
    return {{fkUser, "USER", "alice", userId},
            {fkPass, "PASS", "s3cret", passId},
            {fkCustom, "PIN", "4711", {}},
            {fkCustom, "Branch", "north", {}}};
}

// Puts the inputs of the forms into one flat list in page order, with "-" for an input that was
// not changed, so that it can be told from one filled with empty text. A page with the forms [q]
// and [h, u, c, p] gives "-", "-", "alice", "-", "s3cret".
QStringList Values(const TWebDocument& d)
{
    QStringList out;
    for (const TWebForm& f : d.Forms)
        for (const TWebInput& i : f.Inputs)
            out << (i.Changed ? i.Value : QStringLiteral("-"));
    return out;
}
} // namespace

TEST(WebFormFill, FillTable)
{
    struct Case {
        const char* What;
        std::vector<TWebForm> Forms;
        std::vector<TWebFormRow> Rows;
        // With an empty sequence the first case uses the user name once: u1 takes "alice" and u2
        // stays as it was. To fill a password and its confirmation, the sequence has to name the
        // PASS token twice.
        QString Sequence;
        QStringList Expected; // per input: the filled value or "-"
        // The input names the rows hold after the fill. A filled row takes the name of the input
        // it last went into, such as "pw2" when the password fills pw1 and pw2. A row that filled
        // nothing keeps the link it had, such as "u" in the linked custom case, where no input has
        // that name.
        QString UserId, PassId, PinId;
    };
    // A linked row matches by input name without regard to case, so "branch" gets "4711" from the
    // row linked to "BRANCH" rather than the user name. An unlinked custom row matches by its
    // caption in angle brackets. An input without a name equals the empty link of the user row,
    // and as that link stays empty after the first fill, the second unnamed input gets "alice"
    // too.
    const Case cases[] = {
        {"two unlinked text inputs: the first gets the user name",
         {{{In("u1", "text"), In("u2", "text"), In("p", "password")}}}, Rows(), "",
         {"alice", "-", "s3cret"}, "u1", "p", ""},
        {"a page without a password input is not filled",
         {{{In("q", "text"), In("go", "submit")}}}, Rows(), "", {"-", "-"}, "", "", ""},
        {"two <PASS> tokens fill a password and its confirmation",
         {{{In("user", "email"), In("pw1", "password"), In("pw2", "PASSWORD")}}}, Rows(),
         "<USER><TAB><PASS><TAB><PASS><ENTER>", {"alice", "s3cret", "s3cret"}, "user", "pw2", ""},
        {"linked names win, letter case ignored; the token is used up",
         {{{In("login", "text"), In("secret", "password"), In("other", "password")}}}, Rows("LOGIN", "Secret"), "",
         {"alice", "s3cret", "-"}, "login", "secret", ""},
        {"a custom field by its caption once <USER> is used; number and email count as text",
         {{{In("mail", "email"), In("<PIN>", "number"), In("p", "password")}}}, Rows(), "",
         {"alice", "4711", "s3cret"}, "mail", "p", "<PIN>"},
        {"a linked custom field",
         {{{In("branch", "text"), In("p", "password")}}},
         {{fkUser, "USER", "alice", "u"}, {fkPass, "PASS", "s3cret", ""}, {fkCustom, "PIN", "4711", "BRANCH"}}, "",
         {"4711", "s3cret"}, "u", "p", "branch"},
        {"unnamed inputs all match an unlinked user row",
         {{{In("", "text"), In("", "text"), In("p", "password")}}}, Rows(), "", {"alice", "alice", "s3cret"}, "",
         "p", ""},
        {"other forms and other input types stay alone",
         {{{In("q", "text")}}, {{In("h", "hidden"), In("u", "text"), In("c", "checkbox"), In("p", "password")}}},
         Rows(), "", {"-", "-", "alice", "-", "s3cret"}, "u", "p", ""},
        {"a sequence without <USER> leaves text inputs empty",
         {{{In("u", "text"), In("p", "password")}}}, Rows(), "<PASS><ENTER>", {"-", "s3cret"}, "", "p", ""},
        {"no rows: nothing to fill",
         {{{In("u", "text"), In("p", "password")}}}, {}, "", {"-", "-"}, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TWebDocument d{"https://example.com/login", "Login", c.Forms};
        std::vector<TWebFormRow> rows = c.Rows;
        FillWebForm(d, rows, c.Sequence);
        EXPECT_EQ(Values(d), c.Expected);
        // The last case has no rows; the others have at least three, which the fixed indexes need.
        if (!rows.empty()) {
            EXPECT_EQ(rows[0].InputId, c.UserId);
            EXPECT_EQ(rows[1].InputId, c.PassId);
            EXPECT_EQ(rows[2].InputId, c.PinId);
        }
    }
}

TEST(WebFormFill, LearnTable)
{
    struct Case {
        const char* What;
        TWebInput Input;
        int Row; // the row that learns the name, -1 none
    };
    // Placeholders are compared without regard to case, but values must be equal letter by letter:
    // "north" teaches the Branch row its input, "NORTH" teaches none.
    const Case cases[] = {
        {"<USER> placeholder", In("who", "text", "<user>"), 0},
        {"the user name itself", In("who", "email", "alice"), 0},
        {"<PASS> placeholder, even outside a login form", In("pw", "password", "<Pass>"), 1},
        {"the password itself", In("pw", "text", "s3cret"), 1},
        {"a custom caption", In("pin", "number", "<pin>"), 2},
        {"a custom value, exactly", In("br", "text", "north"), 3},
        {"a value in another case is no value", In("br", "text", "NORTH"), -1},
        {"an empty value matches nothing here", In("e", "text", ""), -1},
        {"other types are not read", In("h", "hidden", "<USER>"), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        std::vector<TWebFormRow> rows = Rows();
        TWebDocument d{"https://example.com", "t", {{{c.Input}}}};
        const std::vector<int> changed = UpdateWebForm(d, rows);
        for (int r = 0; r < int(rows.size()); ++r)
            EXPECT_EQ(rows[r].InputId, r == c.Row ? c.Input.Name : QString()) << r;
        EXPECT_EQ(changed, c.Row < 0 ? std::vector<int>{} : std::vector<int>{c.Row});
    }
    // Without a user row an empty value stops at the user step: nothing learns it.
    std::vector<TWebFormRow> noUser{{fkCustom, "Note", "", {}}};
    // The Note row's value is empty too, so a plain comparison of values would have linked it to
    // this input.
    TWebDocument d{"https://example.com", "t", {{{In("e", "text", "")}}}};
    EXPECT_TRUE(UpdateWebForm(d, noUser).empty());
    EXPECT_TRUE(noUser[0].InputId.isEmpty());
}

TEST(WebFormFill, DropTurnsANumberIntoAText)
{
    TWebInput number = In("n", "number", "5");
    DropRowOnInput(number, Rows()[1]);
    // A number input cannot hold the placeholder text, so its type becomes text, and TypeChanged
    // records that the page needs the new type as well.
    EXPECT_EQ(number.Type, "text");
    EXPECT_EQ(number.Value, "<PASS>");
    EXPECT_TRUE(number.TypeChanged);
    TWebInput text = In("t", "text");
    DropRowOnInput(text, Rows()[2]);
    EXPECT_EQ(text.Value, "<PIN>");
    EXPECT_FALSE(text.TypeChanged);
    // Written back as data, by position.
    TWebDocument d{"u", "t", {{{In("a", "text"), number}}}};
    // Input "a" was not changed and is left out, but it still counts for the position, so the one
    // change carries the zero-based index 1.
    const QJsonArray changes = WebDocumentChangesToJson(d).value("changes").toArray();
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0].toObject().value("input").toInt(), 1);
    EXPECT_EQ(changes[0].toObject().value("type").toString(), "text");
    EXPECT_EQ(changes[0].toObject().value("value").toString(), "<PASS>");
}

TEST(WebFormFill, AutomaticFillsOnlyOnTheEntrysSite)
{
    struct Case {
        QString EntryURL, Mask, Page;
        bool Matches;
    };
    const Case cases[] = {
        {"https://example.com/login", "", "https://example.com/login?next=1", true},
        {"https://example.com/login", "", "https://www.example.com/other", true},     // same registrable domain
        {"https://login.example.co.uk", "", "https://www.example.co.uk/", true},
        {"https://example.com/login", "", "https://example.com.evil.net/login", false},
        {"https://example.com/login", "", "https://evil.com/example.com", false},
        {"http://127.0.0.1:8080/login", "", "http://127.0.0.1:9090/login", true},
        {"http://127.0.0.1/login", "", "http://10.0.0.1/login", false},               // addresses compare whole
        {"http://127.0.0.1/login", "", "http://localhost/login", false},
        {"https://example.com", "", "file:///tmp/login.html", false},
        {"https://example.com", "", "about:blank", false},
        {"", "", "https://example.com", false},
        {"https://a.example", "https://portal.other.org/*", "https://portal.other.org/sign-in", true},
        // The real host decides: user information and backslashes never make a page another site's.
        {"https://example.com/login", "", "https://example.com:x@evil.net/login", false},
        {"http://192.168.1.1/", "", "http://192.168.1.1:x@evil.net/", false},
        {"http://192.168.1.1/", "", "http://evil.net\\@192.168.1.1/", false},
        {"https://example.com/login", "", "https://anna@www.EXAMPLE.com./a", true},
    };
    for (const Case& c : cases) {
        TInfo2Item entry(nullptr);
        entry.SetURL(c.EntryURL);
        if (!c.Mask.isEmpty())
            entry.SetURLs({c.Mask});
        EXPECT_EQ(WebFormURLMatches(entry, c.Page), c.Matches) << c.EntryURL.toStdString() << " / "
                                                                << c.Page.toStdString();
    }
}

TEST(WebFormFill, LoadAndSaveTheEntry)
{
    TInfo2Item entry(nullptr);
    entry.SetLogin("alice");
    entry.SetPass("s3cret");
    entry.SetLoginId("old-user");
    entry.SetWndTitle("Kept title");
    AddField(entry.Fields(), "PIN", ftText, "4711");
    TInfo2Item copy(nullptr);
    // The work is done on a copy: rows are read from it and stored back to it, and the entry
    // changes only when SaveWebFormItem is called.
    LoadWebFormItem(entry, copy);
    std::vector<TWebFormRow> rows = WebFormRows(copy);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Kind, fkUser);
    EXPECT_EQ(rows[0].Caption(), "<USER>");
    EXPECT_EQ(rows[0].InputId, "old-user");
    EXPECT_EQ(rows[1].Caption(), "<PASS>");
    EXPECT_EQ(rows[1].Value, "s3cret");
    EXPECT_EQ(rows[2].Caption(), "<PIN>");
    EXPECT_EQ(rows[2].Value, "4711");

    // No page filled: the window title stays (the rows still give their input names).
    rows[0].InputId = "u";
    rows[2].InputId = "pin";
    // Hands the edited input names to the copy; without this step the save would still find
    // "old-user".
    StoreWebFormRows(rows, copy);
    // In the copy the user name and password come first, so PIN is field 2 there, in line with row
    // 2, although it is field 0 of the entry. Saving has to bring it back to field 0.
    copy.Fields()[2]->SetValue("0000"); // changed by "Edit field": saved whole
    SaveWebFormItem(copy, entry, "Ignored", false);
    EXPECT_EQ(entry.LoginId(), "u");
    EXPECT_EQ(entry.WndTitle(), "Kept title");
    EXPECT_EQ(entry.Fields()[0]->InputId(), "pin");
    EXPECT_EQ(entry.Fields()[0]->GetValue(), "0000");
    EXPECT_EQ(entry.GetLogin(), "alice");
    SaveWebFormItem(copy, entry, "Sign in", true);
    EXPECT_EQ(entry.WndTitle(), "Sign in");

    // An entry with nothing to link gives no rows, and "Save" leaves the title alone.
    TInfo2Item empty(nullptr);
    empty.SetWndTitle("Mine");
    TInfo2Item emptyCopy(nullptr);
    LoadWebFormItem(empty, emptyCopy);
    EXPECT_TRUE(WebFormRows(emptyCopy).empty());
    SaveWebFormItem(emptyCopy, empty, "Page", true);
    EXPECT_EQ(empty.WndTitle(), "Mine");
}

TEST(WebFormFill, PageModelFromTheBridge)
{
    // The quote in the name and the closing tag in the value must arrive unchanged, since the
    // model treats what the page reports as plain data.
    const QJsonObject json{
        {"url", "http://127.0.0.1/x"},
        {"title", "T"},
        {"forms", QJsonArray{QJsonObject{{"inputs", QJsonArray{QJsonObject{{"name", "a\"b"}, {"type", "text"},
                                                                            {"value", "</script>"}}}}}}}};
    const TWebDocument d = WebDocumentFromJson(json);
    ASSERT_EQ(d.Forms.size(), 1u);
    ASSERT_EQ(d.Forms[0].Inputs.size(), 1u);
    EXPECT_EQ(d.Forms[0].Inputs[0].Name, "a\"b");
    EXPECT_EQ(d.Forms[0].Inputs[0].Value, "</script>");
    EXPECT_EQ(d.Title, "T");
    // A hostile report with wrong shapes gives an empty model, not a crash.
    EXPECT_TRUE(WebDocumentFromJson(QJsonObject{{"forms", "x"}}).Forms.empty());
}
