/*
 * Checks how entries are compared, given new identities and moved between files with their icons.
 * CountDifferences returns a number of differing properties, so the tests copy an entry with
 * Assign, change one thing and expect an exact count. The later tests cover comparison by list
 * position, RenewFingerPrints working down a group tree, and CopyEntryIconTo, which links an entry
 * to an icon in the target file's own list.
 */
#include "model/flAttachments.h"
#include "model/flIconItems.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "tests/services/QtPrint.h"

#include <gtest/gtest.h>

namespace {

// Adds to db one entry with something in each part the comparison cases change: texts, a date,
// fields, a TAN, an extra URL and an attachment. Using field 1 relies on AddEntry having created
// the fields for icCreditCard.
TInfo2Item* MakeEntry(TPassFile& db)
{
    TInfo2Item* e = db.Passwords().AddEntry(icCreditCard);
    e->SetID(QStringLiteral("Card"));
    e->SetLogin(QStringLiteral("user"));
    e->SetPass(QStringLiteral("pw"));
    e->SetURL(QStringLiteral("https://bank.example"));
    e->SetTemplate(QStringLiteral("<USER><TAB><PASS><ENTER>"));
    e->SetEDate(45000);
    e->Fields()[1]->SetValue(QStringLiteral("Holder"));
    e->TANs().Add()->SetValue(QStringLiteral("111"));
    e->AddURL(QStringLiteral("*.bank.example*"));
    TAttachment* a = e->Attachments().Add();
    a->FileName = QStringLiteral("a.txt");
    a->LastModified = 45000.5;
    return e;
}

} // namespace

TEST(EntryCompare, CopiesAreEqualAndSingleChangesCount)
{
    TPassFile db;
    TInfo2Item* a = MakeEntry(db);
    TInfo2Item* b = db.Passwords().Add();
    b->Assign(*a);
    // From here on only properties outside the comparison are changed, so the count must stay 0.
    b->SetFingerPrint(QStringLiteral("other"));
    b->SetUsageCount(9);
    b->SetCreated(1);
    b->SetTotpDigits(8);
    b->SetInfoClass(icLicense); // the kind itself is not compared, its fields are
    // The fields are copied again so that only the kind differs, whatever SetInfoClass did to
    // them.
    b->Fields().Assign(a->Fields());
    EXPECT_EQ(a->CountDifferences(*b), 0);

    b->SetTemplate(QStringLiteral("<user><tab><pass><enter>"));
    EXPECT_EQ(a->CountDifferences(*b), 0);
    // Only the day counts for the expiry date: 45000.9 is still day 45000, where rounding would
    // have made it 45001. 45001.1 falls on the next day.
    b->SetEDate(45000.9);
    EXPECT_EQ(a->CountDifferences(*b), 0);
    b->SetEDate(45001.1);
    EXPECT_EQ(a->CountDifferences(*b), 1);
    b->SetEDate(45000);
    // The main URL is compared with case, unlike the template above.
    b->SetURL(QStringLiteral("https://BANK.example"));
    EXPECT_EQ(a->CountDifferences(*b), 1);
    b->SetURL(a->GetURL());

    // Each row makes one change to a fresh copy and gives the expected count. Properties count
    // singly, so changing a field's name and type gives 2, as does a TAN's amount and comment. A
    // field's visibility and the access data do not count. Additional URLs ignore case. Attachment
    // times tolerate half a second, but not two seconds (a day has 86400).
    const struct { void (*change)(TInfo2Item&); int expected; } cases[] = {
        {[](TInfo2Item& e) { e.SetPass(QStringLiteral("other")); }, 1},
        {[](TInfo2Item& e) { e.SetID(QStringLiteral("card")); }, 1},
        {[](TInfo2Item& e) { e.SetSecret(QStringLiteral("JBSWY3DP")); }, 1},
        {[](TInfo2Item& e) { e.SetImageIndex(4); }, 1},
        {[](TInfo2Item& e) { e.SetImageName(QStringLiteral("x")); }, 1},
        {[](TInfo2Item& e) { e.Fields()[1]->SetValue(QStringLiteral("Other")); }, 1},
        {[](TInfo2Item& e) { e.Fields()[1]->SetVisible(false); }, 0},
        {[](TInfo2Item& e) { e.Fields()[1]->SetName(QStringLiteral("n")); e.Fields()[1]->SetType_(ftMemo); }, 2},
        {[](TInfo2Item& e) { e.Fields().Add(); }, 1},
        {[](TInfo2Item& e) { e.TANs()[0]->Amount = 5; e.TANs()[0]->Comment = QStringLiteral("c"); }, 2},
        {[](TInfo2Item& e) { e.TANs()[0]->Used = 45000.5 + 0.4 / 86400; }, 1},
        {[](TInfo2Item& e) { e.AddURL(QStringLiteral("second")); }, 1},
        {[](TInfo2Item& e) { e.ClearURLs(); e.AddURL(QStringLiteral("*.BANK.example*")); }, 0},
        {[](TInfo2Item& e) { e.Attachments()[0]->OriginalPath = QStringLiteral("/tmp"); }, 1},
        {[](TInfo2Item& e) { e.Attachments()[0]->LastModified += 0.5 / 86400; }, 0},
        {[](TInfo2Item& e) { e.Attachments()[0]->LastModified += 2.0 / 86400; }, 1},
        {[](TInfo2Item& e) { e.Attachments().Clear(); }, 1},
        {[](TInfo2Item& e) { e.SetLastAccessed(3); e.SetAccessAllowFlag(7); }, 0},
    };
    int i = 0;
    for (const auto& c : cases) {
        // A new copy for each row keeps the changes from adding up.
        TInfo2Item* copy = db.Passwords().Add();
        copy->Assign(*a);
        c.change(*copy);
        EXPECT_EQ(a->CountDifferences(*copy), c.expected) << "case " << i;
        // The count must not depend on which entry is asked.
        EXPECT_EQ(copy->CountDifferences(*a), c.expected) << "case " << i;
        ++i;
    }
}

TEST(EntryCompare, ListsCompareByPositionAndIconsTwice)
{
    TInfo2Item a, b;
    for (const char* name : {"a", "b"}) {
        a.Attachments().Add()->FileName = QLatin1String(name);
    }
    for (const char* name : {"b", "a"}) {
        b.Attachments().Add()->FileName = QLatin1String(name);
    }
    // Times are made equal so that only the names can differ. Both lists hold the same two names,
    // but in swapped order, and each position counts as one difference.
    b.Attachments()[0]->LastModified = a.Attachments()[0]->LastModified;
    b.Attachments()[1]->LastModified = a.Attachments()[1]->LastModified;
    EXPECT_EQ(a.CountAttachmentDifferences(b), 2);

    TInfo2Item x, y;
    x.SetImageCustom(true);
    x.SetImageName(QStringLiteral("Logo"));
    y.SetImageCustom(true);
    y.SetImageName(QStringLiteral("Other"));
    EXPECT_EQ(x.CountIconDifference(y), 1);
    // A different name counts once as a property and once more through the icon check. Further
    // down the names match and only the custom flag differs, so the icon check alone counts.
    EXPECT_EQ(x.CountDifferences(y), 2);
    y.SetImageCustom(false);
    y.SetImageName(QStringLiteral("Logo"));
    EXPECT_EQ(x.CountIconDifference(y), 1);
    EXPECT_EQ(x.CountDifferences(y), 1);
}

TEST(EntryCompare, RenewFingerPrintsReachesEverythingBelow)
{
    TPassFile db;
    TInfo2Item* top = db.Passwords().Add();
    top->SetIsGroup(true);
    TInfo2Item* mid = top->SubItems().Add();
    mid->SetIsGroup(true);
    TInfo2Item* leaf = mid->SubItems().AddEntry(icPassword);
    // Entries are put into their own history so that there is something for the renewal to clear,
    // at the top and two levels down.
    leaf->AddToHistory(leaf->HistoryItems());
    top->AddToHistory(top->HistoryItems());
    // The old values must be taken now, because the renewal overwrites them.
    const QStringList before{top->FingerPrint(), mid->FingerPrint(), leaf->FingerPrint()};

    RenewFingerPrints(top);
    const QStringList after{top->FingerPrint(), mid->FingerPrint(), leaf->FingerPrint()};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(before[i], after[i]);
        EXPECT_EQ(after[i].size(), 36);
    }
    EXPECT_EQ(leaf->HistoryCount(), 0);
    EXPECT_EQ(top->HistoryCount(), 0);
}

TEST(EntryCompare, IconTransferAddsTheIconOnce)
{
    TPassFile source, target;
    TIconItem* icon = source.IconItems().Add();
    icon->Name = QStringLiteral("Logo");
    icon->CRC = 0x1234;
    icon->SmallData = QByteArray("small");
    TInfo2Item* a = source.Passwords().AddEntry(icPassword);
    a->SetImageCustom(true);
    // The entries spell the name "logo" and "LOGO" while the icon is "Logo": the lookup has to
    // ignore case.
    a->SetImageName(QStringLiteral("logo"));
    TInfo2Item* b = source.Passwords().AddEntry(icPassword);
    b->SetImageCustom(true);
    b->SetImageName(QStringLiteral("LOGO"));
    // An icon already in the target gives the copied one index 1, so an index carried over from
    // the source, 0, would be noticed.
    target.IconItems().Add()->Name = QStringLiteral("First");

    TInfo2Item* ta = target.Passwords().AddEntry(icPassword);
    TInfo2Item* tb = target.Passwords().AddEntry(icPassword);
    source.CopyEntryIconTo(target, *a, *ta);
    // The second copy must find the icon added by the first, leaving two icons and not three.
    source.CopyEntryIconTo(target, *b, *tb);
    ASSERT_EQ(target.IconItems().Count(), 2);
    EXPECT_EQ(target.IconItems()[1]->SmallData, QByteArray("small"));
    EXPECT_EQ(target.IconItems()[1]->CRC, 0x1234u);
    for (TInfo2Item* t : {ta, tb}) {
        EXPECT_TRUE(t->ImageCustom());
        EXPECT_EQ(t->ImageIndex(), 1);
        // The name is taken from the icon and not from the entry's own spelling.
        EXPECT_EQ(t->ImageName(), QStringLiteral("Logo"));
    }
    ta->UpdateImage(target.IconItems());
    EXPECT_EQ(ta->ImageCRC(), 0x1234u);
    target.IconItems()[1]->Hidden = true;
    // ImageCRC is refreshed by UpdateImage. A hidden icon is treated as absent and gives 0.
    ta->UpdateImage(target.IconItems());
    EXPECT_EQ(ta->ImageCRC(), 0u);

    // With no such icon in the source, the target entry loses its custom icon altogether,
    // including the link made earlier.
    a->SetImageName(QStringLiteral("missing"));
    source.CopyEntryIconTo(target, *a, *ta);
    EXPECT_FALSE(ta->ImageCustom());
    EXPECT_EQ(ta->ImageIndex(), -1);
    EXPECT_TRUE(ta->ImageName().isEmpty());
    // A standard icon needs no list entry, so its index is passed on unchanged.
    a->SetImageCustom(false);
    a->SetImageIndex(17);
    source.CopyEntryIconTo(target, *a, *tb);
    EXPECT_FALSE(tb->ImageCustom());
    EXPECT_EQ(tb->ImageIndex(), 17);
}
