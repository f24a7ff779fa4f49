#pragma once
// How long the whole desktop session has gone without keyboard or mouse input: from the X
// server's screen-saver extension, else from the session's screen saver over D-Bus. Without
// either the idle rule is off (no source), never guessed.
#include <QDBusConnection>
#include <cstdint>
#include <memory>

namespace fl {

class IIdleSource {
public:
    virtual ~IIdleSource() = default;
    // Milliseconds since the last input anywhere in the session; false when unknown just now.
    virtual bool IdleMilliseconds(uint32_t& ms) = 0;
};

// The X server's count (MIT-SCREEN-SAVER); null on Wayland, without a display or without the
// extension.
std::unique_ptr<IIdleSource> CreateX11IdleSource();
// org.freedesktop.ScreenSaver.GetSessionIdleTime on that bus; null when nobody answers it.
std::unique_ptr<IIdleSource> CreateDBusIdleSource(const QDBusConnection& bus);
// The first of the two that works; null when neither does.
std::unique_ptr<IIdleSource> CreateSystemIdleSource();

} // namespace fl
