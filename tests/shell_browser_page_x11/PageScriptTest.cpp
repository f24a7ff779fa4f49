// The content script and its channel in a real page: what the page sends, what reaches the page,
// filling, and what frames of another origin never get.
#include "PageTestEnv.h"

#include "model/flInfoItems.h"
#include "platform/flWinErrors.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QWebChannel>

// The web engine frees some of its objects through a base of another size and leaves blocks of
// libraries it unloads: in this one program those two checks are off.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0:detect_leaks=0";
}

using namespace pagetest;

namespace {

QJsonObject Obj(const QString& json) { return QJsonDocument::fromJson(json.toUtf8()).object(); }

// Records every reply the page's listeners get.
const QByteArray kRecorder = "<script>window.__replies = [];"
                             "window.chrome.webview.addEventListener('message', function (e) {"
                             " window.__replies.push(JSON.stringify(e.data)); });</script>";

class PageScriptTest : public PageTest {};

} // namespace

TEST_F(PageScriptTest, ChannelOffersOneObjectWithOnePostAndOneReply)
{
    const QMetaObject* mo = &TBrowserChannel::staticMetaObject;
    QStringList own;
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) own << QString::fromLatin1(mo->method(i).methodSignature());
    EXPECT_EQ(own, (QStringList{"reply(QString)", "post(QString)"}));
    EXPECT_EQ(mo->propertyCount(), mo->propertyOffset());
    ASSERT_NE(Page->webChannel(), nullptr);
    EXPECT_EQ(Page->webChannel()->registeredObjects().keys(), QStringList{"flHost"});
    // The page's world gets the stand-in and the script, but no QWebChannel of ours.
    Pages["/p"] = "<html><body>x</body></html>";
    ASSERT_TRUE(Load(SiteUrl("/p")));
    EXPECT_EQ(Js("typeof window.chrome.webview.postMessage + typeof window.flManager + typeof QWebChannel").toString(),
              QStringLiteral("functionobjectundefined"));
}

TEST_F(PageScriptTest, ScriptIsInBeforeThePageRunsAndEarlyPostsWaitForTheChannel)
{
    // The page's first script already sees our credentials functions; its post, made before the
    // channel is up, arrives once the channel is.
    Pages["/early"] = "<html><head><script>"
                      "window.__early = String(navigator.credentials.create).indexOf('publicKey') >= 0;"
                      "window.chrome.webview.postMessage({type:'lastuser', requestId: 900,"
                      " url: location.origin + location.pathname, user: 'early'});"
                      "</script></head><body></body></html>";
    ASSERT_TRUE(Load(SiteUrl("/early")));
    EXPECT_TRUE(Js("window.__early").toBool());
    PumpUntil([&] { return !Handler->LastUser().isEmpty(); }, 20000);
    EXPECT_EQ(Handler->LastUser(), QStringLiteral("early"));
    EXPECT_EQ(Handler->LastURL(), SiteUrl("/early"));
    // The script warns and stays single when it is run a second time.
    Js(BrowserContentScript());
    EXPECT_TRUE(Page->Console.contains(QStringLiteral("flManager already initialized.")));
}

TEST_F(PageScriptTest, SubmitDetectionByCaptionFormAndUserField)
{
    Pages["/login"] = "<html><body>"
                      "<form id=f onsubmit='event.preventDefault()'><input id=u name=username type=text value=anna>"
                      "<input id=p name=pw type=password value=secret><input name=hidden type=hidden value=h></form>"
                      "<button id=now>Sign in now</button><button id=go>  Sign In </button>"
                      "<form id=nopass onsubmit='event.preventDefault()'><input type=email name=mail value='bert@example.test'></form>"
                      "<input id=solo name=identifier type=text>"
                      "</body></html>";
    ASSERT_TRUE(Load(SiteUrl("/login")));
    // "Sign in now" is no submit word: nothing is sent.
    Js("document.getElementById('now').click()");
    Js("document.getElementById('go').click()");
    PumpUntil([&] { return !PostedOfType("formsubmit").isEmpty(); }, 20000);
    ASSERT_EQ(PostedOfType("formsubmit").size(), 1) << Posted.join(u'\n').toStdString();
    const QJsonObject submit = Obj(PostedOfType("formsubmit").first());
    EXPECT_EQ(submit["url"].toString(), SiteUrl("/login"));
    const QJsonArray fields = submit["fields"].toArray();
    ASSERT_EQ(fields.size(), 2); // the hidden input is no string input
    EXPECT_EQ(fields[0].toObject()["elemId"].toString(), "u");
    EXPECT_EQ(fields[1].toObject()["value"].toString(), "secret");
    EXPECT_TRUE(fields[1].toObject()["autocomplete"].isNull());

    // A form without password sends the user name only.
    Posted.clear();
    Js("document.getElementById('nopass').requestSubmit()");
    PumpUntil([&] { return !PostedOfType("lastuser").isEmpty(); }, 20000);
    EXPECT_TRUE(PostedOfType("formsubmit").isEmpty());
    EXPECT_EQ(Handler->LastUser(), QStringLiteral("bert@example.test"));

    // Leaving a user-name field sends it.
    Js("var s = document.getElementById('solo'); s.value = 'carl';"
       " s.dispatchEvent(new FocusEvent('focusout', {bubbles: true}));");
    PumpUntil([&] { return Handler->LastUser() == QLatin1String("carl"); }, 20000);
    EXPECT_EQ(Handler->LastUser(), QStringLiteral("carl"));
}

TEST_F(PageScriptTest, RepliesSettleOnceAndTypesAreMatchedWithoutCase)
{
    Pages["/r"] = "<html><head>" + kRecorder + "</head><body></body></html>";
    ASSERT_TRUE(Load(SiteUrl("/r")));
    // An unknown type: the page's call fails with the program's error, named and worded.
    Js("window.__settled = []; window.flManager.send({type: 'nothing'})"
       ".then(function (v) { window.__settled.push('resolved'); },"
       " function (e) { window.__settled.push(e.name + ':' + e.message); });");
    WaitJs("window.__settled.length > 0");
    const QString expected = QStringLiteral("NotSupportedError:") + fl::WinErrorText(fl::WinErrorInvalidData);
    EXPECT_EQ(Js("window.__settled.join('|')").toString(), expected);
    EXPECT_EQ(expected, QStringLiteral("NotSupportedError:The data is invalid."));

    // A request the program answers twice: the first reply settles it, the second is ignored.
    Silent = true;
    Js("window.__twice = []; window.flManager.send({type: 'lastuser'})"
       ".then(function (v) { window.__twice.push('ok'); }, function (e) { window.__twice.push(e.name); });");
    PumpUntil([&] { return Posted.size() >= 2; }, 20000);
    const int id = Obj(Posted.last())["requestId"].toInt();
    Handler->PostWebMessageAsJson(QStringLiteral(R"({"requestId":%1,"errorName":"DataError"})").arg(id));
    Handler->PostWebMessageAsJson(QStringLiteral(R"({"requestId":%1,"credential":{}})").arg(id));
    // Both replies have reached the page once the recorder holds them; the promise settled in between.
    ASSERT_TRUE(WaitJs("window.__replies.length >= 3").toBool());
    EXPECT_EQ(Js("window.__twice.join('|')").toString(), QStringLiteral("DataError"));
    EXPECT_EQ(Js("window.flManager.pending.size").toInt(), 0);
    Silent = false;

    // The type in capitals is handled like its lower-case form.
    Js("window.chrome.webview.postMessage({type: 'LASTUSER', requestId: 77, url: location.origin + location.pathname,"
       " user: 'Caps'})");
    PumpUntil([&] { return Handler->LastUser() == QLatin1String("Caps"); }, 20000);
    EXPECT_EQ(Handler->LastUser(), QStringLiteral("Caps"));
}

TEST_F(PageScriptTest, FillValuesArriveUnchangedInTheRightFramesOnly)
{
    OtherPages["/far"] = "<html><body><input id=far type=text>"
                         "<script>window.addEventListener('message', function () {"
                         " parent.postMessage('far:' + document.getElementById('far').value + ':' +"
                         " (typeof window.flManager) + ':' + (window.chrome && window.chrome.webview ? 'webview' : 'none'), '*');"
                         "});</script></body></html>";
    Pages["/inner"] = "<html><body><form><input id=inner type=text><input id=innerpw type=password></form></body></html>";
    Pages["/fill"] = "<html><body><form><input id=user type=email><input id=pass type=password>"
                     "<input id=pin name=PIN type=text></form>"
                     "<iframe id=same src='/inner'></iframe><iframe id=far src='" + OtherUrl("/far").toUtf8() + "'></iframe>"
                     "<script>window.__far = null; window.addEventListener('message', function (e) {"
                     " if (String(e.data).indexOf('far:') === 0) window.__far = e.data; });</script>"
                     "</body></html>";
    ASSERT_TRUE(Load(SiteUrl("/fill")));
    WaitJs("document.getElementById('same').contentDocument && document.getElementById('same').contentDocument.getElementById('inner')");

    auto fill = [&](const QString& script) {
        std::optional<bool> ok;
        Handler->ExecuteFillScript(script, [&](bool r) { ok = r; });
        PumpUntil([&] { return ok.has_value(); }, 20000);
        return ok.value_or(false);
    };
    const QString hostile = QStringLiteral("a\"b\\c</script><script>x()</script>\u2028d'\u00e9\U0001F600");
    EXPECT_TRUE(fill(BrowserFillScript(QStringLiteral("populatePassword"), {hostile, QStringLiteral("pass")})));
    EXPECT_EQ(Js("document.getElementById('pass').value").toString(), hostile);

    // A same-origin frame is reached by the script's frame search.
    EXPECT_TRUE(fill(BrowserFillScript(QStringLiteral("populateUserName"), {QStringLiteral("inside"), QStringLiteral("inner")})));
    EXPECT_EQ(Js("document.getElementById('same').contentDocument.getElementById('inner').value").toString(),
              QStringLiteral("inside"));
    // A frame of another origin is never filled and has neither script nor channel.
    fill(BrowserFillScript(QStringLiteral("populateOtp"), {QStringLiteral("123456"), QStringLiteral("far")}));
    Js("document.getElementById('far').contentWindow.postMessage('report', '*')");
    EXPECT_EQ(WaitJs("window.__far").toString(), QStringLiteral("far::undefined:none"));

    // "Fill out": user, password and custom fields; a user name with "@" goes as "email".
    TInfo2Item entry(nullptr);
    entry.SetInfoClass(icPassword);
    entry.SetFingerPrint(QStringLiteral("{FILL}"));
    entry.SetLogin(QStringLiteral("dora@example.test"));
    entry.SetLoginId(QStringLiteral("user"));
    entry.SetPass(hostile);
    entry.SetPassId(QStringLiteral("pass"));
    TPswField* pin = entry.Fields().Add();
    pin->SetName(QStringLiteral("PIN"));
    pin->SetValue(QStringLiteral("4711"));
    const QByteArray data = BrowserFillData(entry);
    const QJsonObject parsed = QJsonDocument::fromJson(data).object();
    EXPECT_EQ(parsed["entryId"].toString(), "{FILL}");
    EXPECT_EQ(parsed["fields"].toArray()[0].toObject()["type"].toString(), "email");
    EXPECT_EQ(parsed["fields"].toArray()[2].toObject()["type"].toString(), "text");
    Js("document.getElementById('pass').value = ''");
    EXPECT_TRUE(fill(BrowserAutocompleteScript(data)));
    EXPECT_EQ(Js("[user.value, pass.value, pin.value].join('|')").toString(),
              QStringLiteral("dora@example.test|") + hostile + QStringLiteral("|4711"));
    entry.SetLogin(QStringLiteral("dora"));
    EXPECT_EQ(QJsonDocument::fromJson(BrowserFillData(entry)).object()["fields"].toArray()[0].toObject()["type"].toString(),
              "text");
}

TEST_F(PageScriptTest, FrameOfAnotherOriginNeverHearsTheChannel)
{
    // The frame tries to reach the channel with a client of its own; no reply of the top page may
    // reach it.
    OtherPages["/spy"] = "<html><body><script>"
                         "var report = function (t) { parent.postMessage('spy:' + t, '*'); };"
                         "if (typeof qt === 'undefined' || !qt.webChannelTransport) { report('no-transport'); }"
                         "else { report('transport'); }"
                         "</script></body></html>";
    Pages["/top"] = "<html><head>" + kRecorder + "</head><body><script>window.__spy = [];"
                    "window.addEventListener('message', function (e) {"
                    " if (String(e.data).indexOf('spy:') === 0) window.__spy.push(e.data); });</script>"
                    "<iframe src='" + OtherUrl("/spy").toUtf8() + "'></iframe></body></html>";
    ASSERT_TRUE(Load(SiteUrl("/top")));
    EXPECT_EQ(WaitJs("window.__spy.join('|')").toString(), QStringLiteral("spy:no-transport"));
    // And the top page's own messages go on working.
    Js("window.chrome.webview.postMessage({type: 'other', requestId: 5})");
    EXPECT_TRUE(WaitJs("window.__replies.length > 0").toBool());
}
