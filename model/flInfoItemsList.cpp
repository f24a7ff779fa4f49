/*
 * Owns the entries of one folder or of the database and keeps two derived things in step with each
 * change: the position each item remembers, which IndexOf relies on, and the database's
 * fingerprint lookup. Additions put the item into FItems first, then call Appended or Moved, then
 * Joined. Removals call Leaving while the item is still in its slot, then erase, call Moved and
 * detach the item. IndexedIn decides whether the lookup covers a list, so changes in detached
 * lists go unreported.
 */
#include "model/flInfoItems.h"

#include "model/flInfoItemsInternal.h"
#include "model/flPassFile.h"
#include "model/flUniqueName.h"

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------------------------
// TInfo2Items

TInfo2Items::TInfo2Items(TInfo2Item* owner, TPassFile* passFile) : FOwner(owner), FPassFile(passFile) {}

TInfo2Items::~TInfo2Items()
{
    Clear();
}

void TInfo2Items::SetPassFile(TPassFile* passFile)
{
    FPassFile = passFile;
    for (const auto& item : FItems)
        item->SetListsPassFile(passFile);
}

QString TInfo2Items::ID() const
{
    return FOwner ? FOwner->ID() : QStringLiteral("TInfo2Items");
}

// A list without an owner answers ID with a fixed name, so a new name is dropped here.
void TInfo2Items::SetID(const QString& name)
{
    if (FOwner)
        FOwner->SetID(name);
}

TInfo2Item* TInfo2Items::Add()
{
    FItems.push_back(std::make_unique<TInfo2Item>(this));
    Appended();
    TInfo2Item* item = FItems.back().get();
    // Written to the field directly and before Joined: ChangeFingerPrint would first take the item
    // out of a lookup it has not entered yet.
    item->FFingerPrint = NewFingerPrint();
    Joined(item, false);
    // The hash names the second password, so a new item starts under that of its folder, or of the
    // database at the top level.
    if (FOwner)
        item->FHash = FOwner->FHash;
    else if (FPassFile)
        item->FHash = FPassFile->Hash;
    return item;
}

TInfo2Item* TInfo2Items::AddEntry(TInfoClass kind)
{
    TInfo2Item* item = Add();
    item->SetInfoClass(kind);
    // One reading serves both dates, so a new entry does not look accessed later than it was
    // created.
    const TDateTime now = CreationTime();
    item->SetCDate(now);
    item->FLastAccessed = now;
    if (FOwner) {
        item->FHash = FOwner->FHash;
        item->FCategory = FOwner->FCategory;
        item->FImportance = FOwner->FImportance;
        item->FTags = FOwner->FTags;
        item->FEDate = FOwner->FEDate;
    }
    return item;
}

TInfo2Item* TInfo2Items::Insert()
{
    // Goes to the front, so all positions shift and Moved gets 0. Unlike Add, nothing here sets a
    // fingerprint or a hash.
    FItems.insert(FItems.begin(), std::make_unique<TInfo2Item>(this));
    Moved(0);
    Joined(FItems.front().get(), false);
    return FItems.front().get();
}

void TInfo2Items::Clear()
{
    if (FItems.empty())
        return;
    if (TPassFile* passFile = IndexedIn(); passFile && passFile->OwnsList(this))
        passFile->FingersStale(); // a whole list goes: cheaper to make the lookup again
    // Items go one by one so that a destructor never sees a half-cleared list.
    while (!FItems.empty()) {
        // Must run before the pop: the lookup drops the item together with everything below it,
        // which needs the item still in place.
        Leaving(FItems.back().get());
        std::unique_ptr<TInfo2Item> item = std::move(FItems.back());
        FItems.pop_back();
        Moved(FItems.size());
        item->FCollection = nullptr;
    }
}

void TInfo2Items::Delete(int index)
{
    // at() throws on a bad index before anything has changed; -1 becomes a huge size_t and is
    // caught too.
    Leaving(FItems.at(static_cast<size_t>(index)).get());
    std::unique_ptr<TInfo2Item> item = std::move(FItems.at(static_cast<size_t>(index)));
    FItems.erase(FItems.begin() + index);
    Moved(static_cast<size_t>(index));
    item->FCollection = nullptr;
}

// Hands ownership to the caller, or returns null when the item is not in this list, leaving the
// list as it was.
std::unique_ptr<TInfo2Item> TInfo2Items::Extract(TInfo2Item* item)
{
    const int index = IndexOf(item);
    if (index < 0)
        return nullptr;
    Leaving(item);
    std::unique_ptr<TInfo2Item> result = std::move(FItems[static_cast<size_t>(index)]);
    FItems.erase(FItems.begin() + index);
    Moved(static_cast<size_t>(index));
    result->FCollection = nullptr;
    // Once detached, the item can no longer reach the database through a list, so it keeps the
    // pointer itself.
    result->FPassFile = FPassFile;
    return result;
}

void TInfo2Items::AddItem(std::unique_ptr<TInfo2Item> item)
{
    // An item that still has a list is refused; Extract clears FCollection and so has to come
    // first.
    if (!item || item->FCollection)
        return;
    item->FCollection = this;
    item->SetListsPassFile(FPassFile);
    FItems.push_back(std::move(item));
    Appended();
    // True because the item may bring a filled sub-list, whose items enter the lookup with it.
    Joined(FItems.back().get(), true);
}

void TInfo2Items::Assign(const TInfo2Items& source)
{
    // Without this test Clear would empty the source before it is copied.
    if (&source == this)
        return;
    Clear();
    FItems.reserve(source.FItems.size());
    for (const auto& item : source.FItems) {
        FItems.push_back(std::make_unique<TInfo2Item>(this));
        Appended();
        // Counted bare first: the copy reports its fingerprint and items below as they come.
        Joined(FItems.back().get(), false);
        item->AssignTo(*FItems.back());
    }
}

void TInfo2Items::Move(int from, int to)
{
    if (from == to)
        return;
    std::unique_ptr<TInfo2Item> item = std::move(FItems.at(static_cast<size_t>(from)));
    FItems.erase(FItems.begin() + from);
    // The target counts in the list without the moved item. With A, B, C, Move(0, 2) leaves B, C
    // and inserts at 2, giving B, C, A; a target of 9 is clamped to 2 as well. Membership stays
    // the same, so the lookup needs no report.
    to = std::clamp(to, 0, Count());
    FItems.insert(FItems.begin() + to, std::move(item));
    Moved(static_cast<size_t>(std::min(from, to)));
}

TPassFile* TInfo2Items::IndexedIn() const
{
    // Below the database's own lists only through folders' sub-lists, as FindItem walks.
    const TInfo2Items* list = this;
    while (const TInfo2Item* owner = list->FOwner) {
        // One broken step is enough for null: an owner that is no folder, holds another sub-list
        // or is in no list itself.
        if (!owner->FIsGroup || owner->FSubItems.get() != list || !owner->FCollection)
            return nullptr;
        list = owner->FCollection;
    }
    TPassFile* passFile = list->FPassFile;
    return passFile && passFile->FFingersLive && passFile->OwnsList(list) ? passFile : nullptr;
}

void TInfo2Items::Joined(TInfo2Item* item, bool tree) const
{
    if (TPassFile* passFile = IndexedIn())
        passFile->FingerIn(item, tree);
}

void TInfo2Items::Leaving(TInfo2Item* item) const
{
    if (TPassFile* passFile = IndexedIn())
        passFile->FingerOut(item, true);
}

void TInfo2Item::SetFingerPrint(const QString& v)
{
    ChangeFingerPrint(v);
}

void TInfo2Item::SetIsGroup(bool v)
{
    ChangeIsGroup(v);
}

void TInfo2Item::ChangeFingerPrint(const QString& v)
{
    // The lookup finds items by fingerprint, so an indexed item leaves under the old value and
    // returns under the new one; swapping these steps would leave the old value behind.
    TPassFile* passFile = FCollection ? FCollection->IndexedIn() : nullptr;
    if (passFile && FCollection->IndexOf(this) < 0)
        passFile = nullptr; // made for the list but not in it
    if (!passFile || FFingerPrint == v) {
        FFingerPrint = v;
        return;
    }
    passFile->FingerOut(this, false);
    FFingerPrint = v;
    passFile->FingerIn(this, false);
}

void TInfo2Item::ChangeIsGroup(bool v)
{
    if (FIsGroup == v)
        return;
    // The items below join or leave what FindItem walks.
    if (FSubItems && FSubItems->Count() > 0 && FCollection)
        if (TPassFile* passFile = FCollection->IndexedIn())
            passFile->FingersStale();
    FIsGroup = v;
}

void TInfo2Items::Appended() const
{
    // Numbers the new last item only if all before it are numbered: with 4 of 5 done it gets
    // position 4. Otherwise the work waits for Renumber.
    if (FPositioned + 1 == FItems.size()) {
        FItems.back()->FPosition = static_cast<int32_t>(FPositioned);
        ++FPositioned;
    }
}

// The first FPositioned items hold their right position, so numbering resumes there instead of at
// 0.
void TInfo2Items::Renumber() const
{
    for (; FPositioned < FItems.size(); ++FPositioned)
        FItems[FPositioned]->FPosition = static_cast<int32_t>(FPositioned);
}

int TInfo2Items::IndexOf(const TInfo2Item* item) const
{
    if (!item || item->FCollection != this)
        return -1;
    // A remembered position counts only if that slot really holds the item, so a stale number
    // cannot mislead. FPositioned must not exceed the list's size, or the slot read here would lie
    // outside it.
    auto at = [&] {
        const int32_t p = item->FPosition;
        return p >= 0 && static_cast<size_t>(p) < FPositioned && FItems[static_cast<size_t>(p)].get() == item;
    };
    if (at())
        return item->FPosition;
    if (FPositioned < FItems.size()) {
        Renumber();
        if (at())
            return item->FPosition;
    }
    // Reached by an item made for this list but not yet put in it.
    return -1;
}

// Ignores case and returns the first match, so of duplicate names the earlier one wins.
TInfo2Item* TInfo2Items::Find(const QString& name) const
{
    for (const auto& item : FItems) {
        if (item->FID.compare(name, Qt::CaseInsensitive) == 0)
            return item.get();
    }
    return nullptr;
}

TInfo2Item* TInfo2Items::FindByDate(TDateTime date) const
{
    // Dates are fractions of a day; rounding to whole milliseconds keeps tiny floating-point
    // differences from spoiling the match. Half a day becomes 43,200,000.
    const auto stamp = [](TDateTime d) { return std::llround(d * fl::kMSecsPerDay); };
    const long long wanted = stamp(date);
    for (const auto& item : FItems) {
        if (stamp(item->FCDate) == wanted)
            return item.get();
    }
    return nullptr;
}

// Searches depth first: a folder is compared before its contents, and its contents before the next
// item.
TInfo2Item* TInfo2Items::FindByFinger(const QString& fingerPrint, bool recursive) const
{
    for (const auto& item : FItems) {
        if (item->FFingerPrint.compare(fingerPrint, Qt::CaseInsensitive) == 0)
            return item.get();
        if (recursive && item->FIsGroup && item->FSubItems) {
            if (TInfo2Item* found = item->FSubItems->FindByFinger(fingerPrint, true))
                return found;
        }
    }
    return nullptr;
}

// The top folder's list asks the database; a list with neither owner nor database allows the
// change.
bool TInfo2Items::CanInsert() const
{
    if (FOwner)
        return FOwner->CanInsert();
    return FPassFile ? FPassFile->CanInsert : true;
}

bool TInfo2Items::CanModify() const
{
    if (FOwner)
        return FOwner->CanModify();
    return FPassFile ? FPassFile->CanModify : true;
}

// Adds to the counters without resetting them, which lets the recursion share them. A document
// counts as an item too: two passwords, a document and a folder with one document give 1 group, 4
// items, 2 documents.
void TInfo2Items::CountBelow(int& groups, int& items, int& documents) const
{
    // Items lie apart in memory: the fields of one a few places on are fetched while this one is
    // counted, so a large folder is not read one cache miss after another.
    constexpr size_t kAhead = 8;
    const size_t n = FItems.size();
    for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) {
            const TInfo2Item* ahead = FItems[i + kAhead].get();
            // The flags lie right after the kind.
            __builtin_prefetch(&ahead->FInfoClass);
        }
        const TInfo2Item* item = FItems[i].get();
        if (item->FIsGroup) {
            ++groups;
            if (item->FSubItems)
                item->FSubItems->CountBelow(groups, items, documents);
        } else {
            ++items;
            if (item->FInfoClass == icDocument)
                ++documents;
        }
    }
}

void TInfo2Items::UpdateItemsCount()
{
    FGroupsCount = FItemsCount = FDocumentsCount = 0;
    CountBelow(FGroupsCount, FItemsCount, FDocumentsCount);
}

QString TInfo2Items::GetUniqueEntryName(const TInfo2Items* list, const QString& name)
{
    if (!list)
        return name;
    // Find ignores case and looks in this list only, so "Mail" is taken if "mail" is here, but not
    // if it is in a sub-folder.
    return UniqueName(name, [list](const QString& n) { return list->Find(n) != nullptr; });
}
