/*
 * Finds a working way to read the session's idle time and hands it back as an IIdleSource. Each
 * probing factory builds its source, asks it once as a trial and returns null if that fails, so a
 * caller gets a source that has already answered. CreateSystemIdleSource tries X11 before D-Bus.
 * Later queries can still fail; IdleMilliseconds then returns false and leaves its argument
 * untouched.
 */
#include "platform/flIdleTime.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QString>
#include <cstdlib>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

namespace fl {

namespace {

bool WaylandSession()
{
    // XWayland counts only the input its own clients see: no measure of the whole session.
    return qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0 ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Owns the connection it is given and closes it on destruction, so no one else may disconnect it.
class TX11IdleSource final : public IIdleSource {
public:
    TX11IdleSource(xcb_connection_t* conn, xcb_window_t root) : FConn(conn), FRoot(root) {}
    ~TX11IdleSource() override { xcb_disconnect(FConn); }
    bool IdleMilliseconds(uint32_t& ms) override
    {
        // A broken xcb connection does not recover, so from then on the idle time stays unknown.
        if (xcb_connection_has_error(FConn)) return false;
        xcb_screensaver_query_info_reply_t* r =
            xcb_screensaver_query_info_reply(FConn, xcb_screensaver_query_info(FConn, FRoot), nullptr);
        if (!r) return false;
        ms = r->ms_since_user_input;
        std::free(r);
        return true;
    }

private:
    xcb_connection_t* FConn;
    xcb_window_t FRoot;
};

const QString ScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString ScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

class TDBusIdleSource final : public IIdleSource {
public:
    explicit TDBusIdleSource(const QDBusConnection& bus) : FBus(bus) {}
    bool IdleMilliseconds(uint32_t& ms) override
    {
        // A screen saver that hangs must not freeze the window for long.
        const QDBusMessage call = QDBusMessage::createMethodCall(ScreenSaverService, ScreenSaverPath,
                                                                 ScreenSaverService, QStringLiteral("GetSessionIdleTime"));
        const QDBusReply<uint> reply = FBus.call(call, QDBus::Block, 250);
        // An error reply, a time-out or a return value of another type makes the reply invalid.
        if (!reply.isValid()) return false;
        ms = reply.value();
        return true;
    }

private:
    QDBusConnection FBus;
};

} // namespace

std::unique_ptr<IIdleSource> CreateX11IdleSource()
{
    if (WaylandSession() || qEnvironmentVariableIsEmpty("DISPLAY")) return nullptr;
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even when it fails, and xcb_disconnect must still release it.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_screensaver_id);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // DISPLAY=:0.1 gives screenNumber 1, so one step reaches the second screen; rem is 0 if the
    // list ends first, and data must not be read then.
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!ext || !ext->present || !it.rem) {
        xcb_disconnect(c);
        return nullptr;
    }
    auto source = std::make_unique<TX11IdleSource>(c, it.data->root);
    uint32_t probe = 0;
    // The source owns the connection by now, so this return closes it too.
    if (!source->IdleMilliseconds(probe)) return nullptr;
    return source;
}

std::unique_ptr<IIdleSource> CreateDBusIdleSource(const QDBusConnection& bus)
{
    if (!bus.isConnected()) return nullptr;
    auto source = std::make_unique<TDBusIdleSource>(bus);
    uint32_t probe = 0;
    if (!source->IdleMilliseconds(probe)) return nullptr;
    return source;
}

std::unique_ptr<IIdleSource> CreateSystemIdleSource()
{
    if (auto x11 = CreateX11IdleSource()) return x11;
    return CreateDBusIdleSource(QDBusConnection::sessionBus());
}

} // namespace fl
