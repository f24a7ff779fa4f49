/*
 * Gathers changes and hands them over in batches through a single posted event. Post stores a
 * change and sends an event only when the shared slot is empty; the receiver recognizes it with
 * IsOwnEvent, empties the queue with Take and resolves the names with Find. Take frees the slot,
 * so later changes post a new event.
 */
#include "views/flViewChangeQueue.h"

#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flMessages.h"

#include <QCoreApplication>
#include <QSet>

namespace {
// The one posted event that takes every pending change of its queue. When it goes undelivered
// (the target's events removed), its end lets the next change post another.
class TViewChangesEvent : public fl::TPrivateMessageEvent {
public:
    explicit TViewChangesEvent(std::weak_ptr<const QEvent*> slot)
        : TPrivateMessageEvent(TViewChangeQueue::MessageId, 0, 0), Slot(std::move(slot))
    {
    }
    ~TViewChangesEvent() override
    {
        // After Take the slot may already name a newer event, so only the event still recorded
        // there may clear it. The lock fails once the queue is gone.
        if (const auto slot = Slot.lock(); slot && *slot == this)
            *slot = nullptr;
    }
    const std::weak_ptr<const QEvent*> Slot;
};
} // namespace

TViewChangeQueue::TViewChangeQueue(QObject* ATarget) : FTarget(ATarget) {}

void TViewChangeQueue::Post(bool AFolder, const QString& ADatabase, const QString& AItem)
{
    FPending.push_back({AFolder, ADatabase, AItem});
    if (*FEvent)
        return;
    // The slot is filled before posting, so an event destroyed at once can still clear it.
    auto* event = new TViewChangesEvent(FEvent);
    *FEvent = event;
    QCoreApplication::postEvent(FTarget, event);
}

bool TViewChangeQueue::IsOwnEvent(const QEvent& AEvent) const
{
    // The slot is tested first, because a foreign event casts to null and would equal an empty
    // slot.
    return *FEvent && dynamic_cast<const TViewChangesEvent*>(&AEvent) == *FEvent;
}

std::vector<TViewChangeQueue::TChange> TViewChangeQueue::Take()
{
    *FEvent = nullptr;
    std::vector<TChange> changes;
    // Swapping leaves the pending list empty for changes posted while the caller handles these.
    changes.swap(FPending);
    return changes;
}

TViewChangeQueue::TFound TViewChangeQueue::Find(const std::vector<TChange>& AChanges, TPassFile* ADatabase,
                                                const std::function<TInfo2Items*(const QString&)>& AFolderByMark)
{
    TFound found;
    if (!ADatabase)
        return found;
    QSet<const TInfo2Item*> seenEntries;
    QSet<const TInfo2Items*> seenFolders;
    for (const TChange& change : AChanges) {
        if (change.Database.isEmpty() || change.Database != ADatabase->FingerPrint)
            continue;
        if (change.Folder) {
            TInfo2Items* collection = AFolderByMark(change.Item);
            if (collection && !seenFolders.contains(collection)) {
                seenFolders.insert(collection);
                found.Folders.push_back(collection);
            }
        } else {
            TInfo2Item* item = ADatabase->FindItem(change.Item);
            if (item && !seenEntries.contains(item)) {
                seenEntries.insert(item);
                found.Entries.push_back(item);
            }
        }
    }
    return found;
}
