// Writes the seed corpora beside the targets with the project's own writers:
//   fl_fuzz_seeds <fuzz folder>
// Run it again after a writer changes; the hand-made seeds (CSV and XML exports, language and
// INI texts) are copied from the test fixtures or written here as they stand.
#include "FuzzSupport.h"
#include "model/flBuiltinKeys.h"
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
#include <cstdio>

namespace {

QString gRoot;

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

QByteArray Fixture(const QString& relative)
{
    QFile f(gRoot + QStringLiteral("/../tests/data/") + relative);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "missing fixture %s\n", qPrintable(relative));
        std::exit(1);
    }
    return f.readAll();
}

QByteArray Sel(int selector, const QByteArray& bytes) { return QByteArray(1, char(selector)) + bytes; }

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
        e->SetID(QStringLiteral("Entry %1 & <x>").arg(k));
        e->SetLogin(QStringLiteral("user%1").arg(k));
        e->SetPass(QStringLiteral("pässword %1").arg(k));
        e->SetURL(QStringLiteral("https://site%1.example").arg(k));
        e->SetComment(QStringLiteral("line one\r\nline two"));
    }
    TInfo2Item* rich = folder->SubItems().AddEntry(icPassword);
    rich->SetID(QStringLiteral("Rich"));
    TPswField* f = rich->Fields().Add();
    f->SetName(QStringLiteral("PIN"));
    f->SetValue(QStringLiteral("1234"));
    rich->TANs().Add()->SetValue(QStringLiteral("tan-1"));
    rich->SetSecret(QStringLiteral("JBSWY3DPEHPK3PXP"));
    db->Favorites << rich->FingerPrint();
    db->Categories << QStringLiteral("Work");
    TFRDAccessRights* r = db->AccessPermissions().Add();
    r->ID = QStringLiteral("perm1");
    r->UserID = QStringLiteral("bob");
    db->Loaded();
    return db;
}

QByteArray Zip(const QByteArray& database, const QByteArray& document)
{
    const QString path = fl::fuzz::ScratchFile(QStringLiteral("seed.frle"), TZipArchive::EmptyArchive());
    {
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
    QByteArray in = plain, out;
    QBuffer src(&in), dst(&out);
    src.open(QIODevice::ReadOnly);
    dst.open(QIODevice::WriteOnly);
    EncryptDocumentStream(src, dst, fl::fuzz::FixedKey(), mode);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fl_fuzz_seeds <fuzz folder>\n");
        return 2;
    }
    gRoot = QString::fromLocal8Bit(argv[1]);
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
    Put("otp", "sha1", QByteArray("\x06\x1e\x00", 3) + "JBSWY3DPEHPK3PXP");
    Put("otp", "sha256", QByteArray("\x08\x3c\x01", 3) + "jbsw y3dp ehpk 3pxp====");

    {
        class Probe : public TFLPasskeyBase {};
        for (int alg : {-7, -8, -257}) {
            Probe p;
            p.SetCoseAlgorithm(alg);
            p.GenerateKeyPair();
            const QByteArray name = QByteArray::number(-alg);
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
    Put("language", "german.sib",
        "FLSIB 1\n; German texts\n[TdmStorage]\nIDS_84.2=Schwach\nstrsCopied.2=%s kopiert.\\r\\nWeiter\n");
    Put("language", "bom.sib", "\xEF\xBB\xBF" "FLSIB 1\r\n[TfrmMain]\r\nCaption.1=Main\r\n# c\r\n");
    Put("ini", "options.ini", Sel(0, Fixture(QStringLiteral("options/roundtrip.cfg"))));
    Put("ini", "odd.ini", Sel(0, "\xEF\xBB\xBF; note\r\n[Main]\r\n Key = value \r\nx%3Dy=1\n[]\nA=$1F\r\n"));
    Put("ini", "registry.ini", Sel(1, "[]\r\nVersion=19\r\n[Settings]\r\nLanguage=2\r\n"));
    Put("options", "frlkeep.cfg", Fixture(QStringLiteral("options/roundtrip.cfg")));
    Put("options", "DefSettings.ini", Fixture(QStringLiteral("options/DefSettings.ini")));

    const char* exchange[] = {"anypassword.csv",   "dashlane.csv",    "keeper.csv",
                              "msecure.csv",       "roboform.csv",    "splashid.csv",
                              "passwordagent.xml", "passwordsafe.xml", "stickypassword.xml"};
    for (int i = 0; i < 9; ++i)
        Put("exchange", exchange[i], Sel(i, Fixture(QStringLiteral("exchange/") + QLatin1String(exchange[i]))));
    Put("exchange", "parser.csv", Sel(9, "a;b;\"c\"\"d\"\r\n1,2,\"multi\nline\",4\n"));
    return 0;
}
