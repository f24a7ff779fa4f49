/*
 * Draws the keyboard window with the German layout under themes 1 and 2 and passes when each
 * picture of it could be saved as a PNG in /tmp.
 */
#include "services/flTheme.h"
#include "shell/keyboard/VirtualKbd.h"
#include <QApplication>
#include <QPixmap>
#include <gtest/gtest.h>
TEST(ZzScreenshot, LightAndDark)
{
    for (int theme : {1, 2}) {
        ApplyTheme(theme);
        TfrmVirtualKbd kbd(nullptr, nullptr, fl::TKeyboardLayouts::FromNames(QStringLiteral("de")));
        kbd.resize(700, 300);
        kbd.show();
        QApplication::processEvents();
        kbd.Button(3, 0)->click();
        QApplication::processEvents();
        EXPECT_TRUE(kbd.grab().save(QStringLiteral("/tmp/w3m-kbd-%1.png").arg(theme)));
    }
}
