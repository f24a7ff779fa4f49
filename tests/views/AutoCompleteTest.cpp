// Find-and-fill, the browser capture, the ignore list, the insert-data menu and the
// auto-completion target mode of a real view over a fixture database. Foreign windows, typing,
// the chooser, the mode window and the web prompts are fakes that record; the clock is the
// test's.
#include "EntryOpsEnv.h"

#include "editor/flBrowserEntryLookup.h"
#include "model/flAccessRights.h"
#include "model/flProtectedValues.h"
#include "services/flSettingsContainer.h"
#include "shell/flEntryDialogSeams.h"
#include "shell/flLastAddonFill.h"
#include "shell/flMainFrameAutoType.h"
#include "shell/flMainFrameClipboard.h"
#include "shell/flMainFrameHotKeys.h"
#include "shell/flWebPromptSeams.h"
#include "views/flMainViewAutoComplete.h"
#include "views/flViewPointerPick.h"
#include "views/topbar/flTopBarDrag.h"

#include <QCursor>
#include <QMenu>
#include <QTest>
#include <QTimer>

namespace {

// The one foreign window in these tests. The fake hooks report it as the foreground window and as
// the window under any point, and the log prints it in hex without a prefix, so it reads "3c00011"
// in the expected lists.
constexpr uint32_t kTarget = 0x3c00011;

// Fixture that runs the real view against recording fakes. Steps around the typing go to Log in
// call order, typed text goes to Typed, and task dialogs go to Asked and Captions. Tests steer the
// fakes through members such as Title, Choose, Allow and ModeRect, which the hooks read at call
// time, so a change takes effect at the next call.
class AutoCompleteTest : public EntryOpsTest {
protected:
    void SetUp() override
    {
        // The base environment comes first, then the leftovers of earlier tests are cleared, then
        // the fakes go in. The database is opened only after that, so that whatever the view does
        // from then on already meets the fakes.
        EntryOpsTest::SetUp();
        ResetCopyAttempts();
        LastAddonFill() = TLastAddonFill();
        // Both clocks read the same Tick. Moving it therefore ages the last copy attempt and the
        // last fill together, and no test has to sleep for the 4 or 20 second limits.
        ClipboardCopyHooks().Tick = [this] { return Tick; };
        AddonFillClock() = [this] { return Tick; };
        // Records the question and answers with Allow, which is false by default. A permission
        // question that a test did not expect thus stops the typing and shows up in Log.
        SetAccessPermissionPrompt([this] {
            Log << QStringLiteral("permission?");
            return Allow;
        });
        TViewAutoTypeHooks& h = ViewAutoTypeHooks();
        // Only the target has a title; for another window the view gets an empty one, which ends a
        // find-and-fill without typing.
        h.WindowTitle = [this](uint32_t w) { return w == kTarget ? Title : QString(); };
        h.ForegroundWindow = [] { return kTarget; };
        h.ActivateWindow = [this](uint32_t w) { Log << QStringLiteral("activate %1").arg(w, 0, 16); };
        h.WindowAt = [this](const QPoint& p) {
            Log << QStringLiteral("window at %1,%2").arg(p.x()).arg(p.y());
            return kTarget;
        };
        // Logs the candidates in the order the view passes them, then returns the one at index
        // Choose; a negative value plays a cancelled chooser. The index is not checked, so a test
        // must keep Choose below the number of matches.
        h.SelectSuggestedEntry = [this](uint32_t w, const std::vector<TInfo2Item*>& entries) -> TInfo2Item* {
            QStringList names;
            for (TInfo2Item* e : entries) names << e->ID();
            Log << QStringLiteral("choose for %1: %2").arg(w, 0, 16).arg(names.join(QLatin1Char(',')));
            return Choose < 0 ? nullptr : entries[size_t(Choose)];
        };
        // An empty text means that typing is possible; a text is the reason the view has to show.
        h.UnavailableReason = [this] { return Unavailable; };
        h.SendAutoCompleteText = [this](TInfo2Item*, const QString& t) { Typed << t; };
        h.RunAutoCompleteSequence = [this](TInfo2Item* e, const QPoint& p) {
            Typed << QStringLiteral("<sequence of %1 at %2,%3>").arg(e->ID()).arg(p.x()).arg(p.y());
        };
        // Adds " while grabbed" when a widget of this program still holds the mouse. An expected
        // line without that ending therefore proves that the view gave the grab back before it
        // clicked.
        h.DoubleClickAtPoint = [this](const QPoint& p) {
            Log << QStringLiteral("double click %1,%2%3")
                       .arg(p.x())
                       .arg(p.y())
                       .arg(QWidget::mouseGrabber() ? QStringLiteral(" while grabbed") : QString());
        };
        h.ClickAndTypeAtPoint = [this](TInfo2Item* e, const QPoint& p, const QString& t) {
            Typed << QStringLiteral("%1 at %2,%3 for %4").arg(t).arg(p.x()).arg(p.y()).arg(e->ID());
        };
        // Keeps the view's cancel callback, so that a test can press the mode window's Cancel by
        // calling ModeCancel.
        h.ShowAutoCompleteMode = [this](TInfo2Item* e, const std::function<void()>& cancelled) {
            Log << QStringLiteral("mode window for %1").arg(e->ID());
            ModeCancel = cancelled;
        };
        h.AutoCompleteModeBounds = [this] { return ModeRect; };
        h.FreeAutoCompleteMode = [this] { Log << QStringLiteral("mode window freed"); };
        h.OpenEntryURL = [this](TInfo2Item* e, int wait) { Log << QStringLiteral("open %1 %2").arg(e->GetURL()).arg(wait); };
        h.PopupInsertData = [this](const QPoint& p) { Log << QStringLiteral("menu at %1,%2").arg(p.x()).arg(p.y()); };
        // Records each dialog instead of showing it: title and text joined by " | ", or the text
        // alone without a title. The caption is kept apart in Captions, and Answer is what the
        // user is taken to have pressed.
        TTaskDialog::SetPresenter([this](TTaskDialog& d) {
            Asked << (d.Title.isEmpty() ? d.Text : d.Title + QStringLiteral(" | ") + d.Text);
            Captions << d.Caption;
            return Answer;
        });
        // The lookup of an existing entry is the real function and not a fake, so the capture
        // tests also cover its comparison of URLs and user names.
        SetEntryDialogs({nullptr, nullptr, &FindExistingBrowserEntry});
        // The folder is passed by reference. It is replaced only when a test has set AddFolder;
        // otherwise the view's own proposal stands.
        SetWebCredentialPrompts({[this](uint32_t w, TInfo2Item* e, TInfo2Items*& folder) {
                                     Log << QStringLiteral("ask add %1 near %2").arg(e->GetLogin()).arg(w, 0, 16);
                                     if (AddFolder) folder = AddFolder;
                                     return AnswerAdd;
                                 },
                                 [this](QWidget*, TInfo2Item* stored, TInfo2Item* captured) {
                                     Log << QStringLiteral("ask update %1").arg(stored->ID());
                                     // A consenting prompt writes its own password into the
                                     // captured entry. The tests can then tell whether the view
                                     // reads the password after the prompt or still uses the one
                                     // the browser sent.
                                     if (AnswerUpdate) captured->SetPass(QStringLiteral("edited-in-prompt"));
                                     return AnswerUpdate;
                                 },
                                 nullptr, nullptr, nullptr});
        // A failed open leaves SetUp here, before Build, which needs the database and its "Entry
        // 0".
        ASSERT_NE(Open(QStringLiteral("fill.frld"), 2), nullptr);
        Build();
    }
    void TearDown() override
    {
        // A mode left running is ended first, while the hooks still lead to this fixture, because
        // ending it calls FreeAutoCompleteMode.
        if (View() && View()->AutoCompleteModeActive()) View()->WMCaptureChanged();
        EndDesktopDrag();
        // The hooks are global and hold this fixture's pointer. They must be replaced before the
        // fixture goes away, or a later call would reach a dead object.
        ViewAutoTypeHooks() = TViewAutoTypeHooks();
        ClipboardCopyHooks() = TClipboardCopyHooks();
        AddonFillClock() = nullptr;
        SetAccessPermissionPrompt(nullptr);
        SetEntryDialogs({});
        SetWebCredentialPrompts({});
        ResetCopyAttempts();
        LastAddonFill() = TLastAddonFill();
        // Reset here as well as in the test, since a failed assertion leaves the test body early
        // and would otherwise keep the flag set for the tests that follow.
        TopBarActive = false;
        // The static ignore list belongs to the application settings and not to the fixture, so
        // its patterns would carry over into later tests.
        if (AppSettings) AppSettings->SitesToIgnoreStatic.clear();
        EntryOpsTest::TearDown();
    }
    // Adds a password entry directly under the root; the database owns it and the returned pointer
    // is only borrowed. The index is not rebuilt here, so a caller must do that before the entry
    // can be expected in a title search.
    TInfo2Item* Add(const QString& name, const QString& title, const QString& login, const QString& password)
    {
        TInfo2Item* e = Db()->Passwords().AddEntry(icPassword);
        e->SetID(name);
        e->SetWndTitle(title);
        e->SetLogin(login);
        e->SetPass(password);
        return e;
    }
    // Mail (one title match), two shop entries, and Entry 0 as the selected fallback.
    void Build()
    {
        Mail = Add(QStringLiteral("Mail"), QStringLiteral("Mail - Inbox"), QStringLiteral("anna"), QStringLiteral("pa55"));
        Mail->SetURL(QStringLiteral("https://mail.example/"));
        // Mail is the only entry given a secret, a URL, field ids and a typing template, so the
        // one-time code, sequence and capture tests all build on it.
        Mail->SetSecret(QStringLiteral("JBFHX9CSUMMI2IFV"));
        Mail->SetLoginId(QStringLiteral("u"));
        Mail->SetPassId(QStringLiteral("p"));
        Mail->SetTemplate(QStringLiteral("<USER><TAB><PASS><ENTER>"));
        // Both shop titles lie inside "Shop Checkout - Browser", which makes that window title the
        // case with two matches.
        ShopA = Add(QStringLiteral("Shop A"), QStringLiteral("Shop"), QStringLiteral("sam"), QStringLiteral("a-pw"));
        ShopB = Add(QStringLiteral("Shop B"), QStringLiteral("Shop Checkout"), QStringLiteral("sue"), QStringLiteral("b-pw"));
        Fallback = Top(QStringLiteral("Entry 0"));
        Fallback->SetLogin(QStringLiteral("zoe"));
        // The index and the tree are brought up to date before anything is selected, because the
        // new entries were added behind the view's back. Entry 0 is selected last and is what a
        // fill without a match falls back to.
        Db()->RebuildIndex();
        View()->BuildTree();
        SelectFolder(&Db()->Passwords());
        Pump();
        SelectEntries({Fallback});
    }
    // One find-and-fill as the main window runs it (EAbort is silent there).
    bool Fill(const QString& title, int hotKey)
    {
        Title = title;
        Tick += 5000; // not a rapid use unless a test says so
        try {
            // The point (40,50) comes back in the text that the sequence hook records.
            View()->ProcessFindAndFill(kTarget, hotKey, QPoint(40, 50));
        } catch (const EAbort&) {
            // False means that the view aborted, as it does without a title or after a cancelled
            // chooser. It does not tell whether text was typed; that has to be read from Typed.
            return false;
        }
        return true;
    }
    std::unique_ptr<TInfo2Item> Captured(const QString& login, const QString& password, const QString& url,
                                         const QString& loginId = QStringLiteral("u"),
                                         const QString& passId = QStringLiteral("p"))
    {
        // Builds a login as the browser would report it. The default field ids equal the ones
        // stored in Mail, so a test changes an id only when the id is its subject. It is a
        // unique_ptr because AddNewBrowserPassword takes it by reference and empties it when it
        // adds the entry.
        auto e = std::make_unique<TInfo2Item>();
        e->SetID(QStringLiteral("captured"));
        e->SetLogin(login);
        e->SetPass(password);
        e->SetURL(url);
        e->SetLoginId(loginId);
        e->SetPassId(passId);
        return e;
    }
    QStringList MenuCaptions()
    {
        QStringList captions;
        for (QAction* a : View()->pmInsertData->actions()) captions << a->text();
        return captions;
    }
    QAction* MenuItem(const QString& caption)
    {
        // Returns the first action with exactly this caption, or null. Most callers use the result
        // without a check, so they ask only for captions that the menu must have.
        for (QAction* a : View()->pmInsertData->actions())
            if (a->text() == caption) return a;
        return nullptr;
    }

    // Borrowed pointers into the open database, set again by Build for each test.
    TInfo2Item *Mail = nullptr, *ShopA = nullptr, *ShopB = nullptr, *Fallback = nullptr;
    QString Title;
    // Index into the chooser's candidates. With the two shop entries, 1 picks Shop B and -1
    // cancels.
    int Choose = 1;
    // Milliseconds, as the tests add 5000 or 19999 to pass or just keep within a limit. It starts
    // high enough that those limits lie well behind it.
    uint32_t Tick = 1000000;
    bool Allow = false;
    QString Unavailable;
    QStringList Log, Typed, Captions;
    // Covers x 1000 to 1199 and y 10 to 89. Its centre is thus a click on the mode window, while
    // (120,130) is a click outside it.
    QRect ModeRect{1000, 10, 200, 80};
    std::function<void()> ModeCancel;
    bool AnswerAdd = false, AnswerUpdate = false;
    TInfo2Items* AddFolder = nullptr;
};

// ---- find-and-fill ----

TEST_F(AutoCompleteTest, FindAndFillTakesTheOnlyMatchTheSelectedEntryOrTheChosenOne)
{
    // No title: nothing at all.
    EXPECT_FALSE(Fill(QString(), hkFindUser));
    // Without a title there is no fallback to the selected entry either, although Entry 0 is
    // selected at this point.
    EXPECT_TRUE(Typed.isEmpty());

    // One match ("Inbox" lies inside "Mail - Inbox"): typed into the activated target, then the
    // entry is shown and the target comes to the front again.
    Log.clear();
    // The window title is only part of the entry's title here, and its case differs, yet the entry
    // is found.
    EXPECT_TRUE(Fill(QStringLiteral("inbox"), hkFindUser));
    EXPECT_EQ(Typed, QStringList{QStringLiteral("anna")});
    EXPECT_EQ(Log, (QStringList{QStringLiteral("activate 3c00011"), QStringLiteral("activate 3c00011")}));
    // The fill is remembered by fingerprint and time. The capture rule tested further down reads
    // this record to decide which entry a reported login belongs to.
    EXPECT_EQ(LastAddonFill().EntryFingerPrint, Mail->FingerPrint());
    EXPECT_EQ(LastAddonFill().Tick, Tick);
    EXPECT_EQ(View()->ActiveEntry(), Mail);

    // No match: the selected entry.
    SelectEntries({Fallback});
    Typed.clear();
    EXPECT_TRUE(Fill(QStringLiteral("Terminal"), hkFindUser));
    EXPECT_EQ(Typed, QStringList{QStringLiteral("zoe")});
    EXPECT_EQ(LastAddonFill().EntryFingerPrint, Fallback->FingerPrint());

    // Two matches: the chooser for the target window; its pick is typed.
    Log.clear();
    Typed.clear();
    // Here the match runs the other way round: the entry titles "Shop" and "Shop Checkout" are
    // parts of the longer window title.
    EXPECT_TRUE(Fill(QStringLiteral("Shop Checkout - Browser"), hkFindPass));
    EXPECT_EQ(Log.first(), QStringLiteral("choose for 3c00011: Shop A,Shop B"));
    // Choose is 1, the second candidate, so the password of Shop B is typed and not the one of the
    // first match.
    EXPECT_EQ(Typed, QStringList{QStringLiteral("b-pw")});
    EXPECT_EQ(View()->ActiveEntry(), ShopB);

    // Cancelled chooser: nothing typed, nothing remembered.
    Choose = -1;
    Typed.clear();
    EXPECT_FALSE(Fill(QStringLiteral("Shop Checkout - Browser"), hkFindPass));
    EXPECT_TRUE(Typed.isEmpty());
    // The fill before this one had remembered Shop B. The record is empty now, so a cancelled fill
    // clears the old one and a later capture cannot be credited to Shop B.
    EXPECT_TRUE(LastAddonFill().EntryFingerPrint.isEmpty());
}

// Runs each find key against entries with different denied rights. A fill has to pass the same
// checks as copying the field and has to leave the same traces: the recorded attempt and the usage
// count.
TEST_F(AutoCompleteTest, FindAndFillKeysTypeTheirFieldAfterTheChecksOfACopy)
{
    Db()->AccessPolicy = true;
    // With the policy on and all the database's right bits set, the deny flags on the two new
    // entries are the only thing that can refuse a row.
    Db()->AccessRights = 0xFFFFFFFFu;
    Db()->UserID = QStringLiteral("me");
    TInfo2Item* noRead = Add(QStringLiteral("Vault"), QStringLiteral("Vault"), QStringLiteral("vic"), QStringLiteral("v"));
    noRead->SetSecret(QStringLiteral("JBFHX9CSUMMI2IFV"));
    noRead->SetAccessDenyFlag(arRead);
    TInfo2Item* noUse = Add(QStringLiteral("Locked"), QStringLiteral("Locked"), QStringLiteral("lou"), QStringLiteral("l"));
    noUse->SetAccessDenyFlag(arUse);
    Db()->RebuildIndex();
    View()->RefreshCurrentView();
    Pump();

    // Found by title, or (unreadable entries are never found by title) the selected entry.
    struct Row {
        TInfo2Item* Entry;
        int Key;
        QString Typed; // "code": a six-digit one-time code
    } rows[] = {
        {Mail, hkFindPass, QStringLiteral("pa55")},
        {Mail, hkFindTOTP, QStringLiteral("code")},
        {Mail, hkFindAuto, QStringLiteral("<sequence of Mail at 40,50>")},
        {noRead, hkFindUser, QStringLiteral("vic")}, // the user name needs no read right
        {noRead, hkFindPass, QString()},
        {noRead, hkFindTOTP, QString()},
        {noRead, hkFindAuto, QString()},
        {noUse, hkFindUser, QString()}, // the use right is checked for every key
    };
    for (const Row& r : rows) {
        Typed.clear();
        Asked.clear();
        // Mail is found by its title. The other entries are selected and reached as the fallback,
        // with a window title that no entry has.
        if (r.Entry != Mail) SelectEntries({r.Entry});
        // The result is ignored, because the rows include refusals, which may end in EAbort; Typed
        // and Asked tell what happened.
        Fill(r.Entry == Mail ? QStringLiteral("Mail - Inbox") : QStringLiteral("No such window"), r.Key);
        const std::string what = QStringLiteral("%1 %2").arg(r.Entry->ID()).arg(r.Key).toStdString();
        if (r.Typed.isEmpty()) {
            EXPECT_TRUE(Typed.isEmpty()) << what;
            EXPECT_FALSE(Asked.isEmpty()) << what << ": the refusal says why";
        } else if (r.Typed == QLatin1String("code")) {
            ASSERT_EQ(Typed.size(), 1) << what;
            // The code depends on the time, so only its length can be compared.
            EXPECT_EQ(Typed[0].size(), 6) << what;
        } else {
            EXPECT_EQ(Typed, QStringList{r.Typed}) << what;
        }
        // Holds for the refused rows too: the attempt is recorded whether or not the rights allow
        // the typing.
        EXPECT_EQ(LastCopiedEntryFingerprint(), r.Entry->FingerPrint()) << what << ": the attempt counts";
    }
    // Mail was filled three times in the loop, but the count is 2, so the sequence row added
    // nothing to it.
    EXPECT_EQ(Mail->UsageCount(), 2) << "password and one-time code mark the entry used";

    // Without the auto-complete right of the database the sequence is refused.
    Db()->AccessRights &= ~arRightC;
    Typed.clear();
    Fill(QStringLiteral("Mail - Inbox"), hkFindAuto);
    EXPECT_TRUE(Typed.isEmpty());
}

// While text is typed, the view names the window that the typing is bound to and withdraws the
// name afterwards. If the focus moved elsewhere meanwhile, the view must not pull the target to
// the front again.
TEST_F(AutoCompleteTest, FindAndFillAndThePickTypeOnlyIntoTheWindowTheyActivate)
{
    // The window each typing is held to while it runs; a typing may report that the focus left.
    QStringList heldTo;
    bool focusLeaves = false;
    // Called from inside the typing hooks, the only moment at which the target is set. It notes
    // the window and, if the case wants it, reports that the focus has left.
    auto held = [&] {
        const TAutoTypeTarget& t = AskedAutoTypeTarget();
        heldTo << (t.Kind == TAutoTypeTarget::TKind::Window ? QString::number(t.Window, 16) : QStringLiteral("none"));
        if (focusLeaves) NoteAutoTypeFocusLeft();
    };
    // Replaces the fixture's two typing hooks, so Typed stays empty in this test. The new ones
    // refer to local variables and must not be called after the test body ends; TearDown puts the
    // defaults back.
    TViewAutoTypeHooks& h = ViewAutoTypeHooks();
    h.SendAutoCompleteText = [&](TInfo2Item*, const QString&) { held(); };
    h.RunAutoCompleteSequence = [&](TInfo2Item*, const QPoint&) { held(); };

    const struct {
        const char* Name;
        int HotKey;
        bool FocusLeaves;
        QStringList Log; // the target is active again afterwards unless the user went elsewhere
    } cases[] = {{"user name", hkFindUser, false, {"activate 3c00011", "activate 3c00011"}},
                 {"sequence", hkFindAuto, false, {"activate 3c00011", "activate 3c00011"}},
                 {"user name, the focus taken elsewhere", hkFindUser, true, {"activate 3c00011"}},
                 {"sequence, the focus taken elsewhere", hkFindAuto, true, {"activate 3c00011"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        heldTo.clear();
        Log.clear();
        focusLeaves = c.FocusLeaves;
        // A lost focus is not an abort: Fill is true in all four cases, and only the missing
        // second "activate" shows the difference.
        EXPECT_TRUE(Fill(QStringLiteral("Mail - Inbox"), c.HotKey));
        EXPECT_EQ(heldTo, QStringList{QStringLiteral("3c00011")});
        EXPECT_EQ(Log, c.Log);
        EXPECT_EQ(AskedAutoTypeTarget().Kind, TAutoTypeTarget::TKind::None) << "only while it types";
    }

    // The picked target of auto-completion: the window under the click.
    focusLeaves = false;
    heldTo.clear();
    Main().show();
    SelectEntries({Mail});
    Tick += 5000;
    ASSERT_TRUE(Trigger("acAutoCompletion"));
    // (120,130) lies outside ModeRect, so this click picks a target and the sequence runs, bound
    // to the window that WindowAt returned.
    View()->WMLButtonDown(QPoint(120, 130));
    EXPECT_EQ(heldTo, QStringList{QStringLiteral("3c00011")});
}

// The limit of 4000 ms keeps one entry's data from following another's unasked. Filling the same
// entry again is not the subject here.
TEST_F(AutoCompleteTest, FindAndFillOfAnotherEntryWithinFourSecondsAsksFirst)
{
    Fill(QStringLiteral("Mail - Inbox"), hkFindUser);
    Title = QStringLiteral("Shop Checkout - Browser");
    Typed.clear();
    Tick += 1000; // one second later
    // Called directly and not through Fill, which would add 5000 ms and so step over the limit.
    // Only 1000 ms have passed since Mail was filled.
    View()->ProcessFindAndFill(kTarget, hkFindPass, QPoint());
    EXPECT_EQ(Log.count(QStringLiteral("permission?")), 1);
    EXPECT_TRUE(Typed.isEmpty()) << "not allowed: nothing typed";
    Allow = true;
    Tick += 100;
    // 1100 ms after the fill of Mail and still within the limit, so it is the permission and not
    // the time that lets the password through.
    View()->ProcessFindAndFill(kTarget, hkFindPass, QPoint());
    EXPECT_EQ(Typed, QStringList{QStringLiteral("b-pw")});
}

// ---- browser capture ----

TEST_F(AutoCompleteTest, CaptureWithinTwentySecondsOfAFillUpdatesThatEntryWhateverTheURL)
{
    Fill(QStringLiteral("Mail - Inbox"), hkFindUser);
    // Read after Fill, which moves the clock before it fills, so this is the time stored with the
    // fill.
    const uint32_t filled = Tick;
    View()->SetModified(false);

    // The last millisecond that still counts; the second half of the test uses 20000, the first
    // one that does not.
    Tick = filled + 19999;
    // The user name differs only in case and the password is the stored one. The URL would not
    // lead to Mail, so only the recent fill can, and the ids are all there is to update.
    auto captured = Captured(QStringLiteral("ANNA"), QStringLiteral("pa55"), QStringLiteral("https://other.example/"),
                             QStringLiteral("login-box"), QStringLiteral("pass-box"));
    EXPECT_FALSE(View()->AddNewBrowserPassword(QStringLiteral("https://other.example/"), captured));
    ASSERT_NE(captured, nullptr) << "the caller keeps and frees it";
    EXPECT_FALSE(Log.join(QLatin1Char('\n')).contains(QStringLiteral("ask"))) << Log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Mail->LoginId(), QStringLiteral("login-box"));
    EXPECT_EQ(Mail->PassId(), QStringLiteral("pass-box"));
    EXPECT_TRUE(View()->Modified());

    // 20 s after the fill the rule has run out: another site's log-in is a new one.
    Tick = filled + 20000;
    captured = Captured(QStringLiteral("anna"), QStringLiteral("pa55"), QStringLiteral("https://other.example/"));
    // False because AnswerAdd is false: the prompt came up, as the next line shows, and was
    // declined.
    EXPECT_FALSE(View()->AddNewBrowserPassword(QStringLiteral("https://other.example/"), captured));
    EXPECT_EQ(Log.last(), QStringLiteral("ask add anna near 3c00011"));
}

// A capture without a user name or without a password must not change a stored entry, however well
// its URL and time fit. It goes straight to the question about a new entry.
TEST_F(AutoCompleteTest, CaptureWithoutUserNameOrPasswordIsOfferedAsANewEntry)
{
    struct Row {
        QString Login, Password;
    } rows[] = {{QString(), QStringLiteral("pa55")}, {QStringLiteral("anna"), QString()}};
    for (const Row& r : rows) {
        // Even right after a fill of the entry with the same (empty) user name and the same URL.
        Fill(QStringLiteral("Mail - Inbox"), hkFindUser);
        // Drops the two activations that Fill logged, so that the whole log can be compared with
        // the single question.
        Log.clear();
        // The login id "x" differs from the stored "u", so a wrong update of Mail would be visible
        // in its id.
        auto captured = Captured(r.Login, r.Password, QStringLiteral("https://mail.example"), QStringLiteral("x"));
        EXPECT_FALSE(View()->AddNewBrowserPassword(QStringLiteral("https://mail.example"), captured));
        EXPECT_EQ(Log, QStringList{QStringLiteral("ask add %1 near 3c00011").arg(r.Login)});
        EXPECT_EQ(Mail->LoginId(), QStringLiteral("u")) << "the entry is left alone";
    }
}

TEST_F(AutoCompleteTest, CaptureWithTheStoredPasswordButOtherFieldIdsUpdatesTheIdsSilently)
{
    // Clears the flag, so that the check below sees only what the capture changes.
    View()->SetModified(false);
    // Found by the lookup (same URL after normalising, same user name): no fill happened.
    auto captured = Captured(QStringLiteral("anna"), QStringLiteral("pa55"), QStringLiteral("https://www.MAIL.example"),
                             QStringLiteral("user2"), QString());
    EXPECT_FALSE(View()->AddNewBrowserPassword(QStringLiteral("https://mail.example"), captured));
    EXPECT_TRUE(Log.filter(QStringLiteral("ask")).isEmpty()) << Log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Mail->LoginId(), QStringLiteral("user2"));
    EXPECT_EQ(Mail->PassId(), QStringLiteral("p")) << "an empty captured id is not copied";
    EXPECT_EQ(Mail->GetPass(), QStringLiteral("pa55"));
    EXPECT_TRUE(View()->Modified());

    // All the same: nothing to update.
    View()->SetModified(false);
    captured = Captured(QStringLiteral("anna"), QStringLiteral("pa55"), QStringLiteral("https://mail.example"),
                        QStringLiteral("user2"), QStringLiteral("p"));
    // A captured entry has no window title of its own. It must be set to the stored one here,
    // since a different title alone would make the update due, as the last part shows.
    captured->SetWndTitle(Mail->WndTitle());
    EXPECT_FALSE(View()->AddNewBrowserPassword(QStringLiteral("https://mail.example"), captured));
    EXPECT_FALSE(View()->Modified());

    // Another window title alone makes the update due, but the title is not taken.
    captured = Captured(QStringLiteral("anna"), QStringLiteral("pa55"), QStringLiteral("https://mail.example"),
                        QStringLiteral("user2"), QStringLiteral("p"));
    captured->SetWndTitle(QStringLiteral("Webmail"));
    EXPECT_FALSE(View()->AddNewBrowserPassword(QStringLiteral("https://mail.example"), captured));
    EXPECT_TRUE(View()->Modified());
    EXPECT_EQ(Mail->WndTitle(), QStringLiteral("Mail - Inbox"));
}

TEST_F(AutoCompleteTest, CaptureWithANewPasswordAsksToUpdate)
{
    // User name, URL and field ids agree with Mail, so the password is what brings up the
    // question.
    auto captured = Captured(QStringLiteral("anna"), QStringLiteral("n3w"), QStringLiteral("https://mail.example"));
    AnswerUpdate = false;
    EXPECT_FALSE(View()->AddNewBrowserPassword(QStringLiteral("https://mail.example"), captured));
    EXPECT_EQ(Log, QStringList{QStringLiteral("ask update Mail")});
    EXPECT_EQ(Mail->GetPass(), QStringLiteral("pa55"));

    AnswerUpdate = true;
    captured = Captured(QStringLiteral("anna"), QStringLiteral("n3w"), QStringLiteral("https://mail.example"));
    EXPECT_FALSE(View()->AddNewBrowserPassword(QStringLiteral("https://mail.example"), captured));
    // The captured password was "n3w". Storing the other text shows that the view copies the
    // password only after the prompt has returned.
    EXPECT_EQ(Mail->GetPass(), QStringLiteral("edited-in-prompt")) << "the prompt's password is taken";
}

// Covers both answers to the question about a new entry and who owns the captured object after
// each of them.
TEST_F(AutoCompleteTest, CaptureOfANewLoginAddsItWhereThePromptSays)
{
    // The base class name is needed because the fixture's member AddFolder, a pointer, hides the
    // function of the same name.
    TInfo2Item* folder = EntryOpsTest::AddFolder(Db()->Passwords(), QStringLiteral("Web"));
    Db()->RebuildIndex();
    View()->BuildTree();
    AddFolder = &folder->SubItems();
    auto captured = Captured(QStringLiteral("neo"), QStringLiteral("m4trix"), QStringLiteral("https://new.example/"));
    const QString oldFinger = captured->FingerPrint();
    // Kept to compare addresses later: the unique_ptr is empty once the view has taken the entry.
    TInfo2Item* raw = captured.get();

    AnswerAdd = false;
    EXPECT_FALSE(View()->AddNewBrowserPassword(QStringLiteral("https://new.example/"), captured));
    // After a refusal the caller still holds the same object, which is why it can be offered again
    // below without building a new one.
    EXPECT_EQ(captured.get(), raw);

    AnswerAdd = true;
    // The result is true only when the entry was added, and that is also when the pointer has been
    // emptied. Updates return false, even successful ones.
    EXPECT_TRUE(View()->AddNewBrowserPassword(QStringLiteral("https://new.example/"), captured));
    EXPECT_EQ(captured, nullptr) << "the view owns it";
    // An assertion and not an expectation, because the next line reads the first item of the
    // folder.
    ASSERT_EQ(folder->SubItems().Count(), 1);
    TInfo2Item* added = folder->SubItems()[0];
    EXPECT_EQ(added, raw);
    // The entry gets a new fingerprint on being added, so one noted before the call no longer
    // finds it.
    EXPECT_NE(added->FingerPrint(), oldFinger);
    EXPECT_FALSE(added->FingerPrint().isEmpty());
    EXPECT_EQ(View()->ActiveEntry(), added);
    EXPECT_TRUE(View()->Modified());
}

TEST_F(AutoCompleteTest, ServerRefusingTheUpdateKeepsNothingOfTheCapture)
{
    // The file now counts as one on the server, so the update has to be accepted there. The
    // password is the stored one and only the login id differs, which keeps the update prompt out
    // of this test.
    View()->CurFile.Location = flFRDServer;
    Server.Accept = false;
    auto captured = Captured(QStringLiteral("anna"), QStringLiteral("pa55"), QStringLiteral("https://mail.example"),
                             QStringLiteral("other-id"));
    EXPECT_FALSE(View()->AddNewBrowserPassword(QStringLiteral("https://mail.example"), captured));
    EXPECT_EQ(Server.Calls.filter(QStringLiteral("UpdateItem")), QStringList{QStringLiteral("UpdateItem Mail")});
    EXPECT_EQ(Asked, QStringList{QStringLiteral("Server says no.")});
    EXPECT_EQ(Captions, QStringList{QStringLiteral("Error updating item on server.")});
    // The refused id must not stay in the local entry, or the view would show something that the
    // server does not have.
    EXPECT_EQ(Mail->LoginId(), QStringLiteral("u"));

    Server.Accept = true;
    Asked.clear();
    captured = Captured(QStringLiteral("anna"), QStringLiteral("pa55"), QStringLiteral("https://mail.example"),
                        QStringLiteral("other-id"));
    EXPECT_FALSE(View()->AddNewBrowserPassword(QStringLiteral("https://mail.example"), captured));
    EXPECT_TRUE(Asked.isEmpty());
    EXPECT_EQ(Mail->LoginId(), QStringLiteral("other-id"));
    View()->CurFile.Location = flLocal;
}

// ---- ignore list ----

TEST_F(AutoCompleteTest, IgnoredURLs)
{
    // An entry without asterisks must equal the whole normalised address: "ignored.example"
    // matches, but the same host with "/login" does not. With asterisks it is enough that the word
    // occurs, as in "keyword", whatever the case.
    Db()->SitesToIgnore = {QStringLiteral("https://www.ignored.example/"), QStringLiteral("*word*")};
    ASSERT_NE(AppSettings, nullptr);
    AppSettings->SitesToIgnoreStatic = {QStringLiteral("*static*")};
    struct Row {
        QString Url;
        bool Local, Server;
    } rows[] = {
        {QString(), false, false},
        {QStringLiteral("http://ignored.example"), true, true},      // equal after normalising
        {QStringLiteral("HTTPS://IGNORED.EXAMPLE/#top"), true, true}, // case, fragment
        {QStringLiteral("https://ignored.example/login"), false, false},
        {QStringLiteral("https://a.example/keyword/x"), true, true}, // "*word*"
        {QStringLiteral("https://WORDPRESS.example"), true, true},
        {QStringLiteral("https://static.example/"), false, true}, // the static list: server only
        {QStringLiteral("https://plain.example/"), false, false},
    };
    // Each address is checked twice, once as a local file and once as a server file, as the static
    // list applies only to the latter.
    for (const Row& r : rows) {
        View()->CurFile.Location = flLocal;
        EXPECT_EQ(View()->IsIgnoredURL(r.Url), r.Local) << r.Url.toStdString();
        View()->CurFile.Location = flFRDServer;
        EXPECT_EQ(View()->IsIgnoredURL(r.Url), r.Server) << r.Url.toStdString() << " (server)";
    }
    View()->CurFile.Location = flLocal;
}

// ---- insert data ----

TEST_F(AutoCompleteTest, InsertDataMenuOfAPasswordEntryListsHiddenFieldsToo)
{
    TPswField* hidden = Mail->Fields().Add();
    hidden->SetName(QStringLiteral("PIN"));
    hidden->SetValue(QStringLiteral("4711"));
    hidden->SetVisible(false);
    TPswField* note = Mail->Fields().Add();
    note->SetName(QStringLiteral("Note"));
    note->SetValue(QStringLiteral("n0te"));
    SelectEntries({Mail});
    // The picked point serves twice: the menu opens there, and the chosen value is later typed
    // there.
    InsertDataPoint() = QPoint(300, 200);

    View()->TimerInsertData->start();
    // The timer fires from the event loop, so the test has to let events run; it gives up after
    // 2000 ms.
    ASSERT_TRUE(QTest::qWaitFor([this] { return Log.contains(QStringLiteral("menu at 300,200")); }, 2000));
    EXPECT_FALSE(View()->TimerInsertData->isActive()) << "one shot";
    // The fixed fields come first, then the entry's own fields in their stored order, with the
    // hidden PIN among them.
    EXPECT_EQ(MenuCaptions(), (QStringList{QStringLiteral("User name"), QStringLiteral("Password"), QStringLiteral("TOTP"),
                                           QStringLiteral("PIN"), QStringLiteral("Note")}));
    const std::pair<const char*, const char*> values[] = {
        {"User name", "anna"}, {"Password", "pa55"}, {"PIN", "4711"}, {"Note", "n0te"}};
    for (const auto& [caption, plain] : values) {
        // Each action carries its value encrypted in the "Hint" property, and the click handler
        // has to decrypt it. Text put there in plain form would break both checks below.
        const QString hint = MenuItem(QString::fromLatin1(caption))->property("Hint").toString();
        EXPECT_FALSE(hint.contains(QString::fromLatin1(plain))) << caption << ": never in plain text";
        EXPECT_EQ(DecryptSettingString(hint), QString::fromLatin1(plain)) << caption;
    }
    // A one-time code has no fixed value to compare with, so its length of six must do.
    EXPECT_EQ(DecryptSettingString(MenuItem(QStringLiteral("TOTP"))->property("Hint").toString()).size(), 6);

    // A click types the value at the picked point.
    MenuItem(QStringLiteral("PIN"))->trigger();
    EXPECT_EQ(Typed, QStringList{QStringLiteral("4711 at 300,200 for Mail")});
}

TEST_F(AutoCompleteTest, InsertDataMenuOfACreditCardListsOnlyVisibleFields)
{
    TInfo2Item* card = Db()->Passwords().AddEntry(icCreditCard);
    card->SetID(QStringLiteral("Visa"));
    // The new card already has its fields; the test only fills the ones at positions 2 and 4.
    card->Fields()[2]->SetValue(QStringLiteral("4111111111111111"));
    card->Fields()[4]->SetValue(QStringLiteral("123"));
    card->Fields()[4]->SetVisible(false); // the security code
    Db()->RebuildIndex();
    View()->RefreshCurrentView();
    Pump();
    SelectEntries({card});

    // Calls the timer's handler directly, so no waiting is needed and the menu is ready on return.
    View()->TimerInsertDataTimer();
    const QStringList captions = MenuCaptions();
    // One less than the number of fields, as only the security code is hidden. For a password
    // entry the hidden field would be listed.
    EXPECT_EQ(captions.size(), card->Fields().Count() - 1);
    EXPECT_EQ(captions.value(0), QStringLiteral("Card")) << "names shown as their texts";
    EXPECT_EQ(captions.value(2), QStringLiteral("Card Number"));
    EXPECT_FALSE(captions.contains(QStringLiteral("Security Code")));
    EXPECT_EQ(DecryptSettingString(MenuItem(QStringLiteral("Card Number"))->property("Hint").toString()),
              QStringLiteral("4111111111111111"));

    // Information entries offer nothing; a denied read right refuses with its message.
    TInfo2Item* info = Db()->Passwords().AddEntry(icInformation);
    info->SetID(QStringLiteral("Info"));
    Db()->AccessPolicy = true;
    Db()->AccessRights = 0xFFFFFFFFu;
    Db()->UserID = QStringLiteral("me");
    Mail->SetAccessDenyFlag(arRead);
    Db()->RebuildIndex();
    View()->RefreshCurrentView();
    Pump();
    for (TInfo2Item* e : {info, Mail}) {
        SelectEntries({e});
        Log.clear();
        Asked.clear();
        try {
            View()->TimerInsertDataTimer();
        } catch (const EAbort&) {
            // the refusal ends the command after its message
        }
        EXPECT_TRUE(Log.filter(QStringLiteral("menu at")).isEmpty()) << e->ID().toStdString();
        // The information entry is passed over in silence, while the denied Mail must give a
        // message; the comparison is true for the one and false for the other.
        EXPECT_EQ(Asked.isEmpty(), e == info) << e->ID().toStdString();
    }
}

// ---- auto-completion target mode ----

TEST_F(AutoCompleteTest, AutoCompletionWaitsForAClickOutsideTheModeWindow)
{
    // The main window has to be visible first, otherwise the checks that the mode hides it and
    // brings it back would prove nothing.
    Main().show();
    SelectEntries({Mail});
    ASSERT_TRUE(Trigger("acAutoCompletion"));
    EXPECT_TRUE(View()->AutoCompleteModeActive());
    EXPECT_EQ(Log, QStringList{QStringLiteral("mode window for Mail")});
    EXPECT_EQ(QWidget::mouseGrabber(), View()->FPointerPick) << "the next click anywhere comes to the view";
    ASSERT_NE(DesktopDragWindow(), nullptr);
    EXPECT_EQ(DesktopDragImageIndex(), 49);
    EXPECT_FALSE(Main().isVisible());

    // A click on the mode window ends the mode without typing.
    Log.clear();
    // The click is passed in directly, in place of one that the mouse grab would deliver.
    View()->WMLButtonDown(ModeRect.center());
    EXPECT_TRUE(Typed.isEmpty());
    EXPECT_FALSE(View()->AutoCompleteModeActive());
    // There is no "window at" line, so the view compares the click with the mode window's bounds
    // before it looks for a target.
    EXPECT_EQ(Log, QStringList{QStringLiteral("mode window freed")});
    EXPECT_EQ(DesktopDragWindow(), nullptr);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_TRUE(Main().isVisible());

    // A click elsewhere: the window there gets a double click (the grab given back first) and
    // the sequence.
    Tick += 5000;
    ASSERT_TRUE(Trigger("acAutoCompletion"));
    Log.clear();
    View()->WMLButtonDown(QPoint(120, 130));
    // The order matters: the target is found, activated, then clicked, and the mode window goes
    // last. The double click has no "while grabbed", so the click can reach the foreign window.
    EXPECT_EQ(Log, (QStringList{QStringLiteral("window at 120,130"), QStringLiteral("activate 3c00011"),
                                QStringLiteral("double click 120,130"), QStringLiteral("mode window freed")}));
    EXPECT_EQ(Typed, QStringList{QStringLiteral("<sequence of Mail at 120,130>")});
    EXPECT_FALSE(View()->AutoCompleteModeActive());
    EXPECT_TRUE(Main().isVisible());
}

TEST_F(AutoCompleteTest, AutoCompletionEndsWhenTheGrabIsGivenBackElsewhere)
{
    Main().show();
    SelectEntries({Mail});
    // The mode window's Cancel.
    ASSERT_TRUE(Trigger("acAutoCompletion"));
    ASSERT_TRUE(ModeCancel);
    // Plays the Cancel button by running the callback that the view handed over when it opened the
    // mode window.
    ModeCancel();
    EXPECT_FALSE(View()->AutoCompleteModeActive());
    EXPECT_TRUE(Main().isVisible());

    // Someone releases the grab (the mode window releasing the mouse grabber).
    Tick += 5000;
    ASSERT_TRUE(Trigger("acAutoCompletion"));
    QWidget::mouseGrabber()->releaseMouse();
    // The mode need not end within the release itself, so the test lets events run until it has.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !View()->AutoCompleteModeActive(); }, 2000));
    EXPECT_EQ(DesktopDragWindow(), nullptr);
    EXPECT_TRUE(Typed.isEmpty());

    // Without a mode window the whole screen counts as its bounds: nothing is typed.
    ModeRect = QRect();
    Tick += 5000;
    ASSERT_TRUE(Trigger("acAutoCompletion"));
    // With empty bounds no click can be told apart from one on the mode window, so the view ends
    // the mode and types nothing.
    View()->WMLButtonDown(QPoint(5, 5));
    EXPECT_TRUE(Typed.isEmpty());
    EXPECT_FALSE(View()->AutoCompleteModeActive());
}

TEST_F(AutoCompleteTest, AutoCompletionChecksBeforeTheModeStarts)
{
    Main().show();
    SelectEntries({Mail});
    // Another entry used within 4000 ms: permission asked; refused, no mode.
    RecordCopyAttempt(ShopA);
    // Trigger is true for the refused cases of this test as well. Whether the mode started can
    // only be seen from AutoCompleteModeActive.
    ASSERT_TRUE(Trigger("acAutoCompletion"));
    EXPECT_EQ(Log, QStringList{QStringLiteral("permission?")});
    EXPECT_FALSE(View()->AutoCompleteModeActive());

    // The top bar stands for the main window: nothing.
    Tick += 5000;
    // The clock was moved on by 5000 ms first, so an empty log here is due to the top bar and not
    // to a permission question.
    TopBarActive = true;
    Log.clear();
    ASSERT_TRUE(Trigger("acAutoCompletion"));
    EXPECT_TRUE(Log.isEmpty());
    TopBarActive = false;

    // Nothing can be typed in this session: says why, no mode.
    Unavailable = QStringLiteral("Typing into other windows needs an X11 session.");
    ASSERT_TRUE(Trigger("acAutoCompletion"));
    EXPECT_EQ(Asked.filter(QStringLiteral("X11 session")).size(), 1);
    EXPECT_FALSE(View()->AutoCompleteModeActive());
    Unavailable.clear();

    // No auto-complete right on the database.
    Db()->AccessPolicy = true;
    // All the bits but the one for auto-completion, so no other missing right can be the cause of
    // the refusal.
    Db()->AccessRights = 0xFFFFFFFFu & ~arRightC;
    Db()->UserID = QStringLiteral("me");
    Asked.clear();
    ASSERT_TRUE(Trigger("acAutoCompletion"));
    EXPECT_FALSE(Asked.isEmpty());
    EXPECT_FALSE(View()->AutoCompleteModeActive());

    // With "OpenURLonAutoComplete" the URL opens first, waiting 20 x "DragDelay".
    Db()->AccessPolicy = false;
    // The policy has just been switched off, which makes the missing right irrelevant again and
    // lets the mode start.
    Options().OpenURLonAutoComplete = true;
    Options().DragDelay = 150;
    Log.clear();
    ASSERT_TRUE(Trigger("acAutoCompletion"));
    // 20 x 150 gives the 3000 ms in the log, and the URL is opened before the mode window appears.
    // The mode stays active at the end, and TearDown ends it.
    EXPECT_EQ(Log, (QStringList{QStringLiteral("open https://mail.example/ 3000"), QStringLiteral("mode window for Mail")}));
    EXPECT_TRUE(View()->AutoCompleteModeActive());
}

TEST_F(AutoCompleteTest, StartACRunsTheCommandOnceWhenItIsEnabled)
{
    Main().show();
    SelectEntries({Mail});
    View()->StartAC->start();
    // Waits for the timer to fire and start the mode; the check below then shows that it does not
    // keep running.
    ASSERT_TRUE(QTest::qWaitFor([this] { return View()->AutoCompleteModeActive(); }, 3000));
    EXPECT_FALSE(View()->StartAC->isActive());
    // Ends the mode as a lost mouse grab would, so that the second half starts without one.
    View()->WMCaptureChanged();

    // A folder selected: the command is disabled and the timer does nothing.
    SelectFolder(&Db()->Passwords());
    Pump();
    // The handler is called directly, as a timer that does nothing would leave no event to wait
    // for.
    View()->StartACTimer();
    EXPECT_FALSE(View()->AutoCompleteModeActive());
}

// ---- the desktop drag picture ----

TEST(DesktopDrag, FollowsThePointerAtSixteenToTheRight)
{
    TSvgImageList images;
    // The pointer is placed before the drag begins, because the picture's first position is taken
    // from it: 100 + 16 = 116, with y unchanged at 120.
    QCursor::setPos(100, 120);
    ASSERT_TRUE(BeginDesktopDrag(images, 49));
    QWidget* w = DesktopDragWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->pos(), QPoint(116, 120));
    // The picture lies near the pointer and above other windows, so it must let mouse input
    // through to what is below.
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::FramelessWindowHint));
    // The second start is refused and leaves the running drag as it was, still with picture 49.
    EXPECT_FALSE(BeginDesktopDrag(images, 50)) << "one at a time";
    EXPECT_EQ(DesktopDragImageIndex(), 49);

    QCursor::setPos(400, 300);
    // The picture follows with some delay, so its position is polled for up to 2000 ms until it
    // reaches 400 + 16 = 416.
    EXPECT_TRUE(QTest::qWaitFor([w] { return w->pos() == QPoint(416, 300); }, 2000)) << w->pos().x() << "," << w->pos().y();
    EndDesktopDrag();
    EXPECT_EQ(DesktopDragWindow(), nullptr);
    EndDesktopDrag(); // nothing to end
    EXPECT_TRUE(BeginDesktopDrag(images, 50));
    // This test runs without the fixture and its TearDown, so it has to end the drag itself; a
    // drag left open would make the next start fail.
    EndDesktopDrag();
}

} // namespace
