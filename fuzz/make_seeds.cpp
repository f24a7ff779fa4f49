// Writes the seed corpora beside the targets with the project's own writers:
//   fl_fuzz_seeds <fuzz folder>
// Run it again after a writer changes; the hand-made seeds (CSV and XML exports, language and
// INI texts) are copied from the test fixtures or written here as they stand.
#include "FuzzSupport.h"
#include "model/flBuiltinKeys.h"
#include "model/flIconItems.h"
#include "model/flComponentStream.h"
#include "model/flLegacyFile.h"
#include "model/flPassFileIO.h"
#include "model/flPropertyTables.h"
#include "model/flProtectedValues.h"
#include "model/flZipFile.h"
#include "passkeys/flBase64Url.h"
#include "passkeys/flPasskeys.h"
#include "services/flIniFile.h"
#include "services/flSettingsContainer.h"
#include "tools/flOptionsEnvironment.h"
#include "tools/flOptionsFile.h"
#include "services/flOptions.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <cstdio>
#include <functional>

namespace {

// Set once by main from the command line. Put and Fixture build their paths on it, so neither may
// run before that.
QString gRoot;

// Writes one seed to corpus/<target>/<name> under the root, making the folder when it is absent
// and replacing a file of that name. Names must therefore differ within a target, or the later
// seed overwrites the earlier. A failed open or a short write ends the program with code 1; seeds
// already written stay, and files left from earlier runs are not removed.
void Put(const char* target, const char* name, const QByteArray& bytes)
{
    const QString dir = gRoot + QStringLiteral("/corpus/") + QLatin1String(target);
    QDir().mkpath(dir);
    QFile f(dir + QLatin1Char('/') + QLatin1String(name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s/%s\n", target, name);
        std::exit(1);
    }
}

// Reads a file from tests/data beside the fuzz folder, which is why the program's argument must be
// the fuzz folder inside the source tree. A missing fixture ends the program with code 1 instead
// of leaving an empty seed.
QByteArray Fixture(const QString& relative)
{
    QFile f(gRoot + QStringLiteral("/../tests/data/") + relative);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "missing fixture %s\n", qPrintable(relative));
        std::exit(1);
    }
    return f.readAll();
}

// Puts one selector byte before the seed, for targets that choose their mode by the first input
// byte. The legacy target, for example, tests its lowest bit: 0 reads the rest as a whole file, 1
// wraps it as a decrypted stream.
QByteArray Sel(int selector, const QByteArray& bytes) { return QByteArray(1, char(selector)) + bytes; }

// Builds a new database on each call: one folder holding an entry for each of the first three
// TInfoClass values and a fourth with a field, a TAN and a secret. Favourites, a category and an
// access right are filled too, so the seeds made from it carry these lists with content.
std::unique_ptr<TPassFile> SmallDatabase()
{
    auto db = std::make_unique<TPassFile>();
    db->Comments = QStringLiteral("Team vault");
    db->Hint = QStringLiteral("the usual");
    TInfo2Item* folder = db->Passwords().Add();
    folder->SetIsGroup(true);
    folder->SetID(QStringLiteral("Folder"));
    for (int k = 0; k < 3; ++k) {
        TInfo2Item* e = folder->SubItems().AddEntry(static_cast<TInfoClass>(k));
        // The ampersand and angle brackets must be escaped in XML, and the password below has a
        // letter outside ASCII, so the saved seeds hold both cases.
        e->SetID(QStringLiteral("Entry %1 & <x>").arg(k));
        e->SetLogin(QStringLiteral("user%1").arg(k));
        e->SetPass(QStringLiteral("pässword %1").arg(k));
        e->SetURL(QStringLiteral("https://site%1.example").arg(k));
        // An XML parser turns a literal CR LF into a single LF, so this comment is a case where
        // the writer's treatment of line breaks matters.
        e->SetComment(QStringLiteral("line one\r\nline two"));
    }
    TInfo2Item* rich = folder->SubItems().AddEntry(icPassword);
    rich->SetID(QStringLiteral("Rich"));
    TPswField* f = rich->Fields().Add();
    f->SetName(QStringLiteral("PIN"));
    f->SetValue(QStringLiteral("1234"));
    rich->TANs().Add()->SetValue(QStringLiteral("tan-1"));
    rich->SetSecret(QStringLiteral("JBFHX9CSUMMI2IFV"));
    // Favourites refer to an entry by its fingerprint, so the entry has to exist before this line.
    db->Favorites << rich->FingerPrint();
    db->Categories << QStringLiteral("Work");
    TFRDAccessRights* r = db->AccessPermissions().Add();
    r->ID = QStringLiteral("perm1");
    r->UserID = QStringLiteral("bob");
    db->Loaded();
    return db;
}

// Builds a container in a scratch file, because the archive class works on a path, and returns its
// bytes. An empty archive is written first so that there is one to open for modification.
QByteArray Zip(const QByteArray& database, const QByteArray& document)
{
    const QString path = fl::fuzz::ScratchFile(QStringLiteral("seed.frle"), TZipArchive::EmptyArchive());
    {
        // The inner scope ends the archive object after Commit and before the file is opened again
        // for reading.
        TZipArchive zip(path, TZipArchive::zmModify);
        zip.Add(QStringLiteral("_database.frld"), database);
        zip.Add(QStringLiteral("0123456789abcdef0123456789abcdef"), document);
        zip.Add(QStringLiteral(".offline"), QByteArray("journal"), true);
        zip.Commit();
    }
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

QByteArray Encrypted(const QByteArray& plain, TEncryptionType mode)
{
    // QBuffer needs a modifiable array, hence the copy of the input. It writes straight into out,
    // which is complete once the call returns, without closing dst.
    QByteArray in = plain, out;
    QBuffer src(&in), dst(&out);
    src.open(QIODevice::ReadOnly);
    dst.open(QIODevice::WriteOnly);
    EncryptDocumentStream(src, dst, fl::fuzz::FixedKey(), mode);
    return out;
}

// A change the server pushes: code, object pick, data pick and name/result bytes, then the raw
// data and, after 00 FE 00, the raw object (see serverpush_fuzz.cpp).
QByteArray Push(char code, char object, char data, const QByteArray& rawData = {}, const QByteArray& rawObject = {},
                char variant = 'A')
{
    // The array has no terminating NUL, so its length of 4 is passed on the next line.
    const char head[] = {code, object, data, variant};
    QByteArray out(head, 4);
    out += rawData;
    // The marker starts with a NUL, so its length is given; measured as a C string it would be
    // empty. Without a raw object the marker is left out too.
    if (!rawObject.isEmpty()) out += QByteArray("\0\xfe\0", 3) + rawObject;
    return out;
}

// One item as the server sends it: a clear database holding only that item.
QByteArray OneItem(const std::function<void(TInfo2Items&)>& fill)
{
    TPassFile db;
    fill(db.Passwords());
    return db.SaveToBytes(false, TKey256{});
}

// Adds an entry with a chosen fingerprint, so that a push can name an item the fixture has, such
// as {E1}, or a new one, such as {N1}. The password follows from the name: "imap" gives
// "pushed-imap". The item returned is already in the list, and callers go on changing it there.
TInfo2Item* Entry(TInfo2Items& in, const char* fp, const char* name)
{
    TInfo2Item* e = in.AddEntry(icPassword);
    e->SetFingerPrint(QString::fromLatin1(fp));
    e->SetID(QString::fromLatin1(name));
    e->SetLogin(QStringLiteral("bert"));
    e->SetPass(QStringLiteral("pushed-") + QString::fromLatin1(name));
    return e;
}

// Adds a folder with a chosen fingerprint; callers put its content in through SubItems of the item
// returned.
TInfo2Item* Folder(TInfo2Items& in, const char* fp, const char* name)
{
    TInfo2Item* f = in.Add();
    f->SetIsGroup(true);
    f->SetFingerPrint(QString::fromLatin1(fp));
    f->SetID(QString::fromLatin1(name));
    return f;
}

void PushSeeds()
{
    // Picks: A..G the fixture's {F1} {F2} {E1} {E2} {E3} {T1} {B1}, H..N two of them, O nothing,
    // P the icon's number, later letters the raw field. Codes from A: update item, create item,
    // create folder, update folder, rename, move, import, entry deleted, folder deleted, delete
    // items, to the bin, from the bin, add icon, delete icon, add and delete generator template.
    const QByteArray imap = OneItem([](TInfo2Items& l) { Entry(l, "{E1}", "imap")->SetURL("https://imap.example/"); });
    // Read by the table above: A updates an item, C picks {E1}, z takes the data from the raw
    // field. The seed is the four bytes "ACzA" followed by the clear database that holds {E1}.
    Put("serverpush", "update-entry", Push('A', 'C', 'z', imap));
    // D picks {E2} while the item sent is still {E1}, so the object and the data disagree.
    Put("serverpush", "update-entry-other-id", Push('A', 'D', 'z', imap));
    // The variant is 65 + 56 = 121, the letter y. This seed and the two after it repeat the first
    // one and differ from it in the variant byte alone.
    Put("serverpush", "update-entry-refused", Push('A', 'C', 'z', imap, {}, char('A' + 56)));
    Put("serverpush", "update-other-database", Push('A', 'C', 'z', imap, {}, 'H'));
    Put("serverpush", "update-name-case", Push('A', 'C', 'z', imap, {}, 'G'));
    Put("serverpush", "create-entry", Push('B', 'B', 'z', OneItem([](TInfo2Items& l) { Entry(l, "{N1}", "new"); })));
    Put("serverpush", "create-folder",
        Push('C', 'A', 'z', OneItem([](TInfo2Items& l) { Entry(Folder(l, "{N2}", "Sub")->SubItems(), "{N3}", "in"); })));
    // The object pick O names nothing, so this item is created without naming a folder.
    Put("serverpush", "create-template", Push('C', 'O', 'z', OneItem([](TInfo2Items& l) {
        TInfo2Item* t = Entry(l, "{N4}", "Licence");
        t->SetIsTemplate(true);
    })));
    Put("serverpush", "update-folder",
        Push('D', 'B', 'z', OneItem([](TInfo2Items& l) { Folder(l, "{F2}", "Post")->SetComment("moved"); })));
    Put("serverpush", "rename-folder", Push('E', 'A', 'z', "Office"));
    Put("serverpush", "move-entry", Push('F', 'C', 'A'));
    Put("serverpush", "move-folder-top", Push('F', 'B', 'O'));
    // Object A is {F1} and data B is {F2}: the folder is to move into the other one, where the
    // seed before moves {F2} to nothing.
    Put("serverpush", "move-folder-into-child", Push('F', 'A', 'B'));
    // Mixes new items with {E3}, whose fingerprint the fixture already has, so one import meets
    // both cases.
    Put("serverpush", "import", Push('G', 'A', 'z', OneItem([](TInfo2Items& l) {
        Entry(Folder(l, "{N5}", "mail")->SubItems(), "{N6}", "smtp");
        Entry(l, "{E3}", "router");
        Entry(l, "{N7}", "printer");
    })));
    Put("serverpush", "entry-deleted", Push('H', 'C', 'O'));
    Put("serverpush", "folder-deleted", Push('I', 'A', 'O'));
    Put("serverpush", "delete-items", Push('J', 'J', 'O', "reason"));
    Put("serverpush", "to-bin", Push('K', 'H', 'O'));
    Put("serverpush", "from-bin", Push('L', 'G', 'O'));
    {
        TIconItem icon(nullptr);
        QImage small(16, 16, QImage::Format_ARGB32);
        small.fill(qRgb(200, 100, 50));
        icon.SetIcon(small, true);
        icon.SetIcon(small.scaled(32, 32), false);
        QBuffer b;
        b.open(QIODevice::WriteOnly);
        icon.SaveToStream(b);
        // The icon's CRC travels as decimal digits in the raw object. It is read after both image
        // sizes have been set.
        Put("serverpush", "add-icon", Push('M', 'z', 'z', b.data(), QByteArray::number(icon.CRC)));
    }
    Put("serverpush", "delete-icon", Push('N', 'P', 'O'));
    {
        TGenTemplate gen;
        gen.ID = QStringLiteral("{G2}");
        gen.TemplateName = QStringLiteral("Digits");
        QByteArray xml;
        gen.SaveToXml(xml);
        Put("serverpush", "add-generator-template", Push('O', 'z', 'z', xml, "{G2}"));
        // Sends the same XML, whose ID is {G2}, under the object {G1}, so the two ids differ here
        // and agree in the seed above.
        Put("serverpush", "replace-generator-template", Push('O', 'z', 'z', xml, "{G1}"));
    }
    Put("serverpush", "delete-generator-template", Push('P', 'z', 'O', {}, "{G1}"));
}
} // namespace

// Returns 2 on a wrong argument count; a seed that cannot be written or a missing fixture exits
// with 1 from the helpers. The root is set before the first helper runs.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fl_fuzz_seeds <fuzz folder>\n");
        return 2;
    }
    gRoot = QString::fromLocal8Bit(argv[1]);
    // The frlx and legacy targets open their input with this same key. Seeds encrypted with
    // another key would stop at the cipher and not reach the readers behind it.
    const TKey256 key = fl::fuzz::FixedKey();
    auto db = SmallDatabase();
    TPassFile empty;
    const QByteArray clear = db->SaveToBytes(false, key);
    const QByteArray encrypted = db->SaveToBytes(true, key);

    Put("xml", "database.xml", clear);
    Put("xml", "small.xml", "<?xml version=\"1.0\"?><a b=\"1\">t&amp;<c/><![CDATA[x]]><!-- n --></a>");
    Put("entry", "fields.xml",
        "<item><fields><field><name>PIN</name><value>1</value><type>1</type></field></fields>"
        "<tans><tan><value>7</value></tan></tans></item>");
    Put("database", "clear.frld", clear);
    Put("database", "encrypted.frld", encrypted);
    Put("database", "empty.frld", empty.SaveToBytes(false, key));
    // The header probes look only at the front of a file, so the first 4096 bytes are enough; a
    // shorter file is kept whole.
    Put("header", "encrypted.frld", encrypted.left(4096));
    Put("header", "legacy.frl", fl::fuzz::LegacyFileOf(*db).left(4096));
    Put("component", "database.dfm", fl::fuzz::ComponentStreamOf(*db));
    Put("component", "header.dfm", [&] {
        TPassFileHeader h;
        h.AssignFromPassFile(*db);
        return h.SaveToBytes();
    }());
    {
        auto legacyDb = SmallDatabase();
        Put("legacy", "file.frl", Sel(0, fl::fuzz::LegacyFileOf(*legacyDb)));
        // Selector 1 makes the legacy target wrap this stream in a valid file itself, so the bare
        // stream is stored here.
        Put("legacy", "stream.dfm", Sel(1, fl::fuzz::ComponentStreamOf(*legacyDb)));
    }
    Put("zip", "container.frle", Zip(encrypted, Encrypted("document text", etAES_ECB)));
    Put("zip", "empty.frle", TZipArchive::EmptyArchive());
    Put("frlx", "plain.frlx", Fixture(QStringLiteral("frlx/plain.frlx")));
    Put("cipher", "base64", Sel(0, "SGVsbG8gd29ybGQ="));
    Put("cipher", "ecb", Sel(1, AESCryptBytes("some text", key.data(), 32, etAES_ECB, true)));
    Put("cipher", "setting", Sel(4, EncryptSettingString(QStringLiteral("secret")).toLatin1()));
    {
        QByteArray s = "entries", out;
        QBuffer a(&s), b(&out);
        a.open(QIODevice::ReadOnly);
        b.open(QIODevice::WriteOnly);
        AESStreamBuiltInKey(a, b, true);
        Put("fav", "file.fav", Sel(0, out));
    }
    Put("fav", "text.fav", Sel(1, "{6A2F-1}\r\n{6A2F-2}\r\n"));
    Put("fav", "utf8.fav", Sel(1, "\xEF\xBB\xBFgr\xC3\xBC\xC3\x9F\r\nzwei\n"));
    // The length 3 is needed because the third byte is NUL; taken as a C string the prefix would
    // lose it.
    Put("otp", "sha1", QByteArray("\x06\x1e\x00", 3) + "JBFHX9CSUMMI2IFV");
    Put("otp", "sha256", QByteArray("\x08\x3c\x01", 3) + "jbsw y3dp ehpk 3pxp====");

    {
        class Probe : public TFLPasskeyBase {};
        // These are the COSE numbers of ES256, EdDSA and RS256. The algorithm is set before the
        // pair is generated, since it decides the kind of key. Each run makes new pairs, so these
        // seeds change every time.
        for (int alg : {-7, -8, -257}) {
            Probe p;
            p.SetCoseAlgorithm(alg);
            p.GenerateKeyPair();
            const QByteArray name = QByteArray::number(-alg);
            // The sign is dropped for the file name: -257 gives "private257". The joined name is a
            // temporary that lives until Put returns, so passing its pointer is valid.
            Put("passkeykey", ("private" + name).constData(), Sel(0, p.GetPrivateKeyString().toUtf8()));
            Put("passkeykey", ("public" + name).constData(), Sel(0, p.GetPublicKeyString().toUtf8()));
            Put("cbor", ("cose" + name).constData(), p.EncodeCoseKey());
        }
    }

    {
        TSettingsContainer settings;
        settings.AppsToIgnore << QStringLiteral("ignored.example");
        QByteArray file;
        QBuffer b(&file);
        b.open(QIODevice::WriteOnly);
        settings.SaveToStream(b);
        Put("settings", "file.appdata", Sel(0, file));
        Put("settings", "body.xml", Sel(1, settings.BuildXml()));
    }
    // The doubled backslashes put the characters \r\n into the file as text, an escape for the
    // parser and not a line break.
    Put("language", "german.sib",
        "FLSIB 1\n; German texts\n[TdmStorage]\nIDS_84.2=Schwach\nstrsCopied.2=%s kopiert.\\r\\nWeiter\n");
    // The literal is split after the byte order mark because F is a hex digit: joined, "\xBFF"
    // would be read as one escape.
    Put("language", "bom.sib", "\xEF\xBB\xBF" "FLSIB 1\r\n[TfrmMain]\r\nCaption.1=Main\r\n# c\r\n");
    Put("ini", "options.ini", Sel(0, Fixture(QStringLiteral("options/roundtrip.cfg"))));
    Put("ini", "odd.ini", Sel(0, "\xEF\xBB\xBF; note\r\n[Main]\r\n Key = value \r\nx%3Dy=1\n[]\nA=$1F\r\n"));
    // Holds the two values the ini target reads through the registry class: Version in the
    // nameless section and Language in Settings.
    Put("ini", "registry.ini", Sel(1, "[]\r\nVersion=19\r\n[Settings]\r\nLanguage=2\r\n"));
    Put("options", "frlkeep.cfg", Fixture(QStringLiteral("options/roundtrip.cfg")));
    Put("options", "DefSettings.ini", Fixture(QStringLiteral("options/DefSettings.ini")));

    // The position in this array becomes the selector byte, so the order must match the exchange
    // target's numbering. A new file also needs the loop's limit of 9 raised and the parser seed
    // below, which uses selector 9, moved on.
    const char* exchange[] = {"anypassword.csv",   "dashlane.csv",    "keeper.csv",
                              "msecure.csv",       "roboform.csv",    "splashid.csv",
                              "passwordagent.xml", "passwordsafe.xml", "stickypassword.xml"};
    for (int i = 0; i < 9; ++i)
        Put("exchange", exchange[i], Sel(i, Fixture(QStringLiteral("exchange/") + QLatin1String(exchange[i]))));
    Put("exchange", "parser.csv", Sel(9, "a;b;\"c\"\"d\"\r\n1,2,\"multi\nline\",4\n"));
    PushSeeds();
    return 0;
}
