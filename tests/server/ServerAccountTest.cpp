// The signed-on user's account: the server password, the local policy the server hands out, the
// passkeys of the account and its dialog, and the database keys that come from the connection's
// identity or from an identity-provider or passkey sign-in.
#include "IdentityPeers.h"
#include "SessionTestEnv.h"

#include "model/flPassFileIO.h"
#include "model/flProtectedValues.h"
#include "passkeys/flPasskeys.h"
#include "server/flChangeServerPassword.h"
#include "server/flServerUser.h"
#include "services/XPStdCtrls.h"

#include <QBuffer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QHeaderView>
#include <QScrollBar>
#include <QTreeWidget>

using namespace fl::server;

namespace {

// Drives a TfrmManager against the fake server, with callbacks standing in for the dialogs and the
// authenticator so that no window waits for a user. A typical test starts the fake with a user,
// signs on, acts, and then compares the packets the fake received with the password, keys and
// policy the client now holds. The local policy and the callbacks are shared beyond one test, so
// the fixture saves the policy, restores it and clears the callbacks. Expected keys are derived
// here from plain text or by the record's own KeyFromPassword.
TKey256 TextKey(const QString& text) { return MakeFileKey(text, nullptr, kdfLMD, QString(), 4096); }

QByteArray PolicyBytes(double stamp, bool dropbox)
{
    TPolicyContainer p;
    p.Active = true;
    p.Token = ExpectedPolicyToken();
    p.TimeStamp = stamp;
    p.AllowedLocations->local = true;
    // The only permission that varies. Local and Internet stay allowed, so Dropbox alone tells
    // whether this policy has taken effect.
    p.AllowedLocations->Dropbox = dropbox;
    p.AllowedLocations->Internet = true;
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    p.SaveToStream(b);
    return b.data();
}

// A registration response of an authenticator, with the transports it used.
QString Registration(const QString& id)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"id", id},
                                                       {"rawId", id},
                                                       {"type", "public-key"},
                                                       {"response", QJsonObject{{"transports", QJsonArray{"usb", "nfc"}}}}})
                                 .toJson(QJsonDocument::Compact));
}

// An assertion response whose client data carries the origin.
QString Assertion(const QString& id, const QString& handle, const QString& origin)
{
    // The client data is a JSON text of its own, carried inside the response as base64url without
    // padding.
    const QByteArray client = QJsonDocument(QJsonObject{{"type", "webauthn.get"}, {"origin", origin}}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"id", id},
                                  {"type", "public-key"},
                                  {"response", QJsonObject{{"clientDataJSON", QString::fromLatin1(client.toBase64(
                                                                                    QByteArray::Base64UrlEncoding |
                                                                                    QByteArray::OmitTrailingEquals))},
                                                           {"userHandle", handle}}}})
            .toJson(QJsonDocument::Compact));
}

} // namespace

class ServerAccountTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        // Tests overwrite the policy in place, so a copy is taken here before any of them runs.
        FSavedPolicy.Assign(LocalPolicy());
    }
    void TearDown() override
    {
        // The presenters and the authenticator calls hold lambdas that refer to locals of the
        // finished test. They are cleared so that the next test cannot call into them.
        TfrmChangeServerPass::SetPresenter(nullptr);
        TfrmServerUser::SetPresenter(nullptr);
        SetWebAuthnCalls({}, {});
        SetPolicyDenialPresenter(nullptr);
        SessionTest::TearDown();
        // Without this a changed policy, such as a minimum length of 30, would make password
        // changes fail in later tests.
        LocalPolicy().Assign(FSavedPolicy);
    }
    // The change dialog answered with these texts (Cancel when old is null).
    void ChangeDialogTypes(const QString& oldPassword, const QString& newPassword)
    {
        // The texts are captured by value because the presenter runs long after this function has
        // returned.
        TfrmChangeServerPass::SetPresenter([=, this](TfrmChangeServerPass& d) {
            ++ChangeDialogs;
            // Null, not empty, means Cancel: an empty but non-null text would be typed into the
            // dialog as a password.
            if (oldPassword.isNull()) return int(QDialog::Rejected);
            d.edbOldPassword->SetText(oldPassword);
            d.edbNewPassword->SetText(newPassword);
            d.edbRetypeNew->SetText(newPassword);
            return int(QDialog::Accepted);
        });
    }
    // Counts the packets with this code that the fake has received; despite its name, SignOns
    // takes any request code.
    size_t Count(uint32_t code) const { return SignOns(code).size(); }
    QByteArray AccountJson(uint32_t authMode, bool canPasskey) const
    {
        // Starts from the fake's usual record for anna and adds or replaces only the fields the
        // account dialog needs.
        QJsonObject o = QJsonDocument::fromJson(UserJson(QStringLiteral("anna"))).object();
        o.insert(QStringLiteral("phone"), QStringLiteral("+49 30 1234"));
        o.insert(QStringLiteral("authmode"), int(authMode));
        o.insert(QStringLiteral("canpasskey"), canPasskey);
        // The second passkey names no transports, so the dialog's handling of the missing field is
        // covered as well; it shows "[]".
        o.insert(QStringLiteral("passkeys"),
                 QJsonArray{QJsonObject{{"id", "cred-1"}, {"type", "public-key"}, {"transports", QJsonArray{"usb", "hybrid"}}},
                            QJsonObject{{"id", "cred-2"}, {"type", "public-key"}}});
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    }
    int ChangeDialogs = 0;

private:
    TPolicyContainer FSavedPolicy;
};

// ---------------------------------------------------------------------------------------------
// Policy

TEST_F(ServerAccountTest, PolicyFromTheServerReplacesTheCurrentOneOnlyWhenNewer)
{
    StartFake().SetUser("anna", Anna());
    const QString file = LocalPolicyFileName(DataFolder());
    struct Case {
        const char* Name;
        double LocalStamp;
        bool ServerHasPolicy;
        bool Replaced;
    };
    // The server's policy carries stamp 46000. A local 45000 is older and gives way, a local 46000
    // is equal and stays: equal does not count as newer.
    const Case cases[] = {
        {"no policy on the server: 20", 45000, false, false},
        {"current stamp: 20 keeps it", 46000, true, false},
        {"older stamp: replaced and written", 45000, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Removed for each case, so that the file's existence later tells whether this case wrote
        // it.
        QFile::remove(file);
        // Set again for each case, before the sign-on, because a replacing case leaves the
        // server's policy behind. Dropbox is allowed here and denied by the server, which makes
        // the replacement visible.
        LocalPolicy().Active = true;
        LocalPolicy().TimeStamp = c.LocalStamp;
        LocalPolicy().AllowedLocations->Dropbox = true;
        LocalPolicy().AllowedLocations->Internet = true;
        Fake->SetPolicy(c.ServerHasPolicy ? ExpectedPolicyToken().toUtf8() : QByteArray(), 46000,
                        c.ServerHasPolicy ? PolicyBytes(46000, false) : QByteArray());
        Manager.reset();
        TfrmManager& m = Signed();
        ASSERT_TRUE(ServerSignedOn);
        // The same fake serves all the cases and its record keeps growing, so the request is
        // checked against this count and not against 1.
        const size_t before = Count(csRequestLocalPolicy);
        ASSERT_TRUE(m.GetServerDatabases());
        // Every listing asks, with the token and the 8 bytes of the stamp.
        const std::vector<fltest::FakePacket> asked = SignOns(csRequestLocalPolicy);
        ASSERT_EQ(asked.size(), before + 1);
        EXPECT_EQ(asked.back().Text, ExpectedPolicyToken().toUtf8());
        ASSERT_EQ(asked.back().Data.size(), 8);
        double sent = 0;
        // The stamp travels as the raw bytes of a double. Copying them avoids reading a double
        // from a buffer that may not be aligned for one; the size was asserted just before.
        std::memcpy(&sent, asked.back().Data.constData(), 8);
        // The stamp sent is the one held before the answer came, so it is compared with the case
        // and not with the policy, which may be replaced by now.
        EXPECT_EQ(sent, c.LocalStamp);
        EXPECT_TRUE(m.Client().ServerResult()) << "20 counts as success";
        EXPECT_EQ(LocalPolicy().TimeStamp, c.Replaced ? 46000 : c.LocalStamp);
        EXPECT_EQ(LocalPolicy().AllowedLocations->Dropbox, !c.Replaced);
        EXPECT_EQ(QFile::exists(file), c.Replaced);
        // The add-location actions follow the policy at once.
        EXPECT_EQ(m.Action(QStringLiteral("acAddDropbox"))->isEnabled(), !c.Replaced);
        // Both policies allow Internet, so this action stays enabled whichever one holds.
        EXPECT_TRUE(m.Action(QStringLiteral("acAddInternet"))->isEnabled());
        if (c.Replaced) {
            // What was written is the received policy.
            TPolicyContainer written;
            ASSERT_TRUE(written.LoadFromFile(file));
            EXPECT_EQ(written.TimeStamp, 46000);
            EXPECT_FALSE(written.AllowedLocations->Dropbox);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Password

TEST_F(ServerAccountTest, CancelAndAPolicyRefusalSendNothing)
{
    StartFake().SetUser("anna", Anna());
    TfrmManager& m = Signed();
    ASSERT_TRUE(ServerSignedOn);
    QStringList denials;
    SetPolicyDenialPresenter([&denials](const QString&, const QString& text) { denials << text; });
    // A null old password makes the presenter answer Cancel.
    ChangeDialogTypes(QString(), QString());
    EXPECT_FALSE(m.ChangePassword());
    LocalPolicy().Active = true;
    // The new password below has 8 characters, so its length alone gets it refused.
    LocalPolicy().MasterPassword->MinLength = 30;
    ChangeDialogTypes(QStringLiteral("secret"), QStringLiteral("short1A!"));
    EXPECT_FALSE(m.ChangePassword());
    // The dialog ran both times: the policy judges the new password only after it has been typed.
    EXPECT_EQ(ChangeDialogs, 2);
    EXPECT_EQ(denials.size(), 1) << "the policy showed its own denial";
    EXPECT_EQ(Count(csChangePassword), 0u);
    EXPECT_EQ(Fake->Password("anna"), "secret");
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('|').toStdString();
}

TEST_F(ServerAccountTest, ChangedPasswordSignsOnAgainAndKeysTheDatabases)
{
    StartFake().SetUser("anna", Anna());
    TfrmManager& m = Signed();
    ASSERT_TRUE(ServerSignedOn);
    // The accented letter checks the encoding on the way: the server must end up with the
    // password's UTF-8 bytes.
    ChangeDialogTypes(QStringLiteral("secret"), QStringLiteral("N3w-pass\u00e9"));
    ASSERT_TRUE(m.ChangePassword());
    EXPECT_EQ(Shown, QStringList{QStringLiteral("Password on the server has been successfully changed.")});
    // Both passwords went as setting strings joined by one LF.
    const std::vector<fltest::FakePacket> sent = SignOns(csChangePassword);
    ASSERT_EQ(sent.size(), 1u);
    // Neither encrypted part may contain a line feed itself, or the split would give more than two
    // parts.
    const QList<QByteArray> parts = sent[0].Text.split('\n');
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(DecryptSettingString(QString::fromUtf8(parts[0])), QStringLiteral("secret"));
    EXPECT_EQ(DecryptSettingString(QString::fromUtf8(parts[1])), QStringLiteral("N3w-pass\u00e9"));
    EXPECT_FALSE(sent[0].Text.contains("secret"));
    EXPECT_EQ(Fake->Password("anna"), QStringLiteral("N3w-pass\u00e9").toUtf8());
    // The connection record's key is the new password's.
    EXPECT_EQ(m.ServerInfo().Key, m.ServerInfo().KeyFromPassword(QStringLiteral("N3w-pass\u00e9"), nullptr));
    // A reconnection signs on with the new password; a server database is keyed with it.
    m.DoDisconnect();
    ServerConnectAborted = false;
    ASSERT_TRUE(m.ReconnectToServer());
    EXPECT_TRUE(ServerSignedOn);
    EXPECT_EQ(SignOns(csSignOnPassword).back().Data2, QStringLiteral("N3w-pass\u00e9").toUtf8());
    TCurFile db;
    db.AuthType = atPasswordOnly;
    // The fresh record brings only its authentication type; the password comes from the session.
    m.UpdateServerKey(db);
    EXPECT_EQ(db.Key, db.KeyFromPassword(QStringLiteral("N3w-pass\u00e9"), nullptr));
}

TEST_F(ServerAccountTest, ARefusedChangeShowsTheServersText)
{
    StartFake().SetUser("anna", Anna());
    TfrmManager& m = Signed();
    ASSERT_TRUE(ServerSignedOn);
    // Only the old password is wrong. The refusal therefore comes from the server, whose text is
    // appended to the client's own message.
    ChangeDialogTypes(QStringLiteral("wrong"), QStringLiteral("N3w-pass!"));
    EXPECT_FALSE(m.ChangePassword());
    EXPECT_EQ(Shown, QStringList{QStringLiteral(
                         "Failed to change password on the server. Error: The old password is not correct.")});
    EXPECT_EQ(Fake->Password("anna"), "secret");
    // The stored password must stay the old one, since that is still the one the server accepts.
    EXPECT_EQ(DecryptSettingString(m.StoredServerPassword()), QStringLiteral("secret"));
}

// Result 23 at sign-on: the session goes on only once the password was changed.
TEST_F(ServerAccountTest, SignOnAskingForAChangeRunsItOrSignsOff)
{
    StartFake().SetUser("anna", Anna(23));
    // Set before signing on, because the change dialog appears in the middle of the sign-on.
    ChangeDialogTypes(QString(), QString());
    TfrmManager& m = Signed();
    EXPECT_EQ(ChangeDialogs, 1);
    EXPECT_FALSE(ServerSignedOn);
    // Cancelling the dialog ends the whole sign-on: the attempt is marked as aborted, the link is
    // closed and no change request is sent.
    EXPECT_TRUE(ServerConnectAborted);
    EXPECT_FALSE(m.Client().TcpClient().Connected());
    EXPECT_EQ(Count(csChangePassword), 0u);

    // The cancelled change left "secret" valid, and the fake still answers with 23, so the same
    // sign-on asks for a change again; this time it is given.
    ChangeDialogTypes(QStringLiteral("secret"), QStringLiteral("Fresh-0ne"));
    m.ConnectToServer(QStringLiteral("localhost"), Fake->Port(), QStringLiteral("anna"), QStringLiteral("secret"));
    EXPECT_EQ(ChangeDialogs, 2);
    EXPECT_TRUE(ServerSignedOn);
    EXPECT_EQ(Count(csChangePassword), 1u);
    EXPECT_EQ(Fake->Password("anna"), "Fresh-0ne");
    // The sign-on began with "secret", but what is kept for later reconnections is the new
    // password.
    EXPECT_EQ(DecryptSettingString(m.StoredServerPassword()), QStringLiteral("Fresh-0ne"));
}

// ---------------------------------------------------------------------------------------------
// Keys

TEST_F(ServerAccountTest, ServerKeysComeFromTheConnectionsIdentity)
{
    StartFake().SetUser("anna", Anna());
    TfrmManager& m = Signed();
    ASSERT_TRUE(ServerSignedOn);
    // The session itself signs on with a password. These identities are placed in the settings
    // directly, where the key derivation looks for them.
    Settings.AzureUserId = QStringLiteral("oid-7");
    Settings.AzureUPN = QStringLiteral("ann@corp.example");
    Settings.OidcUserId = QStringLiteral("sub-9");
    Settings.OidcUserName = QStringLiteral("ann@idp");
    struct Case {
        TAuthenticationType Type;
        QString Text;
    };
    const Case cases[] = {
        {atPasswordOnly, QStringLiteral("secret")},
        {atIntegrated, GetUserSidString()},
        {atAzure, QStringLiteral("oid-7ann@corp.example")},
        {atOidc, QStringLiteral("sub-9ann@idp")},
        {atWebAuthn, QStringLiteral("secret")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Type));
        // Two databases of the account with the same key settings get the same key.
        TCurFile a, b;
        // The names differ on purpose: they must not enter the key.
        a.LocalFileName = QStringLiteral("team.frle");
        b.LocalFileName = QStringLiteral("ops.frle");
        a.AuthType = b.AuthType = c.Type;
        m.UpdateServerKey(a);
        m.UpdateServerKey(b);
        EXPECT_EQ(a.Key, a.KeyFromPassword(c.Text, nullptr));
        EXPECT_EQ(a.Key, b.Key);
        // Two keys that were never set would also be equal, so the zero key is ruled out.
        EXPECT_NE(a.Key, TKey256{});
    }
    // The record's own derivation counts.
    TCurFile pbkdf2;
    // Sets its own derivation, iterations and salt, which UpdateServerKey has to read from the
    // record and not from the connection.
    pbkdf2.AuthType = atPasswordOnly;
    pbkdf2.KDFType = kdfPBKDF2;
    pbkdf2.KDFIterations = 1000;
    pbkdf2.KDFSalt = QStringLiteral("A1B2");
    m.UpdateServerKey(pbkdf2);
    EXPECT_EQ(pbkdf2.Key, pbkdf2.KeyFromPassword(QStringLiteral("secret"), nullptr));
    TCurFile lmd;
    lmd.AuthType = atPasswordOnly;
    m.UpdateServerKey(lmd);
    // Same password and same type, so the difference can only come from the derivation.
    EXPECT_NE(pbkdf2.Key, lmd.Key);
    // A local passkey database signed in meanwhile leaves the session's record to the session.
    SetWebAuthnCalls([](QWidget*, const QByteArray&) { return Assertion("c", "h", "https://other.example"); },
                     [](QWidget*, const QByteArray&) { return QString(); });
    // The key comes from this assertion, "c" and "h" joined to "ch", while the lines below find
    // the session's server and password untouched.
    EXPECT_EQ(m.LoginWithIdentity(atWebAuthn, QStringLiteral("other.example")), TextKey(QStringLiteral("ch")));
    EXPECT_EQ(m.ServerInfo().FLServer, QStringLiteral("localhost"));
    EXPECT_EQ(DecryptSettingString(m.StoredServerPassword()), QStringLiteral("secret"));
}

TEST_F(ServerAccountTest, PasskeySignInKeepsCredentialAndRelyingParty)
{
    TfrmManager& m = Create();
    struct Case {
        QString Origin, RelyingParty;
    };
    const Case cases[] = {
        {QStringLiteral("https://h:8443"), QStringLiteral("h:8443")},
        {QStringLiteral("https://vault.example"), QStringLiteral("vault.example")},
        {QStringLiteral("h:8443"), QStringLiteral("h:8443")},
        {QStringLiteral("android:apk-key-hash:x1"), QStringLiteral("android:apk-key-hash:x1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Origin.toStdString());
        QByteArray options;
        // The first callback answers a sign-in and keeps the request for the checks below. The
        // second would register a passkey and throws, since a sign-in must not get there.
        SetWebAuthnCalls(
            [&](QWidget*, const QByteArray& o) {
                options = o;
                return Assertion(QStringLiteral("cred-A"), QStringLiteral("handle-B"), c.Origin);
            },
            [](QWidget*, const QByteArray&) -> QString { throw Exception(QStringLiteral("unused")); });
        const TKey256 key = m.LoginWithIdentity(atWebAuthn, QStringLiteral("vault.example"));
        EXPECT_EQ(key, TextKey(QStringLiteral("cred-Ahandle-B")));
        // No server session is open here, so the credential takes the place of the stored
        // password. With an open session it does not, as the key test above shows.
        EXPECT_EQ(DecryptSettingString(m.StoredServerPassword()), QStringLiteral("cred-Ahandle-B"));
        // The relying party is read from the origin in the answer, not from the name passed to the
        // sign-in, which is the same in all four cases.
        EXPECT_EQ(m.ServerRelayingParty(), c.RelyingParty);
        // The request names the database's server as relying party, with a challenge.
        const QJsonObject pk = QJsonDocument::fromJson(options).object().value(QLatin1String("publicKey")).toObject();
        EXPECT_EQ(pk.value(QLatin1String("rpId")).toString(), QStringLiteral("vault.example"));
        EXPECT_FALSE(pk.value(QLatin1String("challenge")).toString().isEmpty());
    }
    // A cancel of the authenticator reaches the caller.
    SetWebAuthnCalls([](QWidget*, const QByteArray&) -> QString { throw Exception(QStringLiteral("cancelled")); },
                     [](QWidget*, const QByteArray&) -> QString { return QString(); });
    // The failure is not turned into a zero key, unlike a refused sign-in at an identity provider.
    EXPECT_THROW(m.LoginWithPasskey(), Exception);
}

// The assertion is read strictly, and its plain credential is wiped once stored; the passkey
// sign-in of a database goes through both.
TEST_F(ServerAccountTest, PasskeyAssertionIsReadStrictlyAndItsCredentialWipedOnceStored)
{
    const QString good = Assertion(QStringLiteral("cred-A"), QStringLiteral("handle-B"), QStringLiteral("https://h:8443"));
    QString padded = good;
    {
        // The same client data with its "=" padding.
        const QByteArray client = QJsonDocument(QJsonObject{{"type", "webauthn.get"}, {"origin", "https://h:8443"}})
                                      .toJson(QJsonDocument::Compact);
        // The client data has to be rebuilt byte for byte, or nothing is found to replace. It is
        // 49 bytes long, one more than a multiple of 3, so the padded form ends in two "=".
        padded.replace(QString::fromLatin1(client.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)),
                       QString::fromLatin1(client.toBase64(QByteArray::Base64UrlEncoding)));
        ASSERT_NE(padded, good);
    }
    QString broken = good;
    // Puts a character outside the base64url alphabet at the front of the value. The search text
    // relies on the compact JSON having no space after the colon.
    broken.replace(QStringLiteral("\"clientDataJSON\":\""), QStringLiteral("\"clientDataJSON\":\"*"));
    // A replacement that found nothing would leave a valid response and make the refusal case
    // meaningless.
    ASSERT_NE(broken, good);
    struct Case {
        const char* Name;
        QString Response;
        bool Read;
    };
    const Case cases[] = {{"plain", good, true}, {"padded", padded, true}, {"not base64url", broken, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (!c.Read) {
            // Caught by hand because the text of the exception is checked too, not only its type.
            try {
                ReadPasskeyAssertion(c.Response);
                ADD_FAILURE() << "read";
            } catch (const Exception& e) {
                EXPECT_STREQ(e.what(), "Invalid Base64 Character");
            }
            continue;
        }
        const TPasskeyAssertion a = ReadPasskeyAssertion(c.Response);
        EXPECT_EQ(a.Credential, QStringLiteral("cred-Ahandle-B"));
        EXPECT_EQ(a.RelyingParty, QStringLiteral("h:8443"));
    }

    TfrmManager& m = Create();
    // Not const, because storing the assertion overwrites the credential in the caller's own
    // object.
    TPasskeyAssertion kept = ReadPasskeyAssertion(good);
    m.StorePasskeyAssertion(kept);
    EXPECT_EQ(DecryptSettingString(m.StoredServerPassword()), QStringLiteral("cred-Ahandle-B"));
    EXPECT_EQ(m.ServerRelayingParty(), QStringLiteral("h:8443"));
    // "cred-A" has 6 characters and "handle-B" has 8. The length survives the wiping, and the
    // assertion guards the index used two lines below.
    ASSERT_EQ(kept.Credential.size(), 14);
    EXPECT_NE(kept.Credential, QStringLiteral("cred-Ahandle-B"));
    // Every position holds the same character, whichever it is, so no part of the credential is
    // left.
    EXPECT_EQ(kept.Credential, QString(14, kept.Credential[0]));

    // A database's passkey sign-in refuses the broken client data and keeps nothing of it.
    SetWebAuthnCalls([&](QWidget*, const QByteArray&) { return broken; },
                     [](QWidget*, const QByteArray&) -> QString { throw Exception(QStringLiteral("unused")); });
    try {
        m.LoginWithIdentity(atWebAuthn, QStringLiteral("vault.example"));
        ADD_FAILURE() << "signed in";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid Base64 Character");
    }
    // Still the credential stored above: the failed sign-in has neither replaced nor cleared it.
    EXPECT_EQ(DecryptSettingString(m.StoredServerPassword()), QStringLiteral("cred-Ahandle-B"));
}

TEST_F(ServerAccountTest, FailingIdentitySignInsGiveTheZeroKeyWithoutException)
{
    fltest::EntraPeer entra;
    fltest::OidcPeer idp;
    ASSERT_TRUE(entra.Started);
    ASSERT_TRUE(idp.Fake.Started);
    TfrmManager& m = Create();
    // The provider is set up for an id token only, and the next line selects it by its id.
    idp.Store(Settings, QStringLiteral("p-1"), QStringLiteral("Corp"), ResponseTypeBit(TResponseType::rtIdToken));
    Settings.OidcID = QStringLiteral("p-1");
    // Each step of a sign-in succeeds or fails as the case says.
    struct GraphSteps {
        bool Refresh, Login, Validate;
    };
    struct OidcSteps {
        bool Config, Login, Validate;
    };
    struct Case {
        const char* Name;
        GraphSteps Graph;
        OidcSteps Oidc;
    };
    // The two providers fail at different steps within a case. In "validation fails" the Entra
    // token is issued for another client, while the OpenID window is refused; in "token not valid"
    // both sign in and both tokens are for another client.
    const Case cases[] = {
        {"all steps succeed", {false, true, true}, {true, true, true}},
        {"refresh alone suffices", {true, false, true}, {true, true, true}},
        {"no sign-in", {false, false, true}, {false, true, true}},
        {"validation fails", {true, true, false}, {true, false, true}},
        {"token not valid", {true, true, false}, {true, true, false}},
    };
    const QJsonObject discovery = idp.Fake.Discovery();
    // Numbers the refresh tokens, so that one accepted in an earlier case is unknown in the next.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Entra ID: a refresh token the provider knows (or not), a window that signs in (or is
        // refused), id tokens for this client (or another).
        Settings.AzureRefreshToken = QStringLiteral("rt-case-%1").arg(++n);
        if (c.Graph.Refresh) entra.Fake.RefreshTokens.insert(Settings.AzureRefreshToken, true);
        // An empty function leaves the fake to its normal answer, which signs in. The refusal has
        // to return the state of the request, still encoded as it arrived, so that it counts as
        // the answer to this sign-in.
        entra.Fake.AuthorizeFragment = c.Graph.Login ? std::function<QString(const QUrlQuery&)>() : [](const QUrlQuery& q) {
            return QStringLiteral("error=access_denied&state=") + q.queryItemValue(QStringLiteral("state"), QUrl::FullyEncoded);
        };
        // Changes the audience claim and nothing else, so a rejected token can only be due to
        // that.
        entra.Fake.TokenClaims = [&c](QJsonObject& claims) {
            if (!c.Graph.Validate) claims["aud"] = QStringLiteral("another-client");
        };
        // OpenID: discovery that answers (or fails), a window that signs in (or is refused), an id
        // token for this client (or another).
        QDir(DataFolder() + QStringLiteral("/OIDC")).removeRecursively();
        // The OIDC folder was removed just above, so nothing an earlier case left there can stand
        // in for a failed discovery.
        idp.Fake.Route("/.well-known/openid-configuration",
                       c.Oidc.Config ? fltest::FakeProvider::Json(discovery) : fltest::FakeProvider::Raw(500, "Server Error", ""));
        idp.Answer = c.Oidc.Login ? fltest::OidcPeer::TAnswer::IdToken : fltest::OidcPeer::TAnswer::Refused;
        idp.Audience = c.Oidc.Validate ? fltest::OidcPeer::kClientId : QStringLiteral("another-client");
        // The window count runs on through all the cases, so only its growth is compared.
        const int windows = entra.Windows;
        // Starting from zero keys, a sign-in that throws is reported by the checks below and does
        // not leave an undefined key.
        TKey256 azure{}, oidc{};
        EXPECT_NO_THROW(azure = m.LoginWithAzure());
        EXPECT_NO_THROW(oidc = m.LoginWithOidc());
        // For Entra ID either way in will do, but the token must be valid in both. In "refresh
        // alone suffices" the window would be refused, and yet the key is set.
        const bool azureSigned = (c.Graph.Refresh || c.Graph.Login) && c.Graph.Validate;
        // Here there is no second way: a failure of discovery, window or token leaves the zero
        // key.
        const bool oidcSigned = c.Oidc.Config && c.Oidc.Login && c.Oidc.Validate;
        EXPECT_EQ(azure, azureSigned ? TextKey(entra.Fake.UserOid + entra.Fake.UserName) : TKey256{});
        EXPECT_EQ(oidc, oidcSigned ? TextKey(idp.UserId + idp.UserName) : TKey256{});
        // The interactive sign-in only when the refresh failed.
        EXPECT_EQ(entra.Windows - windows, c.Graph.Refresh ? 0 : 1);
    }
    // A provider that is not configured raises.
    Settings.OidcID = QStringLiteral("gone");
    EXPECT_THROW(m.LoginWithOidc(), Exception);
}

// ---------------------------------------------------------------------------------------------
// Account dialog

TEST_F(ServerAccountTest, AuthModeNamesInTheDialogsOrder)
{
    // The mode is a set of bits, and the names do not follow their numeric order: 5 is 1 and 4,
    // and both of its names come before those of 2 and 8. Bit 64 has no name and is skipped; 0
    // gives an empty text.
    const std::pair<uint32_t, const char*> cases[] = {
        {0, ""},
        {5, "Standard, IWA (SSO)"},
        {2 | 8, "Windows Domain Credentials, Azure AD/Entra ID"},
        {63, "Standard, IWA (SSO), Windows Domain Credentials, Azure AD/Entra ID, OpenID Connect, WebAuthn/Passkeys"},
        {64 | 16, "OpenID Connect"},
    };
    for (const auto& [mode, text] : cases) EXPECT_EQ(TfrmServerUser::AuthModeText(mode), QString::fromLatin1(text)) << mode;
}

TEST_F(ServerAccountTest, AccountDialogShowsTheUserAndManagesPasskeys)
{
    fltest::FakeUser anna = Anna();
    anna.Json = AccountJson(5, true);
    StartFake().SetUser("anna", anna);
    // The same ids as in the account's JSON, so that the server's store and the user record agree
    // before the dialog changes them.
    Fake->SetPasskeys("ANNA-ID", {R"({"id":"cred-1","type":"public-key"})", R"({"id":"cred-2","type":"public-key"})"});
    TfrmManager& m = Signed();
    ASSERT_TRUE(ServerSignedOn);
    QByteArray optionsSeen;
    SetWebAuthnCalls([](QWidget*, const QByteArray&) -> QString { return QString(); },
                     [&optionsSeen](QWidget*, const QByteArray& o) {
                         optionsSeen = o;
                         return Registration(QStringLiteral("cred-new"));
                     });
    // Flattens each row to "id|type|transports", so that content and order are compared in one
    // step.
    auto rows = [](const TfrmServerUser& d) {
        QStringList out;
        for (int i = 0; i < d.lvPasskeys->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* r = d.lvPasskeys->topLevelItem(i);
            out << r->text(0) + QLatin1Char('|') + r->text(1) + QLatin1Char('|') + r->text(2);
        }
        return out;
    };
    // Runs in place of the dialog's modal loop, while ShowServerAccount is still on the stack; the
    // locals captured by reference are therefore alive.
    TfrmServerUser::SetPresenter([&](TfrmServerUser& d) {
        EXPECT_EQ(d.PageControl1->currentIndex(), 0);
        EXPECT_EQ(d.lblName->text(), QStringLiteral("anna"));
        EXPECT_EQ(d.edClientName->text(), QStringLiteral("Anna Berg"));
        EXPECT_EQ(d.edClientEmail->text(), QStringLiteral("anna@corp.example"));
        EXPECT_EQ(d.edClientPhone->text(), QStringLiteral("+49 30 1234"));
        EXPECT_TRUE(d.edClientName->isReadOnly());
        EXPECT_EQ(d.lblAuthMode->text(), QStringLiteral("Standard, IWA (SSO)"));
        EXPECT_TRUE(d.btnChangePassword->isEnabled());
        EXPECT_EQ(rows(d), (QStringList{"cred-1|public-key|[\"usb\",\"hybrid\"]", "cred-2|public-key|[]"}));
        // The first row is selected from the start, which is why Delete is enabled before anything
        // is clicked.
        EXPECT_EQ(d.lvPasskeys->currentItem(), d.lvPasskeys->topLevelItem(0));
        EXPECT_TRUE(d.btnAddPasskey->isEnabled());
        EXPECT_TRUE(d.btnDeletePasskey->isEnabled());
        // Add: the authenticator registers, the server stores, a row is appended.
        d.btnAddPasskey->click();
        EXPECT_EQ(rows(d).last(), QStringLiteral("cred-new|public-key|[\"usb\",\"nfc\"]"));
        EXPECT_TRUE(d.btnAddPasskey->isEnabled());
        // Delete answered No leaves the list and the server as they were.
        d.lvPasskeys->setCurrentItem(d.lvPasskeys->topLevelItem(0));
        OnDialog = [](TTaskDialog& t) {
            EXPECT_EQ(t.Caption, QStringLiteral("Delete passkey"));
            EXPECT_EQ(t.Text, QStringLiteral("Do you really want to delete the stored passkey?"));
            return int(mrNo);
        };
        d.btnDeletePasskey->click();
        // The two passkeys from the record and the one just added.
        EXPECT_EQ(rows(d).size(), 3);
        // Yes deletes it on the server and takes it out of the user record.
        OnDialog = [](TTaskDialog&) { return int(mrYes); };
        d.btnDeletePasskey->click();
        // Only the selected first row, cred-1, is gone; the others keep their order.
        EXPECT_EQ(rows(d), (QStringList{"cred-2|public-key|[]", "cred-new|public-key|[\"usb\",\"nfc\"]"}));
        OnDialog = nullptr;
        return int(QDialog::Rejected);
    });
    // False is the answer to Rejected. The passkeys were changed on the server at each click, so
    // Cancel has nothing left to undo.
    EXPECT_FALSE(m.ShowServerAccount());
    // The options of the server reached the authenticator; the change stays after Cancel.
    EXPECT_TRUE(optionsSeen.contains("Y3JlYXRlLWNoYWxsZW5nZQ"));
    // Only the second request of the registration stores the passkey. It names the user in Text,
    // while the delete request below carries the credential id in Data.
    const std::vector<fltest::FakePacket> stored = SignOns(csCreatePasskey2);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].Text, "ANNA-ID");
    const std::vector<fltest::FakePacket> deleted = SignOns(csDeletePasskey);
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].Data, "cred-1");
    const TFLCredentials& kept = m.Client().ServerUser().FLCredentials;
    ASSERT_EQ(kept.Count(), 2);
    EXPECT_EQ(kept.GetItem(0)->Id(), QStringLiteral("cred-2"));
    EXPECT_EQ(kept.GetItem(1)->Id(), QStringLiteral("cred-new"));
    // The transports "usb" and "nfc" of the registration become two bits, together 3.
    EXPECT_EQ(kept.GetItem(1)->Transports(), 3u);
    // Two at the start, one added and one deleted.
    EXPECT_EQ(Fake->Passkeys("ANNA-ID").size(), 2u);
}

TEST_F(ServerAccountTest, AccountWithoutPasskeyRightsShowsThemDisabled)
{
    fltest::FakeUser anna = Anna();
    QJsonObject o = QJsonDocument::fromJson(AccountJson(0, false)).object();
    // AccountJson has no parameter for this right, so it is set in the finished record.
    o.insert(QStringLiteral("canpassword"), false);
    anna.Json = QJsonDocument(o).toJson(QJsonDocument::Compact);
    StartFake().SetUser("anna", anna);
    TfrmManager& m = Signed();
    ASSERT_TRUE(ServerSignedOn);
    TfrmServerUser::SetPresenter([&](TfrmServerUser& d) {
        EXPECT_EQ(d.lblAuthMode->text(), QString());
        EXPECT_FALSE(d.btnChangePassword->isEnabled());
        EXPECT_FALSE(d.grpPasskeys->isEnabled());
        EXPECT_FALSE(d.btnAddPasskey->isEnabled());
        EXPECT_FALSE(d.btnDeletePasskey->isEnabled());
        // Losing the right to manage passkeys disables the group but does not hide what is
        // registered.
        EXPECT_EQ(d.lvPasskeys->topLevelItemCount(), 2) << "the registered passkeys are still listed";
        return int(QDialog::Accepted);
    });
    // Accepted gives true here, where Rejected gave false above.
    EXPECT_TRUE(m.ShowServerAccount());
}

// A failed registration reports the server's text and adds nothing.
TEST_F(ServerAccountTest, FailedPasskeyRequestsChangeNothing)
{
    fltest::FakeUser anna = Anna();
    anna.Json = AccountJson(32, true);
    StartFake().SetUser("anna", anna);
    TfrmManager& m = Signed();
    ASSERT_TRUE(ServerSignedOn);
    // Refuses the first of the two registration requests, the one that comes before the
    // authenticator is called.
    Fake->SetHandler(csCreatePasskey1, [](const fltest::FakePacket&) {
        fltest::FakeReply r;
        r.Packet.Result = 29;
        r.Packet.Text = "Passkeys are disabled.";
        return r;
    });
    int authenticator = 0;
    SetWebAuthnCalls([](QWidget*, const QByteArray&) { return QString(); },
                     [&authenticator](QWidget*, const QByteArray&) {
                         ++authenticator;
                         return Registration(QStringLiteral("x"));
                     });
    EXPECT_EQ(m.CreatePasskey(m.Client().CurrentServerUser()), nullptr);
    // The authenticator was not bothered: without the server's options there is nothing to
    // register.
    EXPECT_EQ(authenticator, 0);
    // The fake does not know this id, and its refusal shows as the second text below.
    EXPECT_FALSE(m.DeletePasskey(m.Client().CurrentServerUser(), QStringLiteral("nope")));
    EXPECT_EQ(Shown, (QStringList{"Passkeys are disabled.", "Unknown passkey."}));
    // Neither failure touched the local record; both passkeys from the JSON are still there.
    EXPECT_EQ(m.Client().ServerUser().FLCredentials.Count(), 2);
}

TEST_F(ServerAccountTest, PasskeyColumnsShowWholeHeadersWithoutScrollingAtTheOpeningSize)
{
    struct Case {
        const char* Name;
        std::vector<std::pair<QString, uint32_t>> Keys; // id, transports
    };
    // An empty list, ids shorter than their column, and an id so long that it would take the room
    // of the other columns if it had its way.
    const Case cases[] = {
        {"no passkeys", {}},
        {"short ones", {{QStringLiteral("cred-1"), 1u}, {QStringLiteral("cred-2"), 0u}}},
        {"a real credential id, every transport",
         {{QStringLiteral("kF3n0dQp9xZbW1vL7tYcR5sHgJ2mA8eUiO4yTqNwXlCoVhPj6rSdBf0aKzGuEMI"), 63u}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Built by hand, without a server. The dialog is given its address, so it is declared
        // first and outlives the dialog.
        TFLServerUser user;
        user.Name = QStringLiteral("anna");
        user.CanPasskey = true;
        for (const auto& [id, transports] : c.Keys) {
            TFLCredential* k = user.FLCredentials.Add();
            k->SetId(id);
            k->SetType_(QStringLiteral("public-key"));
            k->SetTransports(transports);
        }
        TfrmServerUser d(nullptr, &user);
        d.Fill();
        d.show();
        // The list lies on the second page. Its real width is known only once that page is shown
        // and laid out, hence the events processed before anything is measured.
        d.PageControl1->setCurrentWidget(d.Security);
        QApplication::processEvents();
        QTreeWidget* list = d.lvPasskeys;
        QHeaderView* header = list->header();
        ASSERT_EQ(header->count(), 3);
        const QFontMetrics fm(header->font());
        int total = 0;
        for (int col = 0; col < 3; ++col) {
            const QString title = list->headerItem()->text(col);
            EXPECT_GE(header->sectionSize(col), fm.horizontalAdvance(title)) << title.toStdString();
            // The size hint also counts what the style adds around the text, so a column as wide
            // as its bare title could still cut it off.
            EXPECT_GE(header->sectionSize(col), header->sectionSizeHint(col)) << title.toStdString();
            total += header->sectionSize(col);
        }
        EXPECT_EQ(list->headerItem()->text(2), QStringLiteral("Transports"));
        // Together with the minimum widths above this leaves one way out: the columns share the
        // room there is and none pushes another out of view.
        EXPECT_LE(total, list->viewport()->width());
        EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
        // A hidden bar alone proves little, since the list could still be scrolled; a maximum of 0
        // means there is nowhere to scroll to.
        EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
        // The transports are read whole, the id as much of it as fits.
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            EXPECT_GE(header->sectionSize(2), fm.horizontalAdvance(list->topLevelItem(row)->text(2)));
    }
}
