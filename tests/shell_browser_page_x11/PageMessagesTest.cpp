// Page messages on the real main window and model: captured log-ins, passkeys through a page
// served over TLS and checked by an independent relying party, and what an untrusted page cannot do.
#include "PageTestEnv.h"
#include "../support/WebAuthnPeers.h"

#include "model/flFields.h"
#include "model/flInfoItems.h"
#include "passkeys/flBase64Url.h"
#include "passkeys/flPasskeyClient.h"
#include "platform/flWinErrors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>

using namespace pagetest;

namespace {

QJsonObject Obj(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }

class PageMessagesTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        TWebCredentialPrompts prompts;
        prompts.AskAddEntry = [this](QWidget*, TInfo2Item* entry, QString& db, QString& folder) {
            Asked << QStringLiteral("add %1 %2").arg(entry->ID(), entry->GetLogin());
            if (DuringPrompt) DuringPrompt();
            db = View() ? View()->DatabaseFingerprint() : QString();
            folder.clear();
            return AddAnswer;
        };
        prompts.AskUpdatePassword = [this](QWidget*, TInfo2Item* stored, TInfo2Item* captured) {
            Asked << QStringLiteral("update %1 %2").arg(stored->FingerPrint(), captured->GetPass());
            return UpdateAnswer;
        };
        prompts.AskAddPasskey = [this](QWidget*, TFLPasskeyClient& client, QString& db, QString& folder,
                                       QString& description) {
            Asked << QStringLiteral("add passkey %1 %2").arg(client.RelyingPartyName(), client.UserName());
            db = View() ? View()->DatabaseFingerprint() : QString();
            folder.clear();
            description = QStringLiteral("Loop key");
            return AddAnswer;
        };
        prompts.AskSelectPasskey = [this](QWidget*, TFLPasskeyClient& client, const std::vector<TPasskeyChoice>& entries,
                                          int& chosen) {
            Asked << QStringLiteral("select %1").arg(entries.size());
            chosen = 0;
            if (SelectAnswer == 1) client.AllowCredentials().Add()->SetId(entries[0].CredentialId);
            return SelectAnswer;
        };
        SetWebCredentialPrompts(prompts);
    }
    void OpenDatabase()
    {
        const QString path = Write({"page.frld", atPasswordOnly, "pw", false, 0});
        Main().OpenFileObject(LocalRecord(path));
        Login(QStringLiteral("pw"));
        ASSERT_TRUE(View() && View()->IsLoaded());
        TInfo2Item* e = View()->WorkingFile()->Passwords().AddEntry(icPassword);
        e->SetFingerPrint(QStringLiteral("{E2}"));
        e->SetID(QStringLiteral("Webmail"));
        e->SetLogin(QStringLiteral("bert"));
        e->SetPass(QStringLiteral("pw-Webmail"));
        e->SetLoginId(QStringLiteral("user"));
        e->SetPassId(QStringLiteral("pass"));
        e->SetURL(QStringLiteral("https://mail.example.test/login"));
        View()->WorkingFile()->RebuildIndex();
    }
    void SaveAndReopen()
    {
        const QString path = View()->LocalFileName();
        ASSERT_TRUE(View()->acSaveListExecute());
        Main().CloseFrame(View());
        Pump();
        Main().OpenFileObject(LocalRecord(path));
        Login(QStringLiteral("pw"));
        ASSERT_TRUE(View() && View()->IsLoaded()) << LoginWarnings.join(u'|').toStdString();
    }
    TInfo2Item* Find(const QString& fp) { return View()->WorkingFile()->FindItem(fp); }
    // Entries (not folders) of the database's top level, by login.
    TInfo2Item* ByLogin(const QString& login)
    {
        for (const auto& e : View()->WorkingFile()->Passwords())
            if (!e->IsGroup() && e->GetLogin() == login) return e.get();
        return nullptr;
    }
    int Count() { return View()->WorkingFile()->Passwords().Count(); }
    QJsonObject Send(const QString& json) { return Obj(Handler->HandleMessage(json)); }
    static QString Submit(const QString& url, const QString& fields)
    {
        return QStringLiteral(R"({"type":"formsubmit","requestId":3,"url":"%1","title":"Sign in","fields":[%2]})")
            .arg(url, fields);
    }
    static QString Field(const char* id, const char* name, const char* type, const QString& value,
                         const char* autocomplete = nullptr)
    {
        return QStringLiteral(R"({"elemId":"%1","name":"%2","elemType":"%3","value":"%4","autocomplete":%5})")
            .arg(QLatin1String(id), QLatin1String(name), QLatin1String(type), value,
                 autocomplete ? QStringLiteral("\"%1\"").arg(QLatin1String(autocomplete)) : QStringLiteral("null"));
    }
    void Later() { Ticks += 5000; }

    QStringList Asked;
    std::function<void()> DuringPrompt;
    int AddAnswer = 1;
    bool UpdateAnswer = true;
    int SelectAnswer = 1;
};

const QString kMail = QStringLiteral("https://mail.example.test/login");

} // namespace

TEST_F(PageMessagesTest, UntrustedMessagesAreDroppedOrRefused)
{
    OpenDatabase();
    Tab.FixedAddress = kMail;
    const int before = Count();
    QString many;
    for (int i = 0; i <= TBrowserPageHandler::MaxFormFields; ++i)
        many += (i ? QStringLiteral(",") : QString()) + Field("x", "n", "text", QStringLiteral("v"));
    struct Case {
        QString Message;
        const char* ErrorName; // null: no reply at all
        QString ErrorMessage;
    };
    const Case cases[] = {
        {QStringLiteral("{not json"), nullptr, {}},
        {QStringLiteral("[1,2]"), nullptr, {}},
        {QStringLiteral(R"({"type":"lastuser","user":"x"})"), nullptr, {}},
        {QStringLiteral(R"({"requestId":1,"user":"x"})"), nullptr, {}},
        {QStringLiteral(R"({"requestId":1,"type":7})"), nullptr, {}},
        {QStringLiteral(R"({"requestId":1,"type":"webauthn.delete"})"), "NotSupportedError", fl::WinErrorText(fl::WinErrorInvalidData)},
        {Submit(QStringLiteral("https://evil.example/login"), Field("u", "u", "text", "eve") + "," + Field("p", "p", "password", "pw")),
         "NotAllowedError", fl::WinErrorText(fl::WinErrorAccessDenied)},
        {Submit(QStringLiteral("http://mail.example.test/login"), Field("u", "u", "text", "eve") + "," + Field("p", "p", "password", "pw")),
         "NotAllowedError", fl::WinErrorText(fl::WinErrorAccessDenied)},
        {QStringLiteral(R"({"requestId":1,"type":"lastuser","url":"https://mail.example.test.evil.example/","user":"eve"})"),
         "NotAllowedError", fl::WinErrorText(fl::WinErrorAccessDenied)},
        {Submit(kMail, many), "DataError", fl::WinErrorText(fl::WinErrorInvalidData)},
        {QStringLiteral(R"({"requestId":1,"type":"formsubmit","url":"https://mail.example.test/"})"), "DataError",
         QStringLiteral("fields not found")},
    };
    for (const Case& c : cases) {
        Later();
        const QByteArray reply = Handler->HandleMessage(c.Message);
        if (!c.ErrorName) {
            EXPECT_TRUE(reply.isEmpty()) << c.Message.toStdString() << " -> " << reply.toStdString();
            continue;
        }
        const QJsonObject r = Obj(reply);
        EXPECT_EQ(r["errorName"].toString(), QLatin1String(c.ErrorName)) << c.Message.left(200).toStdString();
        EXPECT_EQ(r["errorMessage"].toString(), c.ErrorMessage) << c.Message.left(200).toStdString();
        EXPECT_FALSE(r.contains("fields"));
    }
    EXPECT_TRUE(Asked.isEmpty()) << Asked.join(u'|').toStdString();
    EXPECT_TRUE(Handler->LastUser().isEmpty());
    EXPECT_EQ(Count(), before);
    EXPECT_EQ(fl::WinErrorText(fl::WinErrorInvalidData), QStringLiteral("The data is invalid."));

    // Over 1 MiB: dropped before anything reads it.
    QSignalSpy replies(Handler->Channel(), &TBrowserChannel::reply);
    Posted.clear();
    Handler->Channel()->post(QStringLiteral(R"({"requestId":1,"type":"x","pad":")") +
                             QString(TBrowserChannel::MaxMessageBytes, QLatin1Char('a')) + QStringLiteral("\"}"));
    EXPECT_TRUE(Posted.isEmpty());
    Handler->Channel()->post(QStringLiteral(R"({"requestId":1,"type":"x"})"));
    EXPECT_EQ(Posted.size(), 1);
    EXPECT_EQ(replies.size(), 1);
}

TEST_F(PageMessagesTest, CapturedLoginsBecomeEntriesFieldByField)
{
    OpenDatabase();
    Tab.FixedAddress = QStringLiteral("https://shop.example.test/account/login?next=1");
    // A user field, two passwords and an unnamed text field as the third object.
    const QString fields = Field("u", "user", "text", "eve") + "," + Field("p1", "password", "password", "one") + "," +
                           Field("code", "", "text", "third") + "," + Field("p2", "confirm", "password", "two") + "," +
                           Field("c", "agree", "checkbox", "on");
    const QString submit = Submit(QStringLiteral("https://shop.example.test/account/login"), fields);
    QJsonObject r = Send(submit);
    EXPECT_FALSE(r.contains("errorName")) << QJsonDocument(r).toJson().toStdString();
    EXPECT_FALSE(r.contains("fields"));
    // Twice within a second: handled once.
    Ticks += 500;
    EXPECT_FALSE(Send(submit).contains("errorName"));
    EXPECT_EQ(Asked, QStringList{"add example.test eve"});
    TInfo2Item* created = ByLogin(QStringLiteral("eve"));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(Tab.EntryFp, created->FingerPrint());
    EXPECT_EQ(Tab.DatabaseFp, View()->DatabaseFingerprint());
    EXPECT_GE(Tab.Listed, 1);
    const QString fp = created->FingerPrint();

    // An identical log-in: nothing asked. A changed password: the update prompt; "Cancel"
    // keeps the password but stores the changed field ids.
    Later();
    Tab.FixedAddress = kMail;
    Asked.clear();
    Send(Submit(kMail, Field("user", "", "email", "bert") + "," + Field("pass", "", "password", "pw-Webmail")));
    EXPECT_TRUE(Asked.isEmpty()) << Asked.join(u'|').toStdString();
    Later();
    UpdateAnswer = false;
    r = Send(Submit(kMail, Field("login-name", "", "email", "BERT") + "," + Field("pass", "", "password", "changed")));
    EXPECT_EQ(Asked, QStringList{"update {E2} changed"});
    EXPECT_EQ(r["errorName"].toString(), QString());
    EXPECT_EQ(Find("{E2}")->GetPass(), QStringLiteral("pw-Webmail"));
    EXPECT_EQ(Find("{E2}")->LoginId(), QStringLiteral("login-name"));

    // "Ignore this URL": nothing stored, the address on the ignore list; the next submit is ignored.
    Later();
    Asked.clear();
    AddAnswer = 7;
    Tab.FixedAddress = QStringLiteral("https://ignore.example.test/");
    r = Send(Submit(QStringLiteral("https://ignore.example.test/"), Field("u", "", "text", "ivy") + "," +
                                                                           Field("p", "", "password", "x")));
    EXPECT_EQ(r["errorName"].toString(), QStringLiteral("EAbort"));
    EXPECT_EQ(r["errorMessage"].toString(), QStringLiteral("Operation aborted"));
    EXPECT_EQ(ByLogin(QStringLiteral("ivy")), nullptr);
    EXPECT_TRUE(View()->WorkingFile()->SitesToIgnore.contains(QStringLiteral("https://ignore.example.test/")));
    Later();
    Asked.clear();
    AddAnswer = 1;
    Send(Submit(QStringLiteral("https://ignore.example.test/"), Field("u", "", "text", "ivy") + "," +
                                                                    Field("p", "", "password", "x")));
    EXPECT_TRUE(Asked.isEmpty()) << Asked.join(u'|').toStdString();

    SaveAndReopen();
    created = Find(fp);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->ID(), QStringLiteral("example.test"));
    EXPECT_EQ(created->GetURL(), QStringLiteral("https://shop.example.test/account/login"));
    EXPECT_EQ(created->URLs(), QStringList{"*example.test*"});
    EXPECT_EQ(created->WndTitle(), QStringLiteral("Sign in"));
    EXPECT_EQ(created->GetPass(), QStringLiteral("one"));
    EXPECT_EQ(created->LoginId(), QStringLiteral("u"));
    EXPECT_EQ(created->PassId(), QStringLiteral("p1"));
    ASSERT_EQ(created->Fields().Count(), 2);
    EXPECT_EQ(created->Fields()[0]->Name(), QStringLiteral("Field_2"));
    EXPECT_EQ(created->Fields()[0]->Type_(), ftText);
    EXPECT_EQ(created->Fields()[0]->InputId(), QStringLiteral("code"));
    EXPECT_EQ(created->Fields()[0]->GetValue(), QStringLiteral("third"));
    EXPECT_EQ(created->Fields()[1]->Name(), QStringLiteral("confirm"));
    EXPECT_EQ(created->Fields()[1]->Type_(), ftPassword);
    EXPECT_EQ(created->Fields()[1]->GetValue(), QStringLiteral("two"));
    EXPECT_EQ(Find("{E2}")->GetPass(), QStringLiteral("pw-Webmail"));
    EXPECT_EQ(Find("{E2}")->LoginId(), QStringLiteral("login-name"));
}

TEST_F(PageMessagesTest, UserOnOnePagePasswordOnTheNextMakeOneEntry)
{
    OpenDatabase();
    Pages["/user"] = "<html><body><form onsubmit='event.preventDefault()'><input id=email name=email type=text></form></body></html>";
    Pages["/pass"] = "<html><body><form id=f onsubmit='event.preventDefault()'><input id=pw name=pw type=password>"
                     "<button type=submit id=go>Next</button></form></body></html>";
    ASSERT_TRUE(Load(SiteUrl("/user")));
    Js("var e = document.getElementById('email'); e.value = 'finn@example.test';"
       " e.dispatchEvent(new FocusEvent('focusout', {bubbles: true}));");
    PumpUntil([&] { return !Handler->LastUser().isEmpty(); }, 20000);
    ASSERT_TRUE(Load(SiteUrl("/pass")));
    Js("document.getElementById('pw').value = 'page-two'; document.getElementById('go').click();");
    PumpUntil([&] { return !Asked.isEmpty(); }, 20000);
    EXPECT_EQ(Asked, QStringList{QStringLiteral("add %1 finn@example.test").arg(GetBaseDomain(SiteUrl("/pass")))})
        << Posted.join(u'\n').toStdString();
    TInfo2Item* created = ByLogin(QStringLiteral("finn@example.test"));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->GetPass(), QStringLiteral("page-two"));
    EXPECT_EQ(created->GetURL(), SiteUrl("/pass"));
    // The click and the submit event both sent the form: one entry.
    PumpUntil([&] { return PostedOfType("formsubmit").size() >= 2; }, 5000);
    EXPECT_EQ(Asked.size(), 1);
    const QString fp = created->FingerPrint();
    SaveAndReopen();
    ASSERT_NE(Find(fp), nullptr);
    EXPECT_EQ(Find(fp)->GetLogin(), QStringLiteral("finn@example.test"));
    EXPECT_EQ(Find(fp)->GetPass(), QStringLiteral("page-two"));
}

TEST_F(PageMessagesTest, ACancelledCaptureOpensOnePromptForItsRepeatsAndItsPageLoad)
{
    OpenDatabase();
    Pages["/login"] = "<html><body><form id=f onsubmit='event.preventDefault()'><input id=u name=user type=text>"
                      "<input id=p name=pass type=password><button type=submit id=go>Sign in</button></form></body></html>";
    ASSERT_TRUE(Load(SiteUrl("/login")));
    // Enter in the password field: its key, the click it makes on the default button, and the
    // submit event each post the form.
    const QString enter = QStringLiteral(
        "document.getElementById('u').value = 'eve'; var p = document.getElementById('p'); p.value = 's3cret';"
        " p.focus(); p.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));"
        " document.getElementById('go').click(); true;");
    const QString asked = QStringLiteral("add %1 eve").arg(GetBaseDomain(SiteUrl("/login")));
    AddAnswer = 2; // Cancel
    // The user answers after 3.7 s; a repeat that reaches the handler while the prompt is open is
    // dropped, and so are those that waited in the queue.
    bool nestedAsked = true;
    DuringPrompt = [&] {
        Ticks += 3700;
        const int before = int(Asked.size());
        Send(Submit(SiteUrl("/login"), Field("u", "user", "text", "eve") + "," + Field("p", "pass", "password", "s3cret")));
        nestedAsked = Asked.size() != before;
        DuringPrompt = nullptr;
    };
    Js(enter);
    PumpUntil([&] { return PostedOfType("formsubmit").size() >= 3; }, 20000);
    ASSERT_EQ(PostedOfType("formsubmit").size(), 3) << Posted.join(u'\n').toStdString();
    EXPECT_EQ(Asked, QStringList{asked});
    EXPECT_FALSE(nestedAsked);

    // Long after, on the same page load, the same log-in again: the user declined it already.
    Later();
    Js(enter);
    PumpUntil([&] { return PostedOfType("formsubmit").size() >= 6; }, 20000);
    ASSERT_EQ(PostedOfType("formsubmit").size(), 6);
    EXPECT_EQ(Asked, QStringList{asked});

    // The page loads anew: offered again, once.
    ASSERT_TRUE(Load(SiteUrl("/login")));
    Later();
    Js(enter);
    PumpUntil([&] { return PostedOfType("formsubmit").size() >= 9; }, 20000);
    EXPECT_EQ(Asked, QStringList({asked, asked}));
    EXPECT_EQ(ByLogin(QStringLiteral("eve")), nullptr);
}

TEST_F(PageMessagesTest, OfferToSaveOffIgnoresSubmitsAndLetsPasskeysFallBack)
{
    OpenDatabase();
    Tab.FixedAddress = kMail;
    Tab.Offer = false;
    const int before = Count();
    QJsonObject r = Send(Submit(kMail, Field("u", "", "text", "zoe") + "," + Field("p", "", "password", "pw")));
    EXPECT_EQ(r["errorName"].toString(), QStringLiteral("EAbort"));
    r = Send(QStringLiteral(R"({"type":"webauthn.create","requestId":4,"publicKey":{"challenge":"AAAA"}})"));
    EXPECT_EQ(r["errorName"].toString(), QStringLiteral("NotAllowedError"));
    EXPECT_EQ(r["errorMessage"].toString(), fl::WinErrorText(fl::WinErrorNotReady));
    Later();
    r = Send(QStringLiteral(R"({"type":"Webauthn.Get","requestId":5,"publicKey":{"challenge":"AAAA"}})"));
    EXPECT_EQ(r["errorName"].toString(), QStringLiteral("NotAllowedError"));
    // "lastuser" is taken all the same.
    Send(QStringLiteral(R"({"type":"lastuser","requestId":6,"url":"https://mail.example.test/x","user":"zoe"})"));
    EXPECT_EQ(Handler->LastUser(), QStringLiteral("zoe"));
    EXPECT_TRUE(Asked.isEmpty());
    EXPECT_EQ(Count(), before);
}

TEST_F(PageMessagesTest, PasskeysThroughAPageServedOverTls)
{
    OpenDatabase();
    Pages["/pk"] = R"(<html><head><title>Keys</title></head><body><script>
        function bytes(s) { return new TextEncoder().encode(s); }
        window.__out = null;
        function done(p) {
          window.__out = null;
          p.then(function (c) { window.__out = 'ok:' + JSON.stringify(c.toJSON()); },
                 function (e) { window.__out = 'err:' + e.name + ':' + e.message; });
        }
        function create(rpId) {
          done(navigator.credentials.create({publicKey: {rp: {id: rpId, name: 'Loop'},
            user: {id: bytes('user-1'), name: 'user', displayName: 'User'}, challenge: bytes('c'.repeat(32)),
            pubKeyCredParams: [{type: 'public-key', alg: -7}], timeout: 3000}}));
        }
        function get() {
          done(navigator.credentials.get({publicKey: {challenge: bytes('g'.repeat(32)), rpId: '127.0.0.1',
            timeout: 3000}}));
        }
        </script></body></html>)";
    ASSERT_TRUE(Load(TlsUrl("/pk")));
    auto run = [&](const QString& call) {
        Js(call);
        return WaitJs(QStringLiteral("window.__out"), 30000).toString();
    };
    const QString challengeC = fl::Base64UrlEncode(QByteArray(32, 'c'));
    const QString challengeG = fl::Base64UrlEncode(QByteArray(32, 'g'));

    // Registration: prompt, stored entry, accepted by the relying party.
    QString out = run(QStringLiteral("create('127.0.0.1')"));
    ASSERT_TRUE(out.startsWith(QLatin1String("ok:"))) << out.toStdString();
    EXPECT_EQ(Asked, QStringList{"add passkey Loop user"});
    const QJsonObject registered = webauthn_peers::RelyingParty(
        {{"op", "register"}, {"rp_id", "127.0.0.1"}, {"challenge", challengeC},
         {"response", QJsonDocument::fromJson(out.mid(3).toUtf8()).object()}});
    ASSERT_TRUE(registered["ok"].toBool()) << registered["error"].toString().toStdString();
    const QString credentialData = registered["credential_data"].toString();
    ASSERT_FALSE(Tab.EntryFp.isEmpty());
    const QString keyFp = Tab.EntryFp;
    EXPECT_EQ(Find(keyFp)->InfoClass(), icPasskey);

    // Sign-in: the assertion the relying party accepts.
    Later();
    out = run(QStringLiteral("get()"));
    ASSERT_TRUE(out.startsWith(QLatin1String("ok:"))) << out.toStdString();
    const QJsonObject signedIn = webauthn_peers::RelyingParty(
        {{"op", "authenticate"}, {"rp_id", "127.0.0.1"}, {"challenge", challengeG}, {"credential_data", credentialData},
         {"response", QJsonDocument::fromJson(out.mid(3).toUtf8()).object()}});
    EXPECT_TRUE(signedIn["ok"].toBool()) << signedIn["error"].toString().toStdString();

    // A second sign-in within 2 s gets the bare echo: no prompt, the page's call fails.
    Ticks += 1500;
    Asked.clear();
    out = run(QStringLiteral("get()"));
    EXPECT_TRUE(out.startsWith(QLatin1String("err:TypeError"))) << out.toStdString();
    EXPECT_TRUE(Asked.isEmpty());

    // Cancel: "AbortError", no fall-back.
    Later();
    SelectAnswer = 2;
    out = run(QStringLiteral("get()"));
    EXPECT_EQ(out, QStringLiteral("err:AbortError:") + fl::WinErrorText(fl::WinErrorRequestAborted));

    // Another site's relying party id: refused before any prompt.
    Later();
    Asked.clear();
    out = run(QStringLiteral("create('example.com')"));
    EXPECT_TRUE(out.startsWith(QLatin1String("err:NotSupportedError"))) << out.toStdString();
    EXPECT_TRUE(Asked.isEmpty());

    // "Browser built-in": the engine's own function answers the page.
    Later();
    AddAnswer = 4;
    Page->Console.clear();
    out = run(QStringLiteral("create('127.0.0.1')"));
    EXPECT_TRUE(Page->Console.contains(QStringLiteral("Native passkey registration canceled, falling back to default")))
        << Page->Console.join(u'|').toStdString();
    EXPECT_FALSE(out.contains(fl::WinErrorText(fl::WinErrorNotReady))) << out.toStdString();

    // A forged log-in for another origin stores nothing.
    Later();
    const int before = Count();
    Js("window.__forged = null; window.flManager.send({type: 'formsubmit', url: 'https://mail.example.test/login',"
       " fields: [{elemId: 'u', name: 'u', elemType: 'text', value: 'mallory'},"
       " {elemId: 'p', name: 'p', elemType: 'password', value: 'x'}]})"
       ".then(function () { window.__forged = 'stored'; }, function (e) { window.__forged = e.name; });");
    EXPECT_EQ(WaitJs("window.__forged").toString(), QStringLiteral("NotAllowedError"));
    EXPECT_EQ(Count(), before);

    SaveAndReopen();
    ASSERT_NE(Find(keyFp), nullptr);
    EXPECT_EQ(Find(keyFp)->ID(), QStringLiteral("Loop key"));
}

TEST_F(PageMessagesTest, TabClosedDuringThePromptAnswersNothingAndStoresNothing)
{
    OpenDatabase();
    Tab.FixedAddress = QStringLiteral("https://closing.example.test/login");
    const int before = Count();
    QPointer<TBrowserChannel> channel = Handler->Channel();
    QSignalSpy replies(channel.data(), &TBrowserChannel::reply);
    // The user closes the tab while the prompt is open: its handler goes away under the prompt.
    DuringPrompt = [this] { Handler.reset(); };
    channel->post(Submit(QStringLiteral("https://closing.example.test/login"),
                         Field("u", "", "text", "gus") + "," + Field("p", "", "password", "pw")));
    EXPECT_EQ(Asked, QStringList{"add example.test gus"});
    EXPECT_EQ(replies.size(), 0);
    EXPECT_EQ(Count(), before);
    // The channel goes once the event loop deletes what was left for it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(channel.isNull());
}
