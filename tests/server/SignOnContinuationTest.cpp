// Sign-on answers that ask for more: a one-time code, two-factor enrolment, passkeys, a password
// change; and the identity-provider modes with connectors of the test.
#include "SessionTestEnv.h"
#include "server/flChangeServerPassword.h"

#include <QBuffer>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using fltest::FakeUser;
using namespace fl::server;

namespace {

// Encodes a black image of w by h pixels as PNG in memory. The buffer writes straight into bytes,
// which holds the whole picture once save returns.
QByteArray Png(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::black);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Text that is no JSON object yields an empty object here, so a missing field and an empty one
// both read as an empty string in the checks below.
QJsonObject Description(const fltest::FakePacket& p) { return QJsonDocument::fromJson(p.Text).object(); }

} // namespace

// Each round signs on twice: the first answer asks for a code, the presenter plays the user, and
// the second sign-on carries the code and the trust choice.
TEST_F(SessionTest, OneTimeCodePromptsAndSignsOnAgainWithCodeAndTrust)
{
    struct Case {
        bool TrustAllowed;
        bool UncheckTrust;
        const char* Trust;
    };
    // Trust is sent as "-1" only when the box is allowed and stays checked. Allowed but unchecked
    // gives "0", and so does a box that was never allowed.
    for (const Case& c : {Case{true, false, "-1"}, Case{true, true, "0"}, Case{false, false, "0"}}) {
        SCOPED_TRACE(c.Trust);
        FakeUser u = Anna(21);
        u.Text = "Enter the code from your phone.";
        u.TrustAllowed = c.TrustAllowed;
        u.Code = "123456";
        StartFake().SetUser("anna", u);
        bool enabled = true, checked = false;
        QString prompt;
        // The dialog is at hand only inside the presenter, so its state is copied into locals
        // there and compared after Signed returns. OK stays disabled until a code is entered.
        TfrmTwoFactorCode::SetPresenter([&](TfrmTwoFactorCode& d) {
            prompt = d.lblPrompt->text();
            enabled = d.chkTrustThisDevice->isEnabled();
            checked = d.chkTrustThisDevice->isChecked();
            EXPECT_FALSE(d.btOK->isEnabled());
            d.edtCode->setText(QStringLiteral("123456"));
            EXPECT_TRUE(d.btOK->isEnabled());
            if (c.UncheckTrust) d.chkTrustThisDevice->setChecked(false);
            return int(QDialog::Accepted);
        });
        Signed();
        EXPECT_TRUE(ServerSignedOn);
        EXPECT_EQ(prompt, QStringLiteral("Enter the code from your phone."));
        EXPECT_EQ(enabled, c.TrustAllowed);
        EXPECT_EQ(checked, c.TrustAllowed);
        const auto signOns = SignOns(csSignOnPassword);
        ASSERT_EQ(signOns.size(), 2u);
        EXPECT_EQ(Fake->Statistics().Accepted, 2); // a new connection for the second sign-on
        EXPECT_EQ(Description(signOns[0]).value("code").toString(), QString());
        EXPECT_EQ(Description(signOns[1]).value("code").toString(), QStringLiteral("123456"));
        EXPECT_EQ(Description(signOns[1]).value("trust").toString(), QString::fromLatin1(c.Trust));
        // The password goes out again with the code, as the second sign-on is a complete one on a
        // new connection.
        EXPECT_EQ(signOns[1].Data2, QByteArray("secret"));
        EXPECT_TRUE(Dialogs.empty());
        // The next round needs a new client and a new server. ServerTrustDevice belongs to neither
        // of them, so it is set back by hand; the round that unchecks the box must not decide how
        // the next one starts.
        Manager.reset();
        Fake.reset();
        ServerTrustDevice = true;
    }
}

TEST_F(SessionTest, CancelledCodeLeavesTheSessionAborted)
{
    FakeUser u = Anna(21);
    StartFake().SetUser("anna", u);
    int prompts = 0;
    TfrmTwoFactorCode::SetPresenter([&prompts](TfrmTwoFactorCode&) {
        ++prompts;
        return int(QDialog::Rejected);
    });
    TfrmManager& m = Signed();
    EXPECT_FALSE(ServerSignedOn);
    EXPECT_TRUE(ServerConnectAborted);
    EXPECT_FALSE(m.Client().TcpClient().Connected());
    EXPECT_EQ(SignOns(csSignOnPassword).size(), 1u);
    // Gives a reconnect time to be scheduled before the timer is checked; a check made at once
    // could pass too early.
    WaitMs(50);
    EXPECT_FALSE(m.TimerReconnectFLServer->isActive());
    EXPECT_TRUE(Dialogs.empty());
    EXPECT_EQ(prompts, 1);
    // The next attempt finds no server: that is what it says, not the code prompt of the last one.
    Fake->Stop();
    Signed();
    EXPECT_FALSE(ServerSignedOn);
    EXPECT_EQ(prompts, 1);
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_EQ(Dialogs[0].Title, QStringLiteral("Could not connect to the Enterprise Server."));
}

TEST_F(SessionTest, EnrolmentShowsASquareCodePictureAndTheSecret)
{
    FakeUser u = Anna(22);
    // The picture is twice as wide as high, so the equal width and height checked below come from
    // the label and not from the picture.
    u.Png = Png(60, 30);
    u.Secret = "JBFHX9CSUMMI2IFV";
    StartFake().SetUser("anna", u);
    QString secret;
    QSize picture, box;
    TfrmTwoFactorActivate::SetPresenter([&](TfrmTwoFactorActivate& d) {
        secret = d.edtSecret->text();
        box = d.Image1->size();
        picture = d.Image1->pixmap().size();
        // Unlike the dialog for a plain code, this one enables OK before any code is entered.
        EXPECT_TRUE(d.btOK->isEnabled());
        d.edtConfirmCode->setText(QStringLiteral("654321"));
        return int(QDialog::Accepted);
    });
    Signed();
    EXPECT_TRUE(ServerSignedOn);
    EXPECT_EQ(secret, QStringLiteral("JBFHX9CSUMMI2IFV"));
    EXPECT_EQ(box.width(), box.height());
    EXPECT_FALSE(picture.isEmpty());
    const auto signOns = SignOns(csSignOnPassword);
    ASSERT_EQ(signOns.size(), 2u);
    EXPECT_EQ(Description(signOns[1]).value("code").toString(), QStringLiteral("654321"));
    EXPECT_EQ(Description(signOns[1]).value("trust").toString(), QStringLiteral("0"));
}

TEST_F(SessionTest, EnrolmentWithoutPictureSaysWhatTheServerSaid)
{
    // No Png is set on this user. Without a picture the enrolment dialog is not shown, and the
    // server's text becomes the error message.
    FakeUser u = Anna(22);
    u.Text = "Two-factor authentication must be activated.";
    u.Secret = "JBFHX9CSUMMI2IFV";
    StartFake().SetUser("anna", u);
    bool shown = false;
    TfrmTwoFactorActivate::SetPresenter([&](TfrmTwoFactorActivate&) {
        shown = true;
        return int(QDialog::Rejected);
    });
    Signed();
    EXPECT_FALSE(shown);
    EXPECT_FALSE(ServerSignedOn);
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_EQ(Dialogs[0].Title, QStringLiteral("Could not connect to the Enterprise Server."));
    EXPECT_EQ(Dialogs[0].Text, QStringLiteral("Two-factor authentication must be activated."));
}

TEST_F(SessionTest, PasskeyRequestsWithoutWebAuthnSayItIsUnsupported)
{
    // Both passkey results must end in the same message, with the server and the manager built
    // anew for each.
    for (uint32_t result : {33u, 34u}) {
        SCOPED_TRACE(result);
        FakeUser u = Anna(result);
        u.Options = R"({"publicKey":{}})";
        StartFake().SetUser("anna", u);
        // Exactly one dialog is expected per round, so the one from the round before has to go
        // first.
        Dialogs.clear();
        Signed();
        EXPECT_FALSE(ServerSignedOn);
        ASSERT_EQ(Dialogs.size(), 1u);
        EXPECT_EQ(Dialogs[0].Title, QStringLiteral("Could not connect to the Enterprise Server."));
        EXPECT_EQ(Dialogs[0].Text, QStringLiteral("OS does not support WebAuthn."));
        Manager.reset();
        Fake.reset();
    }
}

TEST_F(SessionTest, PasswordChangeRequestInModeOneEndsTheSessionWhenTheChangeIsCancelled)
{
    StartFake().SetUser("anna", Anna(23));
    QStringList boxes;
    // Records every task dialog and answers OK. The list must stay empty: cancelling the change
    // ends the session without a message.
    OnDialog = [&](TTaskDialog& d) {
        boxes << d.Text;
        return int(mrOk);
    };
    int changeDialogs = 0;
    TfrmChangeServerPass::SetPresenter([&changeDialogs](TfrmChangeServerPass&) {
        ++changeDialogs;
        return int(QDialog::Rejected);
    });
    // The presenter holds a reference to the local counter, so it is removed on leaving the test,
    // before a later test could call it.
    auto reset = qScopeGuard([] { TfrmChangeServerPass::SetPresenter(nullptr); });
    TfrmManager& m = Signed();
    EXPECT_FALSE(ServerSignedOn);
    EXPECT_TRUE(ServerConnectAborted);
    EXPECT_EQ(changeDialogs, 1);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
    EXPECT_FALSE(m.Client().TcpClient().Connected());
    EXPECT_EQ(m.Client().ServerUser().Name, QStringLiteral("anna"));
    // Mode 4 has no password change of its own: result 23 signs on.
    Options().SignOnMode = 4;
    boxes.clear();
    // Uses the same manager and fake server again, so the aborted session before it must not block
    // a new sign-on.
    m.ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QStringLiteral("anna"), QStringLiteral("secret"));
    EXPECT_TRUE(ServerSignedOn);
    EXPECT_EQ(SignOns(csSignOnDomain).size(), 1u);
    EXPECT_TRUE(boxes.isEmpty());
}
