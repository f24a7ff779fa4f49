// The entry dialogs and database tools on an online server database, each request refused by the
// fake server: every box says what the server answered (its text, else its result's number),
// never a text that stands for a missing part of the program.
#include "FakeServerViewTest.h"

#include "../tools/ModalHelper.h"
#include "editor/flChangeType.h"
#include "editor/flNewModPassword.h"
#include "editor/flOldPasswords.h"
#include "editor/flSealQuery.h"
#include "model/flBuiltinKeys.h"
#include "server/flServerCodes.h"
#include "server/flServerData.h"
#include "services/flTaskDialog.h"
#include "shell/flEditingSeams.h"
#include "shell/flEntryDialogSeams.h"
#include "tooldialogs/flFileProperties.h"
#include "services/flModalDialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <optional>

using namespace fl::server;

namespace {

// Runs steps of the dialogs and the view against a database open online while the fake server
// refuses the request that each step sends, then compares the boxes collected in Shown with the
// expected texts. The test pairs a table of callers with a table of replies: for each pair it
// installs a handler for the caller's request code, clears Shown, runs the step and removes the
// handler. The pairs share one entry and one session, so a refusal has to leave both usable for
// the next pair.
const QString kRefusedDb = QStringLiteral("Refusals.frld");

class FailedRequestTextsTest : public FakeServerViewTest {
protected:
    // Yes is the answer to a step's own question; with another answer the request might not go out
    // and there would be no refusal to show.
    FailedRequestTextsTest() { Answer = mrYes; }
    void TearDown() override
    {
        // The hook and the closing flag are set outside the fixture's own members, so they are put
        // back here before the base class closes the views.
        SetEditorShownHook({});
        SetClosingModalDialogs(false);
        FakeServerViewTest::TearDown();
    }

    // Signed on as anna with the database open online: an entry with a history, in a folder.
    TMainView* OpenOnline()
    {
        if (!Manager().ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QStringLiteral("anna"),
                                       QStringLiteral("secret")))
            return nullptr;
        TPassFile db;
        db.FingerPrint = NewFingerPrint();
        db.AccessPolicy = false;
        TInfo2Item* imap = db.Passwords().AddEntry(icPassword);
        imap->SetID(QStringLiteral("imap"));
        imap->SetLogin(QStringLiteral("anna"));
        imap->SetPass(QStringLiteral("first"));
        // The entry goes into its history while it holds "first", and only then gets "second"; the
        // step that deletes the history needs at least one item there.
        imap->AddToHistory(imap->HistoryItems());
        imap->SetPass(QStringLiteral("second"));
        Fake->SetDatabase(kRefusedDb, db.SaveToBytes(false, TKey256{}));
        const TCurFile record = ServerTabRecord(kRefusedDb);
        Main().InitializeTab(record);
        TMainView* view = View();
        // The view gets its own copy, read back from what the fake holds, so both sides start with
        // the same entries and fingerprints.
        std::unique_ptr<TPassFile> copy = fltest::ReadPlainContainer(Fake->Database(kRefusedDb));
        return view && copy && view->LoadWorkingFile(record, copy) ? view : nullptr;
    }

};

} // namespace

TEST_F(FailedRequestTextsTest, EveryRefusedStepOfTheDialogsSaysWhatTheServerAnswered)
{
    TMainView* view = OpenOnline();
    ASSERT_NE(view, nullptr) << Shown.join(QLatin1Char('\n')).toStdString();
    TInfo2Item* imap = view->Database()->Passwords()[0];
    ASSERT_FALSE(imap->HistoryItems().Count() == 0);
    const QString before = imap->GetPass();

    struct Caller {
        const char* Name;
        uint32_t Code;
        std::function<void()> Run;
        // The step's own question, answered before the request goes out.
        const char* Question = nullptr;
    };
    // Seven callers meet four replies, so each step runs four times on the same entry. A step
    // therefore has to undo its own hooks and must not count on being the first.
    const std::vector<Caller> callers = {
        {"break the seal", csBreakSeal,
         [&] {
             TfrmSealQuery form(imap, &Main());
             // The form is never executed: done() is called directly, and its result picks the
             // request, mrOk for breaking the seal and mrRetry for asking for approval.
             form.done(mrOk);
         }},
        {"ask for approval", csRequestApproval,
         [&] {
             TfrmSealQuery form(imap, &Main());
             form.reReasonForAccess->setPlainText(QStringLiteral("audit"));
             form.done(mrRetry);
         }},
        {"change the entry's type", csUpdateItem,
         [&] {
             TfrmChangeType form(view, {imap}, &Main());
             form.cbNewType->setCurrentIndex(int(icCreditCard));
             form.ConvertItems(EditingManager());
         }},
        {"edit the entry", csUpdateItem,
         [&] {
             // ModifyEntry opens the editor itself, so the hook is the way to reach the form. The
             // new user name gives the editor a change to send.
             SetEditorShownHook([](TfrmNewModPasswd& form) {
                 form.edtUser->setText(QStringLiteral("someone else"));
                 form.btnOK->click();
                 // A refusal keeps the editor open: it is closed here.
                 if (form.isVisible()) {
                     SetClosingModalDialogs(true);
                     form.reject();
                 }
             });
             EXPECT_FALSE(ModifyEntry(&Main(), view, imap, false));
             SetClosingModalDialogs(false);
             SetEditorShownHook({});
         }},
        {"delete the entry's history", csUpdateItem,
         [&] {
             TfrmOldPasswords form(view, false, &Main());
             // The two boxes choose which entries the model lists, so they are set before the rows
             // are checked. Only the row of imap is checked, and UpdateActions() has to follow
             // because triggering a disabled action does nothing.
             form.chkShowNotUsed->setChecked(false);
             form.chkWithHistory->setChecked(true);
             for (int r = 0; r < form.Model->rowCount(); ++r) form.Model->SetChecked(r, form.Model->Entry(r) == imap);
             form.UpdateActions();
             form.acDeleteHistory->trigger();
         },
         "Are you sure you want to delete the change history for the selected entries?"},
        // The unlock that follows the refused update must not replace the refusal's text.
        {"take a captured log-in's field names", csUpdateItem,
         [&] {
             // The replaced finder names imap as the entry that already exists, so no choice has
             // to be made in a dialog. The login and password below match that entry; the field
             // name is what the refused update must not leave behind.
             EntryDialogRegistry().Set(&TEntryDialogs::FindExistingBrowserEntry,
                                       [imap](QWidget*, const QString&, TInfo2Item*, int&, TInfo2Item*&) { return imap; });
             auto captured = std::make_unique<TInfo2Item>(nullptr);
             captured->SetLogin(imap->GetLogin());
             captured->SetPass(imap->GetPass());
             captured->SetURL(QStringLiteral("https://mail.example/"));
             captured->SetLoginId(QStringLiteral("login-box"));
             EXPECT_FALSE(view->AddNewBrowserPassword(QStringLiteral("https://mail.example/"), captured));
             EntryDialogRegistry().Set(&TEntryDialogs::FindExistingBrowserEntry, {});
             EXPECT_TRUE(imap->LoginId().isEmpty());
         }},
        {"store the database properties", csUpdateDatabase,
         [&] {
             // Registered before the call, because the properties dialog is modal and the test
             // gets no turn until it closes.
             WhenModal([](QWidget* w) {
                 if (auto* d = qobject_cast<QDialog*>(w)) d->accept();
             });
             ExecuteFileProperties(view, 0);
         }},
    };
    struct Reply {
        uint32_t Result;
        QByteArray Text;
        QString Expected;
    };
    // An empty text falls back to the number, as 20 gives "Error code: 20"; a text wins over the
    // number, as with 49; and 2 has its own wording even without a text.
    const Reply replies[] = {
        {20, "", QStringLiteral("Error code: 20")},
        {34, "", QStringLiteral("Error code: 34")},
        {49, "Quota used up.", QStringLiteral("Quota used up.")},
        {2, "", QStringLiteral("Object not found on the server.")},
    };
    for (const Caller& c : callers)
        for (const Reply& r : replies) {
            SCOPED_TRACE(std::string(c.Name) + ", result " + std::to_string(r.Result));
            Fake->SetHandler(c.Code, [r](const fltest::FakePacket&) {
                fltest::FakeReply reply;
                reply.Packet.Result = r.Result;
                reply.Packet.Text = r.Text;
                return reply;
            });
            Shown.clear();
            c.Run();
            // The server's answer, once, and no other box beside it but the step's own question.
            QStringList expected;
            // The lists are compared in order: the question comes before the request, the refusal
            // after it.
            if (c.Question) expected << QString::fromUtf8(c.Question);
            expected << r.Expected;
            EXPECT_EQ(Shown, expected) << Shown.join(QLatin1Char('|')).toStdString();
            // Several callers use csUpdateItem, so a handler is removed before the next pair
            // installs its own.
            Fake->SetHandler(c.Code, nullptr);
            // A refusal is not a lost link. Without the session the remaining pairs would no
            // longer reach the server, so the test stops here.
            ASSERT_TRUE(Manager().ServerSignedOn());
        }
    // Every refusal left the entry as it was.
    EXPECT_EQ(imap->InfoClass(), icPassword);
    EXPECT_EQ(imap->GetLogin(), QStringLiteral("anna"));
    EXPECT_EQ(imap->GetPass(), before);
    EXPECT_GT(imap->HistoryItems().Count(), 0);
}
