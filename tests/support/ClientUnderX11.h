#pragma once
// The environment of a real client a test starts on its X server.
#include <QProcessEnvironment>

inline void SetClientUnderX11(QProcessEnvironment& env)
{
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The X platform's own libraries keep a few blocks to the end; the client's code stays covered.
    env.insert(QStringLiteral("LSAN_OPTIONS"),
               QStringLiteral("suppressions=" FL_TEST_DATA_DIR "/../lsan.supp:print_suppressions=0"));
    // Mesa's GLX driver keeps a block from its one-time set-up whose allocation the sanitizer's fast
    // stack walk cannot trace back to it, so no suppression can name it; these tests draw nothing
    // through OpenGL.
    env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
}
