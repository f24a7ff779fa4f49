#include <gtest/gtest.h>
#include <QByteArray>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#ifdef FL_TEST_GUI
#include <QApplication>
using TestApp = QApplication;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

// Sanitizer options of every suite, whoever starts it (CTest, discovery, by hand); the
// environment still overrides them.
extern "C" const char* __lsan_default_options()
{
    return "suppressions=" FL_LSAN_SUPPRESSIONS ":print_suppressions=0";
}
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

namespace {

// CTest runs many tests in one process, so a hung test is ended here, named, instead of taking its
// whole group down at CTest's time-out without saying which test hung. FL_TEST_TIMEOUT in the
// environment overrides the built-in seconds (0: no limit).
class TestWatchdog : public ::testing::EmptyTestEventListener {
public:
    explicit TestWatchdog(int seconds) : FSeconds(seconds), FThread([this] { Run(); }) {}
    ~TestWatchdog() override
    {
        {
            std::lock_guard lock(FMutex);
            FStop = true;
        }
        FWake.notify_all();
        FThread.join();
    }

    void OnTestStart(const ::testing::TestInfo& info) override
    {
        std::lock_guard lock(FMutex);
        FName = std::string(info.test_suite_name()) + "." + info.name();
        FDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(FSeconds);
        FRunning = true;
        FWake.notify_all();
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        std::lock_guard lock(FMutex);
        FRunning = false;
    }

private:
    void Run()
    {
        std::unique_lock lock(FMutex);
        while (!FStop) {
            if (!FRunning) {
                FWake.wait(lock);
                continue;
            }
            const auto deadline = FDeadline;
            if (FWake.wait_until(lock, deadline) == std::cv_status::timeout && FRunning && !FStop &&
                FDeadline == deadline) {
                std::string text = "[  TIMEOUT ] " + FName + " did not end within " + std::to_string(FSeconds) + " s\n";
                (void)!::write(STDOUT_FILENO, text.data(), text.size());
                std::fflush(nullptr);
                ::_exit(1);
            }
        }
    }

    const int FSeconds;
    std::mutex FMutex;
    std::condition_variable FWake;
    std::string FName;
    std::chrono::steady_clock::time_point FDeadline;
    bool FRunning = false;
    bool FStop = false;
    std::thread FThread;
};

// Puts back what a test changed of the process's environment variables (private homes, display,
// locale variables), of its working folder and of its C and Qt locales, so that a whole program
// run in one process starts every test as the first one started.
class TRestoreProcessState : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        FEnvironment = Environment();
        const char* c = std::setlocale(LC_ALL, nullptr);
        FCLocale = c ? c : "";
        char dir[4096];
        FDirectory = ::getcwd(dir, sizeof dir) ? dir : "";
        FLocale = QLocale();
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        const std::map<std::string, std::string> now = Environment();
        for (const auto& [name, value] : now)
            if (!FEnvironment.count(name)) qunsetenv(name.c_str());
        for (const auto& [name, value] : FEnvironment) {
            const auto it = now.find(name);
            if (it == now.end() || it->second != value) qputenv(name.c_str(), QByteArray::fromStdString(value));
        }
        const char* c = std::setlocale(LC_ALL, nullptr);
        if (!FCLocale.empty() && (!c || FCLocale != c)) std::setlocale(LC_ALL, FCLocale.c_str());
        if (QLocale() != FLocale) QLocale::setDefault(FLocale);
        // A test that worked in a folder of its own and removed it leaves the next one nowhere.
        if (!FDirectory.empty()) (void)!::chdir(FDirectory.c_str());
    }

private:
    static std::map<std::string, std::string> Environment()
    {
        std::map<std::string, std::string> env;
        for (char** e = environ; e && *e; ++e) {
            const std::string entry(*e);
            const size_t eq = entry.find('=');
            if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        return env;
    }
    std::map<std::string, std::string> FEnvironment;
    std::string FCLocale;
    std::string FDirectory;
    QLocale FLocale;
};

int WatchdogSeconds()
{
    if (const char* value = std::getenv("FL_TEST_TIMEOUT"))
        return std::atoi(value);
#ifdef FL_TEST_TIMEOUT
    return FL_TEST_TIMEOUT;
#else
    return 0;
#endif
}

} // namespace

// Every suite gets an application object so that Qt's event loop and timers work; GUI suites
// (fl_test ... GUI) get a widget application on the offscreen platform.
int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    ::testing::InitGoogleTest(&argc, argv);
#ifdef FL_TEST_GUI
    // Test discovery runs without the test environment: no display means offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
#ifdef FL_TEST_GUI
    // A child process that loads the web engine's module after the start needs what the client's
    // main sets up front.
    if (qEnvironmentVariableIsSet("FL_TEST_SHARE_GL_CONTEXTS"))
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
    TestApp app(argc, argv);
    // Qt keeps the file dialog's columns, places and history in the user's settings: each process
    // keeps its own, so no test reads what an earlier run left there, and the user's stay untouched.
    const QTemporaryDir toolkitSettings;
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, toolkitSettings.path());
    ::testing::UnitTest::GetInstance()->listeners().Append(new TRestoreProcessState);
    if (const int seconds = WatchdogSeconds(); seconds > 0)
        ::testing::UnitTest::GetInstance()->listeners().Append(new TestWatchdog(seconds));
    return RUN_ALL_TESTS();
}
