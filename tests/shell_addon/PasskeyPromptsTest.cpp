// The passkey prompts, offscreen, with a clock of their own.
#include "../views/ViewTestEnv.h"

#include "passkeys/flPasskeyClient.h"
#include "shell/browser/flPasskeyPrompts.h"
#include "shell/browser/flWebPrompts.h"

#include <QComboBox>
#include <QCommandLinkButton>
#include <QLineEdit>
#include <QGuiApplication>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>

namespace {

// Runs the add and select prompts against a real client loaded from JSON options. The Ask routines
// block in a modal loop, so a test first queues its answer with WhenShown, then calls the routine
// and checks the returned code: 1 accepted, 2 cancelled, 3 no database, 4 browser button, 5 timed
// out. Clock replaces real time only in tests that install it in WebPromptClock.
class PasskeyPromptsTest : public ViewTest {
protected:
    void TearDown() override
    {
        // The hooks are global and hold lambdas that capture the fixture or a test's local case,
        // so they must be emptied before those objects are gone; otherwise a later prompt would
        // call through a dangling capture.
        WebPromptClock() = nullptr;
        WebPromptForeground() = {};
        ViewTest::TearDown();
    }
    void OpenDatabase()
    {
        // The record opens a password-only database file, which stays locked until the login
        // below; only then is there a loaded view whose fingerprint the tests can use.
        Main().OpenFileObject(LocalRecord(Write({"passkeys.frld", atPasswordOnly, "pw", false, 1})));
        Login(QStringLiteral("pw"));
        ASSERT_TRUE(View() && View()->IsLoaded());
    }
    // A client loaded from a page's creation options, with or without "timeout".
    static void Load(TFLPasskeyClient& client, const char* timeout)
    {
        client.SetOrigin(QStringLiteral("https://example.com/"));
        // The text goes into the JSON as it stands, so 30000 becomes a number while a value with
        // its own quotes becomes a string. With nullptr the member is left out entirely.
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
        // Each entry gets its own credential id, so a test can tell from the client alone which
        // entry was taken.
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
    // Without "timeout" the prompt waits 60000 ms; a number and a numeric string are both
    // accepted.
    const struct {
        const char* timeout;
        uint32_t ms;
    } cases[] = {{nullptr, 60000}, {"30000", 30000}, {"\"45000\"", 45000}};
    for (const auto& c : cases) {
        TFLPasskeyClient client;
        Load(client, c.timeout);
        TfrmAddPasskey form;
        form.Fill(client, View()->DatabaseFingerprint(), QString(), QString());
        // One millisecond short of the limit the result must still be 0, and the next millisecond
        // ends the prompt with 5. The form is never shown here, so the timer handler is called by
        // hand. Clock keeps growing from case to case, so the time has to be measured from each
        // form's own start.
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
    // The answer clicks nothing and only moves the clock, so the loop can end only through the
    // form's own timer.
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
    // No answer is queued: a prompt that did open would block the test here.
    EXPECT_EQ(AskAddPasskey(nullptr, client, db, folder, description), 3);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(PasskeyPromptsTest, AddPromptProposesTheRelyingPartyNameAndReturnsTheChoice)
{
    OpenDatabase();
    TFLPasskeyClient client;
    Load(client, nullptr);
    // The fingerprint goes in as the proposed database and comes back as the chosen one.
    QString db = View()->DatabaseFingerprint(), folder, description;
    QString shownDescription, message;
    QImage locationImage;
    bool emptyDisables = false;
    WhenShown<TfrmAddPasskey>([&](TfrmAddPasskey& f) {
        // Everything is copied out while the form is alive, since it can't be read once the
        // routine has returned.
        locationImage = f.cbFrame->itemIcon(0).pixmap(16).toImage();
        shownDescription = f.edtDescription->text();
        message = f.lblMessage->text();
        // Blanks alone count as an empty description and disable the button; the blanks around
        // "Shop key" are trimmed from the returned text.
        f.edtDescription->setText(QStringLiteral("  "));
        emptyDisables = !f.btnCreate->isEnabled();
        f.edtDescription->setText(QStringLiteral(" Shop key "));
        f.btnCreate->click();
    });
    EXPECT_EQ(AskAddPasskey(nullptr, client, db, folder, description), 1);
    EXPECT_EQ(shownDescription, "Example Shop");
    // The database's location picture, as on its tab.
    ASSERT_FALSE(locationImage.isNull());
    EXPECT_EQ(locationImage, dmStorage->SVGStoragesSmall.Icon(FileLocationImageIndex(flLocal)).pixmap(16).toImage());
    // Shows that the two location pictures differ, without which the match above would prove
    // nothing.
    EXPECT_NE(locationImage, dmStorage->SVGStoragesSmall.Icon(FileLocationImageIndex(flFRDServer)).pixmap(16).toImage());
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
    // An entry takes 104 pixels, of which the button fills 88. Three entries give 312; five would
    // need 520 and are held at 400.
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
    // These options name no relying party id, so the "example.com" in the message comes from the
    // origin.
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
    // The options listed no credentials, so the single one here is the entry the prompt added.
    ASSERT_EQ(client.AllowCredentials().Count(), 1);
    EXPECT_EQ(client.AllowCredentials().GetItem(0)->Id(), entries[0].CredentialId);

    // A click on an entry signs in with it; the time-out answers 5 and adds nothing.
    WhenShown<TfrmSelectPasskey>([&](TfrmSelectPasskey& f) {
        f.ScrollBox1->findChildren<QCommandLinkButton*>()[2]->click();
    });
    EXPECT_EQ(AskSelectPasskey(nullptr, client, entries, chosen), 1);
    EXPECT_EQ(chosen, 2);
    // The same client is used again, so the second choice is appended at index 1 behind the first.
    EXPECT_EQ(client.AllowCredentials().GetItem(1)->Id(), entries[2].CredentialId);
    WebPromptClock() = [this] { return Clock; };
    // Reaches the 30000 ms given in the assertion options, so the prompt ends unanswered and the
    // list keeps its two ids.
    WhenShown<TfrmSelectPasskey>([&](TfrmSelectPasskey&) { Clock += 30000; });
    EXPECT_EQ(AskSelectPasskey(nullptr, client, entries, chosen), 5);
    EXPECT_EQ(client.AllowCredentials().Count(), 2);
}

TEST(PromptPlacement, OverTheParentAndInsideTheScreen)
{
    const QSize form(400, 300);
    const QRect screen(0, 0, 1280, 1024), right(1280, 0, 1024, 768);
    // The form is centred on the parent, then moved inside the screen. For the parent at 1100 with
    // width 300 the centre is 1250, which puts the left edge at 1050; the right edge would pass
    // 1280, so it moves to 880. When the form is larger than the screen, the left and top limits
    // win over the right and bottom ones.
    const struct {
        const char* name;
        QRect parent, screen;
        QPoint at;
    } cases[] = {
        {"room all round: centred", {300, 200, 600, 500}, screen, {400, 300}},
        {"no room on the left", {-200, 100, 300, 400}, screen, {0, 150}},
        {"no room at the top", {500, -50, 200, 100}, screen, {400, 0}},
        {"no room on the right", {1100, 400, 300, 200}, screen, {880, 350}},
        {"no room below", {100, 900, 200, 200}, screen, {0, 724}},
        {"no parent: centred on the screen", {}, screen, {440, 362}},
        {"second screen, no room on its left", {1200, 100, 200, 100}, right, {1280, 0}},
        {"larger than the screen: left and top stay", {0, 0, 300, 200}, {0, 0, 320, 240}, {0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(PromptOverParentPosition(c.parent, form, c.screen), c.at) << c.name;
}

TEST_F(PasskeyPromptsTest, PromptsStandOverTheForegroundWindow)
{
    Main();
    TFLPasskeyClient client;
    Load(client, nullptr);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The first frame's centre lies about 50 pixels right of and 25 below the screen's, well
    // beyond the tolerance of 6, so centring on the screen would fail. The second is centred near
    // the corner, which pushes the prompt against the top left edges. Window 0 stands for none and
    // falls back to the screen.
    const struct {
        const char* name;
        uint32_t window;
        QRect frame;
    } cases[] = {
        {"foreground off the centre", 7, QRect(area.left() + 120, area.top() + 60, area.width() - 140, area.height() - 70)},
        {"foreground in the top left corner", 8, QRect(area.left() - 40, area.top() - 30, 120, 90)},
        {"no foreground window", 0, QRect()},
    };
    for (const auto& c : cases) {
        WebPromptForeground().Current = [&c] { return c.window; };
        // Gives the frame only for the window reported as current; asking for another one yields
        // an empty rectangle.
        WebPromptForeground().Rect = [&c](uint32_t window) { return window == c.window ? c.frame : QRect(); };
        QRect shown;
        WhenShown<TfrmSelectPasskey>([&](TfrmSelectPasskey& f) {
            shown = f.frameGeometry();
            f.btnCancel->click();
        });
        int chosen = -1;
        EXPECT_EQ(AskSelectPasskey(nullptr, client, Choices(1), chosen), 2) << c.name;
        ASSERT_TRUE(area.contains(shown)) << c.name;
        // Here the position is set by the screen edge and not by the form's size, so it can be
        // compared exactly.
        if (c.window == 8) {
            EXPECT_EQ(shown.topLeft(), area.topLeft()) << c.name;
        } else {
            const QPoint centre = c.frame.isEmpty() ? area.center() : c.frame.center();
            // The frame the window system adds is not known before the form shows.
            EXPECT_LE((shown.center() - centre).manhattanLength(), 6) << c.name;
        }
    }
}

} // namespace
