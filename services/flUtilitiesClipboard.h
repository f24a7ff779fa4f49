#pragma once
// Handing data to the outside: secrets and server links on the clipboard, the HTML clipboard
// format, web-site icons, and the small JSON and form helpers of the add-on bridge.
#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <array>
#include <cstdint>

class QMimeData;

// ---------------------------------------------------------------------------------------------
// Clipboard

// The MIME entry that tells clipboard managers to keep the content out of their history.
inline const QString PasswordManagerHintMime = QStringLiteral("x-kde-passwordManagerHint");
inline const QByteArray PasswordManagerHintSecret = QByteArrayLiteral("secret");
// The Windows "HTML Format" entry, for consumers (under Wine) that expect it.
inline const QString HtmlFormatMime = QStringLiteral("HTML Format");

// Marks clipboard data as a secret.
void ExcludeFromClipboardHistory(QMimeData* data);
// Puts a secret on the clipboard (never the PRIMARY selection) with the secret hint. The text
// lives in a buffer that is wiped when the clipboard lets go of it.
void CopyTextToClipboard(const QString& text);
// True while the clipboard still holds what CopyTextToClipboard put there.
bool ClipboardHoldsOurText();
// How often the text of our clipboard secret was handed out (to a program pasting it); 0 when
// the clipboard holds something else.
int OurClipboardTextReads();
// Empties the clipboard when it still holds our secret; false when someone else's content is
// there (that content is left alone).
bool ClearClipboardIfOurs();
// ClearClipboardIfOurs after a delay; a new call replaces a pending one.
void ClearClipboardAfter(int milliseconds);
// Test hook: sees the secret's buffer after its wipe, just before it is released.
using TClipboardWipeProbe = void (*)(const QChar* buffer, qsizetype length);
void SetClipboardWipeProbeForTest(TClipboardWipeProbe probe);

// The complete "HTML Format" byte text (header with byte offsets, then the document) for an
// HTML fragment, in the ANSI code page.
QByteArray BuildHtmlClipboardData(const QString& fragment);
// A shared link as text, as HTML (text/html) and in "HTML Format"; the HTML targets the web form
// of the link (https, web port 8714 in place of the sign-on settings' server port).
void CopyServerLinkToClipboard(const QString& link);
QString ServerLinkWebForm(const QString& link);

// Key names of auto-type sequences with the Windows virtual-key codes the sequences use.
struct TVirtualKeyRec {
    const char* Caption;
    uint8_t bVk;
    uint32_t dwFlags; // 1: extended key
};
const std::array<TVirtualKeyRec, 11>& VirtualKeys();

// ---------------------------------------------------------------------------------------------
// Web-site icons

// Address of the favicon service (scheme and host, no path); a setting.
inline const QString DefaultFaviconServiceURL = QStringLiteral("https://t1.gstatic.com");
void SetFaviconServiceURL(const QString& url);
QString FaviconServiceURL();
// The request URL for a web address.
QString FaviconRequestURL(const QString& webAddress);
// Downloads the icon into the file (replaced); false with the error text on any failure. The
// file may stay behind (possibly empty) on failure.
bool DownloadFavicon(const QString& webAddress, const QString& fileName, QString& errorText);

// ---------------------------------------------------------------------------------------------
// Add-on bridge helpers

// "text", "email", "password", "tel", "url" (any case).
bool IsTextInputType(const QString& type);
// Replace the member of that name or add it.
void JsonSetString(QJsonObject& object, const QString& name, const QString& value);
void JsonSetInteger(QJsonObject& object, const QString& name, qint64 value);
void JsonSetValue(QJsonObject& object, const QString& name, const QJsonValue& value);
