// Access checks before use: rights, second passwords, seals, links, conditional access and the
// access-hours time from a fake SNTP server on 127.0.0.1.
#include "model/flModelOptions.h"
#include "model/flPassFile.h"
#include "services/_langman.h"
#include "services/flEntryPrompts.h"
#include "services/flServerProbe.h"
#include "services/flStorageView.h"
#include "services/flOptions.h"
#include "services/flUtilities.h"
#include "tests/fakes/FakeSntpServer.h"
#include "ModuleFolders.h"
#include "QtPrint.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>
#include <cmath>
#include <optional>

namespace {

// Answers the prompts from preset values and counts how often they are asked, so a test can tell a
// refusal by the user from one where nothing was asked. The entry and the database second password
// share one answer and one counter.
struct FakePrompts : IEntryPrompts {
    bool SecondPasswordAnswer = true;
    bool SealAnswer = true;
    int SecondPasswordAsked = 0;
    int SealAsked = 0;
    bool AskEntrySecondPassword(TInfo2Item*) override { ++SecondPasswordAsked; return SecondPasswordAnswer; }
    bool AskDatabaseSecondPassword(TPassFile*) override { ++SecondPasswordAsked; return SecondPasswordAnswer; }
    bool ExecuteSealQuery(TInfo2Item*) override { ++SealAsked; return SealAnswer; }
};

struct FakeView : IStorageView {
    TPassFile* File = nullptr;
    bool Server = false;
    int DragStops = 0;
    TPassFile* WorkingFile() const override { return File; }
    bool IsServerDatabase() const override { return Server; }
    void StopDragDetect() override { ++DragStops; }
};

// What the user saw, and how the fake user answers.
struct Shown {
    // Recorded while the dialog is presented. A dialog without buttons keeps the two defaults
    // below.
    QString Title, Text, Verification;
    bool OkEnabledAtStart = true;
    bool OkEnabledAfterTick = false;
};

// Runs the access checks of a real TdmStorage with a presenter in place of the dialogs: every
// presented dialog is stored in shown and answered with answer. A test sets answer and tick, runs
// a check, and then looks at shown or at whether EAbort came.
class AccessChecks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        UseTemporaryProgramFolders(dir);
        module = std::make_unique<TdmStorage>();
        // The presenter captures this, so it may not outlive the fixture; TearDown removes it.
        TTaskDialog::SetPresenter([this](TTaskDialog& d) {
            Shown s{d.Title, d.Text, d.VerificationText};
            if (!d.Buttons.empty()) {
                // Buttons[0] is taken to be OK. Its state is read before and after the box is
                // ticked, which shows whether the tick is what enables it.
                s.OkEnabledAtStart = d.Buttons[0].Enabled;
                if (tick)
                    d.ClickVerification(true);
                s.OkEnabledAfterTick = d.Buttons[0].Enabled;
            }
            shown.push_back(s);
            return answer;
        });
        // Each test starts with no prompts and no connection probe, because some tests check what
        // happens when nobody registered them. A test that needs one sets its own.
        SetEntryPrompts(nullptr);
        SetServerConnectionProbe(nullptr);
    }
    void TearDown() override
    {
        // The registrations are global, and a FakePrompts is a local of the test body that is
        // already destroyed here, so the pointers must be dropped before the next test runs.
        TTaskDialog::SetPresenter(nullptr);
        SetEntryPrompts(nullptr);
        SetServerConnectionProbe(nullptr);
        module.reset();
    }
    // Runs a check: "" when it let the use go on, "abort" for a silent abort, else the shown text.
    template <class F>
    std::string Outcome(F check)
    {
        // Cleared first, so that a text found below belongs to this check and not to an earlier
        // one.
        shown.clear();
        try {
            check();
        } catch (const EAbort&) {
            // Only EAbort counts as a refusal; another exception passes through and fails the
            // test. With several dialogs the last text is returned.
            return shown.empty() ? "abort" : shown.back().Text.toStdString();
        }
        // The prefix keeps a dialog that did not stop the use from matching an expected refusal
        // text or the empty string.
        return shown.empty() ? "" : "shown but went on: " + shown.back().Text.toStdString();
    }

    QTemporaryDir dir;
    std::unique_ptr<TdmStorage> module;
    std::vector<Shown> shown;
    // The presenter reads answer and tick when a dialog appears, so both must be set before the
    // check runs.
    int answer = mrOk;
    bool tick = false;
};

TEST_F(AccessChecks, DatabaseRights)
{
    TPassFile db;
    // Rights holds the granted bits and Flags the wanted ones: ~arDelete grants everything but
    // deleting. The first row grants nothing and still passes, since without Policy the rights do
    // not count. When reading and deleting are both wanted and both missing, the reading text is
    // the one expected. A missing right that is not wanted, as arRightS in the row asking for
    // arRead and arModify, does no harm.
    struct Row {
        bool Policy;
        uint32_t Rights;
        uint32_t Flags;
        bool Silent;
        std::string Expected;
    } rows[] = {
        {false, 0, arRightP | arRead, false, ""},
        {true, ~arRightP, arRightP, false, "Printing of entries is disabled in Ferrolock Keep Enterprise Server."},
        {true, ~arRightP, arRightP, true, "abort"},
        {true, ~(arRead | arDelete), arDelete | arRead, false, "Reading of passwords is disabled."},
        {true, ~arDelete, arDelete, false, "Deleting of entries is disabled."},
        {true, ~arAddonSuggest, arAddonSuggest, false, "This feature is disabled in Ferrolock Keep Enterprise Server."},
        {true, ~arRightY, arRightY, false,
         "Synchronizing of the database was disabled on the Ferrolock Keep Enterprise Server."},
        {true, ~arRightS, arRead | arModify, false, ""},
        {true, 0, arSeal, false, ""}, // not a database-wide right
    };
    for (const Row& r : rows) {
        db.AccessPolicy = r.Policy;
        db.AccessRights = r.Rights;
        // A refusal leaves CheckPolicy by EAbort, so the inner EXPECT_TRUE is reached only in the
        // rows that pass.
        EXPECT_EQ(Outcome([&] { EXPECT_TRUE(module->CheckPolicy(&db, r.Flags, r.Silent)); }), r.Expected)
            << std::hex << r.Rights << " " << r.Flags;
    }
    // Without a database there is nothing to restrict, and the check returns true.
    EXPECT_TRUE(module->CheckPolicy(nullptr, arRead));
}

TEST_F(AccessChecks, SecondPasswordComesFirstAndIsRefusedWithoutThePrompt)
{
    TPassFile db;
    // A set Hash makes the check ask for the second password. DatabaseRights leaves it unset and
    // therefore passes with no prompts registered.
    db.Hash = "0123456789abcdef0123456789abcdef01234567";
    db.AccessPolicy = true;
    db.AccessRights = 0; // would fail every right
    // Nobody registered the prompt: refused silently, before any rights test.
    EXPECT_EQ(Outcome([&] { module->CheckPolicy(&db, arRead); }), "abort");
    FakePrompts prompts;
    SetEntryPrompts(&prompts);
    prompts.SecondPasswordAnswer = false;
    // Rights of 0 would refuse this too, but with a text. The silent abort shows that the wrong
    // password ended the check before the rights were looked at.
    EXPECT_EQ(Outcome([&] { module->CheckPolicy(&db, arModify); }), "abort");
    EXPECT_EQ(prompts.SecondPasswordAsked, 1);
    prompts.SecondPasswordAnswer = true;
    // With the right password the check goes on to the rights, which now refuse with their own
    // text.
    EXPECT_EQ(Outcome([&] { module->CheckPolicy(&db, arRead); }), "Reading of passwords is disabled.");
    EXPECT_EQ(prompts.SecondPasswordAsked, 2);
    // Deleting asks no password.
    EXPECT_EQ(Outcome([&] { module->CheckPolicy(&db, arDelete); }), "Deleting of entries is disabled.");
    // Still 2: the delete check above was decided by the rights alone.
    EXPECT_EQ(prompts.SecondPasswordAsked, 2);

    TInfo2Item* entry = db.Passwords().AddEntry(icPassword);
    entry->SetHash("fedcba9876543210fedcba9876543210fedcba98");
    // With the policy off the rights no longer refuse anything, and no prompt is registered.
    // Reading then fails silently on the second password, while deleting passes because it asks
    // for none.
    db.AccessPolicy = false;
    SetEntryPrompts(nullptr);
    EXPECT_EQ(Outcome([&] { module->CheckItemPolicy(&db, entry, arRead); }), "abort");
    EXPECT_EQ(Outcome([&] { module->CheckItemPolicy(&db, entry, arDelete); }), "");
}

TEST_F(AccessChecks, EntryRightsSealsAndFolderContent)
{
    TPassFile db;
    db.AccessPolicy = true;
    // Every database right is granted, so the refusals below come from the entries' deny flags and
    // the seals.
    db.AccessRights = 0xFFFFFFFFu;
    db.UserID = "me";
    TInfo2Item* folder = db.Passwords().Add();
    folder->SetIsGroup(true);
    TInfo2Item* readable = folder->SubItems().AddEntry(icPassword);
    TInfo2Item* hidden = folder->SubItems().AddEntry(icPassword);
    // One unreadable entry beside a readable one: the folder itself stays accessible, but a check
    // of its content must fail.
    hidden->SetAccessDenyFlag(arRead);
    TInfo2Item* noDelete = db.Passwords().AddEntry(icPassword);
    noDelete->SetAccessDenyFlag(arDelete | arShare);
    TInfo2Item* sealed = db.Passwords().AddEntry(icPassword);
    // The seal names its entry by a "fingerprint=1" line and is issued by someone other than
    // db.UserID.
    TFRDAccessRights* seal = db.AccessPermissions().Add();
    seal->Issuer = "admin";
    seal->SealStatus = 2;
    seal->ItemAllowRights << sealed->FingerPrint() + "=1";

    FakePrompts prompts;
    SetEntryPrompts(&prompts);
    // Content extends the check to the entries inside a folder: the same folder passes without it
    // and fails with it because of the hidden entry. One denied flag among several wanted is
    // enough to refuse. Reading a sealed entry asks once and follows the answer; when Silent it
    // aborts without asking, and deleting does not ask about the seal.
    struct Row {
        TInfo2Item* Item;
        uint32_t Flags;
        bool Content;
        bool Silent;
        bool SealAnswer;
        std::string Expected;
        int SealDialogs;
    } rows[] = {
        {readable, arRead | arModify, false, false, true, "", 0},
        {hidden, arRead, false, false, true, "Access to the entry is disabled.", 0},
        {hidden, arRead, false, true, true, "abort", 0},
        {noDelete, arRead | arDelete, false, false, true, "Deleting of entries is disabled.", 0},
        {noDelete, arShare, false, false, true, "This feature is disabled in Ferrolock Keep Enterprise Server.", 0},
        {folder, arRead, false, false, true, "", 0},
        {folder, arRead, true, false, true, "Access to the entry is disabled.", 0},
        {sealed, arRead, false, false, true, "", 1},
        {sealed, arRead, false, false, false, "abort", 1},
        {sealed, arRead, false, true, true, "abort", 0},
        {sealed, arDelete, false, false, true, "", 0},
    };
    for (const Row& r : rows) {
        // The rows share one prompts object, so the count starts again for each row.
        prompts.SealAsked = 0;
        prompts.SealAnswer = r.SealAnswer;
        EXPECT_EQ(Outcome([&] { module->CheckItemPolicy(&db, r.Item, r.Flags, r.Content, r.Silent); }), r.Expected)
            << r.Item->FingerPrint().toStdString() << " flags " << r.Flags;
        EXPECT_EQ(prompts.SealAsked, r.SealDialogs);
    }
    // A sealed entry inside a folder fails the content test as well.
    hidden->SetAccessDenyFlag(0);
    // The deny flag is gone, so only this seal can refuse the folder. The last row left SealAnswer
    // true, yet the content test refuses with its text instead of accepting that answer.
    TFRDAccessRights* seal2 = db.AccessPermissions().Add();
    seal2->Issuer = "admin";
    seal2->SealStatus = 1;
    seal2->ItemAllowRights << hidden->FingerPrint() + "=1";
    EXPECT_EQ(Outcome([&] { module->CheckItemPolicy(&db, folder, arRead, true); }),
              "Access to the entry is disabled.");
}

TEST_F(AccessChecks, LinkedEntries)
{
    TPassFile db;
    TInfo2Item* master = db.Passwords().AddEntry(icPassword);
    TInfo2Item* link = db.Passwords().AddEntry(icPassword);
    link->SetIsLink(true);
    link->SetLinkedItem(master->FingerPrint());
    TInfo2Item* dangling = db.Passwords().AddEntry(icPassword);
    dangling->SetIsLink(true);
    // No entry of this database has this fingerprint, so the lookup fails.
    dangling->SetLinkedItem("00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(Outcome([&] { module->CheckLinkedItem(master); }), "");
    EXPECT_EQ(Outcome([&] { module->CheckLinkedItem(link); }), "");
    EXPECT_EQ(Outcome([&] { module->CheckLinkedItem(dangling); }), "Reference entry not found.");
    EXPECT_EQ(Outcome([&] { module->CheckLinkedItem(dangling, true); }), "abort");
    // The link itself carries no deny flag and passed a moment ago; it is now refused because the
    // check looks at the rights of the entry it points to.
    master->SetAccessDenyFlag(arRead);
    EXPECT_EQ(Outcome([&] { module->CheckLinkedItem(link); }), "Access to the entry is disabled.");
}

TEST_F(AccessChecks, ConditionalAccess)
{
    TPassFile db;
    db.FLServer = "srv.example";
    FakeView view;
    view.File = &db;
    TInfo2Item* entry = db.Passwords().AddEntry(icPassword);
    entry->SetServerRqrd(true);
    const std::string needsServer =
        "An active connection to Ferrolock Keep Server at \"srv.example\" is required to access this entry.";
    // SetUp left no probe registered, which counts as not connected.
    EXPECT_EQ(Outcome([&] { module->CheckConditionalAccess(nullptr, &view, entry); }), needsServer);
    SetServerConnectionProbe([] { return TServerConnectionState{true, "other.example"}; });
    // Being connected is not enough: the host must be the one in db.FLServer. The later probe with
    // "SRV.example" passes, so case is ignored.
    EXPECT_EQ(Outcome([&] { module->CheckConditionalAccess(nullptr, &view, entry); }), needsServer);
    EXPECT_EQ(Outcome([&] { module->CheckConditionalAccess(nullptr, &view, entry, true); }), "abort");
    SetServerConnectionProbe([] { return TServerConnectionState{true, "SRV.example"}; });
    EXPECT_EQ(Outcome([&] { module->CheckConditionalAccess(nullptr, &view, entry); }), "");
    // The four checks so far each stopped the drag detection once, the refused ones as well as the
    // one that passed.
    EXPECT_EQ(view.DragStops, 4);

    // The server condition is switched off, so from here on only the warning level decides.
    entry->SetServerRqrd(false);
    entry->SetWarnMsg("Think twice.");
    // Level 1 shows its dialog and goes on, level 2 stops on Cancel, and level 3 needs both OK and
    // the ticked box. Silent shows nothing: level 1 then passes, while level 3 aborts even though
    // the preset answer is OK, as nobody could agree. Levels 0 and 7 show no dialog and pass.
    struct Row {
        int Level;
        bool Silent;
        int Answer;
        bool Tick;
        bool GoesOn;
        int Dialogs;
    } rows[] = {
        {0, false, mrCancel, false, true, 0}, // a notification only
        {1, false, mrOk, false, true, 1},
        {2, false, mrCancel, false, false, 1},
        {1, true, mrCancel, false, true, 0},
        {3, true, mrOk, false, false, 0},
        {3, false, mrOk, true, true, 1},
        {3, false, mrOk, false, false, 1}, // OK without the box ticked does not count
        {3, false, mrCancel, true, false, 1},
        {7, false, mrCancel, false, true, 0},
    };
    for (const Row& r : rows) {
        entry->SetWarnLvl(uint8_t(r.Level));
        answer = r.Answer;
        tick = r.Tick;
        shown.clear();
        bool wentOn = true;
        try {
            module->CheckConditionalAccess(nullptr, &view, entry, r.Silent);
        } catch (const EAbort&) {
            wentOn = false;
        }
        EXPECT_EQ(wentOn, r.GoesOn) << "level " << r.Level;
        EXPECT_EQ(int(shown.size()), r.Dialogs) << "level " << r.Level;
        // The silent level 3 row shows no dialog, so shown[0] may only be read when there is one.
        if (r.Level == 3 && !shown.empty()) {
            EXPECT_EQ(shown[0].Title, QString("Warning"));
            EXPECT_EQ(shown[0].Verification, QString("Agree"));
            EXPECT_FALSE(shown[0].OkEnabledAtStart);
            EXPECT_EQ(shown[0].OkEnabledAfterTick, r.Tick);
        }
    }
    // The entry's own text replaces the default "Agree" beside the check box.
    entry->SetWarnVerify("I have read it");
    entry->SetWarnLvl(3);
    tick = true;
    answer = mrOk;
    shown.clear();
    module->CheckConditionalAccess(nullptr, &view, entry);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Verification, QString("I have read it"));
}

TEST_F(AccessChecks, AccessHoursTimeFromTheTimeServer)
{
    // 2030-06-01 12:00:00 UTC
    const int64_t serverTime = 1906545600;
    // The fake server counts seconds in UTC, while the check works with local TDateTime values
    // counted in days. The limits of serverLocal + 1 and - 1 below are thus one day after and
    // before the server's time.
    const TDateTime serverLocal = fl::QDateTimeToDateTime(QDateTime::fromSecsSinceEpoch(serverTime));
    TPassFile db;
    db.AccessPolicy = true;
    // A limit above 0 is what makes the check ask the time server; the end of this test sets it to
    // 0 and expects no request.
    db.AccessLimitHours = 8;
    db.AccessTimeServer = "127.0.0.1";

    struct Row {
        const char* What;
        bool Answer;
        TDateTime Limit;
        bool Online;
        bool Raises;
        bool Inside;
    } rows[] = {
        {"inside", true, serverLocal + 1, false, false, true},
        {"outside", true, serverLocal - 1, false, false, false},
        {"online: no server asked", true, serverLocal - 1, true, false, true},
        {"unreachable", false, serverLocal + 1, false, true, false},
    };
    for (const Row& r : rows) {
        // A new server for each row starts with no requests counted. Its port can differ each
        // time, so the module is pointed to it again.
        FakeSntpServer server(serverTime, r.Answer);
        module->IdSNTP1.Port = server.Port();
        db.AccessLimitTime = r.Limit;
        // Taken before the check, as the lower bound for the opening time in the online row.
        const TDateTime before = fl::Now();
        std::optional<QString> error;
        try {
            module->CheckDBOpenTime(&db, r.Online);
        } catch (const Exception& e) {
            error = e.Message();
        }
        EXPECT_EQ(error.has_value(), r.Raises) << r.What;
        // Online, the opening time is not fetched from the time server: no request arrives, and
        // the time is no earlier than the one noted before the check. The limit is not compared in
        // this row.
        if (r.Online) {
            EXPECT_EQ(server.Requests(), 0) << r.What;
            EXPECT_GE(DatabaseOpeningTime(), before) << r.What;
            continue;
        }
        if (r.Raises) {
            // The message names the port actually used, so the expected text is built from the
            // fake server's port.
            EXPECT_EQ(*error, QString("The database expiration time could not be validated.\r\nMake sure you are "
                                      "connected to the Internet and your firewall allows UDP connections on port "
                                      "%1.\r\nTime server: 127.0.0.1")
                                  .arg(server.Port()));
            continue;
        }
        EXPECT_EQ(server.Requests(), 1) << r.What;
        // TDateTime counts days, so 2.0 / 86400 allows two seconds of difference.
        EXPECT_NEAR(DatabaseOpeningTime(), serverLocal, 2.0 / 86400) << r.What;
        // The model option and both functions must give exactly the same value, or the view and
        // the model would judge the hours by different times.
        EXPECT_EQ(ModelOptions().AccessCheckTime, DatabaseOpeningTime());
        EXPECT_EQ(AccessCheckTime(), DatabaseOpeningTime());
        // The view and the model measure the hours against this time.
        EXPECT_EQ(ModelOptions().AccessCheckTime < db.AccessLimitTime, r.Inside) << r.What;
    }
    // Without an hours limit no time server is asked.
    FakeSntpServer server(serverTime);
    // This server would answer, so a count of 0 shows that it was not asked, not that the query
    // failed.
    module->IdSNTP1.Port = server.Port();
    db.AccessLimitHours = 0;
    module->CheckDBOpenTime(&db, false);
    EXPECT_EQ(server.Requests(), 0);
}

} // namespace
