#include <gtest/gtest.h>
#include <QByteArray>
#include <QLocale>
#include <clocale>
#include <map>
#include <string>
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

// Puts back what a test changed of the process's environment variables (private homes, display,
// locale variables) and of its C and Qt locales, so that a whole program run in one process
// starts every test as the first one started.
class TRestoreProcessState : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        FEnvironment = Environment();
        const char* c = std::setlocale(LC_ALL, nullptr);
        FCLocale = c ? c : "";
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
    QLocale FLocale;
};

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
    TestApp app(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TRestoreProcessState);
    return RUN_ALL_TESTS();
}
