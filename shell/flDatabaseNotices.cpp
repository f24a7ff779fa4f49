/*
 * Keeps the one notifier object, built on first call, that all callers share.
 */
#include "shell/flDatabaseNotices.h"

TDatabaseNotices& DatabaseNotices()
{
    static TDatabaseNotices notices;
    return notices;
}
