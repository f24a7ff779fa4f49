#pragma once
// The offscreen widget application that the targets around forms make once for the whole run.
#include <QApplication>

namespace fl::fuzz {

// False when the program already runs a core application only (the replay of a plain target).
inline bool OffscreenApplication()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "fl_fuzz";
        static char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv); // for the whole run
    }
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

} // namespace fl::fuzz
