// Search and replace: the edge cases of finding and replacing, history, links and unreadable
// passwords, and the server path with a recording controller.
#include "ToolTestEnv.h"
#include "model/flFields.h"
#include "model/flModelUtils.h"
#include "model/flProtectedValues.h"
#include "tooldialogs/flSearchAndReplace.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QTreeView>

namespace {

class SearchAndReplaceTest : public ToolTest {
protected:
    // Lists the names in row order, so comparing with a list checks the order of the results as
    // well as their number.
    QStringList Found(TfrmSearchAndReplace& form)
    {
        QStringList out;
        for (int r = 0; r < form.Model->Count(); ++r)
            out << form.Model->ItemAt(r)->ID();
        return out;
    }
    // Calls the click handler directly, so the search runs at once and its rows can be read on the
    // next line.
    void Find(TfrmSearchAndReplace& form, const QString& search)
    {
        form.edtSearchFor->setText(search);
        form.btnSearchClick();
    }
    // The rf constants double as row numbers of the option list, so the list must keep its items
    // in the order of those constants.
    void SetField(int field, TfrmSearchAndReplace& form, bool on)
    {
        form.clbOptions->item(field)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
};

TEST_F(SearchAndReplaceTest, TextHelpers)
{
    // Each case runs through both helpers. "aaa" with "aa" replaced by "b" gives "ba": the scan
    // goes from left to right, takes the first two letters and goes on behind them, so matches do
    // not overlap. The third case shows that a text without a match comes back unchanged.
    struct Case {
        const char* Text;
        const char* Search;
        const char* Replacement;
        bool MatchCase;
        bool Matches;
        const char* Result;
    } cases[] = {
        {"Foo bar foo", "foo", "X", true, true, "Foo bar X"},
        {"Foo bar foo", "foo", "X", false, true, "X bar X"},
        {"FOO", "foo", "x", true, false, "FOO"},
        {"aaa", "aa", "b", true, true, "ba"},
        {"", "a", "b", false, false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextMatches(c.Text, c.Search, c.MatchCase), c.Matches) << c.Text;
        EXPECT_EQ(ReplaceInText(c.Text, c.Search, c.Replacement, c.MatchCase), c.Result) << c.Text;
    }
}

TEST_F(SearchAndReplaceTest, StartStateAndFieldsFound)
{
    // The form is loaded while the database has no entries of this test yet; the search further
    // down must therefore read the database when it runs and not keep what it saw at loading.
    TfrmSearchAndReplace form(&view);
    form.LoadFromView();
    EXPECT_EQ(form.property("HelpKeyword").toString(), "search-replace");
    ASSERT_EQ(form.clbOptions->count(), 6);
    const char* names[] = {"Description", "User name", "Password", "Custom Fields", "URL", "Comments"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(form.clbOptions->item(i)->text(), names[i]);
        // The first four fields start checked; URL and Comments start unchecked, which is why "by
        // url" and "by comment" stay out of the first search.
        EXPECT_EQ(form.clbOptions->item(i)->checkState() == Qt::Checked, i < 4) << i;
    }
    EXPECT_TRUE(form.chkSubGroups->isChecked());
    EXPECT_TRUE(form.chkMatchCase->isChecked());
    EXPECT_FALSE(form.acFind->isEnabled());
    EXPECT_EQ(form.StatusPanel2->text(), "No entries matching your search criteria could be found.");

    Entry("by description key");
    Entry("by user")->SetLogin("key-user");
    Entry("by pass")->SetPass("key123");
    TInfo2Item* custom = Entry("custom name", nullptr, icCustom);
    TPswField* f = custom->GetFields().Add();
    f->SetName("key field");
    f->SetValue("plain");
    TInfo2Item* card = Entry("card value", nullptr, icCreditCard);
    // Guards the access to field 0 below: a card entry is expected to bring its own fields.
    ASSERT_GT(card->GetFields().Count(), 0);
    card->GetFields()[0]->SetValue("key-card");
    TInfo2Item* cardName = Entry("card name", nullptr, icCreditCard);
    // Only the name of this field holds the search text, so the entry must not be found: for a
    // card the values count, not the names.
    cardName->GetFields()[0]->SetName("key name of a card field");
    Entry("by url")->SetURL("https://key");
    Entry("by comment")->SetComment("key");
    Entry("nothing");
    Find(form, "key");
    // Names of custom fields count for password and custom entries only.
    EXPECT_EQ(Found(form), QStringList({"by description key", "by user", "by pass", "custom name", "card value"}));
    EXPECT_EQ(form.StatusPanel1->text(), "Checked items: 5");
    EXPECT_EQ(form.StatusPanel2->text(), "5 passwords found.");
    SetField(rfURL, form, true);
    SetField(rfComments, form, true);
    // With Password off "by pass" drops out, while "custom name" and "card value" stay because
    // they match through Custom Fields, which is still on.
    SetField(rfPassword, form, false);
    form.btnSearchClick();
    EXPECT_EQ(Found(form), QStringList({"by description key", "by user", "custom name", "card value", "by url",
                                        "by comment"}));
}

TEST_F(SearchAndReplaceTest, EdgeCases)
{
    TInfo2Item* a = Entry("Alpha foo");
    a->SetComment("keep");
    TInfo2Item* sub = Folder("foo folder");
    // Differs from the search text in letter case only, so it stays out as long as Match case is
    // on.
    TInfo2Item* inner = Entry("inner FOO", &sub->SubItems());
    TInfo2Item* locked = Entry("locked foo");
    locked->SetPass("foo-secret");
    locked->SetHash("not-given"); // a second password that was not given
    TInfo2Item* secret = Entry("secret");
    // The password holds the search text but the name does not, so this entry would be listed only
    // if the search matched a password it cannot read.
    secret->SetPass("foo-secret");
    secret->SetHash("not-given");
    TfrmSearchAndReplace form(&view);
    form.LoadFromView();

    // Blanks around the text are dropped; the question quotes the edit as typed.
    Find(form, "  foo ");
    EXPECT_EQ(Found(form), QStringList({"Alpha foo", "locked foo"}));
    // Replace needs a replacement that differs from the search text.
    EXPECT_FALSE(form.acReplace->isEnabled());
    // Search text and replacement are now the same, so a replace would change nothing and the
    // action stays off.
    form.edtReplaceWith->setText("  foo ");
    EXPECT_FALSE(form.acReplace->isEnabled());
    form.edtReplaceWith->setText(" bar ");
    EXPECT_TRUE(form.acReplace->isEnabled());
    Answer = mrYes;
    form.acReplaceExecute();
    EXPECT_EQ(Messages.last(), "Find and replace text.|This will replace all the found \"  foo \" occurrences in 2 "
                               "password entries.\n\nDo you really want to replace them with \" bar \"?");
    // The blanks around the replacement are dropped too, although the question showed them: "Alpha
    // foo" becomes "Alpha bar" with one blank between and none at the end.
    EXPECT_EQ(a->ID(), "Alpha bar");
    EXPECT_EQ(a->GetComment(), "keep");
    EXPECT_EQ(locked->ID(), "locked bar");
    // The unreadable password is neither matched nor touched.
    EXPECT_FALSE(secret->CanReadPass());
    EXPECT_EQ(inner->ID(), "inner FOO");
    // Replaced rows are unchecked, so Replace is not offered again.
    EXPECT_EQ(form.Model->CheckedCount(), 0);
    EXPECT_FALSE(form.acReplace->isEnabled());
    EXPECT_TRUE(form.FModified);

    // Match case off: other letter case is found and every occurrence replaced.
    form.chkMatchCase->setChecked(false);
    Find(form, "foo");
    // The two entries renamed above no longer hold "foo", and the folder is not listed while its
    // contents are searched, so one row is left.
    EXPECT_EQ(Found(form), QStringList({"inner FOO"}));
    form.chkMatchCase->setChecked(true);
    // Without sub-folders the folder is tested like an entry and Replace renames it.
    form.chkSubGroups->setChecked(false);
    Find(form, "foo");
    EXPECT_EQ(Found(form), QStringList({"foo folder"}));
    form.edtReplaceWith->setText("baz");
    form.acReplaceExecute();
    EXPECT_EQ(sub->ID(), "baz folder");

    // Blanks alone find nothing (every text would contain the empty text) and offer no Replace.
    Find(form, "   ");
    EXPECT_TRUE(Found(form).isEmpty());
    // Puts a checked row into the list by hand, so that the blank search text is the one thing
    // left that can keep Replace off.
    form.Model->Append(a);
    form.Model->SetAllChecked(true);
    form.edtReplaceWith->setText("x");
    EXPECT_FALSE(form.acReplace->isEnabled());
    const QString before = a->ID();
    // Calls the handler past the disabled action: the handler itself must also refuse an empty
    // search text.
    form.acReplaceExecute();
    EXPECT_EQ(a->ID(), before);
}

// The fields to search in stand in three columns of two, filled column by column, all of them
// shown whole; a click on an item's box switches the field the item names and no other.
TEST_F(SearchAndReplaceTest, FieldListStandsInThreeColumns)
{
    TfrmSearchAndReplace form(&view);
    form.LoadFromView();
    // The item positions are read from the laid-out view, so the form has to be shown first.
    form.show();
    QListWidget* list = form.clbOptions;
    ASSERT_EQ(list->count(), rfCount);
    const QRect shown = list->viewport()->rect();
    QRect rects[rfCount];
    // Sets keep each distinct edge once: six items in a grid of three by two leave three left
    // edges and two top edges.
    QSet<int> lefts, tops;
    for (int i = 0; i < rfCount; ++i) {
        rects[i] = list->visualItemRect(list->item(i));
        EXPECT_FALSE(rects[i].isEmpty()) << i;
        EXPECT_TRUE(shown.contains(rects[i])) << i << " cut";
        lefts.insert(rects[i].left());
        tops.insert(rects[i].top());
    }
    EXPECT_EQ(lefts.size(), 3);
    EXPECT_EQ(tops.size(), 2);
    for (int column = 0; column < 3; ++column) {
        // Items are numbered down each column: column 1 holds items 2 and 3, with 2 on top.
        const QRect& upper = rects[2 * column];
        const QRect& lower = rects[2 * column + 1];
        EXPECT_EQ(upper.left(), lower.left()) << column;
        EXPECT_LT(upper.bottom(), lower.top()) << column;
        if (column > 0) {
            // The index is the lower item of the column before: for column 1 it is item 1, which
            // must end left of item 2.
            EXPECT_LT(rects[2 * column - 1].right(), upper.left()) << column;
        }
    }
    // Each field's text stands whole in its column.
    for (int i = 0; i < rfCount; ++i)
        EXPECT_GE(rects[i].width(), list->fontMetrics().horizontalAdvance(list->item(i)->text())) << i;

    // A click on the check box of each item, found by where it stands, turns its own field on
    // or off in what the search reads.
    TInfo2Item* e = Entry("entry");
    e->SetLogin("key");
    e->SetPass("key");
    e->SetURL("https://key.example");
    e->SetComment("key");
    e->SetID("key entry");
    TPswField* own = e->GetFields().Add();
    own->SetName("own");
    own->SetValue("key");
    const auto found = [&] {
        Find(form, "key");
        return form.Model->Count();
    };
    for (int i = 0; i < rfCount; ++i)
        SetField(i, form, false);
    // With no field on nothing may be found; otherwise the counts in the loop below would prove
    // nothing about the clicked field.
    ASSERT_EQ(found(), 0);
    for (int field = 0; field < rfCount; ++field) {
        SCOPED_TRACE(field);
        QListWidgetItem* item = list->itemAt(rects[field].center());
        // Checks first that the place belongs to the expected item, so a wrong layout is not
        // mistaken for a wrong click.
        ASSERT_EQ(item, list->item(field));
        // Describes the item to the style much as a view does when it paints, so the style can
        // tell where the check box lies. The click then follows the style in use instead of a
        // fixed offset.
        QStyleOptionViewItem option;
        option.initFrom(list->viewport());
        option.rect = rects[field];
        option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        option.text = item->text();
        option.checkState = item->checkState();
        const QPoint box =
            list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list).center();
        // The rectangle is in viewport coordinates, so the click goes to the viewport and not to
        // the list around it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box);
        EXPECT_EQ(item->checkState(), Qt::Checked);
        for (int other = 0; other < rfCount; ++other)
            if (other != field) {
                EXPECT_EQ(list->item(other)->checkState(), Qt::Unchecked) << other;
            }
        EXPECT_EQ(found(), 1);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box);
        EXPECT_EQ(item->checkState(), Qt::Unchecked);
        EXPECT_EQ(found(), 0);
    }
}

// A replacement text of 32,767 characters without a blank: the question wraps it and stays on
// the screen with its buttons; Cancel replaces nothing.
TEST_F(SearchAndReplaceTest, QuestionAboutAHugeReplacementStaysOnTheScreen)
{
    TInfo2Item* a = Entry("Alpha foo");
    TfrmSearchAndReplace form(&view);
    form.LoadFromView();
    form.show();
    Find(form, "foo");
    form.edtReplaceWith->setText(QString(32767, QLatin1Char('x')));
    ASSERT_TRUE(form.acReplace->isEnabled());
    TTaskDialog::SetPresenter(nullptr); // the real window
    QRect screen, dialog;
    QStringList buttonsOnScreen;
    // Queued before the replace starts, because acReplaceExecute does not return while the
    // question is open. The timer fires inside the dialog's own event loop, measures the window
    // there and closes it. The locals captured by reference outlive the call.
    QTimer::singleShot(0, [&] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_TRUE(w);
        screen = w->screen()->availableGeometry();
        dialog = w->frameGeometry();
        QPushButton* cancel = nullptr;
        for (QPushButton* b : w->findChildren<QPushButton*>()) {
            // Moves the button into screen coordinates so that it can be compared with the free
            // area of the screen.
            const QRect r(b->mapToGlobal(QPoint(0, 0)), b->size());
            if (b->isVisible() && screen.contains(r) && w->rect().contains(b->geometry()))
                buttonsOnScreen << b->text();
            if (b->text() == "Cancel")
                cancel = b;
        }
        ASSERT_TRUE(cancel);
        // Ends the modal loop, after which acReplaceExecute returns and the checks below can run.
        cancel->click();
    });
    form.acReplaceExecute();
    EXPECT_TRUE(screen.contains(dialog)) << dialog.width() << "x" << dialog.height();
    EXPECT_TRUE(buttonsOnScreen.contains("&Yes"));
    EXPECT_TRUE(buttonsOnScreen.contains("Cancel"));
    EXPECT_EQ(a->ID(), "Alpha foo");
}

// The search reads the protected fields through one reader: it finds exactly what the entries'
// own reads give, also under a second password, through a link and in either letter case.
TEST_F(SearchAndReplaceTest, ProtectedFieldsFoundAsTheEntriesReadThem)
{
    const QString second = QStringLiteral("second ") + NewFingerPrint();
    QString hash;
    TKey128 key;
    MakeSecondPassKey(second, hash, key);
    // Puts the second key into the cache under its hash, which lets entries protected by it be
    // read without asking for the password.
    SecondPassKeyCache().Add(hash, key);
    TInfo2Item* master = Entry("master");
    master->SetLogin("Key-Login");
    master->SetPass("pass KEY");
    TInfo2Item* keyed = Entry("keyed", nullptr, icCustom);
    keyed->SetPass("kEy under second");
    TPswField* f = keyed->GetFields().Add();
    f->SetName("name");
    f->SetValue("field key value");
    ASSERT_TRUE(keyed->ModifySecondKey(hash, key));
    // The local key is wiped after its last use; the check below proves that the entry can still
    // be read without it.
    WipeKey128(key);
    ASSERT_TRUE(keyed->CanReadPass());
    TInfo2Item* link = Entry("link");
    link->SetIsLink(true);
    link->SetLinkedItem(master->FingerPrint());
    Entry("url")->SetURL("https://KEY.example");
    Entry("comment")->SetComment("a key");
    Entry("accents")->SetComment("cl\u00C9 k\u00E9y");
    Entry("card", nullptr, icCreditCard)->GetFields()[0]->SetValue("key 4111");
    TInfo2Item* unreadable = Entry("unreadable");
    unreadable->SetPass("key");
    // The stored hash has no key in the cache, so the password "key" must not produce a hit.
    unreadable->SetHash("not-given");
    db->RebuildIndex();

    // A second, plain form of the matching rule to compare the dialog with. It collects the texts
    // of the chosen fields through the entry's own getters and looks for the search text in each;
    // an unreadable password adds no text.
    auto plainMatch = [](const TInfo2Item& e, const QString& search, const TReplaceOptions& o) {
        const Qt::CaseSensitivity cs = o.MatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
        QStringList texts;
        if (o.Fields[rfDescription]) texts << e.ID();
        if (o.Fields[rfUserName]) texts << e.GetLogin();
        if (o.Fields[rfPassword] && e.CanReadPass()) texts << e.GetPass();
        if (o.Fields[rfURL]) texts << e.GetURL();
        if (o.Fields[rfComments]) texts << e.GetComment();
        if (o.Fields[rfCustomFields])
            for (int i = 0; i < e.GetFields().Count(); ++i) {
                // Names are added for password and custom entries only, while values are added for
                // every kind of entry.
                if (e.InfoClass() == icPassword || e.InfoClass() == icCustom) texts << e.GetFields()[i]->Name();
                texts << e.GetFields()[i]->GetValue();
            }
        for (const QString& t : texts)
            if (t.contains(search, cs)) return true;
        return false;
    };
    TfrmSearchAndReplace form(&view);
    form.LoadFromView();
    int found = 0;
    for (const char* search : {"key", "KEY", "k\u00C9y", "second", "4111"})
        for (int field = 0; field < rfCount; ++field)
            for (bool matchCase : {true, false}) {
                TReplaceOptions o;
                // Switches on one field per run, so a hit in one field cannot hide a miss in
                // another. Five texts, six fields and two case settings make 60 searches.
                for (int i = 0; i < rfCount; ++i) o.Fields[i] = i == field;
                o.MatchCase = matchCase;
                for (int i = 0; i < rfCount; ++i) SetField(i, form, o.Fields[i]);
                form.chkMatchCase->setChecked(matchCase);
                Find(form, QString::fromUtf8(search));
                QStringList expected;
                // The expected names follow the order of the database, so the rows must come in
                // that order too.
                for (const auto& e : db->Passwords())
                    if (plainMatch(*e, QString::fromUtf8(search), o)) expected << e->ID();
                EXPECT_EQ(Found(form), expected) << search << " field " << field << " case " << matchCase;
                found += int(expected.size());
            }
    // Keeps the comparison from passing on empty lists alone.
    EXPECT_GT(found, 20);
    EXPECT_EQ(keyed->GetPass(), "kEy under second") << "the search changed nothing";
}

TEST_F(SearchAndReplaceTest, HistoryLinksAndRefusedAnswer)
{
    db->KeepHistory = true;
    db->MaxHistory = 10;
    TInfo2Item* a = Entry("one old");
    a->SetPass("old-pass");
    TInfo2Item* own = Entry("two old");
    own->SetKeepHistory(0); // its own setting says no
    TInfo2Item* link = Entry("link old");
    // The link has a name of its own that matches, so it is listed like the others; the difference
    // shows only at the replace.
    link->SetIsLink(true);
    TfrmSearchAndReplace form(&view);
    form.LoadFromView();
    Find(form, "old");
    EXPECT_EQ(Found(form), QStringList({"one old", "two old", "link old"}));
    form.edtReplaceWith->setText("new");
    // A refused question must leave entries and check marks as they are, since the same rows are
    // replaced right after it with Yes.
    Answer = mrCancel;
    form.acReplaceExecute();
    EXPECT_EQ(a->ID(), "one old");
    Answer = mrYes;
    form.acReplaceExecute();
    EXPECT_EQ(a->ID(), "one new");
    EXPECT_EQ(a->GetPass(), "new-pass");
    // Name and password both changed, yet the replace adds one history item, holding the state
    // before either change.
    ASSERT_EQ(a->HistoryCount(), 1);
    EXPECT_EQ(a->HistoryItems()[0]->ID(), "one old");
    EXPECT_EQ(a->HistoryItems()[0]->GetPass(), "old-pass");
    EXPECT_EQ(own->ID(), "two new");
    EXPECT_EQ(own->HistoryCount(), 0);
    // The link is left as it is and its row stays checked.
    EXPECT_EQ(link->ID(), "link old");
    EXPECT_TRUE(form.Model->Checked(2));
    EXPECT_FALSE(form.Model->Checked(0));
}

TEST_F(SearchAndReplaceTest, ServerRefusalsEndTheReplace)
{
    view.Server = true;
    view.Cur.Location = flFRDServer;
    Entry("a x");
    Entry("b x");
    Entry("c x");
    TfrmSearchAndReplace form(&view);
    form.LoadFromView();
    Find(form, "x");
    form.edtReplaceWith->setText("y");
    Answer = mrYes;
    // A refused lock ends the whole replace after the entries done so far.
    manager.RefuseLock = {"b x"};
    form.acReplaceExecute();
    // The lock still carries the old name; update and unlock carry the new one, because the text
    // is replaced between them. No unlock follows the refused lock.
    EXPECT_EQ(manager.Requests, std::vector<QString>({"lock:a x", "update:a y", "unlock:a y", "lock:b x"}));
    // The list keeps its rows after the replace and shows the new name of the first, although it
    // no longer holds the search text.
    EXPECT_EQ(Found(form), QStringList({"a y", "b x", "c x"}));
    EXPECT_FALSE(form.Model->Checked(0));
    EXPECT_TRUE(form.Model->Checked(1));
    // A refused update aborts with the entry unlocked and its local change kept.
    manager.Requests.clear();
    manager.RefuseLock.clear();
    manager.RefuseUpdate = {"b y"};
    // The second run starts at "b x" because the first row lost its check mark. Unlike a refused
    // lock, which just ends the run, a refused update leaves with EAbort, and the unlock is sent
    // before that.
    EXPECT_THROW(form.acReplaceExecute(), EAbort);
    EXPECT_EQ(manager.Requests, std::vector<QString>({"lock:b x", "update:b y", "unlock:b y"}));
    EXPECT_EQ(form.Model->ItemAt(1)->ID(), "b y");
    // The exception stops the run before the third entry is locked or changed.
    EXPECT_EQ(form.Model->ItemAt(2)->ID(), "c x");
}

} // namespace
