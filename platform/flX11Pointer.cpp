/*
 * Asks the X server which child of the root window contains a screen point.
 */
#include "platform/flX11Pointer.h"
#include "platform/flX11Connection.h"

#include <QtGlobal>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <cstdlib>

namespace fl {

uint32_t X11TopLevelWindowAt(const QPoint& screenPoint)
{
    TX11Connection d;
    if (!d.Conn)
        return 0;
    uint32_t result = 0;
    // Root to root keeps the coordinates; the call serves only for the child in its reply.
    xcb_translate_coordinates_reply_t* r = xcb_translate_coordinates_reply(
        d.Conn, xcb_translate_coordinates(d.Conn, d.Root, d.Root, int16_t(screenPoint.x()), int16_t(screenPoint.y())),
        nullptr);
    if (r) {
        result = r->child;
        std::free(r);
    }
    return result;
}

} // namespace fl
