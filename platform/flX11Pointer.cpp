#include "platform/flX11Pointer.h"

#include <QtGlobal>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <cstdlib>

namespace fl {

uint32_t X11TopLevelWindowAt(const QPoint& screenPoint)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return 0;
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    uint32_t result = 0;
    if (!xcb_connection_has_error(c)) {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        if (it.rem) {
            const xcb_window_t root = it.data->root;
            xcb_translate_coordinates_reply_t* r = xcb_translate_coordinates_reply(
                c, xcb_translate_coordinates(c, root, root, int16_t(screenPoint.x()), int16_t(screenPoint.y())),
                nullptr);
            if (r) {
                result = r->child;
                std::free(r);
            }
        }
    }
    xcb_disconnect(c);
    return result;
}

} // namespace fl
