#pragma once
// Helpers the source files of the entries and their lists share.
#include "model/flInfoItems.h"

// The kinds that type user name and password into a window (the others keep no template).
inline bool IsAutoTypeKind(TInfoClass kind)
{
    return kind == icPassword || kind == icCreditCard || kind == icLicense || kind == icECCard || kind == icCustom;
}

// The creation time of new items: the clock's own reading (which keeps the zone offset for a
// second), so that no item is created after a reading of the clock taken right afterwards.
inline TDateTime CreationTime() { return fl::Now(); }
