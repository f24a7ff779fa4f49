// The program's start: command line, list file, limits and the local policy.
#include "FileToolsTestEnv.h"

#include "../support/PrivateHome.h"
#include "filetools/flFileToolsProgram.h"
#include "filetools/flFileToolsTexts.h"
#include "filetools/flProcessExtFiles.h"
#include "services/XPStdCtrls.h"
#include "services/flLocalPolicy.h"
#include "services/flUtilities.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTimer>


using namespace ftest;

namespace {

// Runs action on the file tools window once it shows, then closes it. The returned watch is
// still running when the window never showed; the caller ends it.
QPointer<QTimer> WhenWindowShows(std::function<void(TfrmExternalFiles&)> action, int* shown = nullptr)
{
    // RunFileTools keeps control while its window is open, so the action must be armed before the
    // call. The timer looks for the window every 10 ms from within the event loop.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action, shown] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* f = qobject_cast<TfrmExternalFiles*>(w);
            if (!f || !f->isVisible()) continue;
            // Stopped before the action runs, because a click may start an event loop of its own,
            // and the timer would then fire again and repeat the action.
            timer->stop();
            // Plain delete is not possible inside the timer's own signal. The deletion happens
            // later in the event loop, and the QPointer held by the caller then turns null.
            timer->deleteLater();
            if (shown) ++*shown;
            action(*f);
            // The action may have closed the window already; clicking Cancel is for the case that
            // it did not, since RunFileTools would otherwise not return.
            if (f->isVisible()) f->btnCancel->click();
            // Leaves the loop at once, as the list was taken before the action and may now name
            // widgets that no longer exist.
            return;
        }
    });
    timer->start();
    return timer;
}

// Supplies two separate folders: Home for settings and the list file, Dir for the files being
// worked on. Tests can thus check the contents of one without meeting the other.
class ProgramTest : public ::testing::Test {
protected:
    QTemporaryDir Home;
    QTemporaryDir Dir;
    QString Root() const { return Dir.path() + QLatin1Char('/'); }

    // The private home has to be in place before the data module starts, because that is when
    // options and policy are read from the data folder.
    void SetUp() override
    {
        UsePrivateHome(Home);
        TfrmExternalFiles::SetStubSource(QStringLiteral(FL_FILETOOLS_PROGRAM));
        fl::InitFileToolsDataModule();
    }
    // The policy object is shared by the process, so a policy switched on by one test would
    // otherwise refuse features in the next.
    void TearDown() override { LocalPolicy().Active = false; }

    // Uses one fixed name, so a second call overwrites the earlier list and paths from both calls
    // are the same.
    QString ListFile(const QByteArray& content)
    {
        const QString name = Home.filePath(QStringLiteral("list.tmp"));
        WriteAll(name, content);
        return name;
    }

    // Produces a real encrypted file by driving the window itself, then removes the original so
    // that only the .frde remains. An ASSERT in here ends just this helper; the calling test goes
    // on.
    void EncryptFixture(const QString& name, const QByteArray& data, const QString& password)
    {
        WriteAll(Root() + name, data);
        CapturedMessages quiet;
        TfrmExternalFiles f;
        f.Prepare(fl::ftmEncrypt, {Dir.path(), name});
        f.edtPassword1->SetText(password);
        f.edtPassword2->SetText(password);
        f.btnOK->click();
        ASSERT_EQ(f.PageControl->currentWidget(), f.tsComplete);
        QFile::remove(Root() + name);
    }
};

TEST_F(ProgramTest, SwitchesAreExactAndShowTheUsage)
{
    // Covers a switch in capitals and an empty command line. Both count as wrong usage, which
    // shows the text and still returns 0.
    for (const QStringList& args : {QStringList{QStringLiteral("-ENCRYPT"), QStringLiteral("x")}, QStringList{}}) {
        CapturedMessages messages;
        EXPECT_EQ(fl::RunFileTools(args), 0);
        ASSERT_EQ(messages.Texts.size(), 1);
        EXPECT_EQ(messages.Texts[0], fl::FileToolsUsage());
    }
}

// The usage text in every language: the program's own file name, one switch a line, nothing
// of another system's program name.
TEST_F(ProgramTest, UsageNamesTheProgramAndPutsEachSwitchOnItsOwnLine)
{
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    ASSERT_FALSE(program.isEmpty());
    for (const int language : {langEnglish, langGerman, langFrench, langSpanish, langDutch}) {
        SCOPED_TRACE(language);
        LangDispatcher().SetActiveLanguage(language);
        CapturedMessages messages;
        EXPECT_EQ(fl::RunFileTools({}), 0);
        ASSERT_EQ(messages.Texts.size(), 1);
        const QString text = messages.Texts[0];
        EXPECT_FALSE(text.contains(QStringLiteral(".exe"))) << text.toStdString();
        // A percent sign left in the text would be a placeholder that was not filled in.
        EXPECT_FALSE(text.contains(u'%')) << text.toStdString();
        const QStringList lines = text.split(u'\n');
        // The program name is escaped because a dot in it would match any character. In a string
        // list indexOf needs the expression to match a whole line.
        const auto syntax = lines.indexOf(QRegularExpression(
            QStringLiteral("^%1 <-encrypt\\|-decrypt\\|-erase> <[^>]+>$").arg(QRegularExpression::escape(program))));
        // Zero is refused as well as -1: the syntax line must exist and must not be the first,
        // since some text comes before it.
        EXPECT_GT(syntax, 0) << text.toStdString();
        for (const char* sw : {"-encrypt", "-decrypt", "-erase"}) {
            // The colon may follow spaces or a no-break space, so both "-encrypt: text" and
            // "-encrypt : text" are accepted. As the whole line must match, the switch has to open
            // it.
            const auto first = lines.indexOf(QRegularExpression(QStringLiteral("%1[\\s\\x{00A0}]*:.+").arg(QLatin1String(sw))));
            EXPECT_GT(first, 0) << sw << "\n" << text.toStdString();
        }
        // The file argument's description starts a line of its own, the last.
        EXPECT_TRUE(lines.last().startsWith(u'<')) << text.toStdString();
    }
    LangDispatcher().SetActiveLanguage(langEnglish);
}

// A path to an encrypted file needs no switch. The extension is renamed to capitals first, so it
// must be recognised in any case, unlike the switches.
TEST_F(ProgramTest, AnEncryptedFilePathDecryptsItAndLeavesTheSecondArgument)
{
    EncryptFixture(QStringLiteral("a.txt"), "alpha", QStringLiteral("pw"));
    ASSERT_TRUE(QFile::rename(Root() + QStringLiteral("a.txt.frde"), Root() + QStringLiteral("a.txt.FRDE")));
    // Passed as the second argument. Its content is compared afterwards to show that the run
    // neither processes nor overwrites it.
    WriteAll(Root() + QStringLiteral("b.txt"), "the user's own file");
    int shown = 0;
    WhenWindowShows(
        [](TfrmExternalFiles& f) {
            EXPECT_EQ(f.PageControl->currentWidget(), f.tsDecrypt);
            f.edtPassword4->SetText(QStringLiteral("pw"));
            f.btnOK->click();
            EXPECT_EQ(f.PageControl->currentWidget(), f.tsComplete);
        },
        &shown);
    CapturedMessages messages;
    fl::RunFileTools({Root() + QStringLiteral("a.txt.FRDE"), Root() + QStringLiteral("b.txt")});
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(messages.Texts.isEmpty()) << messages.Texts.join(' ').toStdString();
    EXPECT_EQ(ReadAll(Root() + QStringLiteral("a.txt")), "alpha");
    EXPECT_EQ(ReadAll(Root() + QStringLiteral("b.txt")), "the user's own file");

    // A file that does not exist ends in a single message with its full path. No watcher is armed
    // here, so a window that opened would stay open.
    CapturedMessages missing;
    fl::RunFileTools({Root() + QStringLiteral("gone.frde")});
    ASSERT_EQ(missing.Texts.size(), 1);
    EXPECT_EQ(missing.Texts[0], QStringLiteral("File %1 could not be found.").arg(Root() + QStringLiteral("gone.frde")));
}

// The list file has the folder on its first line and a file name on each line after it. Deleting
// it belongs to success; after a failure it must stay.
TEST_F(ProgramTest, TheListFileGoesAfterASuccessfulRunAndStaysAfterAFailure)
{
    WriteAll(Root() + QStringLiteral("old.txt"), "to be wiped");
    // Ends its lines with carriage return and line feed, while the second list below uses a line
    // feed alone; both forms have to be read.
    const QString list = ListFile(Dir.path().toUtf8() + "\r\nold.txt\r\n");
    WhenWindowShows([](TfrmExternalFiles& f) {
        EXPECT_EQ(f.PageControl->currentWidget(), f.tsErase);
        f.btnOK->click();
    });
    {
        CapturedMessages messages;
        fl::RunFileTools({QStringLiteral("-erase"), list});
    }
    EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("old.txt")));
    EXPECT_FALSE(QFileInfo::exists(list));

    // The folder in the first line does not exist, so the run stops with one message before a
    // window is needed.
    const QString bad = ListFile("/no/such/folder\nx.txt\n");
    CapturedMessages messages;
    fl::RunFileTools({QStringLiteral("-encrypt"), bad});
    ASSERT_EQ(messages.Texts.size(), 1);
    EXPECT_EQ(messages.Texts[0], fl::FileToolsText(QStringLiteral("ID_WrongDir")));
    EXPECT_TRUE(QFileInfo::exists(bad));
}

// The size limit belongs to encryption, not to erasing. The file has 300 << 20 = 314572800 bytes,
// above the 256 << 20 = 268435456 bytes of 256 MiB.
TEST_F(ProgramTest, ThreeHundredMebibytesAreRefusedForEncryptionAndCanBeErased)
{
    const QString big = Root() + QStringLiteral("big.bin");
    MakeSparseFile(big, 300LL << 20);
    {
        const QString list = ListFile(Dir.path().toUtf8() + "\nbig.bin\n");
        CapturedMessages messages;
        fl::RunFileTools({QStringLiteral("-encrypt"), list});
        ASSERT_EQ(messages.Texts.size(), 1);
        EXPECT_EQ(messages.Texts[0],
                  QStringLiteral("The total size of the selected files (300.06 MB) exceeds the limit of 256 MB."));
        EXPECT_TRUE(QFileInfo::exists(list));
    }
    // Writes the list again so that the erase part stands by itself. No message count is checked
    // here; the file being gone is the proof.
    const QString list = ListFile(Dir.path().toUtf8() + "\nbig.bin\n");
    WhenWindowShows([](TfrmExternalFiles& f) { f.btnOK->click(); });
    CapturedMessages messages;
    fl::RunFileTools({QStringLiteral("-erase"), list});
    EXPECT_FALSE(QFileInfo::exists(big));
}

TEST_F(ProgramTest, APolicyForThisUserRefusesTheFeature)
{
    WriteAll(Root() + QStringLiteral("a.txt"), "a");
    TPolicyContainer& policy = LocalPolicy();
    // A policy takes effect only when its token equals the one expected for the current user. It
    // is saved first and the data module started again, so the check covers reading it from disk.
    policy.Token = ExpectedPolicyToken();
    policy.ActionPolicy->ExternalEncryptEnabled = false;
    policy.ActionPolicy->ExternalEraseEnabled = true;
    SaveLocalPolicy(DataFolder());
    fl::InitFileToolsDataModule();
    ASSERT_TRUE(LocalPolicy().Active);

    const QString list = ListFile(Dir.path().toUtf8() + "\na.txt\n");
    int shown = 0;
    {
        // A window that shows despite the refusal is counted (and closed).
        const QPointer<QTimer> watch = WhenWindowShows([](TfrmExternalFiles&) {}, &shown);
        // If the refusal works, no window shows and the timer would go on into later tests with a
        // pointer to the local counter. Had it deleted itself already, the QPointer is null and
        // delete does nothing.
        const auto stop = qScopeGuard([&watch] { delete watch.data(); });
        CapturedMessages messages;
        fl::RunFileTools({QStringLiteral("-encrypt"), list});
        // Joining the messages tests the number and the text in one step, and a failure prints
        // whatever else was shown.
        EXPECT_EQ(messages.Texts.join(QLatin1Char('|')), QStringLiteral("This feature is disabled."));
    }
    EXPECT_EQ(shown, 0) << "the refused feature showed its window";
    EXPECT_TRUE(QFileInfo::exists(list));

    // A policy written for someone else does not apply.
    LocalPolicy().Token = QStringLiteral("S-1-5-21-someone-else");
    SaveLocalPolicy(DataFolder());
    fl::InitFileToolsDataModule();
    // Active was true before this start, so it must be cleared when the token does not match, not
    // merely left unset.
    EXPECT_FALSE(LocalPolicy().Active);
}

} // namespace
