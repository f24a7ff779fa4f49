// The version comparison report: one row per differing property, the groups, masking and copy.
#include "DialogTestEnv.h"
#include "editor/ComparePasswords.h"
#include "editor/flTanFiles.h"
#include "model/flAttachments.h"
#include "model/flInfoItems.h"
#include "model/flModelOptions.h"
#include "model/flPassFile.h"
#include "services/flUtilities.h"
#include "shell/flEntryDisplayTexts.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// Checks the comparison of two entries from the rows up to the window. BuildDifferenceRows fills a
// tree with what differs, TCompareTreeModel presents it, and TfrmCompareDetails masks and copies
// its cells. The fixture makes b a copy of a, so the report starts empty and the rows a test sees
// come from what it changed. Window tests set their OnModal handler before ShowCompareDetails,
// which blocks until the handler closes the window. The default method in ModelOptions is shared
// by the process, so tests that change it put it back.
struct Report {
    TCompareRow root;
    // Gives the names of the top level in the order of the rows, so comparing it checks both which
    // rows exist and how they are arranged. What lies inside groups is not seen here.
    QStringList Top() const
    {
        QStringList names;
        for (const auto& r : root.Children)
            names << r->Property;
        return names;
    }
};

class CompareReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        a = db.Passwords().AddEntry(icPassword);
        a->SetID(QStringLiteral("entry"));
        a->SetLogin(QStringLiteral("user"));
        a->SetPass(QStringLiteral("secret"));
        a->SetURL(QStringLiteral("https://example.org"));
        a->SetComment(QStringLiteral("note"));
        a->SetImportance(1);
        // No expiry date, so the first value of an "Expires" row is empty and the importance text
        // is not replaced by "Expired".
        a->SetEDate(kNoDate);
        a->SetImageIndex(5);
        // The secret is 16 characters long, and the masked cells checked later show as many
        // asterisks.
        a->SetSecret(QStringLiteral("JBFHX9CSUMMI2IFV"));
        AddField(a->Fields(), QStringLiteral("PIN"), ftText, QStringLiteral("1234"));
        AddField(a->Fields(), QStringLiteral("Code"), ftText, QStringLiteral("x"));
        TTANItem* t = a->TANs().Add();
        t->SNumber = QStringLiteral("1");
        t->SetValue(QStringLiteral("tan-1"));
        TTANItem* u = a->TANs().Add();
        u->SNumber = QStringLiteral("2");
        u->SetValue(QStringLiteral("tan-2"));
        a->SetURLs({QStringLiteral("https://one.example"), QStringLiteral("https://two.example")});
        b = db.Passwords().AddEntry(icPassword);
        // The copy must come after a is complete: whatever was set on a later would count as a
        // difference in every test.
        b->Assign(*a);
    }
    std::unique_ptr<Report> Build() const
    {
        // Built anew from the present state of the entries. a goes first, so Value1 is always its
        // side and Value2 that of b.
        auto r = std::make_unique<Report>();
        BuildDifferenceRows(r->root, *a, *b, &db);
        return r;
    }

    TPassFile db;
    TInfo2Item* a = nullptr;
    TInfo2Item* b = nullptr;
};

} // namespace

TEST_F(CompareReportTest, EqualEntriesGiveAnEmptyReport)
{
    EXPECT_TRUE(Build()->root.Children.empty());
}

TEST_F(CompareReportTest, OneRowPerSinglePropertyDifference)
{
    struct Case {
        const char* property;
        std::function<void(TInfo2Item&)> change;
        QString value1, value2;
        bool sensitive;
    };
    // The expected date is formatted with the system's locale, so the test does not depend on the
    // machine's settings. The 2FA row is not marked sensitive because its values are already
    // masked in the row: "ABC" arrives as "***", and there is no plain text left to hide.
    const std::vector<Case> cases = {
        {"Description", [](TInfo2Item& e) { e.SetID("other"); }, "entry", "other", false},
        {"Image", [](TInfo2Item& e) { e.SetImageIndex(7); }, "", "", false},
        {"User Name", [](TInfo2Item& e) { e.SetLogin("someone"); }, "user", "someone", true},
        {"Password", [](TInfo2Item& e) { e.SetPass("changed"); }, "secret", "changed", true},
        {"Expires", [](TInfo2Item& e) { e.SetEDate(fl::EncodeDate(2030, 1, 2)); }, "",
         QLocale::system().toString(QDate(2030, 1, 2), QLocale::ShortFormat), false},
        {"URL (Local File)", [](TInfo2Item& e) { e.SetURL("file:///x"); }, "https://example.org", "file:///x", true},
        {"Comments", [](TInfo2Item& e) { e.SetComment("other note"); }, "note", "other note", true},
        {"Importance", [](TInfo2Item& e) { e.SetImportance(0); }, "Medium", "High", false},
        {"Template", [](TInfo2Item& e) { e.SetTemplate("<USER>"); }, "", "<USER>", false},
        {"Command Line", [](TInfo2Item& e) { e.SetParamStr("-x"); }, "", "-x", false},
        {"Category", [](TInfo2Item& e) { e.SetCategory("Bank"); }, "", "Bank", false},
        {"Window Title", [](TInfo2Item& e) { e.SetWndTitle("Login*"); }, "", "Login*", false},
        {"Custom Browser", [](TInfo2Item& e) { e.SetCustomBrowser("Firefox"); }, "", "Firefox", false},
        {"Tags", [](TInfo2Item& e) { e.SetTags("a,b"); }, "", "a,b", false},
        {"2FA Secret", [](TInfo2Item& e) { e.SetSecret("ABC"); }, QString(16, u'*'), "***", false},
        {"Warning message", [](TInfo2Item& e) { e.SetWarnMsg("careful"); }, "", "careful", false},
        {"Warning level", [](TInfo2Item& e) { e.SetWarnLvl(3); }, "0", "3", false},
        {"Verification text", [](TInfo2Item& e) { e.SetWarnVerify("yes"); }, "", "yes", false},
        {"Linked to", [](TInfo2Item& e) { e.SetLinkedItem("{F1}"); }, "", "{F1}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        // Starts again from an equal copy, otherwise the changes of earlier cases would add rows
        // of their own.
        b->Assign(*a);
        c.change(*b);
        const auto r = Build();
        // Stops here on a mismatch, as the next line reads the first row and there might be none.
        ASSERT_EQ(r->Top(), QStringList{QString::fromLatin1(c.property)});
        const TCompareRow& row = *r->root.Children[0];
        EXPECT_EQ(row.Value1, c.value1);
        EXPECT_EQ(row.Value2, c.value2);
        EXPECT_EQ(row.Sensitive, c.sensitive);
        EXPECT_TRUE(row.Children.empty());
    }
}

TEST_F(CompareReportTest, MethodTextsFollowTheEffectiveMethod)
{
    const int saved = ModelOptions().DefaultACM;
    ModelOptions().DefaultACM = acObf;
    // The entry stands alone without a database: the method text is worked out from the entry and
    // the shared options.
    TInfo2Item e;
    e.SetACM(acDefault);
    EXPECT_EQ(AutoCompleteMethodText(e), QStringLiteral("Obfuscation")) << "the default stands for the setting";
    e.SetACM(acWM1);
    EXPECT_EQ(AutoCompleteMethodText(e), QStringLiteral("Windows Messaging I"));
    for (TAutoCompleteMethod m : {acCP1, acCP2, acKbd}) {
        e.SetACM(m);
        EXPECT_FALSE(AutoCompleteMethodText(e).isEmpty());
    }
    ModelOptions().DefaultACM = saved;
    e.SetEDate(kNoDate);
    // 7 lies outside the named levels and comes back as the number itself.
    for (auto [importance, text] : {std::pair{0, "High"}, {1, "Medium"}, {2, "Low"}, {7, "7"}}) {
        e.SetImportance(importance);
        EXPECT_EQ(EntryImportanceText(e), QString::fromLatin1(text));
    }
    // Dates count in days, so this is yesterday. The importance is still 7 from the loop, but
    // being expired takes precedence over it.
    e.SetEDate(fl::Now() - 1);
    EXPECT_EQ(EntryImportanceText(e), QStringLiteral("Expired"));
}

TEST_F(CompareReportTest, MethodRowComparesStoredValuesAndShowsEffectiveOnes)
{
    const int saved = ModelOptions().DefaultACM;
    ModelOptions().DefaultACM = acKbd;
    // The stored values differ, acDefault against acKbd, which is enough for a row. Since the
    // default is set to acKbd, both sides show the same text.
    a->SetACM(acDefault);
    b->SetACM(acKbd);
    const auto r = Build();
    ASSERT_EQ(r->Top(), QStringList{QStringLiteral("Auto-Complete Method")});
    EXPECT_EQ(r->root.Children[0]->Value1, AutoCompleteMethodText(*b));
    EXPECT_EQ(r->root.Children[0]->Value2, r->root.Children[0]->Value1);
    ModelOptions().DefaultACM = saved;
}

TEST_F(CompareReportTest, ImageRowCarriesPicturesAndNoneForIndexZero)
{
    a->SetImageIndex(0);
    const auto r = Build();
    ASSERT_EQ(r->Top(), QStringList{QStringLiteral("Image")});
    TCompareTreeModel model(nullptr);
    // Both functions return a picture for whatever index they get, 0 included. A missing picture
    // in column 1 is therefore the model's decision and not a lack of images.
    model.SetImages([](int i) { return QIcon(QPixmap(16 + i, 16)); }, [](int i) { return QIcon(QPixmap(16 + i, 16)); });
    model.Reset([this](TCompareRow& root) { BuildDifferenceRows(root, *a, *b, &db); });
    EXPECT_FALSE(model.index(0, 1).data(Qt::DecorationRole).isValid()) << "index 0 shows no picture";
    EXPECT_TRUE(model.index(0, 2).data(Qt::DecorationRole).isValid());
    EXPECT_TRUE(model.index(0, 1).data().toString().isEmpty());
}

TEST_F(CompareReportTest, ReorderedItemsGiveAnEmptyGroup)
{
    b->Fields().Move(1, 0);
    TTANItems tans;
    // The items are copied aside before Clear removes them from b, then added again with the
    // second one first.
    tans.Assign(b->TANs());
    b->TANs().Clear();
    for (int i : {1, 0}) {
        TTANItem* t = b->TANs().Add();
        t->Assign(*tans[i]);
    }
    for (const char* name : {"a.txt", "b.txt"})
        a->Attachments().Add()->FileName = QString::fromLatin1(name);
    for (const char* name : {"b.txt", "a.txt"})
        b->Attachments().Add()->FileName = QString::fromLatin1(name);
    // Each item has its partner by name or number, so no group has anything to list. The groups
    // appear all the same, because the order alone is a difference.
    const auto r = Build();
    EXPECT_EQ(r->Top(), (QStringList{"Custom Fields", "TANs", "Attachments"}));
    for (const auto& group : r->root.Children)
        EXPECT_TRUE(group->Children.empty()) << group->Property.toStdString();
}

TEST_F(CompareReportTest, GroupsListWhatDiffersByNameOrNumber)
{
    b->Fields()[0]->SetName(QStringLiteral("pin")); // case only: still a match, with a Name row
    b->Fields()[1]->SetType_(ftPassword);            // type only: a sub-item with nothing under it
    AddField(b->Fields(), QStringLiteral("New"), ftText, QStringLiteral("n"));
    b->TANs()[0]->Amount = 25000;
    b->TANs().Delete(1);
    // The first URL differs from a's in case only and counts as the same. That leaves two.example
    // on one side and three.example on the other, hence two rows.
    b->SetURLs({QStringLiteral("HTTPS://ONE.example"), QStringLiteral("https://three.example")});
    const auto r = Build();
    ASSERT_EQ(r->Top(), (QStringList{"Associated URLs", "Custom Fields", "TANs"}));

    const TCompareRow& urls = *r->root.Children[0];
    ASSERT_EQ(urls.Children.size(), 2u) << "URLs match without regard to case";
    EXPECT_EQ(urls.Children[0]->Value1, QStringLiteral("https://two.example"));
    EXPECT_EQ(urls.Children[1]->Value2, QStringLiteral("https://three.example"));

    const TCompareRow& fields = *r->root.Children[1];
    ASSERT_EQ(fields.Children.size(), 3u);
    const TCompareRow& pin = *fields.Children[0];
    ASSERT_EQ(pin.Children.size(), 1u);
    EXPECT_EQ(pin.Children[0]->Property, QStringLiteral("Name"));
    EXPECT_EQ(pin.Children[0]->Value1, QStringLiteral("PIN"));
    EXPECT_EQ(pin.Children[0]->Value2, QStringLiteral("pin"));
    EXPECT_EQ(fields.Children[1]->Property, QStringLiteral("Code"));
    EXPECT_TRUE(fields.Children[1]->Children.empty());
    // A field that only b has gets two rows, with the value in the second. The value is marked
    // sensitive although the field is plain text.
    const TCompareRow& added = *fields.Children[2];
    ASSERT_EQ(added.Children.size(), 2u);
    EXPECT_EQ(added.Children[1]->Value2, QStringLiteral("n"));
    EXPECT_TRUE(added.Children[1]->Sensitive);

    // The first TAN exists on both sides and lists just its changed amount. The second was deleted
    // from b, so its rows have a first value and an empty second one.
    const TCompareRow& tans = *r->root.Children[2];
    ASSERT_EQ(tans.Children.size(), 2u);
    ASSERT_EQ(tans.Children[0]->Children.size(), 1u);
    EXPECT_EQ(tans.Children[0]->Children[0]->Property, QStringLiteral("Amount"));
    EXPECT_EQ(tans.Children[0]->Children[0]->Value2, TanCurrencyText(25000));
    EXPECT_EQ(tans.Children[1]->Property, QStringLiteral("2"));
    ASSERT_EQ(tans.Children[1]->Children.size(), 6u) << "a TAN the other lacks shows all six rows";
    EXPECT_EQ(tans.Children[1]->Children[1]->Value1, QStringLiteral("tan-2"));
    EXPECT_TRUE(tans.Children[1]->Children[1]->Value2.isEmpty());
}

TEST_F(CompareReportTest, DialogMasksSensitiveCellsButCopiesTheRealValue)
{
    // Eight characters, which the masked cell must show as eight asterisks. Password and secret
    // differ, so they become rows 0 and 1 in the handler.
    b->SetPass(QStringLiteral("changed!"));
    b->SetSecret(QStringLiteral("AB"));
    bool checkedAtStart = false;
    QString shown, copied, secretCell;
    // Starts at the opposite of the expected value, so the check also fails if the handler never
    // runs.
    bool copyInFirstColumn = true;
    OnModal<TfrmCompareDetails>([&](TfrmCompareDetails* d) {
        checkedAtStart = d->CheckBox1->isChecked();
        TCompareTreeModel* m = d->FModel;
        shown = m->index(0, 2).data().toString();
        secretCell = m->index(1, 1).data().toString();
        d->VT->setCurrentIndex(m->index(0, 0));
        // No menu is opened here, so its preparation is called by hand. It decides from the
        // current cell whether copying is possible: not in the property column, but in a value
        // column.
        d->PopupMenu1Popup();
        copyInFirstColumn = d->tbCopyToClipboard->isEnabled();
        d->VT->setCurrentIndex(m->index(0, 2));
        d->PopupMenu1Popup();
        EXPECT_TRUE(d->tbCopyToClipboard->isEnabled());
        d->tbCopyToClipboard->trigger();
        copied = QGuiApplication::clipboard()->text();
        // Lifting the mask shows the password, while the secret stays covered because its row
        // holds asterisks and not the text.
        d->CheckBox1->setChecked(false);
        EXPECT_EQ(m->index(0, 2).data().toString(), QStringLiteral("changed!"));
        EXPECT_EQ(m->index(1, 1).data().toString(), QString(16, u'*')) << "the secret never shows";
        // Ends the modal window; without it ShowCompareDetails would not return.
        d->bbnOk->click();
    });
    ShowCompareDetails(a, b, nullptr, nullptr, &db);
    EXPECT_TRUE(checkedAtStart);
    EXPECT_EQ(shown, QStringLiteral("********"));
    EXPECT_EQ(secretCell, QString(16, u'*'));
    EXPECT_FALSE(copyInFirstColumn);
    EXPECT_EQ(copied, QStringLiteral("changed!"));
    // The clipboard outlives the test, so the copied password is removed from it.
    QGuiApplication::clipboard()->clear();
}

TEST_F(CompareReportTest, ShownDatabaseFlagStartsUnmasked)
{
    // The database remembers that passwords were shown, and the window follows it: the mask box
    // starts unticked, where the test before found it ticked.
    db.LastShowEditPass = true;
    bool checked = true;
    OnModal<TfrmCompareDetails>([&](TfrmCompareDetails* d) {
        checked = d->CheckBox1->isChecked();
        d->bbnOk->click();
    });
    ShowCompareDetails(a, b, nullptr, nullptr, &db);
    EXPECT_FALSE(checked);
}
