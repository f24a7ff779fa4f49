// The window's talk with a running client: the client's instance socket tells that it runs, and
// a fake automation service on a private bus answers the calls.
#include "FileToolsTestEnv.h"

#include "../support/PrivateHome.h"
#include "automation/flAutomationProxy.h"
#include "filetools/flFileToolsTexts.h"
#include "filetools/flProcessExtFiles.h"
#include "model/flProtectedValues.h"
#include "platform/flInstance.h"
#include "services/XPStdCtrls.h"
#include "services/flMutex.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

using namespace ftest;

namespace {

// The client's automation service as the file tools program sees it.
class FakeAutomation : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.norvane.FerrolockKeep19.IflApplication")
public:
    // The three results are what the fake answers; a test sets them before the window calls. Zero
    // is the granting answer, and the tests use 1 for a refusal.
    int UnlockResult = 0;
    int StoreResult = 0;
    int GetResult = 0;
    QString StoredPassword; // what GetPassword hands out (plain; encoded on the way)
    QStringList Calls;
    // The arguments of the latest store and get calls, kept as they came over the bus so that a
    // test can compare paths and see the password in its encoded form.
    QString StoreFiles, StoreEncoded, GetFiles;
    QList<int> KeyboardMessages;

public slots:
    // Not called by the window directly: a test connects this slot to the keyboard signal on the
    // bus, and each value received is kept in order.
    void Keyboard(int wParam) { KeyboardMessages << wParam; }
    int UnlockWindow(int parent)
    {
        Calls << QStringLiteral("UnlockWindow");
        // A parent of -1 gets 1 whatever UnlockResult holds, so a test that sets UnlockResult
        // steers only the calls with another parent.
        return parent == -1 ? 1 : UnlockResult;
    }
    int StorePassword(uint, const QString& files, const QString& encoded)
    {
        Calls << QStringLiteral("StorePassword");
        StoreFiles = files;
        StoreEncoded = encoded;
        return StoreResult;
    }
    // The reply carries two values, the result and the encoded password, and is built by hand from
    // the message. The password is an empty string unless GetResult is 0.
    int GetPassword(uint, const QString& files, const QString&, const QDBusMessage& message)
    {
        Calls << QStringLiteral("GetPassword");
        GetFiles = files;
        // Answered later, as the client does while its user chooses.
        message.setDelayedReply(true);
        QDBusMessage reply = message.createReply(
            QVariantList{GetResult, GetResult == 0 ? EncryptSettingString(StoredPassword) : QString()});
        // Constructing a QDBusConnection from a name gives the connection SetUp opened under it,
        // not a new one. As the reply was marked delayed, QtDBus sends none of its own and the 0
        // returned below goes nowhere.
        QDBusConnection(QStringLiteral("fake-service")).send(reply);
        return 0;
    }
};

// Each test gets its own bus daemon, fake service and folder. The bus service is there from SetUp
// on, while the instance socket listens only after StartClient, so a test can have one without the
// other.
class ClientTest : public ::testing::Test {
protected:
    QTemporaryDir Home;
    // Serves both as the folder of the files to work on and as the program folder, which is why a
    // test can put a keyboard program beside the window by writing a file here.
    QTemporaryDir Dir;
    QProcess Daemon;
    FakeAutomation Fake;
    std::unique_ptr<fl::TInstanceServer> Client;
    QString Root() const { return Dir.path() + QLatin1Char('/'); }

    void SetUp() override
    {
        UsePrivateHome(Home);
        // A private bus of our own; nothing reaches the user's session.
        Daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                     QStringLiteral("--print-address=1")});
        ASSERT_TRUE(Daemon.waitForStarted(10000));
        ASSERT_TRUE(Daemon.waitForReadyRead(10000));
        // The daemon was told to print its address on standard output (descriptor 1), so the first
        // line read is what both connections below need.
        const QString address = QString::fromUtf8(Daemon.readLine()).trimmed();
        QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("fake-service"));
        ASSERT_TRUE(service.isConnected());
        ASSERT_TRUE(service.registerService(fl::kAutomationService));
        ASSERT_TRUE(service.registerObject(fl::kAutomationPath, &Fake, QDBusConnection::ExportAllSlots));
        // The window gets a connection of its own, apart from the service's, so its calls cross
        // the bus as between two programs. The setting is static and outlives the test, hence the
        // reset in TearDown.
        TfrmExternalFiles::SetAutomationBus(QDBusConnection::connectToBus(address, QStringLiteral("file-tools")));
        TfrmExternalFiles::SetProgramFolder(Dir.path());
        WriteAll(Root() + QStringLiteral("a.txt"), "alpha");
    }

    void TearDown() override
    {
        Client.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-service"));
        // The class is given another bus before the connection it used is closed, and the daemon
        // ends only after both named connections are gone. The next SetUp can then open the same
        // names on a new bus.
        TfrmExternalFiles::SetAutomationBus(QDBusConnection::sessionBus());
        QDBusConnection::disconnectFromBus(QStringLiteral("file-tools"));
        Daemon.terminate();
        Daemon.waitForFinished(5000);
    }

    // The running client: its instance socket listens.
    void StartClient()
    {
        Client = std::make_unique<fl::TInstanceServer>();
        // Every request is answered 0; the tests need only a listening socket, not what a client
        // would do with a request.
        Client->Handler = [](const fl::TInstanceRequest&) { return 0; };
        ASSERT_TRUE(Client->Listen(InstanceSocketPath()));
    }

    // Runs a whole encryption of a.txt through the card's own controls. The blanks around the
    // first password are deliberate: the second has none, yet the two must be taken as equal, and
    // the store test expects "stored pw" without them.
    void Encrypt(TfrmExternalFiles& f, bool store)
    {
        f.Prepare(fl::ftmEncrypt, {Dir.path(), QStringLiteral("a.txt")});
        f.edtPassword1->SetText(QStringLiteral(" stored pw "));
        f.edtPassword2->SetText(QStringLiteral("stored pw"));
        f.chkStoreWithFL->setChecked(store);
        f.btnOK->click();
    }
};

TEST_F(ClientTest, WithoutTheClientNothingIsAskedOrStarted)
{
    // The fake service is already on the bus here, so the empty call list shows that the missing
    // instance socket alone keeps Prepare from asking.
    EXPECT_FALSE(TfrmExternalFiles::IsClientRunning());
    TfrmExternalFiles f;
    f.Prepare(fl::ftmDecrypt, {Dir.path(), QStringLiteral("a.txt")});
    EXPECT_EQ(f.edtPassword4->Text(), QString());
    EXPECT_TRUE(Fake.Calls.isEmpty());
}

TEST_F(ClientTest, TheStoredPasswordFillsTheDecryptCard)
{
    // Must come before Prepare, which is where the window asks for the password.
    StartClient();
    EXPECT_TRUE(TfrmExternalFiles::IsClientRunning());
    WriteAll(Root() + QStringLiteral("b.frde"), QByteArray(32, 'b'));
    // Letters beyond ASCII show that the text survives encoding by the fake and decoding by the
    // window. The escape takes exactly four digits, so the "e" after 00DF is a letter of its own.
    Fake.StoredPassword = QStringLiteral("Gr\u00FC\u00DFe 42");
    TfrmExternalFiles f;
    f.Prepare(fl::ftmDecrypt, {Dir.path(), QStringLiteral("b.frde")});
    EXPECT_EQ(Fake.Calls, QStringList({QStringLiteral("GetPassword")}));
    // Prepare was given folder and name apart; the client must receive them joined as a full path.
    EXPECT_EQ(Fake.GetFiles, Root() + QStringLiteral("b.frde"));
    EXPECT_EQ(f.edtPassword4->Text(), Fake.StoredPassword);

    // A client that knows no entry for the files leaves the field empty.
    Fake.GetResult = 1;
    // A new window, since the first already holds the password from the earlier answer.
    TfrmExternalFiles g;
    g.Prepare(fl::ftmDecrypt, {Dir.path(), QStringLiteral("b.frde")});
    EXPECT_EQ(g.edtPassword4->Text(), QString());
}

TEST_F(ClientTest, StorePasswordSendsTheWrittenNamesAndTheEncodedPassword)
{
    StartClient();
    CapturedMessages messages;
    TfrmExternalFiles f;
    Encrypt(f, true);
    ASSERT_EQ(f.PageControl->currentWidget(), f.tsComplete);
    // The exact list fixes the order too: both unlock calls come before the password is handed
    // over.
    EXPECT_EQ(Fake.Calls, QStringList({QStringLiteral("UnlockWindow"), QStringLiteral("UnlockWindow"),
                                       QStringLiteral("StorePassword")}));
    // The client is told the name of the encrypted file that was written, a.txt.frde, not that of
    // the source a.txt.
    EXPECT_EQ(Fake.StoreFiles, Root() + QStringLiteral("a.txt.frde"));
    EXPECT_NE(Fake.StoreEncoded, QStringLiteral("stored pw"));
    EXPECT_EQ(DecryptSettingString(Fake.StoreEncoded), QStringLiteral("stored pw"));
    EXPECT_TRUE(f.FStoredWithFL);
    EXPECT_TRUE(messages.Texts.isEmpty());
}

TEST_F(ClientTest, NoOpenDatabaseGivesTheStoreMessage)
{
    StartClient();
    // Any parent but -1 is now refused, which stops the encryption at its unlock step.
    Fake.UnlockResult = 1;
    CapturedMessages messages;
    TfrmExternalFiles f;
    Encrypt(f, true);
    // Refused before anything is written.
    EXPECT_EQ(f.PageControl->currentWidget(), f.tsEncrypt);
    // The collector outlives both windows, so the counts run on through the test: 1 here, then 2
    // and 3 after the two clicks on the link.
    ASSERT_EQ(messages.Texts.size(), 1);
    EXPECT_EQ(messages.Texts[0], fl::FileToolsText(QStringLiteral("IDS_18")));
    EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("a.txt.frde")));

    // From the completion card's link the files stay encrypted and the link stays.
    Fake.UnlockResult = 0;
    // Unlocking succeeds again and only the storing is refused, so this covers the later of the
    // two points where the client can say no.
    Fake.StoreResult = 1;
    TfrmExternalFiles g;
    // Encrypting without the store option makes no use of the client's store call, so the
    // completion card is reached despite the refusal set above.
    Encrypt(g, false);
    ASSERT_EQ(g.PageControl->currentWidget(), g.tsComplete);
    g.btnStoreWithFLClick();
    ASSERT_EQ(messages.Texts.size(), 2);
    EXPECT_EQ(messages.Texts[1], fl::FileToolsText(QStringLiteral("IDS_18")));
    EXPECT_FALSE(g.FStoredWithFL);
    EXPECT_TRUE(QFileInfo::exists(Root() + QStringLiteral("a.txt.frde")));

    // No service on the bus at all (the client is not running): the same message, no call.
    QDBusConnection(QStringLiteral("fake-service")).unregisterService(fl::kAutomationService);
    // Cleared so that the empty list at the end speaks for the last click only. The instance
    // socket still listens, so the message here comes from the missing bus name.
    Fake.Calls.clear();
    g.btnStoreWithFLClick();
    ASSERT_EQ(messages.Texts.size(), 3);
    EXPECT_EQ(messages.Texts[2], fl::FileToolsText(QStringLiteral("IDS_18")));
    EXPECT_TRUE(Fake.Calls.isEmpty());
}

TEST_F(ClientTest, KeyboardLinkFollowsTheKeyboardAndClosesItWithTheWindow)
{
    CapturedMessages messages;
    QDBusConnection service(QStringLiteral("fake-service"));
    // An empty service name accepts the signal from any sender, so the fake hears what the window
    // broadcasts from its own connection.
    ASSERT_TRUE(service.connect(QString(), fl::kKeyboardSignalPath, fl::kKeyboardSignalInterface,
                                fl::kKeyboardSignalName, &Fake, SLOT(Keyboard(int))));
    {
        TfrmExternalFiles f;
        f.Prepare(fl::ftmDecrypt, {Dir.path(), QStringLiteral("a.txt")});
        f.show();
        EXPECT_TRUE(f.lblVKbd->isHidden()); // no keyboard program beside this one
    }
    // An empty file of this name in the program folder is enough for the link to show; nothing in
    // this test runs it.
    WriteAll(Root() + QStringLiteral("flVirtKbd"), "");
    TfrmExternalFiles f;
    f.Prepare(fl::ftmDecrypt, {Dir.path(), QStringLiteral("a.txt")});
    f.show();
    EXPECT_FALSE(f.lblVKbd->isHidden());
    // The keyboard says it shows itself: the link offers to hide it.
    fl::BroadcastKeyboardMessage(service, 1);
    // The signal arrives through the event loop, so the test must let events run. It looks every
    // 10 ms, at most 200 times, which is about two seconds, and leaves early once the text has
    // changed; the check after the loop decides.
    for (int i = 0; i < 200 && !f.lblVKbd->text().contains(QStringLiteral("Hide")); ++i) QTest::qWait(10);
    EXPECT_TRUE(f.lblVKbd->text().contains(QStringLiteral("Hide virtual keyboard")));
    // A property that was never set would read as 0, so 1 shows that the broadcast state was
    // recorded on the link.
    EXPECT_EQ(f.lblVKbd->property("tag").toInt(), 1);
    // Closing the window closes the keyboard.
    Fake.KeyboardMessages.clear();
    // Hiding is enough to send the closing message, a 0; the window object itself lives on to the
    // end of the test.
    f.hide();
    for (int i = 0; i < 200 && !Fake.KeyboardMessages.contains(0); ++i) QTest::qWait(10);
    EXPECT_TRUE(Fake.KeyboardMessages.contains(0));
}

} // namespace

#include "ClientTest.moc"
