/*
 * Builds the JavaScript texts the built-in browser puts into its pages and connects the host
 * object they talk to. BrowserPageScript joins the web channel client, the shim and the content
 * script; InstallBrowserScripts registers the channel object and injects that text. Registration
 * and shim both take the object's name from BrowserChannelName, so the two sides agree. The fill
 * helpers turn plain values or an entry into calls of the content script and wipe their own
 * working buffers, but the text they return still holds the secrets and is the caller's to wipe.
 */
#include "shell/browser/web/flBrowserScript.h"
#include "shell/browser/web/flBrowserChannel.h"

#include "model/flFields.h"
#include "model/flInfoItems.h"
#include "passkeys/flJson.h"

#include <QFile>
#include <openssl/crypto.h>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace {

// A resource that cannot be opened gives an empty string, so the callers get a shorter script and
// no error.
QString ReadResource(const QString& name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    return QString::fromUtf8(bytes);
}

// The page's scripts may replace JSON, Array or the listeners list later on: the stand-in takes
// its own references at document creation, before any of them runs.
const char* const kShim = R"JS(
(function () {
  'use strict';
  if (window.chrome && window.chrome.webview) return;
  const parse = JSON.parse, stringify = JSON.stringify;
  const listeners = [];
  const queue = [];
  let host = null;
  function deliver(text) {
    let data;
    try { data = parse(text); } catch (e) { return; }
    for (const listener of listeners.slice()) {
      try { listener.call(webview, { type: 'message', data: data }); } catch (e) { console.error(e); }
    }
  }
  const webview = {
    postMessage: function (message) {
      const text = stringify(message);
      if (host) host.post(text); else queue.push(text);
    },
    addEventListener: function (type, listener) {
      if (type === 'message' && typeof listener === 'function' && listeners.indexOf(listener) < 0)
        listeners.push(listener);
    },
    removeEventListener: function (type, listener) {
      const i = listeners.indexOf(listener);
      if (type === 'message' && i >= 0) listeners.splice(i, 1);
    }
  };
  if (!window.chrome) window.chrome = {};
  Object.defineProperty(window.chrome, 'webview', { value: Object.freeze(webview), configurable: false, writable: false });
  if (typeof qt === 'undefined' || !qt.webChannelTransport) return;
  new QWebChannel(qt.webChannelTransport, function (channel) {
    host = channel.objects[%1];
    if (!host) return;
    host.reply.connect(deliver);
    const waiting = queue.splice(0, queue.length);
    for (const text of waiting) host.post(text);
  });
})();
)JS";

} // namespace

QString BrowserContentScript()
{
    // Read at the first call and kept from then on, an empty result of a failed read included.
    static const QString text = ReadResource(QStringLiteral(":/BROWSER_CONTENT_SCRIPT"));
    return text;
}

QString BrowserWebViewShim()
{
    QByteArray name;
    // The name goes in as a quoted literal, so the shim's lookup reads channel.objects["flHost"].
    JsonQuote(name, QString::fromLatin1(BrowserChannelName), true);
    return QString::fromUtf8(kShim).arg(QString::fromLatin1(name));
}

// The local "module" is undefined, so the client's test for a module loader finds nothing of the
// page's. The content script stands after the closing bracket: it runs at top level, once
// window.chrome.webview exists.
QString BrowserPageScript()
{
    // The channel client stays local to this function: the page gets no QWebChannel of ours.
    static const QString text = QStringLiteral("(function () {\nvar module;\n") +
                                ReadResource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + QStringLiteral("\n") +
                                BrowserWebViewShim() + QStringLiteral("})();\n") + BrowserContentScript();
    return text;
}

void InstallBrowserScripts(QWebEnginePage* page, TBrowserChannel* channel)
{
    // The page owns the QWebChannel as its parent. registerObject takes no ownership, so the
    // channel object must be kept alive elsewhere.
    auto* webChannel = new QWebChannel(page);
    webChannel->registerObject(QString::fromLatin1(BrowserChannelName), channel);
    page->setWebChannel(webChannel, QWebEngineScript::MainWorld);

    QWebEngineScript script;
    script.setName(QStringLiteral("flManager"));
    script.setSourceCode(BrowserPageScript());
    // Before the page's own scripts, so that navigator.credentials is ours when the page looks.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // Has to be the same world as in setWebChannel above: qt.webChannelTransport exists only
    // there, and without it the shim queues its posts and does not connect.
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    page->scripts().insert(script);
}

// The function name goes in unescaped and must be a plain identifier. "populateOtp" with the
// values "123456" and "" gives window.flManager.populateOtp("123456", "");
QString BrowserFillScript(const QString& function, const QStringList& values)
{
    QByteArray out = "window.flManager." + function.toLatin1() + '(';
    for (int i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        // Escaped for a JSON string and for a script: U+2028/U+2029 and "</script>" stay inert.
        JsonQuote(out, values[i], true, true);
    }
    out += ");";
    QString script = QString::fromLatin1(out);
    OPENSSL_cleanse(out.data(), size_t(out.size()));
    return script;
}

namespace {

// Indexed by the numeric value of TFieldType, so the order must follow that enumeration. 1 and 11
// both give "password"; a value outside 0 to 11 gives "text".
const char* WebFieldTypeName(TFieldType type)
{
    static const char* const names[] = {"text",    "password", "memo",  "date", "number",     "checkbox",
                                        "decimal", "email",    "url",   "iban", "cardNumber", "password"};
    const int i = int(type);
    return i >= 0 && i < int(sizeof names / sizeof *names) ? names[i] : "text";
}

TJsonNode FillField(const QString& id, const QString& name, const QString& value, const QString& type,
                    const QString& autocomplete)
{
    TJsonNode f = TJsonNode::Object();
    f.Add(QStringLiteral("elemId"), TJsonNode(id));
    f.Add(QStringLiteral("name"), TJsonNode(name));
    f.Add(QStringLiteral("value"), TJsonNode(value));
    f.Add(QStringLiteral("type"), TJsonNode(type));
    f.Add(QStringLiteral("autocomplete"), TJsonNode(autocomplete));
    return f;
}

} // namespace

// The user name and the password are sent even when empty. The one-time code is the caller's: it
// is not read from the entry here.
QByteArray BrowserFillData(const TInfo2Item& entry, const QString& totp)
{
    TJsonNode data = TJsonNode::Object();
    data.Add(QStringLiteral("entryId"), TJsonNode(entry.FingerPrint()));
    TJsonNode fields = TJsonNode::Array();
    const QString user = entry.GetLogin();
    fields.Append(FillField(entry.LoginId(), entry.LoginId(), user,
                            user.contains(QLatin1Char('@')) ? QStringLiteral("email") : QStringLiteral("text"),
                            QStringLiteral("username")));
    fields.Append(FillField(entry.PassId(), entry.PassId(), entry.GetPass(), QStringLiteral("password"),
                            QStringLiteral("current-password")));
    if (entry.InfoClass() == icPassword || entry.InfoClass() == icCustom) {
        const TPswFields& custom = entry.Fields();
        for (int i = 0; i < custom.Count(); ++i) {
            const TPswField* f = custom[i];
            fields.Append(FillField(f->InputId(), f->Name(), f->GetValue(), QString::fromLatin1(WebFieldTypeName(f->Type_())),
                                    QString()));
        }
    }
    data.Add(QStringLiteral("fields"), std::move(fields));
    if (!totp.isEmpty()) data.Add(QStringLiteral("totp"), TJsonNode(totp));
    QByteArray text = data.ToJson(true);
    // Wiped only after ToJson has made its own text of the tree.
    data.WipeStrings();
    return text;
}

QString BrowserAutocompleteScript(const QByteArray& fillData)
{
    // The data is ASCII JSON; "</" is split so that no "</script>" appears in the text.
    QByteArray safe = fillData;
    // A JSON reader takes "\/" as "/", so a value such as "a</b" arrives unchanged.
    safe.replace("</", "<\\/");
    QString script = QStringLiteral("window.flManager.populateFields(%1, false);").arg(QString::fromLatin1(safe));
    OPENSSL_cleanse(safe.data(), size_t(safe.size()));
    return script;
}
