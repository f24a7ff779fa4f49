/*
 * Keeps a password database in memory: item lists for entries, recycle bin and templates,
 * settings, access rights, and the checks that remove leftover documents from its archive or
 * folder. Items are found by fingerprint either by walking the lists or through a case-folded
 * lookup, which is built on demand, kept current by FingerIn and FingerOut and dropped when stale.
 * A separate index covers the main list and takes in queued items when it is first needed. Access
 * rights are worked out from permission records, after which ApplyAccessRights removes from memory
 * the items the user may not use.
 */
#include "model/flPassFile.h"
#include "platform/flLanguageData.h"

#include "model/FileFunctions.h"
#include "model/flDatabaseFiles.h"
#include "model/flModelUtils.h"
#include "model/flProtectedValues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <algorithm>
#include <zip.h>

namespace {

// Process-wide moment against which ApplyAccessRights tests the permission records and the access
// limit; while it is 0 the limit test is skipped.
TDateTime gAccessCheckTime = 0;

// "fingerprint=flags" lines as a lookup by upper-case fingerprint.
QHash<QString, uint32_t> FlagLines(const QStringList& lines)
{
    QHash<QString, uint32_t> map;
    map.reserve(lines.size());
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).toUpper();
        // The first line of a fingerprint wins. A value that is not a number counts as 0.
        if (!map.contains(key))
            map.insert(key, line.mid(eq + 1).trimmed().toUInt());
    }
    return map;
}

// Merges "fingerprint=flags" lines into target: new fingerprints add the whole line, known ones
// OR their flags.
void MergeFlagLines(QStringList& target, const QStringList& lines)
{
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString finger = eq < 0 ? line : line.left(eq);
        const uint32_t flags = eq < 0 ? 0 : line.mid(eq + 1).trimmed().toUInt();
        bool found = false;
        for (QString& existing : target) {
            const qsizetype e = existing.indexOf(QLatin1Char('='));
            if (e < 0 || existing.left(e).compare(finger, Qt::CaseInsensitive) != 0)
                continue;
            const uint32_t merged = existing.mid(e + 1).trimmed().toUInt() | flags;
            // "AB12=1" merged with "ab12=4" becomes "AB12=5": the spelling already in the list
            // stays.
            existing = existing.left(e + 1) + QString::number(merged);
            found = true;
            break;
        }
        if (!found)
            target.append(line);
    }
}

// Visits a folder before what it holds, and goes down into folders only, not into the history of
// entries. The callback must not add or remove items in the list being walked, since that would
// break the iteration.
template <typename F>
void ForEachItem(const TInfo2Items& list, const F& f)
{
    for (const auto& item : list) {
        f(item.get());
        if (item->IsGroup())
            ForEachItem(item->SubItems(), f);
    }
}

bool ContainsInsensitive(const QStringList& list, const QString& text)
{
    return std::any_of(list.begin(), list.end(),
                       [&text](const QString& s) { return s.compare(text, Qt::CaseInsensitive) == 0; });
}

// Gathers the names both validation methods have to keep; a stored document whose name is not
// gathered gets deleted.
void CollectDocumentNames(const TInfo2Items& list, QStringList& names)
{
    ForEachItem(list, [&names](const TInfo2Item* item) {
        if (!item->IsGroup() && item->InfoClass() == icDocument)
            names.append(item->GetDocumentNameInDB());
    });
}

// Length of the list as text: every line followed by CR LF.
qsizetype ListTextLength(const QStringList& list)
{
    // The lines "ab" and "c" give 4 + 3 = 7.
    qsizetype n = 0;
    for (const QString& line : list)
        n += line.size() + 2;
    return n;
}

void ClearCustomImage(TInfo2Item* item)
{
    if (!item->ImageCustom())
        return;
    item->SetImageCustom(false);
    item->SetImageName(QString());
    item->SetImageIndex(-1);
}

} // namespace

TDateTime AccessCheckTime()
{
    return gAccessCheckTime;
}

void SetAccessCheckTime(TDateTime value)
{
    gAccessCheckTime = value;
}

TPassFile::TPassFile()
    : LastModified(fl::Now()), FPasswords(nullptr, this), FTrashCan(nullptr, this), FInfoTemplates(nullptr, this)
{
    FTrashCan.SetIsTrash(true);
    // A database made in code has its fingerprint before anyone derives a key from it: the
    // fingerprint is the PBKDF2 salt, so a header written without one could not be opened again.
    FingerPrint = NewFingerPrint();
}

TPassFile::~TPassFile()
{
    // The lists report their items leaving while the lookup is kept; it goes first.
    FFingersLive = false;
    FInfoTemplates.Clear();
    FTrashCan.Clear();
    FPasswords.Clear();
}

// lines may be the list itself, as the rest works on list alone. Sorting puts spellings that
// differ only in case side by side, which std::unique needs to find them; which spelling survives
// is not fixed.
void TPassFile::SetSortedList(QStringList& list, const QStringList& lines)
{
    list = lines;
    std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    list.erase(std::unique(list.begin(), list.end(),
                           [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }),
               list.end());
}

// An item may hold several lines: one with the lines " Bank ", "" and "Mail" gives "Bank" and
// "Mail". Trimming takes off spaces and the control characters below them. The result is built
// apart and stored at the end, so items may be the same list.
void TPassFile::SetNameList(QStringList& list, const QStringList& items)
{
    QStringList names;
    names.reserve(items.size());
    const auto blank = [](QChar c) { return c.unicode() <= u' '; };
    for (const QString& item : items) {
        for (const QString& line : SplitLines(item)) {
            qsizetype b = 0, e = line.size();
            while (b < e && blank(line[b])) ++b;
            while (e > b && blank(line[e - 1])) --e;
            if (e > b) names.append(line.mid(b, e - b));
        }
    }
    SetSortedList(list, names);
}

// Gives a freshly read database what other methods count on: a fingerprint, the default template
// and a recycle bin within its limit. The last step can set Modified, so a database may count as
// changed right after loading.
void TPassFile::Loaded()
{
    if (FingerPrint.isEmpty())
        FingerPrint = NewFingerPrint();
    if (!ContainsInsensitive(Templates, kDefaultAutoTypeTemplate))
        Templates.prepend(kDefaultAutoTypeTemplate);
    ApplyRecycleBinSettings();
}

// Makes the key of the FFingers lookup, so that fingerprints differing only in case share one
// slot. ASCII text without capitals is returned as it is, ASCII with capitals takes a short loop
// ("AB-12" becomes "ab-12"), and other text goes through Unicode folding.
QString FingerPrintKey(const QString& fingerPrint)
{
    const char16_t* p = reinterpret_cast<const char16_t*>(fingerPrint.utf16());
    const qsizetype n = fingerPrint.size();
    qsizetype i = 0;
    bool upper = false;
    while (i < n && p[i] < 0x80) {
        upper = upper || (p[i] >= u'A' && p[i] <= u'Z');
        ++i;
    }
    if (i == n) {
        if (!upper)
            return fingerPrint; // shared: nothing folds
        // Plain ASCII (every fingerprint the program makes): A-Z is all that folds.
        QString key(n, Qt::Uninitialized);
        char16_t* out = reinterpret_cast<char16_t*>(key.data());
        for (qsizetype k = 0; k < n; ++k)
            out[k] = p[k] >= u'A' && p[k] <= u'Z' ? char16_t(p[k] + 32) : p[k];
        return key;
    }
    // The leading part that does not change is copied in one go; folding starts at the first
    // capital or non-ASCII character.
    i = 0;
    while (i < n && p[i] < 0x80 && !(p[i] >= u'A' && p[i] <= u'Z'))
        ++i;
    // Simple folding, one code point at a time, as the comparison without regard to case does.
    QString key;
    key.reserve(n);
    key.append(QStringView(p, i));
    while (i < n) {
        char32_t c = p[i];
        // A surrogate pair is folded as one code point. A surrogate without its partner goes
        // through alone, so malformed text still gives a key and the read stays within the string.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            c = QChar::surrogateToUcs4(char16_t(c), p[i + 1]);
            i += 2;
        } else {
            ++i;
        }
        const char32_t f = QChar::toCaseFolded(c);
        if (QChar::requiresSurrogates(f)) {
            key.append(QChar(QChar::highSurrogate(f)));
            key.append(QChar(QChar::lowSurrogate(f)));
        } else {
            key.append(QChar(char16_t(f)));
        }
    }
    return key;
}

// The order of the three lists settles which item wins when a fingerprint occurs in more than one
// of them.
TInfo2Item* TPassFile::WalkForItem(const QString& fingerPrint) const
{
    if (TInfo2Item* item = FPasswords.FindByFinger(fingerPrint, true))
        return item;
    if (TInfo2Item* item = FTrashCan.FindByFinger(fingerPrint, true))
        return item;
    return FInfoTemplates.FindByFinger(fingerPrint, true);
}

// While the lookup is down, calls 1 to 16 walk the lists and the 17th builds it. Once it is live,
// a fingerprint without a slot is known to be absent and needs no walk.
TInfo2Item* TPassFile::FindItem(const QString& fingerPrint) const
{
    if (!FFingersLive) {
        // A handful of walks cost less than hashing a large database that is only opened.
        constexpr int kWalksBeforeLookup = 16;
        if (++FWalksSinceStale <= kWalksBeforeLookup)
            return WalkForItem(fingerPrint);
        BuildFingers();
    }
    const auto slot = FFingers.find(FingerPrintKey(fingerPrint));
    if (slot == FFingers.end())
        return nullptr;
    if (slot->Count == 1 && slot->Item)
        return slot->Item;
    // Either several items share the fingerprint and the walk order decides, or others have left
    // and the slot no longer knows which one remains. In the second case the answer is stored for
    // the next call.
    TInfo2Item* item = WalkForItem(fingerPrint);
    if (slot->Count == 1)
        slot->Item = item;
    return item;
}

TInfo2Item* TPassFile::FindItemIn(const TInfo2Items& list, const QString& fingerPrint) const
{
    // Climbs through the owning folders to the outermost list. The lookup covers the lists of this
    // database, so a list from elsewhere is searched directly.
    const TInfo2Items* root = &list;
    while (root->Owner() && root->Owner()->IsGroup() && root->Owner()->Collection())
        root = root->Owner()->Collection();
    if (!OwnsList(root) || (!FFingersLive && FWalksSinceStale < 16))
        return list.FindByFinger(fingerPrint, true);
    // With 16 walks already counted, this call builds the lookup, so the slot read below is
    // current. The 16 above therefore belongs together with kWalksBeforeLookup in FindItem. Walks
    // made in this method do not raise the counter.
    TInfo2Item* item = FindItem(fingerPrint);
    if (!item)
        return nullptr; // found nowhere in the database
    const auto slot = FFingers.constFind(FingerPrintKey(fingerPrint));
    if (slot == FFingers.cend() || slot->Count != 1)
        return list.FindByFinger(fingerPrint, true); // held more than once: the walk decides
    // The only one: found when it lies below the list, through folders as the walk goes.
    for (const TInfo2Items* in = item->Collection(); in; in = in->Owner() ? in->Owner()->Collection() : nullptr) {
        if (in == &list)
            return item;
        // The way up leads through an entry instead of a folder, as it does for history, so the
        // item does not count as lying in the list.
        if (in->Owner() && !in->Owner()->IsGroup())
            return nullptr;
    }
    return nullptr;
}

void TPassFile::BuildFingers() const
{
    FFingers.clear();
    FFingers.reserve(std::max<qsizetype>(FIndex.size(), qsizetype(FIndexPending.size())) + FTrashCan.Count());
    // Set before the loop, since FingerIn does nothing while the lookup is not live.
    FFingersLive = true;
    for (const TInfo2Items* list : {&FPasswords, &FTrashCan, &FInfoTemplates})
        for (const auto& item : *list)
            const_cast<TPassFile*>(this)->FingerIn(item.get(), true);
}

// The key comes from the fingerprint the item has at this moment, so a change of fingerprint needs
// FingerOut before it and FingerIn after it.
void TPassFile::FingerIn(TInfo2Item* item, bool tree)
{
    if (!FFingersLive)
        return;
    TFingerSlot& slot = FFingers[FingerPrintKey(item->FingerPrint())];
    // The slot remembers an item only while it is the sole holder: the first makes Count 1 and is
    // stored, the second makes it 2 and clears Item, which sends FindItem back to the walk.
    slot.Item = ++slot.Count == 1 ? item : nullptr;
    if (tree && item->IsSubItemsStored())
        for (const auto& below : item->SubItems())
            FingerIn(below.get(), true);
}

void TPassFile::FingerOut(TInfo2Item* item, bool tree)
{
    if (!FFingersLive)
        return;
    const auto slot = FFingers.find(FingerPrintKey(item->FingerPrint()));
    if (slot == FFingers.end()) {
        FingersStale(); // cannot happen while every change is reported; start again rather than err
        return;
    }
    // Going from two holders to one leaves Item null, because the slot does not know which one
    // remains; FindItem settles that when asked.
    if (--slot->Count == 0)
        FFingers.erase(slot);
    else if (slot->Item == item)
        slot->Item = nullptr;
    if (tree && item->IsSubItemsStored())
        for (const auto& below : item->SubItems())
            FingerOut(below.get(), true);
}

// Gives up the lookup as a whole and restarts the count, so FindItem walks for its next 16 calls
// before building it again.
void TPassFile::FingersStale()
{
    FFingersLive = false;
    FWalksSinceStale = 0;
    QHash<QString, TFingerSlot>().swap(FFingers);
}

// Gathers readable, unexpired entries whose window title contains the given text or is contained
// in it, so "Bank" is found for "My Bank - Browser". The search stops at 41 results, and the false
// result then ends every level of the recursion.
TInfo2ItemArray TPassFile::FindEntriesByTitle(const QString& wndTitle) const
{
    constexpr size_t kMaxResults = 41;
    TInfo2ItemArray result;
    std::function<bool(const TInfo2Items&)> walk = [&](const TInfo2Items& list) {
        for (const auto& item : list) {
            if (item->IsGroup()) {
                if (!walk(item->SubItems()))
                    return false;
                continue;
            }
            const QString& title = item->WndTitle();
            // An entry without a title has to be skipped: any text contains the empty string, so
            // it would match every window.
            if (title.isEmpty() || !item->CanRead(true) || item->Expired())
                continue;
            if (title.contains(wndTitle, Qt::CaseInsensitive) || wndTitle.contains(title, Qt::CaseInsensitive)) {
                result.push_back(item.get());
                if (result.size() >= kMaxResults)
                    return false;
            }
        }
        return true;
    };
    walk(FPasswords);
    return result;
}

int TPassFile::PasswordsCount()
{
    FPasswords.UpdateItemsCount();
    return FPasswords.ItemsCount();
}

// Moves the queued items into the index. The methods that count, add or delete call this first;
// RebuildIndex throws the queue away instead.
void TPassFile::SettleIndex() const
{
    if (FIndexPending.empty())
        return;
    FIndex.reserve(FIndex.size() + static_cast<qsizetype>(FIndexPending.size()));
    for (auto& [finger, item] : FIndexPending)
        FIndex.insert(finger, item);
    std::vector<std::pair<QString, TInfo2Item*>>().swap(FIndexPending);
}

int TPassFile::EntriesCount() const
{
    SettleIndex();
    // RebuildIndex enters folders as well, so they are part of this number.
    return static_cast<int>(FIndex.size());
}

void TPassFile::AddToIndex(TInfo2Item* item)
{
    if (!item)
        return;
    // An exception while inserting does not reach the caller, who goes on with an item the index
    // may not hold.
    try {
        SettleIndex();
        FIndex.insert(item->FingerPrint(), item);
    } catch (...) {
    }
}

void TPassFile::DeleteFromIndex(TInfo2Item* item)
{
    if (!item)
        return;
    // A queued item has to be in the index before it can be removed from it; otherwise the next
    // settling would bring back a pointer to an item that may be gone.
    SettleIndex();
    FIndex.remove(item->FingerPrint());
}

void TPassFile::RebuildIndex()
{
    // The queue is dropped, not settled, because the walk below finds the items anew and old
    // pointers must not return later. The index covers the main list, while the lookup built at
    // the end covers all three.
    std::vector<std::pair<QString, TInfo2Item*>>().swap(FIndexPending);
    FIndex.clear();
    ForEachItem(FPasswords, [this](TInfo2Item* item) { FIndex.insert(item->FingerPrint(), item); });
    BuildFingers();
}

// Adds each template used by an entry of the main list once, without regard to case. The default
// goes to the end here, while Loaded puts it in front.
void TPassFile::UpdateTemplates()
{
    if (!ContainsInsensitive(Templates, kDefaultAutoTypeTemplate))
        Templates.append(kDefaultAutoTypeTemplate);
    ForEachItem(FPasswords, [this](const TInfo2Item* item) {
        if (!item->IsGroup() && !item->Template().isEmpty() && !ContainsInsensitive(Templates, item->Template()))
            Templates.append(item->Template());
    });
}

void TPassFile::ClearHistory()
{
    ForEachItem(FPasswords, [](TInfo2Item* item) {
        if (item->HistoryCount() > 0)
            item->HistoryItems().Clear();
    });
}

void TPassFile::ClearAttachments()
{
    ForEachItem(FPasswords, [](TInfo2Item* item) {
        // Certificate entries keep their attachments.
        if (item->InfoClass() != icCertificate && item->AttachmentsCount() > 0)
            item->Attachments().Clear();
    });
}

void TPassFile::ClearIcons()
{
    ImageCustom = false;
    ImageName.clear();
    ImageIndex = -1;
    ForEachItem(FPasswords, ClearCustomImage);
    FIconItems.Clear();
}

// Favorites holds fingerprints, but the order comes from the ID text of the entries they stand
// for, compared by the rules of the locale.
void TPassFile::SortFavorites(bool ascending)
{
    // Titles are looked up once per favourite; a missing entry compares equal to everything.
    std::vector<std::pair<QString, const TInfo2Item*>> keyed;
    keyed.reserve(static_cast<size_t>(Favorites.size()));
    for (const QString& f : Favorites)
        keyed.emplace_back(f, FPasswords.FindByFinger(f, true));
    std::stable_sort(keyed.begin(), keyed.end(), [ascending](const auto& a, const auto& b) {
        if (!a.second || !b.second)
            return false;
        const int c = QString::localeAwareCompare(a.second->ID(), b.second->ID());
        return ascending ? c < 0 : c > 0;
    });
    Favorites.clear();
    for (const auto& k : keyed)
        Favorites.append(k.first);
}

void TPassFile::ApplyRecycleBinSettings()
{
    // A negative limit counts as 0 and empties the bin. Items leave from the front: with 5 in the
    // bin and a limit of 2, the first three go.
    const int keep = std::max(0, RecycleKeepNumber);
    bool removed = false;
    while (FTrashCan.Count() > keep) {
        FTrashCan.Delete(0);
        removed = true;
    }
    if (removed)
        Modified = true;
}

// Without a stored hash there is no second password to check, so anything passes. Otherwise hash
// and key are derived from the password together and the hash is compared with the stored one; an
// exception on the way counts as a mismatch.
bool TPassFile::CheckSecondKey(const QString& password)
{
    if (Hash.isEmpty())
        return true;
    try {
        QString hash;
        TKey128 key{};
        MakeSecondPassKey(password, hash, key);
        const bool ok = hash.compare(Hash, Qt::CaseInsensitive) == 0;
        // After a match the key goes into the shared cache under its hash, once; the local key is
        // wiped whether it matched or not.
        if (ok && !SecondPassKeyCache().Contains(hash))
            SecondPassKeyCache().Add(hash, key);
        WipeKey128(key);
        return ok;
    } catch (...) {
        return false;
    }
}

void TPassFile::CopyPropsTo(TPassFile& dest) const
{
    dest.Hash = Hash;
    dest.Comments = Comments;
    dest.Hint = Hint;
}

// The write bits are taken from the permission records too, because UpdateAccessRights rebuilds
// AccessRights from them and would otherwise bring the bits back. The Can flags follow when that
// method next runs.
void TPassFile::SetReadOnly()
{
    constexpr uint32_t kWrite = arModify | arInsert | arDelete;
    AccessRights &= ~kWrite;
    for (const auto& record : FAccessPermissions)
        record->Attr &= ~kWrite;
}

// Without permission records AccessRights keeps its value and just the Can flags are refreshed
// from it.
void TPassFile::UpdateAccessRights(TDateTime dateTime)
{
    if (FAccessPermissions.Count() > 0) {
        AccessAllow.clear();
        AccessDeny.clear();
        uint32_t allow = 0, deny = 0;
        for (const auto& record : FAccessPermissions) {
            // Records the current user issued, and those not active at the given time, have no say
            // in that user's rights.
            if (record->Issuer.compare(UserID, Qt::CaseInsensitive) == 0 || !record->IsActive(dateTime))
                continue;
            allow |= record->Attr;
            deny |= record->AttrDeny;
            MergeFlagLines(AccessAllow, record->ItemAllowRights);
            MergeFlagLines(AccessDeny, record->ItemDenyRights);
        }
        // Deny beats allow, whichever record it comes from: allow bits 7 with deny bits 2 leave 5.
        AccessRights = allow & ~deny;
    }
    CanRead = AccessRights & arRead;
    CanModify = AccessRights & arModify;
    CanInsert = AccessRights & arInsert;
    CanDelete = AccessRights & arDelete;
    CanAddonFill = AccessRights & arAddonFill;
    CanAddonSuggest = AccessRights & arAddonSuggest;
    CanShare = AccessRights & arShare;
    CanSeal = AccessRights & arSeal;
    CanSecondPass = AccessRights & arSecondPass;
}

// Lists each granted item together with the folders above it, so that ApplyAccessRights keeps the
// path to it: an entry in folder B inside folder A brings in all three. It reads AccessAllow and
// AccessDeny, so UpdateAccessRights has to run before it.
void TPassFile::UpdateIncludedFolders()
{
    AccessInclude.clear();
    const QHash<QString, uint32_t> deny = FlagLines(AccessDeny);
    QSet<QString> seen;
    for (const QString& line : AccessAllow) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const uint32_t flags = line.mid(eq + 1).trimmed().toUInt();
        if (!(flags & (arRead | arUse)))
            continue;
        const QString finger = line.left(eq);
        // A denied use right cancels the grant for this item, even if reading was allowed.
        if (deny.value(finger.toUpper()) & arUse)
            continue;
        for (const TInfo2Item* item = FindItem(finger); item; item = item->ParentItem()) {
            const QString key = item->FingerPrint().toUpper();
            if (seen.contains(key))
                continue;
            seen.insert(key);
            AccessInclude.append(item->FingerPrint());
        }
    }
}

// Returns false, with no item removed, when the user lacks the use right or the access limit has
// passed. Without a policy there is nothing to apply and the result is true.
bool TPassFile::ApplyAccessRights()
{
    if (!AccessPolicy)
        return true;
    const TDateTime checkTime = AccessCheckTime();
    UpdateAccessRights(checkTime);
    UpdateIncludedFolders();
    if (!(AccessRights & arUse))
        return false;
    // Either time at 1 or below switches this test off.
    if (AccessLimitTime > 1 && checkTime > 1 && AccessLimitTime < checkTime)
        return false;
    const QHash<QString, uint32_t> allow = FlagLines(AccessAllow);
    const QHash<QString, uint32_t> deny = FlagLines(AccessDeny);
    QSet<QString> include;
    for (const QString& f : AccessInclude)
        include.insert(f.toUpper());
    std::function<void(TInfo2Items&)> walk = [&](TInfo2Items& list) {
        // Runs backwards, so that deleting item i does not shift the ones still to be visited.
        for (int i = list.Count() - 1; i >= 0; --i) {
            TInfo2Item* item = list[i];
            const QString key = item->FingerPrint().toUpper();
            // An item without a line gets 0 in both, which also replaces flags from an earlier
            // run.
            item->SetAccessAllowFlag(allow.value(key));
            item->SetAccessDenyFlag(deny.value(key));
            if (item->IsGroup())
                walk(item->SubItems());
            if (!item->CanUse() && !include.contains(key)) {
                // The index has to let go of the item and everything below it before Delete,
                // because the keys are read from the items themselves and the index would be left
                // with their pointers.
                DeleteFromIndex(item);
                if (item->IsGroup())
                    ForEachItem(item->SubItems(), [this](TInfo2Item* below) { DeleteFromIndex(below); });
                list.Delete(i);
            }
        }
    };
    walk(FPasswords);
    return true;
}

// Finds the first active sealed record from another issuer that names the item or a folder above
// it. It goes by the present time, not by the shared check time.
TFRDAccessRights* TPassFile::GetActiveSeal(const TInfo2Item* item) const
{
    if (!AccessPolicy || !item)
        return nullptr;
    const TDateTime now = fl::Now();
    for (const auto& record : FAccessPermissions) {
        if (record->Issuer.compare(UserID, Qt::CaseInsensitive) == 0)
            continue;
        if (!record->IsActive(now) || !IsActiveSealStatus(record->SealStatus))
            continue;
        for (const TInfo2Item* i = item; i; i = i->ParentItem()) {
            // The "=" is part of the prefix so that fingerprint "AB" does not match a line for
            // "ABC".
            const QString prefix = i->FingerPrint() + QLatin1Char('=');
            for (const QString& line : record->ItemAllowRights) {
                if (line.startsWith(prefix, Qt::CaseInsensitive))
                    return record.get();
            }
        }
    }
    return nullptr;
}

// Deletes stored files that no document in the main list or recycle bin refers to. The lists in
// memory decide, so they have to be complete when this runs. A read-only pass comes first, so an
// archive with nothing to remove is not opened for writing.
void TPassFile::ValidateDatabase(const QString& fileName) const
{
    if (!QFileInfo::exists(fileName) || DetectFileType(fileName) != ftFRLE)
        return;
    const QByteArray path = QFile::encodeName(fileName);
    int error = 0;
    zip_t* archive = zip_open(path.constData(), ZIP_RDONLY, &error);
    if (!archive) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        // The text belongs to the error object, so it is copied before zip_error_fini releases it.
        const QString message = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        throw Exception(message);
    }
    QStringList names;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        if (const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0))
            names.append(QString::fromUtf8(name));
    }
    zip_discard(archive);
    SetSortedList(names, names);

    // These two names are kept although no entry refers to them. Names are compared exactly, case
    // included.
    QStringList keep{QStringLiteral("_database.frld"), QStringLiteral(".offline")};
    CollectDocumentNames(FPasswords, keep);
    CollectDocumentNames(FTrashCan, keep);
    const QSet<QString> keepSet(keep.begin(), keep.end());
    QStringList orphans;
    for (const QString& n : names) {
        if (!keepSet.contains(n))
            orphans.append(n);
    }
    if (orphans.isEmpty())
        return;
    archive = zip_open(path.constData(), 0, &error);
    if (!archive)
        throw Exception(LangText("Model", "txtCannotOpenArchive").arg(fileName));
    for (auto it = orphans.crbegin(); it != orphans.crend(); ++it) {
        const zip_int64_t index = zip_name_locate(archive, it->toUtf8().constData(), 0);
        if (index >= 0)
            zip_delete(archive, static_cast<zip_uint64_t>(index));
    }
    // The deletions are only marked until zip_close writes them. When it fails the archive is
    // still open, so it has to be discarded, and the message is copied first because discarding
    // frees it.
    if (zip_close(archive) != 0) {
        const QString message = QString::fromUtf8(zip_strerror(archive));
        zip_discard(archive);
        throw Exception(message);
    }
}

void TPassFile::ValidateDatabaseOnDisk(const QString& folderName) const
{
    QDir dir(folderName);
    // QDir takes an empty name as the current directory, whose files would otherwise be deleted
    // below.
    if (folderName.isEmpty() || !dir.exists())
        return;
    QStringList keep;
    CollectDocumentNames(FPasswords, keep);
    CollectDocumentNames(FTrashCan, keep);
    const QSet<QString> keepSet(keep.begin(), keep.end());
    // Hidden and system files are listed and so deleted too unless they are kept by name;
    // subfolders are not listed and stay.
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : files) {
        if (name == QLatin1String("_database.frld") || keepSet.contains(name))
            continue;
        // The first file that cannot be removed ends the run; those already deleted stay deleted.
        if (!dir.remove(name))
            throw Exception(LangText("Model", "txtCannotDelete").arg(dir.filePath(name)));
    }
}

// Writes the structure of the database with fingerprints, type numbers and the sizes of values,
// but not the values themselves.
void TPassFile::WriteDebug(const QString& fileName) const
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throw Exception(LangText("Model", "txtCannotCreateFile").arg(fileName, file.errorString()));
    QTextStream out(&file);
    auto count = [&out](const char* label, qint64 n) { out << label << ": " << n << '\n'; };
    out << "icons\n";
    try {
        for (const auto& icon : FIconItems)
            out << "icon:" << icon->SmallData.size() << '-' << icon->LargeData.size() << '\n';
    } catch (const std::exception& e) {
        out << "\nexception:" << e.what() << '\n';
    }
    out << '\n';
    std::function<void(const TInfo2Items&)> tree = [&](const TInfo2Items& list) {
        for (const auto& item : list) {
            // Errors are caught for each item, so a damaged one leaves its message in the output
            // and the dump goes on with the next.
            try {
                if (item->IsGroup()) {
                    out << "group:" << item->FingerPrint() << '\n';
                    count("comment", item->StoredComment().size());
                    count("subitems", item->SubItems().Count());
                    tree(item->SubItems());
                    continue;
                }
                out << "item:" << item->FingerPrint() << '\n';
                out << "type:" << static_cast<int>(item->InfoClass()) << '\n';
                count("subitems", item->SubItems().Count());
                count("comment", item->StoredComment().size());
                count("url", item->StoredURL().size());
                count("urls", item->URLs().size());
                count("category", item->Category().size());
                count("template", item->Template().size());
                for (const auto& field : item->Fields())
                    out << "field:" << field->Name().size() << '-' << field->StoredValue().size() << '\n';
                if (item->AttachmentsCount() > 0) {
                    for (const auto& a : item->Attachments())
                        out << "attachment:" << a->Data.size() << '\n';
                }
                if (item->HistoryCount() > 0) {
                    out << "\nhistory\n";
                    tree(item->HistoryItems());
                }
                out << '\n';
            } catch (const std::exception& e) {
                out << "\nexception:" << e.what() << '\n';
            }
        }
    };
    out << "passwords\n";
    tree(FPasswords);
    out << "trashcan\n";
    tree(FTrashCan);
    out << "FCategories" << ListTextLength(Categories) << '\n';
    out << "FSitesToIgnore" << ListTextLength(SitesToIgnore) << '\n';
    out << "FTemplates" << ListTextLength(Templates) << '\n';
    out << "FAccessDeny" << ListTextLength(AccessDeny) << '\n';
    out << "FAccessAllow" << ListTextLength(AccessAllow) << '\n';
    out << "FGlobalFields" << FGlobalFields.Count() << '\n';
}

// An icon index is a position in one database's own icon list, so a custom icon is carried over by
// name and gets a new index in the target.
void TPassFile::CopyEntryIconTo(TPassFile& target, const TInfo2Item& source, TInfo2Item& targetEntry) const
{
    if (!source.ImageCustom()) {
        targetEntry.SetImageIndex(source.ImageIndex());
        targetEntry.SetImageCustom(false);
        targetEntry.SetImageName(QString());
        return;
    }
    const TIconItem* icon = FIconItems.FindByName(source.ImageName());
    // The entry names an icon this database does not hold; the copy gets no custom icon rather
    // than a name that leads nowhere.
    if (!icon) {
        targetEntry.SetImageIndex(-1);
        targetEntry.SetImageCustom(false);
        targetEntry.SetImageName(QString());
        return;
    }
    // An icon the target already has under this name is reused, even if its picture differs.
    TIconItem* copy = target.FIconItems.FindByName(icon->Name);
    if (!copy) {
        copy = target.FIconItems.Add();
        copy->Assign(*icon);
    }
    // The same icon may be at position 7 here and at 0 in the target, so the position is taken
    // from the target's list.
    targetEntry.SetImageIndex(target.FIconItems.IndexOf(copy));
    targetEntry.SetImageCustom(true);
    targetEntry.SetImageName(copy->Name);
}
