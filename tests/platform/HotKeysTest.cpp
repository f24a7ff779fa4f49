/*
 * Checks that hot keys report themselves unavailable, with a reason, when the environment names a
 * Wayland display or no display at all, and that key codes turn into X11 keysyms. A scoped guard
 * changes the environment and puts the old values back.
 */
#include "platform/flX11HotKeys.h"

#include <gtest/gtest.h>

namespace {

// Sets or clears an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : FName(name), FHad(qEnvironmentVariableIsSet(name)), FOld(qgetenv(name))
    {
        if (value) qputenv(name, value);
        else qunsetenv(name);
    }
    ~ScopedEnv()
    {
        // FHad tells a variable that was unset from one that was set but empty, as FOld is empty
        // for both.
        if (FHad) qputenv(FName, FOld);
        else qunsetenv(FName);
    }

private:
    const char* FName;
    bool FHad;
    QByteArray FOld;
};

} // namespace

TEST(HotKeys, UnavailableWithoutX11SaysSo)
{
    {
        ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
        fl::TX11HotKeys keys;
        EXPECT_FALSE(keys.Available());
        EXPECT_TRUE(keys.Reason().contains("Wayland"));
        EXPECT_FALSE(keys.Register(1, 0xC052));
    }
    {
        ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
        ScopedEnv session("XDG_SESSION_TYPE", nullptr);
        ScopedEnv display("DISPLAY", nullptr);
        fl::TX11HotKeys keys;
        EXPECT_FALSE(keys.Available());
        EXPECT_TRUE(keys.Reason().contains("X11 display"));
        EXPECT_FALSE(keys.Register(1, 0xC052));
    }
}

TEST(HotKeys, ShortcutKeyCodesMapToKeysyms)
{
    // A keysym of 0 stands for no mapping. Function keys keep their distance: 0x87 - 0x70 = 0x17,
    // and 0xFFBE + 0x17 = 0xFFD5.
    struct {
        uint8_t vk;
        uint32_t keysym;
    } cases[] = {{'R', 'r'}, {'7', '7'}, {0x70, 0xFFBE}, {0x87, 0xFFD5}, {0x60, 0xFFB0}, {0x2E, 0xFFFF},
                 {0x20, ' '}, {0xBD, '-'}, {0xDE, '\''}, {0x0D, 0xFF0D}, {0xFF, 0}, {0x00, 0}};
    for (const auto& c : cases) EXPECT_EQ(fl::VirtualKeyToKeysym(c.vk), c.keysym) << int(c.vk);
}
