/*
 * Exercises the entry model of a password database: single items, the lists and folders that hold
 * them, their fields, history, links and second passwords. Most tests build a TPassFile, add
 * entries through its lists and read the result back, because an entry takes its hash, owner and
 * history limit from the database or folder around it. Items made on their own show what holds
 * without such a parent. Two longer tests run seeded random changes against a plain copy of the
 * expected state. The second password tests also go through a shared key cache, so there the order
 * of calls decides what can be read.
 */
#include "model/FileFunctions.h"
#include "model/flInfoItems.h"
#include "model/flModelOptions.h"
#include "model/flOTPAuth.h"
#include "model/flPassFile.h"
#include "model/flProtectedValues.h"
#include "platform/flRandom.h"
#include "tests/services/QtPrint.h"

#include <QImage>
#include <QStringList>
#include <functional>
#include <utility>
#include <gtest/gtest.h>
#include <algorithm>
#include <random>
#include <vector>

namespace {

// The standard fields of every kind as "name:type" with a trailing "!" for hidden fields.
QStringList Expected(TInfoClass kind)
{
    // The order inside each list counts, because the tests compare entry i with field i. The text
    // is split at the first colon: "IDS_ECPIN:11!" gives the name IDS_ECPIN, the type 11 and a
    // hidden field.
    switch (kind) {
    case icCreditCard:
        return {"IDS_CardType:4", "IDS_CardHolder:0", "IDS_CardNumber:10", "IDS_CardExpires:3", "IDS_CardCode:11",
                "IDS_CardPhone:0", "IDS_CardURL:8", "IDS_CardAdditionalCode:0", "IDS_CardAdditionalInfo:0",
                "IDS_CardPIN:11"};
    case icLicense:
        return {"IDS_LicenseProduct:0", "IDS_LicenseVersion:0", "IDS_LicenseName:0", "IDS_LicenseKey:0",
                "IDS_LicenseAdditionalKey:0", "IDS_LicenseURL:8", "IDS_LicenseProtected:5", "IDS_LicenseUserName:0",
                "IDS_LicensePassword:11", "IDS_LicensePurchaseDate:3", "IDS_LicenseOrderNumber:0",
                "IDS_LicenseEmail:7", "IDS_LicenseExpires:3"};
    case icIdentity:
        return {"IDS_IdentityName:0", "IDS_IdentityEmail:0", "IDS_IdentityFirstName:0", "IDS_IdentityLastName:0",
                "IDS_IdentityCompany:0", "IDS_IdentityAddress1:0", "IDS_IdentityAddress2:0", "IDS_IdentityCity:0",
                "IDS_IdentityState:0", "IDS_IdentityZIP:0", "IDS_IdentityCountry:0", "IDS_IdentityPhone:0",
                "IDS_IdentityWebsite:8", "IDS_IdentityBirthDate:3", "IDS_IdentityMobile:0", "IDS_IdentityFax:0",
                "IDS_IdentityHouseNumber:0"};
    case icInformation:
        return {"IDS_InformationText:2"};
    case icECCard:
        return {"IDS_ECHolder:0", "IDS_ECAccountNumber:0", "IDS_ECBLZ:0", "IDS_ECBankName:0", "IDS_ECBIC:0",
                "IDS_ECIBAN:0", "IDS_ECCardNumber:10", "IDS_ECPhone:0!", "IDS_ECLegitimacyID:0", "IDS_ECPIN:11!"};
    case icDocument:
        return {"IDS_DocumentSize:4!", "IDS_DocumentFolder:0!", "IDS_DocumentFile:0!"};
    case icPuTTy:
        return {"IDS_PuTTyProtocol:0!", "IDS_PuTTyKeyFile:0", "IDS_PuTTyKeyPassword:1", "IDS_PuTTyPort:4"};
    case icTeamViewer:
        return {"IDS_TeamViewerMode:0!"};
    case icPasskey:
        return {"IDS_PasskeyCoseAlg:4!", "IDS_PasskeySignCounter:4!", "IDS_PasskeyCredentialId:0",
                "IDS_PasskeyRelyingPartyId:0", "IDS_PasskeyRelyingPartyName:0", "IDS_PasskeyUserId:0",
                "IDS_PasskeyPrivateKey:0!"};
    // An empty list means the kind has no layout of its own. The conversion test relies on this to
    // tell when a change of kind must leave the fields as they are.
    default:
        return {};
    }
}

QStringList Describe(const TPswFields& fields)
{
    // Builds the same "name:type!" form as Expected, in list order, so a whole layout can be
    // compared in one step and a failure prints both lists.
    QStringList out;
    for (const auto& f : fields)
        out << QStringLiteral("%1:%2%3").arg(f->Name()).arg(int(f->Type_())).arg(f->Visible() ? "" : "!");
    return out;
}

QString RandomText(int length)
{
    // Draws below 0x5E added to 0x21 give the codes 0x21 to 0x7E, the printable ASCII characters
    // without the space. A length of 0 gives an empty text.
    QString s;
    for (int i = 0; i < length; ++i)
        s.append(QChar(char16_t(0x21 + fl::RandomBelow(0x5E))));
    return s;
}

} // namespace

TEST(InfoItems, NewItemDefaults)
{
    // The clock is read before and after the item is made, so its creation time only has to lie
    // between the two readings.
    const TDateTime before = fl::Now();
    TInfo2Item item;
    // The largest signed 32-bit number serves as an expiry far beyond any real date, so an item
    // nobody has given a date does not count as expired.
    EXPECT_EQ(item.EDate(), 2147483647.0);
    EXPECT_EQ(item.Importance(), 1);
    EXPECT_EQ(item.ImageIndex(), -1);
    EXPECT_EQ(item.KeepHistory(), 2);
    EXPECT_EQ(item.RndType(), 1);
    EXPECT_EQ(item.UseTabs(), 161u);
    EXPECT_EQ(item.TotpDigits(), 6);
    EXPECT_EQ(item.TotpPeriod(), 30);
    EXPECT_EQ(item.InfoClass(), icPassword);
    EXPECT_EQ(item.ACM(), acDefault);
    EXPECT_GE(item.Created(), before);
    EXPECT_LE(item.Created(), fl::Now());
    EXPECT_TRUE(item.FingerPrint().isEmpty());

    TPassFile db;
    TInfo2Item* added = db.Passwords().Add();
    // Add gives a database entry its fingerprint, 36 characters with the hyphens. Insert puts the
    // item at place 0 and leaves the fingerprint empty, so code that looks items up by fingerprint
    // cannot find one made that way until it is set.
    EXPECT_EQ(added->FingerPrint().size(), 36);
    EXPECT_EQ(db.Passwords().Insert()->FingerPrint(), QString());
    EXPECT_EQ(db.Passwords()[0]->FingerPrint(), QString());
}

// Every kind's standard fields after creation, and after a change to every other kind.
TEST(InfoItems, StandardFieldsOfAllFourteenKinds)
{
    for (int k = 0; k < kInfoClassCount; ++k) {
        TPassFile db;
        TInfo2Item* item = db.Passwords().AddEntry(TInfoClass(k));
        EXPECT_EQ(Describe(item->Fields()), Expected(TInfoClass(k))) << k;
        int count = 0;
        // StandardFields reports its length through the second argument. Comparing it with the
        // created entry ties the table used by the model to the fields an entry really gets.
        StandardFields(TInfoClass(k), count);
        EXPECT_EQ(item->Fields().Count(), count) << k;
    }

    for (int from = 0; from < kInfoClassCount; ++from) {
        for (int to = 0; to < kInfoClassCount; ++to) {
            // A new database for each pair keeps the result of one conversion from reaching the
            // next.
            TPassFile db;
            TInfo2Item* item = db.Passwords().AddEntry(TInfoClass(from));
            if (Expected(TInfoClass(from)).isEmpty()) {
                // Kinds without a layout keep whatever fields they have.
                item->Fields().Add()->SetName(QStringLiteral("own"));
            }
            // Each field gets a value that names its place, such as "v3", so after the change it
            // is visible which old field a value came from.
            for (int i = 0; i < item->Fields().Count(); ++i)
                item->Fields()[i]->SetValue(QStringLiteral("v%1").arg(i));
            const QStringList before = Describe(item->Fields());
            item->SetInfoClass(TInfoClass(to));
            const QStringList expected = Expected(TInfoClass(to));
            const QStringList after = Describe(item->Fields());
            // Two cases change nothing: the kind stays the same, or the new kind has no layout.
            // The name added above as "own" must then survive as well.
            if (from == to || expected.isEmpty()) {
                EXPECT_EQ(after, before) << from << "->" << to;
                continue;
            }
            // The list takes exactly the length of the new layout. From icInformation with 1 field
            // to icCreditCard with 10, the first field is kept and nine are added; in the other
            // direction nine are dropped.
            ASSERT_EQ(after.size(), expected.size()) << from << "->" << to;
            for (int i = 0; i < expected.size(); ++i) {
                const TPswField* f = item->Fields()[i];
                const QString name = expected[i].section(':', 0, 0);
                const QString spec = expected[i].section(':', 1);
                EXPECT_EQ(f->Name(), name);
                const bool hidden = spec.endsWith('!');
                const int type = spec.left(spec.size() - (hidden ? 1 : 0)).toInt();
                // Listed types and hidden flags are set; otherwise the kept field keeps its own.
                const bool kept = i < before.size();
                // An added field starts as a visible one of type 0, which is what the default "0"
                // says here.
                const QString old = kept ? before[i].section(':', 1) : QStringLiteral("0");
                // A layout entry of type 0 does not reset a kept field. From icInformation to
                // icIdentity, field 0 was type 2 and is listed as type 0, so it stays type 2 while
                // its name becomes IDS_IdentityName.
                if (type != ftText)
                    EXPECT_EQ(int(f->Type_()), type) << from << "->" << to << " " << i;
                else
                    EXPECT_EQ(int(f->Type_()), old.left(old.size() - (old.endsWith('!') ? 1 : 0)).toInt());
                // Hiding works the same way and only goes one way. Field 0 of icPuTTy is hidden,
                // and after a change to icCreditCard, whose first field is not marked, it is still
                // hidden.
                if (hidden)
                    EXPECT_FALSE(f->Visible());
                else
                    EXPECT_EQ(f->Visible(), !old.endsWith('!'));
                // Values follow the place and not the name, so field 2 keeps "v2" whatever it is
                // called afterwards. Added fields start empty.
                EXPECT_EQ(f->GetValue(), kept ? QStringLiteral("v%1").arg(i) : QString()) << from << "->" << to;
            }
            EXPECT_EQ(item->InfoClass(), TInfoClass(to));
        }
    }
}

TEST(InfoItems, IdentityToInformationKeepsTheFirstValue)
{
    TPassFile db;
    TInfo2Item* item = db.Passwords().AddEntry(icIdentity);
    item->Fields()[0]->SetValue(QStringLiteral("Jane Roe"));
    item->SetInfoClass(icInformation);
    // Seventeen fields shrink to one. The first is renamed and turned into a memo, but it is the
    // same place in the list, so the text typed under the old kind is not lost.
    ASSERT_EQ(item->Fields().Count(), 1);
    EXPECT_EQ(item->Fields()[0]->Name(), QStringLiteral("IDS_InformationText"));
    EXPECT_EQ(item->Fields()[0]->Type_(), ftMemo);
    EXPECT_EQ(item->Fields()[0]->GetValue(), QStringLiteral("Jane Roe"));
    // The same kind again leaves the fields alone.
    item->Fields()[0]->SetName(QStringLiteral("renamed"));
    // Setting the kind an item already has must not apply the layout again, or a user's own field
    // names would be overwritten.
    item->SetInfoClass(icInformation);
    EXPECT_EQ(item->Fields()[0]->Name(), QStringLiteral("renamed"));
}

TEST(InfoItems, ListsTreeAndCounts)
{
    TPassFile db;
    // The database hash is set before the first entry is made, since AddEntry gives it to entries
    // in the top list.
    db.Hash = QStringLiteral("dbhash");
    TInfo2Items& top = db.Passwords();
    EXPECT_EQ(top.ID(), QStringLiteral("TInfo2Items"));
    // The top list answers with a fixed ID and ignores the new one. The list inside a folder
    // answers with the folder's ID instead.
    top.SetID(QStringLiteral("x"));
    EXPECT_EQ(top.ID(), QStringLiteral("TInfo2Items"));
    EXPECT_EQ(top.AddEntry(icPassword)->Hash(), QStringLiteral("dbhash"));

    TInfo2Item* bank = top.Add();
    bank->SetIsGroup(true);
    bank->SetID(QStringLiteral("Bank"));
    // AddEntry hands the folder's hash, category, importance, tags and expiry to a new child, so
    // all of them are set before the child is made. An entry added to the top list afterwards has
    // no such folder and gets an empty category.
    bank->SetHash(QStringLiteral("folderhash"));
    bank->SetCategory(QStringLiteral("Money"));
    bank->SetImportance(3);
    bank->SetTags(QStringLiteral("t1"));
    bank->SetEDate(46000);
    EXPECT_EQ(bank->SubItems().ID(), QStringLiteral("Bank"));
    TInfo2Item* cards = bank->SubItems().AddEntry(icPassword);
    cards->SetIsGroup(true);
    cards->SetID(QStringLiteral("Cards"));
    EXPECT_EQ(cards->Hash(), QStringLiteral("folderhash"));
    EXPECT_EQ(cards->Category(), QStringLiteral("Money"));
    EXPECT_EQ(cards->Importance(), 3);
    EXPECT_EQ(cards->Tags(), QStringLiteral("t1"));
    EXPECT_EQ(cards->EDate(), 46000);
    EXPECT_EQ(top.AddEntry(icPassword)->Category(), QString());
    // Plain Add passes on the folder's hash too, so an item made this way is also tied to the
    // password of its folder.
    EXPECT_EQ(bank->SubItems().Add()->Hash(), QStringLiteral("folderhash"));

    TInfo2Item* deep = cards->SubItems().AddEntry(icDocument);
    deep->SetID(QStringLiteral("Mail"));
    // GetLocation names the folders above the item with a leading backslash and without the item
    // itself. FullPath has no leading backslash and ends with the item's own ID. For an item in
    // the top list the location is a single backslash.
    EXPECT_EQ(deep->GetLocation(), QStringLiteral("\\Bank\\Cards"));
    EXPECT_EQ(deep->FullPath(), QStringLiteral("Bank\\Cards\\Mail"));
    EXPECT_EQ(bank->GetLocation(), QStringLiteral("\\"));
    // Fingerprints are compared without regard to case. The second argument decides whether
    // folders are searched too: with false the lookup stays in the top list and misses an item two
    // levels down.
    EXPECT_EQ(top.FindByFinger(deep->FingerPrint().toLower(), true), deep);
    EXPECT_EQ(top.FindByFinger(deep->FingerPrint(), false), nullptr);
    EXPECT_EQ(db.FindItem(deep->FingerPrint()), deep);
    EXPECT_EQ(deep->GetDocumentNameInDB(), deep->FingerPrint().toLower().remove('-'));

    // CDate climbs to every group above when it is later.
    bank->SetCDate(100);
    cards->SetCDate(50);
    // The 200 is later than the 50 and the 100 above it, so both groups take it over. The later
    // change to 10 only affects the item itself, because a group's date is raised and not lowered
    // by its children.
    deep->SetCDate(200);
    EXPECT_EQ(cards->CDate(), 200);
    EXPECT_EQ(bank->CDate(), 200);
    deep->SetCDate(10);
    EXPECT_EQ(bank->CDate(), 200);
    // A day has 86400000 milliseconds, so the offset is a tenth of one. The search has to accept a
    // difference this small, since dates are floating-point numbers and exact equality would be
    // fragile.
    EXPECT_EQ(top.FindByDate(bank->CDate() + 0.1 / 86400000.0), bank);

    // The owner id comes from the nearest item that has one, else from the database.
    EXPECT_EQ(deep->GetOwnerID(), QString());
    // Each step puts an owner nearer to the item: first the database, then the outer folder, then
    // the item itself. The nearer one wins each time, and with none set the answer is empty.
    db.OwnerID = QStringLiteral("db-owner");
    EXPECT_EQ(deep->GetOwnerID(), QStringLiteral("db-owner"));
    bank->SetOwnerID(QStringLiteral("bank-owner"));
    EXPECT_EQ(deep->GetOwnerID(), QStringLiteral("bank-owner"));
    deep->SetOwnerID(QStringLiteral("own"));
    EXPECT_EQ(deep->GetOwnerID(), QStringLiteral("own"));

    // The counts are refreshed before they are read. The groups are bank and cards. The four items
    // are two in the top list, the one added to bank and the document in cards. Groups are not
    // counted as items, and for bank the two entries include the one inside its subfolder.
    top.UpdateItemsCount();
    EXPECT_EQ(top.GroupsCount(), 2);
    EXPECT_EQ(top.ItemsCount(), 4);
    EXPECT_EQ(top.DocumentsCount(), 1);
    EXPECT_EQ(bank->GetGroupsCount(), 1);
    EXPECT_EQ(bank->GetPasswordsCount(), 2);

    TInfo2Items names;
    names.Add()->SetID(QStringLiteral("mail"));
    names.Add()->SetID(QStringLiteral("Mail (2)"));
    // The comparison ignores case, so "mail" blocks "Mail". The next candidate "Mail (2)" is taken
    // too, which leads to "Mail (3)". A name that is free comes back without a number.
    EXPECT_EQ(TInfo2Items::GetUniqueEntryName(&names, QStringLiteral("Mail")), QStringLiteral("Mail (3)"));
    EXPECT_EQ(TInfo2Items::GetUniqueEntryName(&names, QStringLiteral("Web")), QStringLiteral("Web"));

    // Moving to the recycle bin remembers the folder; a folder cannot move below itself.
    deep->SetCollection(&db.TrashCan());
    EXPECT_EQ(deep->Collection(), &db.TrashCan());
    EXPECT_EQ(deep->SourceID(), cards->FingerPrint());
    EXPECT_EQ(deep->GetOriginalCollection(), &cards->SubItems());
    EXPECT_EQ(deep->GetOriginalLoocation(), QStringLiteral("\\Bank\\Cards"));
    EXPECT_TRUE(deep->IsSourceIDStored());
    // The move into the folder's own subfolder is ignored and bank stays where it was. Carrying it
    // out would cut the whole branch off from the top list, as each folder would then sit inside
    // the other.
    bank->SetCollection(&cards->SubItems());
    EXPECT_EQ(bank->Collection(), &top);
    EXPECT_FALSE(bank->CanMoveTo(&cards->SubItems()));
    // CanMoveTo also refuses the list the item is already in, because that would be no move.
    // CanPlaceItemIn accepts that list and refuses only the folder's own inside.
    EXPECT_FALSE(bank->CanMoveTo(&top));
    EXPECT_TRUE(cards->CanMoveTo(&top));
    EXPECT_TRUE(CanPlaceItemIn(cards, &bank->SubItems()));
    EXPECT_FALSE(CanPlaceItemIn(bank, &bank->SubItems()));
}

// Every way a list changes, at random, against a plain vector of the same items: IndexOf and
// Index answer the true place after each step, and -1 for an item of another list or none.
TEST(InfoItems, PlacesFollowEveryChangeOfTheList)
{
    TInfo2Items list;
    TInfo2Items other;
    std::vector<TInfo2Item*> shadow;
    // The fixed seed gives the same steps on each run, so a failure can be repeated from the step
    // number it prints.
    std::mt19937 rng(20261214);
    // The remainder needs a list that is not empty. The first branch below adds an item whenever
    // the list is empty, so the branches that call this have at least one to choose from.
    auto pick = [&] { return static_cast<int>(rng() % shadow.size()); };
    for (int step = 0; step < 3000; ++step) {
        const unsigned op = rng() % 9;
        if (shadow.empty() || op <= 1) {
            shadow.push_back(list.Add());
        } else if (op == 2) {
            shadow.insert(shadow.begin(), list.Insert());
        } else if (op == 3) {
            const int i = pick();
            list.Delete(i);
            shadow.erase(shadow.begin() + i);
        } else if (op == 4) {
            // Out to another list and, now and then, back at the end.
            const int i = pick();
            TInfo2Item* item = shadow[size_t(i)];
            // The moved item lands at the end of the other list. It still exists, so the pointer
            // stays usable, and its old list must stop knowing it at once.
            item->SetCollection(&other);
            shadow.erase(shadow.begin() + i);
            ASSERT_EQ(list.IndexOf(item), -1);
            ASSERT_EQ(item->Index(), other.Count() - 1);
            if (rng() % 2) {
                // What Extract returns is handed straight to AddItem, so the same object comes
                // back and the pointer taken earlier can go back into the vector.
                list.AddItem(other.Extract(item));
                shadow.push_back(item);
            }
        } else if (op == 5) {
            const int from = pick(), to = pick();
            // The target is the place after the item has been taken out. With A B C D, a move from
            // 0 to 2 first leaves B C D and then gives B C A D.
            list.Move(from, to);
            TInfo2Item* item = shadow[size_t(from)];
            shadow.erase(shadow.begin() + from);
            shadow.insert(shadow.begin() + to, item);
        } else if (op == 6) {
            // The divisor runs from 2 to 6 and the first item is always dropped. With a divisor of
            // 3 and seven items, those at 0, 3 and 6 go and the call returns 3.
            const unsigned mod = 2 + rng() % 5;
            std::vector<const TInfo2Item*> asked;
            int i = 0, expected = 0;
            const int deleted = list.DeleteIf([&](TInfo2Item* item) {
                asked.push_back(item);
                const bool drop = (i++ % mod) == 0;
                expected += drop;
                return drop;
            });
            // The condition has to be asked exactly once for each item and in list order, since
            // callers may count along as this one does. Only the addresses are compared, because
            // dropped items no longer exist here.
            ASSERT_EQ(asked, std::vector<const TInfo2Item*>(shadow.begin(), shadow.end()));
            ASSERT_EQ(deleted, expected);
            std::vector<TInfo2Item*> kept;
            for (size_t k = 0; k < shadow.size(); ++k)
                if (k % mod != 0) kept.push_back(shadow[k]);
            shadow = kept;
        } else if (op == 7 && step % 50 == 0) {
            // A full clear needs both this draw and a step divisible by 50. Other draws of 7 fall
            // through to an add, which lets the list grow long between clears.
            list.Clear();
            shadow.clear();
        } else {
            shadow.push_back(list.Add());
        }
        ASSERT_EQ(list.Count(), int(shadow.size()));
        // Only some items are asked after each step, so stale places meet a later change.
        for (size_t k = 0; k < shadow.size(); k += 1 + rng() % 7) {
            ASSERT_EQ(list[int(k)], shadow[k]);
            ASSERT_EQ(list.IndexOf(shadow[k]), int(k)) << "step " << step;
            ASSERT_EQ(shadow[k]->Index(), int(k));
        }
        for (const auto& item : other)
            ASSERT_EQ(list.IndexOf(item.get()), -1);
    }
    ASSERT_EQ(list.IndexOf(nullptr), -1);

    // A copy of the list knows the places of its own items.
    TInfo2Items copy;
    // The copy holds new objects in the same order. An item of the source is therefore unknown to
    // the copy, even though its content is the same.
    copy.Assign(list);
    for (int k = copy.Count() - 1; k >= 0; --k) {
        ASSERT_EQ(copy.IndexOf(copy[k]), k);
        ASSERT_EQ(copy.IndexOf(list[k]), -1);
    }
}

// The four stored forms share one compact block: whatever is set, in whatever order, reads back
// exactly (Latin-1, wider characters, a lone surrogate, long and empty texts), compares by
// content and is copied whole.
TEST(InfoItems, StoredFormsReadBackExactly)
{
    const QString texts[] = {
        QString(),
        QStringLiteral("QUJDRA=="),
        QString::fromUtf8("caf\xc3\xa9 \xc3\xbf"),
        QString::fromUtf8("\xe6\xbc\xa2\xe5\xad\x97 \xf0\x9f\x94\x91"),
        QString(QChar(0xD800)) + QStringLiteral("x"),
        QString(300, QLatin1Char('A')),
    };
    using Setter = void (TInfo2Item::*)(const QString&);
    using Getter = QString (TInfo2Item::*)() const;
    // The setters, the getters, the expected texts and the slot numbers of TStoredTexts all use
    // the same order: password, login, URL, comment. The loops index all four with one number, so
    // a new slot has to be added to each at the same place.
    const Setter set[] = {&TInfo2Item::SetStoredPass, &TInfo2Item::SetStoredLogin, &TInfo2Item::SetStoredURL,
                          &TInfo2Item::SetStoredComment};
    const Getter get[] = {&TInfo2Item::StoredPass, &TInfo2Item::StoredLogin, &TInfo2Item::StoredURL,
                          &TInfo2Item::StoredComment};
    constexpr int n = int(std::size(texts));
    std::mt19937 rng(7);
    TInfo2Item item;
    QString expected[4];
    for (int step = 0; step < 400; ++step) {
        const int slot = int(rng() % 4);
        const QString& text = texts[rng() % n];
        // Steps 0, 37, 74 and so on replace all four texts in one call, the others change a single
        // slot. Mixing them checks that a change to one text leaves its neighbours intact, whether
        // it grows or shrinks.
        if (step % 37 == 0) {
            for (QString& e : expected)
                e = texts[rng() % n];
            item.SetStoredTexts(expected[0], expected[1], expected[2], expected[3]);
        } else {
            (item.*set[slot])(text);
            expected[slot] = text;
        }
        for (int k = 0; k < 4; ++k) {
            ASSERT_EQ((item.*get[k])(), expected[k]) << "step " << step << " slot " << k;
            ASSERT_EQ(item.Stored().Size(TStoredTexts::TSlot(k)), expected[k].size());
            ASSERT_TRUE(item.Stored().Same(TStoredTexts::TSlot(k), expected[k]));
            // Read in place exactly when every character fits one byte, and then the same text.
            QLatin1StringView inPlace;
            // The limit is the code 0xFF: a text whose characters all stay at or below it can be
            // viewed without a conversion. An empty text passes as well. For anything wider the
            // call returns false and the view is not used.
            const bool latin1 = std::all_of(expected[k].begin(), expected[k].end(), [](QChar c) { return c.unicode() < 0x100; });
            ASSERT_EQ(item.StoredInPlace(TStoredTexts::TSlot(k), inPlace), latin1) << "step " << step << " slot " << k;
            if (latin1) {
                ASSERT_EQ(QString(inPlace), expected[k]) << "step " << step << " slot " << k;
            }
        }
        ASSERT_EQ(item.HasPass(), !expected[0].isEmpty());
        ASSERT_EQ(item.HasLogin(), !expected[1].isEmpty());

        TInfo2Item copy;
        // The target starts with a comment of its own, so an empty comment in the source must
        // really overwrite it and not just be skipped.
        copy.SetStoredComment(QStringLiteral("old"));
        item.AssignTo(copy);
        for (int k = 0; k < 4; ++k) {
            ASSERT_EQ((copy.*get[k])(), expected[k]);
            ASSERT_TRUE(copy.Stored().Same(TStoredTexts::TSlot(k), item.Stored()));
        }
        ASSERT_EQ(copy.CountDifferences(item), 0);
        // One added character makes exactly one slot differ, so the count goes from 0 to 1. The
        // original is checked as well: changing the copy must not reach into the item it was
        // copied from.
        const QString other = expected[slot] + QStringLiteral("=");
        (copy.*set[slot])(other);
        ASSERT_FALSE(copy.Stored().Same(TStoredTexts::TSlot(slot), item.Stored()));
        ASSERT_FALSE(item.Stored().Same(TStoredTexts::TSlot(slot), other));
        ASSERT_EQ(copy.CountDifferences(item), 1);
    }
    // Lengths beyond 16 bits.
    const QString longText = QString(70000, QLatin1Char('B')) + QChar(0x4e2d);
    item.SetStoredTexts(QString(), longText, longText.left(69999), QString());
    EXPECT_EQ(item.StoredLogin(), longText);
    EXPECT_EQ(item.StoredURL(), longText.left(69999));
    EXPECT_TRUE(item.StoredComment().isEmpty());

    // Plain values go through the block as well.
    TInfo2Item entry;
    entry.SetPass(QStringLiteral("p\u00e4ss \u6f22"));
    entry.SetLogin(QStringLiteral("user"));
    entry.SetURL(QStringLiteral("https://example.com"));
    entry.SetComment(QStringLiteral("note"));
    // The login is set a second time with a longer text after the other three are in place, so
    // those must still read back unchanged.
    entry.SetLogin(QStringLiteral("other user"));
    EXPECT_EQ(entry.GetPass(), QStringLiteral("p\u00e4ss \u6f22"));
    EXPECT_EQ(entry.GetLogin(), QStringLiteral("other user"));
    EXPECT_EQ(entry.GetURL(), QStringLiteral("https://example.com"));
    EXPECT_EQ(entry.GetComment(), QStringLiteral("note"));
    EXPECT_EQ(DecryptProtectedString(entry.StoredPass()), QStringLiteral("p\u00e4ss \u6f22"));
}

TEST(InfoItems, HistoryIsCappedAndCarriesTheFingerprint)
{
    TPassFile db;
    TInfo2Item* entry = db.Passwords().AddEntry(icPassword);
    entry->SetPass(QStringLiteral("v0"));
    // Seven states, 0 to 6, fill the history of a database with its default limit. The ID changes
    // before each call so that the copies can be told apart later.
    for (int i = 0; i < 7; ++i) {
        entry->SetID(QStringLiteral("state %1").arg(i));
        ASSERT_NE(entry->AddToHistory(entry->HistoryItems()), nullptr);
    }
    EXPECT_EQ(entry->HistoryCount(), 7);
    entry->SetID(QStringLiteral("state 7"));
    // The eighth state pushes out the oldest one. "state 0" is gone, "state 1" moves to the front
    // and the new copy holds "state 7", so the list runs from old to new.
    TInfo2Item* copy = entry->AddToHistory(entry->HistoryItems());
    EXPECT_EQ(entry->HistoryCount(), 7);
    EXPECT_EQ(entry->HistoryItems()[0]->ID(), QStringLiteral("state 1"));
    EXPECT_EQ(copy->ID(), QStringLiteral("state 7"));
    EXPECT_EQ(copy->FingerPrint(), entry->FingerPrint());
    EXPECT_EQ(copy->GetPass(), QStringLiteral("v0"));
    // A history copy carries the entry's fingerprint but not its history, otherwise each copy
    // would contain all earlier ones again.
    EXPECT_EQ(copy->HistoryCount(), 0);

    // A lowered limit takes effect with the next added state, and then at once: seven copies
    // become two. With a limit of 0 or below nothing is added, the call returns null and what was
    // stored is removed, so callers must be ready for the null.
    db.MaxHistory = 2;
    entry->AddToHistory(entry->HistoryItems());
    EXPECT_EQ(entry->HistoryCount(), 2);
    for (int limit : {0, -3}) {
        db.MaxHistory = limit;
        EXPECT_EQ(entry->AddToHistory(entry->HistoryItems()), nullptr);
        EXPECT_EQ(entry->HistoryCount(), 0);
    }
    // Outside a database nothing limits the list.
    TInfo2Item loose;
    TInfo2Items history;
    for (int i = 0; i < 10; ++i)
        loose.AddToHistory(history);
    EXPECT_EQ(history.Count(), 10);
}

TEST(InfoItems, AssignCopiesStoredFormsVerbatim)
{
    TPassFile db;
    TInfo2Item* source = db.Passwords().AddEntry(icCreditCard);
    source->SetPass(QStringLiteral("pw"));
    source->SetLogin(QStringLiteral("user"));
    source->SetURL(QStringLiteral("https://example.com"));
    source->SetComment(QStringLiteral("note"));
    source->Fields()[2]->SetValue(QStringLiteral("4111111111111111"));
    source->TANs().Add()->SetValue(QStringLiteral("123"));
    source->AddURL(QStringLiteral("b.example"));
    // The list is kept sorted without regard to case, so this one goes before "b.example". The
    // next call differs from it only in case and adds nothing, which leaves two URLs.
    source->AddURL(QStringLiteral("A.example"));
    source->AddURL(QStringLiteral("a.EXAMPLE"));
    source->SetSecret(QStringLiteral("JBFHX9CSUMMI2IFV"));
    source->SetTag(5); // public, not copied
    source->HistoryItems();
    source->AddToHistory(source->HistoryItems());
    source->SetIsGroup(false);

    TInfo2Item* target = db.Passwords().AddEntry(icPassword);
    target->Assign(*source);
    // The encrypted texts themselves have to match, not only the values read from them. The copy
    // also takes the source's fingerprint, so until one is changed two entries in this database
    // answer to the same one.
    EXPECT_EQ(target->StoredPass(), source->StoredPass());
    EXPECT_EQ(target->StoredLogin(), source->StoredLogin());
    EXPECT_EQ(target->StoredURL(), source->StoredURL());
    EXPECT_EQ(target->StoredComment(), source->StoredComment());
    EXPECT_EQ(target->GetPass(), QStringLiteral("pw"));
    EXPECT_EQ(target->FingerPrint(), source->FingerPrint());
    EXPECT_EQ(target->InfoClass(), icCreditCard);
    EXPECT_EQ(target->Fields()[2]->StoredValue(), source->Fields()[2]->StoredValue());
    EXPECT_EQ(target->TANs().Count(), 1);
    EXPECT_EQ(target->URLs(), (QStringList{"A.example", "b.example"}));
    EXPECT_EQ(target->HistoryCount(), 1);
    EXPECT_EQ(target->Tag(), 0);
    EXPECT_EQ(target->CountDifferences(*source), 0);

    TInfo2Item props;
    // CopyPropsTo brings over the properties, including the further URLs, but leaves the history
    // behind. Use Assign where the past states must come along.
    source->CopyPropsTo(props);
    EXPECT_EQ(props.HistoryCount(), 0);
    EXPECT_EQ(props.URLs().size(), 2);
}

// Values most entries leave at their default share one block made on first use: each must read
// back as set whatever else the item holds, go back to its default, and copy either way.
TEST(InfoItems, SeldomUsedValuesReadBackResetAndCopy)
{
    struct Row {
        const char* name;
        // Getter and setter go through a 64-bit number so that one loop can serve fields of
        // different width and sign, such as 0xdeadbeef in an unsigned field and -4 in a signed
        // one. The client pointer is a plain number here that is only compared.
        std::function<int64_t(const TInfo2Item&)> get;
        std::function<void(TInfo2Item&, int64_t)> set;
        int64_t def;
        int64_t other;
        bool copied = true; // lock state belongs to the item, copies start unlocked
    };
    const std::vector<Row> rows = {
        {"ImageCRC", [](const TInfo2Item& i) { return int64_t(i.ImageCRC()); },
         [](TInfo2Item& i, int64_t v) { i.SetImageCRC(uint32_t(v)); }, 0, 0xdeadbeef},
        {"LockedAt", [](const TInfo2Item& i) { return int64_t(i.LockedAt()); },
         [](TInfo2Item& i, int64_t v) { i.SetLockedAt(uint32_t(v)); }, 0, 1700000000, false},
        {"RndType", [](const TInfo2Item& i) { return int64_t(i.RndType()); },
         [](TInfo2Item& i, int64_t v) { i.SetRndType(int32_t(v)); }, 1, 3},
        {"AccessDenyFlag", [](const TInfo2Item& i) { return int64_t(i.AccessDenyFlag()); },
         [](TInfo2Item& i, int64_t v) { i.SetAccessDenyFlag(uint32_t(v)); }, 0, 0x12},
        {"AccessAllowFlag", [](const TInfo2Item& i) { return int64_t(i.AccessAllowFlag()); },
         [](TInfo2Item& i, int64_t v) { i.SetAccessAllowFlag(uint32_t(v)); }, 0, 0x7f},
        {"CustomImageIndex", [](const TInfo2Item& i) { return int64_t(i.CustomImageIndex()); },
         [](TInfo2Item& i, int64_t v) { i.SetCustomImageIndex(int32_t(v)); }, 0, -4},
        {"Group", [](const TInfo2Item& i) { return int64_t(i.Group()); },
         [](TInfo2Item& i, int64_t v) { i.SetGroup(int32_t(v)); }, 0, 9},
        {"UseTabs", [](const TInfo2Item& i) { return int64_t(i.UseTabs()); },
         [](TInfo2Item& i, int64_t v) { i.SetUseTabs(uint32_t(v)); }, 161, 0},
        {"TotpPeriod", [](const TInfo2Item& i) { return int64_t(i.TotpPeriod()); },
         [](TInfo2Item& i, int64_t v) { i.SetTotpPeriod(uint16_t(v)); }, 30, 60},
        {"WarnLvl", [](const TInfo2Item& i) { return int64_t(i.WarnLvl()); },
         [](TInfo2Item& i, int64_t v) { i.SetWarnLvl(uint8_t(v)); }, 0, 2},
        {"TotpAlg", [](const TInfo2Item& i) { return int64_t(i.TotpAlg()); },
         [](TInfo2Item& i, int64_t v) { i.SetTotpAlg(uint8_t(v)); }, 0, 1},
        {"TotpDigits", [](const TInfo2Item& i) { return int64_t(i.TotpDigits()); },
         [](TInfo2Item& i, int64_t v) { i.SetTotpDigits(uint8_t(v)); }, 6, 8},
        {"LockedClient", [](const TInfo2Item& i) { return int64_t(reinterpret_cast<intptr_t>(i.LockedClient())); },
         [](TInfo2Item& i, int64_t v) { i.SetLockedClient(reinterpret_cast<void*>(intptr_t(v))); }, 0, 0x1000,
         false},
    };
    for (size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        // Each value is paired with the following one, and the last with the first, so each row
        // takes part once as the tested value and once as the neighbour.
        const Row& next = rows[(r + 1) % rows.size()];
        SCOPED_TRACE(row.name);

        // Alone on a fresh item, and next to another seldom-used value.
        TInfo2Item alone;
        EXPECT_EQ(row.get(alone), row.def);
        row.set(alone, row.other);
        EXPECT_EQ(row.get(alone), row.other);
        row.set(alone, row.def);
        EXPECT_EQ(row.get(alone), row.def);

        TInfo2Item both;
        next.set(both, next.other);
        row.set(both, row.other);
        row.set(both, row.def); // the block stays for the other value: the default must still land
        EXPECT_EQ(row.get(both), row.def);
        EXPECT_EQ(next.get(both), next.other);
        row.set(both, row.other);

        // Copies in both directions: onto an item that has its own values, and from a plain one.
        TInfo2Item copy;
        row.set(copy, row.def);
        // Lock time and client keep their default in the copy although the source has them set. If
        // they were copied, the new item would look locked by a client that never opened it.
        copy.Assign(both);
        EXPECT_EQ(row.get(copy), row.copied ? row.other : row.def);
        EXPECT_EQ(next.get(copy), next.copied ? next.other : next.def);
        TInfo2Item plain;
        // Assigning an item that holds only defaults has to clear the values taken over just
        // before. Skipping the copy because the source has nothing special would leave the old
        // ones in place.
        copy.Assign(plain);
        EXPECT_EQ(row.get(copy), row.def);
        EXPECT_EQ(next.get(copy), next.def);
        TInfo2Item props;
        both.CopyPropsTo(props);
        EXPECT_EQ(row.get(props), row.copied ? row.other : row.def);
    }
}

// Further URLs, TANs and the custom image live in the same block: kept, cleared and copied.
TEST(InfoItems, SeldomUsedListsAndImage)
{
    TInfo2Item item;
    EXPECT_TRUE(item.URLs().isEmpty());
    // An item without TANs still has to answer with an empty list when it is read as const, so
    // readers need no check beforehand.
    EXPECT_EQ(std::as_const(item).TANs().Count(), 0);
    EXPECT_EQ(item.CustomImageData(), nullptr);
    EXPECT_FALSE(item.IsTANsStored());

    item.SetWarnLvl(1); // the block exists before the lists are used
    item.AddURL(QStringLiteral("b.example"));
    item.AddURL(QStringLiteral("C.example"));
    // A URL that differs only in case is already there, and the return value false tells the
    // caller so.
    EXPECT_FALSE(item.AddURL(QStringLiteral("B.EXAMPLE")));
    item.AddURL(QStringLiteral("a.example"));
    // Sorting by character code would put "C.example" first, as capitals come before small
    // letters. Here it comes last.
    EXPECT_EQ(item.URLs(), (QStringList{"a.example", "b.example", "C.example"}));
    // The main URL is set before matching, because further URLs are only considered for an item
    // that has one.
    item.SetURL(QStringLiteral("https://main.example"));
    EXPECT_TRUE(item.IsURLMatches(QStringLiteral("c.example")));
    EXPECT_FALSE(item.IsURLMatches(QStringLiteral("d.example")));
    item.TANs().Add()->SetValue(QStringLiteral("4711"));
    EXPECT_TRUE(item.IsTANsStored());
    // The item takes ownership of the image through the unique_ptr and hands out a plain pointer
    // to it. That pointer must not be used after the image is replaced or cleared.
    item.SetCustomImageData(std::make_unique<QImage>(4, 4, QImage::Format_ARGB32));
    ASSERT_NE(item.CustomImageData(), nullptr);
    EXPECT_EQ(item.CustomImageData()->width(), 4);

    TInfo2Item copy;
    copy.Assign(item);
    EXPECT_EQ(copy.URLs(), item.URLs());
    EXPECT_EQ(copy.TANs().Count(), 1);
    EXPECT_EQ(copy.TANs()[0]->GetValue(), QStringLiteral("4711"));

    item.SetCustomImageData(nullptr);
    EXPECT_EQ(item.CustomImageData(), nullptr);
    item.ClearURLs();
    EXPECT_TRUE(item.URLs().isEmpty());
    // Clearing the image and the URLs must not take the warning level with it, although all of
    // them live in the same block.
    EXPECT_EQ(item.WarnLvl(), 1);
    item.SetURLs({QStringLiteral("z.example"), QStringLiteral("y.example")});
    EXPECT_EQ(item.URLs(), (QStringList{"y.example", "z.example"}));

    // A plain item copied over one with lists leaves none behind.
    TInfo2Item plain;
    copy.Assign(plain);
    EXPECT_TRUE(copy.URLs().isEmpty());
    EXPECT_EQ(std::as_const(copy).TANs().Count(), 0);
    EXPECT_EQ(copy.WarnLvl(), 0);
}

TEST(InfoItems, LinksAnswerForTheirMaster)
{
    TPassFile db;
    TInfo2Item* master = db.Passwords().AddEntry(icPassword);
    master->SetLogin(QStringLiteral("alice"));
    master->SetPass(QStringLiteral("s3cret"));
    master->Fields().Add()->SetName(QStringLiteral("pin"));
    TInfo2Item* link = db.Passwords().AddEntry(icPassword);
    link->SetIsLink(true);
    // The link stores only the master's fingerprint, and the lower-case spelling shows that the
    // lookup ignores case.
    link->SetLinkedItem(master->FingerPrint().toLower());
    // Once an item is a link, a password or login written to it is dropped. Stored values would be
    // hidden behind the master's and come to light when the link breaks.
    link->SetPass(QStringLiteral("ignored"));
    link->SetLogin(QStringLiteral("ignored"));
    EXPECT_TRUE(link->StoredPass().isEmpty());
    EXPECT_TRUE(link->StoredLogin().isEmpty());
    EXPECT_EQ(link->GetMasterItem(), master);
    EXPECT_EQ(link->GetLogin(), QStringLiteral("alice"));
    EXPECT_EQ(link->GetPass(), QStringLiteral("s3cret"));
    EXPECT_TRUE(link->HasPass());
    // The addresses are compared, so the link must hand out the master's own field list and not a
    // copy. A change made through it therefore changes the master.
    EXPECT_EQ(&link->GetFields(), &master->Fields());
    EXPECT_EQ(GetStoredPassword(link), master->StoredPass());
    // Placeholder names are found in any spelling, and they are filled with the master's values
    // when the item is a link.
    EXPECT_EQ(ExpandTextPlaceholders(QStringLiteral("<user>:<Pass>"), *link), QStringLiteral("alice:s3cret"));

    // A missing master, or links pointing at each other, leave the link on its own values.
    link->SetLinkedItem(QStringLiteral("00000000-0000-0000-0000-000000000000"));
    EXPECT_EQ(link->GetMasterItem(), nullptr);
    EXPECT_EQ(link->GetPass(), QString());
    EXPECT_FALSE(link->HasLogin());
    // The two entries now point at each other. Following the chain has to end, and the link falls
    // back to its own password, which is empty because the earlier write was dropped.
    master->SetIsLink(true);
    master->SetLinkedItem(link->FingerPrint());
    link->SetLinkedItem(master->FingerPrint());
    EXPECT_FALSE(link->HasPass());
    TInfo2Item loose;
    loose.SetIsLink(true);
    loose.SetLinkedItem(master->FingerPrint());
    // An item outside a database gets no master, even though the fingerprint it names exists in
    // db.
    EXPECT_EQ(loose.GetMasterItem(), nullptr);
}

TEST(InfoItems, SecondPasswordsSetReadRekey)
{
    TPassFile db;
    TInfo2Item* entry = db.Passwords().AddEntry(icPassword);
    entry->SetPass(QStringLiteral("account password"));
    TPswField* field = entry->Fields().Add();
    field->SetValue(QStringLiteral("field value"));

    const QString second = QStringLiteral("second-") + RandomText(12);
    // Sets the second password and stores the entry's password and field values anew under the key
    // made from it. The key does not enter the cache on this path, so right afterwards even the
    // caller who set it reads empty texts.
    ASSERT_TRUE(entry->ModifySecondKey(second));
    QString hash;
    TKey128 key;
    MakeSecondPassKey(second, hash, key);
    EXPECT_EQ(entry->Hash(), hash);
    // Without the key in the cache the values cannot be read.
    EXPECT_FALSE(entry->IsSecondKeyAvailable());
    EXPECT_EQ(entry->GetSecondKey(), nullptr);
    EXPECT_EQ(entry->GetPass(), QString());
    EXPECT_EQ(field->GetValue(), QString());
    EXPECT_FALSE(entry->CanReadPass());
    EXPECT_EQ(GetStoredPassword(entry), QString());

    // A wrong password leaves the cache as it is; the right one fills it.
    const int cached = SecondPassKeyCache().Count();
    EXPECT_FALSE(entry->CheckSecondKey(QStringLiteral("wrong")));
    // The count shows that a failed check adds no key. If it did, later reads would try to open
    // values with a key that does not fit them.
    EXPECT_EQ(SecondPassKeyCache().Count(), cached);
    EXPECT_TRUE(entry->CheckSecondKey(second));
    EXPECT_EQ(entry->GetPass(), QStringLiteral("account password"));
    EXPECT_EQ(field->GetValue(), QStringLiteral("field value"));
    ASSERT_NE(entry->GetSecondKey(), nullptr);
    EXPECT_EQ(*entry->GetSecondKey(), key);
    EXPECT_TRUE(entry->CanReadPass());
    // The same text under the same key gives the same stored form, which lets the test compare
    // stored forms directly.
    EXPECT_EQ(EncryptProtectedString(QStringLiteral("account password"), &key), entry->StoredPass());

    // Re-key to another password and back to the built-in key.
    const QString third = QStringLiteral("third-") + RandomText(12);
    // The current key is still in the cache at this point, so the old values can be read and
    // stored again under the third password. The new key must then be checked in before the values
    // can be read.
    ASSERT_TRUE(entry->ModifySecondKey(third));
    EXPECT_TRUE(entry->CheckSecondKey(third));
    EXPECT_EQ(entry->GetPass(), QStringLiteral("account password"));
    EXPECT_EQ(field->GetValue(), QStringLiteral("field value"));
    ASSERT_TRUE(entry->ModifySecondKey(QString(), TKey128{}));
    // Without a hash the entry depends on no cached key any more, and its password is stored in
    // the same form as EncryptSettingString produces.
    EXPECT_TRUE(entry->Hash().isEmpty());
    EXPECT_EQ(entry->StoredPass(), EncryptSettingString(QStringLiteral("account password")));
    EXPECT_EQ(field->GetValue(), QStringLiteral("field value"));
}

TEST(InfoItems, WrongSecondPasswordsAreRejected)
{
    const QString right = QStringLiteral("right-") + RandomText(10);
    QString hash;
    TKey128 key;
    MakeSecondPassKey(right, hash, key);

    TPassFile db;
    TInfo2Item* hashed = db.Passwords().AddEntry(icPassword);
    // This entry has a hash and no protected values, so comparing hashes is all that can turn a
    // password down.
    hashed->SetHash(hash);
    // An entry that lost its hash: only the strict test decryption can decide.
    TInfo2Item* bare = db.Passwords().AddEntry(icCustom);
    // SetStoredValue takes the text as already encrypted. Using SetValue here would protect it
    // with the entry's current key and there would be nothing left to recover.
    bare->Fields().Add()->SetStoredValue(EncryptProtectedString(QStringLiteral("fourteen bytes"), &key));
    TInfo2Item* shortValue = db.Passwords().AddEntry(icPassword);
    // A value of two characters gives the test decryption very little to go by, so it is tried
    // next to the longer one.
    shortValue->SetStoredPass(EncryptProtectedString(QStringLiteral("pw"), &key));
    EXPECT_EQ(shortValue->GetPass(), QString());
    EXPECT_TRUE(shortValue->SecondEye());

    for (int trial = 0; trial < 1000; ++trial) {
        // The length runs from 1 to 24 characters. A draw that happens to equal the right password
        // is skipped, since accepting it would be correct.
        const QString wrong = RandomText(1 + int(fl::RandomBelow(24)));
        if (wrong == right)
            continue;
        ASSERT_FALSE(hashed->CheckSecondKey(wrong)) << trial;
        ASSERT_FALSE(bare->CheckSecondKey(wrong)) << trial;
        ASSERT_FALSE(shortValue->CheckSecondKey(wrong)) << trial;
    }
    EXPECT_TRUE(bare->Hash().isEmpty());
    // This has to come before the right password is tried, because that puts the key into the
    // cache and the check would say nothing about the failed attempts.
    EXPECT_FALSE(SecondPassKeyCache().Contains(hash));

    EXPECT_TRUE(bare->CheckSecondKey(right));
    // A successful test decryption also gives the entry its hash back, so the next check can
    // compare hashes again.
    EXPECT_EQ(bare->Hash(), hash);
    EXPECT_EQ(bare->Fields()[0]->GetValue(), QStringLiteral("fourteen bytes"));
    EXPECT_TRUE(shortValue->CheckSecondKey(right));
    EXPECT_EQ(shortValue->GetPass(), QStringLiteral("pw"));
    EXPECT_TRUE(hashed->CheckSecondKey(right));

    // Nothing protected to test: any password passes and nothing changes.
    TInfo2Item* empty = db.Passwords().AddEntry(icPassword);
    EXPECT_TRUE(empty->CheckSecondKey(QStringLiteral("anything")));
    EXPECT_TRUE(empty->Hash().isEmpty());
}

TEST(InfoItems, OneTimePasswordOfAnEntry)
{
    TInfo2Item item;
    // An item without a secret answers with an empty text instead of a code.
    EXPECT_EQ(item.GetOTP(), QString());
    item.SetSecret(QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"));
    item.SetTotpDigits(8);
    item.SetTotpPeriod(60);
    item.SetTotpAlg(oaSHA256);
    const QString code = item.GetOTP();
    EXPECT_EQ(code.size(), 8);
    // The code depends on the current time, so it is validated and not compared with a fixed text.
    // The digits, the period and the algorithm must be the ones set on the item, otherwise the
    // validator works out a different code.
    EXPECT_TRUE(TflOTPAuthenticator::ValidateTOTP(item.Secret(), code, 1, 8, 60, oaSHA256));
}

TEST(InfoItems, AutoTypeMethodAndExpiry)
{
    TInfo2Item item;
    EXPECT_EQ(item.GetACM(), acKbd);
    // The item's own method is still acDefault here, so the program-wide option decides. If that
    // is acDefault too, the answer is acKbd, so a caller of GetACM gets a concrete method in both
    // cases.
    ModelOptions().DefaultACM = acCP2;
    EXPECT_EQ(item.GetACM(), acCP2);
    ModelOptions().DefaultACM = acDefault;
    EXPECT_EQ(item.GetACM(), acKbd);
    // The options are shared by the whole process. Putting a plain value back keeps this test from
    // changing the outcome of others.
    ModelOptions().DefaultACM = acKbd;
    item.SetACM(acWM1);
    EXPECT_EQ(item.GetACM(), acWM1);

    EXPECT_FALSE(item.GetExpired());
    // The expiry day itself still counts as valid: yesterday's date has expired, today's has not.
    item.SetEDate(fl::Date() - 1);
    EXPECT_TRUE(item.GetExpired());
    item.SetEDate(fl::Date());
    EXPECT_FALSE(item.GetExpired());

    item.SetTemplate(QStringLiteral("<user><tab><pass><enter>"));
    // This sequence counts as nothing to store, although a template has just been set. A caller
    // that writes entries out can leave it away.
    EXPECT_FALSE(item.IsTemplateStored());
    EXPECT_TRUE(item.CanAutoComplete());
    item.SetInfoClass(icIdentity);
    EXPECT_FALSE(item.CanAutoComplete());
}

TEST(InfoItems, UsageFrequencyClasses)
{
    TInfo2Item item;
    EXPECT_EQ(item.UsageFrequency(), 1);
    // Created today and used once gives v = 100 * 1 / (0 + 1) = 100, which is class 4. Without any
    // use the class is 1.
    item.SetUsageCount(1);
    EXPECT_EQ(item.UsageFrequency(), 4);
    // The extra half day keeps the number of whole days at 9 however long the test takes. Three
    // uses give v = 30 and class 2, nine give 90 and class 3, fifteen give 150 and class 4,
    // sixteen give 160 and class 5.
    item.SetCreated(fl::Now() - 9.5); // 9 whole days: v = 100 / 10
    EXPECT_EQ(item.UsageFrequency(), 1);
    item.SetUsageCount(3);
    EXPECT_EQ(item.UsageFrequency(), 2);
    item.SetUsageCount(9);
    EXPECT_EQ(item.UsageFrequency(), 3);
    item.SetUsageCount(15);
    EXPECT_EQ(item.UsageFrequency(), 4);
    item.SetUsageCount(16);
    EXPECT_EQ(item.UsageFrequency(), 5);
}

TEST(InfoItems, LoadFromWebForm)
{
    TInfo2Item item;
    item.LoadFromWebForm(QStringLiteral(
        "<forms><form><fields>"
        "<field name=\"a\" type=\"text\">alice</field>"
        "<field name=\"b\" type=\"Email\">b@example.com</field>"
        "<field name=\"skip\" type=\"text\"></field>"
        "<field name=\"p\" type=\"password\">pa55</field>"
        "<field name=\"\" type=\"password\">again</field>"
        "<field name=\"c\" type=\"checkbox\">on</field>"
        "</fields></form></forms>"));
    // The first text field becomes the login and the first password field the password, each with
    // its form name kept as an id. Further filled fields become fields of the item, while the
    // empty one and the checkbox are left out.
    EXPECT_EQ(item.GetLogin(), QStringLiteral("alice"));
    EXPECT_EQ(item.LoginId(), QStringLiteral("a"));
    EXPECT_EQ(item.GetPass(), QStringLiteral("pa55"));
    EXPECT_EQ(item.PassId(), QStringLiteral("p"));
    ASSERT_EQ(item.Fields().Count(), 2);
    EXPECT_EQ(item.Fields()[0]->Name(), QStringLiteral("b"));
    EXPECT_EQ(item.Fields()[0]->InputId(), QStringLiteral("b"));
    EXPECT_EQ(item.Fields()[0]->GetValue(), QStringLiteral("b@example.com"));
    // A field without a name is called after its place in the form, counted from 0 with skipped
    // fields included: a, b, skip, p, and then this one at 4.
    EXPECT_EQ(item.Fields()[1]->Name(), QStringLiteral("fld_4"));
    // The sequence follows the order of the form and not that of the item, which is why b stands
    // between the login and the password.
    EXPECT_EQ(item.Template(), QStringLiteral("<USER><TAB><b><TAB><PASS><TAB><fld_4><ENTER>"));

    TInfo2Item spec;
    // The root and field elements have other names here, and the result is the same: they are
    // found by their place below form and fields. A second text field becomes a field of its own,
    // as the login is already taken.
    spec.LoadFromWebForm(QStringLiteral("<f><form><fields><i name=\"a\" type=\"text\">1</i>"
                                        "<i name=\"b\" type=\"text\">2</i><i name=\"p\" type=\"password\">3</i>"
                                        "</fields></form></f>"));
    EXPECT_EQ(spec.Template(), QStringLiteral("<USER><TAB><b><TAB><PASS><ENTER>"));

    // A form without fields stops the fill and leaves no sequence.
    TInfo2Item partial;
    partial.LoadFromWebForm(QStringLiteral("<f><form><fields><i name=\"u\" type=\"text\">x</i></fields></form>"
                                           "<form></form></f>"));
    // What was filled in before the form without fields stays, only the key sequence is missing.
    // An empty text as input changes nothing here either.
    EXPECT_EQ(partial.GetLogin(), QStringLiteral("x"));
    EXPECT_TRUE(partial.Template().isEmpty());
    TInfo2Item none;
    none.LoadFromWebForm(QString());
    EXPECT_TRUE(none.Template().isEmpty());
}

TEST(InfoItems, URLMatchingAndMasks)
{
    TInfo2Item item;
    item.AddURL(QStringLiteral("*example.com*"));
    EXPECT_FALSE(item.IsURLMatches(QStringLiteral("https://www.example.com/login"))); // no main URL
    item.SetURL(QStringLiteral("https://www.Main.org/"));
    EXPECT_TRUE(item.IsURLMatches(QStringLiteral("http://main.org?x=1")));
    EXPECT_TRUE(item.IsURLMatches(QStringLiteral("https://www.example.com/login")));
    EXPECT_TRUE(item.IsURLMatches(QStringLiteral("HTTPS://SHOP.EXAMPLE.COM")));
    // A site mask matches that site's host and its subdomains, never the name elsewhere in the
    // address or in front of the real host.
    EXPECT_FALSE(item.IsURLMatches(QStringLiteral("https://evil.test/?next=example.com")));
    EXPECT_FALSE(item.IsURLMatches(QStringLiteral("https://example.com.evil.test/")));
    // Everything before the @ is user information, so the host is evil.test and the name in front
    // of it must not count. The next check is the reverse case, a user name before the real host.
    EXPECT_FALSE(item.IsURLMatches(QStringLiteral("https://example.com:pw@evil.test/")));
    EXPECT_TRUE(item.IsURLMatches(QStringLiteral("https://anna@example.com/")));
    // An older entry's address cut like a name ("*0.1*") still reaches the addresses that end so.
    TInfo2Item router;
    router.SetURL(QStringLiteral("http://10.0.0.1/"));
    router.AddURL(QStringLiteral("*0.1*"));
    EXPECT_TRUE(router.IsURLMatches(QStringLiteral("http://10.0.0.1:8080/x")));
    EXPECT_FALSE(router.IsURLMatches(QStringLiteral("https://evil.test/v0.1/")));
    EXPECT_FALSE(router.IsURLMatches(QStringLiteral("http://10.0.0.1:x@evil.test/")));
    EXPECT_FALSE(item.IsURLMatches(QStringLiteral("https://example.org")));
    // A number without dots is a whole address as the browser reads it, never the end of one.
    const struct { const char* mask; const char* url; bool match; } numbers[] = {
        {"*1*", "http://1/", true},
        {"*1*", "http://0.0.0.1/", true},
        {"*1*", "http://10.0.0.1/", false},
        {"*1*", "http://192.168.1.1/login", false},
        {"*3232235777*", "http://192.168.1.1/", true},
        {"*3232235777*", "http://3232235777/", true},
    };
    for (const auto& n : numbers)
        EXPECT_EQ(TURLMatchAddress(QLatin1String(n.url)).MatchesMask(QLatin1String(n.mask)), n.match) << n.mask << " " << n.url;

    // A question mark needs exactly one character, a star takes any run including none, and a set
    // in brackets ignores case and is negated by an exclamation mark. A bracket that is never
    // closed matches nothing. In "mississippi" the last star has to try again, because the first p
    // is followed by another p and not by i.
    const struct { const char* text; const char* mask; bool match; } cases[] = {
        {"abc", "a?c", true},       {"ac", "a?c", false},       {"abc", "*", true},
        {"", "*", true},            {"", "?", false},           {"Abc", "[a-c]bc", true},
        {"dbc", "[a-c]bc", false},  {"dbc", "[!a-c]bc", true},  {"abc", "a[", false},
        {"a.b.c", "*.c", true},     {"x/y", "x*y*", true},      {"mississippi", "m*iss*pi", true},
        {"mississippi", "m*iss*x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesMask(QLatin1String(c.text), QLatin1String(c.mask)), c.match) << c.text << " " << c.mask;
}

TEST(InfoItems, ApplyTemplate)
{
    TPassFile db;
    TInfo2Item* templ = db.InfoTemplates().AddEntry(icCustom);
    templ->SetIsTemplate(true);
    templ->SetImportance(4);
    templ->SetCategory(QStringLiteral("Cat"));
    templ->SetImageIndex(12);
    TPswField* user = templ->Fields().Add();
    // The kind of a template field decides where its value goes. This one fills the login of the
    // entry, the one named Room has no special kind and is carried over as a field.
    user->SetKind(fkUser);
    user->SetValue(QStringLiteral("default user"));
    TPswField* custom = templ->Fields().Add();
    custom->SetName(QStringLiteral("Room"));
    custom->SetValue(QStringLiteral("101"));
    // This field has no value, so it must not wipe the category, which comes from the template's
    // own property.
    templ->Fields().Add()->SetKind(fkCategory);

    TInfo2Item* entry = db.Passwords().AddEntry(icPassword);
    const QString fp = entry->FingerPrint();
    entry->ApplyTemplate(*templ);
    // Unlike Assign, applying a template keeps the entry's identity. Taking over the fingerprint
    // would make links and lookups confuse the entry with its template, so that is stored apart,
    // in InfoTemplate.
    EXPECT_EQ(entry->FingerPrint(), fp);
    EXPECT_FALSE(entry->IsTemplate());
    EXPECT_EQ(entry->InfoClass(), icCustom);
    EXPECT_EQ(entry->InfoTemplate(), templ->FingerPrint());
    EXPECT_EQ(entry->ImageIndex(), 12);
    EXPECT_EQ(entry->GetLogin(), QStringLiteral("default user"));
    EXPECT_EQ(entry->Category(), QStringLiteral("Cat"));
    // Of the three template fields only Room remains. The user and category fields describe
    // properties of the entry and would otherwise show up twice.
    ASSERT_EQ(entry->Fields().Count(), 1);
    EXPECT_EQ(entry->Fields()[0]->Name(), QStringLiteral("Room"));
    EXPECT_EQ(entry->Fields()[0]->GetValue(), QStringLiteral("101"));
}
