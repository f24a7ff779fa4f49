#pragma once
// A connection to the X11 display ready for synthesized keyboard input (the screen's root window,
// the XTEST and XKB extensions, the core keyboard's XKB device), and small xcb helpers.
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

struct xcb_connection_t;
struct xcb_get_property_reply_t;

namespace fl {

// An xcb reply, freed with the C allocator.
template <class T>
struct TXcbFree {
    void operator()(T* p) const { std::free(p); }
};
template <class T>
using TXcbReply = std::unique_ptr<T, TXcbFree<T>>;

struct TX11InputSession {
    xcb_connection_t* Conn = nullptr;
    uint32_t Root = 0;
    int32_t Device = -1;
};
// Opens the session on $DISPLAY (not in a Wayland session). Empty on success; otherwise why, and
// nothing stays open.
QString OpenX11InputSession(TX11InputSession& session);

// The atom of a name that already exists on the server (XCB_ATOM_NONE otherwise).
uint32_t X11ExistingAtom(xcb_connection_t* conn, const char* name);
// The atom of a name, made on the server when it does not exist yet (XCB_ATOM_NONE on failure).
uint32_t X11InternAtom(xcb_connection_t* conn, const char* name);
// A property of a window read whole (up to 64 KiB); null without atom or window, or on an error.
TXcbReply<xcb_get_property_reply_t> X11ReadProperty(xcb_connection_t* conn, uint32_t window, uint32_t property,
                                                    uint32_t type);
// The values of a 32-bit property (empty for another format or no property).
std::vector<uint32_t> X11Values32(const xcb_get_property_reply_t* reply);

} // namespace fl
