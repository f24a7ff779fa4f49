// The passkey prompts, offscreen, with a clock of their own.
#include "../views/ViewTestEnv.h"

#include "passkeys/flPasskeyClient.h"
#include "shell/browser/flPasskeyPrompts.h"
#include "shell/browser/flWebPrompts.h"

#include <QComboBox>
#include <QCommandLinkButton>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

namespace {

class PasskeyPromptsTest : public ViewTest {
protected:
    void TearDown() override
    {
        WebPromptClock() = nullptr;
        ViewTest::TearDown();
    }
    void OpenDatabase()
    {
        Main().OpenFileObject(LocalRecord(Write({"passkeys.frld", atPasswordOnly, "pw", false, 1})));
        Login(QStringLiteral("pw"));
        ASSERT_TRUE(View() && View()->IsLoaded());
    }
    // A client loaded from a page's creation options, with or without "timeout".
    static void Load(TFLPasskeyClient& client, const char* timeout)
    {
        client.SetOrigin(QStringLiteral("https://example.com/"));
        const QString t = timeout ? QStringLiteral(",\"timeout\":%1").arg(QLatin1String(timeout)) : QString();
        ASSERT_TRUE(client.LoadCredentialCreationOptions(
            QStringLiteral(R"({"publicKey":{"rp":{"id":"example.com","name":"Example Shop"},"user":{"id":"dQ","name":"dora"},)"
                           R"("challenge":"AAAA","pubKeyCredParams":[{"type":"public-key","alg":-7}]%1}})")
                .arg(t)
                .toUtf8()))
            << client.LastError().toStdString();
    }
    template <class Form>
    void WhenShown(std::function<void(Form&)> answer)
    {
        QTimer::singleShot(10, [this, answer] {
            if (auto* f = qobject_cast<Form*>(QApplication::activeModalWidget())) answer(*f);
            else WhenShown<Form>(answer);
        });
    }
    static std::vector<TPasskeyChoice> Choices(int n)
    {
        std::vector<TPasskeyChoice> list;
        for (int i = 0; i < n; ++i)
            list.push_back({QString(), QString(), QStringLiteral("Key %1").arg(i), QStringLiteral("user%1").arg(i),
                            QStringLiteral("Y3JlZC0%1").arg(i), -1});
        return list;
    }
    uint32_t Clock = 1000;
};

TEST_F(PasskeyPromptsTest, AddPromptClosesAfterThePagesTimeout)
{
    WebPromptClock() = [this] { return Clock; };
    OpenDatabase();
    const struct {
        const char* timeout;
        uint32_t ms;
    } cases[] = {{nullptr, 60000}, {"30000", 30000}, {"\"45000\"", 45000}};
    for (const auto& c : cases) {
        TFLPasskeyClient client;
        Load(client, c.timeout);
        TfrmAddPasskey form;
        form.Fill(client, View()->DatabaseFingerprint(), QString(), QString());
        Clock += c.ms - 1;
        form.Timer1Timer();
        EXPECT_EQ(form.result(), 0) << c.ms;
        Clock += 1;
        form.Timer1Timer();
        EXPECT_EQ(form.result(), 5) << c.ms;
    }
    // Through the routine: the running timer ends the modal loop with 5.
    TFLPasskeyClient client;
    Load(client, "30000");
    QString db, folder, description;
    WhenShown<TfrmAddPasskey>([&](TfrmAddPasskey&) { Clock += 30000; });
    EXPECT_EQ(AskAddPasskey(nullptr, client, db, folder, description), 5);
    EXPECT_TRUE(db.isEmpty());
}

TEST_F(PasskeyPromptsTest, AddPromptWithoutDatabaseAnswersAtOnce)
{
    Main();
    TFLPasskeyClient client;
    Load(client, nullptr);
    QString db, folder, description;
    EXPECT_EQ(AskAddPasskey(nullptr, client, db, folder, description), 3);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(PasskeyPromptsTest, AddPromptProposesTheRelyingPartyNameAndReturnsTheChoice)
{
    OpenDatabase();
    TFLPasskeyClient client;
    Load(client, nullptr);
    QString db = View()->DatabaseFingerprint(), folder, description;
    QString shownDescription, message;
    bool emptyDisables = false;
    WhenShown<TfrmAddPasskey>([&](TfrmAddPasskey& f) {
        shownDescription = f.edtDescription->text();
        message = f.lblMessage->text();
        f.edtDescription->setText(QStringLiteral("  "));
        emptyDisables = !f.btnCreate->isEnabled();
        f.edtDescription->setText(QStringLiteral(" Shop key "));
        f.btnCreate->click();
    });
    EXPECT_EQ(AskAddPasskey(nullptr, client, db, folder, description), 1);
    EXPECT_EQ(shownDescription, "Example Shop");
    EXPECT_EQ(message, "Create a passkey to sign in to \"Example Shop\" as \"dora\".");
    EXPECT_TRUE(emptyDisables);
    EXPECT_EQ(db, View()->DatabaseFingerprint());
    EXPECT_TRUE(folder.isEmpty());
    EXPECT_EQ(description, "Shop key");

    WhenShown<TfrmAddPasskey>([&](TfrmAddPasskey& f) { f.btnBrowser->click(); });
    EXPECT_EQ(AskAddPasskey(nullptr, client, db, folder, description), 4);
}

TEST_F(PasskeyPromptsTest, SelectPromptListHeightIsBounded)
{
    Main();
    TFLPasskeyClient client;
    Load(client, nullptr);
    const struct {
        int entries;
        int height;
    } cases[] = {{1, 104}, {3, 312}, {5, 400}};
    for (const auto& c : cases) {
        TfrmSelectPasskey form;
        form.Fill(client, Choices(c.entries));
        EXPECT_EQ(form.ScrollBox1->height(), c.height) << c.entries;
        const auto buttons = form.ScrollBox1->findChildren<QCommandLinkButton*>();
        ASSERT_EQ(buttons.size(), c.entries);
        EXPECT_EQ(buttons[0]->height(), 88);
        EXPECT_EQ(buttons[0]->text(), "Key 0");
        EXPECT_EQ(buttons[0]->description(), "user0");
    }
}

TEST_F(PasskeyPromptsTest, SignInWithoutClickTakesTheFirstEntry)
{
    Main();
    TFLPasskeyClient client;
    client.SetOrigin(QStringLiteral("https://example.com/"));
    ASSERT_TRUE(client.LoadAssertionOptions(QByteArrayLiteral(R"({"publicKey":{"challenge":"AAAA","timeout":30000}})")));
    const std::vector<TPasskeyChoice> entries = Choices(3);
    int chosen = -1;
    QString message;
    WhenShown<TfrmSelectPasskey>([&](TfrmSelectPasskey& f) {
        message = f.lblMessage->text();
        f.btnSignIn->click();
    });
    EXPECT_EQ(AskSelectPasskey(nullptr, client, entries, chosen), 1);
    EXPECT_EQ(chosen, 0);
    EXPECT_EQ(message, "To sign in to \"example.com\", choose a passkey entry.");
    ASSERT_EQ(client.AllowCredentials().Count(), 1);
    EXPECT_EQ(client.AllowCredentials().GetItem(0)->Id(), entries[0].CredentialId);

    // A click on an entry signs in with it; the time-out answers 5 and adds nothing.
    WhenShown<TfrmSelectPasskey>([&](TfrmSelectPasskey& f) {
        f.ScrollBox1->findChildren<QCommandLinkButton*>()[2]->click();
    });
    EXPECT_EQ(AskSelectPasskey(nullptr, client, entries, chosen), 1);
    EXPECT_EQ(chosen, 2);
    EXPECT_EQ(client.AllowCredentials().GetItem(1)->Id(), entries[2].CredentialId);
    WebPromptClock() = [this] { return Clock; };
    WhenShown<TfrmSelectPasskey>([&](TfrmSelectPasskey&) { Clock += 30000; });
    EXPECT_EQ(AskSelectPasskey(nullptr, client, entries, chosen), 5);
    EXPECT_EQ(client.AllowCredentials().Count(), 2);
}

} // namespace
