#pragma once
// A window manager stand-in for a test's virtual X server, on a thread of its own. It announces
// the active window, activates a window asked for through _NET_ACTIVE_WINDOW and a window that is
// mapped, unless that window asked to be shown without the focus (_NET_WM_USER_TIME 0). It
// switches as a real one does, in steps: no active window, the focus to the new one, and only
// after a pause the new active window. Everything it set on the root window goes with it.
#include "X11Atom.h"

#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

class FakeWindowManager {
public:
    explicit FakeWindowManager(int pauseMs) : FPauseMs(pauseMs), FConn(xcb_connect(nullptr, nullptr))
    {
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConn)).data->root;
        FActive = Atom("_NET_ACTIVE_WINDOW");
        FSupported = Atom("_NET_SUPPORTED");
        FUserTime = Atom("_NET_WM_USER_TIME");
        FUserTimeWindow = Atom("_NET_WM_USER_TIME_WINDOW");
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(FConn, FRoot, XCB_CW_EVENT_MASK, &mask);
        const xcb_atom_t supported[] = {FActive, FUserTime};
        xcb_change_property(FConn, XCB_PROP_MODE_REPLACE, FRoot, FSupported, XCB_ATOM_ATOM, 32, 2, supported);
        SetActive(0);
        Sync();
        if (pipe(FWake) != 0) FWake[0] = FWake[1] = -1;
        FThread = std::thread([this] { Run(); });
    }
    ~FakeWindowManager()
    {
        if (FWake[1] >= 0 && write(FWake[1], "x", 1) != 1) FStop = true;
        FStop = true;
        FThread.join();
        for (const int fd : FWake)
            if (fd >= 0) close(fd);
        const uint32_t none = 0;
        xcb_change_window_attributes(FConn, FRoot, XCB_CW_EVENT_MASK, &none);
        xcb_delete_property(FConn, FRoot, FSupported);
        xcb_delete_property(FConn, FRoot, FActive);
        Sync();
        xcb_disconnect(FConn);
    }
    FakeWindowManager(const FakeWindowManager&) = delete;
    FakeWindowManager& operator=(const FakeWindowManager&) = delete;

    // How many maps of the window the manager has dealt with, its activation included.
    int MapsHandled(uint32_t window)
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        const auto it = FMaps.find(window);
        return it == FMaps.end() ? 0 : it->second;
    }

private:
    xcb_atom_t Atom(const char* name) { return InternAtom(FConn, name); }
    void Sync() { std::free(xcb_get_input_focus_reply(FConn, xcb_get_input_focus(FConn), nullptr)); }
    void SetActive(xcb_window_t window)
    {
        xcb_change_property(FConn, XCB_PROP_MODE_REPLACE, FRoot, FActive, XCB_ATOM_WINDOW, 32, 1, &window);
    }
    // The window's last user time: -1 when it sets none.
    int64_t UserTime(xcb_window_t window)
    {
        xcb_window_t holder = window;
        if (auto* r = xcb_get_property_reply(
                FConn, xcb_get_property(FConn, 0, window, FUserTimeWindow, XCB_ATOM_WINDOW, 0, 1), nullptr)) {
            if (xcb_get_property_value_length(r) == 4) holder = *static_cast<xcb_window_t*>(xcb_get_property_value(r));
            std::free(r);
        }
        int64_t time = -1;
        if (auto* r = xcb_get_property_reply(
                FConn, xcb_get_property(FConn, 0, holder, FUserTime, XCB_ATOM_CARDINAL, 0, 1), nullptr)) {
            if (xcb_get_property_value_length(r) == 4) time = *static_cast<uint32_t*>(xcb_get_property_value(r));
            std::free(r);
        }
        return time;
    }
    void Activate(xcb_window_t window)
    {
        SetActive(0);
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(FConn, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_set_input_focus(FConn, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
        Sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(FPauseMs));
        SetActive(window);
        Sync();
    }
    void Handle(xcb_generic_event_t* e)
    {
        switch (e->response_type & ~0x80) {
        case XCB_CLIENT_MESSAGE: {
            const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
            if (m->type == FActive) Activate(m->window);
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
            if (m->event != FRoot || m->override_redirect) break;
            if (UserTime(m->window) != 0) Activate(m->window);
            const std::lock_guard<std::mutex> lock(FMutex);
            ++FMaps[m->window];
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            const auto* u = reinterpret_cast<xcb_unmap_notify_event_t*>(e);
            if (u->event != FRoot) break;
            // The active window went: none is active until the next activation.
            if (auto* r = xcb_get_property_reply(
                    FConn, xcb_get_property(FConn, 0, FRoot, FActive, XCB_ATOM_WINDOW, 0, 1), nullptr)) {
                if (xcb_get_property_value_length(r) == 4 &&
                    *static_cast<xcb_window_t*>(xcb_get_property_value(r)) == u->window) {
                    SetActive(0);
                    Sync();
                }
                std::free(r);
            }
            break;
        }
        default:
            break;
        }
    }
    void Run()
    {
        pollfd fds[2] = {{xcb_get_file_descriptor(FConn), POLLIN, 0}, {FWake[0], POLLIN, 0}};
        while (!FStop) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(FConn)) {
                Handle(e);
                std::free(e);
            }
            if (poll(fds, FWake[0] >= 0 ? 2 : 1, 100) > 0 && (fds[1].revents & POLLIN)) break;
        }
    }

    int FPauseMs;
    xcb_connection_t* FConn;
    xcb_window_t FRoot = 0;
    xcb_atom_t FActive = 0, FSupported = 0, FUserTime = 0, FUserTimeWindow = 0;
    int FWake[2] = {-1, -1};
    std::atomic<bool> FStop{false};
    std::mutex FMutex;
    std::map<uint32_t, int> FMaps;
    std::thread FThread;
};
