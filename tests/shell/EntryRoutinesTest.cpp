// The main window's shared entry routines: opening an entry (connection program or browser, the
// wait that keeps the event loop running), the editor that fits an entry, and the password-policy
// question in the main window's task dialog.
#include "ShellTestEnv.h"

#include "../fakes/FakeDatabaseTab.h"
#include "../support/FileBytes.h"
#include "../support/PumpEvents.h"
#include "model/flAccessRights.h"
#include "model/flDictionary.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flWait.h"
#include "services/flTaskDialog.h"
#include "shell/flEditingSeams.h"
#include "shell/flEntryFileSeams.h"
#include "shell/flMainFrameEntry.h"
#include "shell/flPasswordPolicy.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QScopeGuard>
#include <QTimer>
#include <QFile>
#include <QTemporaryDir>
#include <stdexcept>

namespace {

// The recording program of the launcher tests, first in PATH as the connection programs, and
// as a browser of its own.
class EntryRoutines : public ShellTest {
protected:
    // An ASSERT failing here makes GoogleTest skip the test body, so no test runs with only part
    // of the recorders in place.
    void SetUp() override
    {
        ShellTest::SetUp();
        ASSERT_TRUE(Bin.isValid() && Log.isValid());
        for (const char* name : {"xfreerdp", "fakebrowser"}) {
            const QString path = Bin.filePath(QString::fromLatin1(name));
            // Both names get the same script. Argv reads logs named after the program, which is
            // how a test tells which of the two was started.
            ASSERT_TRUE(QFile::copy(QStringLiteral(FL_TEST_DATA_DIR "/../fakes/launchers/record-launch.sh"), path));
            // The kernel needs the execute bit to start the script and its shell needs the read
            // bit, whatever mode the source file has.
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        OldPath = qgetenv("PATH");
        // Prepended, so the recorder wins over an installed xfreerdp, while the rest of the path
        // stays available to the shell script. The environment belongs to the whole process, hence
        // the saved copy that TearDown puts back.
        qputenv("PATH", QFile::encodeName(Bin.path()) + ':' + OldPath);
        qputenv("FL_LAUNCH_LOG", QFile::encodeName(Log.path()));
        TTaskDialog::SetPresenter([this](TTaskDialog& d) {
            // Copied before the box is ticked below, so Checked holds the state the dialog opened
            // with and not the one it was left in. The braces follow the member order of TShown.
            Dialogs.push_back({d.Caption, d.Title, d.Text, d.VerificationText, d.VerificationChecked});
            if (TickBox) d.ClickVerification(true);
            return Answer;
        });
        StartDataModule();
        *InstalledBrowsers = {QStringLiteral("Recorder=") + Bin.filePath(QStringLiteral("fakebrowser"))};
        PrimaryBrowserCommand.clear();
    }
    // Undoes what is process-wide. The views and the variables captured by the editor lambdas are
    // locals of the test bodies and already gone, so none of these pointers or callbacks may reach
    // the next test.
    void TearDown() override
    {
        qputenv("PATH", OldPath);
        TTaskDialog::SetPresenter(nullptr);
        SetActiveView(nullptr);
        SetCurrentView(nullptr);
        SetEntryEditors({});
        SetEntryFileRoutines({});
        // A path that does not exist takes the place of the dictionary with "dragon", whose
        // temporary directory went away with its test.
        OpenPasswordDictionary(QStringLiteral("/nonexistent/passwords.dic"));
        ShellTest::TearDown();
    }
    // Returns the arguments of one launch of the named program, or an empty list if none is
    // recorded within the timeout. Expecting no launch costs the whole timeout, so such checks
    // pass a short one, such as 200 ms.
    QStringList Argv(const QString& name, uint32_t timeoutMs = 10000)
    {
        const QString done = Log.filePath(name + QStringLiteral(".done"));
        // Runs the event loop while it waits, so pending timers can fire in here. The file is
        // tested again afterwards because the wait may also have ended by timeout.
        fl::WaitPumping([&] { return QFile::exists(done); }, timeoutMs);
        if (!QFile::exists(done)) return {};
        // Consumes the marker: the next call waits for a new launch and cannot report this one
        // again.
        QFile::remove(done);
        QString text = QString::fromUtf8(ReadAll(Log.filePath(name + QStringLiteral(".argv"))));
        // Drops the final newline, which would otherwise add an empty last argument: "a\nb\n"
        // becomes "a\nb" and splits into two. Empty arguments in between are kept.
        text.chop(1);
        return text.split(QLatin1Char('\n'));
    }
    // The entry goes into the fixture's Db, which belongs to no view. The fixed login is the
    // "alice" expected later in the connection program's arguments.
    TInfo2Item* Entry(TInfoClass kind, const QString& url)
    {
        TInfo2Item* item = Db.Passwords().AddEntry(kind);
        item->SetURL(url);
        item->SetLogin(QStringLiteral("alice"));
        item->SetPass(QStringLiteral("Pa55-word"));
        return item;
    }

    struct TShown {
        QString Caption, Title, Text, Verification;
        bool Checked;
    };
    std::vector<TShown> Dialogs;
    // Read at the moment a dialog is presented, so a test can change it between two calls. The
    // same holds for TickBox.
    int Answer = mrNo;
    bool TickBox = false;
    QTemporaryDir Bin, Log;
    QByteArray OldPath;
    TPassFile Db;
};

// The result alone does not tell success from failure: a started remote-desktop program gives
// false just like a missing URL. The launch log and the recorded dialogs tell these cases apart.
TEST_F(EntryRoutines, OpenEntryURLByKindAndWait)
{
    // Without an entry, or without a URL: false, and nothing is said or started.
    EXPECT_FALSE(OpenEntryURL(nullptr));
    EXPECT_FALSE(OpenEntryURL(Entry(icPassword, QString())));
    EXPECT_TRUE(Dialogs.empty());

    // A remote-desktop entry starts its connection program; no URL went to a browser.
    EXPECT_FALSE(OpenEntryURL(Entry(icRDP, QStringLiteral("rdp.example:3390"))));
    // The whole list is compared, so this also proves that the entry's password is not among the
    // arguments, where other processes could read it.
    EXPECT_EQ(Argv(QStringLiteral("xfreerdp")),
              QStringList({QStringLiteral("/v:rdp.example:3390"), QStringLiteral("/u:alice"), QStringLiteral("/d:"),
                           QStringLiteral("/from-stdin:force")}));
    EXPECT_TRUE(Argv(QStringLiteral("fakebrowser"), 200).isEmpty());

    // The entry's own browser; wait 0 returns without running the event loop.
    TInfo2Item* web = Entry(icPassword, QStringLiteral("https://example.org/login"));
    // Matches the name before "=" in the InstalledBrowsers line of SetUp; the part after it is the
    // program to run.
    web->SetCustomBrowser(QStringLiteral("Recorder"));
    bool pumped = false;
    // A zero timer fires as soon as the event loop turns, so the flag shows whether OpenEntryURL
    // ran the loop.
    QTimer::singleShot(0, &Guard, [&pumped] { pumped = true; });
    EXPECT_TRUE(OpenEntryURL(web, QString(), 0));
    // Has to come before Argv, whose own wait runs the event loop and may fire the timer.
    EXPECT_FALSE(pumped) << "no wait, no event loop";
    EXPECT_EQ(Argv(QStringLiteral("fakebrowser")), QStringList{QStringLiteral("https://example.org/login")});
    // A wait keeps the event loop running; AURL replaces the entry's URL.
    pumped = false;
    QTimer::singleShot(0, &Guard, [&pumped] { pumped = true; });
    EXPECT_TRUE(OpenEntryURL(web, QStringLiteral("https://example.org/other"), 150));
    EXPECT_TRUE(pumped);
    EXPECT_EQ(Argv(QStringLiteral("fakebrowser")), QStringList{QStringLiteral("https://example.org/other")});
    EXPECT_TRUE(Dialogs.empty());

    // A failure is told once, with the entry's URL, and gives false.
    EXPECT_FALSE(OpenEntryURL(Entry(icRDP, QStringLiteral("-proxy:evil"))));
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_EQ(Dialogs[0].Caption, QStringLiteral("Ferrolock Keep 19"));
    EXPECT_EQ(Dialogs[0].Text, QStringLiteral("Error opening \"-proxy:evil\": The host name must not begin with \"-\"."));
}

TEST_F(EntryRoutines, OpenEntryURLChecksAndReportsTheUseInTheEntrysView)
{
    // Stands in for the entry's database tab: it records each accepted use, or refuses it with the
    // silent abort. The throw comes before the recording, so a refused use is not counted.
    struct TView : FakeDatabaseTab {
        using FakeDatabaseTab::FakeDatabaseTab;
        std::vector<TInfo2Item*> Used;
        bool Refuse = false;
        void UseItem(TInfo2Item* item) override
        {
            if (Refuse) throw EAbort();
            Used.push_back(item);
        }
    } view(QStringLiteral("a.frld"));
    SetActiveView(&view);
    SetCurrentView(&view);
    // Taken from the view's own database and not from the fixture's Db, so that the use is
    // reported to this view.
    TInfo2Item* web = view.Db.Passwords().AddEntry(icPassword);
    web->SetURL(QStringLiteral("https://example.org/"));
    web->SetCustomBrowser(QStringLiteral("Recorder"));
    EXPECT_TRUE(OpenEntryURL(web));
    EXPECT_EQ(view.Used, std::vector<TInfo2Item*>{web});
    // Reading the launch also removes its marker; without that the check for no launch further
    // down would find this one.
    EXPECT_EQ(Argv(QStringLiteral("fakebrowser")).size(), 1);
    // A refused use opens nothing and says nothing more.
    view.Refuse = true;
    EXPECT_FALSE(OpenEntryURL(web));
    // So does an entry whose use the database's access policy denies.
    view.Refuse = false;
    view.Db.AccessPolicy = true;
    web->SetAccessDenyFlag(arUse);
    // Makes sure that policy and flag together really deny the use; otherwise the next call would
    // prove nothing.
    ASSERT_FALSE(web->CanUse());
    EXPECT_FALSE(OpenEntryURL(web));
    EXPECT_EQ(view.Used.size(), 1u);
    // One wait covers both refused attempts. The single dialog below belongs to the access policy,
    // as the view's abort stays silent.
    EXPECT_TRUE(Argv(QStringLiteral("fakebrowser"), 300).isEmpty());
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_EQ(Dialogs[0].Text, QStringLiteral("Access to the entry is disabled."));
}

TEST_F(EntryRoutines, EditEntryPicksTheEditorAndItsReadOnlyState)
{
    std::vector<QString> calls;
    // Always returns true, so a true from EditEntry means that the chosen editor's result came
    // through.
    auto record = [&calls](const char* what, bool readOnly) {
        calls.push_back(QString::fromLatin1(what) + (readOnly ? QStringLiteral(" ro") : QStringLiteral(" rw")));
        return true;
    };
    // The editors are set by position: the first one edits entries, the third one folders. The
    // slots left null are not needed by the entries of this test.
    SetEntryEditors({[&](QWidget*, IEntryEditingView*, TInfo2Item*, bool ro) { return record("modify", ro); },
                     nullptr,
                     [&](QWidget*, IEntryEditingView*, TInfo2Item*) { return record("folder", false); },
                     nullptr, nullptr, nullptr, nullptr});
    SetEntryFileRoutines({[&](QWidget*, IEntryEditingView*, TInfo2Item*, bool ro) { return record("document", ro); },
                          nullptr, nullptr, nullptr, nullptr});
    FakeDatabaseTab view(QStringLiteral("a.frld"));
    TInfo2Item* folder = Db.Passwords().AddEntry(icPassword);
    // The kind stays icPassword, so the folder editor is chosen by the group flag and not by the
    // kind.
    folder->SetIsGroup(true);
    TInfo2Item* binned = Db.TrashCan().AddEntry(icPassword);
    TInfo2Item* inBinFolder = Db.TrashCan().AddEntry(icPassword);
    inBinFolder->SetIsGroup(true);
    // Lies one level down in the bin, so read-only has to follow from any ancestor in the bin and
    // not just from being directly in it.
    TInfo2Item* deep = inBinFolder->SubItems().AddEntry(icDocument);
    EXPECT_FALSE(EditEntry(nullptr, &view, nullptr));
    EXPECT_TRUE(EditEntry(nullptr, &view, Entry(icPassword, QString())));
    EXPECT_TRUE(EditEntry(nullptr, &view, folder));
    EXPECT_TRUE(EditEntry(nullptr, &view, Entry(icDocument, QString())));
    EXPECT_TRUE(EditEntry(nullptr, &view, binned));
    EXPECT_TRUE(EditEntry(nullptr, &view, deep));
    // Five calls for six tries: the null entry reached no editor.
    EXPECT_EQ(calls, (std::vector<QString>{"modify rw", "folder rw", "document rw", "modify ro", "document ro"}));
    // A missing editor is a wiring fault that names itself, never a message to the user.
    SetEntryEditors({});
    try {
        EditEntry(nullptr, &view, Entry(icPassword, QString()));
        ADD_FAILURE() << "no logic_error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "ModifyEntry is not registered");
    }
    EXPECT_TRUE(Dialogs.empty());
}

TEST_F(EntryRoutines, PasswordPolicyCasesWithTheirTexts)
{
    // A dictionary that holds "dragon".
    QTemporaryDir dir;
    const QString dic = dir.filePath(QStringLiteral("passwords.dic"));
    // The file is nothing but the raw 20-byte SHA-1 of one word, so "dragon" is the only thing the
    // check can find.
    WriteAll(dic, QCryptographicHash::hash("dragon", QCryptographicHash::Sha1));
    OpenPasswordDictionary(dic);
    ASSERT_TRUE(PasswordDictionaryAvailable());
    TfrmMain frm; // its task dialog asks

    // %1 is the number of groups still needed, %2 the number of selected groups the password
    // lacks. "abcd" has one group where three of all four are wanted, so it reads 2 of the
    // following 3.
    const QString comply = QStringLiteral("The password does not comply with the Password Policy. Please make sure it "
                                          "includes characters from at least %1 of the following %2 groups:");
    // One group missing of one still lacking: the group itself, no "1 of 1".
    const QString complyOne = QStringLiteral("The password does not comply with the Password Policy. Please make sure "
                                             "it includes characters from the following group:");
    const QString caps = QStringLiteral("\r\n - UPPERCASE letters (A, B, C, ...)");
    const QString digits = QStringLiteral("\r\n - Numerals (1, 2, 3, ...)");
    const QString symbols = QStringLiteral("\r\n - Special symbols (&, !, #, ...)");
    const QString tooShort = QStringLiteral("The password does not comply with the Password Policy. The password "
                                            "entered is too short. Please use at least 10 characters.");
    const QString inDic = QStringLiteral("The entered password contains a substring \"dragon\" which could be used in a "
                                         "dictionary attack. It is recommended not to use common words and their "
                                         "combinations in passwords.");
    const QString cont = QStringLiteral("\r\n\r\nAre you sure you want to continue?");
    const struct {
        bool Dictionary, Force;
        int MinLength;
        // When false, every selected group is required and MinGroups plays no part.
        bool AtLeast;
        // Selected is a sum of bits: 3 covers small letters and capitals, 4 numerals and 8
        // symbols, so 7 means the first three groups and 15 all four.
        int MinGroups, Selected;
        const char* Password;
        bool Silent, Hide;
        int Answer;
        bool Tick, IgnoreIn;
        bool Result, IgnoreOut;
        QString Message; // empty: no dialog
    } cases[] = {
        // Small letters and capitals selected, not "at least": one group missing.
        {false, true, 10, false, 0, 3, "abcdefghij", false, false, mrNo, false, false, false, false,
         complyOne + caps},
        {false, true, 10, false, 0, 3, "abcdefghiJ", false, false, mrNo, false, false, true, false, {}},
        // At least 3 of all four groups.
        {false, true, 4, true, 3, 15, "Abc3", false, false, mrNo, false, false, true, false, {}},
        {false, true, 4, true, 3, 15, "abcd", false, false, mrYes, true, false, true, true,
         comply.arg(2).arg(3) + caps + digits + symbols},
        // Only the selected groups count, also with "at least": symbols that were not asked for
        // do not stand in for the numerals or for a second one of three.
        {false, true, 4, true, 1, 4, "abc!", false, false, mrNo, false, false, false, false, complyOne + digits},
        {false, true, 4, true, 1, 4, "abc1", false, false, mrNo, false, false, true, false, {}},
        {false, true, 4, true, 2, 7, "abc!", false, false, mrNo, false, false, false, false,
         comply.arg(1).arg(2) + caps + digits},
        {false, true, 4, true, 2, 7, "abC!", false, false, mrNo, false, false, true, false, {}},
        // Nine characters with a minimum of 10: the length, whatever the groups.
        {false, true, 10, true, 1, 15, "aB3!aB3!a", false, false, mrYes, false, true, true, true, tooShort},
        // The dictionary even when the policy is not forced; the box is left out.
        {true, false, 0, false, 0, 0, "xdragon9", false, true, mrYes, false, true, true, true, inDic},
        // Silent: false, no dialog.
        {false, true, 10, false, 0, 3, "short", true, false, mrYes, false, false, false, false, {}},
    };
    for (const auto& c : cases) {
        TPassFile db;
        db.DictionaryCheck = c.Dictionary;
        db.PolicyForce = c.Force;
        db.PolicyMinLength = c.MinLength;
        db.PolicyIncludeAtLeast = c.AtLeast;
        db.PolicyMinGroups = c.MinGroups;
        db.PolicySelectedGroups = c.Selected;
        Dialogs.clear();
        Answer = c.Answer;
        TickBox = c.Tick;
        // Goes in and comes back through the same variable. Passing true does not skip the check:
        // the nine-character case still gets its dialog, with the box already ticked.
        bool ignore = c.IgnoreIn;
        EXPECT_EQ(CheckPasswordPolicy(&db, QString::fromLatin1(c.Password), c.Hide, ignore, c.Silent), c.Result)
            << c.Password;
        // With the box hidden the flag comes back as it went in: the "xdragon9" case keeps its
        // true although the dialog shows no tick.
        EXPECT_EQ(ignore, c.IgnoreOut) << c.Password;
        if (c.Message.isEmpty()) {
            EXPECT_TRUE(Dialogs.empty()) << c.Password;
            continue;
        }
        ASSERT_EQ(Dialogs.size(), 1u) << c.Password;
        EXPECT_EQ(Dialogs[0].Title, QStringLiteral("Password Policy Warning"));
        EXPECT_EQ(Dialogs[0].Text, c.Message + cont) << c.Password;
        EXPECT_EQ(Dialogs[0].Verification,
                  c.Hide ? QString() : QStringLiteral("Ignore password policies for this entry"));
        EXPECT_EQ(Dialogs[0].Checked, !c.Hide && c.IgnoreIn) << c.Password;
        // The state after the presenter's click, unlike Checked above: for "abcd" the box opens
        // clear and ends ticked.
        EXPECT_EQ(frm.FVerificationFlagChecked, !c.Hide && (c.IgnoreIn || c.Tick)) << c.Password;
    }
}

// The policy warning with one group still missing of one, as the four translations show it; the
// pictures go beside the test program ("screenshots/").
TEST_F(EntryRoutines, PicturesOfThePolicyWarningWithOneGroupMissing)
{
    // The fixture's presenter would answer without a window; without it a real dialog opens that
    // can be pictured.
    TTaskDialog::SetPresenter(nullptr);
    const QString folder = QStringLiteral(FL_TEST_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    TPassFile db;
    db.DictionaryCheck = false;
    db.PolicyForce = true;
    db.PolicyMinLength = 10;
    db.PolicyIncludeAtLeast = false;
    db.PolicySelectedGroups = 3; // small letters and capitals; the capitals are missing
    const struct {
        int Language;
        const char* Code;
        const char* Words;
    } shots[] = {
        {langGerman, "de", "dass es Zeichen aus der folgenden Zeichengruppe enthält:"},
        {langFrench, "fr", "qu'il contienne des caractères du groupe suivant\u00A0:"},
        {langSpanish, "es", "Asegúrese de que incluya caracteres del siguiente grupo:"},
        {langDutch, "nl", "Zorg dat het tekens uit de volgende tekengroep bevat:"},
    };
    // Runs however the test ends, since other tests compare English texts.
    const auto english = qScopeGuard([] { LangDispatcher().SetActiveLanguage(langEnglish); });
    for (const auto& s : shots) {
        SCOPED_TRACE(s.Code);
        LangDispatcher().SetActiveLanguage(s.Language);
        QString shown;
        // Queued before the check because that call blocks in the modal dialog; the timer then
        // fires in the dialog's own event loop. The captured locals outlive it for the same
        // reason.
        QTimer::singleShot(0, [&] {
            QWidget* dialog = nullptr;
            PumpUntil([&] {
                dialog = QApplication::activeModalWidget();
                return dialog && dialog->isVisible();
            }, 30000);
            if (!dialog)
                return;
            // Zero-width spaces are taken out of the label's text, as they would break up the
            // phrase that is looked for below.
            if (auto* text = dialog->findChild<QLabel*>(QStringLiteral("Text")))
                shown = text->text().remove(QChar(0x200B));
            const QImage picture = dialog->grab().toImage();
            // EXPECT and not ASSERT: an early return would skip the reject below and leave the
            // modal dialog open, with CheckPasswordPolicy never returning.
            EXPECT_FALSE(picture.isNull());
            EXPECT_TRUE(picture.save(folder + QStringLiteral("/policy-one-group-") + QLatin1String(s.Code) +
                                     QStringLiteral(".png")));
            static_cast<QDialog*>(dialog)->reject();
        });
        bool ignore = false;
        // Ten small letters just meet the minimum length, so the missing capitals are the only
        // complaint left.
        CheckPasswordPolicy(&db, QStringLiteral("abcdefghij"), false, ignore, false);
        EXPECT_TRUE(shown.contains(QString::fromUtf8(s.Words))) << shown.toStdString();
    }
}

} // namespace
