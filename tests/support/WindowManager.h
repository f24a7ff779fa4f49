#pragma once
// A small EWMH window manager (openbox) started and stopped by a test on the display in $DISPLAY.
#include "platform/flX11AppBar.h"

#include "PumpEvents.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <xcb/xcb.h>

#include <sys/prctl.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>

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
        // It publishes the work area while still starting up, and a map request it reads then can
        // sit unhandled until some later event wakes it. Ready once it has managed a window.
        PumpUntil([] { return fl::X11CardinalProperty(0, "_NET_WORKAREA").size() >= 4; }, 20000);
        return fl::X11CardinalProperty(0, "_NET_WORKAREA").size() >= 4 && ManagesNewWindows();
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

    // Once true, the manager has dealt with every request that reached the server before: it
    // handles them in order, and has just managed a window mapped after them.
    static bool HandledEverythingBefore() { return ManagesNewWindows(); }

private:
    // Maps a 1-pixel dock window (never focused, no strut) until the manager has reparented it,
    // then destroys it and waits until the manager has let it go.
    static bool ManagesNewWindows()
    {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t probe = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        const xcb_atom_t type = Atom(c, "_NET_WM_WINDOW_TYPE");
        const xcb_atom_t dock = Atom(c, "_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, probe, type, XCB_ATOM_ATOM, 32, 1, &dock);
        const auto framed = [&] {
            xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, probe), nullptr);
            const bool r = t && t->parent != screen->root;
            std::free(t);
            return r;
        };
        QElapsedTimer clock;
        clock.start();
        bool managed = false;
        while (!managed && clock.elapsed() < 20000) {
            // Asking again wakes a manager that holds the first request unhandled.
            xcb_map_window(c, probe);
            xcb_flush(c);
            PumpUntil(framed, 100);
            managed = framed();
        }
        xcb_destroy_window(c, probe);
        xcb_flush(c);
        PumpUntil([&] { return !ClientListHas(c, screen->root, probe); }, 10000);
        xcb_disconnect(c);
        return managed;
    }
    static xcb_atom_t Atom(xcb_connection_t* c, const char* name)
    {
        xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = a ? a->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(a);
        return atom;
    }
    static bool ClientListHas(xcb_connection_t* c, xcb_window_t root, xcb_window_t w)
    {
        xcb_get_property_reply_t* p = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, Atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 4096), nullptr);
        bool found = false;
        if (p && p->format == 32) {
            const auto* v = static_cast<const xcb_window_t*>(xcb_get_property_value(p));
            found = std::find(v, v + xcb_get_property_value_length(p) / 4, w) != v + xcb_get_property_value_length(p) / 4;
        }
        std::free(p);
        return found;
    }

    QProcess FProcess;
};
