#pragma once
// Entry and folder changes waiting to be shown by a view. A change carries the identity of its
// database and a fingerprint (a folder: its mark), never a pointer; one posted event takes every
// pending change, so a burst of pushed changes costs one pass over the display, not one per change.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QEvent;
class QObject;
class TInfo2Item;
class TInfo2Items;
class TPassFile;

class TViewChangeQueue {
public:
    // The private message number of the posted event.
    static constexpr uint32_t MessageId = 0x1651;

    struct TChange {
        bool Folder;
        QString Database;
        QString Item;
    };
    // What the pending changes name now: each object once, in the order of the changes.
    struct TFound {
        std::vector<TInfo2Item*> Entries;
        std::vector<TInfo2Items*> Folders;
    };

    // The events go to ATarget, which outlives the queue.
    explicit TViewChangeQueue(QObject* ATarget);

    // Queues a change and posts the event unless one is on its way.
    void Post(bool AFolder, const QString& ADatabase, const QString& AItem);
    // The event is the one this queue has on its way (numbers from elsewhere name nothing).
    bool IsOwnEvent(const QEvent& AEvent) const;
    // Takes every pending change; one posted after this goes with the next event.
    std::vector<TChange> Take();
    // Looks the changes up in ADatabase; those of another database (closed, or locked and opened
    // again meanwhile) and those whose object is gone are dropped. AFolderByMark finds a folder's
    // items by its mark.
    static TFound Find(const std::vector<TChange>& AChanges, TPassFile* ADatabase,
                       const std::function<TInfo2Items*(const QString&)>& AFolderByMark);

private:
    QObject* FTarget;
    std::vector<TChange> FPending;
    // The posted event that will take them, null when none is on its way; shared with that event,
    // which clears it when it goes undelivered (and outlives the queue safely).
    std::shared_ptr<const QEvent*> FEvent = std::make_shared<const QEvent*>(nullptr);
};
