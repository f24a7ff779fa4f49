// The change of a database's authentication on real files: the wizard's pages and refusals, the
// new key under PBKDF2/CBC/16384, and a commit that leaves the file wholly old or wholly new.
#include "ShellTestEnv.h"

#include "model/FileFunctions.h"
#include "model/flDatabaseRekey.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "model/flPassFileIO.h"
#include "platform/flFileUtils.h"
#include "services/XPStdCtrls.h"
#include "services/flDialogTemplate.h"
#include "services/flFileStorage.h"
#include "services/flLocalPolicy.h"
#include "services/flTaskDialog.h"
#include "shell/login/flChangePass.h"
#include "shell/login/flChangePassCommit.h"
#include "../support/FileBytes.h"
#include "services/flKeyFiles.h"

#include <QBuffer>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QToolButton>

#include <csignal>
#include <utility>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kOld = QStringLiteral("old horse 7");
// The mixed case matters to the page tests, which put this password in upper case into the
// description and in lower case into the hint and expect both to be refused.
const QString kNew = QStringLiteral("New-Battery-Staple-42");
const QByteArray kDocA = QByteArrayLiteral("first scanned page\n");
// 70003 bytes against the 19 of the first document, so both a short and a long document pass
// through the re-keying.
const QByteArray kDocB = QByteArray(70000, 'b') + "end";

// Makes a key that counts up from base, for example 0x10, 0x11, 0x12 and so on. Different bases
// give different keys, which is all the tests rely on.
TKey256 KeyBytes(uint8_t base)
{
    TKey256 k{};
    for (size_t i = 0; i < k.size(); ++i) k[i] = uint8_t(base + i);
    return k;
}

// The usual path is WriteLmd for a file, Record to describe it, Open to read it and fill the
// record, RunWizard to change record and database in memory, and a commit to write them. A
// TAuthenticationState has to be taken between Open and RunWizard, as it is what a commit falls
// back on. Messages and denials are collected in place of dialogs.
class ChangePassTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        StartDataModule();
        Dir = Home.filePath(QStringLiteral("dbs"));
        QDir().mkpath(Dir);
        // Answers each dialog with Answer instead of waiting for a user. A title and a text are
        // joined as "title | text", the form in which the tests compare them.
        TTaskDialog::SetPresenter([this](TTaskDialog& d) {
            Messages << (d.Title.isEmpty() ? d.Text : d.Title + QStringLiteral(" | ") + d.Text);
            return Answer;
        });
        SetPolicyDenialPresenter([this](const QString&, const QString& text) { Denials << text; });
        // The two key files hold different keys, so giving the new one where the old one is asked
        // for must be refused.
        ASSERT_TRUE(WriteKeyFile(KeyBytes(0x10), OldKey()));
        ASSERT_TRUE(WriteKeyFile(KeyBytes(0x60), NewKey()));
    }
    void TearDown() override
    {
        // Both presenters capture this fixture and would point to a destroyed object if they
        // stayed installed.
        TTaskDialog::SetPresenter(nullptr);
        SetPolicyDenialPresenter(nullptr);
        // The policy, the step probe and the account override are global as well; left set, they
        // would reach into the next test.
        LocalPolicy().Active = false;
        RekeyStepProbe() = nullptr;
        SetUserSidOverride(QString());
        ShellTest::TearDown();
    }
    QString Path(const QString& name) const { return Dir + u'/' + name; }
    QString OldKey() const { return Path(QStringLiteral("old.flk")); }
    QString NewKey() const { return Path(QStringLiteral("new.flk")); }

    // An LMD/ECB database protected by kOld: two password entries and, in a zip container, two
    // documents. Without a header fingerprint when asked (".frld" only).
    QString WriteLmd(const QString& name, bool noFingerprint = false)
    {
        TPassFile db;
        db.Hint = QStringLiteral("the usual one");
        // The order is relied on by ExpectContent: Mail is entry 0, Bank is 1, and the documents
        // of a container follow as 2 and 3.
        for (const char* n : {"Mail", "Bank"}) {
            TInfo2Item* e = db.Passwords().AddEntry(icPassword);
            e->SetID(QString::fromLatin1(n));
            e->SetPass(QStringLiteral("pw of ") + QString::fromLatin1(n));
        }
        TCurFile rec;
        // The fresh record's default scheme derives the key; files written this way open again as
        // kdfLMD.
        rec.Key = rec.KeyFromPassword(kOld, nullptr);
        rec.LocalFileName = Path(name);
        const QString path = Path(name);
        if (name.endsWith(QStringLiteral(".frle"))) {
            TInfo2Item* a = db.Passwords().AddEntry(icDocument);
            a->SetID(QStringLiteral("Scan A"));
            TInfo2Item* b = db.Passwords().AddEntry(icDocument);
            b->SetID(QStringLiteral("Scan B"));
            // The container is saved first, with both document entries already in it, and the
            // document bytes are then added to the existing file.
            SavePassFileToZip(path, rec.Key, db);
            for (auto [item, bytes] : {std::pair{a, kDocA}, std::pair{b, kDocB}}) {
                QByteArray copy = bytes;
                QBuffer in(&copy);
                in.open(QIODevice::ReadOnly);
                rec.SaveDocumentToDB(*item, in);
            }
        } else if (noFingerprint) {
            // The fingerprint stands readable in the saved bytes, so it can be blanked after the
            // encryption. The check for it makes sure that the replacement below really finds
            // something.
            const QByteArray marked = "<fingerprint>" + db.FingerPrint.toLatin1() + "</fingerprint>";
            QByteArray bytes = db.SaveToBytes(true, rec.Key);
            EXPECT_TRUE(bytes.contains(marked));
            WriteAll(path, bytes.replace(marked, "<fingerprint></fingerprint>"));
        } else {
            SavePassFileToFile(path, rec.Key, db);
        }
        return path;
    }
    // Describes a file as not yet opened; key and scheme come later from Open. A path without a
    // file is taken as ftFRLD, so some tests use a record with nothing on disk. Each attempt to
    // open takes a new record, so nothing carries over from an earlier one.
    static TCurFile Record(const QString& path)
    {
        TCurFile f;
        f.DisplayFileName = f.LocalFileName = path;
        f.FileStorageUUID = LocalFilesStorageUUID;
        f.FileType = QFileInfo::exists(path) ? DetectFileType(path) : ftFRLD;
        return f;
    }
    // Opens as the log-in frame does; raises when the credentials do not fit.
    static std::unique_ptr<TPassFile> Open(TCurFile& rec, const QString& password, const QString& keyFile)
    {
        // Stays null without a key file, and the database is then opened by the password alone.
        std::unique_ptr<TKey256> key;
        if (!keyFile.isEmpty() && !ReadKeyFile(keyFile, key)) throw Exception(QStringLiteral("key file"));
        // The record is filled on the way: afterwards the tests read its key and scheme, and
        // documents are read through it.
        return OpenDatabaseWithPassword(rec, password, key.get());
    }
    // Entries and documents of WriteLmd, read with the record's key.
    static void ExpectContent(const TPassFile& db, const TCurFile& rec)
    {
        EXPECT_EQ(db.Passwords()[0]->ID(), QStringLiteral("Mail"));
        EXPECT_EQ(db.Passwords()[1]->GetPass(), QStringLiteral("pw of Bank"));
        if (rec.FileType != ftFRLE) return;
        // The indexes 2 and 3 below need this count. A failed ASSERT leaves only this function,
        // not the calling test.
        ASSERT_EQ(db.Passwords().Count(), 4);
        for (auto [i, bytes] : {std::pair{2, kDocA}, std::pair{3, kDocB}}) {
            QByteArray out;
            QBuffer b(&out);
            b.open(QIODevice::WriteOnly);
            // The bytes are decrypted with the record's key, so rec must be the one this database
            // was opened with.
            rec.LoadDocumentFromDB(*db.Passwords()[i], b);
            EXPECT_EQ(out, bytes);
        }
    }

    struct TNew {
        // Used directly as the index in the type list, whose order is that of the authentication
        // types.
        int Type;
        QString Password;
        bool KeyFile;
    };
    // Runs the three pages as a user does; true when the wizard finished.
    bool RunWizard(TPassFile& db, TCurFile& rec, const QString& oldPassword, const QString& oldKeyFile,
                   const TNew& n, QString& tmpdb)
    {
        TfrmChangePass form;
        // A page that refuses keeps its index, so the index after each Next tells whether the
        // wizard went on. The last page raises a warning that is answered with Answer, which is
        // mrYes unless a test changes it.
        form.Setup(&db, rec);
        form.edbOldPassword->SetText(oldPassword);
        form.cbExtKeyFileOld->setText(oldKeyFile);
        form.btnNextClick();
        if (form.PageIndex() != 1) return false;
        form.cbAuthenticationType->setCurrentIndex(n.Type);
        form.edbNewPassword->SetText(n.Password);
        form.edbRetypeNew->SetText(n.Password);
        form.cbExtKeyFile->setText(n.KeyFile ? NewKey() : QString());
        form.btnNextClick();
        if (form.PageIndex() != 2) return false;
        form.btnNextClick();
        if (form.result() != QDialog::Accepted) return false;
        // Reached only after the wizard was accepted. From here on rec describes the new key and
        // scheme, while the database file itself is still the old one until the commit.
        form.ApplyChanges(rec, tmpdb);
        return true;
    }

    QString Dir;
    QStringList Messages;
    QStringList Denials;
    int Answer = mrYes;
};

// ---- the whole change on real files -------------------------------------------------------------

TEST_F(ChangePassTest, LmdEcbToEachTypeOnlyNewCredentialsOpen)
{
    // Key file only is given a password too, and the file must later open without it.
    const TNew targets[] = {{atPasswordOnly, kNew, false}, {atPasswordAndExtKey, kNew, true}, {atExtKeyOnly, kNew, true}};
    for (const QString& name : {QStringLiteral("plain.frld"), QStringLiteral("docs.frle")}) {
        for (const TNew& n : targets) {
            SCOPED_TRACE(name.toStdString() + " to type " + std::to_string(n.Type));
            const QString path = WriteLmd(name);
            TCurFile rec = Record(path);
            auto db = Open(rec, kOld, QString());
            ASSERT_EQ(rec.KDFType, kdfLMD);
            // Has to be taken before the wizard runs, which overwrites the old key and scheme in
            // rec and db.
            const TAuthenticationState old(rec, *db);
            QString tmpdb;
            ASSERT_TRUE(RunWizard(*db, rec, kOld, QString(), n, tmpdb));
            // The name is the database's with ".tmpdb" added, for example "docs.frle.tmpdb".
            EXPECT_EQ(tmpdb, Path(name + QStringLiteral(".tmpdb")));
            // The wizard wrote the re-keyed documents only for the zip container.
            EXPECT_EQ(QFileInfo::exists(tmpdb), name.endsWith(QStringLiteral(".frle")));
            // Drops the wizard's own warning, so that what is counted below comes from the commit
            // alone.
            Messages.clear();
            ASSERT_TRUE(CommitChangePass(old, rec, *db, tmpdb));
            EXPECT_FALSE(QFileInfo::exists(tmpdb));
            EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'\n').toStdString();

            TCurFile header = Record(path);
            // Reads the scheme from the header, without any password or key.
            header.GetInfoFromFile(path);
            EXPECT_EQ(header.KDFType, kdfPBKDF2);
            EXPECT_EQ(header.EncType, etAES_CBC);
            EXPECT_EQ(header.KDFIterations, 16384);
            EXPECT_EQ(header.AuthType, n.Type);
            EXPECT_EQ(header.KDFSalt, db->FingerPrint);

            // The type takes no password, so an empty one has to do, although kNew was passed to
            // the wizard.
            const QString password = n.Type == atExtKeyOnly ? QString() : n.Password;
            TCurFile reopened = Record(path);
            auto again = Open(reopened, password, n.KeyFile ? NewKey() : QString());
            ExpectContent(*again, reopened);
            // The change of a password leaves one item in the master password history; key file
            // only leaves none.
            EXPECT_EQ(again->MPHistoryItems().Count(), n.Type == atExtKeyOnly ? 0 : 1);

            TCurFile oldWay = Record(path);
            EXPECT_ANY_THROW(Open(oldWay, kOld, QString()));
            // With a key file, the password alone must not open the database. Without one, a
            // password that is one character too long must fail.
            if (n.KeyFile) {
                TCurFile noKey = Record(path);
                EXPECT_ANY_THROW(Open(noKey, password, QString()));
            } else {
                TCurFile wrong = Record(path);
                EXPECT_ANY_THROW(Open(wrong, kNew + u'x', QString()));
            }
            // The next target writes a file of the same name and has to start from the old scheme
            // again.
            QFile::remove(path);
        }
    }
}

// Also a change of the key file alone moves the database to the current scheme.
TEST_F(ChangePassTest, KeyFileOnlyChangeSwitchesScheme)
{
    TPassFile db;
    // No such file exists; the wizard works on a record and an empty database in memory, and
    // nothing is committed.
    TCurFile rec = Record(Path(QStringLiteral("k.frld")));
    rec.AuthType = atExtKeyOnly;
    std::unique_ptr<TKey256> oldKey;
    ASSERT_TRUE(ReadKeyFile(OldKey(), oldKey));
    // The first page compares the credentials entered with this key, so it must be made from the
    // old key file.
    rec.Key = rec.KeyFromPassword(QString(), oldKey.get());
    QString tmpdb;
    ASSERT_TRUE(RunWizard(db, rec, QString(), OldKey(), {atExtKeyOnly, QString(), true}, tmpdb));
    EXPECT_EQ(rec.KDFType, kdfPBKDF2);
    EXPECT_EQ(rec.EncType, etAES_CBC);
    EXPECT_EQ(rec.KDFIterations, 16384);
    EXPECT_EQ(db.KDFType, kdfPBKDF2);
    std::unique_ptr<TKey256> newKey;
    ASSERT_TRUE(ReadKeyFile(NewKey(), newKey));
    // The key is worked out a second time from its parts: no password, the new key file, the
    // database's fingerprint as salt and 16384 rounds.
    EXPECT_EQ(rec.Key, MakeFileKey(QString(), newKey.get(), kdfPBKDF2, db.FingerPrint, 16384));
    // No zip container: the name is handed back, no file is behind it.
    EXPECT_FALSE(tmpdb.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(tmpdb));
}

// A header without a fingerprint was keyed with the empty salt; the new key takes the fingerprint
// the database got at loading, which the next header carries.
TEST_F(ChangePassTest, FileWithoutHeaderFingerprintReopens)
{
    const QString path = WriteLmd(QStringLiteral("nofp.frld"), true);
    TCurFile rec = Record(path);
    auto db = Open(rec, kOld, QString());
    // Here the two differ: the record keeps the empty salt its key was made with, while the loaded
    // database already has a fingerprint.
    EXPECT_TRUE(rec.KDFSalt.isEmpty());
    ASSERT_FALSE(db->FingerPrint.isEmpty());
    const TAuthenticationState old(rec, *db);
    QString tmpdb;
    ASSERT_TRUE(RunWizard(*db, rec, kOld, QString(), {atPasswordOnly, kNew, false}, tmpdb));
    EXPECT_EQ(rec.KDFSalt, db->FingerPrint);
    ASSERT_TRUE(CommitChangePass(old, rec, *db, tmpdb));
    TCurFile reopened = Record(path);
    auto again = Open(reopened, kNew, QString());
    ExpectContent(*again, reopened);
    // The fingerprint must come back from the file unchanged, because it is the salt from which
    // the new key is derived at the next opening.
    EXPECT_EQ(again->FingerPrint, db->FingerPrint);
}

// ---- a kill at each step of the commit ----------------------------------------------------------

const char* gKillStep = nullptr;
// -1 matches no stage. These values are globals because the hooks are plain functions that cannot
// capture anything.
int gKillStage = -1;

void KillAtStage(int stage)
{
    // SIGKILL cannot be caught, so no handler, destructor or clean-up runs after it and the files
    // stay exactly as they are at that moment.
    if (stage == gKillStage) ::raise(SIGKILL);
}

TEST_F(ChangePassTest, KillAtEachCommitStepLeavesOldOrNewFile)
{
    // New tells which credentials must open the file after the kill. Up to replace stage 0 the old
    // file is still in place, from stage 1 on it is the new one, so the switch lies between these
    // two.
    const struct {
        const char* Step; // of the commit, or null for a stage of the durable replace
        int Stage;
        bool New;
    } cases[] = {{"stale-removed", -1, false}, {"written", -1, false}, {"verified", -1, false},
                 {nullptr, 0, false},          {nullptr, 1, true},     {"replaced", -1, true}};
    for (const QString& name : {QStringLiteral("kill.frle"), QStringLiteral("kill.frld")}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(name.toStdString() + " " + (c.Step ? c.Step : "replace stage " + std::to_string(c.Stage)));
            const QString path = WriteLmd(name);
            TCurFile rec = Record(path);
            auto db = Open(rec, kOld, QString());
            const TAuthenticationState old(rec, *db);
            QString tmpdb;
            ASSERT_TRUE(RunWizard(*db, rec, kOld, QString(), {atPasswordAndExtKey, kNew, true}, tmpdb));
            // The child is killed in the middle of the commit, while the parent lives on to
            // inspect the files.
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // Set after the fork and so only in the child's memory. The parent's hooks stay
                // unset, and its own commit further down runs to the end.
                gKillStep = c.Step;
                gKillStage = c.Stage;
                RekeyStepProbe() = [](const char* step) {
                    if (gKillStep && qstrcmp(step, gKillStep) == 0) ::raise(SIGKILL);
                };
                fl::SetReplaceHook(&KillAtStage);
                // Nothing may escape to the test runner in the child, or the rest of the tests
                // would run there a second time.
                try {
                    CommitDatabaseKey(old.Record(), rec, *db);
                } catch (...) {
                }
                ::_exit(3); // the kill did not come
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // An exit with code 3 fails here, so a step that is never reached cannot pass as a
            // successful kill.
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

            // One set of credentials must open the file and the other must fail, which rules out a
            // mixture of both. Each attempt gets its own record.
            TCurFile asOld = Record(path), asNew = Record(path);
            if (c.New) {
                EXPECT_ANY_THROW(Open(asOld, kOld, QString()));
                auto after = Open(asNew, kNew, NewKey());
                ExpectContent(*after, asNew);
            } else {
                EXPECT_ANY_THROW(Open(asNew, kNew, NewKey()));
                auto after = Open(asOld, kOld, QString());
                ExpectContent(*after, asOld);
            }
            // A later commit goes through whatever the kill left beside the file.
            TCurFile rec2 = Record(path);
            // The second change has to log in with whichever key the kill left valid.
            const bool isNew = c.New;
            auto db2 = Open(rec2, isNew ? kNew : kOld, isNew ? NewKey() : QString());
            const TAuthenticationState old2(rec2, *db2);
            QString tmpdb2;
            ASSERT_TRUE(RunWizard(*db2, rec2, isNew ? kNew : kOld, isNew ? NewKey() : QString(),
                                  {atPasswordOnly, QStringLiteral("Third-Key-99"), false}, tmpdb2));
            ASSERT_TRUE(CommitChangePass(old2, rec2, *db2, tmpdb2));
            TCurFile last = Record(path);
            ExpectContent(*Open(last, QStringLiteral("Third-Key-99"), QString()), last);
            // The pattern finds names that begin with "kill.t"; the database itself, kill.frle or
            // kill.frld, does not match.
            for (const QString& left : QDir(Dir).entryList({QStringLiteral("kill.t*")}, QDir::Files))
                ADD_FAILURE() << "left behind: " << left.toStdString();
            QFile::remove(path);
        }
    }
}

// ---- a commit that cannot write -----------------------------------------------------------------

TEST_F(ChangePassTest, FailedCommitLeavesFileAndOldKey)
{
    const QString path = WriteLmd(QStringLiteral("limit.frle"));
    TCurFile rec = Record(path);
    auto db = Open(rec, kOld, QString());
    // A copy, since the wizard replaces the key in rec.
    const TKey256 oldKey = rec.Key;
    const TAuthenticationState old(rec, *db);
    QString tmpdb;
    ASSERT_TRUE(RunWizard(*db, rec, kOld, QString(), {atPasswordOnly, kNew, false}, tmpdb));
    ASSERT_TRUE(QFileInfo::exists(tmpdb));
    const QByteArray before = ReadAll(path);
    Messages.clear();

    // A file-size limit below the new file (the signal ignored, so the write fails instead).
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process; ignored, it lets the write return an error that the
    // commit can handle.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Only the soft limit goes down. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    limited.rlim_cur = rlim_t(before.size() / 2);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The result is kept and checked later: an ASSERT here would leave the test with the limit and
    // the signal handling still changed.
    const bool ok = CommitChangePass(old, rec, *db, tmpdb);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(ReadAll(path), before);
    // The re-keyed documents are removed after a failure too, not only after a successful commit.
    EXPECT_FALSE(QFileInfo::exists(tmpdb));
    ASSERT_EQ(Messages.size(), 1);
    // The part before " | " is the title of the dialog and the rest its text, joined by the
    // presenter in SetUp.
    EXPECT_TRUE(Messages[0].startsWith(QStringLiteral("Cannot save file \"") + path + QStringLiteral("\". | ")))
        << Messages[0].toStdString();
    // After the cause, what it means: the old master password still opens the file.
    EXPECT_TRUE(Messages[0].endsWith(
        QStringLiteral("\n\nThe master password was not changed; the database still opens as before.")))
        << Messages[0].toStdString();
    // The record and the database are back on the old key and values.
    EXPECT_EQ(rec.Key, oldKey);
    EXPECT_EQ(rec.KDFType, kdfLMD);
    EXPECT_EQ(rec.EncType, etAES_ECB);
    EXPECT_EQ(db->KDFType, kdfLMD);
    EXPECT_EQ(db->EncType, etAES_ECB);
    // A successful change to a password would have left one item here, so the history is rolled
    // back with the key.
    EXPECT_EQ(db->MPHistoryItems().Count(), 0);

    // Later saves keep the old key.
    db->Passwords()[0]->SetID(QStringLiteral("Mail"));
    // Saves with what rec and db hold now. Had any part of the new key or scheme stayed behind in
    // them, the old password would no longer open the file.
    ASSERT_TRUE(TfrmMain::SaveDatabaseFile(rec.DisplayFileName, rec, db.get(), nullptr));
    TCurFile asNew = Record(path);
    EXPECT_ANY_THROW(Open(asNew, kNew, QString()));
    TCurFile asOld = Record(path);
    ExpectContent(*Open(asOld, kOld, QString()), asOld);
    EXPECT_EQ(asOld.KDFType, kdfLMD);
}

// ---- the refusals of the three pages ------------------------------------------------------------

TEST_F(ChangePassTest, RefusalsOfThePages)
{
    // Fixes the account, so the key built for it does not depend on who runs the tests.
    SetUserSidOverride(QStringLiteral("S-1-5-21-1004336348-1177238915-682003330-1001"));
    const QString badKey = Path(QStringLiteral("bad.flk"));
    WriteAll(badKey, "not a key");
    const QString missing = Path(QStringLiteral("missing.flk"));
    const QString invalLAK = QStringLiteral("Incorrect old master password and/or key file.");
    const QString invalKey = QStringLiteral("The new key file is invalid.");
    using TFill = std::function<void(TfrmChangePass&)>;
    // Keeps the policy's own minimum between the Fill and the Check of one row.
    int32_t minLength = 0;
    const struct {
        const char* Name;
        // Numbers of the authentication types: 0 is a password, 1 a password with a key file, and
        // from atIntegrated on the key belongs to an account.
        int OldType;
        int Page;
        TFill Fill;
        // Each text need only be contained in its message, but the number of messages must match
        // exactly.
        QStringList Said; // messages in order
        bool Advances;
        TFill Check;
    } cases[] = {
        {"wrong old password", 1, 0, [&](TfrmChangePass& f) { f.edbOldPassword->SetText(QStringLiteral("nope")); f.cbExtKeyFileOld->setText(OldKey()); },
         {invalLAK}, false, [](TfrmChangePass& f) { EXPECT_EQ(f.edbOldPassword->TextLength(), 0); }},
        {"old key file missing", 1, 0, [&](TfrmChangePass& f) { f.edbOldPassword->SetText(kOld); f.cbExtKeyFileOld->setText(missing); },
         {invalKey}, false, [](TfrmChangePass& f) { EXPECT_TRUE(f.cbExtKeyFileOld->text().isEmpty()); }},
        {"old key file unreadable", 1, 0, [&](TfrmChangePass& f) { f.edbOldPassword->SetText(kOld); f.cbExtKeyFileOld->setText(badKey); },
         {QStringLiteral("Cannot load the key file \"") + badKey + u'"', invalKey}, false, nullptr},
        {"another key file", 1, 0, [&](TfrmChangePass& f) { f.edbOldPassword->SetText(kOld); f.cbExtKeyFileOld->setText(NewKey()); },
         {invalLAK}, false, nullptr},
        {"right old credentials", 1, 0, [&](TfrmChangePass& f) { f.edbOldPassword->SetText(kOld); f.cbExtKeyFileOld->setText(OldKey()); },
         {}, true, nullptr},
        {"account of another user", 3, 0, nullptr, {invalLAK}, false, nullptr},
        {"identity provider", 5, 0, nullptr, {QStringLiteral("cannot be confirmed here")}, false,
         [](TfrmChangePass& f) { EXPECT_FALSE(f.btnNext->isEnabled()); EXPECT_FALSE(f.lblCannotConfirm->isHidden()); }},
        {"passkey", 6, 0, nullptr, {QStringLiteral("cannot be confirmed here")}, false, nullptr},
        {"empty new password", 0, 1, nullptr, {QStringLiteral("Please enter a password.")}, false, nullptr},
        {"new passwords differ", 0, 1, [](TfrmChangePass& f) { f.edbNewPassword->SetText(kNew); f.edbRetypeNew->SetText(kNew + u'!'); },
         {QStringLiteral("The entered new passwords do not match.")}, false,
         [](TfrmChangePass& f) { EXPECT_EQ(f.edbRetypeNew->TextLength(), 0); EXPECT_EQ(f.edbNewPassword->TextLength(), kNew.size()); }},
        // The master-password rules apply without a policy too: the rule set here goes with it.
        {"policy denies", 0, 1, [&](TfrmChangePass& f) {
             LocalPolicy().Active = true;
             // kNew has 21 characters and fails a minimum of 40. The refusal goes to the denial
             // presenter, so this row expects no message but one denial.
             minLength = std::exchange(LocalPolicy().MasterPassword->MinLength, 40);
             f.edbNewPassword->SetText(kNew); f.edbRetypeNew->SetText(kNew); },
         {}, false, [&](TfrmChangePass&) {
             EXPECT_EQ(Denials.size(), 1);
             LocalPolicy().Active = false;
             // TearDown resets only Active, so the minimum has to be put back here or it would
             // apply to the rows that follow.
             LocalPolicy().MasterPassword->MinLength = minLength; }},
        {"new key file missing", 0, 1, [&](TfrmChangePass& f) {
             f.cbAuthenticationType->setCurrentIndex(atPasswordAndExtKey);
             f.edbNewPassword->SetText(kNew); f.edbRetypeNew->SetText(kNew); f.cbExtKeyFile->setText(missing); },
         {QStringLiteral("Cannot load the key file \"") + missing + QStringLiteral("\".\r\nError: No such file or directory")}, false, nullptr},
        {"key file type empties passwords", 0, 1, [&](TfrmChangePass& f) {
             // The passwords are entered before the type is changed, because it is the change to
             // key file only that must empty both fields.
             f.edbNewPassword->SetText(kNew); f.edbRetypeNew->SetText(kNew);
             f.cbAuthenticationType->setCurrentIndex(atExtKeyOnly); f.cbExtKeyFile->setText(NewKey()); },
         {}, true, [](TfrmChangePass& f) { EXPECT_EQ(f.edbNewPassword->TextLength() + f.edbRetypeNew->TextLength(), 0); }},
        {"password in description", 0, 2, [](TfrmChangePass& f) { f.edbNewPassword->SetText(kNew); f.memComments->setPlainText(QStringLiteral("mine: ") + kNew.toUpper()); },
         {QStringLiteral("Description must not contain the password!")}, false, nullptr},
        {"password in hint", 0, 2, [](TfrmChangePass& f) { f.edbNewPassword->SetText(kNew); f.memHint->setPlainText(kNew.toLower()); },
         {QStringLiteral("Hint must not contain the password!")}, false, nullptr},
        {"warning answered No", 0, 2, [this](TfrmChangePass& f) { f.edbNewPassword->SetText(kNew); Answer = mrNo; },
         {QStringLiteral("If you forget your primary password")}, false, [this](TfrmChangePass&) { Answer = mrYes; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Messages.clear();
        Denials.clear();
        TPassFile db;
        TCurFile rec = Record(Path(QStringLiteral("r.frld")));
        rec.AuthType = TAuthenticationType(c.OldType);
        std::unique_ptr<TKey256> key;
        ASSERT_TRUE(ReadKeyFile(OldKey(), key));
        // The account types' key of another account; the password types' key of kOld.
        rec.Key = c.OldType >= atIntegrated ? KeyBytes(0x33) : rec.KeyFromPassword(kOld, c.OldType == 1 ? key.get() : nullptr);
        TfrmChangePass form;
        form.Setup(&db, rec);
        // Goes straight to the page under test, so the pages before it need no valid input.
        form.CardPanel->setCurrentIndex(c.Page);
        if (c.Fill) c.Fill(form);
        EXPECT_EQ(form.GoForward(), c.Advances ? 1 : 0);
        ASSERT_EQ(Messages.size(), c.Said.size()) << Messages.join(u'\n').toStdString();
        for (int i = 0; i < c.Said.size(); ++i)
            EXPECT_TRUE(Messages[i].contains(c.Said[i])) << Messages[i].toStdString();
        // Runs after the step forward and sees the fields as the page left them. For some rows it
        // also undoes what Fill changed globally, such as the answer No.
        if (c.Check) c.Check(form);
    }
    // The account's own key passes page 1 without anything typed.
    TPassFile db;
    TCurFile rec = Record(Path(QStringLiteral("r.frld")));
    rec.AuthType = atIntegrated;
    // Built for the account set at the top of this test, the same one the page will ask for, so
    // the two keys agree. The row "account of another user" has a different key and is refused.
    rec.Key = BuildWindowsAuthKey();
    TfrmChangePass form;
    form.Setup(&db, rec);
    Messages.clear();
    EXPECT_EQ(form.GoForward(), 1);
    EXPECT_TRUE(Messages.isEmpty());
}

// The upper-case XML layout keeps the password type; the generators are always offered, the
// keyboard link only once registered.
TEST_F(ChangePassTest, FrlxTypeListAndRegisteredServices)
{
    TPassFile db;
    TCurFile rec = Record(Path(QStringLiteral("x.frld")));
    // Set by hand, since no file exists from which the layout could be detected.
    rec.FileType = ftFRLX;
    {
        TfrmChangePass form;
        form.Setup(&db, rec);
        form.show();
        EXPECT_FALSE(form.cbAuthenticationType->isEnabled());
        EXPECT_EQ(form.cbAuthenticationType->currentIndex(), 0);
        EXPECT_FALSE(form.btnGeneratePassword->isHidden());
        EXPECT_FALSE(form.btnGenerateKeyFile->isHidden());
        EXPECT_TRUE(form.lblVKbd->isHidden());
    }
    int generated = 0;
    // The first function stands for the password generator, the second for the key file generator;
    // returning true means that a value was chosen.
    SetChangePassGenerators({[&](QString& p, QString&) { ++generated; p = kNew; return true; },
                             [&](QString& f) { f = NewKey(); return true; }});
    {
        TfrmChangePass form;
        form.Setup(&db, rec);
        EXPECT_FALSE(form.btnGeneratePassword->isHidden());
        EXPECT_FALSE(form.btnGenerateKeyFile->isHidden());
        form.GeneratePasswordClick();
        EXPECT_EQ(generated, 1);
        EXPECT_EQ(form.edbNewPassword->TextLength(), kNew.size());
        // The generated password goes into both fields, so the user need not type it again and the
        // comparison of the two passes.
        EXPECT_EQ(form.edbRetypeNew->TextLength(), kNew.size());
        form.GenerateKeyFileClick();
        // The field may hold the path in a shortened form, so it is expanded before it is
        // compared.
        EXPECT_EQ(ExpandLocationPath(form.cbExtKeyFile->text()), NewKey());
    }
    // The functions refer to a local variable of this test and must be gone before it ends.
    SetChangePassGenerators({});
}

} // namespace
