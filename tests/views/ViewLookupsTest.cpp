// The look-ups made once for commands over many items answer exactly as the model's walks do:
// the case-insensitive key, free names in a folder and items by fingerprint.
#include "model/flPassFile.h"
#include "views/flViewLookups.h"

#include <gtest/gtest.h>

#include <QChar>

namespace {
// Each item starts as a password entry and the group flag then makes it a folder or not. The tests
// nest items by calling this again on the SubItems() of a returned folder.
TInfo2Item* Named(TInfo2Items& list, const QString& name, bool group = false)
{
    TInfo2Item* item = list.AddEntry(icPassword);
    item->SetIsGroup(group);
    item->SetID(name);
    return item;
}
} // namespace

TEST(ViewLookupsTest, KeyIsEqualExactlyWhenTheComparisonSaysEqual)
{
    // Every UTF-16 unit against its upper, lower and title case and its neighbour, and texts
    // with surrogate pairs (Deseret capital and small letters fold together).
    int equal = 0;
    // The counter is wider than 16 bits on purpose: a char16_t would wrap from 0xFFFF to 0 and the
    // loop would never end.
    for (char32_t u = 0; u <= 0xFFFF; ++u) {
        const QString a{QChar(char16_t(u))};
        for (const char32_t v : {QChar::toUpper(u), QChar::toLower(u), QChar::toTitleCase(u), char32_t(u + 1)}) {
            // QChar holds a single UTF-16 unit. At u = 0xFFFF the neighbour is 0x10000, which the
            // cast below would cut down to 0.
            if (v > 0xFFFF)
                continue;
            const QString b{QChar(char16_t(v))};
            const bool same = a.compare(b, Qt::CaseInsensitive) == 0;
            equal += same;
            // Checked both ways: a key that folds too much fails here just like one that folds too
            // little.
            ASSERT_EQ(CaseInsensitiveKey(a) == CaseInsensitiveKey(b), same) << std::hex << unsigned(u) << " " << unsigned(v);
        }
    }
    // Shows that the loop met plenty of equal pairs. "A" alone adds three: its upper and title
    // case are itself and its lower case is "a", while the neighbour "B" adds none.
    EXPECT_GT(equal, 65536);
    // The table holds no expected answers. Each pair is put to QString::compare below, so the key
    // has to agree with Qt even on ß against SS.
    const QString pairs[][2] = {
        {QStringLiteral("Straße"), QStringLiteral("STRASSE")},
        {QStringLiteral("ΣΊΣΥΦΟΣ"), QStringLiteral("σίσυφος")},
        {QString::fromUcs4(U"\U00010400x"), QString::fromUcs4(U"\U00010428X")},
        {QString::fromUcs4(U"\U00010400"), QString::fromUcs4(U"\U00010401")},
        {QStringLiteral("Entry (2)"), QStringLiteral("entry (2)")},
        {QStringLiteral("a"), QStringLiteral("a ")},
        {QString(), QString()},
    };
    for (const auto& p : pairs)
        EXPECT_EQ(CaseInsensitiveKey(p[0]) == CaseInsensitiveKey(p[1]), p[0].compare(p[1], Qt::CaseInsensitive) == 0)
            << p[0].toStdString() << " / " << p[1].toStdString();
}

TEST(ViewLookupsTest, FreeNamesFollowGetUniqueEntryNameOverALongRunOfCollisions)
{
    // Two folders with the same names: one named by GetUniqueEntryName as before, one by the set.
    const QStringList present = {QStringLiteral("Entry"), QStringLiteral("ENTRY (3)"), QStringLiteral("entry (2) (2)"),
                                 QStringLiteral("Key %1"), QString(), QStringLiteral("Ärger")};
    TPassFile db;
    TInfo2Item* before = Named(db.Passwords(), QStringLiteral("before"), true);
    TInfo2Item* after = Named(db.Passwords(), QStringLiteral("after"), true);
    for (const QString& name : present) {
        Named(before->SubItems(), name);
        Named(after->SubItems(), name);
    }
    // Built once the folder holds its starting names; names given later reach it through Add().
    TUniqueNames names(&after->SubItems());
    QStringList requests;
    // Both spellings collide with each other, so the numbers keep climbing and have to step over
    // "ENTRY (3)", which is there from the start.
    for (int i = 0; i < 40; ++i)
        requests << (i % 2 ? QStringLiteral("entry") : QStringLiteral("Entry"));
    requests << QStringLiteral("Entry (2)") << QStringLiteral("Entry (2)") << QStringLiteral("Key %1")
             << QStringLiteral("Key %1") << QStringLiteral("ärger") << QString() << QStringLiteral("new") << QStringLiteral("NEW");
    for (const QString& request : requests) {
        // Ask before adding: once the name is in the folder, the same request would get the next
        // free one.
        const QString expected = TInfo2Items::GetUniqueEntryName(&before->SubItems(), request);
        Named(before->SubItems(), expected);
        const QString got = names.Unique(request);
        // Stops at the first difference, because from then on the two folders would hold different
        // names and later rounds would prove nothing.
        ASSERT_EQ(got, expected) << request.toStdString();
        Named(after->SubItems(), got);
        // Unique() does not reserve its answer, so without this call the next request could get
        // the same name again.
        names.Add(got);
    }
    // A name asked for but not used stays free for the next one.
    const QString unused = names.Unique(QStringLiteral("Entry"));
    EXPECT_EQ(names.Unique(QStringLiteral("Entry")), unused);
    EXPECT_EQ(unused, TInfo2Items::GetUniqueEntryName(&before->SubItems(), QStringLiteral("Entry")));
}

TEST(ViewLookupsTest, AFreshUnnamedCopyInTheFolderCountsAsTaken)
{
    // PlaceCopy names the copy while it already sits in the folder without a name.
    TPassFile db;
    TInfo2Items& list = db.Passwords();
    Named(list, QStringLiteral("a"));
    TUniqueNames names(&list);
    EXPECT_EQ(names.Unique(QString()), QString());
    // The item joins the list after names was built, so the set knows nothing of it. Passing its
    // ID as the second argument makes that name count as taken too.
    TInfo2Item* fresh = list.Add();
    EXPECT_EQ(names.Unique(QString(), &fresh->ID()), TInfo2Items::GetUniqueEntryName(&list, QString()));
    EXPECT_EQ(names.Unique(QStringLiteral("b"), &fresh->ID()), QStringLiteral("b"));
    // "A" collides with "a" whatever the case, and the answer keeps the spelling that was asked
    // for.
    EXPECT_EQ(names.Unique(QStringLiteral("A"), &fresh->ID()), QStringLiteral("A (2)"));
}

TEST(ViewLookupsTest, ItemsByFingerprintAsTheWalkFindsThem)
{
    TPassFile db;
    TInfo2Item* folder = Named(db.Passwords(), QStringLiteral("Folder"), true);
    TInfo2Item* inner = Named(folder->SubItems(), QStringLiteral("Inner"));
    TInfo2Item* top = Named(db.Passwords(), QStringLiteral("Top"));
    TInfo2Item* binned = Named(db.TrashCan(), QStringLiteral("Binned"));
    TInfo2Item* templ = Named(db.InfoTemplates(), QStringLiteral("Template"));
    TInfo2Item* old = Named(top->HistoryItems(), QStringLiteral("Old"));
    // An entry that is no folder: nothing below it is searched.
    TInfo2Item* hidden = Named(top->SubItems(), QStringLiteral("Hidden"));
    TPassFile other;
    TInfo2Item* elsewhere = Named(other.Passwords(), QStringLiteral("Elsewhere"));

    const TFingerLookup lookup({&db.Passwords(), &db.TrashCan()}, false);
    // The lower-cased fingerprint must find the item as well, so the search ignores case.
    for (TInfo2Item* item : {folder, inner, top, binned})
        EXPECT_EQ(lookup.Find(item->FingerPrint().toLower()), item) << item->ID().toStdString();
    // Four reasons to be left out: a list that was not given, a history version, a child of a
    // plain entry, and another database.
    for (TInfo2Item* item : {templ, old, hidden, elsewhere}) {
        EXPECT_EQ(lookup.Find(item->FingerPrint()), nullptr) << item->ID().toStdString();
        EXPECT_FALSE(lookup.Holds(item)) << item->ID().toStdString();
    }
    // Moved within the database: still found; moved out: gone.
    inner->SetCollection(&db.TrashCan());
    EXPECT_EQ(lookup.Find(inner->FingerPrint()), inner);
    EXPECT_TRUE(lookup.Holds(inner));
    // Extract() takes the item out of one database and AddItem() puts it in the other, so top can
    // still be used in the checks below.
    other.Passwords().AddItem(db.Passwords().Extract(top));
    EXPECT_EQ(lookup.Find(top->FingerPrint()), nullptr);
    EXPECT_FALSE(lookup.Holds(top));
    const TFingerLookup withTemplates({&db.Passwords(), &db.TrashCan(), &db.InfoTemplates()}, false);
    EXPECT_EQ(withTemplates.Find(templ->FingerPrint()), templ);
}

TEST(ViewLookupsTest, SharedFingerprintsAreLookedUpByWalkingAgain)
{
    TPassFile db;
    TInfo2Item* folder = Named(db.Passwords(), QStringLiteral("Folder"), true);
    TInfo2Item* first = Named(folder->SubItems(), QStringLiteral("First"));
    TInfo2Item* second = Named(db.Passwords(), QStringLiteral("Second"));
    // Differs from the first fingerprint at most in case, which still makes the two items share
    // it.
    second->SetFingerPrint(first->FingerPrint().toUpper());
    const TFingerLookup lookup({&db.Passwords(), &db.TrashCan()}, false);
    // The walk goes into Folder before it reaches Second, so First is met first.
    EXPECT_EQ(lookup.Find(first->FingerPrint()), first);
    EXPECT_TRUE(lookup.Holds(first));
    // Second is in the database, yet a search for its fingerprint ends at First. Holds() is true
    // just for the item that Find() would return.
    EXPECT_FALSE(lookup.Holds(second));
    // After a move the walk meets the other one first, as FindByFinger does.
    first->SetCollection(&db.TrashCan());
    // Passwords is walked before the recycle bin, where First now lies.
    EXPECT_EQ(lookup.Find(first->FingerPrint()), second);
    EXPECT_TRUE(lookup.Holds(second));
    EXPECT_FALSE(lookup.Holds(first));
}

TEST(ViewLookupsTest, ProgressIsDueFirstLastAndAfterTheInterval)
{
    // The interval is far longer than the test runs, so just the first and last steps can be due
    // and the result does not hang on timing.
    TProgressPacer pacer(60000);
    EXPECT_TRUE(pacer.Due(1, 100));
    EXPECT_FALSE(pacer.Due(2, 100));
    EXPECT_FALSE(pacer.Due(99, 100));
    EXPECT_TRUE(pacer.Due(100, 100));
    TProgressPacer eager(0);
    EXPECT_TRUE(eager.Due(1, 3));
    // Step 2 of 3 is neither first nor last, so it is due through the zero interval alone.
    EXPECT_TRUE(eager.Due(2, 3));
}
