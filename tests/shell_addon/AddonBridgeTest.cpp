// The browser add-on bridge end to end: the real main window with real views on databases the
// model wrote, and a native host of its own (another process) speaking cipher and framing.
#include "../views/ViewTestEnv.h"
#include "tests/fakes/FakeHttpServer.h"
#include "../support/WebAuthnPeers.h"
#include "../support/AddonEntries.h"

#include "editor/flImagesEditor.h"
#include "model/FileFunctions.h"
#include "model/flDictionary.h"
#include "passkeys/flBase64Url.h"
#include "passkeys/flJson.h"
#include "passkeys/flPasskeyClient.h"
#include "platform/flPipeServer.h"
#include "platform/flWait.h"
#include "services/flSettingsContainer.h"
#include "services/flUtilitiesClipboard.h"
#include "shell/flEditingSeams.h"
#include "shell/flEntryFileSeams.h"
#include "shell/flLastAddonFill.h"
#include "shell/flMainFrameClipboard.h"
#include "shell/flMainFrameEntry.h"
#include "services/flTaskDialog.h"
#include "shell/flWebPromptSeams.h"
#include "shell/addon/flPasskeyRoutines.h"
#include "tools/flRandomPass.h"
#include "services/XPStdCtrls.h"
#include "services/flBrowserLaunch.h"
#include "services/flModalDialogs.h"

#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Drives the bridge between a browser add-on and the main window from outside, with a separate
// host process that sends framed, encrypted JSON over a local socket. The tests and the window
// share one GUI thread, so the waits for the host pump events; that pumping is what lets a request
// be dispatched, answered and, where needed, interrupted by a nested prompt. Fixtures replace
// process-wide hooks such as the account, service addresses, prompts and clock in SetUp and put
// them back in TearDown. The account here must be in force before the window exists, because its
// pipe server is named from it.
const TAccountInfo kAccount{QStringLiteral("CORP\\anna"), QStringLiteral("pc1"), QString()};

// The fake host process; each command answers one line.
class THost {
public:
    // Closing the write channel ends the host's input, which is its cue to leave. It gets 5
    // seconds for that before it is killed, and the last wait collects a killed process so that
    // QProcess is not destroyed while its child still runs.
    ~THost()
    {
        if (P.state() != QProcess::NotRunning) {
            P.closeWriteChannel();
            if (!P.waitForFinished(5000)) P.kill();
            P.waitForFinished(5000);
        }
    }
    // Gives the host's first line, which the tests expect to be "connected". "not started" means
    // that the program itself could not be launched, so a failed test shows which of the two steps
    // went wrong.
    QString Start(const QString& socket, const QString& pipeName)
    {
        P.start(QStringLiteral(FL_ADDON_HOST), {socket, pipeName});
        if (!P.waitForStarted(10000)) return QStringLiteral("not started");
        return Line();
    }
    QString Line(int ms = 30000)
    {
        // Pumps events instead of blocking: the window that has to answer lives on this same
        // thread, so a plain blocking read would keep it from ever handling the request. A host
        // that has ended stops the wait early.
        fl::WaitPumping([&] { return P.canReadLine() || P.state() == QProcess::NotRunning; }, uint32_t(ms));
        // Checked again after the wait, because a host may have written its last line just before
        // it ended. "no line" stands for a time-out as well as for an ended process.
        return P.canReadLine() ? QString::fromUtf8(P.readLine()).trimmed() : QStringLiteral("no line");
    }
    QString Cmd(const QString& line, int ms = 30000)
    {
        // The newline ends the command for the host, so a line passed in must not hold one itself.
        P.write(line.toUtf8() + '\n');
        return Line(ms);
    }
    // Base64 keeps arbitrary bytes, line breaks and zeros included, within the one command line.
    QString Cmd(const QString& verb, const QByteArray& data) { return Cmd(verb + QLatin1Char(' ') + data.toBase64()); }
    // Sends a framed request and gives the decrypted reply ("none", "closed" … otherwise).
    QByteArray Request(const QByteArray& json, QString* pieces = nullptr)
    {
        // "sent" only confirms that the host wrote the request; the answer has to be fetched with
        // Reply. Any other line means there is nothing to wait for.
        if (Cmd(QStringLiteral("req"), json) != QLatin1String("sent")) return "not sent";
        return Reply(pieces);
    }
    // Asks the host for the next reply from the bridge. Replies come in the order the bridge sent
    // them, so after several "req" commands each call takes one of them.
    QByteArray Reply(QString* pieces = nullptr, int ms = 20000)
    {
        // The host gets the time limit itself and this side waits 10 seconds longer. With the
        // default that is 20 and 30 seconds, so the host's own verdict arrives before this wait
        // gives up.
        const QString r = Cmd(QStringLiteral("recv %1").arg(ms), ms + 10000);
        // Everything that is not a reply, such as "closed", is passed on as it stands, and the
        // caller's pieces keep their old value.
        if (!r.startsWith(QLatin1String("reply "))) return r.toUtf8();
        // A reply line reads "reply", the decrypted bytes in Base64, then the sizes of the
        // encrypted pieces joined by commas, such as "65534,4466".
        if (pieces) *pieces = r.section(QLatin1Char(' '), 2, 2);
        return QByteArray::fromBase64(r.section(QLatin1Char(' '), 1, 1).toLatin1());
    }
    // Public so that the whole process object is within a test's reach; the destructor expects it
    // to be in any state, never started included.
    QProcess P;
};

// Base of the other fixtures here. The window is made by the first call of Main(), so a test can
// still prepare the socket path or a hook before the pipe server starts.
class AddonBridgeTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        SetAccountInfoOverride(&kAccount);
        // Collects the texts the window would otherwise show as notifications, so that tests can
        // compare them.
        TfrmMain::PipeNotificationProbe() = [this](const QString& text) { Notified << text; };
        // The launch memory is shared by the whole process and changes the order of queryURL
        // matches, so a value left by an earlier test would show up in this one.
        LaunchMemory() = TLaunchMemory();
        // Nothing leaves the machine: breach ranges and site icons come from a loopback server.
        ASSERT_TRUE(Web.Start());
        TBreachedPasswordService service;
        // The fake server speaks plain HTTP, so the scheme has to be changed together with the
        // host.
        service.Scheme = QStringLiteral("http");
        service.Host = Web.Authority();
        SetBreachedPasswordService(service);
        SetFaviconServiceURL(Web.BaseUrl());
    }
    void TearDown() override
    {
        // Ends the host process while the window and its server still exist. The overrides stay in
        // place until the base class has taken the window down, so nothing done during closing
        // reaches the real account or a real service.
        Host.reset();
        ViewTest::TearDown();
        TfrmMain::PipeNotificationProbe() = nullptr;
        SetAccountInfoOverride(nullptr);
        SetBreachedPasswordService(TBreachedPasswordService());
        SetFaviconServiceURL(DefaultFaviconServiceURL);
        LaunchMemory() = TLaunchMemory();
    }
    // A picture encoded in memory, 16 by 16 and plain red: a real PNG, so that the icon code has
    // something it can decode and store.
    static QByteArray IconPng()
    {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return png;
    }
    // SHA-1 of "hunter2" is F3BBB D66A63D4BF1747940578EC3D0103530E21D: seen 17 times.
    fltest::FakeHttpReply Serve(const fltest::FakeHttpRequest& r)
    {
        // A range reply lists the rest of each digest and a count. The five digits in the path
        // plus the 35 after the line break make up the 40 hex digits of SHA-1, which is how
        // "hunter2" gets its 17.
        if (r.Path == "/range/F3BBB")
            return {200, "0018A45C4D1DEF81644B54AB7F969B88D65:1\r\nD66A63D4BF1747940578EC3D0103530E21D:17\r\n", {}};
        // Any other range holds one foreign digest, so a password that is looked up there is
        // reported with 0 breaches rather than with an error.
        if (r.Path.startsWith("/range/")) return {200, "0018A45C4D1DEF81644B54AB7F969B88D65:1\r\n", {}};
        if (r.Path.startsWith("/faviconV2")) return {200, IconPng(), {{"Content-Type", "image/png"}}};
        return {404, "", {}};
    }
    // Saves the database, closes its tab and opens the file again.
    void SaveAndReopen()
    {
        // Taken before the tab closes, because the view that knows the path is gone afterwards.
        const QString path = View()->LocalFileName();
        // Saving an unchanged database would prove nothing, so the test's changes must have marked
        // it as modified by now.
        ASSERT_TRUE(View()->Modified());
        ASSERT_TRUE(View()->acSaveListExecute());
        Main().CloseFrame(View());
        // Lets the events queued by the closing run before the same file is opened again. Item
        // pointers from before belong to the closed database, so callers have to look their
        // entries up anew.
        Pump();
        Main().OpenFileObject(LocalRecord(path));
        Login(QStringLiteral("pw"));
        ASSERT_TRUE(View() && View()->IsLoaded()) << LoginWarnings.join(u'|').toStdString();
    }
    // The backslash of the account name becomes a dot: CORP\anna gives "CORP.anna.fl19", which is
    // both the file name of the socket and the name the host is started with.
    QString SocketPath() const { return GetRuntimeFolder() + QStringLiteral("CORP.anna.fl19"); }
    THost& Connect()
    {
        // Makes sure that the window, and with it the listening server, exists before the host
        // tries to connect.
        Main();
        // Replaces a host from an earlier call, which thereby ends; tests that need two
        // connections at once create the second one themselves.
        Host = std::make_unique<THost>();
        // EXPECT rather than ASSERT, since GoogleTest's ASSERT macros need a function that returns
        // void.
        EXPECT_EQ(Host->Start(SocketPath(), QStringLiteral("CORP.anna.fl19")), QStringLiteral("connected"));
        return *Host;
    }
    // Opens a database whose entries have fixed fingerprints.
    void OpenFixture()
    {
        // The file is written first and the entries are added to the open database afterwards.
        // They exist in memory only until a test saves, which lets the file's bytes show whether
        // anything was written.
        const QString path = Write({"addon.frld", atPasswordOnly, "pw", false, 0});
        Main().OpenFileObject(LocalRecord(path));
        Login(QStringLiteral("pw"));
        ASSERT_TRUE(View() && View()->IsLoaded());
        TPassFile* db = View()->WorkingFile();
        AddAddonEntries(*db);
        // A passkey entry with an address of its own, so it stays out of the matches for
        // mail.example.com. Its credential id is left empty, by which Passkeys() tells it from the
        // ones a test creates.
        AddAddonEntry(db->Passwords(), "{E3}", "Passkey", "carl", "https://keys.example.com/")->SetInfoClass(icPasskey);
        // The entries were added behind the back of the index, so it has to be rebuilt before
        // lookups are tried.
        db->RebuildIndex();
    }
    // The fingerprint of the open database is known only at run time, so the request and reply
    // texts carry "$DB" in its place. Without an open view the text comes back unchanged.
    QByteArray Expand(QByteArray text)
    {
        if (View()) text.replace("$DB", View()->DatabaseFingerprint().toUtf8());
        return text;
    }

    // Held by pointer so that Connect can replace the process and TearDown can end it before the
    // window goes.
    std::unique_ptr<THost> Host;
    // Notification texts in the order they came; it stays empty as long as the window had nothing
    // to report.
    QStringList Notified;
    // Answers through Serve and keeps each request, so that tests can check what was sent as well
    // as what was done with the answer.
    fltest::FakeHttpServer Web{[this](const fltest::FakeHttpRequest& r) { return Serve(r); }};
};

// The bytes of a start or end block, for tests that build a broken frame by hand with the host's
// "bytes" command.
QByteArray Control(uint32_t kind) { return fl::PipeControlBlock(kind); }

// The wire size follows from the plain size: whole 16-byte blocks plus one final block, and 16
// bytes besides. For 20 bytes that is 16 + 16 + 16 = 48, for 3 bytes 16 + 16 = 32, and for 32
// bytes 32 + 16 + 16 = 64.
TEST_F(AddonBridgeTest, PipeNameKeyAndCipherSizes)
{
    // The account CORP\anna names the pipe "CORP.anna.fl19"; the host derives its key from it.
    ASSERT_TRUE(Main().PipeServer());
    EXPECT_EQ(Main().PipeServer()->PipeName(), QStringLiteral("CORP.anna.fl19"));
    EXPECT_TRUE(Notified.isEmpty());
    struct stat st {};
    // lstat does not follow symbolic links, so the checks below are about the path itself and not
    // about something it points to.
    ASSERT_EQ(::lstat(QFile::encodeName(SocketPath()).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Read and write for the owner, nothing for the group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    fl::HPIPE pipe = 0;
    // The original handler is kept and still called, so requests are answered as usual while the
    // wrapper notes the handle of the connection.
    auto handler = Main().PipeServer()->OnPipeMessage;
    Main().PipeServer()->OnPipeMessage = [&pipe, handler](fl::HPIPE p, const QByteArray& m) {
        pipe = p;
        handler(p, m);
    };
    THost& host = Connect();
    // An unknown command gets its own members back with the error added. Here the request mainly
    // serves to make the handle known.
    EXPECT_EQ(host.Request(R"({"cmd":"nothing"})"), QByteArray(R"({"cmd":"nothing","error":"Incorrect function.","code":501})"));
    ASSERT_NE(pipe, 0u);
    // Replies of 20, 3 and 32 bytes: 48, 32 and 64 bytes on the wire; the host's own cipher reads
    // exactly the bytes back (count byte 3, then an all-zero final block).
    QString pieces;
    for (const auto& [size, wire] : std::vector<std::pair<int, QString>>{{20, "48"}, {3, "32"}, {32, "64"}}) {
        const QByteArray plain(size, 'a');
        // Sends without a request before it, so the size of the reply is entirely the test's
        // choice.
        Main().SendPipeReply(pipe, plain);
        EXPECT_EQ(host.Reply(&pieces), plain);
        // A single number means that the reply came as one piece between its start and end blocks.
        EXPECT_EQ(pieces, wire) << size;
    }
}

// An unknown command echoes its members, which gives control over the reply's length: the reply is
// the request without its closing brace, followed by the error members.
TEST_F(AddonBridgeTest, FramingBothWays)
{
    THost& host = Connect();
    // An echoed reply of 70,000 encrypted bytes: start, 65,534, 4,466, end.
    const QByteArray tail = R"(,"error":"Incorrect function.","code":501})";
    QByteArray request = R"({"cmd":"echo","pad":")";
    const int plainLength = 70000 - 32; // 4,373 whole blocks and an empty final one
    // The padding is what remains of the reply. The opening takes 21 bytes, the quote that closes
    // the padding 1 and the tail 42, so 69,968 - 64 = 69,904 letters are needed. The brace after
    // that quote belongs to the request only, hence the "+ 1".
    request += QByteArray(plainLength - request.size() - 2 - tail.size() + 1, 'p') + "\"}";
    QString pieces;
    const QByteArray reply = host.Request(request, &pieces);
    EXPECT_EQ(reply.size(), plainLength);
    EXPECT_EQ(reply, request.left(request.size() - 1) + tail);
    // The two pieces add up to 70,000, so the start and end blocks are not counted among them.
    EXPECT_EQ(pieces, QStringLiteral("65534,4466"));

    // An end block without a start delivers nothing: the next reply is the next request's.
    EXPECT_EQ(host.Cmd(QStringLiteral("bytes"), Control(fl::PipeControlEnd)), QStringLiteral("sent"));
    // Getting exactly this reply shows that the stray end block neither produced an answer of its
    // own nor disturbed the connection.
    EXPECT_EQ(host.Request(R"({"cmd":"x","n":1})"), QByteArray(R"({"cmd":"x","n":1,"error":"Incorrect function.","code":501})"));
    // A second start discards what was collected: a half request before it is lost.
    host.Cmd(QStringLiteral("bytes"), Control(fl::PipeControlStart));
    // Collected after the start block but never ended. The request that follows brings its own
    // start, and had these 48 bytes been kept in front of it, it could not be decrypted.
    host.Cmd(QStringLiteral("bytes"), QByteArray(48, 'z'));
    EXPECT_EQ(host.Request(R"({"cmd":"x","n":2})"), QByteArray(R"({"cmd":"x","n":2,"error":"Incorrect function.","code":501})"));
    // An unframed request of 48 bytes gets a framed reply.
    const QByteArray unframed = R"({"cmd":"getStatus","n":3})"; // 25 bytes: 48 encrypted
    // "raw" sends the encrypted message without start and end blocks.
    EXPECT_EQ(host.Cmd(QStringLiteral("raw"), unframed), QStringLiteral("sent"));
    // With no database open the status is "inactive", with empty names and -1 as the location.
    EXPECT_EQ(host.Reply(), QByteArray(R"({"cmd":"getStatus","n":3,"status":"inactive","db":"","displayName":"","location":-1,"code":200})"));
}

// Requests sent one after another before any reply is read are each answered, in order; buffers
// kept from a larger message leave nothing of it in a smaller one.
TEST_F(AddonBridgeTest, RequestsBackToBackAreAnsweredInOrderWithNothingOfEarlierOnes)
{
    THost& host = Connect();
    const QByteArray tail = R"(,"error":"Incorrect function.","code":501})";
    // The number tells the replies apart, so an answer out of order cannot pass for the right one.
    const auto echo = [](int n, const QByteArray& pad) {
        return R"({"cmd":"echo","n":)" + QByteArray::number(n) + R"(,"pad":")" + pad + "\"}";
    };
    // Two bytes in UTF-8 for one character. Sizes below are counted in bytes, so a reply that was
    // cut or counted by characters would differ.
    const QByteArray e = "\xC3\xA9";
    // Large and small messages alternate, so a buffer left over from 300,000 bytes would show up
    // behind the 2,000 of the next one. The escaped quote must come back still escaped.
    const std::vector<QByteArray> requests = {
        R"({"cmd":"getStatus","n":0})",
        echo(1, QByteArray(300000, 'a') + e + "\\\"" + QByteArray(1000, 'b')),
        echo(2, QByteArray(2000, 'c')),
        echo(3, QByteArray(120000, 'd') + e),
        R"({"cmd":"x","n":4})",
    };
    // Only the sending is confirmed here; no reply is fetched until all the requests are on their
    // way.
    for (const QByteArray& r : requests) ASSERT_EQ(host.Cmd(QStringLiteral("req"), r), QStringLiteral("sent"));
    // This one is a known command with a reply of its own, so it is checked apart and the loops
    // start at 1.
    EXPECT_EQ(host.Reply(), QByteArray(R"({"cmd":"getStatus","n":0,"status":"inactive","db":"","displayName":"","location":-1,"code":200})"));
    for (size_t i = 1; i < requests.size(); ++i) {
        const QByteArray reply = host.Reply();
        // Compared first, because a wrong size says more at a glance than two texts of 300,000
        // bytes.
        EXPECT_EQ(reply.size(), requests[i].size() - 1 + tail.size()) << i;
        EXPECT_EQ(reply, requests[i].left(requests[i].size() - 1) + tail) << i;
    }
    // The same sizes again, the other way round.
    for (size_t i = requests.size() - 1; i > 0; --i)
        EXPECT_EQ(host.Request(requests[i]), requests[i].left(requests[i].size() - 1) + tail) << i;
}

// Each bad message is followed by a good request. Its reply must be the next thing that arrives,
// which proves both the silence and the surviving connection.
TEST_F(AddonBridgeTest, UndecryptableMessagesGetNoReplyAndTheConnectionLivesOn)
{
    THost& host = Connect();
    const QByteArray next = R"({"cmd":"x","n":9})";
    const QByteArray nextReply = R"({"cmd":"x","n":9,"error":"Incorrect function.","code":501})";
    // 31 bytes, a final count of 16, a wrong key: each dropped, the following request answered.
    host.Cmd(QStringLiteral("bytes"), QByteArray(31, 'q'));
    EXPECT_EQ(host.Request(next), nextReply);
    // The host alters the count in the final block on purpose. A valid count is below 16, since a
    // full last block is followed by an empty one.
    host.Cmd(QStringLiteral("count16"), QByteArray(R"({"cmd":"getStatus"})"));
    EXPECT_EQ(host.Request(next), nextReply);
    // From here on the host encrypts with another key, so the bridge cannot make sense of what it
    // sends.
    host.Cmd(QStringLiteral("key ") + QByteArray(32, '\x11').toHex());
    host.Cmd(QStringLiteral("req"), QByteArray(R"({"cmd":"getStatus"})"));
    TKey256 key{};
    // Derives the key from the pipe name as the host did at its start, so that the right one can
    // be put back.
    LMDKeyFromPassword(key.data(), 32, QStringLiteral("CORP.anna.fl19"));
    host.Cmd(QStringLiteral("key ") + QByteArray(reinterpret_cast<const char*>(key.data()), 32).toHex());
    EXPECT_EQ(host.Request(next), nextReply);
    // Still the one connection from the beginning: the host did not have to connect again.
    EXPECT_EQ(Main().PipeServer()->ConnectionCount(), 1);
}

// The limit applies to the sum of the pieces collected since the start block, not only to a single
// message.
TEST_F(AddonBridgeTest, OversizedCollectionClosesTheConnection)
{
    THost& host = Connect();
    // 16 MiB and more without an end: dropped, the connection closed, nothing dispatched.
    EXPECT_TRUE(host.Cmd(QStringLiteral("flood 300"), 120000).startsWith(QLatin1String("flooded")));
    // The host notices the closing by itself, so the wait is generous: by then it has pushed a
    // great deal of data.
    EXPECT_EQ(host.Reply(nullptr, 60000), QByteArray("closed"));
    // The server drops the connection from its count in its own time, possibly after the host has
    // already reported the end, so the count is waited for.
    EXPECT_TRUE(fl::WaitPumping([&] { return Main().PipeServer()->ConnectionCount() == 0; }, 20000) ==
                fl::TWaitResult::Done);
}

// Counts the messages handed to the window, which tells a message that was taken but could not be
// decrypted from one that was refused by its size.
TEST_F(AddonBridgeTest, SingleMessageOverOneMiBClosesTheConnection)
{
    THost& host = Connect();
    int dispatched = 0;
    auto handler = Main().PipeServer()->OnPipeMessage;
    Main().PipeServer()->OnPipeMessage = [&](fl::HPIPE p, const QByteArray& m) {
        ++dispatched;
        handler(p, m);
    };
    // Exactly 1 MiB is taken (undecryptable here, so unanswered) and the connection lives on.
    ASSERT_EQ(host.Cmd(QStringLiteral("big %1").arg(fl::PipeMaxMessage)), QStringLiteral("sent"));
    EXPECT_EQ(host.Request(R"({"cmd":"x"})"), QByteArray(R"({"cmd":"x","error":"Incorrect function.","code":501})"));
    // The message of exactly 1 MiB and the small request: both reached the handler, though only
    // the second could be answered.
    EXPECT_EQ(dispatched, 2);
    // One byte more: dropped unread, the connection closed, nothing handed on.
    ASSERT_EQ(host.Cmd(QStringLiteral("big %1").arg(fl::PipeMaxMessage + 1)), QStringLiteral("sent"));
    EXPECT_EQ(host.Reply(nullptr, 20000), QByteArray("closed"));
    // The count has not moved, so the oversized message was turned away before it reached the
    // handler.
    EXPECT_EQ(dispatched, 2);
}

// A test cannot easily become another user, so the expectation is shifted instead: the server is
// told to accept the next uid, which makes this process the stranger.
TEST_F(AddonBridgeTest, PeerOfAnotherUidIsClosedUnanswered)
{
    Main();
    // Has to exist before the host connects, or the signal could be missed.
    QSignalSpy refused(Main().PipeServer(), &fl::TPipeServer::PeerRefused);
    Main().PipeServer()->SetAllowedUid(::getuid() + 1);
    THost host;
    // Connecting succeeds all the same, because the peer is judged by the server after the
    // connection is made.
    EXPECT_EQ(host.Start(SocketPath(), QStringLiteral("CORP.anna.fl19")), QStringLiteral("connected"));
    EXPECT_EQ(host.Request(R"({"cmd":"getStatus"})"), QByteArray("closed"));
    EXPECT_TRUE(fl::WaitPumping([&] { return refused.count() == 1; }, 20000) == fl::TWaitResult::Done);
    // The signal carries the uid the system reported for the peer, which is the real one of this
    // process.
    EXPECT_EQ(refused.at(0).at(0).value<uid_t>(), ::getuid());
}

// A link to an ordinary file takes the place of the socket. The window must come up without a pipe
// server, report it once and leave both the link and its target as they are.
TEST_F(AddonBridgeTest, SomethingElseAtTheSocketPathIsLeftAlone)
{
    const QString target = Home.filePath(QStringLiteral("elsewhere"));
    QFile(target).open(QIODevice::WriteOnly);
    // Placed before the first call of Main(), because the server starts together with the window.
    ASSERT_TRUE(QFile::link(target, SocketPath()));
    Main();
    EXPECT_EQ(Main().PipeServer(), nullptr);
    ASSERT_EQ(Notified.size(), 1);
    EXPECT_TRUE(Notified[0].contains(QStringLiteral("not a socket")));
    EXPECT_EQ(QFileInfo(SocketPath()).symLinkTarget(), target);
    // A failed bridge is no reason to give up the window.
    EXPECT_FALSE(Main().CreationAborted());
}

// Refused are the empty name, names with either kind of slash and names that are too long. The one
// of 120 characters could not work in any folder, because a socket path on Linux has room for 108
// bytes.
TEST_F(AddonBridgeTest, PipeNameRefusals)
{
    fl::TPipeServer server;
    server.SetFolder(Home.filePath(QStringLiteral("run")));
    for (const QString& bad : {QString(), QStringLiteral("a\\b"), QStringLiteral("a/b"), QString(257, QLatin1Char('n')),
                               QString(120, QLatin1Char('n'))})
        EXPECT_THROW(server.SetPipeName(bad), fl::EPipeError) << bad.size();
    // The refusals before it leave the server usable: a good name is still accepted.
    server.SetPipeName(QStringLiteral("ok.fl19"));
    EXPECT_EQ(server.PipeName(), QStringLiteral("ok.fl19"));
}

// Stops the server from inside the handling of a request. The stop must not wait for that request,
// as the handler itself waits for the stop and both would stand still.
TEST_F(AddonBridgeTest, StoppingReleasesAWorkerWaitingForTheGuiThread)
{
    THost& host = Connect();
    // The GUI thread is busy with one request (as in a prompt) when the server stops.
    bool stopped = false;
    auto handler = Main().PipeServer()->OnPipeMessage;
    Main().PipeServer()->OnPipeMessage = [&](fl::HPIPE pipe, const QByteArray& message) {
        // A second request arrives while this one waits; the stop comes from inside the wait.
        QTimer::singleShot(0, [&] {
            // Runs from the event loop that the wait below pumps, so the handler is still on the
            // stack while the server goes away.
            Main().StopPipeServer();
            stopped = true;
        });
        fl::WaitPumping([&] { return stopped; }, 30000);
        // Called for a connection that no longer exists; the original handler has to cope with
        // that without sending anything.
        handler(pipe, message);
    };
    // The request is handled while this call pumps events for the host's "sent", so the stop may
    // already be over when it returns.
    host.Cmd(QStringLiteral("req"), QByteArray(R"({"cmd":"getStatus"})"));
    EXPECT_TRUE(fl::WaitPumping([&] { return stopped; }, 30000) == fl::TWaitResult::Done);
    EXPECT_EQ(Main().PipeServer(), nullptr);
    EXPECT_EQ(host.Reply(), QByteArray("closed"));
    // Stopping takes the socket file away too, so nothing is left at the path for the next start.
    EXPECT_FALSE(QFileInfo::exists(SocketPath()));
}

// Each reply is compared as a whole, which fixes the order of the members too. Text that is not
// one valid object gets 500 without any echo, a missing command 500 with the echo, an unknown one
// 501, a missing member 400 and an unknown target 404. Command names ignore case, and isPwned
// leaves the password out of its reply.
TEST_F(AddonBridgeTest, ReadingCommandsAnswerExactly)
{
    OpenFixture();
    THost& host = Connect();
    // The breach service is the loopback fake: only the first five digits of a digest travel.
    const std::vector<std::pair<QByteArray, QByteArray>> table = {
        {R"({"cmd":"CHECKSTATE","id":"a"})",
         R"({"cmd":"CHECKSTATE","id":"a","state":"ready","clientAlive":1,"dbName":"addon.frld","dialogTimeout":10000,"code":200})"},
        {R"({"cmd":"noSuchCommand"})", R"({"cmd":"noSuchCommand","error":"Incorrect function.","code":501})"},
        {R"({"cmd":"checkState")", R"({"error":"Incorrect function.","code":500})"},
        {R"({"cmd":"checkState","cmd":"checkState"})", R"({"error":"Incorrect function.","code":500})"},
        {R"({"cmd":"checkState"} x)", R"({"error":"Incorrect function.","code":500})"},
        {R"({"id":7})", R"({"id":7,"error":"Incorrect function.","code":500})"},
        {R"({"cmd":"getMatchingEntries"})", R"({"cmd":"getMatchingEntries","error":"The data is invalid.","code":400})"},
        {R"({"cmd":"getMatchingEntries","url":"https://mail.example.com/","db":"{00000000-0000}"})",
         R"({"cmd":"getMatchingEntries","url":"https://mail.example.com/","db":"{00000000-0000}","error":"The system cannot find the path specified.","code":404})"},
        {R"({"cmd":"getMatchingEntries","url":"https://ignored.example/","db":"$DB"})",
         R"({"cmd":"getMatchingEntries","url":"https://ignored.example/","db":"$DB","error":"Ignored URL","code":404})"},
        {R"({"cmd":"getMatchingEntries","url":"https://mail.example.com/login"})",
         R"({"cmd":"getMatchingEntries","url":"https://mail.example.com/login","list":[)"
         R"({"uuid":"{E1}","displayName":"Mail\\Work","userName":"anna","url":"https://mail.example.com/login","db":"$DB","type":0,"hasOtp":false,"hasPass":true,"img":0},)"
         R"({"uuid":"{E2}","displayName":"Webmail","userName":"bert","url":"https://mail.example.com/login","db":"$DB","type":0,"hasOtp":false,"hasPass":true,"img":0}],"code":200})"},
        {R"({"cmd":"getEntry","uuid":"{E2}","pass":"old"})",
         R"({"cmd":"getEntry","uuid":"{E2}","pass":"pw-Webmail","displayName":"Webmail","login":"bert","loginId":"","passId":"","url":"https://mail.example.com/login","comment":"","code":200})"},
        {R"({"cmd":"getEntry","uuid":"{nope}"})", R"({"cmd":"getEntry","uuid":"{nope}","error":"The system cannot find the path specified.","code":404})"},
        {R"({"cmd":"getEntry"})", R"({"cmd":"getEntry","error":"The data is invalid.","code":400})"},
        {R"({"cmd":"isPwned","pass":"hunter2","id":1})", R"({"cmd":"isPwned","id":1,"breaches":17,"code":200})"},
        {R"({"cmd":"isPwned","pass":"not-in-the-range"})", R"({"cmd":"isPwned","breaches":0,"code":200})"},
        {R"({"cmd":"isPwned"})", R"({"cmd":"isPwned","error":"The data is invalid.","code":400})"},
        {R"({"cmd":"getFolders"})",
         R"({"cmd":"getFolders","name":"addon.frld","db":"$DB","rights":"RMIDCFAPESYGHLN","canfill":1,"cansuggest":1,"selected":"",)"
         R"("folders":[{"name":"Work","uuid":"{F1}","rights":"RMIDCFAPESYGHLN","folders":[{"name":"Mail","uuid":"{F2}","rights":"RMIDCFAPESYGHLN","folders":[]}]}],"code":200})"},
        {R"({"cmd":"webauthn.get"})", R"({"cmd":"webauthn.get","error":"DataError","code":400})"},
        {R"({"cmd":"isIgnoredURL","url":"https://ignored.example/x"})", R"({"cmd":"isIgnoredURL","url":"https://ignored.example/x","result":1,"code":200})"},
    };
    // Requests run in the order of the table on one connection, so the requests recorded by the
    // fake server are in that order too.
    for (const auto& [request, reply] : table)
        EXPECT_EQ(host.Request(Expand(request)).toStdString(), Expand(reply).toStdString()) << request.constData();
    // One for each isPwned request that had a password; the one without is refused before anything
    // is sent.
    ASSERT_EQ(Web.Requests.size(), 2);
    EXPECT_EQ(Web.Requests[0].Path, QByteArray("/range/F3BBB"));
    // Neither the path nor the body may hold the password itself.
    for (const auto& r : Web.Requests) EXPECT_FALSE(r.Path.contains("hunter2") || r.Body.contains("hunter2"));
}

// Matching must not work from a stale picture of the database. The test changes the model
// directly, without telling the bridge, and compares the next answer.
TEST_F(AddonBridgeTest, MatchingFollowsEveryChangeOfTheDatabase)
{
    OpenFixture();
    THost& host = Connect();
    TPassFile* db = View()->WorkingFile();
    const QByteArray request = R"({"cmd":"getMatchingEntries","url":"https://mail.example.com/login"})";
    // Gives the fingerprints in the order of the reply. A reply without a list counts as an empty
    // one, which is what the last check relies on.
    const auto uuids = [&] {
        const TJsonNode reply = TJsonNode::Parse(host.Request(request));
        QStringList list;
        if (const TJsonNode* l = reply.Find(QStringLiteral("list")))
            for (int i = 0; i < l->Count(); ++i) list << l->At(i).Find(QStringLiteral("uuid"))->AsString();
        return list;
    };
    EXPECT_EQ(uuids(), QStringList({"{E1}", "{E2}"}));
    // An address changed, one entry added, one deleted, an additional address that matches:
    // each seen by the next request.
    db->FindItem(QStringLiteral("{E2}"))->SetURL(QStringLiteral("https://elsewhere.example/"));
    EXPECT_EQ(uuids(), QStringList{"{E1}"});
    TInfo2Item* added = db->Passwords().AddEntry(icPassword);
    added->SetFingerPrint(QStringLiteral("{E4}"));
    added->SetLogin(QStringLiteral("zoe"));
    // Differs from the requested address in case and by a slash at the end, and has to match all
    // the same.
    added->SetURL(QStringLiteral("HTTPS://MAIL.example.com/login/"));
    db->RebuildIndex();
    EXPECT_EQ(uuids(), QStringList({"{E1}", "{E4}"}));
    TInfo2Item* e1 = db->FindItem(QStringLiteral("{E1}"));
    // {E1} is the first item of its folder, so index 0 removes it. The pointer is dead from then
    // on and is not used again.
    e1->ParentItem()->SubItems().Delete(0);
    db->RebuildIndex();
    EXPECT_EQ(uuids(), QStringList{"{E4}"});
    // The main address of {E2} still points elsewhere; the entry comes back through the additional
    // pattern alone.
    db->FindItem(QStringLiteral("{E2}"))->AddURL(QStringLiteral("*mail.example.com*"));
    EXPECT_EQ(uuids(), QStringList({"{E2}", "{E4}"}));
    // Closed: nothing matches any more.
    Main().CloseFrame(View());
    // After this the database and its items are gone, so only the request itself is used below.
    Pump();
    EXPECT_EQ(uuids(), QStringList());
}

// The launch memory moves an entry to the front of the list but does not change which entries
// match.
TEST_F(AddonBridgeTest, QueryURLPrefersTheEntryJustOpenedInABrowser)
{
    THost& host = Connect();
    // Nothing open: the request's own members only.
    EXPECT_EQ(host.Request(R"({"cmd":"queryURL","url":"https://mail.example.com/"})"),
              QByteArray(R"({"cmd":"queryURL","url":"https://mail.example.com/","code":200})"));
    OpenFixture();
    // The reply doubles each backslash before the JSON escaping: the name Mail\Work arrives as
    // Mail\\Work and is written with four. In the path the separators are doubled likewise, so
    // Work, Mail and Mail\Work run together without a visible difference.
    const QByteArray request = R"({"cmd":"queryURL","url":"https://mail.example.com/login"})";
    // The exact match comes first.
    EXPECT_EQ(host.Request(request).toStdString(),
              QByteArray(R"({"cmd":"queryURL","url":"https://mail.example.com/login","matches":"2","entries":["{E2}","{E1}"],)"
                         R"("users":["bert","anna"],"descrs":["Webmail","Mail\\\\Work"],"paths":["Webmail","Work\\\\Mail\\\\Mail\\\\Work"],"code":200})").toStdString());
    // Right after {E1} was opened in a browser it comes first.
    LaunchMemory().EntryFingerPrint = QStringLiteral("{E1}");
    LaunchMemory().DatabaseFingerPrint = View()->DatabaseFingerprint();
    // Read from the same clock that the bridge uses, so the launch counts as having happened just
    // now.
    LaunchMemory().Tick = AddonFillNow();
    const QByteArray reply = host.Request(request);
    EXPECT_TRUE(reply.contains(R"("entries":["{E1}","{E2}"])")) << reply.constData();
}

// Log-ins captured on one-word hosts are offered on those hosts only, by both lookups.
TEST_F(AddonBridgeTest, OneWordHostEntriesAreOfferedOnTheirHostOnly)
{
    OpenFixture();
    THost& host = Connect();
    // Created through the bridge instead of the model, because the patterns checked below are made
    // from the address by that command.
    for (const char* request : {R"({"cmd":"createEntry","displayName":"Intranet","login":"dora","pass":"Pw-1","url":"http://intranet/login","parent":"{F1}"})",
                                R"({"cmd":"createEntry","displayName":"Local","login":"dora","pass":"Pw-2","url":"http://localhost:8080/","parent":"{F1}"})"})
        ASSERT_TRUE(host.Request(request).contains(R"("code":200)")) << request;
    TInfo2Item* work = View()->WorkingFile()->FindItem(QStringLiteral("{F1}"));
    // As plain text this pattern would fit any address that contains the word. The cases below
    // show that the lookups treat it as the name of a host.
    ASSERT_EQ(work->SubItems().Find(QStringLiteral("Intranet"))->URLs(), QStringList{QStringLiteral("*intranet*")});
    ASSERT_EQ(work->SubItems().Find(QStringLiteral("Local"))->URLs(), QStringList{QStringLiteral("*localhost*")});
    // Serves both lookups: getMatchingEntries lists objects, from which the inner member is taken,
    // while queryURL lists plain strings and needs none. No match gives an empty string.
    const auto names = [&](const char* cmd, const char* url, const char* member, const char* inner) {
        const QString request = QStringLiteral(R"({"cmd":"%1","url":"%2"})").arg(QLatin1String(cmd), QLatin1String(url));
        const TJsonNode reply = TJsonNode::Parse(host.Request(request.toUtf8()));
        QStringList list;
        if (const TJsonNode* l = reply.Find(QLatin1String(member)))
            for (int i = 0; i < l->Count(); ++i)
                list << (inner ? l->At(i).Find(QLatin1String(inner))->AsString() : l->At(i).AsString());
        return list.join(u',');
    };
    // The decoys carry the word as a subdomain, in the path, inside a longer host name, in the
    // query and in the fragment. The last two cases differ from the stored address in their path
    // only and must be offered.
    const struct {
        const char* page;
        const char* offered;
    } cases[] = {
        {"http://intranet.evil.example/", ""},     {"http://evil.example/intranet", ""},
        {"http://myintranet.example/", ""},        {"https://evil.example/?next=intranet", ""},
        {"http://evil.example#localhost", ""},     {"http://evillocalhost/", ""},
        {"http://intranet/other", "Intranet"},     {"http://localhost:8080/x", "Local"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names("getMatchingEntries", c.page, "list", "displayName").toStdString(), c.offered) << c.page;
        EXPECT_EQ(names("queryURL", c.page, "descrs", nullptr).toStdString(), c.offered) << c.page;
    }
}

// Covers three refusals: a private key is left out of a reply that succeeds otherwise, an entry
// behind a second password is denied, and a search with too many matches is aborted instead of cut
// short.
TEST_F(AddonBridgeTest, NoPrivateKeyNoLockedEntryAndHundredSearchMatchesAbort)
{
    OpenFixture();
    TPassFile* db = View()->WorkingFile();
    TInfo2Item* key = db->FindItem(QStringLiteral("{E3}"));
    ASSERT_GE(key->Fields().Count(), 7);
    // The field at index 6 holds the private key. A readable marker makes it easy to search the
    // reply for it.
    key->Fields()[6]->SetValue(QStringLiteral("PRIVATE-KEY-BYTES"));
    THost& host = Connect();
    const QByteArray reply = host.Request(R"({"cmd":"getEntry","uuid":"{E3}"})");
    EXPECT_TRUE(reply.contains(R"("code":200)")) << reply.constData();
    EXPECT_FALSE(reply.contains("PRIVATE-KEY-BYTES"));
    // Behind a second password nobody unlocked: 403.
    db->FindItem(QStringLiteral("{E1}"))->SetHash(QStringLiteral("a-hash-nobody-unlocked"));
    // No entry data comes with the refusal, only the request's own members.
    EXPECT_EQ(host.Request(R"({"cmd":"getEntry","uuid":"{E1}"})"),
              QByteArray(R"({"cmd":"getEntry","uuid":"{E1}","error":"Access is denied.","code":403})"));

    // Named "zebra 0" to "zebra 99", so the term finds exactly 100 entries.
    for (int i = 0; i < 100; ++i) db->Passwords().AddEntry(icPassword)->SetID(QStringLiteral("zebra %1").arg(i));
    db->RebuildIndex();
    EXPECT_EQ(host.Request(R"({"cmd":"searchEntries","term":"zebra"})"),
              QByteArray(R"({"cmd":"searchEntries","term":"zebra","error":"Operation aborted","code":500})"));
}

// Follows the changes from the request through the open model into the file: the same facts are
// checked once before and once after saving and opening again.
TEST_F(AddonBridgeTest, ChangingCommandsOnTheRealModel)
{
    OpenFixture();
    THost& host = Connect();
    // "createEntry" with a user name gets the fixed auto-type sequence.
    EXPECT_EQ(host.Request(R"({"cmd":"createEntry","displayName":"New","login":"dora","pass":"Pw-4711","url":"https://new.example.com/a?b=1","parent":"{F1}"})"),
              QByteArray(R"({"cmd":"createEntry","displayName":"New","login":"dora","pass":"Pw-4711","url":"https://new.example.com/a?b=1","parent":"{F1}","code":200})"));
    TInfo2Item* work = View()->WorkingFile()->FindItem(QStringLiteral("{F1}"));
    TInfo2Item* created = work->SubItems().Find(QStringLiteral("New"));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->Template(), QStringLiteral("<USER><TAB><PASS><ENTER>"));
    EXPECT_TRUE(created->CanAutoComplete());
    EXPECT_EQ(created->ParamStr(), QString());
    // The address is stored without its query: "?b=1" is gone.
    EXPECT_EQ(created->GetURL(), QStringLiteral("https://new.example.com/a"));
    {
        // "Open URL" reaches the browser: no command-line parameters hold the password.
        QStringList opened;
        // The command is shared by the whole process, so the old value is kept and put back at the
        // end of the block.
        const QString primary = PrimaryBrowserCommand;
        PrimaryBrowserCommand = ProgramFileName();
        // Takes the place of the browser and records the entry and the address it would have
        // opened.
        SetBuiltinBrowser([&](TInfo2Item* e, const QString& url) { opened << e->FingerPrint() + u' ' + url; });
        QStringList boxes;
        // Records the text of a message box and answers it at once. A real box would wait for a
        // click and hang the test.
        TTaskDialog::SetPresenter([&](TTaskDialog& d) {
            boxes << d.Text;
            return int(mrOk);
        });
        EXPECT_TRUE(OpenEntryURL(created, QString(), 0));
        // Both hooks refer to locals of this block, so they are taken out before the block ends.
        TTaskDialog::SetPresenter(nullptr);
        SetBuiltinBrowser(nullptr);
        PrimaryBrowserCommand = primary;
        EXPECT_EQ(opened, QStringList{created->FingerPrint() + QStringLiteral(" https://new.example.com/a")});
        EXPECT_EQ(boxes.join(u'|').toStdString(), std::string());
    }
    // "ignoreURL" twice adds the pattern once.
    const QByteArray ignore = R"({"cmd":"ignoreURL","url":"https://www.shop.example/cart/view?x=1"})";
    host.Request(ignore);
    host.Request(ignore);
    EXPECT_EQ(View()->WorkingFile()->SitesToIgnore.count(QStringLiteral("*shop.example/cart*")), 1);
    // "updateEntry" stores the change; a missing entry is 404.
    EXPECT_EQ(host.Request(R"({"cmd":"updateEntry","uuid":"{E2}","pass":"changed"})"),
              QByteArray(R"({"cmd":"updateEntry","uuid":"{E2}","pass":"changed","code":200})"));
    EXPECT_EQ(View()->WorkingFile()->FindItem(QStringLiteral("{E2}"))->GetPass(), QStringLiteral("changed"));
    EXPECT_EQ(host.Request(R"({"cmd":"updateEntry","uuid":"{gone}"})"),
              QByteArray(R"({"cmd":"updateEntry","uuid":"{gone}","error":"The system cannot find the path specified.","code":404})"));

    // All of it is in the file.
    SaveAndReopen();
    // Fetched again, as the database from before the reopening no longer exists.
    TPassFile* db = View()->WorkingFile();
    created = db->FindItem(QStringLiteral("{F1}"))->SubItems().Find(QStringLiteral("New"));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->Template(), QStringLiteral("<USER><TAB><PASS><ENTER>"));
    EXPECT_EQ(created->GetLogin(), QStringLiteral("dora"));
    // Besides the address the entry has a pattern for the domain, made from new.example.com
    // without its first label.
    EXPECT_EQ(created->URLs(), QStringList{QStringLiteral("*example.com*")});
    EXPECT_EQ(db->SitesToIgnore.count(QStringLiteral("*shop.example/cart*")), 1);
    EXPECT_EQ(db->FindItem(QStringLiteral("{E2}"))->GetPass(), QStringLiteral("changed"));
}

} // namespace

namespace {

// Adds prompts that answer by themselves to the bridge fixture, and the real routine for site
// icons. A test chooses the answer, reads in Asked what was asked and can act in the middle of a
// prompt.
class AddonFormsTest : public AddonBridgeTest {
protected:
    void SetUp() override
    {
        AddonBridgeTest::SetUp();
        TWebCredentialPrompts prompts;
        // Only the answer 1 accepts the new password. The user name is recorded as captured, so
        // differences in case stay visible.
        prompts.AskUpdatePassword = [this](QWidget*, TInfo2Item* stored, TInfo2Item* captured) {
            Asked << QStringLiteral("update %1 %2").arg(stored->FingerPrint(), captured->GetLogin());
            if (DuringPrompt) DuringPrompt();
            return Answer == 1;
        };
        // Chooses the open database and the folder {F1} as a user would; the answer is passed on
        // unchanged.
        prompts.AskAddEntry = [this](QWidget*, TInfo2Item* entry, QString& db, QString& folder) {
            Asked << QStringLiteral("add %1").arg(entry->ID());
            db = View() ? View()->DatabaseFingerprint() : QString();
            folder = QStringLiteral("{F1}");
            return Answer;
        };
        SetWebCredentialPrompts(prompts);
        SavedIconRoutine = EntryFileRoutineRegistry().Registered().AssignWebsiteIcon;
        // The routine is the real one, but its downloads go to the loopback server set by the base
        // class. The one registered before is kept for TearDown.
        EntryFileRoutineRegistry().Set(&TEntryFileRoutines::AssignWebsiteIcon, AssignWebsiteIcon);
        // Saved here even though few tests replace it, so TearDown can restore it without knowing
        // whether one did.
        SavedModifyEntry = EntryEditorRegistry().Registered().ModifyEntry;
    }
    // The hooks refer to this object, so they are removed before the base class takes the window
    // down.
    void TearDown() override
    {
        SetWebCredentialPrompts({});
        EntryFileRoutineRegistry().Set(&TEntryFileRoutines::AssignWebsiteIcon, SavedIconRoutine);
        EntryEditorRegistry().Set(&TEntryEditors::ModifyEntry, SavedModifyEntry);
        AddonFillClock() = nullptr;
        ResetCopyAttempts();
        AddonBridgeTest::TearDown();
    }
    std::function<int(IEntryEditingView*, TInfo2Item*)> SavedIconRoutine;
    TModifyEntryFunc SavedModifyEntry;
    // Looks the entry up at each call, so it also works after the database was closed and opened
    // again.
    TInfo2Item* Find(const char* fp) { return View()->WorkingFile()->FindItem(QString::fromLatin1(fp)); }
    // Later requests of a test come more than the debounce time apart.
    void Later() { Clock += 5000; }

    // One line for each prompt, in order; empty means that nobody was asked.
    QStringList Asked;
    // 1 accepts, 2 is "Cancel". It can be changed between two requests.
    int Answer = 1;
    // Runs inside the update prompt, before its answer is given, to change the world under the
    // waiting request.
    std::function<void()> DuringPrompt;
    // Milliseconds for the tests that install it as the fill clock. It stands still unless a test
    // moves it, so the debounce does not depend on how fast the machine is.
    uint32_t Clock = 100000;
    // The bytes of the database file before the request, for comparison afterwards.
    QByteArray Before;
};

TEST_F(AddonFormsTest, LoadWebFormDebounceNamedEntryAndAmbiguity)
{
    // Set before the first request, so that all fill times come from the same clock.
    AddonFillClock() = [this] { return Clock; };
    OpenFixture();
    THost& host = Connect();
    // Two entries match: no "matches".
    EXPECT_EQ(host.Request(R"({"cmd":"loadWebForm","url":"https://mail.example.com/login"})"),
              QByteArray(R"({"cmd":"loadWebForm","url":"https://mail.example.com/login","code":200})"));
    // By "uuid" despite another URL; the same URL again within 1 s: the silent abort.
    const QByteArray byUuid = R"({"cmd":"loadWebForm","url":"https://other.example/","uuid":"{E2}"})";
    // Comes at the same clock value as the request before it but with another address, so it is
    // not held back. The reply carries the address of the entry in place of the requested one.
    EXPECT_EQ(host.Request(byUuid),
              QByteArray(R"({"cmd":"loadWebForm","url":"https://mail.example.com/login","uuid":"{E2}","matches":"1","code":200})"));
    // 500 ms is within the second. The refusal echoes the address as requested, because no entry
    // was put in.
    Clock += 500;
    EXPECT_EQ(host.Request(byUuid),
              QByteArray(R"({"cmd":"loadWebForm","url":"https://other.example/","uuid":"{E2}","error":"Operation aborted","code":500})"));
    // Only the fill that went through is remembered.
    EXPECT_EQ(LastAddonFill().EntryFingerPrint, QStringLiteral("{E2}"));
}

// Walks through the outcomes of a submitted form in one session. Each step builds on the entry as
// the step before left it, and the clock is moved in between so that the debounce stays out of the
// way.
TEST_F(AddonFormsTest, FormSubmitKnownChangedAndNewLogins)
{
    AddonFillClock() = [this] { return Clock; };
    OpenFixture();
    THost& host = Connect();
    // Identical to a stored log-in: nothing asked, no "uuid".
    EXPECT_EQ(host.Request(R"({"cmd":"formSubmit","url":"https://mail.example.com/login","login":"bert","pass":"pw-Webmail"})"),
              QByteArray(R"({"cmd":"formSubmit","url":"https://mail.example.com/login","login":"bert","pass":"pw-Webmail","code":200})"));
    EXPECT_TRUE(Asked.isEmpty());
    // A new password: the update prompt; "Update" stores it.
    Later();
    // "BERT" finds the entry of "bert": user names are compared without regard to case.
    EXPECT_EQ(host.Request(R"({"cmd":"formSubmit","url":"https://mail.example.com/login","login":"BERT","pass":"new1"})"),
              QByteArray(R"({"cmd":"formSubmit","url":"https://mail.example.com/login","login":"BERT","pass":"new1","uuid":"{E2}","code":200})"));
    EXPECT_EQ(Asked, QStringList{"update {E2} BERT"});
    EXPECT_EQ(Find("{E2}")->GetPass(), QStringLiteral("new1"));
    // "Cancel": the password stays, changed field ids are stored all the same.
    Later();
    // Stands for "Cancel" in the prompt that the next request brings up.
    Answer = 2;
    host.Request(R"({"cmd":"formSubmit","url":"https://mail.example.com/login","login":"bert","pass":"new2","loginId":"user-field"})");
    EXPECT_EQ(Find("{E2}")->GetPass(), QStringLiteral("new1"));
    // The field id is no secret that needs consent, so it is stored although the password was
    // declined.
    EXPECT_EQ(Find("{E2}")->LoginId(), QStringLiteral("user-field"));
    // Within 1 s of the last one: the silent abort.
    EXPECT_EQ(host.Request(R"({"cmd":"formSubmit"})"),
              QByteArray(R"({"cmd":"formSubmit","error":"Operation aborted","code":500})"));
    // No user name and no password: straight to the add-entry prompt; the entry lands in the
    // chosen folder.
    Later();
    Answer = 1;
    // Cleared so that the next comparison sees the prompts of the last request only.
    Asked.clear();
    const QByteArray reply = host.Request(R"({"cmd":"formSubmit","url":"https://shop.example/login?x=1"})");
    // The entry is proposed under the host name of the page.
    EXPECT_EQ(Asked, QStringList{"add shop.example"});
    const TJsonNode r = TJsonNode::Parse(reply);
    ASSERT_TRUE(r.Find(QStringLiteral("uuid"))) << reply.constData();
    // Kept as text, because the fingerprint is what finds the entry again after the reopening.
    const QString createdFp = r.Find(QStringLiteral("uuid"))->AsString();
    TInfo2Item* created = View()->WorkingFile()->FindItem(createdFp);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->ParentItem()->FingerPrint(), QStringLiteral("{F1}"));
    // As with createEntry, the query is not stored.
    EXPECT_EQ(created->GetURL(), QStringLiteral("https://shop.example/login"));
    // Its site icon came from the loopback icon service.
    EXPECT_TRUE(created->ImageCustom());
    EXPECT_EQ(created->ImageName(), QStringLiteral("shop.example"));
    // Makes sure that there is a last request to look at.
    ASSERT_FALSE(Web.Requests.isEmpty());
    EXPECT_TRUE(Web.Requests.last().Path.startsWith("/faviconV2")) << Web.Requests.last().Path.constData();

    // Saved and opened again: the update, the ids and the new entry are in the file.
    SaveAndReopen();
    EXPECT_EQ(Find("{E2}")->GetPass(), QStringLiteral("new1"));
    EXPECT_EQ(Find("{E2}")->LoginId(), QStringLiteral("user-field"));
    created = Find(createdFp.toLatin1().constData());
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->ParentItem()->FingerPrint(), QStringLiteral("{F1}"));
    EXPECT_EQ(created->GetURL(), QStringLiteral("https://shop.example/login"));
    // The picture is stored in the database itself, so it has to come back with the file.
    EXPECT_NE(View()->WorkingFile()->IconItems().FindByName(QStringLiteral("shop.example")), nullptr);
}

// The prompt hands control to the user, who may close the tab meanwhile. When the prompt returns,
// the entry and its database are gone, and the request has to notice that before it touches them.
TEST_F(AddonFormsTest, TabClosedDuringTheUpdatePromptWritesNothing)
{
    AddonFillClock() = [this] { return Clock; };
    OpenFixture();
    // Copied now, since the view is closed when the path is needed again.
    const QString path = View()->LocalFileName();
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        Before = file.readAll();
    }
    THost& host = Connect();
    // Closes the tab while the request is still waiting for the answer, which then says "Update".
    DuringPrompt = [this] { Main().CloseFrame(View()); };
    EXPECT_EQ(host.Request(R"({"cmd":"formSubmit","url":"https://mail.example.com/login","login":"bert","pass":"new1"})"),
              QByteArray(R"({"cmd":"formSubmit","url":"https://mail.example.com/login","login":"bert","pass":"new1","error":"The system cannot find the path specified.","code":404})"));
    EXPECT_EQ(Tabs(), 0);
    // Nothing was written.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The entries of the fixture were never saved, so any write at all would have changed the
    // bytes.
    EXPECT_EQ(file.readAll(), Before);
}

TEST_F(AddonFormsTest, PostWebFormWhileADialogIsOpenOnlyNotifies)
{
    OpenFixture();
    THost& host = Connect();
    {
        // Makes the window believe that a modal dialog is open for as long as the guard lives.
        TModalDialogGuard modal;
        EXPECT_EQ(host.Request(R"({"cmd":"postWebForm","url":"https://x.example/"})"),
                  QByteArray(R"({"cmd":"postWebForm","url":"https://x.example/","code":200})"));
    }
    // The add-on is told 200 all the same; the user learns from the notification why no prompt
    // came up.
    EXPECT_EQ(Notified, QStringList{"Please close all modal dialog boxes to create a new password entry."});
}

TEST_F(AddonFormsTest, EditEntryOpensTheEditorAndAnswersWhenItCloses)
{
    OpenFixture();
    THost& host = Connect();
    QStringList edited;
    // Stands in for the editor: notes the entry and whether it was opened read-only, changes its
    // name and returns true, as if the user had pressed OK.
    EntryEditorRegistry().Set(&TEntryEditors::ModifyEntry, [&](QWidget*, IEntryEditingView*, TInfo2Item* item, bool readOnly) {
        edited << QStringLiteral("%1 %2").arg(item->FingerPrint()).arg(readOnly ? 1 : 0);
        item->SetID(QStringLiteral("Edited"));
        return true;
    });
    {
        // The editor is modal too, so it is not opened on top of another dialog; the request is
        // refused instead of queued.
        TModalDialogGuard modal;
        EXPECT_EQ(host.Request(R"({"cmd":"editEntry","uuid":"{E2}"})"),
                  QByteArray(R"({"cmd":"editEntry","uuid":"{E2}","error":"The device is not ready.","code":500})"));
    }
    const std::vector<std::pair<QByteArray, QByteArray>> table = {
        {R"({"cmd":"editEntry"})", R"({"cmd":"editEntry","error":"The data is invalid.","code":400})"},
        {R"({"cmd":"editEntry","uuid":"{nope}"})",
         R"({"cmd":"editEntry","uuid":"{nope}","error":"The system cannot find the path specified.","code":404})"},
        {R"({"cmd":"editEntry","uuid":"{E2}","db":"{not-open}"})",
         R"({"cmd":"editEntry","uuid":"{E2}","db":"{not-open}","error":"The system cannot find the path specified.","code":404})"},
        {R"({"cmd":"editEntry","uuid":"{E2}"})", R"({"cmd":"editEntry","uuid":"{E2}","code":200})"},
    };
    // The three refused requests come first, so an editor that opened for one of them would show
    // up in the list below.
    for (const auto& [request, reply] : table) EXPECT_EQ(host.Request(request), reply) << request.constData();
    // Only the last request reached the editor; its change is kept and marks the database.
    EXPECT_EQ(edited, QStringList{"{E2} 0"});
    EXPECT_EQ(Find("{E2}")->ID(), QStringLiteral("Edited"));
    EXPECT_TRUE(View()->Modified());
}

// A password generated while a captured form waits belongs to that form. The asking add-on
// therefore gets two messages for one request, and their order matters.
TEST_F(AddonFormsTest, GenPasswordSendsThePendingFormBeforeItsReply)
{
    OpenFixture();
    THost& host = Connect();
    // The posted form waits in the capture prompt; meanwhile an add-on asks for a password. The
    // prompt opens inside this test's wait for the first host's line, so it must not read from
    // that host: a second connection asks, from within the prompt, and the generator (modal too)
    // is answered from a timer.
    THost asker;
    // Connected before the prompt opens, so that inside it only the request itself has to be made.
    ASSERT_EQ(asker.Start(SocketPath(), QStringLiteral("CORP.anna.fl19")), QStringLiteral("connected"));
    QString generated;
    QByteArray pending, reply;
    bool prompted = false;
    int polls = 0;
    // Looks for the generator every 10 ms and arms itself again until it has pressed a button. It
    // refers to itself and to locals, so these have to outlive the last timer.
    std::function<void()> answerGenerator = [&] {
        if (auto* f = qobject_cast<TfrmRandPass*>(QApplication::activeModalWidget())) {
            // OK takes a password that passes the generator's own checks.
            if (f->edtPassword->Text().isEmpty()) f->edtPassword->SetText(QStringLiteral("q7!Zx-Vb2#Lm9p"));
            // A button still disabled means that the password has not been accepted yet; the next
            // round looks again.
            if (f->btnOK->isEnabled()) {
                // Read before the click, because the dialog may be gone after it.
                generated = f->edtPassword->Text();
                f->btnOK->click();
                return;
            }
            // Counted only while the dialog is open: 3,000 rounds of 10 ms are about half a
            // minute.
            if (++polls > 3000) { // never stay open: the test fails instead of hanging
                f->btnCancel->click();
                return;
            }
        }
        QTimer::singleShot(10, answerGenerator);
    };
    TWebCredentialPrompts prompts;
    prompts.AskAddPassword = [&](uint32_t, TInfo2Item* entry, TInfo2Items*&) {
        prompted = true;
        EXPECT_EQ(entry->GetURL(), QStringLiteral("https://new.example/login"));
        // Armed before the request is sent, since the calls below pump events and the generator
        // may open within any of them.
        QTimer::singleShot(10, answerGenerator);
        EXPECT_EQ(asker.Cmd(QStringLiteral("req"), QByteArray(R"({"cmd":"genPassword","id":5})")), QStringLiteral("sent"));
        // Both messages are read inside the prompt, while the form is still pending.
        pending = asker.Reply();
        reply = asker.Reply();
        // Declines the captured log-in, so nothing may be added in the end.
        return false;
    };
    SetWebCredentialPrompts(prompts);
    EXPECT_EQ(host.Request(R"({"cmd":"postWebForm","url":"https://new.example/login?x=1","title":"T"})"),
              QByteArray(R"({"cmd":"postWebForm","url":"https://new.example/login?x=1","title":"T","code":200})"));
    // The flag is set when the prompt begins, but the wait goes on only after the prompt has
    // returned to it, so the two messages are complete by then.
    ASSERT_TRUE(fl::WaitPumping([&] { return prompted; }, 30000) == fl::TWaitResult::Done);
    ASSERT_FALSE(generated.isEmpty());
    // First the pending form with the password and without a code, then the request's own reply.
    const TJsonNode form = TJsonNode::Parse(pending);
    ASSERT_EQ(form.GetKind(), TJsonNode::jkObject) << pending.constData();
    EXPECT_EQ(form.Find(QStringLiteral("cmd"))->AsString(), QStringLiteral("postWebForm"));
    EXPECT_EQ(form.Find(QStringLiteral("url"))->AsString(), QStringLiteral("https://new.example/login?x=1"));
    ASSERT_TRUE(form.Find(QStringLiteral("pass")));
    EXPECT_EQ(form.Find(QStringLiteral("pass"))->AsString(), generated);
    // Without a code the add-on can tell the form from the answer to its request.
    EXPECT_EQ(form.Find(QStringLiteral("code")), nullptr);
    // The password is not repeated here; it travels in the form only.
    EXPECT_EQ(reply, QByteArray(R"({"cmd":"genPassword","id":5,"code":200})"));
    // The captured log-in was declined: nothing was added, the pending form is gone.
    EXPECT_EQ(View()->WorkingFile()->Passwords().Find(QStringLiteral("new.example")), nullptr);
}

} // namespace

namespace {

// The passkey commands through the real bridge and model, with prompts that answer as told and an
// independent relying party checking every credential.
class AddonPasskeyTest : public AddonBridgeTest {
protected:
    void SetUp() override
    {
        AddonBridgeTest::SetUp();
        TWebCredentialPrompts prompts;
        // Runs the hook first and counts afterwards. When a second request is answered from inside
        // the hook, the inner one becomes "Key 1" and the outer one "Key 2". The count goes up for
        // refused prompts as well.
        prompts.AskAddPasskey = [this](QWidget*, TFLPasskeyClient& client, QString& db, QString& folder,
                                       QString& description) {
            Asked << QStringLiteral("add %1 %2").arg(client.RelyingPartyName(), client.UserName());
            if (DuringAdd) DuringAdd();
            db = View() ? View()->DatabaseFingerprint() : QString();
            folder = QStringLiteral("{F1}");
            description = QStringLiteral("Key %1").arg(++Created);
            return AddAnswer;
        };
        // Keeps what was offered, then picks by index. The choice is handed back twice, as the
        // index and as the allowed credential of the client, the latter only when the prompt was
        // accepted.
        prompts.AskSelectPasskey = [this](QWidget*, TFLPasskeyClient& client, const std::vector<TPasskeyChoice>& entries,
                                          int& chosen) {
            Offered = entries;
            if (DuringSelect) DuringSelect();
            chosen = Choice;
            if (SelectAnswer == 1) client.AllowCredentials().Add()->SetId(entries[size_t(chosen)].CredentialId);
            return SelectAnswer;
        };
        SetWebCredentialPrompts(prompts);
    }
    void TearDown() override
    {
        SetWebCredentialPrompts({});
        AddonBridgeTest::TearDown();
    }
    // 32 equal bytes. Another letter gives another challenge, so a reply that was signed for the
    // wrong request fails at the relying party.
    static QByteArray Challenge(char fill) { return QByteArray(32, fill); }
    // The algorithms are put in as raw JSON, which lets a test offer several or malformed ones.
    // The relying party is always example.com, whatever page asks; that is how the origin check is
    // tested.
    static QByteArray CreateRequest(const QString& url, const char* algs = R"({"type":"public-key","alg":-7})",
                                    char challenge = 'c')
    {
        return QStringLiteral(R"({"cmd":"webauthn.create","url":"%1","publicKey":{"rp":{"id":"example.com","name":"Example"},)"
                              R"("user":{"id":"dXNlci0x","name":"user","displayName":"User"},"challenge":"%2",)"
                              R"("pubKeyCredParams":[%3]}})")
            .arg(url, fl::Base64UrlEncode(Challenge(challenge)), QString::fromLatin1(algs))
            .toUtf8();
    }
    // Without an id the list of allowed credentials is left out altogether, so any passkey of the
    // site may be offered.
    static QByteArray GetRequest(const QString& url, const QString& allow = QString(), char challenge = 'g')
    {
        const QString list = allow.isEmpty() ? QString() : QStringLiteral(R"(,"allowCredentials":[{"type":"public-key","id":"%1"}])").arg(allow);
        return QStringLiteral(R"({"cmd":"webauthn.get","url":"%1","publicKey":{"challenge":"%2","rpId":"example.com"%3}})")
            .arg(url, fl::Base64UrlEncode(Challenge(challenge)), list)
            .toUtf8();
    }
    static QJsonObject Reply(const QByteArray& bytes) { return webauthn_peers::ToObject(bytes); }
    // The relying party's view of a registration: its credential data, or empty when refused.
    static QString Registered(const QJsonObject& reply, char challenge = 'c')
    {
        // The challenge must be built from the same letter as the request, since the check covers
        // it together with the relying party id.
        const QJsonObject r = webauthn_peers::RelyingParty({{"op", "register"},
                                                            {"rp_id", "example.com"},
                                                            {"challenge", fl::Base64UrlEncode(Challenge(challenge))},
                                                            {"response", reply["credential"]}});
        EXPECT_TRUE(r["ok"].toBool()) << r["error"].toString().toStdString();
        return r["credential_data"].toString();
    }
    // The counter the relying party read from an accepted assertion; -1 when refused.
    static int Authenticated(const QJsonObject& reply, const QString& credentialData, char challenge = 'g')
    {
        // Verifies the signature against the credential data from the registration, so only the
        // matching private key can pass.
        const QJsonObject r = webauthn_peers::RelyingParty({{"op", "authenticate"},
                                                            {"rp_id", "example.com"},
                                                            {"challenge", fl::Base64UrlEncode(Challenge(challenge))},
                                                            {"credential_data", credentialData},
                                                            {"response", reply["credential"]}});
        EXPECT_TRUE(r["ok"].toBool()) << r["error"].toString().toStdString();
        return r["ok"].toBool() ? r["counter"].toInt() : -1;
    }
    // Passkey entries of the database, in walking order.
    std::vector<TInfo2Item*> Passkeys()
    {
        std::vector<TInfo2Item*> found;
        // Held in a std::function because it calls itself for groups.
        std::function<void(TInfo2Items&)> walk = [&](TInfo2Items& items) {
            // A passkey counts only with a credential id, which leaves out the empty {E3} of the
            // fixture.
            for (const auto& e : items) {
                if (e->IsGroup()) walk(e->SubItems());
                else if (e->InfoClass() == icPasskey && !Field(e.get(), 2).isEmpty()) found.push_back(e.get());
            }
        };
        walk(View()->WorkingFile()->Passwords());
        return found;
    }
    // By position: 0 algorithm, 1 counter, 2 credential id, 3 relying party id, 4 its name, 5 user
    // id, 6 private key.
    static QString Field(TInfo2Item* e, int i) { return e->GetFields()[i]->GetValue(); }
    // No reply may carry a stored private key.
    void ExpectNoPrivateKey(const QByteArray& reply)
    {
        // Covers all the passkeys of the database, not only the one the reply is about.
        for (TInfo2Item* e : Passkeys()) EXPECT_FALSE(reply.contains(Field(e, 6).toUtf8())) << reply.toStdString();
    }

    QStringList Asked;
    // 1 creates the passkey, 2 and 5 end in AbortError, 3 in NotSupportedError and 4 in
    // NotAllowedError.
    int AddAnswer = 1;
    // Uses the same numbers: 1 signs in, 2 and 5 abort, 4 is NotAllowedError.
    int SelectAnswer = 1;
    // Index into the offered list, which has to be long enough for it.
    int Choice = 0;
    int Created = 0;
    // A copy, so it can be checked after the prompt is over. It keeps its old content when no
    // prompt comes.
    std::vector<TPasskeyChoice> Offered;
    std::function<void()> DuringAdd;
    // Runs while the selection is open, before a choice is made.
    std::function<void()> DuringSelect;
};

// The counter is the thread through this test: 1 at creation, 2 and 3 for the two sign-ins, and 4
// after the database was saved and opened again.
TEST_F(AddonPasskeyTest, CreatedPasskeySignsInAndSurvivesReopen)
{
    OpenFixture();
    THost& host = Connect();
    // The first algorithm is no number and has to be passed over, not to spoil the request; the
    // second one, -7, is ES256.
    const QByteArray created = host.Request(CreateRequest("https://example.com/sign-up?step=1#top", R"({"type":"public-key","alg":"x"},{"type":"public-key","alg":-7})"));
    const QJsonObject reply = Reply(created);
    ASSERT_EQ(reply["code"].toInt(), 200) << created.toStdString();
    // Unlike most members, the options are not echoed.
    EXPECT_FALSE(reply.contains("publicKey"));
    EXPECT_EQ(Asked, QStringList{"add Example user"});
    const std::vector<TInfo2Item*> keys = Passkeys();
    ASSERT_EQ(keys.size(), 1u);
    TInfo2Item* entry = keys[0];
    EXPECT_EQ(entry->ID(), "Key 1");
    EXPECT_EQ(View()->WorkingFile()->FindItem(QStringLiteral("{F1}"))->SubItems().Find(QStringLiteral("Key 1")), entry);
    EXPECT_EQ(entry->GetLogin(), "user");
    // Only the origin remains of the page address; path, query and fragment are dropped.
    EXPECT_EQ(entry->GetURL(), "https://example.com");
    EXPECT_EQ(entry->URLs(), QStringList{"*example.com*"});
    const QString credentialId = reply["credential"]["id"].toString();
    // In the order of the fields, with the algorithm as text and the counter already at 1.
    const QStringList expected{"-7", "1", credentialId, "example.com", "Example", "dXNlci0x"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Field(entry, i), expected[i]) << i;
    EXPECT_FALSE(Field(entry, 6).isEmpty());
    ExpectNoPrivateKey(created);
    // The relying party accepts the registration and gives back what it would store for later
    // sign-ins.
    const QString credentialData = Registered(reply);

    // Each sign-in stores the raised counter, the one the relying party reads.
    for (int round = 2; round <= 3; ++round) {
        const QByteArray got = host.Request(GetRequest("https://example.com/login?next=/"));
        const QJsonObject r = Reply(got);
        ASSERT_EQ(r["code"].toInt(), 200) << got.toStdString();
        // Only the new passkey is offered; the one of the fixture belongs to another site.
        ASSERT_EQ(Offered.size(), 1u);
        EXPECT_EQ(Offered[0].CredentialId, credentialId);
        EXPECT_EQ(Authenticated(r, credentialData), round);
        // The stored value has to move together with the signed one. A relying party may take a
        // counter that does not rise for a sign of a cloned key.
        EXPECT_EQ(Field(Passkeys()[0], 1), QString::number(round));
        ExpectNoPrivateKey(got);
    }

    SaveAndReopen();
    const QByteArray got = host.Request(GetRequest("https://example.com/"));
    ASSERT_EQ(Reply(got)["code"].toInt(), 200) << got.toStdString();
    EXPECT_EQ(Authenticated(Reply(got), credentialData), 4);
}

// Whatever the reason for a refusal, neither an entry nor a credential in the reply may result
// from it.
TEST_F(AddonPasskeyTest, CreateRefusalsStoreNothing)
{
    OpenFixture();
    THost& host = Connect();
    const struct {
        int answer;
        int code;
        const char* error;
    } cases[] = {{3, 406, "NotSupportedError"}, {4, 405, "NotAllowedError"}, {2, 500, "AbortError"}, {5, 500, "AbortError"}};
    for (const auto& c : cases) {
        AddAnswer = c.answer;
        const QJsonObject r = Reply(host.Request(CreateRequest("https://example.com/")));
        EXPECT_EQ(r["code"].toInt(), c.code) << c.answer;
        EXPECT_EQ(r["error"].toString(), c.error) << c.answer;
        EXPECT_FALSE(r.contains("credential"));
    }
    // Each of the four requests did reach the prompt, so the errors are the translated answers.
    EXPECT_EQ(Asked.size(), 4);
    EXPECT_TRUE(Passkeys().empty());

    // Accepting again, so the refusals that follow cannot come from the prompt.
    AddAnswer = 1;
    const QJsonObject noOptions = Reply(host.Request(R"({"cmd":"webauthn.create","url":"https://example.com/"})"));
    EXPECT_EQ(noOptions["code"].toInt(), 400);
    EXPECT_EQ(noOptions["error"].toString(), "The data is invalid.");
    // A page may not ask for another site's passkey.
    QByteArray other = CreateRequest("https://evil.example.net/");
    // The page is on example.net but names example.com as the relying party, which is not its own
    // domain or a parent of it.
    const QJsonObject foreign = Reply(host.Request(other));
    EXPECT_EQ(foreign["code"].toInt(), 400);
    EXPECT_TRUE(foreign["error"].toString().endsWith("The relying party id is not valid for this origin."));

    // Without the suggest right nobody is asked.
    View()->WorkingFile()->CanAddonSuggest = false;
    // Emptied, so that a single prompt from here on would show.
    Asked.clear();
    const QJsonObject refused = Reply(host.Request(CreateRequest("https://example.com/")));
    EXPECT_EQ(refused["code"].toInt(), 405);
    EXPECT_EQ(refused["error"].toString(), "NotAllowedError");
    EXPECT_TRUE(Asked.isEmpty());
    EXPECT_TRUE(Passkeys().empty());
}

// Two passkeys for the same site let the test see whether the allowed list, the origin and the
// rights of the database are respected.
TEST_F(AddonPasskeyTest, GetFindsOnlyWhatThePageMayUse)
{
    OpenFixture();
    THost& host = Connect();
    ASSERT_EQ(Reply(host.Request(CreateRequest("https://example.com/")))["code"].toInt(), 200);
    // -257 is RS256, so the second passkey has another kind of key than the first.
    const QJsonObject second = Reply(host.Request(CreateRequest("https://example.com/", "{\"type\":\"public-key\",\"alg\":-257}")));
    ASSERT_EQ(second["code"].toInt(), 200);
    const QString secondId = second["credential"]["id"].toString();
    ASSERT_EQ(Passkeys().size(), 2u);

    // allowCredentials filters what is offered.
    Choice = 0;
    // This sign-in goes to the second passkey and raises its counter from 1 to 2, which the check
    // after the table relies on.
    const QJsonObject filtered = Reply(host.Request(GetRequest("https://example.com/", secondId)));
    EXPECT_EQ(filtered["code"].toInt(), 200);
    ASSERT_EQ(Offered.size(), 1u);
    EXPECT_EQ(Offered[0].CredentialId, secondId);
    EXPECT_EQ(filtered["credential"]["id"].toString(), secondId);

    // The answer matters only where the request gets as far as the prompt. The cases with answer 1
    // have to fail although the prompt would accept.
    const struct {
        const char* name;
        QByteArray request;
        int answer;
        int code;
        const char* error;
    } cases[] = {
        {"other site", R"({"cmd":"webauthn.get","url":"https://other.example.org/","publicKey":{"challenge":"AAAA"}})", 1,
         404, "NotFoundError"},
        {"another site's passkeys", GetRequest("https://other.example.org/"), 1, 400,
         "The relying party id is not valid for this origin."},
        {"no options", R"({"cmd":"webauthn.get","url":"https://example.com/"})", 1, 400, "DataError"},
        {"empty options", R"({"cmd":"webauthn.get","url":"https://example.com/","publicKey":{}})", 1, 400, "DataError"},
        {"null options", R"({"cmd":"webauthn.get","url":"https://example.com/","publicKey":null})", 1, 400, "DataError"},
        {"no url", R"({"cmd":"webauthn.get","publicKey":{"challenge":"AAAA"}})", 1, 400, "The data is invalid."},
        {"browser built-in", GetRequest("https://example.com/"), 4, 405, "NotAllowedError"},
        {"cancel", GetRequest("https://example.com/"), 2, 500, "AbortError"},
        {"time-out", GetRequest("https://example.com/"), 5, 500, "AbortError"},
    };
    for (const auto& c : cases) {
        SelectAnswer = c.answer;
        const QJsonObject r = Reply(host.Request(c.request));
        EXPECT_EQ(r["code"].toInt(), c.code) << c.name;
        EXPECT_EQ(r["error"].toString(), c.error) << c.name;
    }
    // Nothing was signed: the counters moved only for the one sign-in.
    EXPECT_EQ(Field(Passkeys()[0], 1), "1");
    // The first passkey is still at 1 from its creation, the second at 2 from the filtered
    // sign-in.
    EXPECT_EQ(Field(Passkeys()[1], 1), "2");

    // A database without add-on filling offers none of its passkeys.
    SelectAnswer = 1;
    View()->WorkingFile()->CanAddonFill = false;
    // The prompt would accept now, so the 404 comes from the missing right alone.
    const QJsonObject closed = Reply(host.Request(GetRequest("https://example.com/")));
    EXPECT_EQ(closed["code"].toInt(), 404);
    EXPECT_EQ(closed["error"].toString(), "NotFoundError");
}

// The user picks a passkey whose database has just been closed. The request must find that out
// after the prompt and end without a signature.
TEST_F(AddonPasskeyTest, DatabaseClosedDuringTheSelectPromptSignsNothing)
{
    OpenFixture();
    THost& host = Connect();
    ASSERT_EQ(Reply(host.Request(CreateRequest("https://example.com/")))["code"].toInt(), 200);
    // Saved first, so that closing the tab inside the prompt meets no unsaved changes.
    ASSERT_TRUE(View()->acSaveListExecute());
    DuringSelect = [this] { Main().CloseFrame(View()); };
    const QByteArray got = host.Request(GetRequest("https://example.com/"));
    const QJsonObject r = Reply(got);
    EXPECT_EQ(r["code"].toInt(), 500) << got.toStdString();
    EXPECT_EQ(r["error"].toString(), "No frame");
    EXPECT_FALSE(r.contains("credential"));
}

// Damaged fields do not make a passkey useless: without a readable algorithm it signs with ES256,
// which is what this key was made for.
TEST_F(AddonPasskeyTest, AlgorithmFieldThatIsNoNumberSignsAsES256)
{
    OpenFixture();
    THost& host = Connect();
    const QJsonObject created = Reply(host.Request(CreateRequest("https://example.com/")));
    ASSERT_EQ(created["code"].toInt(), 200);
    const QString credentialData = Registered(created);
    Passkeys()[0]->GetFields()[0]->SetValue(QStringLiteral("ES256"));
    // The counter is spoiled as well, to see where counting starts again.
    Passkeys()[0]->GetFields()[1]->SetValue(QStringLiteral("many"));
    const QJsonObject got = Reply(host.Request(GetRequest("https://example.com/")));
    ASSERT_EQ(got["code"].toInt(), 200);
    // A counter that is no number starts again at 0.
    EXPECT_EQ(Authenticated(got, credentialData), 1);
    // 0 plus one for this sign-in, written back as a proper number.
    EXPECT_EQ(Field(Passkeys()[0], 1), "1");
}

// The icon is fetched in the background after the passkey is stored. The test holds the download
// back to prove that the reply does not wait for it, then repeats the creation with no service at
// all.
TEST_F(AddonPasskeyTest, SiteIconArrivesAfterTheReplyAndAFailedDownloadChangesNothingElse)
{
    // The routines are kept as a whole, because two of them are replaced below.
    const TEntryFileRoutines saved = EntryFileRoutineRegistry().Registered();
    EntryFileRoutineRegistry().Set(&TEntryFileRoutines::FetchWebsiteIcon,
                                   [](const QString& url, const std::atomic_bool* abort) { return FetchWebsiteIcon(url, abort); });
    EntryFileRoutineRegistry().Set(&TEntryFileRoutines::ApplyWebsiteIcon, ApplyWebsiteIcon);
    // Works through its destructor, so the routines are put back even when a failed ASSERT leaves
    // the test early.
    struct TRestore {
        TEntryFileRoutines Saved;
        ~TRestore()
        {
            // Comes first, so that no fetch is still using the routines when they are exchanged.
            StopPasskeyIconFetches();
            SetEntryFileRoutines(Saved);
        }
    } restore{saved};
    // The icon service holds its answer until the test lets it go.
    QSemaphore release;
    // Answers on a thread of its own. Its handler blocks on the semaphore, which on the GUI thread
    // would stop the window as well.
    fltest::ThreadedFakeHttpServer icons([&](const fltest::FakeHttpRequest& r) -> fltest::FakeHttpReply {
        if (!r.Path.startsWith("/faviconV2") || !r.Path.contains("example.com")) return {404, "", {}};
        // Goes on after 60 seconds at the latest, so a test that failed before the release does
        // not leave the server stuck.
        release.tryAcquire(1, 60000);
        return {200, IconPng(), {{"Content-Type", "image/png"}}};
    });
    SetFaviconServiceURL(icons.BaseUrl());
    OpenFixture();
    THost& host = Connect();
    // Pumps events while it waits, so that the finished download can be applied to the entry on
    // this thread.
    auto wait = [] { return fl::WaitPumping([] { return PasskeyIconFetchesRunning() == 0; }, 60000) == fl::TWaitResult::Done; };

    // The add-on has its reply while the download still waits; the icon comes afterwards.
    const QByteArray created = host.Request(CreateRequest("https://example.com/"));
    ASSERT_EQ(Reply(created)["code"].toInt(), 200) << created.toStdString();
    ASSERT_EQ(Passkeys().size(), 1u);
    EXPECT_FALSE(Passkeys()[0]->ImageCustom());
    // Proves that the download is really under way and not merely skipped.
    EXPECT_EQ(PasskeyIconFetchesRunning(), 1);
    release.release();
    ASSERT_TRUE(wait());
    // One request was enough; the icon was not asked for twice.
    EXPECT_EQ(icons.Requests.load(), 1);
    TInfo2Item* entry = Passkeys()[0];
    EXPECT_TRUE(entry->ImageCustom());
    EXPECT_EQ(entry->ImageName(), QStringLiteral("example.com"));
    EXPECT_TRUE(View()->WorkingFile()->IconItems().FindByName(QStringLiteral("example.com")));

    // Service gone: the passkey is stored and signs in all the same, without a picture.
    QDir(IconCacheFolder()).removeRecursively();
    // The icon cache was emptied just before, so the second passkey can get a picture neither from
    // there nor from the network.
    icons.Stop();
    const QByteArray secondBytes = host.Request(CreateRequest("https://example.com/", R"({"type":"public-key","alg":-7})", 'e'));
    const QJsonObject second = Reply(secondBytes);
    ASSERT_EQ(second["code"].toInt(), 200) << secondBytes.toStdString();
    // The failed fetch has to come to its end too, or the checks below would only show that it was
    // not finished yet.
    ASSERT_TRUE(wait());
    ASSERT_EQ(Passkeys().size(), 2u);
    TInfo2Item* plain = Passkeys()[1];
    EXPECT_FALSE(plain->ImageCustom());
    EXPECT_TRUE(plain->ImageName().isEmpty());
    EXPECT_EQ(Field(plain, 3), QStringLiteral("example.com"));
    const QString secondData = Registered(second, 'e');
    // Names the second passkey, since both belong to the same site and the prompt picks the first
    // one offered.
    const QJsonObject got = Reply(host.Request(GetRequest("https://example.com/", second["credential"]["id"].toString())));
    ASSERT_EQ(got["code"].toInt(), 200);
    EXPECT_EQ(Authenticated(got, secondData), 2);
}

// Two creations are open at the same time, the second nested in the prompt of the first. Keys or
// challenges kept in a shared place would be overwritten by the inner request.
TEST_F(AddonPasskeyTest, OverlappingCreatesOnTwoConnectionsKeepTheirOwnKeys)
{
    OpenFixture();
    THost& first = Connect();
    THost second;
    ASSERT_EQ(second.Start(SocketPath(), QStringLiteral("CORP.anna.fl19")), QStringLiteral("connected"));
    QByteArray secondReply;
    bool sent = false;
    // The second request arrives while the first one's prompt is open.
    DuringAdd = [&] {
        // The prompt of the second request runs this hook too; without the check it would send
        // again and again.
        if (sent) return;
        sent = true;
        // Finished completely before the first prompt gets its answer. Its page is a subdomain,
        // which may use the relying party example.com, and its challenge differs from the first.
        secondReply = second.Request(CreateRequest("https://login.example.com/", "{\"type\":\"public-key\",\"alg\":-7}", 'd'));
    };
    const QByteArray firstReply = first.Request(CreateRequest("https://example.com/"));
    const QJsonObject a = Reply(firstReply), b = Reply(secondReply);
    ASSERT_EQ(a["code"].toInt(), 200) << firstReply.toStdString();
    ASSERT_EQ(b["code"].toInt(), 200) << secondReply.toStdString();
    ASSERT_EQ(Passkeys().size(), 2u);
    // Each reply is checked against its own challenge, so exchanged replies would be refused here.
    const QString dataA = Registered(a), dataB = Registered(b, 'd');
    // Each stored passkey signs for the credential its page registered.
    for (const auto& [reply, data] : {std::pair{a, dataA}, std::pair{b, dataB}}) {
        const QString id = reply["credential"]["id"].toString();
        // The id restricts the offer to one passkey, so the choice 0 is the right one in both
        // rounds.
        const QJsonObject got = Reply(first.Request(GetRequest("https://example.com/", id)));
        ASSERT_EQ(got["code"].toInt(), 200);
        EXPECT_EQ(got["credential"]["id"].toString(), id);
        // Each counter stands at 2: 1 from its own creation and one sign-in, independent of the
        // other passkey.
        EXPECT_EQ(Authenticated(got, data), 2);
    }
}

} // namespace
