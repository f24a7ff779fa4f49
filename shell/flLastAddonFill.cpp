/*
 * Keeps one process-wide record of the last filled entry, stamped from a clock that can be
 * replaced.
 */
#include "shell/flLastAddonFill.h"

#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flWait.h"

TLastAddonFill& LastAddonFill()
{
    static TLastAddonFill record;
    return record;
}

std::function<uint32_t()>& AddonFillClock()
{
    static std::function<uint32_t()> clock;
    return clock;
}

uint32_t AddonFillNow()
{
    const auto& clock = AddonFillClock();
    return clock ? clock() : fl::GetTickCount32();
}

void SetLastAddonFillEntry(TInfo2Item* entry)
{
    TLastAddonFill& r = LastAddonFill();
    r.EntryFingerPrint = entry ? entry->FingerPrint() : QString();
    // An entry without a database leaves this fingerprint empty, just as null does.
    const TPassFile* database = entry ? entry->PassFile() : nullptr;
    r.DatabaseFingerPrint = database ? database->FingerPrint : QString();
    // Forgetting stamps the tick too, so a recent tick alone does not mean an entry is recorded.
    r.Tick = AddonFillNow();
}
