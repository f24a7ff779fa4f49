// The prompts of captured web log-ins, offscreen, with a clock of their own.
#include "../views/ViewTestEnv.h"

#include "model/flAccessRights.h"
#include "shell/browser/flWebPrompts.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

namespace {

class WebPromptsTest : public ViewTest {
protected:
    void TearDown() override
    {
        WebPromptClock() = nullptr;
        ViewTest::TearDown();
    }
    void OpenDatabase()
    {
        Main().OpenFileObject(LocalRecord(Write({"prompts.frld", atPasswordOnly, "pw", false, 1})));
        Login(QStringLiteral("pw"));
        ASSERT_TRUE(View() && View()->IsLoaded());
    }
    // Runs the routine for the next modal dialog of the type, from inside its loop.
    template <class Form>
    void WhenShown(std::function<void(Form&)> answer)
    {
        QTimer::singleShot(10, [this, answer] {
            if (auto* f = qobject_cast<Form*>(QApplication::activeModalWidget())) answer(*f);
            else WhenShown<Form>(answer);
        });
    }
    uint32_t Clock = 1000;
};

TEST_F(WebPromptsTest, AskAddEntryWithoutDatabaseAnswersAtOnce)
{
    Main();
    TInfo2Item entry;
    QString db, folder;
    EXPECT_EQ(AskAddEntry(nullptr, &entry, db, folder), 3);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(WebPromptsTest, AskAddEntryTimesOutOnTheTickAndCreateReturnsTheChoice)
{
    WebPromptClock() = [this] { return Clock; };
    OpenDatabase();
    TInfo2Item entry;
    entry.SetID(QStringLiteral("shop"));
    entry.SetURL(QStringLiteral("https://shop.example/"));
    QString db, folder;
    bool sawCreateEnabled = false;
    WhenShown<TfrmAddEntry>([&](TfrmAddEntry& f) {
        sawCreateEnabled = f.btnCreate->isEnabled();
        Clock += 29999; // not yet
        QTimer::singleShot(300, &f, [&] { Clock += 1; });
    });
    EXPECT_EQ(AskAddEntry(nullptr, &entry, db, folder), 5);
    EXPECT_TRUE(sawCreateEnabled);
    EXPECT_TRUE(db.isEmpty());

    // "Create": the chosen database's fingerprint and the top level; an empty description
    // disables it.
    bool emptyDisables = false;
    WhenShown<TfrmAddEntry>([&](TfrmAddEntry& f) {
        f.edtDescription->setText(QString());
        emptyDisables = !f.btnCreate->isEnabled();
        f.edtDescription->setText(QStringLiteral("  Shop account "));
        f.btnCreate->click();
    });
    EXPECT_EQ(AskAddEntry(nullptr, &entry, db, folder), 1);
    EXPECT_TRUE(emptyDisables);
    EXPECT_EQ(db, View()->DatabaseFingerprint());
    EXPECT_EQ(folder, QString());
    EXPECT_EQ(entry.ID(), QStringLiteral("Shop account"));
}

TEST_F(WebPromptsTest, UpdatePromptNamesATopLevelEntryWithABackslash)
{
    OpenDatabase();
    TInfo2Item* stored = View()->WorkingFile()->Passwords()[0];
    stored->SetLogin(QStringLiteral("anna"));
    stored->SetURL(QStringLiteral("https://mail.example/"));
    TInfo2Item captured;
    captured.SetID(QStringLiteral("mail.example"));
    captured.SetPass(QStringLiteral("new"));
    WhenShown<TfrmUpdatePassword>([&](TfrmUpdatePassword& f) {
        EXPECT_EQ(f.Lines, QStringList({"mail.example (\\)", "anna (https://mail.example/)"}));
        f.edtPassword->setText(QStringLiteral("newer"));
        f.btnUpdate->click();
    });
    EXPECT_TRUE(AskUpdatePassword(nullptr, stored, &captured));
    EXPECT_EQ(captured.GetPass(), QStringLiteral("newer"));
    // An empty new password cannot be taken.
    WhenShown<TfrmUpdatePassword>([&](TfrmUpdatePassword& f) {
        f.edtPassword->clear();
        EXPECT_FALSE(f.btnUpdate->isEnabled());
        f.btnCancel->click();
    });
    EXPECT_FALSE(AskUpdatePassword(nullptr, stored, &captured));
}

TEST_F(WebPromptsTest, AskAddPasswordClosesAfter30sAnEditRestarts)
{
    WebPromptClock() = [this] { return Clock; };
    OpenDatabase();
    TInfo2Item entry;
    entry.SetID(QStringLiteral("shop"));
    entry.SetURL(QStringLiteral("https://www.shop.example/cart/view?x=1"));
    bool stillOpenAfterEdit = false;
    WhenShown<TfrmAddPassword>([&](TfrmAddPassword& f) {
        Clock += 29000;
        f.LoginEdit->setText(QStringLiteral("anna"));
        emit f.LoginEdit->textEdited(QStringLiteral("anna")); // typing restarts the 30 s
        Clock += 29000;
        QTimer::singleShot(400, &f, [&] {
            stillOpenAfterEdit = f.isVisible();
            Clock += 1000;
        });
    });
    TInfo2Items* folder = nullptr;
    EXPECT_FALSE(AskAddPassword(0, &entry, folder));
    EXPECT_TRUE(stillOpenAfterEdit);
    EXPECT_EQ(folder, nullptr);
}

TEST_F(WebPromptsTest, AskAddPasswordAddNeedsADescriptionAndTheInsertRight)
{
    OpenDatabase();
    TPassFile* db = View()->WorkingFile();
    TInfo2Item* closed = db->Passwords().Add();
    closed->SetIsGroup(true);
    closed->SetID(QStringLiteral("Closed"));
    closed->SetAccessDenyFlag(arInsert);
    db->RebuildIndex();
    TInfo2Item entry;
    entry.SetID(QStringLiteral("shop"));
    entry.SetURL(QStringLiteral("https://www.shop.example/cart/view?x=1"));
    bool emptyDisables = false, closedDisables = false;
    WhenShown<TfrmAddPassword>([&](TfrmAddPassword& f) {
        f.PassIDEdit->setText(QString());
        emptyDisables = !f.btnAdd->isEnabled();
        f.PassIDEdit->setText(QStringLiteral("Shop"));
        const int at = f.cbGroup->findData(closed->FingerPrint(), Qt::UserRole + 3);
        f.cbGroup->setCurrentIndex(at);
        closedDisables = at >= 0 && !f.btnAdd->isEnabled();
        f.cbGroup->setCurrentIndex(0);
        f.btnAdd->click();
    });
    TInfo2Items* folder = nullptr;
    EXPECT_TRUE(AskAddPassword(0, &entry, folder));
    EXPECT_TRUE(emptyDisables);
    EXPECT_TRUE(closedDisables);
    EXPECT_EQ(folder, &db->Passwords());
    EXPECT_EQ(entry.ID(), QStringLiteral("Shop"));

    // "Ignore this website": the host pattern goes into the database's list.
    WhenShown<TfrmAddPassword>([&](TfrmAddPassword& f) { f.btnIgnoreSite->click(); });
    EXPECT_FALSE(AskAddPassword(0, &entry, folder));
    EXPECT_TRUE(db->SitesToIgnore.contains(QStringLiteral("*shop.example*")));
}

} // namespace
