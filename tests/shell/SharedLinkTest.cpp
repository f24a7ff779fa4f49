/*
 * Checks shared links from the decision to its effects, and the desktop's list of recent
 * documents. The link decision is first tested alone, on a link and a plain state value. A main
 * window then opens links against a manager that records its calls, with the confirmation question
 * answered by a probe. The last test adds a database to the list twice, then damages the list, all
 * inside the test's private home.
 */
#include "ShellTestEnv.h"
#include "../fakes/FakeShellPeers.h"

#include "platform/flRecentDocuments.h"
#include "platform/flSysError.h"
#include "shell/flSharedLink.h"

#include <QFile>
#include <QFileInfo>

TEST(SharedLink, ParserAndDecisionTable)
{
    // All three states name the same server and differ only in being signed on and in the last
    // value: with 0 the sign-on is pressed, with 1 it waits for the typed password.
    TSharedLinkState on{true, QStringLiteral("vault.corp"), 25019, 0};
    TSharedLinkState off{false, QStringLiteral("vault.corp"), 25019, 0};
    TSharedLinkState offTyped{false, QStringLiteral("vault.corp"), 25019, 1};
    // A link without a port matches 25019, so the second row acts just as the first does. Port
    // 65536 is one past the largest valid port, and 025019 is refused although its value equals
    // the configured port.
    const struct {
        const char* Link;
        TSharedLinkState State;
        TSharedLinkVerdict Verdict;
        bool Press;
    } cases[] = {
        {"fl-server://vault.corp:25019/shared/open/ID1", on, slAct, false},
        {"FL-SERVER://VAULT.corp/shared/approve/ID1", on, slAct, false},       // default port, host without case
        {"fl-server://vault.corp:25020/shared/open/ID1", on, slRefuse, false}, // other port
        {"fl-server://evil.example/shared/open/ID1", on, slRefuse, false},     // other host
        {"fl-server://vault.corp/shared/open/ID1", off, slSignOn, true},
        {"fl-server://vault.corp/shared/open/ID1", offTyped, slSignOn, false}, // typed password: no press
        {"fl-server://evil.example:443/shared/open/ID1", off, slAsk, true},
        {"fl-server://vault.corp:0/shared/open/ID1", off, slRefuse, false},
        {"fl-server://vault.corp:65536/shared/open/ID1", off, slRefuse, false},
        {"fl-server://vault.corp:025019/shared/open/ID1", off, slRefuse, false}, // longer than five
        {"fl-server://vault.corp:x/shared/open/ID1", off, slRefuse, false},
        {"fl-server://vault.corp/shared/open/", off, slRefuse, false},
        {"fl-server:///shared/open/ID1", off, slRefuse, false},
        {"fl-server://vault.corp/open/ID1", off, slRefuse, false},
        {"fl-server://va<b>ult/shared/open/ID1", off, slRefuse, false},
        {"https://vault.corp/shared/open/ID1", off, slRefuse, false},
    };
    for (const auto& c : cases) {
        const TSharedLinkDecision d = DecideSharedLink(QString::fromLatin1(c.Link), c.State);
        EXPECT_EQ(d.Verdict, c.Verdict) << c.Link;
        // Press has a meaning only where a sign-on may follow; the false in the other rows is a
        // filler and is not compared.
        if (d.Verdict == slSignOn || d.Verdict == slAsk) {
            EXPECT_EQ(d.PressSignOn, c.Press) << c.Link;
        }
    }
    // The answer to the question turns slAsk into slSignOn or slRefuse. The decision also carries
    // the parsed link, with its explicit port 443 in place of the default.
    const TSharedLinkDecision asked = DecideSharedLink(QStringLiteral("fl-server://evil.example:443/shared/open/X"), off);
    EXPECT_EQ(ConfirmSharedLinkSignOn(asked, true).Verdict, slSignOn);
    EXPECT_EQ(ConfirmSharedLinkSignOn(asked, false).Verdict, slRefuse);
    EXPECT_EQ(asked.Link.Port, 443);
    EXPECT_EQ(asked.Link.LinkId, QStringLiteral("X"));
}

namespace {
// Records what the main window asks of the server side.
class SharedLinkManager : public FakeManager {
public:
    using FakeManager::FakeManager;
    // Read from a plain field, so a test can change the sign-on state between two links while
    // keeping the same window.
    bool ServerSignedOn() const override { return SignedOn; }
    void PrepareServerSignOn(const QString& host, int port) override { Calls << QStringLiteral("prepare %1:%2").arg(host).arg(port); }
    void PressServerSignOn() override { Calls << QStringLiteral("press"); }
    void AddSharedLinkToOpen(const QString& link) override { Calls << QStringLiteral("keep ") + link; }
    void RemoveSharedLinkToOpen(const QString& link) override { Calls << QStringLiteral("forget ") + link; }
    void OpenSharedSecret(const QString& id) override { Calls << QStringLiteral("open ") + id; }
    void ApproveSharedSecret(const QString& id) override { Calls << QStringLiteral("approve ") + id; }
    bool SignedOn = false;
    // One list for all the calls, so comparing it checks their order across methods as well as
    // their arguments.
    QStringList Calls;
};
} // namespace

TEST_F(ShellTest, SharedLinksSignOnToAnotherServerOnlyWhenConfirmed)
{
    SharedLinkManager* m = nullptr;
    // The factory fills m when it runs, so it must be set before the window is built; the
    // assertion below proves that the window used it.
    SetManagerFactory([&m](QWidget* parent) { return m = new SharedLinkManager(parent); });
    StartDataModule();
    Options().ServerAddress = QStringLiteral("vault.corp");
    Options().ServerPort = 25019;
    Options().SignOnMode = 0;
    TfrmMain frm;
    ASSERT_NE(m, nullptr);
    QStringList asked;
    bool answer = false;
    // The probe is static and the fixture's TearDown does not reset it. The lambda refers to
    // locals of this test, so the old probe has to be put back before they go.
    auto saved = TfrmMain::ConfirmSignOnProbe();
    TfrmMain::ConfirmSignOnProbe() = [&](const QString& host, int port) {
        asked << QStringLiteral("%1:%2").arg(host).arg(port);
        return answer;
    };
    const QString other = QStringLiteral("fl-server://evil.example:4433/shared/open/L1");
    // Refused: nothing reaches the server side.
    EXPECT_THROW(frm.OpenSharedLink(other), EOSError);
    EXPECT_EQ(asked, QStringList{"evil.example:4433"});
    EXPECT_TRUE(m->Calls.isEmpty());
    // Confirmed: the sign-on goes there; still not signed on, the link is kept.
    answer = true;
    frm.OpenSharedLink(other);
    // The address has to be prepared before the press. The fake's press leaves SignedOn false,
    // which is why the link is kept and not opened.
    EXPECT_EQ(m->Calls, (QStringList{"prepare evil.example:4433", "press", "keep " + other}));
    // The configured server signs on unasked; signed on, the link acts and is forgotten.
    m->Calls.clear();
    // Both openings above asked, so two entries are dropped here; otherwise the check for an
    // unasked sign-on would fail.
    asked.clear();
    m->SignedOn = true;
    frm.OpenSharedLink(QStringLiteral("fl-server://vault.corp/shared/approve/L2"));
    EXPECT_TRUE(asked.isEmpty());
    // The action gets only the id, while forgetting takes the whole link as it was given.
    EXPECT_EQ(m->Calls, (QStringList{"approve L2", "forget fl-server://vault.corp/shared/approve/L2"}));
    // Signed on, another server is refused outright; an unknown action too.
    m->Calls.clear();
    EXPECT_THROW(frm.OpenSharedLink(other), EOSError);
    EXPECT_THROW(frm.OpenSharedLink(QStringLiteral("fl-server://vault.corp/shared/delete/L3")), EOSError);
    // Two links were refused but one call is recorded: the other server's link never reaches the
    // manager, while the unknown action is forgotten even though it throws.
    EXPECT_EQ(m->Calls, QStringList{"forget fl-server://vault.corp/shared/delete/L3"});
    EXPECT_TRUE(asked.isEmpty());
    // The command line routes a link there and shows a refusal as a warning.
    m->SignedOn = false;
    answer = false;
    // The command line's file name travels in LastFile. It is emptied even when the link is
    // refused, and the error ends in the warning probe instead of leaving the call.
    Options().LastFile = other;
    frm.OpenCommandLineFile();
    EXPECT_EQ(Warned, QStringList{"The parameter is incorrect."});
    EXPECT_TRUE(Options().LastFile.isEmpty());
    TfrmMain::ConfirmSignOnProbe() = saved;
}

TEST_F(ShellTest, RecentDocumentsListKeepsOthersAndLeavesAnUnreadableFileAlone)
{
    const QString xbel = RecentDocumentsFileName();
    // Env gives a folder inside the temporary home, not the variable's value. The assertion stops
    // the test before anything is written if the list lies elsewhere.
    ASSERT_TRUE(xbel.startsWith(Env("XDG_DATA_HOME")));
    // The space shows the encoding: the list must hold a%20b.frld. The database itself is never
    // created here, only its path is listed.
    const QString db = Home.filePath(QStringLiteral("a b.frld"));
    ASSERT_TRUE(AddToRecentDocuments(db, QStringLiteral("Ferrolock Keep"), QStringLiteral("x")));
    QFile f(xbel);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray text = f.readAll();
    f.close();
    EXPECT_TRUE(text.contains("a%20b.frld"));
    // A bookmark of another program stays; ours is refreshed, not doubled.
    text.replace("</xbel>", "<bookmark href=\"file:///other.txt\" added=\"x\"/></xbel>");
    // WriteOnly empties the file first, so the whole edited text is written back. It must be
    // closed again before the next call reads the list.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    ASSERT_TRUE(AddToRecentDocuments(db, QStringLiteral("Ferrolock Keep"), QStringLiteral("x")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    text = f.readAll();
    f.close();
    EXPECT_TRUE(text.contains("file:///other.txt"));
    EXPECT_EQ(text.count("a%20b.frld"), 1);
    // The first call counts 1 and the second raises the same bookmark to 2.
    EXPECT_TRUE(text.contains("count=\"2\""));
    // Unreadable: left byte for byte.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The bookmark tag is never closed, so the XML cannot be parsed and the call must report
    // failure without rewriting the file.
    f.write("<xbel><bookmark");
    f.close();
    EXPECT_FALSE(AddToRecentDocuments(db, QStringLiteral("Ferrolock Keep"), QStringLiteral("x")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("<xbel><bookmark"));
}
