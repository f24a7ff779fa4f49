#pragma once
// A small EWMH window manager (openbox) started and stopped by a test on the display in $DISPLAY.
#include "platform/flX11AppBar.h"

#include "../support/PumpEvents.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <xcb/xcb.h>

#include <sys/prctl.h>

#include <csignal>
#include <cstdlib>

// A small EWMH window manager for the length of one test; it dies with the test process.
class WindowManager {
public:
    bool Start()
    {
        FProcess.setProgram(QStringLiteral("openbox"));
        FProcess.setArguments({QStringLiteral("--sm-disable")});
        FProcess.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start();
        if (!FProcess.waitForStarted(10000)) return false;
        // Ready once it publishes the work area.
        PumpUntil([] { return fl::X11CardinalProperty(0, "_NET_WORKAREA").size() >= 4; }, 20000);
        return fl::X11CardinalProperty(0, "_NET_WORKAREA").size() >= 4;
    }
    ~WindowManager()
    {
        if (FProcess.state() == QProcess::NotRunning) return;
        FProcess.terminate();
        if (!FProcess.waitForFinished(5000)) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
        // The next suite on this display finds no manager's leftovers (a stale client list would
        // stand for the windows of the desktop).
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_list_properties_reply_t* list = xcb_list_properties_reply(c, xcb_list_properties(c, root), nullptr);
        if (list) {
            const xcb_atom_t* atoms = xcb_list_properties_atoms(list);
            for (int i = 0; i < xcb_list_properties_atoms_length(list); ++i) {
                xcb_get_atom_name_reply_t* n = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atoms[i]), nullptr);
                if (!n) continue;
                const QByteArray name(xcb_get_atom_name_name(n), xcb_get_atom_name_name_length(n));
                if (name.startsWith("_NET_") || name.startsWith("_OB_")) xcb_delete_property(c, root, atoms[i]);
                std::free(n);
            }
            std::free(list);
        }
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        xcb_disconnect(c);
        // The next test of this process must not find the manager's last work area in Qt's
        // screen either (a bar docking then would sit below a strip that no longer exists).
        PumpUntil([] {
            const QScreen* s = QGuiApplication::primaryScreen();
            return !s || s->availableGeometry() == s->geometry();
        }, 10000);
    }

private:
    QProcess FProcess;
};
