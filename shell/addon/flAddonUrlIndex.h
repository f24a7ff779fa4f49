#pragma once
// Address matching for the add-on commands without decrypting every entry's address per request.
// Each database view keeps, per entry, a fingerprint of its normalised address next to a copy of the
// stored (protected) address it was made from; an entry whose stored address changed in any way is
// decrypted again, one that went is forgotten on the next full walk, and the whole index goes with
// the view or when the view shows another database.
#include "model/flInfoItems.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class IDatabaseView;
class TPassFile;

// The fingerprint of an address: equal for addresses that SameURL takes for the same.
size_t AddonUrlKey(const QString& url);

class TAddonUrlIndex {
public:
    struct TSlot {
        const TInfo2Item* Item = nullptr;
        std::unique_ptr<TStoredTexts> Stored; // only the address slot; null until known
        size_t Key = 0;
        bool HasMain = false;
    };
    // The index of the view's database; null for a view that cannot hold one.
    static TAddonUrlIndex* Of(IDatabaseView* view);
    ~TAddonUrlIndex();

    // The entries come in the order of the walks (depth first): as long as the database keeps
    // its shape, each one is found at the next place without any lookup.
    const TSlot& SlotOf(const TInfo2Item* item);
    void BeginWalk();
    // The walk met every entry: what it did not meet is gone.
    void EndWalk();

private:
    void Clear();
    // The order a diverged walk found becomes the order of the next walks.
    void TakeNewOrder();
    TPassFile* FDatabase = nullptr;
    std::vector<TSlot> FOrder;
    size_t FCursor = 0;
    // Once an entry is not where the last walk had it: the places of the last walk, and the
    // order this walk finds.
    bool FDiverged = false;
    std::unordered_map<const TInfo2Item*, size_t> FPlaceOf;
    std::vector<TSlot> FNew;
    friend class TAddonUrlIndexHolder;
};

// One requested address, matched as TInfo2Item::IsURLMatches and SameURL would.
class TAddonUrlMatcher {
public:
    // A walk over the view's database begins.
    TAddonUrlMatcher(const QString& url, IDatabaseView* view);
    bool IsURLMatches(const TInfo2Item* item);
    bool SameURL(const TInfo2Item* item);
    // The walk reached every entry: what it did not meet is gone.
    void WalkComplete();

private:
    TURLMatchAddress FAddress;
    size_t FKey;
    TAddonUrlIndex* FIndex;
};
