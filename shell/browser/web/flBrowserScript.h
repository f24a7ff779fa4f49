#pragma once
// The scripts every page of the built-in browser gets before its own scripts run: the web channel
// client, the window.chrome.webview stand-in over the channel, and the content script.
#include <QString>
#include <QStringList>

class QWebEnginePage;
class TBrowserChannel;
class TInfo2Item;

// The content script as the program carries it (the resource without its byte-order mark).
QString BrowserContentScript();
// The window.chrome.webview stand-in: postMessage, "message" listeners, posts queued until the
// channel is up.
QString BrowserWebViewShim();
// The three in their order, as one text, for the top document.
QString BrowserPageScript();
// The name the channel object has in the page.
inline constexpr const char* BrowserChannelName = "flHost";

// Registers the channel with the page (main world) and injects the page script at document
// creation into the top document only: frames of the same origin are reached by the content
// script's own frame search, frames of another origin never get the channel or a secret.
void InstallBrowserScripts(QWebEnginePage* page, TBrowserChannel* channel);

// A call of one of the content script's fill functions, every value a JSON string literal:
// "window.flManager.<function>("v1", "v2");".
QString BrowserFillScript(const QString& function, const QStringList& values);
// The fill-out data of an entry for populateFields: "entryId", "fields" (user, password, then the
// custom fields of password and custom entries) and "totp" when given.
QByteArray BrowserFillData(const TInfo2Item& entry, const QString& totp = QString());
// "window.flManager.populateFields(<data>, false);" with every character outside ASCII escaped.
QString BrowserAutocompleteScript(const QByteArray& fillData);
