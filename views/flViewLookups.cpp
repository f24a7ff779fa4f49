// Look-ups made once for commands over many items.
#include "views/flViewLookups.h"

#include <QChar>
#include <QDeadlineTimer>

#include <algorithm>

QString CaseInsensitiveKey(const QString& text)
{
    // QString's case-insensitive comparison folds unit by unit, a low surrogate together with the
    // high one before it; each folded code point goes in as two units so the key stays exact.
    QString key;
    key.reserve(text.size() * 2);
    char32_t last = 0;
    for (const QChar c : text) {
        char32_t ucs4 = c.unicode();
        if (QChar::isLowSurrogate(ucs4) && QChar::isHighSurrogate(last))
            ucs4 = QChar::surrogateToUcs4(char16_t(last), char16_t(ucs4));
        last = c.unicode();
        const char32_t folded = QChar::toCaseFolded(ucs4);
        key.append(QChar(char16_t(folded >> 16)));
        key.append(QChar(char16_t(folded & 0xFFFF)));
    }
    return key;
}

// ---- free names ----

TUniqueNames::TUniqueNames(const TInfo2Items* list) : FList(list)
{
    if (!list)
        return;
    FTaken.reserve(list->Count());
    for (const auto& item : *list)
        FTaken.insert(CaseInsensitiveKey(item->ID()));
}

bool TUniqueNames::Taken(const QString& key) const { return FTaken.contains(key); }

QString TUniqueNames::Unique(const QString& name, const QString* alsoTaken)
{
    if (!FList)
        return name;
    const QString extra = alsoTaken ? CaseInsensitiveKey(*alsoTaken) : QString();
    const auto isExtra = [&](const QString& key) { return alsoTaken && key == extra; };
    QString key = CaseInsensitiveKey(name);
    if (!Taken(key) && !isExtra(key))
        return name;
    // The same candidates in the same order as GetUniqueEntryName; the ones known taken are skipped.
    int& next = FNext[name];
    bool passedExtra = false;
    for (int n = std::max(next, 2);; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(name).arg(n);
        key = CaseInsensitiveKey(candidate);
        if (Taken(key))
            continue;
        if (isExtra(key)) {
            passedExtra = true;
            continue;
        }
        if (!passedExtra)
            next = n;
        return candidate;
    }
}

void TUniqueNames::Add(const QString& name)
{
    if (FList)
        FTaken.insert(CaseInsensitiveKey(name));
}

// ---- items by fingerprint ----

TFingerLookup::TFingerLookup(std::initializer_list<const TInfo2Items*> roots, bool walkEachTime)
    : FRoots(roots), FWalk(walkEachTime)
{
    if (FWalk)
        return;
    for (const TInfo2Items* list : FRoots)
        if (list)
            Collect(*list);
    if (FWalk)
        FItems.clear();
}

void TFingerLookup::Collect(const TInfo2Items& list)
{
    // The order of FindByFinger: an item, then what lies below it, then the next one.
    for (const auto& owned : list) {
        TInfo2Item* item = owned.get();
        const QString key = CaseInsensitiveKey(item->FingerPrint());
        if (FItems.contains(key)) {
            FWalk = true; // a shared fingerprint: the first one found depends on where items are
            return;
        }
        FItems.insert(key, item);
        if (item->IsSubItemsStored()) {
            Collect(item->SubItems());
            if (FWalk)
                return;
        }
    }
}

bool TFingerLookup::Reachable(const TInfo2Item* item) const
{
    // Up through the folders to one of the lists searched; only a folder's content list has an
    // owner, and FindByFinger looks below folders only.
    for (const TInfo2Item* p = item; p;) {
        const TInfo2Items* list = p->Collection();
        if (!list)
            return false;
        for (const TInfo2Items* root : FRoots)
            if (root == list)
                return true;
        p = list->Owner();
        if (p && !p->IsGroup())
            return false;
    }
    return false;
}

TInfo2Item* TFingerLookup::Find(const QString& finger) const
{
    if (FWalk) {
        for (const TInfo2Items* list : FRoots)
            if (list)
                if (TInfo2Item* item = list->FindByFinger(finger, true))
                    return item;
        return nullptr;
    }
    // Fingerprints are unique and only moved items change place: the one found is still the one,
    // when it still lies in the lists.
    TInfo2Item* item = FItems.value(CaseInsensitiveKey(finger));
    return item && Reachable(item) ? item : nullptr;
}

bool TFingerLookup::Holds(const TInfo2Item* item) const
{
    if (!item)
        return false;
    if (FWalk)
        return Find(item->FingerPrint()) == item;
    return FItems.value(CaseInsensitiveKey(item->FingerPrint())) == item && Reachable(item);
}

// ---- progress ----

std::function<qint64()>& TProgressPacer::Clock()
{
    static std::function<qint64()> clock;
    return clock;
}

bool TProgressPacer::Due(int position, int maximum)
{
    const qint64 now = Clock() ? Clock()() : QDeadlineTimer::current().deadline();
    if (!FStarted || position >= maximum || now - FLast >= FInterval) {
        FStarted = true;
        FLast = now;
        return true;
    }
    return false;
}
