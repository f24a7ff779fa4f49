// Registration and sign-in through libfido2 against a CTAP 2 key in memory, checked by an
// independent relying party in Python.
#include "passkeys/flBase64Url.h"
#include "passkeys/flWebAuthn.h"
#include "platform/flWebAuthnLib.h"
#include "platform/flWinErrors.h"
#include "tests/fakes/FakeCtapKey.h"
#include "tests/support/WebAuthnPeers.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>
#include <fido.h>
#include <gtest/gtest.h>
#include <memory>

using namespace fl;

namespace {

// Text that does not parse gives an empty object, so lookups on a bad response yield empty strings
// and zeros, and the failure shows up in an expectation instead of a crash.
QJsonObject Obj(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }
QByteArray Text(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// The same 32 bytes go into both kinds of options and to the relying party, which gets them as the
// challenge it has to find in the response.
const QString Challenge = Base64UrlEncode(QByteArray("0123456789abcdef0123456789abcdef"));

// Builds registration options in which a missing argument leaves its member out. A null rpId omits
// "id" altogether, while an empty but non-null one would be written as "". For uv and attachment
// null and empty mean the same, and a timeout of 0 writes none.
QByteArray CreateOptions(const QString& rpId, const QJsonArray& algs, const QString& uv = QString(),
                         const QString& attachment = QString(), int timeout = 0)
{
    QJsonObject rp{{"name", "Example"}};
    if (!rpId.isNull())
        rp["id"] = rpId;
    // The order of algs is kept, because it is the order of preference: {-8, -7} offers -8 first.
    QJsonArray params;
    for (const QJsonValue& a : algs)
        params.append(QJsonObject{{"type", "public-key"}, {"alg", a}});
    // This object is written even when it stays empty, so the options then hold
    // "authenticatorSelection":{}.
    QJsonObject sel;
    if (!uv.isEmpty())
        sel["userVerification"] = uv;
    if (!attachment.isEmpty())
        sel["authenticatorAttachment"] = attachment;
    QJsonObject pk{{"rp", rp},
                   {"user", QJsonObject{{"id", Base64UrlEncode("user-7")}, {"name", "ann"}, {"displayName", "Ann"}}},
                   {"challenge", Challenge},
                   {"pubKeyCredParams", params},
                   {"authenticatorSelection", sel}};
    if (timeout)
        pk["timeout"] = timeout;
    return Text(QJsonObject{{"publicKey", pk}});
}

// Builds sign-in options by the same rules as CreateOptions. The allow list is always present, as
// an empty array when no ids are given, and it keeps the order of the ids.
QByteArray GetOptions(const QString& rpId, const QStringList& allow, const QString& uv = QString(), int timeout = 0)
{
    QJsonArray list;
    for (const QString& id : allow)
        list.append(QJsonObject{{"type", "public-key"}, {"id", id}});
    QJsonObject pk{{"challenge", Challenge}, {"allowCredentials", list}};
    if (!rpId.isNull())
        pk["rpId"] = rpId;
    if (!uv.isEmpty())
        pk["userVerification"] = uv;
    if (timeout)
        pk["timeout"] = timeout;
    return Text(QJsonObject{{"publicKey", pk}});
}

QString ClientOrigin(const QString& response)
{
    const QByteArray cd = Base64UrlDecode(Obj(response)["response"].toObject()["clientDataJSON"].toString());
    return QJsonDocument::fromJson(cd).object().value("origin").toString(QStringLiteral("<none>"));
}

// Puts keys in memory and a dialog without a window behind the process-wide hooks of the bridge. A
// test adds keys, then calls the bridge, which runs its operation through the dialog hook. Keys,
// Pin and Operation are the state the hooks read while a ceremony runs.
class WebAuthnBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FWasAvailable = WebAuthnAvailable();
        SetWebAuthnAvailable(true);
        // The list is built from Keys at each call, so keys added or cleared between two
        // ceremonies are taken into account without setting the source again.
        SetWebAuthnDeviceSource([this] {
            std::vector<TWebAuthnDevice> d;
            for (auto& k : Keys)
                d.push_back(k->Device());
            return d;
        });
        // Stands in for the real dialog: it starts the operation and blocks in a local event loop
        // until Done, so the bridge call can return its result synchronously.
        SetWebAuthnDialog([this](QWidget*, TWebAuthnOperation& op) {
            QEventLoop loop;
            QObject::connect(&op, &TWebAuthnOperation::Done, &loop, &QEventLoop::quit);
            // The loop is the context object, so the connection ends with it and the captured
            // references cannot be used after this function returns.
            QObject::connect(&op, &TWebAuthnOperation::PinRequested, &loop, [&](bool) {
                ++PinAsked;
                op.SupplyPin(Pin);
            });
            Operation = &op;
            // A guard of 120 seconds ends the wait even if Done never arrives.
            QTimer::singleShot(120000, &loop, &QEventLoop::quit);
            op.Start();
            // Start may already have finished the operation. A quit sent before exec has no
            // effect, so entering the loop then would wait for the guard.
            if (!op.IsFinished())
                loop.exec();
            // The operation belongs to the caller. With the pointer cleared, a cancel still queued
            // from CancelOnWait finds null and does nothing.
            Operation = nullptr;
        });
    }
    void TearDown() override
    {
        // The dialog and the device source capture this fixture, so both are taken away before it
        // and its keys are destroyed.
        SetWebAuthnDialog({});
        SetWebAuthnDeviceSource({});
        SetWebAuthnAvailable(FWasAvailable);
        Keys.clear();
    }
    // The reference stays valid while more keys are added, since the vector holds pointers, but
    // not beyond Keys.clear(). Names count from the current size, so they start again at fake:0
    // after a clear.
    FakeCtapKey& AddKey()
    {
        Keys.push_back(std::make_unique<FakeCtapKey>(QStringLiteral("fake:%1").arg(Keys.size())));
        return *Keys.back();
    }
    // Cancels the running ceremony from the GUI thread when the key waits for its touch.
    void CancelOnWait(FakeCtapKey& key)
    {
        key.OnWaiting = [this] {
            // Queued, so the cancel runs from the event loop and not inside the key's callback.
            // Operation is looked at only then, as the ceremony may have ended meanwhile.
            QMetaObject::invokeMethod(qApp, [this] { if (Operation) Operation->Cancel(); }, Qt::QueuedConnection);
        };
    }

    std::vector<std::unique_ptr<FakeCtapKey>> Keys;
    // The answer given to every PIN request; a null string acts as a cancelled PIN box.
    QString Pin;
    int PinAsked = 0;
    // Set only while the dialog hook runs; not owned.
    TWebAuthnOperation* Operation = nullptr;
    bool FWasAvailable = false;
};

TEST_F(WebAuthnBridgeTest, RegistrationAndAssertionPassTheRelyingParty)
{
    struct Case { QJsonArray algs; int made; };
    // -8 is offered first but this key refuses it: the response names the key actually made.
    const Case cases[] = {{{-7}, -7}, {{-257}, -257}, {{-8, -7}, -7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.made);
        AddKey();
        const QString reg = MakeWebAuthnCredential(nullptr, CreateOptions("example.com", c.algs));
        const QJsonObject regObj = Obj(reg);
        EXPECT_EQ(regObj["response"].toObject()["publicKeyAlgorithm"].toInt(), c.made);
        EXPECT_EQ(regObj["response"].toObject()["transports"].toArray(), QJsonArray{"usb"});
        EXPECT_EQ(ClientOrigin(reg), "https://example.com");
        const QString id = regObj["id"].toString();
        const QString get = GetWebAuthnAssertion(nullptr, GetOptions("example.com", {id}));
        // The handle must be the user id that CreateOptions wrote at registration, handed back by
        // the key.
        EXPECT_EQ(Obj(get)["response"].toObject()["userHandle"].toString(), Base64UrlEncode("user-7"));
        const QJsonObject registered = webauthn_peers::RelyingParty(
            {{"op", "register"}, {"rp_id", "example.com"}, {"challenge", Challenge}, {"response", regObj}});
        // Stops here on failure, because the sign-in check needs the credential_data this reply
        // returns.
        ASSERT_TRUE(registered["ok"].toBool()) << registered["error"].toString().toStdString();
        EXPECT_EQ(registered["fmt"].toString(), "packed");
        EXPECT_EQ(registered["alg"].toInt(), c.made);
        const QJsonObject signedIn = webauthn_peers::RelyingParty({{"op", "authenticate"},
                                                                   {"rp_id", "example.com"},
                                                                   {"challenge", Challenge},
                                                                   {"credential_data", registered["credential_data"]},
                                                                   {"response", Obj(get)}});
        ASSERT_TRUE(signedIn["ok"].toBool()) << signedIn["error"].toString().toStdString();
        // The key is new in each case and has signed in once, so its counter is 1.
        EXPECT_EQ(signedIn["counter"].toInt(), 1);
        Keys.clear();
    }
}

TEST_F(WebAuthnBridgeTest, AssertionOptionsReachTheKey)
{
    FakeCtapKey& key = AddKey();
    const QString first = Obj(MakeWebAuthnCredential(nullptr, CreateOptions("example.com", {-7})))["id"].toString();
    const QString second = Obj(MakeWebAuthnCredential(nullptr, CreateOptions("example.com", {-7})))["id"].toString();
    const QString get = GetWebAuthnAssertion(nullptr, GetOptions("example.com", {first, second}));
    const std::vector<QByteArray> want{Base64UrlDecode(first), Base64UrlDecode(second)};
    // Both ids must arrive, in the order of the options; the first one the key knows then answers.
    EXPECT_EQ(key.Seen().AllowList, want);
    EXPECT_EQ(Obj(get)["id"].toString(), first);
    EXPECT_EQ(Obj(get)["rawId"].toString(), first);
    EXPECT_EQ(key.Counter(Base64UrlDecode(first)), 1u);

    // Without an RP id: the key gets an empty one, and the client data's origin is "https://".
    const QString reg = MakeWebAuthnCredential(nullptr, CreateOptions(QString(), {-7}));
    // Without an RP id the two ceremonies differ: registration leaves the origin out of the client
    // data, sign-in writes the bare scheme.
    EXPECT_EQ(ClientOrigin(reg), "<none>");
    const QString noRp = GetWebAuthnAssertion(nullptr, GetOptions(QString(), {Obj(reg)["id"].toString()}));
    EXPECT_EQ(ClientOrigin(noRp), "https://");
    EXPECT_EQ(key.Seen().RpId, QByteArray());
}

TEST_F(WebAuthnBridgeTest, UserVerificationWordsOnAKeyWithPin)
{
    // pinFirst means the PIN is asked before the key gets its first request; pinUsed means it is
    // asked at all. An assertion with "Required" does neither, and its UV flag stays clear.
    struct Case { bool registration; const char* word; bool pinFirst; bool pinUsed; };
    const Case cases[] = {
        {true, "Required", true, true},     // registration words compare without case
        {true, "preferred", false, true},   // the key itself asks for its PIN
        {false, "Required", false, false},  // assertions: only the exact word counts
        {false, "required", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.registration ? "create " : "get ") + c.word);
        Pin = "4711";
        FakeCtapKey& key = AddKey();
        key.SetPin("4711");
        // This first credential gives the assertion rows something to sign with. It may ask for
        // the PIN and send requests itself, hence the reset and the baseline below.
        const QString id =
            Obj(MakeWebAuthnCredential(nullptr, CreateOptions("example.com", {-7}, c.registration ? c.word : "required")))["id"]
                .toString();
        PinAsked = 0;
        const int before = key.Seen().MakeCredentials;
        QString resp;
        if (c.registration) {
            resp = MakeWebAuthnCredential(nullptr, CreateOptions("example.com", {-7}, c.word));
            // With "preferred" the key refuses the first request and gets a second one with the
            // PIN. The setup went the same way, so the count goes from 2 to 4.
            EXPECT_EQ(key.Seen().MakeCredentials - before, c.pinFirst ? 1 : 2);
        } else {
            resp = GetWebAuthnAssertion(nullptr, GetOptions("example.com", {id}, c.word));
        }
        EXPECT_EQ(PinAsked, c.pinUsed ? 1 : 0);
        EXPECT_EQ(key.Seen().PinAuth, c.pinUsed);
        const QByteArray authData = Base64UrlDecode(Obj(resp)["response"].toObject()["authenticatorData"].toString());
        // Authenticator data starts with the 32-byte hash of the RP id, so the flags are byte 32
        // and at least 33 bytes are needed.
        ASSERT_GT(authData.size(), 32);
        EXPECT_EQ(bool(authData[32] & 0x04), c.pinUsed) << "UV flag";
        Keys.clear();
    }
}

TEST_F(WebAuthnBridgeTest, FailuresGiveTheirTexts)
{
    const QString cancelled = WinErrorText(WinErrorCancelled), timedOut = WinErrorText(WinErrorTimeout);
    // Were the two texts equal, a time-out could pass for a cancel in the rows below.
    ASSERT_NE(cancelled, timedOut);
    // arrange runs only when its row is reached, so each row meets just its own keys and PIN. A
    // row with keyCancelled or without registration must add a key, because the loop then uses
    // Keys.back().
    struct Case { const char* name; std::function<void()> arrange; bool registration; QString text; bool keyCancelled = false; };
    const Case cases[] = {
        {"cancel", [this] { FakeCtapKey& k = AddKey(); k.SetTouchMode(FakeCtapKey::TouchHeld); CancelOnWait(k); }, true,
         cancelled, true},
        {"cancel get", [this] { FakeCtapKey& k = AddKey(); k.SetTouchMode(FakeCtapKey::TouchHeld); CancelOnWait(k); },
         false, cancelled, true},
        {"time-out", [this] { AddKey().SetTouchMode(FakeCtapKey::TouchHeld); }, true, timedOut},
        {"no key", [] {}, true, timedOut},
        {"wrong PIN", [this] { AddKey().SetPin("4711"); Pin = "1234"; }, true,
         QString::fromUtf8(fido_strerr(FIDO_ERR_PIN_INVALID))},
        {"PIN box cancelled", [this] { AddKey().SetPin("4711"); Pin = QString(); }, true, cancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An assertion needs a credential on the key first.
        QString id = Base64UrlEncode("no such credential");
        c.arrange();
        if (!c.registration) {
            // The credential has to be made without waiting for a touch; only the assertion after
            // it is to hang.
            Keys.back()->SetTouchMode(FakeCtapKey::TouchAtOnce);
            id = Obj(MakeWebAuthnCredential(nullptr, CreateOptions("example.com", {-7})))["id"].toString();
            Keys.back()->SetTouchMode(FakeCtapKey::TouchHeld);
        }
        try {
            if (c.registration)
                MakeWebAuthnCredential(nullptr, CreateOptions("example.com", {-7}, QString(), QString(), 400));
            else
                GetWebAuthnAssertion(nullptr, GetOptions("example.com", {id}, QString(), 400));
            // A call that returns normally would otherwise pass unnoticed, since the text is
            // compared only in the handler.
            ADD_FAILURE() << "no failure";
        } catch (const EWebAuthnFailure& e) {
            EXPECT_EQ(e.Message(), c.text);
        }
        if (c.keyCancelled) {
            EXPECT_TRUE(Keys.back()->Seen().Cancelled) << "the key was not told to stop";
        }
        Keys.clear();
        Pin = QString();
    }
}

TEST_F(WebAuthnBridgeTest, RefusedBeforeAnyKeyIsAsked)
{
    // A working key is present throughout, so the zero counts below show that the refusals came
    // before any request.
    FakeCtapKey& key = AddKey();
    // No platform authenticator here.
    EXPECT_THROW(MakeWebAuthnCredential(nullptr, CreateOptions("example.com", {-7}, QString(), "platform")),
                 EWebAuthnFailure);
    SetWebAuthnAvailable(false);
    EXPECT_THROW(MakeWebAuthnCredential(nullptr, CreateOptions("example.com", {-7})), EWebAuthnFailure);
    EXPECT_THROW(GetWebAuthnAssertion(nullptr, GetOptions("example.com", {})), EWebAuthnFailure);
    SetWebAuthnAvailable(true);
    EXPECT_EQ(key.Seen().MakeCredentials, 0);
    EXPECT_EQ(key.Seen().Assertions, 0);
    // Malformed options fail as the JSON and base64url readers say.
    EXPECT_THROW(GetWebAuthnAssertion(nullptr, "{\"publicKey\":{}}"), Exception);
    // The asterisks are outside the base64url alphabet, so this fails while the id is decoded.
    EXPECT_THROW(GetWebAuthnAssertion(nullptr, GetOptions("example.com", {"***"})), Exception);
    EXPECT_THROW(MakeWebAuthnCredential(nullptr, "not json"), Exception);
}

TEST_F(WebAuthnBridgeTest, OfSeveralKeysTheFirstTouchedWins)
{
    // This key never gets its touch, so the ceremony can only end through the second one.
    FakeCtapKey& idle = AddKey();
    idle.SetTouchMode(FakeCtapKey::TouchHeld);
    FakeCtapKey& touched = AddKey();
    const QString reg = MakeWebAuthnCredential(nullptr, CreateOptions("example.com", {-7}));
    EXPECT_EQ(touched.Seen().MakeCredentials, 1);
    EXPECT_FALSE(Obj(reg)["id"].toString().isEmpty());
    // The other key, when the request reached it at all, is told to stop.
    const FakeCtapKey::TSeen seen = idle.Seen();
    // Either outcome is right, because the second key may win before the request gets to this one.
    EXPECT_TRUE(seen.MakeCredentials == 0 || seen.Cancelled);
}

} // namespace
