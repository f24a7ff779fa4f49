// The header's fingerprint is the PBKDF2 salt: open, save and open again must keep a database
// openable with its password, also when its header once carried no fingerprint.
#include "model/FileFunctions.h"
#include "model/flCurFile.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "model/flPassFileIO.h"
#include "model/flZipFile.h"
#include "platform/flExceptions.h"
#include "platform/flFileUtils.h"
#include "../support/FileBytes.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kPassword = QStringLiteral("Correct horse 7");
const QByteArray kDocument = QByteArrayLiteral("document body\n");

// Entry order matters here: the login entry lands at index 0 and the document entry at index 1,
// and the helpers below read both by position.
std::unique_ptr<TPassFile> Sample(const QString& title)
{
    auto db = std::make_unique<TPassFile>();
    db->KDFType = kdfPBKDF2;
    db->EncType = etAES_CBC;
    db->Hint = QStringLiteral("the usual one");
    TInfo2Item* e = db->Passwords().Add();
    e->SetID(title);
    e->SetLogin(QStringLiteral("alice"));
    e->SetPass(QStringLiteral("s3cret"));
    db->Passwords().AddEntry(icDocument)->SetID(QStringLiteral("Scan"));
    return db;
}

// Holds only for databases built by Sample or loaded from its files, where the document entry was
// added second.
const TInfo2Item* Document(const TPassFile& db)
{
    return db.Passwords()[1];
}

// A failed ASSERT_EQ returns from this helper only, so the indexing below is never reached with a
// wrong count, but the calling test still runs on.
void ExpectValues(const TPassFile& db, const QString& title)
{
    ASSERT_EQ(db.Passwords().Count(), 2);
    EXPECT_EQ(db.Passwords()[0]->ID(), title);
    EXPECT_EQ(db.Passwords()[0]->GetLogin(), QStringLiteral("alice"));
    EXPECT_EQ(db.Passwords()[0]->GetPass(), QStringLiteral("s3cret"));
    EXPECT_EQ(db.Hint, QStringLiteral("the usual one"));
    EXPECT_EQ(db.KDFType, kdfPBKDF2);
}

// Encrypts with the same cipher Sample sets as EncType, so the result can stand as the document
// member beside that database.
QByteArray EncryptedDocument(const TKey256& key)
{
    // QBuffer works on a non-const array it does not own, hence the copy of the constant. Both
    // arrays are declared before the buffers and so outlive them.
    QByteArray plain = kDocument, out;
    QBuffer in(&plain), dest(&out);
    in.open(QIODevice::ReadOnly);
    dest.open(QIODevice::WriteOnly);
    EncryptDocumentStream(in, dest, key, etAES_CBC);
    return out;
}

// A database file as the earlier writer left it: keyed with the empty salt, and the header's
// fingerprint element empty. For a zip container the document is keyed the same way.
void WriteEmptyFingerprintFile(const QString& path, TFileType kind, const TPassFile& db)
{
    // The empty QString is the salt. Every other input of the key matches a normal file, so the
    // salt is the only thing that sets it apart.
    const TKey256 key = MakeFileKey(kPassword, nullptr, kdfPBKDF2, QString(), db.KDFIterations);
    const QByteArray marked = "<fingerprint>" + db.FingerPrint.toLatin1() + "</fingerprint>";
    QByteArray bytes = db.SaveToBytes(true, key);
    // Proves that the replacement below will hit. Without it a changed header layout would leave
    // the fingerprint in place, and the tests would run on an ordinary file. The element is
    // blanked in the finished bytes because SaveToBytes throws on an empty fingerprint under
    // PBKDF2.
    ASSERT_TRUE(bytes.contains(marked));
    bytes.replace(marked, "<fingerprint></fingerprint>");
    if (kind == ftFRLD) {
        WriteAll(path, bytes);
        return;
    }
    TZipArchive zip(path, TZipArchive::zmCreate);
    zip.Add(kZipDatabaseMember, bytes);
    zip.Add(Document(db)->GetDocumentNameInDB(), EncryptedDocument(key));
    zip.Add(kZipJournalMember, QByteArrayLiteral("journal"), true);
    zip.Commit();
}

QByteArray LoadedDocument(const TCurFile& cur, const TPassFile& db)
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    cur.LoadDocumentFromDB(*Document(db), b);
    return out;
}

// Sets just the kind and the path. Key and salt stay at their defaults, so whatever a test finds
// in them after opening was put there by the open.
TCurFile Record(const QString& path, TFileType kind)
{
    TCurFile cur;
    cur.FileType = kind;
    cur.LocalFileName = path;
    return cur;
}

// The parameter picks the container, and each test gets its own temporary directory, so the files
// of one run never meet those of another.
class EmptyFingerprint : public ::testing::TestWithParam<TFileType> {
protected:
    QTemporaryDir dir;
    QString Path() const
    {
        return dir.filePath(GetParam() == ftFRLE ? QStringLiteral("db.frle") : QStringLiteral("db.frld"));
    }
};

TEST_P(EmptyFingerprint, OpenSaveOpenKeepsTheFileOpenable)
{
    const TFileType kind = GetParam();
    WriteEmptyFingerprintFile(Path(), kind, *Sample(QStringLiteral("Bank")));

    TCurFile cur = Record(Path(), kind);
    auto db = OpenDatabaseWithPassword(cur, kPassword, nullptr);
    ExpectValues(*db, QStringLiteral("Bank"));
    // Must come before the salt comparison: two empty strings would also be equal.
    ASSERT_FALSE(db->FingerPrint.isEmpty());
    EXPECT_EQ(cur.KDFSalt, db->FingerPrint) << "the key now follows the fingerprint";
    if (kind == ftFRLE) {
        // The helper encrypted the document under the empty-salt key, while the record now holds
        // the fingerprint as its salt. The document has to stay readable in this state, before any
        // save.
        EXPECT_EQ(LoadedDocument(cur, *db), kDocument);
    }

    SaveDatabaseFile(cur, *db);

    // A new record shares nothing with the first one, so opening succeeds only if the saved file
    // itself leads from the password to the right key.
    TCurFile again = Record(Path(), kind);
    auto reopened = OpenDatabaseWithPassword(again, kPassword, nullptr);
    ExpectValues(*reopened, QStringLiteral("Bank"));
    EXPECT_EQ(again.KDFSalt, db->FingerPrint) << "the header carries the salt the file is keyed with";
    EXPECT_EQ(reopened->FingerPrint, db->FingerPrint);
    EXPECT_TRUE(SameKey256(again.Key, cur.Key));
    if (kind == ftFRLE) {
        EXPECT_EQ(LoadedDocument(again, *reopened), kDocument);
        TZipArchive zip(Path(), TZipArchive::zmRead);
        EXPECT_EQ(zip.Read(kZipJournalMember), QByteArrayLiteral("journal"));
    }
    TCurFile wrong = Record(Path(), kind);
    EXPECT_THROW(OpenDatabaseWithPassword(wrong, QStringLiteral("wrong"), nullptr), Exception);
}

TEST_P(EmptyFingerprint, ReadOnlyRecordIsNotRekeyedAndItsSaveIsRefused)
{
    const TFileType kind = GetParam();
    WriteEmptyFingerprintFile(Path(), kind, *Sample(QStringLiteral("Bank")));
    const QByteArray before = ReadAll(Path());

    TCurFile cur = Record(Path(), kind);
    // Has to be set before opening, since the open is what moves a writable record to the
    // fingerprint's salt.
    cur.IsReadOnly = true;
    auto db = OpenDatabaseWithPassword(cur, kPassword, nullptr);
    EXPECT_TRUE(cur.KDFSalt.isEmpty());
    EXPECT_EQ(ReadAll(Path()), before) << "opening writes nothing";
    if (kind == ftFRLE) {
        EXPECT_EQ(LoadedDocument(cur, *db), kDocument);
    }

    // A key made with another salt than the fingerprint would write a file that never opens.
    cur.IsReadOnly = false;
    // A try block rather than EXPECT_THROW, because the message is checked too. FAIL returns from
    // the test instead of throwing, so the catch cannot swallow it.
    try {
        SaveDatabaseFile(cur, *db);
        FAIL() << "saved under a key that does not belong to the fingerprint";
    } catch (const EFLException& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("not saved"))) << e.Message().toStdString();
    }
    EXPECT_EQ(ReadAll(Path()), before);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EmptyFingerprint, ::testing::Values(ftFRLD, ftFRLE));

TEST(KeySalt, DatabaseMadeInCodeCarriesItsSaltFromTheStart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("new.frld"));
    auto db = Sample(QStringLiteral("Mail"));
    ASSERT_FALSE(db->FingerPrint.isEmpty()) << "made before Loaded, it already has its fingerprint";

    // As a new-database road does: the key from the database's own fingerprint.
    TCurFile cur = Record(path, ftFRLD);
    // Type and salt go in before KeyFromPassword, which is handed neither of them as an argument.
    cur.KDFType = kdfPBKDF2;
    cur.KDFSalt = db->FingerPrint;
    cur.Key = cur.KeyFromPassword(kPassword, nullptr);
    SaveDatabaseFile(cur, *db);
    EXPECT_TRUE(ReadAll(path).contains("<fingerprint>" + db->FingerPrint.toLatin1() + "</fingerprint>"));

    // Round 0 opens the file saved above and writes it again; round 1 opens what round 0 wrote.
    // The fingerprint must match the first one both times, as a new one would change the salt.
    for (int round = 0; round < 2; ++round) {
        TCurFile open = Record(path, ftFRLD);
        auto loaded = OpenDatabaseWithPassword(open, kPassword, nullptr);
        ExpectValues(*loaded, QStringLiteral("Mail"));
        EXPECT_EQ(loaded->FingerPrint, db->FingerPrint);
        SaveDatabaseFile(open, *loaded);
    }

    // The writer never puts out an empty fingerprint under PBKDF2.
    db->FingerPrint.clear();
    // The refusal hangs on the first argument: with true the empty fingerprint throws, with false
    // the same database is written.
    EXPECT_THROW(db->SaveToBytes(true, cur.Key), EFLException);
    EXPECT_NO_THROW(db->SaveToBytes(false, cur.Key));
}

// ---- a kill in the middle of a save leaves the old or the new file ------------------------------

int gKillStage = -1;

// The initial -1 matches neither stage used below, so the hook does nothing until a stage is
// chosen. SIGKILL cannot be caught, so no cleanup or destructor runs in the dying process.
void KillAtStage(int stage)
{
    if (stage == gKillStage) ::raise(SIGKILL);
}

// Each case saves in a forked child that dies at the given stage, then the parent opens what is
// left. A kill at stage 0 must leave "Old", one at stage 1 "New". The loop ends by saving "Old"
// again, which gives the second case its starting point.
TEST(KeySalt, KillDuringSaveLeavesOldOrNewFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("db.frld"));
    WriteEmptyFingerprintFile(path, ftFRLD, *Sample(QStringLiteral("Old")));

    const struct {
        int stage;
        const char* expected;
    } cases[] = {{0, "Old"}, {1, "New"}};
    for (const auto& c : cases) {
        TCurFile cur = Record(path, ftFRLD);
        auto db = OpenDatabaseWithPassword(cur, kPassword, nullptr);
        db->Passwords()[0]->SetID(QStringLiteral("New"));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Stage and hook are set after the fork, in the child's own memory, so the parent's
            // later save is not killed.
            gKillStage = c.stage;
            fl::SetReplaceHook(&KillAtStage);
            // No exception may leave this block, or the child would unwind into the test runner as
            // a second copy. Ending with _exit also skips the destructor of dir, which would
            // delete the directory the parent still needs.
            try {
                SaveDatabaseFile(cur, *db);
            } catch (...) {
            }
            ::_exit(3); // the hook did not fire
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that outlived the save exits with 3 and is not signaled, so it fails here
        // instead of passing as a kill.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "stage " << c.stage;

        TCurFile after = Record(path, ftFRLD);
        auto survivor = OpenDatabaseWithPassword(after, kPassword, nullptr);
        ExpectValues(*survivor, QString::fromLatin1(c.expected));
        // The next save goes through although a temporary file was left behind.
        survivor->Passwords()[0]->SetID(QStringLiteral("Old"));
        SaveDatabaseFile(after, *survivor);
        TCurFile last = Record(path, ftFRLD);
        ExpectValues(*OpenDatabaseWithPassword(last, kPassword, nullptr), QStringLiteral("Old"));
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("db.temp"))));
    }
}

} // namespace
