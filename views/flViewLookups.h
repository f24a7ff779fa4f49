#pragma once
// Look-ups made once for a command over many items (paste, drop), so that each item costs the
// same however many came before it. Each answers exactly as the model's own walk would.
#include "model/flInfoItems.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <initializer_list>
#include <vector>

// A text folded the way QString::compare(Qt::CaseInsensitive) folds it: two texts give the same
// key exactly when that comparison calls them equal.
QString CaseInsensitiveKey(const QString& text);

// Free names in one folder for many items in a row. Gives what TInfo2Items::GetUniqueEntryName
// gives as long as the folder gains names only through Add and loses none meanwhile.
class TUniqueNames {
public:
    explicit TUniqueNames(const TInfo2Items* list);
    const TInfo2Items* List() const { return FList; }
    // alsoTaken: the name of an item in the folder that Add has not seen (a fresh copy).
    QString Unique(const QString& name, const QString* alsoTaken = nullptr);
    // A name that is now in the folder.
    void Add(const QString& name);

private:
    bool Taken(const QString& key) const;
    const TInfo2Items* FList;
    QSet<QString> FTaken;
    // Per name: every number below it is taken already (the set only grows).
    QHash<QString, int> FNext;
};

// Items by fingerprint in a database's lists, searched in the given order as FindByFinger does.
// Walks the lists once; when two items share a fingerprint, or walkEachTime is set (the lists may
// lose items meanwhile), every look-up walks the lists again as before.
class TFingerLookup {
public:
    TFingerLookup(std::initializer_list<const TInfo2Items*> roots, bool walkEachTime);
    TInfo2Item* Find(const QString& finger) const;
    // True when Find(item's fingerprint) gives this very item.
    bool Holds(const TInfo2Item* item) const;

private:
    void Collect(const TInfo2Items& list);
    bool Reachable(const TInfo2Item* item) const;
    std::vector<const TInfo2Items*> FRoots;
    QHash<QString, TInfo2Item*> FItems;
    bool FWalk = false;
};

// Progress shown for a long run of items: at most every few milliseconds, and always for the
// first and the last one.
class TProgressPacer {
public:
    explicit TProgressPacer(int intervalMs = 50) : FInterval(intervalMs) {}
    bool Due(int position, int maximum);
    // Milliseconds of the clock the pacers read; null: the monotonic clock. Tests drive it.
    static std::function<qint64()>& Clock();

private:
    qint64 FLast = 0;
    bool FStarted = false;
    int FInterval;
};
