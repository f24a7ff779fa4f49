/*
 * Checks the XML database container by building databases in memory, writing and reading them
 * through buffers, and comparing the results as trees, header text or decrypted inner text.
 * RichDatabase supplies a filled database, Save and Load pass it through the container under
 * TestKey, InnerDocument opens the payload without the XML reader, and ExpectSameTrees compares
 * what came back. Further tests damage or cut the bytes and expect particular errors. The last
 * part covers work on a database in memory: the index, recycle bin, access rights and removal of
 * stray documents. Locale and access check time outlive a test, so the tests that change them
 * reset them.
 */
#include "model/FileFunctions.h"
#include "model/flDatabaseFiles.h"
#include "model/flPassFile.h"
#include "model/flProtectedValues.h"
#include "model/flXmlText.h"
#include "platform/flDateTime.h"
#include "platform/flExceptions.h"

#include <QBuffer>
#include <QDir>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <clocale>
#include <functional>
#include <thread>
#include <gtest/gtest.h>
#include <zlib.h>
#include <zip.h>

namespace {

// Byte i is seed + 13 * i, reduced to eight bits: seed 1 gives 1, 14, 27, and index 20 wraps from
// 261 to 5. Two different seeds differ in each byte, so TestKey(2) serves as a wrong key for data
// saved under the default.
TKey256 TestKey(uint8_t seed = 1)
{
    TKey256 key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(seed + i * 13);
    return key;
}

// The buffer writes straight into the byte array, so the result is complete without closing it
// first. Passing false for encrypt gives the container with its data section as readable XML.
QByteArray Save(const TPassFile& db, bool encrypt = true, const TKey256& key = TestKey())
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    db.SaveToStream(buffer, encrypt, key);
    return bytes;
}

// QBuffer needs a pointer to a non-const array, hence the copy. Exceptions of the reader pass
// through to the caller, and the database may already hold data, which the index test uses.
void Load(TPassFile& db, const QByteArray& bytes, const TKey256& key = TestKey())
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    db.LoadFromStream(buffer, key);
}

// The decrypted (and inflated) inner document of an encrypted container.
QByteArray InnerDocument(const QByteArray& file, const TKey256& key = TestKey())
{
    // The 6 is the length of "<data>", so the cut starts at the first payload character. The file
    // must be an encrypted container; both tags are taken as present.
    const qsizetype a = file.indexOf("<data>") + 6;
    const qsizetype b = file.indexOf("</data>");
    // The layers come off in the reverse of the writing order: Base64 first, then AES, then the
    // compression. Inflating is the last step because the document was compressed before it was
    // encrypted.
    const QByteArray cipher = Base64Decode(file.mid(a, b - a));
    // The mode is read from the file's own header, so the same helper opens ECB and CBC files. A
    // header without the value 1 is treated as ECB.
    const TEncryptionType mode = file.contains("<enctype>1</enctype>") ? etAES_CBC : etAES_ECB;
    QByteArray plain = AESCryptBytes(cipher, key.data(), 32, mode, false);
    if (file.contains("<compressed>1</compressed>"))
        plain = DecompressBytes(plain);
    return plain;
}

// The header's moment of writing.
TDateTime WrittenAt(const QByteArray& file)
{
    const qsizetype a = file.indexOf("<datetime>") + 10;
    const qsizetype b = file.indexOf("</datetime>", a);
    return QString::fromLatin1(file.mid(a, b - a)).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
}

// Collects opening tags in document order. The pattern takes lower-case letters directly between
// the brackets, so closing tags, tags with attributes and self-closing tags are left out.
// "<header><hint>h</hint></header>" gives header and hint.
QStringList ElementNames(const QByteArray& xml)
{
    QStringList names;
    static const QRegularExpression re(QStringLiteral("<([a-z]+)>"));
    for (auto it = re.globalMatch(QString::fromUtf8(xml)); it.hasNext();)
        names << it.next().captured(1);
    return names;
}

// Runs the call and returns the message of an E or of a type derived from it. Other exception
// types escape and fail the test, so a comparison checks type and text together. A call that does
// not throw gives a marker text, which then shows up in the failed comparison.
template <typename E>
QString MessageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.Message();
    }
    return QStringLiteral("<no exception>");
}

// The texts carry what XML has to escape or encode: ampersand, quotes, angle brackets, a non-ASCII
// letter and a CRLF line break. The number n keeps the entries distinguishable.
TInfo2Item* AddKind(TInfo2Items& list, TInfoClass kind, int n)
{
    TInfo2Item* e = list.AddEntry(kind);
    e->SetID(QStringLiteral("Entry & \"%1\" <x>").arg(n));
    e->SetLogin(QStringLiteral("user%1").arg(n));
    e->SetPass(QStringLiteral("pässword %1").arg(n));
    e->SetURL(QStringLiteral("https://site%1.example").arg(n));
    e->SetComment(QStringLiteral("line one\r\nline two %1").arg(n));
    // 45292.5 is noon on 1 January 2024, and n moves it by whole days. The fractions used here,
    // halves and quarters, are exact in binary, so they bring no rounding of their own.
    e->SetCDate(45292.5 + n);
    e->SetCreated(45000.25);
    e->SetLastAccessed(45100.75);
    e->SetEDate(46000);
    e->SetCategory(QStringLiteral("Cat"));
    e->SetTags(QStringLiteral("a,b"));
    // Fills whatever fields the entry got for its kind. For n = 3 the second field holds "v3-1".
    for (int i = 0; i < e->Fields().Count(); ++i)
        e->Fields()[i]->SetValue(QStringLiteral("v%1-%2").arg(n).arg(i));
    return e;
}

// A database with all fourteen kinds and every side list.
std::unique_ptr<TPassFile> RichDatabase()
{
    auto db = std::make_unique<TPassFile>();
    db->Comments = QStringLiteral("Team vault");
    db->Hint = QStringLiteral("the usual");
    db->KDFType = kdfPBKDF2;
    db->KDFIterations = 10000;
    db->MaxHistory = 3;
    db->RecycleKeepNumber = 50;
    db->BackupDisplayName = QStringLiteral("Backup place");
    db->BackupInterval = 7;
    db->FLServer = QStringLiteral("server.example");
    db->ServerPort = 25019;
    // This pointer is used again after more items have been added to the same list, so the code
    // relies on items keeping their address while a list grows.
    TInfo2Item* folder = db->Passwords().Add();
    folder->SetIsGroup(true);
    folder->SetID(QStringLiteral("Folder \"A\""));
    folder->SetComment(QStringLiteral("folder note"));
    folder->SetImportance(3);
    TInfo2Item* sub = folder->SubItems().Add();
    sub->SetIsGroup(true);
    sub->SetID(QStringLiteral("Sub"));
    // Even kinds go to the top level and odd ones into the nested folder, so that seven kinds are
    // read at each depth.
    for (int k = 0; k < kInfoClassCount; ++k)
        AddKind(k % 2 ? sub->SubItems() : db->Passwords(), static_cast<TInfoClass>(k), k);
    TInfo2Item* rich = AddKind(folder->SubItems(), icPassword, 99);
    rich->AddURL(QStringLiteral("https://second.example"));
    rich->AddURL(QStringLiteral("https://third.example"));
    TPswField* f = rich->Fields().Add();
    f->SetName(QStringLiteral("PIN"));
    f->SetValue(QStringLiteral("1234"));
    f->SetType_(ftPassword);
    rich->TANs().Add()->SetValue(QStringLiteral("tan-1"));
    rich->TANs().Add()->SetValue(QStringLiteral("tan-2"));
    TAttachment* att = rich->Attachments().Add();
    att->FileName = QStringLiteral("notes.txt");
    att->OriginalPath = QStringLiteral("/home/u");
    att->LastModified = 45200.125;
    QByteArray content("attachment content");
    QBuffer contentBuffer(&content);
    contentBuffer.open(QIODevice::ReadOnly);
    att->LoadFromStream(contentBuffer);
    rich->SetWndTitle(QStringLiteral("Mail"));
    rich->SetTemplate(QStringLiteral("<USER><ENTER>"));
    rich->SetSecondEye(true);
    rich->SetUsageCount(4);
    // The history copy is made once the entry has been filled. Renaming it afterwards gives it a
    // name that differs from the live entry's, so a mix-up of the two becomes visible.
    rich->AddToHistory(rich->HistoryItems());
    rich->HistoryItems()[0]->SetID(QStringLiteral("older"));

    TInfo2Item* link = db->Passwords().Add();
    link->SetIsLink(true);
    // A link stores the fingerprint of its target, not a pointer, so the target has to exist with
    // its final fingerprint at this point.
    link->SetLinkedItem(rich->FingerPrint());
    link->SetID(QStringLiteral("link"));

    TInfo2Item* trashed = AddKind(db->TrashCan(), icLicense, 50);
    // The source ID names the folder by its fingerprint. It belongs on an entry in the recycle
    // bin, because the writer leaves it out elsewhere.
    trashed->SetSourceID(folder->FingerPrint());
    trashed->SetDeletedBy(QStringLiteral("alice"));
    TInfo2Item* templ = AddKind(db->InfoTemplates(), icCustom, 60);
    templ->SetIsTemplate(true);
    templ->SetInfoTemplate(QStringLiteral("Wifi"));

    db->Favorites << rich->FingerPrint();
    TPassFile::SetSortedList(db->Categories, {QStringLiteral("Work"), QStringLiteral("Home")});
    TPassFile::SetSortedList(db->SitesToIgnore, {QStringLiteral("ignored.example")});
    db->DBAdmins << QStringLiteral("admin1");
    db->DBSupervisors << QStringLiteral("sup1");
    db->MPHistoryItems().AddNew(QStringLiteral("old master"), 5);
    TPswField* global = db->GlobalFields().Add();
    global->SetName(QStringLiteral("Company"));
    global->SetValue(QStringLiteral("Acme & Co"));
    global->SetVisible(false);
    TFRDAccessRights* r = db->AccessPermissions().Add();
    r->ID = QStringLiteral("perm1");
    r->UserID = QStringLiteral("bob");
    r->Attr = arRead | arUse;
    r->Issuer = QStringLiteral("alice");
    r->ValidFrom = 45000;
    // Item rights are text of the form fingerprint=number, with the rights as a decimal bit mask.
    // 8193 is 0x2001, so two bits are set.
    r->ItemAllowRights << rich->FingerPrint() + QStringLiteral("=8193");
    r->Approvers << QStringLiteral("carol");
    db->AccessAllow << rich->FingerPrint() + QStringLiteral("=1");
    db->AccessPolicy = false;
    db->AccessLimitHours = 8;
    db->AccessTimeServer = QStringLiteral("time.example");
    db->LogAcess = true;
    db->ReasonDelete = true;
    db->OwnerID = QStringLiteral("owner-1");
    db->UserID = QStringLiteral("bob");
    db->PolicyMinLength = 14;
    db->MustUseSecondPass = true;
    db->Channels = 1;
    db->MaxOpen = 3;
    db->InfoClasses = 0x3FFF;
    TIconItem* icon = db->IconItems().Add();
    icon->Name = QStringLiteral("Logo");
    // The explicit length counts the eight bytes of the PNG signature and the five letters after
    // it. The two pictures differ in those letters, so swapping small and large on reading would
    // show.
    icon->SetImageData(QByteArray("\x89PNG\r\n\x1a\nsmall", 13), true);
    icon->SetImageData(QByteArray("\x89PNG\r\n\x1a\nlarge", 13), false);
    icon->UpdateCRC();
    TGenTemplate* gen = db->GenTemplates().Add();
    gen->TemplateName = QStringLiteral("Strong & long");
    gen->ID = QStringLiteral("GEN-1");
    gen->MaxLength = 32;
    gen->Special = false;
    // What a load fills in by rule (dates of now, the default auto-type sequence) is set up front,
    // so that the first save already holds it.
    std::function<void(TInfo2Items&)> settle = [&](TInfo2Items& list) {
        // Folders are passed through but get no dates or template themselves. A date below 1
        // counts as unset. History entries are settled like live ones, which is why the lambda
        // calls itself through the std::function.
        for (const auto& item : list) {
            if (item->IsGroup()) {
                settle(item->SubItems());
                continue;
            }
            if (item->CDate() < 1)
                item->SetCDate(45300);
            if (item->Created() < 1)
                item->SetCreated(45300);
            if (item->LastAccessed() < 1)
                item->SetLastAccessed(45300);
            // The default sequence is given to entries with a stored password and to links. An
            // entry without a password keeps its empty template, as it does after a load.
            if (item->Template().isEmpty() && (!item->StoredPass().isEmpty() || item->IsLink()))
                item->SetTemplate(kDefaultAutoTypeTemplate);
            if (item->HistoryCount() > 0)
                settle(item->HistoryItems());
        }
    };
    // This has to follow the filling of all three lists; an entry added later would be missed, and
    // the first and second save of the round trip would differ.
    settle(db->Passwords());
    settle(db->TrashCan());
    settle(db->InfoTemplates());
    return db;
}

// Walks both trees in step, so it expects the same order on both sides. A folder is compared by
// fingerprint, name and comment, then by its contents; an entry by its difference count and by the
// values listed separately. The ASSERT on the counts keeps the index valid for both lists, but it
// leaves just this call: the calling test goes on.
void ExpectSameTrees(const TInfo2Items& a, const TInfo2Items& b)
{
    ASSERT_EQ(a.Count(), b.Count());
    for (int i = 0; i < a.Count(); ++i) {
        const TInfo2Item& x = *a[i];
        const TInfo2Item& y = *b[i];
        EXPECT_EQ(x.FingerPrint(), y.FingerPrint());
        EXPECT_EQ(x.IsGroup(), y.IsGroup());
        if (x.IsGroup()) {
            EXPECT_EQ(x.ID(), y.ID());
            EXPECT_EQ(x.GetComment(), y.GetComment());
            ExpectSameTrees(x.SubItems(), y.SubItems());
            continue;
        }
        EXPECT_EQ(x.CountDifferences(y), 0) << x.ID().toStdString();
        EXPECT_EQ(x.GetPass(), y.GetPass());
        EXPECT_EQ(x.GetComment(), y.GetComment());
        EXPECT_EQ(x.URLs(), y.URLs());
        EXPECT_EQ(x.HistoryCount(), y.HistoryCount());
        // Dates carry 15 significant digits in the file.
        EXPECT_NEAR(x.CDate(), y.CDate(), 1e-9);
        // With five digits before the decimal comma, 15 significant digits leave ten after it, a
        // rounding error of at most 5e-11 days. The tolerance of 1e-9 days is about 0.09
        // milliseconds.
        EXPECT_NEAR(x.Created(), y.Created(), 1e-9);
    }
}

} // namespace

TEST(PassFile, NewDatabaseDefaults)
{
    TPassFile db;
    EXPECT_EQ(db.Passwords().Count() + db.TrashCan().Count() + db.InfoTemplates().Count(), 0);
    EXPECT_EQ(db.AccessRights, 0xFFFFFFFFu);
    EXPECT_EQ(db.KDFIterations, 4096);
    // The 13 counts UTF-16 units. The acute accent among these characters takes two bytes in
    // UTF-8, so the same text has 14 bytes before escaping in a file.
    EXPECT_EQ(db.PolicyExcludeBadChars.size(), 13);
    EXPECT_TRUE(db.TrashCan().IsTrash());
    // Loaded() can run on a database that was never read. It supplies the missing fingerprint and
    // puts the default auto-type sequence first in the template list.
    db.Loaded();
    EXPECT_FALSE(db.FingerPrint.isEmpty());
    EXPECT_EQ(db.Templates.value(0), kDefaultAutoTypeTemplate);
}

TEST(PassFile, RoundTripOfEveryKindKeepsInnerDocumentAndValues)
{
    for (const bool compressed : {false, true}) {
        for (const TEncryptionType mode : {etAES_ECB, etAES_CBC}) {
            auto db = RichDatabase();
            db->Compressed = compressed;
            db->EncType = mode;
            const QByteArray first = Save(*db);
            TPassFile loaded;
            Load(loaded, first);
            // The header holds the moment of writing to the millisecond: a fast machine writes
            // both files within one, so the second waits until the clock has gone on to a later
            // millisecond (the text rounds the moment, hence the half-millisecond margin).
            const TDateTime firstWritten = WrittenAt(first);
            while (fl::Now() < firstWritten + 0.5 / fl::kMSecsPerDay) std::this_thread::yield();
            // The second file is written from the loaded copy, not from the source. Equal inner
            // documents therefore show that the reader kept whatever the writer puts out,
            // including values not compared one by one below.
            const QByteArray second = Save(loaded);
            EXPECT_EQ(InnerDocument(first), InnerDocument(second));
            EXPECT_GT(WrittenAt(second), firstWritten);
            EXPECT_NE(first, second); // the moment of writing and, in CBC, the lead block differ
            // After the six characters of the tag, 34 Base64 characters cover the first 25 bytes
            // of cipher text, which includes the whole first 16-byte block. In ECB the same
            // document under the same key gives the same blocks, so the check applies to CBC
            // alone.
            if (mode == etAES_CBC) {
                EXPECT_NE(first.mid(first.indexOf("<data>"), 40), second.mid(second.indexOf("<data>"), 40));
            }

            ExpectSameTrees(db->Passwords(), loaded.Passwords());
            ExpectSameTrees(db->TrashCan(), loaded.TrashCan());
            ExpectSameTrees(db->InfoTemplates(), loaded.InfoTemplates());
            EXPECT_EQ(loaded.TrashCan()[0]->DeletedBy(), QStringLiteral("alice"));
            EXPECT_EQ(loaded.Comments, db->Comments);
            EXPECT_EQ(loaded.KDFIterations, 10000);
            EXPECT_EQ(loaded.BackupDisplayName, QStringLiteral("Backup place"));
            EXPECT_EQ(loaded.Favorites, db->Favorites);
            EXPECT_EQ(loaded.Categories, db->Categories);
            EXPECT_EQ(loaded.DBAdmins, db->DBAdmins);
            EXPECT_EQ(loaded.MPHistoryItems()[0]->Hash, db->MPHistoryItems()[0]->Hash);
            EXPECT_EQ(loaded.GlobalFields()[0]->GetValue(), QStringLiteral("Acme & Co"));
            EXPECT_FALSE(loaded.GlobalFields()[0]->Visible());
            ASSERT_EQ(loaded.AccessPermissions().Count(), 1);
            EXPECT_EQ(loaded.AccessPermissions()[0]->ItemAllowRights, db->AccessPermissions()[0]->ItemAllowRights);
            EXPECT_EQ(loaded.AccessPermissions()[0]->ValidFrom, 45000);
            EXPECT_EQ(loaded.AccessTimeServer, QStringLiteral("time.example"));
            EXPECT_TRUE(loaded.LogAcess && loaded.ReasonDelete && loaded.MustUseSecondPass);
            EXPECT_EQ(loaded.PolicyMinLength, 14);
            EXPECT_EQ(loaded.Channels, 1);
            EXPECT_EQ(loaded.InfoClasses, 0x3FFFu);
            EXPECT_EQ(loaded.IconItems()[0]->SmallPicture(), db->IconItems()[0]->SmallPicture());
            EXPECT_EQ(loaded.GenTemplates()[0]->TemplateName, QStringLiteral("Strong & long"));
            EXPECT_EQ(loaded.GenTemplates()[0]->MaxLength, 32);
            // The nested folder counts as well as the outer one. The entry in the recycle bin, the
            // info template and the history copy are not part of this number.
            EXPECT_EQ(loaded.EntriesCount(), 18); // two folders, fifteen entries and the link
        }
    }
}

// A reading leaves the index of fingerprints to its first use: whatever happens to the items
// before that use, the index holds what the file held, as if it had been filled while reading.
TEST(PassFile, IndexAfterAReadHoldsTheFingerprintsAsRead)
{
    TPassFile source;
    TInfo2Item* folder = source.Passwords().Add();
    folder->SetIsGroup(true);
    folder->SetID(QStringLiteral("F"));
    folder->SetFingerPrint(QStringLiteral("FOLDER"));
    // Two entries share the fingerprint "B", so the index has four keys for this tree: FOLDER, A,
    // B and C.
    for (const char* finger : {"A", "B", "B", "C"})
        folder->SubItems().AddEntry(icPassword)->SetFingerPrint(QString::fromLatin1(finger));
    source.TrashCan().AddEntry(icPassword)->SetFingerPrint(QStringLiteral("TRASHED"));
    const QByteArray file = Save(source);

    // The change runs after the load and before the index is first asked for, which is the moment
    // under test. The expected number is the count of keys the index then holds.
    struct Case {
        const char* name;
        std::function<void(TPassFile&, TInfo2Item* entryA)> change;
        int expected;
    };
    // The keys start as FOLDER, A, B and C. Removing an unknown Z leaves 4, adding Z beside the
    // old A makes 5, and removing A leaves 3. A tree change that is not reported to the index
    // leaves 4.
    const Case cases[] = {
        {"as read; the duplicate once, the recycle bin not", [](TPassFile&, TInfo2Item*) {}, 4},
        {"renamed, then removed by its new name", [](TPassFile& db, TInfo2Item* a) {
             a->SetFingerPrint(QStringLiteral("Z"));
             db.DeleteFromIndex(a); // "Z" was never indexed; "A" stays
         }, 4},
        {"renamed, then added under its new name", [](TPassFile& db, TInfo2Item* a) {
             a->SetFingerPrint(QStringLiteral("Z"));
             db.AddToIndex(a);
         }, 5},
        {"added to the tree but never to the index", [](TPassFile& db, TInfo2Item*) {
             db.Passwords().AddEntry(icPassword)->SetFingerPrint(QStringLiteral("NEW"));
         }, 4},
        {"removed by its name", [](TPassFile& db, TInfo2Item* a) { db.DeleteFromIndex(a); }, 3},
        {"rebuilt after a rename", [](TPassFile& db, TInfo2Item* a) {
             // After this rename three entries share "B". A rebuild reads the tree as it is now
             // and finds FOLDER, B and C, which makes 3.
             a->SetFingerPrint(QStringLiteral("B"));
             db.RebuildIndex();
         }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPassFile db;
        // A database read into one whose index was in use already holds only the new file's keys.
        db.Passwords().AddEntry(icPassword)->SetFingerPrint(QStringLiteral("OLD"));
        // Puts the index into use with the single key "OLD" before the load, so keys left over
        // from the earlier contents would raise the later counts.
        db.RebuildIndex();
        ASSERT_EQ(db.EntriesCount(), 1);
        Load(db, file);
        ASSERT_EQ(db.Passwords().Count(), 1);
        TInfo2Item* a = db.Passwords()[0]->SubItems()[0];
        ASSERT_EQ(a->FingerPrint(), QStringLiteral("A"));
        c.change(db, a);
        // This is the first use of the index after the load and the change, so it is here that a
        // deferred filling has to give the right result.
        EXPECT_EQ(db.EntriesCount(), c.expected);
        // Settled once; the index goes on from there.
        db.DeleteFromIndex(db.Passwords()[0]);
        // Item 0 is the folder, whose key is present in each of the cases, so removing it always
        // takes exactly one key away.
        EXPECT_EQ(db.EntriesCount(), c.expected - 1);
    }
}

TEST(PassFile, ClearContainerRoundTripsWithoutKey)
{
    auto db = RichDatabase();
    // Compression is switched on, yet the header below must say 0: a container written without
    // encryption leaves its data uncompressed too.
    db->Compressed = true;
    const QByteArray clear = Save(*db, false);
    EXPECT_TRUE(clear.contains("<encrypted>0</encrypted><compressed>0</compressed>"));
    EXPECT_TRUE(clear.contains("<data><passwords>"));
    TPassFile loaded;
    Load(loaded, clear, TKey256{});
    ExpectSameTrees(db->Passwords(), loaded.Passwords());
    EXPECT_EQ(loaded.GlobalFields()[0]->GetValue(), QStringLiteral("Acme & Co"));
    const QByteArray again = Save(loaded, false);
    // The comparison starts at the data section because the header holds the moment of writing,
    // which can differ between the two saves.
    EXPECT_EQ(clear.mid(clear.indexOf("<data>")), again.mid(again.indexOf("<data>")));
}

TEST(PassFile, NameListsSettleInOneRead)
{
    // Names read from an older file may hold line breaks and control characters; the container
    // trims its text, so such names must be normalised at once or their order shifts per save.
    TPassFile db;
    TPassFile::SetNameList(db.Categories, {QStringLiteral("e\tWork\r\bTravel"), QStringLiteral(" home \n\n"),
                                           QStringLiteral("HOME"), QStringLiteral("\x01")});
    // The carriage return splits the first text in two, and the control character at the edge of
    // "Travel" is trimmed. A tab inside a name stays. "HOME" repeats "home" when case is ignored,
    // and the last text is empty after trimming, so both drop out. The order ignores case: e,
    // home, Travel.
    EXPECT_EQ(db.Categories, (QStringList{QStringLiteral("e\tWork"), QStringLiteral("home"), QStringLiteral("Travel")}));
    TPassFile loaded;
    Load(loaded, Save(db, false), TKey256{});
    EXPECT_EQ(loaded.Categories, db.Categories);
}

TEST(PassFile, ByteLevelRulesOfTheHeader)
{
    TPassFile db;
    db.FingerPrint = QStringLiteral("4A1D0B6E-0000-4000-8000-000000000001");
    const QByteArray bytes = Save(db);
    EXPECT_TRUE(bytes.startsWith(R"(<?xml version="1.0" encoding="utf-8"?><passwordfile xmlns="https://)"));
    // The XML declaration takes 38 bytes, so the root tag starts at offset 38. Type detection does
    // not find the tag behind 70 bytes of other text, so anything longer ahead of it would make
    // the file unrecognisable.
    EXPECT_LT(bytes.indexOf("<passwordfile"), 64);
    EXPECT_TRUE(bytes.contains("/schemas/passwordfile/19.0/passwordfile.xsd\"><header>"));
    const QByteArray header = bytes.mid(bytes.indexOf("<header>"), bytes.indexOf("</header>") - bytes.indexOf("<header>"));
    // This is the header of a database with default settings. Elements holding a default, such as
    // the iteration count of 4096, are left out, and the order of the rest is part of the format
    // being checked.
    EXPECT_EQ(ElementNames(header),
              (QStringList{"header", "application", "encrypted", "compressed", "authtype", "enctype", "kdftype",
                           "dataformat", "lastsynctime", "lastmodified", "datetime", "fingerprint"}));
    EXPECT_TRUE(header.contains("<dataformat>19</dataformat>"));
    EXPECT_TRUE(bytes.endsWith("</data></passwordfile>"));
    // The cast just satisfies the QBuffer constructor; the buffer is opened for reading and does
    // not alter the bytes.
    QBuffer stream(const_cast<QByteArray*>(&bytes));
    stream.open(QIODevice::ReadOnly);
    EXPECT_EQ(DetectStreamFileType(stream), ftFRLD);

    // Each value set from here on differs from its default, so its optional element has to appear:
    // 5000 iterations add kdfiterations. The compressed and lastmodified elements are written
    // anyway and merely change their value.
    db.KDFIterations = 5000;
    db.KeepHistory = false;
    db.MaxHistory = 3;
    db.RecycleKeepNumber = 10;
    db.Comments = QStringLiteral("c");
    db.Hint = QStringLiteral("h");
    db.LastModified = 45292.5;
    db.BackupLocation = flDropbox;
    db.Offline = true;
    db.Compressed = true;
    db.Hash = QStringLiteral("abc");
    const QByteArray full = Save(db);
    const QByteArray h2 = full.mid(full.indexOf("<header>"), full.indexOf("</header>") - full.indexOf("<header>"));
    EXPECT_EQ(ElementNames(h2),
              (QStringList{"header", "application", "encrypted", "compressed", "offline", "authtype", "enctype",
                           "kdftype", "kdfiterations", "comments", "dataformat", "lastsynctime", "lastmodified",
                           "datetime", "hint", "fingerprint", "backuplocation", "keephistory", "maxhistory",
                           "recyclekeepnumber", "hash"}));
    EXPECT_TRUE(h2.contains("<compressed>1</compressed>"));
    EXPECT_TRUE(h2.contains("<keephistory>0</keephistory>"));
}

TEST(PassFile, DatesUseADecimalCommaUnderAnyLocale)
{
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The pointer returned by setlocale may be overwritten by the next call, so the name is copied
    // before the locale is changed.
    const std::string saved = old ? old : "C";
    // The C library locale and the Qt default are separate settings, and number formatting could
    // go through either one. If the system lacks the German locale, setlocale changes nothing and
    // the Qt setting still applies.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TPassFile db;
    db.LastModified = 45292.5;
    TInfo2Item* e = db.Passwords().Add();
    e->SetCDate(45123.5);
    const QByteArray bytes = Save(db);
    TPassFile loaded;
    Load(loaded, bytes);
    // Both settings hold for the whole process, so they are reset as soon as the files have been
    // written and read. The expectations below work on results already taken.
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_TRUE(bytes.contains("<lastmodified>45292,5</lastmodified>"));
    EXPECT_TRUE(InnerDocument(bytes).contains("<lastmodified>45123,5</lastmodified>"));
    EXPECT_EQ(loaded.LastModified, 45292.5);
    EXPECT_EQ(loaded.Passwords()[0]->CDate(), 45123.5);
}

TEST(PassFile, EmptyDatabaseWritesOnlyTheAlwaysWrittenSections)
{
    TPassFile db;
    const QByteArray inner = InnerDocument(Save(db));
    // Passwords, access policy, password policy and shared secrets appear even when nothing is
    // set; other sections have to be absent. The rights number 4294967295 is the default mask
    // 0xFFFFFFFF in decimal. Quote characters are escaped because badchars is an attribute, and
    // \xC2\xB4 is the acute accent in UTF-8.
    EXPECT_EQ(inner, QByteArray("<encrypted><passwords></passwords>"
                                "<accesspolicy active=\"0\" rights=\"4294967295\" limithours=\"0\" timeserver=\"\" "
                                "limittime=\"0\"/>"
                                "<policyforce active=\"1\" dictionary=\"1\" minlength=\"10\" includeatleast=\"1\" "
                                "mingroups=\"3\" selectedgroups=\"15\" mustusesecondpass=\"0\" excludebad=\"1\" "
                                "badchars=\"oO0LlI1,\xC2\xB4`&apos;&quot;|\"/>"
                                "<sharedsecrets/></encrypted>"));
}

TEST(PassFile, EntryElementsFollowTheirWriteConditions)
{
    TPassFile db;
    TInfo2Item* plain = db.Passwords().Add();
    // Zero dates leave their elements out, so this entry shrinks to its description, written even
    // when empty, and its fingerprint.
    plain->SetCDate(0);
    plain->SetCreated(0);
    plain->SetFingerPrint(QStringLiteral("F1"));
    TInfo2Item* withPass = db.Passwords().Add();
    withPass->SetPass(QStringLiteral("x"));
    withPass->SetTemplate(kDefaultAutoTypeTemplate);
    withPass->SetSourceID(QStringLiteral("S"));
    TInfo2Item* noPass = db.Passwords().Add();
    // The default sequence is not written, with or without a password. The reader supplies it
    // again for an entry with a password, so here, without one, it comes back empty.
    noPass->SetTemplate(kDefaultAutoTypeTemplate);
    TInfo2Item* folder = db.Passwords().Add();
    folder->SetIsGroup(true);
    folder->SetID(QStringLiteral("G"));
    // An empty folder fingerprint is written as an empty attribute and has to stay empty on
    // reading. An entry whose fingerprint element is missing gets a new one instead.
    folder->SetFingerPrint(QString());
    const QByteArray inner = InnerDocument(Save(db));
    EXPECT_TRUE(inner.contains("<item><description></description><fingerprint>F1</fingerprint></item>"));
    EXPECT_FALSE(inner.contains("<template>"));
    EXPECT_FALSE(inner.contains("<sourceid>")); // only inside the recycle bin
    EXPECT_TRUE(inner.contains("<group name=\"G\" fingerprint=\"\" imageindex=\"-1\" >"));

    TPassFile loaded;
    Load(loaded, Save(db));
    EXPECT_EQ(loaded.Passwords()[0]->FingerPrint(), QStringLiteral("F1"));
    EXPECT_EQ(loaded.Passwords()[1]->Template(), kDefaultAutoTypeTemplate);
    EXPECT_TRUE(loaded.Passwords()[2]->Template().isEmpty());
    EXPECT_TRUE(loaded.Passwords()[3]->IsGroup());
    EXPECT_TRUE(loaded.Passwords()[3]->FingerPrint().isEmpty());
}

TEST(PassFile, ReadingFillsDefaultsAndKeepsUnknownOut)
{
    // Element names in mixed case are accepted and unknown ones are skipped with their contents.
    // Type 99 falls back to icPassword, a zero modification date becomes the current time, and an
    // expiry date with a thousands point does not parse and gives kNoDate.
    const QByteArray clear = "<?xml version=\"1.0\"?><PasswordFile><HEADER><Encrypted>false</Encrypted>"
                             "<unknown>1</unknown></HEADER><Data><Passwords><Item><Description>A</Description>"
                             "<Type>99</Type><Whatever><x/></Whatever><lastmodified>0</lastmodified>"
                             "<expirydate>45.000,5</expirydate></Item><group name=\"F\"><item/></group></Passwords>"
                             "<customfields/></Data></PasswordFile>";
    TPassFile db;
    // Taken before the load, so dates filled in with the current time can be checked from below,
    // with one second of tolerance.
    const TDateTime before = fl::Now();
    Load(db, clear, TKey256{});
    ASSERT_EQ(db.Passwords().Count(), 2);
    const TInfo2Item* e = db.Passwords()[0];
    EXPECT_EQ(e->ID(), QStringLiteral("A"));
    EXPECT_EQ(e->InfoClass(), icPassword);
    EXPECT_GE(e->CDate(), before - 1.0 / 86400);
    EXPECT_EQ(e->EDate(), kNoDate);
    // A generated fingerprint has the length of a hyphenated GUID: 32 hexadecimal digits and four
    // hyphens.
    EXPECT_EQ(e->FingerPrint().size(), 36);
    EXPECT_EQ(db.Passwords()[1]->SubItems().Count(), 1);
    EXPECT_GE(db.LastSyncTime, before - 1.0 / 86400); // missing lastsynctime: now
    EXPECT_EQ(db.KDFIterations, 4096);
}

TEST(PassFile, Errors)
{
    TPassFile db;
    db.Passwords().Add()->SetPass(QStringLiteral("secret"));
    const QByteArray good = Save(db);
    // Each attempt reads into a new database, so nothing left by an earlier failure can influence
    // the next one.
    auto load = [](const QByteArray& bytes, const TKey256& key = TestKey()) {
        TPassFile target;
        Load(target, bytes, key);
    };
    EXPECT_EQ(MessageOf<EInvalidFileFormat>([&] { load("<passwordfile><data>AAAA</data></passwordfile>"); }),
              QStringLiteral("Invalid file format."));
    EXPECT_EQ(MessageOf<EInvalidFileFormat>([&] { load("<passwordfile><header/></passwordfile>"); }),
              QStringLiteral("Invalid file format."));
    EXPECT_EQ(MessageOf<EInvalidFileFormat>([&] { load(""); }), QStringLiteral("Invalid file format."));
    EXPECT_EQ(MessageOf<EInvalidFileFormat>(
                  [&] { load("<passwordfile><header><encrypted>0</encrypted></header><data/></passwordfile>"); }),
              QStringLiteral("Invalid file format."));
    // A wrong key is noticed by what the decryption yields. The compressed file below fails with
    // the same type and message, so a caller can treat both alike.
    EXPECT_EQ(MessageOf<EInvalidPassword>([&] { load(good, TestKey(2)); }), QStringLiteral("Invalid password."));
    db.Compressed = true;
    const QByteArray packed = Save(db);
    EXPECT_EQ(MessageOf<EInvalidPassword>([&] { load(packed, TestKey(2)); }), QStringLiteral("Invalid password."));
    QByteArray bad = good;
    // Puts "*" in as the third payload character, and the next line removes the character it
    // pushed aside. The payload keeps its length, so the bad character is the one thing wrong with
    // it.
    bad.insert(bad.indexOf("<data>") + 8, "*");
    bad.remove(bad.indexOf("<data>") + 9, 1);
    EXPECT_EQ(MessageOf<Exception>([&] { load(bad); }), QStringLiteral("Invalid Base64 Character"));
    // "AAAA" is valid Base64 but gives three bytes, which is not a whole number of 16-byte AES
    // blocks. The text matches the errors above, while the exception type is that of the cipher.
    EXPECT_EQ(MessageOf<ECipherException>([&] {
                  load("<passwordfile><header><encrypted>1</encrypted></header><data>AAAA</data></passwordfile>");
              }),
              QStringLiteral("Invalid file format."));

    // A mode outside the enumeration is refused while saving, before a file that could not be read
    // again comes out of it.
    db.EncType = static_cast<TEncryptionType>(7);
    EXPECT_EQ(MessageOf<ECipherException>([&] { Save(db); }), QStringLiteral("Unknown cipher mode."));
}

TEST(PassFile, TruncatedFilesNeverLoad)
{
    for (const bool compressed : {false, true}) {
        auto db = RichDatabase();
        db->Compressed = compressed;
        const QByteArray full = Save(*db);
        // The step spreads roughly 97 cuts over the file, whatever its size.
        const int step = std::max(1, static_cast<int>(full.size() / 97));
        for (int n = 0; n < full.size(); n += step) {
            TPassFile target;
            EXPECT_ANY_THROW(Load(target, full.left(n))) << n;
        }
        // The last 40 bytes are cut one at a time. The closing tags take 22 of them, so both a
        // missing piece of payload and a missing final bracket are covered. The loop stops short
        // of the full length, which would load.
        for (int n = full.size() - 40; n < full.size(); ++n) {
            TPassFile target;
            EXPECT_ANY_THROW(Load(target, full.left(n))) << n;
        }
    }
}

// A compressed document is inflated while it is read, through a window far smaller than a large
// database: entries across the window's edges, an element larger than the window (read after the
// entry's other values), comments and CDATA between entries, and a damaged stream.
TEST(PassFile, LargeCompressedDocumentReadsAsWritten)
{
    auto db = RichDatabase();
    db->Compressed = true;
    TInfo2Item* folder = db->Passwords().Add();
    folder->SetIsGroup(true);
    folder->SetID(QStringLiteral("Many"));
    for (int i = 0; i < 3000; ++i) {
        TInfo2Item* e = folder->SubItems().AddEntry(icPassword);
        e->SetID(QStringLiteral("Entry %1").arg(i));
        e->SetLogin(QStringLiteral("user%1@example.com").arg(i));
        e->SetPass(QStringLiteral("pw-%1").arg(i));
        // Comment lengths run from 20 to 79 characters, so entries differ in size and the edges of
        // the reading window fall at varying places inside them.
        e->SetComment(QString(20 + i % 60, QLatin1Char('c')));
    }
    TInfo2Item* big = folder->SubItems().AddEntry(icPassword);
    big->SetID(QStringLiteral("big"));
    big->SetPass(QStringLiteral("big secret"));
    big->SetComment(QStringLiteral("read before the attachment"));
    TAttachment* att = big->Attachments().Add();
    att->FileName = QStringLiteral("blob.bin");
    // These are 3 MiB of pseudo-random bytes, which deflate can hardly shrink. The fixed seed
    // gives the same bytes in each run. The top byte of the state is used because the low bits of
    // such a generator repeat after short periods.
    att->Data = QByteArray(3 << 20, Qt::Uninitialized);
    uint32_t seed = 12345;
    for (char& c : att->Data) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    big->AddToHistory(big->HistoryItems());
    // An entry behind the oversized one shows that reading finds its place again after the large
    // element.
    folder->SubItems().AddEntry(icPassword)->SetID(QStringLiteral("after"));
    // The uncompressed container is read in one piece: what the window must give as well.
    db->Compressed = false;
    TPassFile reference;
    Load(reference, Save(*db));
    db->Compressed = true;

    for (const TEncryptionType mode : {etAES_ECB, etAES_CBC}) {
        db->EncType = mode;
        const QByteArray first = Save(*db);
        TPassFile loaded;
        Load(loaded, first);
        ExpectSameTrees(reference.Passwords(), loaded.Passwords());
        // The folder was the last top-level item added, and its entries 0 to 2999 come first, so
        // index 3000 is the entry with the attachment.
        const TInfo2Item* read = loaded.Passwords()[loaded.Passwords().Count() - 1]->SubItems()[3000];
        EXPECT_EQ(read->GetPass(), QStringLiteral("big secret"));
        EXPECT_EQ(read->GetComment(), QStringLiteral("read before the attachment"));
        ASSERT_EQ(read->AttachmentsCount(), 1);
        EXPECT_EQ(read->Attachments()[0]->Data, att->Data);
        EXPECT_EQ(InnerDocument(first), InnerDocument(Save(loaded)));
        // Compressed piece by piece as it was written: the stream of one deflate of the whole.
        const QByteArray text = first.mid(first.indexOf("<data>") + 6);
        const QByteArray packed = AESCryptBytes(Base64Decode(text.left(text.indexOf("</data>"))), TestKey().data(), 32,
                                                mode, false);
        const QByteArray inner = InnerDocument(first);
        // compressBound gives the largest size the result can have. compress2 replaces onceSize
        // with the real one, and the array is cut to it before the comparison.
        QByteArray once(qsizetype(compressBound(uLong(inner.size()))), Qt::Uninitialized);
        uLongf onceSize = uLongf(once.size());
        ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(once.data()), &onceSize,
                            reinterpret_cast<const Bytef*>(inner.constData()), uLong(inner.size()), 1),
                  Z_OK);
        once.truncate(qsizetype(onceSize));
        // The bytes must be identical, not merely inflate to the same text. A change of
        // compression level or an extra flush in the writer would make this fail.
        EXPECT_EQ(packed, once);
    }

    // The same document with a long comment and a CDATA section between entries, sealed again.
    db->EncType = etAES_ECB;
    const QByteArray file = Save(*db);
    // Encrypts changed compressed bytes and places them between the original header and closing
    // tags. The header still announces ECB and compression, so the new payload has to keep to
    // both.
    auto reseal = [&](const QByteArray& packed) {
        const QByteArray cipher = AESCryptBytes(packed, TestKey().data(), 32, etAES_ECB, true);
        QByteArray out = file.left(file.indexOf("<data>") + 6);
        out += Base64Encode(cipher);
        out += file.mid(file.indexOf("</data>"));
        return out;
    };
    QByteArray inner = InnerDocument(file);
    // Looking from a third of the way in lands on an entry in the middle of the document instead
    // of the first one.
    const qsizetype at = inner.indexOf("<item>", inner.size() / 3);
    ASSERT_GT(at, 0);
    // The comment is 2 MiB long, and both it and the CDATA section contain "<item>" as plain text.
    // Searching for the tag without regard to them would find entries that do not exist, and the
    // trees would differ.
    inner.insert(at, "<!--" + QByteArray(2 << 20, 'x') + "<item>--><![CDATA[<item>]]>");
    TPassFile commented;
    Load(commented, reseal(CompressBytes(inner)));
    ExpectSameTrees(reference.Passwords(), commented.Passwords());

    // A stream whose check sum fails reads as a wrong key, though the document itself is whole.
    QByteArray damaged = CompressBytes(InnerDocument(file));
    // A zlib stream ends with a four-byte checksum of the inflated data. Changing its last byte
    // leaves the text intact and makes the final check fail.
    damaged[damaged.size() - 1] = static_cast<char>(damaged[damaged.size() - 1] ^ 0x55);
    TPassFile target;
    EXPECT_EQ(MessageOf<EInvalidPassword>([&] { Load(target, reseal(damaged)); }), QStringLiteral("Invalid password."));
}

// A large stream is inflated ahead of the reader on another thread: cut or damaged anywhere, it
// still reads as a wrong key, whichever piece the inflating thread was at.
TEST(PassFile, LargeStreamCutOrDamagedAnywhereReadsAsAWrongKey)
{
    auto db = RichDatabase();
    db->Compressed = true;
    db->EncType = etAES_ECB;
    TInfo2Item* e = db->Passwords().AddEntry(icPassword);
    e->SetID(QStringLiteral("holder"));
    TAttachment* att = e->Attachments().Add();
    att->FileName = QStringLiteral("noise.bin");
    // 3 << 19 is 1.5 MiB of bytes that hardly compress, which is what keeps the packed stream
    // large.
    att->Data = QByteArray(3 << 19, Qt::Uninitialized);
    uint32_t seed = 777;
    for (char& c : att->Data) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    const QByteArray file = Save(*db);
    auto reseal = [&](const QByteArray& packed) {
        const QByteArray cipher = AESCryptBytes(packed, TestKey().data(), 32, etAES_ECB, true);
        return file.left(file.indexOf("<data>") + 6) + Base64Encode(cipher) + file.mid(file.indexOf("</data>"));
    };
    const QByteArray inner = InnerDocument(file);
    const QByteArray packed = CompressBytes(inner);
    // Guards the premise of the test: with a small stream the checks below could pass without
    // reaching the behaviour they are meant for.
    ASSERT_GT(packed.size(), 1 << 20);

    TPassFile whole;
    // The undamaged stream goes through the same resealing first, so the failures below come from
    // the damage and not from the helper.
    Load(whole, reseal(packed));
    ASSERT_EQ(whole.Passwords().Count(), db->Passwords().Count());
    EXPECT_EQ(whole.Passwords()[whole.Passwords().Count() - 1]->Attachments()[0]->Data, att->Data);

    for (int part = 1; part < 8; ++part) {
        // Positions run from one eighth to seven eighths of the stream. The last leaves an eighth
        // of more than 1 MiB behind it, so the 64 bytes damaged below stay inside the array.
        const qsizetype at = packed.size() * part / 8;
        SCOPED_TRACE(at);
        TPassFile cut;
        EXPECT_EQ(MessageOf<EInvalidPassword>([&] { Load(cut, reseal(packed.left(at))); }),
                  QStringLiteral("Invalid password."));
        QByteArray damaged = packed;
        for (qsizetype i = at; i < at + 64; ++i)
            damaged[i] = static_cast<char>(damaged[i] ^ 0xA5);
        TPassFile broken;
        EXPECT_EQ(MessageOf<EInvalidPassword>([&] { Load(broken, reseal(damaged)); }),
                  QStringLiteral("Invalid password."));
    }
}

TEST(PassFile, SaveAndLoadFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("db.frld"));
    auto db = RichDatabase();
    db->SaveToFile(path, true, TestKey());
    EXPECT_EQ(DetectFileType(path), ftFRLD);
    // The saved file must be unreadable for group and others, whatever else its permissions allow.
    EXPECT_EQ(QFile(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    TPassFile loaded;
    loaded.LoadFromFile(path, TestKey());
    ExpectSameTrees(db->Passwords(), loaded.Passwords());
}

// A file read from its start is mapped rather than copied; from elsewhere it is read as a
// stream. Both must come out as the same bytes read from memory: the same trees or the same error.
TEST(PassFile, FilesReadAsTheirBytesWhereverTheyStart)
{
    auto rich = RichDatabase();
    TPassFile small;
    small.Passwords().Add()->SetPass(QStringLiteral("secret"));
    rich->Compressed = true;
    const QByteArray packed = Save(*rich);
    const QByteArray inner = InnerDocument(packed);
    struct Case {
        const char* Name;
        QByteArray Bytes;
        bool Fails;
    };
    // The wrong-key case is saved under TestKey(2) and read with the default key. Half a file and
    // a file short of its last three bytes are both meant to fail.
    const Case cases[] = {{"compressed", packed, false},
                          {"clear", Save(*rich, false), false},
                          {"wrong key", Save(small, true, TestKey(2)), true},
                          {"cut", packed.left(packed.size() / 2), true},
                          {"cut before its end", packed.left(packed.size() - 3), true},
                          {"empty", QByteArray(), true}};
    // Reduces a load to its error text, with an empty string for success. Catching std::exception
    // lets both ways of reading be compared without knowing which type they throw.
    auto errorOf = [](const std::function<void()>& load) {
        try {
            load();
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        // A lead of 0 starts reading at the beginning of the file. A lead of 7 puts seven "#" in
        // front and starts behind them, so the reader must honour the current position; starting
        // from 0 would meet the filler.
        for (const int lead : {0, 7}) {
            SCOPED_TRACE(std::string(c.Name) + " lead " + std::to_string(lead));
            const QString path = dir.filePath(QStringLiteral("db.frld"));
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(QByteArray(lead, '#') + c.Bytes);
            // Closing flushes the bytes to disk before the file is opened again for reading.
            out.close();
            QFile in(path);
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            ASSERT_TRUE(in.seek(lead));
            TPassFile fromFile, fromBytes;
            const QString error = errorOf([&] { fromFile.LoadFromStream(in, TestKey()); });
            EXPECT_EQ(error, errorOf([&] { Load(fromBytes, c.Bytes); }));
            if (c.Fails) {
                EXPECT_FALSE(error.isEmpty());
                continue;
            }
            ASSERT_TRUE(error.isEmpty()) << error.toStdString();
            // The copy is saved encrypted even when it came from the unencrypted file, so one
            // reference document serves both successful cases.
            EXPECT_EQ(inner, InnerDocument(Save(fromFile)));
            EXPECT_EQ(in.pos(), in.size()); // read to its end, as a stream is
            ExpectSameTrees(rich->Passwords(), fromFile.Passwords());
            ExpectSameTrees(rich->TrashCan(), fromFile.TrashCan());
            EXPECT_EQ(fromFile.GlobalFields()[0]->GetValue(), QStringLiteral("Acme & Co"));
        }
    }
}

// The four protected texts of an entry as the reader finds them: trimmed, entities and UTF-8
// decoded, whether the other three are plain ASCII or not.
TEST(PassFile, StoredTextsReadAsTheElementsSay)
{
    struct Case {
        QByteArray Raw;
        QString Stored;
    };
    // Stored texts are checked before their own decoding: "QUJD" must stay as it is and not become
    // "ABC". Surrounding white space goes, and a text of nothing else becomes empty.
    const Case cases[] = {{" QUJD\r\n", QStringLiteral("QUJD")},
                          {"a&amp;b&lt;c&#65;", QStringLiteral("a&b<c&#65;")}, // named entities only
                          {"caf\xc3\xa9", QString::fromUtf8("caf\xc3\xa9")},
                          {"\xce\xa9mega", QString::fromUtf8("\xce\xa9mega")},
                          {"\t \n", QString()},
                          {"", QString()}};
    const char* const tags[] = {"password", "username", "url", "comment"};
    // Each text is tried in each of the four elements while the other three hold "Zm9v". Six texts
    // in four places make 24 documents, so a mistake tied to one element or to its neighbours
    // shows up.
    for (const Case& c : cases) {
        for (int slot = 0; slot < 4; ++slot) {
            SCOPED_TRACE(c.Raw.toStdString() + " in " + tags[slot]);
            QByteArray item = "<item><description>e</description>";
            for (int t = 0; t < 4; ++t)
                item += QByteArray("<") + tags[t] + ">" + (t == slot ? c.Raw : QByteArray("Zm9v")) + "</" + tags[t] + ">";
            item += "</item>";
            TPassFile db;
            Load(db,
                 "<passwordfile><header><encrypted>0</encrypted></header><data><passwords>" + item +
                     "</passwords></data></passwordfile>",
                 TKey256{});
            ASSERT_EQ(db.Passwords().Count(), 1);
            const TInfo2Item& e = *db.Passwords()[0];
            const QString stored[] = {e.StoredPass(), e.StoredLogin(), e.StoredURL(), e.StoredComment()};
            for (int t = 0; t < 4; ++t)
                EXPECT_EQ(stored[t], t == slot ? c.Stored : QStringLiteral("Zm9v")) << tags[t];
        }
    }
}

TEST(PassFile, ExportFilterLeavesRefusedFoldersOut)
{
    auto db = RichDatabase();
    // The handler refuses folders and allows the rest. A refused folder takes its contents with
    // it, so entries from the top level are what remains.
    db->OnExportItemEvent = [](TPassFile*, TInfo2Item* item, bool& allow) { allow = !item->IsGroup(); };
    TPassFile loaded;
    Load(loaded, Save(*db));
    for (const auto& item : loaded.Passwords())
        EXPECT_FALSE(item->IsGroup());
    EXPECT_EQ(loaded.InfoTemplates().Count(), 1); // templates are never asked
}

// ---- operations --------------------------------------------------------------------------

TEST(PassFile, RecycleBinTemplatesAndLookups)
{
    TPassFile db;
    db.RecycleKeepNumber = 2;
    // Names 0 to 4 are added in order and two may stay. The front of the list is removed, leaving
    // 3 and 4, so new entries belong at the end. The removal marks the database as modified.
    for (int i = 0; i < 5; ++i)
        db.TrashCan().Add()->SetID(QString::number(i));
    db.ApplyRecycleBinSettings();
    ASSERT_EQ(db.TrashCan().Count(), 2);
    EXPECT_EQ(db.TrashCan()[0]->ID(), QStringLiteral("3"));
    EXPECT_TRUE(db.Modified);
    db.Modified = false;
    // A negative keep number empties the bin, as zero would.
    db.RecycleKeepNumber = -5;
    db.ApplyRecycleBinSettings();
    EXPECT_EQ(db.TrashCan().Count(), 0);

    // UpdateTemplates puts a missing default sequence at the end of the list, whereas Loaded(),
    // tried next, puts it at the front.
    db.Templates = QStringList{QStringLiteral("<PASS>")};
    db.UpdateTemplates();
    EXPECT_EQ(db.Templates.last(), kDefaultAutoTypeTemplate);
    db.Templates = QStringList{QStringLiteral("<PASS>")};
    db.Loaded();
    EXPECT_EQ(db.Templates.first(), kDefaultAutoTypeTemplate);

    // Fifty entries match, but the search hands back 41 at most. An entry's title is looked for
    // inside the window title, and case is ignored.
    for (int i = 0; i < 50; ++i) {
        TInfo2Item* e = db.Passwords().Add();
        e->SetWndTitle(QStringLiteral("Mail"));
    }
    EXPECT_EQ(db.FindEntriesByTitle(QStringLiteral("Inbox - Mail")).size(), 41u);
    EXPECT_EQ(db.FindEntriesByTitle(QStringLiteral("mail")).size(), 41u);
    EXPECT_TRUE(db.FindEntriesByTitle(QStringLiteral("Calendar")).empty());
    // No second-key hash is set on this database, so there is nothing to compare with and any text
    // is accepted.
    EXPECT_TRUE(db.CheckSecondKey(QStringLiteral("anything")));

    // Certificates keep their attachments when the others are cleared.
    TInfo2Item* cert = db.Passwords().AddEntry(icCertificate);
    cert->Attachments().Add();
    TInfo2Item* other = db.Passwords().Add();
    other->Attachments().Add();
    db.ClearAttachments();
    EXPECT_EQ(cert->AttachmentsCount(), 1);
    EXPECT_EQ(other->AttachmentsCount(), 0);
}

TEST(PassFile, SecondKeyIsCheckedAndCached)
{
    TPassFile db;
    QString hash;
    TKey128 key{};
    MakeSecondPassKey(QStringLiteral("second one"), hash, key);
    // The stored hash is in upper case here, and the right key must still be accepted, so the
    // comparison may not depend on case. The cache is then asked under the hash as it was first
    // made.
    db.Hash = hash.toUpper();
    EXPECT_FALSE(db.CheckSecondKey(QStringLiteral("wrong")));
    EXPECT_TRUE(db.CheckSecondKey(QStringLiteral("second one")));
    EXPECT_TRUE(SecondPassKeyCache().Contains(hash));
}

TEST(PassFile, ApplyAccessRights)
{
    // Builds FOLDER with ALLOWED and HIDDEN inside, and TOP beside it. The denied bits are taken
    // from the granted ones: read and modify minus modify leaves read. ALLOWED has rights of its
    // own that do not depend on this.
    auto build = [](TPassFile& db) {
        db.AccessPolicy = true;
        db.UserID = QStringLiteral("me");
        TInfo2Item* folder = db.Passwords().Add();
        folder->SetIsGroup(true);
        folder->SetFingerPrint(QStringLiteral("FOLDER"));
        TInfo2Item* allowed = folder->SubItems().Add();
        allowed->SetFingerPrint(QStringLiteral("ALLOWED"));
        TInfo2Item* hidden = folder->SubItems().Add();
        hidden->SetFingerPrint(QStringLiteral("HIDDEN"));
        TInfo2Item* top = db.Passwords().Add();
        top->SetFingerPrint(QStringLiteral("TOP"));
        TFRDAccessRights* r = db.AccessPermissions().Add();
        r->Issuer = QStringLiteral("admin");
        r->Attr = arRead | arModify;
        r->AttrDeny = arModify;
        r->ItemAllowRights << QStringLiteral("ALLOWED=%1").arg(arRead | arUse);
        TFRDAccessRights* own = db.AccessPermissions().Add();
        own->Issuer = QStringLiteral("ME"); // issued by the current user: ignored
        own->Attr = 0xFFFFFFFF;
    };
    // Fixes the time against which limits are checked, so the results do not depend on the day of
    // the run. The setting lies outside the databases and is reset at the end of the test.
    SetAccessCheckTime(45000);
    {
        TPassFile db; // no arUse in the user's rights
        build(db);
        EXPECT_FALSE(db.ApplyAccessRights());
        EXPECT_EQ(db.AccessRights, arRead);
        EXPECT_TRUE(db.CanRead);
        EXPECT_FALSE(db.CanModify);
    }
    {
        TPassFile db;
        build(db);
        db.AccessPermissions()[0]->Attr = arUse | arModify; // usable, but nothing readable as such
        EXPECT_TRUE(db.ApplyAccessRights());
        EXPECT_EQ(db.AccessRights, arUse);
        ASSERT_EQ(db.Passwords().Count(), 1); // TOP removed, FOLDER kept for what it holds
        // Without a general right to read, an entry needs its own grant to stay. HIDDEN and TOP
        // have none and are removed.
        const TInfo2Item* folder = db.Passwords()[0];
        ASSERT_EQ(folder->SubItems().Count(), 1);
        EXPECT_EQ(folder->SubItems()[0]->FingerPrint(), QStringLiteral("ALLOWED"));
        EXPECT_EQ(folder->SubItems()[0]->AccessAllowFlag(), arRead | arUse);
        EXPECT_EQ(db.AccessInclude, (QStringList{QStringLiteral("ALLOWED"), QStringLiteral("FOLDER")}));
        EXPECT_EQ(db.EntriesCount(), 0); // items made here were never indexed; removals do not underflow
        db.RebuildIndex();
        // After the pruning, a rebuild finds two fingerprints, FOLDER and ALLOWED.
        EXPECT_EQ(db.EntriesCount(), 2);
    }
    {
        TPassFile db; // access ended before the check time: the tree stays as it was
        build(db);
        // Adding arUse removes the other reason for a refusal, so the false result comes from the
        // limit of 44000 lying before the check time of 45000.
        db.AccessPermissions()[0]->Attr |= arUse;
        db.AccessLimitTime = 44000;
        EXPECT_FALSE(db.ApplyAccessRights());
        EXPECT_EQ(db.Passwords().Count(), 2);
    }
    {
        TPassFile db;
        build(db);
        // With the policy off, the permission entries have no effect: the call succeeds and the
        // tree keeps both top-level items.
        db.AccessPolicy = false;
        EXPECT_TRUE(db.ApplyAccessRights());
        EXPECT_EQ(db.Passwords().Count(), 2);
    }
    SetAccessCheckTime(0);
}

TEST(PassFile, ValidateDatabaseRemovesOrphanedMembers)
{
    QTemporaryDir dir;
    TPassFile db;
    TInfo2Item* doc = db.Passwords().AddEntry(icDocument);
    // A document's member is named by its fingerprint in lower case without hyphens. The entry in
    // the recycle bin still owns its member, so that one must survive as well.
    doc->SetFingerPrint(QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"));
    TInfo2Item* trashed = db.TrashCan().AddEntry(icDocument);
    trashed->SetFingerPrint(QStringLiteral("11111111-2222-3333-4444-555555555555"));
    const QString path = dir.filePath(QStringLiteral("c.frle"));
    {
        int error = 0;
        zip_t* z = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_TRUE(z);
        for (const char* name : {"_database.frld", ".offline", "aaaaaaaabbbbccccddddeeeeeeeeeeee",
                                 "11111111222233334444555555555555", "orphan1", "orphan2"}) {
            // The final 0 tells libzip not to free the buffer. libzip reads it as late as
            // zip_close, which works because a string literal lives as long as the program.
            zip_source_t* s = zip_source_buffer(z, "x", 1, 0);
            zip_file_add(z, name, s, ZIP_FL_OVERWRITE);
        }
        ASSERT_EQ(zip_close(z), 0);
    }
    db.ValidateDatabase(path);
    int error = 0;
    zip_t* z = zip_open(path.toUtf8().constData(), ZIP_RDONLY, &error);
    ASSERT_TRUE(z);
    QStringList names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
        names << QString::fromUtf8(zip_get_name(z, static_cast<zip_uint64_t>(i), 0));
    // Closes the archive without writing anything back.
    zip_discard(z);
    // Sorting makes the comparison independent of the order in which the members are stored.
    names.sort();
    EXPECT_EQ(names, (QStringList{".offline", "11111111222233334444555555555555", "_database.frld",
                                  "aaaaaaaabbbbccccddddeeeeeeeeeeee"}));

    const QString plainFile = dir.filePath(QStringLiteral("p.frld"));
    db.SaveToFile(plainFile, true, TestKey());
    const QByteArray before = [&] {
        QFile f(plainFile);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    db.ValidateDatabase(plainFile); // not a zip container: nothing happens
    QFile f(plainFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);

    const QString folder = dir.filePath(QStringLiteral("docs"));
    QDir().mkpath(folder);
    for (const char* name : {"_database.frld", "aaaaaaaabbbbccccddddeeeeeeeeeeee", "stray"}) {
        // The file object goes out of scope in each round, so the empty file is closed before the
        // folder is checked.
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    db.ValidateDatabaseOnDisk(folder);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
              (QStringList{"_database.frld", "aaaaaaaabbbbccccddddeeeeeeeeeeee"}));
}

TEST(PassFile, WriteDebugShowsNoTexts)
{
    QTemporaryDir dir;
    auto db = RichDatabase();
    const QString path = dir.filePath(QStringLiteral("debug.txt"));
    db->WriteDebug(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.startsWith("icons\nicon:"));
    EXPECT_TRUE(text.contains("passwords\ngroup:"));
    EXPECT_TRUE(text.contains("FGlobalFields1"));
    // "Team vault" is the database comment and "Entry" starts the names given by AddKind. The dump
    // may show structure but neither of these texts.
    EXPECT_FALSE(text.contains("Team vault"));
    EXPECT_FALSE(text.contains("Entry"));
}

TEST(DatabaseFiles, DetectStreamFileType)
{
    struct Case {
        QByteArray bytes;
        TFileType type;
    };
    // The literals are split after an escape such as \x0E because a hexadecimal escape takes in
    // the digits that follow, and F and e are such digits. Explicit lengths keep the zero bytes.
    // The case of the root tag decides between ftFRLD and ftFRLX.
    const Case cases[] = {
        {QByteArray("PK\0\0\0\0\0\0\0\0", 10), ftFRLE},
        {QByteArray(), ftUnknown},
        {QByteArray("\x0E" "FRL legacy"), ftFRL},
        // The legacy magic in any case; every other first byte pair is unknown.
        {QByteArray("\x0E" "frl file v.6.0"), ftFRL},
        {QByteArray("\x0E" "GRL File"), ftUnknown},
        {QByteArray("\x0E" "e"), ftUnknown},
        {QByteArray("\x0E" "\xC6"), ftUnknown},
        {QByteArray("\x0D" "FRL File"), ftUnknown},
        {QByteArray("\x0F" "frl file"), ftUnknown},
        {QByteArray("\x00" "F", 2), ftUnknown},
        {QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\"?><passwordfile>"), ftFRLD},
        {QByteArray("<PASSWORDFILE>"), ftFRLX},
        {QByteArray(70, ' ') + "<passwordfile>", ftUnknown},
    };
    for (const Case& c : cases) {
        QByteArray bytes = c.bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        // Detection starts with the position at the end, so it has to go back to the beginning
        // itself. It must also leave the stream at 0, ready for a reader.
        buffer.seek(bytes.size());
        EXPECT_EQ(DetectStreamFileType(buffer), c.type) << c.bytes.constData();
        EXPECT_EQ(buffer.pos(), 0);
    }
    EXPECT_ANY_THROW(DetectFileType(QStringLiteral("/nonexistent/db.frld")));
}
