#pragma once
// Copies through the clipboard routine without a notice or a sound, the copy attempts counted
// from nothing. When it goes, the clipboard is cleared as at exit and the hooks are the
// program's again.
#include "shell/flMainFrameClipboard.h"

class QuietClipboard {
public:
    QuietClipboard()
    {
        ClipboardCopyHooks().Notification = [](const QString&) {};
        ClipboardCopyHooks().Sound = [] {};
        ResetCopyAttempts();
    }
    ~QuietClipboard()
    {
        ClearClipboardOnExit();
        ClipboardCopyHooks() = {};
        ResetCopyAttempts();
    }
    QuietClipboard(const QuietClipboard&) = delete;
    QuietClipboard& operator=(const QuietClipboard&) = delete;
};
