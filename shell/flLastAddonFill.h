#pragma once
// The entry last handed out for filling (by the add-on's form-loading command or a find-and-fill
// hot key) and the tick of that moment. A log-in captured soon after with the same user name is
// offered as an update of that entry. Kept by fingerprint, never by pointer: the entry may be
// deleted or its database closed meanwhile.
#include <QString>
#include <cstdint>
#include <functional>

class TInfo2Item;

struct TLastAddonFill {
    QString EntryFingerPrint; // LastAddonFillEntry; empty: none
    QString DatabaseFingerPrint;
    uint32_t Tick = 0; // LastAddonFillTick
};

TLastAddonFill& LastAddonFill();
// Remembers the entry (null forgets it) with the current tick.
void SetLastAddonFillEntry(TInfo2Item* entry);
// The 32-bit millisecond tick these records use; tests set a clock of their own (empty: the
// monotonic tick of the platform).
std::function<uint32_t()>& AddonFillClock();
uint32_t AddonFillNow();
