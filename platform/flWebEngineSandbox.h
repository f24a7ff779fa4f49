#pragma once
// The web engine ends the whole process (exit code 1, nothing shown) when it cannot put its pages
// into its sandbox: run as root without the sandbox switched off, or where the system lets no
// program make user namespaces. Whatever creates the engine asks here first and, on a refusal,
// shows the reason instead of a page. The client itself never switches the sandbox off.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace fl {

// Why the engine would refuse to start in this process; empty when it can start.
QString WebEngineRefusal();

// Tests put a check of their own in place; an empty one restores the real check.
using TWebEngineRefusalCheck = std::function<QString()>;
void SetWebEngineRefusalCheck(TWebEngineRefusalCheck check);

// The real check from its inputs: the program's arguments, whether QTWEBENGINE_DISABLE_SANDBOX is
// set, the value of QTWEBENGINE_CHROMIUM_FLAGS, the real user id, and whether a process may make a
// user namespace (asked only when needed).
QString WebEngineRefusalFor(const QStringList& arguments, bool disableSandboxSet, const QByteArray& chromiumFlags,
                            unsigned uid, const std::function<bool()>& userNamespaces);

} // namespace fl
