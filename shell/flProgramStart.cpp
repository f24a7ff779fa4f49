#include "shell/flProgramStart.h"

#include "platform/flExceptions.h"
#include "platform/flMessages.h"
#include "platform/flProductName.h"
#include "platform/flWait.h"
#include "services/_langman.h"
#include "services/flOptions.h"
#include "services/flUtilities.h"
#include "shell/automation/flAutomationImpl.h"
#include "shell/flMainFrame.h"
#include "shell/flMessageIds.h"
#include "services/flMutex.h"
#include "services/flUtilitiesForms.h"
#include "tools/flOptionsFile.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int HandOverTimeoutMs = 60000; // the running instance may open a database meanwhile

std::atomic<bool> GTerminate{false};
int GSignalPipe[2] = {-1, -1};

void OnTerminateSignal(int) { GTerminate = true; }

// After the start a termination request (log-out, shutdown, kill) ends the session from outside:
// the open dialogs unwind first, then the window closes without a question.
void OnTerminateSignalRunning(int)
{
    const char c = 1;
    (void)!::write(GSignalPipe[1], &c, 1);
}

void CloseOnTerminateSignal(TfrmMain& frmMain)
{
    if (::pipe2(GSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(GSignalPipe[0], QSocketNotifier::Read, &frmMain);
    QObject::connect(notifier, &QSocketNotifier::activated, &frmMain, [&frmMain] {
        char buffer[16];
        while (::read(GSignalPipe[0], buffer, sizeof buffer) > 0) {
        }
        frmMain.EndSession();
    });
    struct sigaction sa {};
    sa.sa_handler = OnTerminateSignalRunning;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

// The top-level handler: every error that reaches the event loop is shown, silent aborts are not.
class TClientApplication : public QApplication {
public:
    using QApplication::QApplication;
    QPointer<TfrmMain> Main;
    bool notify(QObject* receiver, QEvent* e) override
    {
        try {
            return QApplication::notify(receiver, e);
        } catch (const EAbort&) {
        } catch (const std::exception& ex) {
            TfrmMain::ApplicationException(QString::fromUtf8(ex.what()));
        }
        return false;
    }

protected:
    bool event(QEvent* e) override
    {
        // The platform asks the program to end (the session manager's end of the session): it
        // ends as from a termination signal. The program's own quit comes after the close.
        if (e->type() == QEvent::Quit && Main && !Main->IsClosed()) {
            Main->EndSession();
            e->ignore();
            return true;
        }
        return QApplication::event(e);
    }
};

} // namespace

uint32_t StartDelayMilliseconds(const QStringList& parameters)
{
    if (parameters.value(0) != QStringLiteral("-delay")) return 0;
    bool ok = false;
    const int seconds = parameters.value(1).toInt(&ok);
    const uint32_t ms = uint32_t(ok ? seconds : -1) * 1000u;
    return ms >= 1 && ms <= 300000 ? ms : 0;
}

bool IsCommandLineDatabase(const QString& parameter)
{
    return !parameter.isEmpty() && (parameter.contains(QStringLiteral("://")) || QFileInfo(parameter).isFile());
}

QStringList StartParameters(const QStringList& parameters, const QString& startFolder)
{
    QStringList result = parameters;
    if (result.isEmpty() || result[0].isEmpty() || result[0].contains(QStringLiteral("://")) ||
        QDir::isAbsolutePath(result[0]))
        return result;
    const QString path = QDir::cleanPath(QDir(startFolder).absoluteFilePath(result[0]));
    if (QFileInfo(path).isFile()) result[0] = path;
    return result;
}

fl::TInstanceRequest BuildHandOver(const QStringList& parameters)
{
    const QString first = parameters.value(0);
    if (IsCommandLineDatabase(first)) return {WM_COPYDATA, 0, MakeCommandLineBuffer(parameters)};
    const uint32_t w = first == QStringLiteral("-lock") ? 1 : first == QStringLiteral("-unlock") ? 2 : 0;
    return {WM_INSTANCE_COMMAND, w, {}};
}

void ServeHandOver(fl::TInstanceServer& server, TfrmMain& frmMain)
{
    QPointer<TfrmMain> target(&frmMain);
    server.Handler = [target](const fl::TInstanceRequest& r) -> int32_t {
        if (!target) return 0;
        if (r.Msg == WM_COPYDATA) return target->WMCopyData(r.Data);
        if (r.Msg == WM_INSTANCE_COMMAND) return int32_t(fl::SendPrivateMessage(target, WM_INSTANCE_COMMAND, r.WParam));
        return 0;
    };
}

int RunClient(int argc, char** argv)
{
    const QString startFolder = QDir::currentPath();
    // Unit start-up: the data folder, the portable flag and the global containers come first.
    MainFrameUnitInitialization();
    struct TFinalization {
        ~TFinalization() { MainFrameUnitFinalization(); }
    } finalization;

    TClientApplication app(argc, argv);
    SetProgramTitle(fl::kProgramTitle);
    QApplication::setQuitOnLastWindowClosed(false);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const QStringList parameters = StartParameters(arguments, startFolder);

    const QString lockFile = InstanceLockFileName();
    if (lockFile.isEmpty()) return 1;
    fl::TInstanceLock lock;
    switch (lock.Acquire(lockFile)) {
    case fl::TInstanceLock::Failed:
        return 1;
    case fl::TInstanceLock::HeldByOther: {
        // A start at log-on while the client already runs hands nothing over.
        if (arguments.value(0) == QStringLiteral("-delay")) return 0;
        fl::SendInstanceRequest(InstanceSocketPath(), BuildHandOver(parameters), HandOverTimeoutMs);
        return 0;
    }
    case fl::TInstanceLock::Acquired:
        break;
    }

    if (const uint32_t delay = StartDelayMilliseconds(arguments)) {
        std::signal(SIGTERM, OnTerminateSignal);
        std::signal(SIGINT, OnTerminateSignal);
        if (fl::SleepPumping(delay, &GTerminate) == fl::TWaitResult::Aborted) return 0;
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
    }

    // An error that leaves the creation ends in the handler of unhandled exceptions.
    try {
        // The shared data module first (texts, options, language), then the main window; the
        // menus data module is the on-screen keyboard's, made with its first window.
        RegisterOptionsLoader();
        auto storage = std::make_unique<TdmStorage>();
        auto frmMain = std::make_unique<TfrmMain>(parameters);
        if (frmMain->CreationAborted()) return 1;

        // The socket stands for the main window: a later start finds the client through it.
        fl::TInstanceServer server;
        ServeHandOver(server, *frmMain);
        server.Listen(InstanceSocketPath());
        // The automation service of the file tools program; without a session bus the client
        // runs without it ("-comserver" from older callers changes nothing).
        TflApplication automation(QDBusConnection::sessionBus());
        automation.Register();
        QObject::connect(frmMain.get(), &TfrmMain::Closed, &app, &QCoreApplication::quit);
        CloseOnTerminateSignal(*frmMain);
        app.Main = frmMain.get();
        TfrmMain::MessageLoopLevel() = 1;
        const int rc = app.exec();
        TfrmMain::MessageLoopLevel() = 0;
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        // The end of the session left pending by a loop that would not unwind closes now.
        frmMain->FinishSessionEnd();
        server.Close();
        automation.Unregister();
        frmMain.reset();
        storage.reset();
        return rc;
    } catch (const EAbort&) {
        return 1;
    } catch (const std::exception& e) {
        TfrmMain::ApplicationException(QString::fromUtf8(e.what()));
        return 1;
    }
}
