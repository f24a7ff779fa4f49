#include <gtest/gtest.h>
#include <clocale>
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
    return RUN_ALL_TESTS();
}
