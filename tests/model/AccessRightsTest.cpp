/*
 * Checks how access rights are stored, converted and applied to items. Masks are turned into
 * letters, and records are looked up in a list and sent through JSON and XML and back. The item
 * tests then build a small database with RightsTree and ask its items what they may do, so that
 * grants, denials and database flags meet in one decision. Seals are records in the same
 * database's permission list and can take reading away from an item that grants it.
 */
#include "model/flAccessRights.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "model/flXmlParser.h"
#include "tests/services/QtPrint.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

TEST(AccessRights, RightsToStringLetters)
{
    EXPECT_EQ(RightsToString(0), QString());
    // arUse is 0x2000, the one bit missing here. Without it no letter is shown, whatever else is
    // set.
    EXPECT_EQ(RightsToString(0xFFFFDFFF), QString()); // everything but arUse
    EXPECT_EQ(RightsToString(arUse), QStringLiteral("X--------------"));
    // Each right has a fixed place among the 15 characters. The first place is shared: arRead
    // shows R there, and X appears when arUse stands without it. arRightY lands at index 10.
    EXPECT_EQ(RightsToString(arUse | arRead | arModify | arRightY), QStringLiteral("RM--------Y----"));
    EXPECT_EQ(RightsToString(0xFFFFFFFF), QStringLiteral("RMIDCFAPESYGHLN"));
    EXPECT_EQ(RightsToString(arUse | arRightG), QStringLiteral("X----------G---"));
}

TEST(AccessRights, NewRecordsAndLookups)
{
    TFRDAccessUsers users;
    TFRDAccessRights* a = users.Add();
    // The clear bits are 0x000E1300, six in number, and the rights tested below as absent fall on
    // them.
    EXPECT_EQ(a->Attr, 0xFFF1ECFFu);
    EXPECT_TRUE(a->Attr & arRightS);
    EXPECT_FALSE(a->Attr & (arRightP | arRightE | arRightG | arShare | arSeal | arSecondPass));
    EXPECT_EQ(a->Issuer, SuperAdminRoleId);
    EXPECT_EQ(a->ID.size(), 36);
    TFRDAccessRights* b = users.Add();
    EXPECT_NE(a->ID, b->ID);
    b->UserID = QStringLiteral("User-B");
    // FindByID searches UserID, ignoring case, while FindByFingerPrint searches the record's own
    // ID.
    EXPECT_EQ(users.FindByID(QStringLiteral("user-b")), b);
    EXPECT_EQ(users.FindByFingerPrint(a->ID.toLower()), a);
    EXPECT_EQ(users.FindByID(QStringLiteral("none")), nullptr);

    const TDateTime now = fl::Now();
    EXPECT_TRUE(a->IsActive(now));
    // Dates count in days, so this record ended yesterday. The 0 set afterwards means no expiry.
    a->ExpiryDate = now - 1;
    EXPECT_FALSE(a->IsActive(now));
    a->ExpiryDate = 0;
    a->ValidFrom = now + 1;
    EXPECT_FALSE(a->IsActive(now));
    a->ValidFrom = 1; // 1 and below mean none
    EXPECT_TRUE(a->IsActive(now));
}

TEST(AccessRights, JsonMembersInTheFixedOrder)
{
    TFRDAccessRights r;
    r.ID = QStringLiteral("0A1B");
    r.UserID = QStringLiteral("u1");
    r.Attr = 0xFFF1ECFF;
    r.AttrDeny = 8;
    r.Issuer = QStringLiteral("iss");
    r.ValidFrom = 45000.75;
    r.ExpiryDate = 45100.2;
    r.SealStatus = 2;
    r.ItemAllowRights = QStringList{QStringLiteral("F1=3")};
    r.Approvers = QStringList{QStringLiteral("a \"b\""), QStringLiteral("c")};
    // Compared as bytes, because a parsed QJsonObject no longer shows the order of the members.
    // Attr is written unsigned, and dates are truncated: 45000.75 becomes 45000, where rounding
    // would give 45001.
    const QByteArray json = r.SaveToJSON();
    EXPECT_EQ(json,
              QByteArray(R"({"Id":"0A1B","UserId":"u1","Attr":"4294044927","AttrDeny":"8","Issuer":"iss",)"
                         R"("ValidFrom":"45000","ExpiryDate":"45100","SealStatus":"2","ItemAllowRights":["F1=3"],)"
                         R"("ItemDenyRights":[],"Approvers":["a \"b\"","c"]})"));

    TFRDAccessRights back;
    back.LoadFromJSON(QJsonDocument::fromJson(json).object());
    EXPECT_EQ(back.ID, r.ID);
    EXPECT_EQ(back.Attr, r.Attr);
    EXPECT_EQ(back.AttrDeny, 8u);
    EXPECT_EQ(back.ValidFrom, 45000);
    EXPECT_EQ(back.ExpiryDate, 45100);
    EXPECT_EQ(back.SealStatus, 2);
    EXPECT_EQ(back.ItemAllowRights, r.ItemAllowRights);
    EXPECT_EQ(back.Approvers, r.Approvers);

    // Only strings are taken; other forms leave the field, text that is no number gives 0.
    TFRDAccessRights partial;
    partial.UserID = QStringLiteral("keep");
    partial.ItemDenyRights = QStringList{QStringLiteral("x=1")};
    partial.LoadFromJSON(QJsonDocument::fromJson(
                             R"({"UserId":5,"Attr":"-1","AttrDeny":"abc","Approvers":["z",3]})")
                             .object());
    EXPECT_EQ(partial.UserID, QStringLiteral("keep"));
    // The text -1 wraps to 32 set bits, so a signed spelling of a mask is accepted besides the
    // unsigned one SaveToJSON writes.
    EXPECT_EQ(partial.Attr, 0xFFFFFFFFu);
    EXPECT_EQ(partial.AttrDeny, 0u);
    // Arrays are filtered element by element: the number 3 is dropped and z stays.
    EXPECT_EQ(partial.Approvers, QStringList{QStringLiteral("z")});
    EXPECT_EQ(partial.ItemDenyRights, QStringList{QStringLiteral("x=1")});
}

TEST(AccessRights, XmlFormAndDelimitedLists)
{
    // A blank, a comma or a quote makes an item quoted, and inner quotes are doubled.
    EXPECT_EQ(StringListToDelimitedText({QStringLiteral("a"), QStringLiteral("b c"), QStringLiteral("d,e"),
                                         QStringLiteral("q\"q")}),
              QStringLiteral("a,\"b c\",\"d,e\",\"q\"\"q\""));
    EXPECT_EQ(DelimitedTextToStringList(QStringLiteral("a,\"b c\",\"d,e\",\"q\"\"q\"")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b c"), QStringLiteral("d,e"), QStringLiteral("q\"q")}));
    // The trailing comma announces one more item, which is empty.
    EXPECT_EQ(DelimitedTextToStringList(QStringLiteral("a,")), (QStringList{QStringLiteral("a"), QString()}));

    TFRDAccessRights r;
    r.ID = QStringLiteral("ID1");
    // An empty Issuer is not written, and the loaded record then has SuperAdminRoleId, so the
    // empty value does not survive the round trip.
    r.Issuer.clear();
    r.Attr = 0xFFF1ECFF;
    r.ExpiryDate = 45100.9;
    r.ItemAllowRights = QStringList{QStringLiteral("F1=3"), QStringLiteral("F2=8193")};
    r.Approvers = QStringList{QStringLiteral("user one")};
    TXmlParser parser;
    parser.Root()->Name = QStringLiteral("perm");
    r.SaveToXML(parser.Root());
    // Unlike JSON, XML holds Attr as a signed number: 4294044927 - 4294967296 = -922369. Empty or
    // zero fields get no attribute or element here, and 45100.9 is cut to 45100.
    EXPECT_EQ(parser.GetText(), QStringLiteral("<?xml version=\"1.0\"?>\r\n<perm Id=\"ID1\" Attr=\"-922369\" "
                                               "ExpiryDate=\"45100\"><ItemsAllow>F1=3,F2=8193</ItemsAllow>"
                                               "<Approvers>&quot;user one&quot;</Approvers></perm>"));

    TXmlParser reader;
    reader.LoadText(parser.GetText());
    TFRDAccessRights back;
    back.LoadFromXML(reader.Root());
    EXPECT_EQ(back.ID, QStringLiteral("ID1"));
    EXPECT_EQ(back.Issuer, SuperAdminRoleId);
    EXPECT_EQ(back.Attr, 0xFFF1ECFFu);
    EXPECT_EQ(back.ExpiryDate, 45100);
    EXPECT_EQ(back.ValidFrom, 0);
    EXPECT_EQ(back.ItemAllowRights, r.ItemAllowRights);
    EXPECT_TRUE(back.ItemDenyRights.isEmpty());
    EXPECT_EQ(back.Approvers, r.Approvers);
}

namespace {

// A database with one entry in a folder and another in the recycle bin. The pointers are borrowed
// from the lists in db, so they must not outlive the tree.
struct RightsTree {
    TPassFile db;
    TInfo2Item* folder;
    TInfo2Item* entry;
    TInfo2Item* trashed;
    RightsTree()
    {
        folder = db.Passwords().Add();
        folder->SetIsGroup(true);
        entry = folder->SubItems().AddEntry(icPassword);
        trashed = db.TrashCan().AddEntry(icPassword);
    }
};

} // namespace

TEST(AccessRights, ItemRightsMatrix)
{
    // The values index bits[] below, so both must keep the same order, and Use must stay last
    // because the loops end there.
    enum Test { Read, Modify, Insert, Delete, Share, Seal, SecondPass, Use };
    auto ask = [](const TInfo2Item* item, Test t) {
        switch (t) {
        case Read: return item->CanRead(true);
        case Modify: return item->CanModify();
        case Insert: return item->CanInsert();
        case Delete: return item->CanDelete();
        case Share: return item->CanShare();
        case Seal: return item->CanSeal();
        case SecondPass: return item->CanSecondPass();
        default: return item->CanUse();
        }
    };
    const uint32_t bits[] = {arRead, arModify, arInsert, arDelete, arShare, arSeal, arSecondPass, arUse};

    // The database decides when nothing below says anything.
    for (int t = Read; t <= Use; ++t) {
        for (bool dbFlag : {false, true}) {
            RightsTree tree;
            tree.db.CanRead = tree.db.CanModify = tree.db.CanInsert = tree.db.CanDelete = dbFlag;
            tree.db.CanShare = tree.db.CanSeal = tree.db.CanSecondPass = dbFlag;
            EXPECT_EQ(ask(tree.entry, Test(t)), dbFlag) << t;
            // A folder grant reaches the entry; an entry denial wins over the folder's grant.
            tree.folder->SetAccessAllowFlag(bits[t]);
            // With dbFlag false the grant can come from nowhere but the folder, since the entry
            // has no flags of its own yet.
            EXPECT_TRUE(ask(tree.entry, Test(t))) << t;
            tree.entry->SetAccessDenyFlag(bits[t]);
            EXPECT_FALSE(ask(tree.entry, Test(t))) << t;
            // A grant on the entry itself wins over the database and a folder denial.
            tree.entry->SetAccessDenyFlag(0);
            tree.folder->SetAccessAllowFlag(0);
            tree.folder->SetAccessDenyFlag(bits[t]);
            tree.entry->SetAccessAllowFlag(bits[t]);
            EXPECT_TRUE(ask(tree.entry, Test(t))) << t;
            tree.entry->SetAccessAllowFlag(bits[t]);
            tree.entry->SetAccessDenyFlag(bits[t]);
            // Both masks of the entry now hold the same bit, and the denial wins.
            EXPECT_FALSE(ask(tree.entry, Test(t))) << t;
        }
    }

    // Items outside any list, and lists outside any database.
    TInfo2Item loose;
    TInfo2Items freeList;
    TInfo2Item* inFree = freeList.Add();
    for (int t = Read; t <= Use; ++t) {
        EXPECT_EQ(ask(&loose, Test(t)), t != Use) << t;
        EXPECT_EQ(ask(inFree, Test(t)), t != Use) << t;
    }

    // The recycle bin may always delete at its top level.
    RightsTree tree;
    tree.db.CanDelete = false;
    EXPECT_TRUE(tree.trashed->CanDelete());
    EXPECT_FALSE(tree.entry->CanDelete());
    // CanUse follows the database's read flag.
    tree.db.CanRead = false;
    EXPECT_FALSE(tree.entry->CanUse());
}

TEST(AccessRights, SealsBlockReadingOnlyWithTheSealTest)
{
    RightsTree tree;
    tree.db.AccessPolicy = true;
    tree.db.UserID = QStringLiteral("me");
    // A seal is an ordinary permission record with a SealStatus; ItemAllowRights names the sealed
    // item as fingerprint=number.
    TFRDAccessRights* seal = tree.db.AccessPermissions().Add();
    seal->Issuer = QStringLiteral("admin");
    seal->SealStatus = ssSealed;
    seal->ItemAllowRights = QStringList{tree.entry->FingerPrint().toLower() + QStringLiteral("=1")};
    // The entry grants reading itself, so the refusals below come from the seal and not from a
    // missing right.
    tree.entry->SetAccessAllowFlag(arRead);

    EXPECT_EQ(tree.entry->GetSealStatus(), ssSealed);
    EXPECT_FALSE(tree.entry->CanRead(true));
    EXPECT_TRUE(tree.entry->CanRead(false));
    EXPECT_TRUE(tree.folder->CanRead(true));

    for (uint8_t status : {uint8_t(2), uint8_t(3)}) {
        seal->SealStatus = status;
        EXPECT_FALSE(tree.entry->CanRead(true)) << int(status);
    }
    seal->SealStatus = ssBroken;
    EXPECT_TRUE(tree.entry->CanRead(true));

    // A seal on the folder covers the entry; own seals and inactive records do not count.
    seal->SealStatus = ssSealed;
    seal->ItemAllowRights = QStringList{tree.folder->FingerPrint() + QStringLiteral("=1")};
    EXPECT_FALSE(tree.entry->CanRead(true));
    // The issuer is compared with db.UserID without regard to case, so ME counts as the current
    // user me.
    seal->Issuer = QStringLiteral("ME");
    EXPECT_TRUE(tree.entry->CanRead(true));
    seal->Issuer = QStringLiteral("admin");
    seal->ExpiryDate = fl::Now() - 1;
    EXPECT_TRUE(tree.entry->CanRead(true));
    // This makes the record active again, so the status 0 below is the work of AccessPolicy.
    seal->ExpiryDate = 0;
    tree.db.AccessPolicy = false;
    EXPECT_EQ(tree.entry->GetSealStatus(), 0);
}

TEST(AccessRights, RightsStringOfItems)
{
    RightsTree tree;
    tree.db.AccessRights = arUse | arRead | arModify;
    EXPECT_EQ(tree.entry->GetRightsString(), QStringLiteral("RM-------------"));
    tree.entry->SetAccessAllowFlag(arUse | arRead | arDelete | arSeal);
    tree.entry->SetAccessDenyFlag(arRead);
    // The entry's own grant mask replaces the database's instead of adding to it, so M disappears.
    // The denial removes R, which lets arUse show as X, and arDelete and arSeal give D at index 3
    // and L at index 13.
    EXPECT_EQ(tree.entry->GetRightsString(), QStringLiteral("X--D---------L-"));
}
