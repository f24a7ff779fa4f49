#include "platform/flWebEngineSandbox.h"
#include "platform/flLanguageData.h"

#include <QCoreApplication>
#include <cerrno>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fl {

namespace {

TWebEngineRefusalCheck& Check()
{
    static TWebEngineRefusalCheck check;
    return check;
}

// As the engine asks before it starts its first page: a child in a user namespace of its own.
// The child only calls unshare and _exit, which is safe after a fork of a threaded program.
bool CanMakeUserNamespace()
{
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) _exit(unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

QString WebEngineRefusalFor(const QStringList& arguments, bool disableSandboxSet, const QByteArray& chromiumFlags,
                            unsigned uid, const std::function<bool()>& userNamespaces)
{
    // The sandbox switched off (by whoever starts the program): the engine starts.
    if (disableSandboxSet) return QString();
    const QStringList flags = QString::fromLocal8Bit(chromiumFlags).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (flags.contains(QLatin1String("--no-sandbox")) || arguments.contains(QLatin1String("--no-sandbox"))) return QString();
    if (uid == 0)
        return LangText("flWebEngineSandbox", "txtRootUser");
    if (userNamespaces && !userNamespaces())
        return LangText("flWebEngineSandbox", "txtNoSandbox");
    return QString();
}

QString WebEngineRefusal()
{
    if (const TWebEngineRefusalCheck& check = Check()) return check();
    // What the system allows does not change while the program runs: asked once.
    static int namespaces = -1;
    return WebEngineRefusalFor(QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList(), qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"),
                               qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), getuid(), [] {
                                   if (namespaces < 0) namespaces = CanMakeUserNamespace() ? 1 : 0;
                                   return namespaces == 1;
                               });
}

void SetWebEngineRefusalCheck(TWebEngineRefusalCheck check) { Check() = std::move(check); }

} // namespace fl
