#pragma once
// Program options the model reads. The options code and the data module set them at start (the
// model never calls up to them); until then they hold their defaults.
#include "platform/flDateTime.h"

struct TModelOptions {
    // Period of the default expiry date of new entries (section "Options", 0..8).
    int ExpiryMode = 0;
    // Auto-type method used for entries whose own method is acDefault (TAutoCompleteMethod ordinal).
    int DefaultACM = 3;
    // Current time as the last access-hours check established it; 0 before any check.
    TDateTime AccessCheckTime = 0;
};

// The one process-wide instance (GUI thread).
TModelOptions& ModelOptions();
