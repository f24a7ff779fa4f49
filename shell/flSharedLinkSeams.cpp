/*
 * Keeps the registered routines and the revealed entry for the whole process. A routine is looked
 * up at each call, so registering has to come before the first use.
 */
#include "shell/flSharedLinkSeams.h"

#include "shell/flRequiredRoutine.h"

namespace {

TSharedLinkRoutines& Routines()
{
    static TSharedLinkRoutines routines;
    return routines;
}

// Only compared, not owned; reset it before the entry is freed, or a new entry at the same address
// would match.
const TInfo2Item* GRevealedEntry = nullptr;

} // namespace

void SetRevealedSharedEntry(const TInfo2Item* entry) { GRevealedEntry = entry; }

bool IsRevealedSharedEntry(const TInfo2Item* entry) { return entry && entry == GRevealedEntry; }

void SetSharedLinkRoutines(TSharedLinkRoutines routines) { Routines() = std::move(routines); }

const TSharedLinkRoutines& SharedLinkRoutines() { return Routines(); }

bool RunCreateSharedLink(IEntryEditingView* view, TInfo2Item* entry)
{
    return RequiredRoutine(Routines().CreateSharedLink, "CreateSharedLink")(view, entry);
}

void ShowSharedDocument(QWidget* owner, const QString& name, const QByteArray& data)
{
    RequiredRoutine(Routines().ShowDocument, "ShowDocument")(owner, name, data);
}
