#pragma once
// The atom of a name on a test's own X connection; XCB_ATOM_NONE when the server has none.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

inline xcb_atom_t InternAtom(xcb_connection_t* conn, const char* name, bool onlyIfExists = false)
{
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(conn, xcb_intern_atom(conn, onlyIfExists, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return atom;
}
