// Comparison of two versions of an entry and the placement rules of moves, copies and pastes.
#include "model/FileFunctions.h"
#include "model/flAttachments.h"
#include "model/flInfoItems.h"
#include "model/flModelUtils.h"

#include <cmath>
#include <cstdlib>

bool SameDateTimeSecond(TDateTime a, TDateTime b)
{
    return CompareDateTimeSecond(a, b) == 0;
}

// FValue is compared in its stored form, without decrypting. FVisible and FKind are not counted,
// so two fields that differ just there give 0.
int TPswField::CountDifferences(const TPswField& other) const
{
    int n = 0;
    if (FType != other.FType)
        ++n;
    if (FName != other.FName)
        ++n;
    if (FValue != other.FValue)
        ++n;
    if (FInputId != other.FInputId)
        ++n;
    return n;
}

// Value is compared as stored. Used goes through SameDateTimeSecond instead of a plain comparison
// of the two numbers.
int TTANItem::CountDifferences(const TTANItem& other) const
{
    int n = 0;
    if (SNumber != other.SNumber)
        ++n;
    if (Value != other.Value)
        ++n;
    if (!SameDateTimeSecond(Used, other.Used))
        ++n;
    if (Amount != other.Amount)
        ++n;
    if (Comment != other.Comment)
        ++n;
    if (CCode != other.CCode)
        ++n;
    return n;
}

namespace {

// Length difference plus the attribute counts of the items at common positions.
template <typename List>
int CountListDifferences(const List& a, const List& b)
{
    const int common = std::min(a.Count(), b.Count());
    // Items are paired by position, not by name. Lists of 3 and 5 items whose second pair differs
    // in name and value give 2 + 2 = 4. An item inserted at the front shifts the pairs after it,
    // so each is then compared with a different partner.
    int n = std::abs(a.Count() - b.Count());
    for (int i = 0; i < common; ++i)
        n += a[i]->CountDifferences(*b[i]);
    return n;
}

} // namespace

int TInfo2Item::CountFieldDifferences(const TInfo2Item& other) const
{
    return CountListDifferences(FFields, other.FFields);
}

int TInfo2Item::CountAttachmentDifferences(const TInfo2Item& other) const
{
    // Two entries without attachments are settled by their counts, so neither list is asked for.
    if (AttachmentsCount() == 0 && other.AttachmentsCount() == 0)
        return 0;
    return CountListDifferences(Attachments(), other.Attachments());
}

int TInfo2Item::CountTANDifferences(const TInfo2Item& other) const
{
    return CountListDifferences(TANs(), other.TANs());
}

int CountURLDifferences(const TInfo2Item& a, const TInfo2Item& b)
{
    const QStringList& x = a.URLs();
    const QStringList& y = b.URLs();
    const qsizetype common = std::min(x.size(), y.size());
    // Paired by position too, but a pair adds at most 1. The lists (x, y) and (X) give 1: the
    // first pair differs just in letter case, and the extra address adds one.
    int n = static_cast<int>(std::abs(x.size() - y.size()));
    for (qsizetype i = 0; i < common; ++i) {
        if (x[i].compare(y[i], Qt::CaseInsensitive) != 0)
            ++n;
    }
    return n;
}

// Gives 0 or 1. The custom flag decides which attribute counts: the image name for custom icons,
// the index otherwise, so a leftover index on two custom icons is ignored.
int TInfo2Item::CountIconDifference(const TInfo2Item& other) const
{
    if (FImageCustom != other.FImageCustom)
        return 1;
    if (FImageCustom)
        return ImageName() != other.ImageName() ? 1 : 0;
    return FImageIndex != other.FImageIndex ? 1 : 0;
}

// 0 means that none of the attributes compared here differs. A plain attribute adds at most 1,
// while a list can add several. Child entries and history versions are not visited.
int TInfo2Item::CountDifferences(const TInfo2Item& other) const
{
    int n = 0;
    auto count = [&n](bool differs) {
        if (differs)
            ++n;
    };
    count(FID != other.FID);
    count(FIsGroup != other.FIsGroup);
    count(!FStored.Same(TStoredTexts::tsPass, other.FStored));
    // Whole days are compared: 45000.25 and 45000.75 fall on one day and count as equal.
    count(std::trunc(FEDate) != std::trunc(other.FEDate));
    count(!FStored.Same(TStoredTexts::tsLogin, other.FStored));
    count(!FStored.Same(TStoredTexts::tsURL, other.FStored));
    count(!FStored.Same(TStoredTexts::tsComment, other.FStored));
    count(FImportance != other.FImportance);
    count(FTemplate.compare(other.FTemplate, Qt::CaseInsensitive) != 0);
    count(FACM != other.FACM);
    count(FMarkAsSafe != other.FMarkAsSafe);
    count(FSafeMode != other.FSafeMode);
    n += CountIconDifference(other);
    count(ParamStr() != other.ParamStr());
    count(WndTitle() != other.WndTitle());
    count(FCategory != other.FCategory);
    count(CustomBrowser() != other.CustomBrowser());
    count(FKeepHistory != other.FKeepHistory);
    count(LoginId() != other.LoginId());
    count(PassId() != other.PassId());
    count(FTags != other.FTags);
    count(OwnerID() != other.OwnerID());
    count(WarnMsg() != other.WarnMsg());
    count(WarnLvl() != other.WarnLvl());
    count(WarnVerify() != other.WarnVerify());
    count(FServerRqrd != other.FServerRqrd);
    count(Secret() != other.Secret());
    count(FHash != other.FHash);
    count(LinkedItem() != other.LinkedItem());
    count(FDoNotAddon != other.FDoNotAddon);
    count(ImageName() != other.ImageName());
    n += CountFieldDifferences(other);
    n += CountAttachmentDifferences(other);
    n += CountTANDifferences(other);
    n += CountURLDifferences(*this, other);
    return n;
}

namespace {

// Walks up from the target list: false when the item owns the target or a list above it.
bool PlacementWalk(const TInfo2Item* item, const TInfo2Items* target)
{
    for (const TInfo2Items* list = target; list;) {
        // The walk goes from a list to its owning folder, then to the list holding that folder.
        // With B inside A, placing A into B's list meets B first, then A, and gives false;
        // otherwise A would become its own descendant.
        const TInfo2Item* folder = list->Owner();
        if (!folder)
            return true;
        if (folder == item)
            return false;
        list = folder->Collection();
    }
    return true;
}

} // namespace

// The list the item is already in is refused, as nothing would move.
bool TInfo2Item::CanMoveTo(const TInfo2Items* target) const
{
    if (target == FCollection)
        return false;
    return PlacementWalk(this, target);
}

// Unlike CanMoveTo, this accepts the list that already holds the item, so a copy can be placed
// beside its source.
bool CanPlaceItemIn(const TInfo2Item* item, const TInfo2Items* target)
{
    return PlacementWalk(item, target);
}

// Works in place and discards the history, so it belongs on a copy, not on the entry the copy was
// made from. Null is ignored.
void RenewFingerPrints(TInfo2Item* item)
{
    if (!item)
        return;
    item->SetFingerPrint(NewFingerPrint());
    if (item->HistoryCount() > 0)
        item->HistoryItems().Clear();
    // Children are renewed at any depth, so that no entry of a copied group keeps the fingerprint
    // it shares with its source.
    if (item->IsGroup()) {
        for (const auto& child : item->SubItems())
            RenewFingerPrints(child.get());
    }
}
