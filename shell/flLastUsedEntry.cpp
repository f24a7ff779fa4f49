/*
 * Holds the process's one record, created empty on the first call.
 */
#include "shell/flLastUsedEntry.h"

TLastUsedEntry& LastUsedEntry()
{
    static TLastUsedEntry record;
    return record;
}
