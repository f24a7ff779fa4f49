/*
 * Runs the password prompt for database files as a user would and checks the returned database,
 * the record and the warnings. WriteDatabase makes a small file, Record describes it, and
 * RunPrompt calls OpenPasswordFileWithPrompt while a timer hands the shown dialog to the test's
 * script. The script acts through Attempt and Unblock; RunPrompt then closes a dialog that is
 * still open and not blocked. The fixture diverts the log-in warnings into a list, so a failed
 * attempt can be counted there.
 */
#include "ShellTestEnv.h"

#include "model/flModelUtils.h"
#include "model/flPassFileIO.h"
#include "services/XPStdCtrls.h"
#include "shell/login/flLoginCore.h"
#include "shell/login/flPasswordPrompt.h"

#include <QComboBox>
#include <QScopeGuard>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace {
// Writes a one-entry database keyed by the password, whatever type auth names. The type only goes
// into the database's AuthType, so a file marked as passkey is still encrypted with the password's
// key.
QString WriteDatabase(const QString& path, int auth, const QString& password)
{
    TPassFile db;
    db.FingerPrint = NewFingerPrint();
    db.AuthType = TAuthenticationType(auth);
    db.KDFType = kdfPBKDF2;
    db.KDFIterations = 1000;
    db.Passwords().AddEntry(icPassword)->SetID(QStringLiteral("one"));
    TCurFile rec;
    // KeyFromPassword is called on the record, so the record first takes over the KDF type, salt
    // and iterations that are saved with the database. The salt is the fingerprint.
    rec.KDFType = db.KDFType;
    rec.KDFSalt = db.FingerPrint;
    rec.KDFIterations = db.KDFIterations;
    SavePassFileToFile(path, rec.KeyFromPassword(password, nullptr), db);
    return path;
}

// Runs the prompt for the record; the script acts on the shown dialog, then closes it.
std::unique_ptr<TPassFile> RunPrompt(TCurFile& rec, const std::function<void(TfrmPasswordFilePrompt&)>& script)
{
    // Context object of both timers. When the call returns without a dialog having been shown, its
    // destruction cancels the waiting poll, which holds references to locals of this function.
    QObject guard;
    std::function<void()> poll;
    poll = [&] {
        // The cast gives null when no modal widget is up or another one is in front; the poll then
        // tries again after 10 ms.
        auto* p = qobject_cast<TfrmPasswordFilePrompt*>(QApplication::activeModalWidget());
        if (!p) {
            QTimer::singleShot(10, &guard, poll);
            return;
        }
        script(*p);
        // An accepted prompt is hidden already. A blocked one ignores reject, and the poll is not
        // started again, so a script has to call Unblock before it ends or the dialog stays open.
        if (p->isVisible() && !p->IsBlocked()) p->reject();
    };
    // Armed before the call, because the call does not return until the dialog is closed; the poll
    // fires inside the dialog's own event loop.
    QTimer::singleShot(0, &guard, poll);
    return OpenPasswordFileWithPrompt(rec);
}

// Calls accept directly, as the OK button would. After a wrong password the dialog is still open
// and blocked.
void Attempt(TfrmPasswordFilePrompt& p, const QString& password)
{
    p.edtPassword->SetText(password);
    p.accept();
}

// Runs the timer's handler by hand until the block is over, so a block of 10 seconds costs the
// test no waiting.
void Unblock(TfrmPasswordFilePrompt& p)
{
    while (p.IsBlocked()) p.tmrBlockTimer();
}
} // namespace

// The warning probe is shared by the whole process, so each test swaps it in SetUp and puts the
// former one back in TearDown.
class PromptTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        StartDataModule();
        Saved = LoginWarningProbe();
        LoginWarningProbe() = [this](QWidget*, const QString& text) { Warnings << text; };
    }
    void TearDown() override
    {
        // The replaced probe holds this fixture's address and must not outlive it.
        LoginWarningProbe() = Saved;
        ShellTest::TearDown();
    }
    // The shown name and the path differ on purpose: tests can tell which one the dialog displays
    // and which one the failures are counted under.
    TCurFile Record(const QString& path)
    {
        TCurFile rec;
        rec.DisplayFileName = QStringLiteral("Shown name.frld");
        rec.LocalFileName = path;
        return rec;
    }
    QStringList Warnings;
    std::function<void(QWidget*, const QString&)> Saved;
};

// The record goes in with its two names only and comes back with the key and the KDF type filled
// in.
TEST_F(PromptTest, RightPasswordReturnsTheDatabaseAndTheKeyedRecord)
{
    const QString path = WriteDatabase(Home.filePath(QStringLiteral("import.frld")), atPasswordOnly, "pw");
    TCurFile rec = Record(path);
    QString shown;
    auto db = RunPrompt(rec, [&](TfrmPasswordFilePrompt& p) {
        shown = p.edtDatabase->text();
        EXPECT_EQ(p.cbAuthenticationType->count(), 6) << "no passkey type";
        Attempt(p, QStringLiteral("pw"));
    });
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->PasswordsCount(), 1);
    EXPECT_EQ(shown, QStringLiteral("Shown name.frld"));
    EXPECT_NE(rec.Key, TKey256{});
    EXPECT_EQ(rec.KDFType, kdfPBKDF2);
    EXPECT_TRUE(Warnings.isEmpty());
}

// A header without a fingerprint (keyed with the empty salt) must still open with its password
// after the log-in road has opened and saved it once.
TEST_F(PromptTest, HeaderWithoutFingerprintStaysOpenableAfterASave)
{
    const QString path = Home.filePath(QStringLiteral("nofp.frld"));
    {
        TPassFile db;
        db.KDFType = kdfPBKDF2;
        db.KDFIterations = 1000;
        db.Passwords().AddEntry(icPassword)->SetID(QStringLiteral("kept"));
        const QByteArray marked = "<fingerprint>" + db.FingerPrint.toLatin1() + "</fingerprint>";
        QByteArray bytes = db.SaveToBytes(true, MakeFileKey(QStringLiteral("pw"), nullptr, kdfPBKDF2, QString(), 1000));
        // A replace that finds nothing leaves the bytes as they are without a word, so the tag is
        // checked first.
        ASSERT_TRUE(bytes.contains(marked));
        bytes.replace(marked, "<fingerprint></fingerprint>");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Round 0 opens the emptied header and saves it; round 1 opens what that save wrote.
    for (int round = 0; round < 2; ++round) {
        TCurFile rec = Record(path);
        auto db = RunPrompt(rec, [](TfrmPasswordFilePrompt& p) { Attempt(p, QStringLiteral("pw")); });
        ASSERT_NE(db, nullptr) << "round " << round;
        EXPECT_EQ(db->Passwords()[0]->ID(), QStringLiteral("kept"));
        // The save uses the record's key and the database's fingerprint. If salt and fingerprint
        // differed, the right password would derive another key in the next round.
        EXPECT_EQ(rec.KDFSalt, db->FingerPrint);
        SaveDatabaseFile(rec, *db);
    }
    EXPECT_TRUE(Warnings.isEmpty());
}

// Three wrong passwords in one showing block for 3, 3 and 10 seconds; one more in a second showing
// blocks for 3 again.
TEST_F(PromptTest, FailuresCountPerShowingAndBlockTheWholeDialog)
{
    const QString path = WriteDatabase(Home.filePath(QStringLiteral("import.frld")), atPasswordOnly, "pw");
    TCurFile rec = Record(path);
    std::vector<int> blocks;
    auto db = RunPrompt(rec, [&](TfrmPasswordFilePrompt& p) {
        for (int i = 0; i < 3; ++i) {
            Attempt(p, QStringLiteral("nope"));
            blocks.push_back(p.BlockSeconds());
            EXPECT_EQ(p.edtPassword->TextLength(), 0);
            EXPECT_TRUE(p.lblPrevent->isVisibleTo(&p));
            EXPECT_FALSE(p.lblHint->isVisibleTo(&p));
            // Blocked: neither OK nor Cancel nor Esc ends it.
            p.accept();
            // Neither call counts as an attempt: after three rounds Errors is 3, though accept ran
            // six times.
            p.reject();
            EXPECT_TRUE(p.isVisible());
            EXPECT_FALSE(p.isEnabled());
            Unblock(p);
            EXPECT_TRUE(p.isEnabled());
            EXPECT_TRUE(p.lblHint->isVisibleTo(&p));
        }
        EXPECT_EQ(p.Errors(), 3);
    });
    EXPECT_EQ(db, nullptr);
    EXPECT_EQ(blocks, (std::vector<int>{3, 3, 10}));
    // A new showing counts from 0 again; the file count (by local file name) goes on.
    RunPrompt(rec, [&](TfrmPasswordFilePrompt& p) {
        Attempt(p, QStringLiteral("nope"));
        EXPECT_EQ(p.BlockSeconds(), 3);
        Unblock(p);
    });
    // Three failures of the first showing and one of the second, each with its own warning.
    EXPECT_EQ(FailedLoginCount(path), 4);
    EXPECT_EQ(Warnings.size(), 4);
}

// The password given is the one the file is really keyed with, so the attempt fails because of the
// type and not because of a wrong password.
TEST_F(PromptTest, PasskeyHeaderLeavesNoSelectionAndEveryAttemptFails)
{
    const QString path = WriteDatabase(Home.filePath(QStringLiteral("passkey.frld")), atWebAuthn, "pw");
    TCurFile rec = Record(path);
    auto db = RunPrompt(rec, [&](TfrmPasswordFilePrompt& p) {
        EXPECT_EQ(p.cbAuthenticationType->currentIndex(), -1);
        EXPECT_FALSE(p.pnlPassword->isVisibleTo(&p));
        Attempt(p, QStringLiteral("pw"));
        EXPECT_TRUE(p.IsBlocked());
        Unblock(p);
    });
    EXPECT_EQ(db, nullptr);
    EXPECT_EQ(Warnings.size(), 1);
}

TEST_F(PromptTest, NoDatabaseEndsBeforeTheDialogWithAWarning)
{
    QFile f(Home.filePath(QStringLiteral("text.frld")));
    f.open(QIODevice::WriteOnly);
    f.write("just some text");
    f.close();
    TCurFile rec = Record(f.fileName());
    // Called without RunPrompt, as no dialog may come up; nothing here would close one.
    EXPECT_EQ(OpenPasswordFileWithPrompt(rec), nullptr);
    EXPECT_EQ(Warnings, QStringList{InvalidDataErrorText()});
}

TEST_F(PromptTest, KeyFileListAndHintText)
{
    const QString present = Home.filePath(QStringLiteral("present.flk"));
    // Opening for writing creates the empty file, and the temporary object closes it at the end of
    // the statement.
    QFile(present).open(QIODevice::WriteOnly);
    const QString missing = Home.filePath(QStringLiteral("gone.flk"));
    // Of four entries one is left: the padded path is trimmed, the empty and the blank one are
    // dropped, and so is the file that does not exist.
    EXPECT_EQ(CleanKeyFileList({QStringLiteral("  ") + present + QStringLiteral(" "), QString(), QStringLiteral("   "), missing}),
              QStringList{present});
    EXPECT_EQ(MoveKeyFileToTop({QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("b")),
              (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(MoveKeyFileToTop({QStringLiteral("a")}, QString()), (QStringList{QString(), QStringLiteral("a")}));
    // The balloon is always taller than five lines.
    const QFont font;
    const QString padded = PadHintText(QStringLiteral("short"), font, 300);
    EXPECT_TRUE(padded.startsWith(QStringLiteral("short\r\n\r\n")));
    EXPECT_GT(QFontMetrics(font).boundingRect(QRect(0, 0, 300, 100000), Qt::TextWordWrap, padded).height(),
              5 * QFontMetrics(font).height());
    // Seven lines are already taller than five, so the text comes back without padding.
    const QString tall = QStringLiteral("1\n2\n3\n4\n5\n6\n7");
    EXPECT_EQ(PadHintText(tall, font, 300), tall);
}

// Types 4 and 5 sign in through the same registered routine as the log-in frame; the passkey
// type is not offered here.
TEST_F(PromptTest, IdentityTypesSignInThroughTheManagersRoutine)
{
    const TKey256 key = MakeFileKey(QStringLiteral("oid-1ann"), nullptr, kdfLMD, QString(), 4096);
    std::vector<int> calls;
    bool signedIn = true;
    SetIdentityLogin([&](int type, const QString&) {
        calls.push_back(type);
        return signedIn ? key : TKey256{};
    });
    // Declared after the locals the routine refers to, so it is destroyed first and the
    // registration is gone before they are.
    auto reset = qScopeGuard([] { SetIdentityLogin({}); });
    for (int auth : {int(atAzure), int(atOidc)}) {
        for (bool ok : {true, false}) {
            SCOPED_TRACE(auth * 10 + ok);
            signedIn = ok;
            calls.clear();
            Warnings.clear();
            TPassFile db;
            db.FingerPrint = NewFingerPrint();
            db.AuthType = TAuthenticationType(auth);
            db.Passwords().AddEntry(icPassword)->SetID(QStringLiteral("one"));
            // Each of the four runs has a file of its own, so failures counted by file name do not
            // carry over.
            const QString path = Home.filePath(QStringLiteral("idp%1%2.frld").arg(auth).arg(ok));
            SavePassFileToFile(path, key, db);
            TCurFile rec = Record(path);
            auto opened = RunPrompt(rec, [&](TfrmPasswordFilePrompt& p) {
                EXPECT_EQ(p.cbAuthenticationType->count(), 6);
                EXPECT_EQ(p.cbAuthenticationType->currentIndex(), auth);
                Attempt(p, QString());
                if (p.IsBlocked()) Unblock(p);
            });
            // One attempt asks the routine exactly once, also when the sign-in is refused.
            EXPECT_EQ(calls, std::vector<int>{auth});
            EXPECT_EQ(opened != nullptr, ok);
            EXPECT_EQ(Warnings.size(), ok ? 0 : 1);
            if (ok) {
                EXPECT_EQ(rec.Key, key);
            }
        }
    }
}
