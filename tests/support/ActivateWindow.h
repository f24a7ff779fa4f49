#pragma once
// Gives a window of the client the keyboard as a user's click would: asks again until it is the
// active window, since a request made while another window maps may be passed over.
#include "PumpEvents.h"

#include <QWidget>

inline bool ActivateUntilActive(QWidget& window, int timeoutMs)
{
    PumpUntil(
        [&window] {
            if (window.isActiveWindow()) return true;
            window.activateWindow();
            return false;
        },
        timeoutMs);
    return window.isActiveWindow();
}
