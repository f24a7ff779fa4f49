/*
 * Gives an item its child lists, created on first use, and the answers that come from its place in
 * the tree. The way up runs from FCollection to the list's Owner and on to that item's
 * FCollection, until a list has no owner; locations and the inherited owner ID follow it. The
 * counts run downwards through FSubItems instead. Code that only counts tests the pointers
 * directly, because calling the list accessors would create empty lists.
 */
#include "model/flInfoItems.h"

#include "model/flAttachments.h"
#include "model/flPassFile.h"

// ---- owned lists ----

TPswFields& TInfo2Item::GetFields()
{
    // The fields belong to the item that Effective returns, so a write through this reference
    // lands there, which need not be this item.
    return const_cast<TInfo2Item*>(Effective())->FFields;
}

const TPswFields& TInfo2Item::GetFields() const
{
    return Effective()->FFields;
}

TInfo2Items& TInfo2Item::SubItems() const
{
    // Even a const call allocates the list, and the reference stays tied to this item, which owns
    // it.
    if (!FSubItems)
        FSubItems = std::make_unique<TInfo2Items>(const_cast<TInfo2Item*>(this), PassFile());
    return *FSubItems;
}

TTANItems& TInfo2Item::TANs()
{
    Extra& extra = MutableExtra();
    if (!extra.TANs)
        extra.TANs = std::make_unique<TTANItems>();
    return *extra.TANs;
}

const TTANItems& TInfo2Item::TANs() const
{
    // One shared empty list answers for items without TANs, so reading through a const item
    // allocates nothing.
    static const TTANItems none;
    return IsTANsMade() ? *FExtra->TANs : none;
}

TAttachments& TInfo2Item::Attachments() const
{
    if (!FAttachments)
        FAttachments = std::make_unique<TAttachments>();
    return *FAttachments;
}

int TInfo2Item::AttachmentsCount() const
{
    return FAttachments ? FAttachments->Count() : 0;
}

TInfo2Items& TInfo2Item::HistoryItems() const
{
    if (!FHistoryItems)
        FHistoryItems = std::make_unique<TInfo2Items>(nullptr, PassFile());
    return *FHistoryItems;
}

int TInfo2Item::HistoryCount() const
{
    return FHistoryItems ? FHistoryItems->Count() : 0;
}

// ---- tree and location ----

TPassFile* TInfo2Item::PassFile() const
{
    // While the item is in a list, that list's file counts; FPassFile serves only an item outside
    // any list.
    return FCollection ? FCollection->PassFile() : FPassFile;
}

// Only lists that already exist are updated; one created later asks PassFile() at that moment.
void TInfo2Item::SetListsPassFile(TPassFile* passFile)
{
    FPassFile = passFile;
    if (FSubItems)
        FSubItems->SetPassFile(passFile);
    if (FHistoryItems)
        FHistoryItems->SetPassFile(passFile);
}

// Moves the item, with no error when the move is refused: no current list, no target, the same
// list, or a target inside the item itself.
void TInfo2Item::SetCollection(TInfo2Items* target)
{
    if (!FCollection || !target || target == FCollection)
        return;
    // A folder cannot move into itself or below itself.
    for (const TInfo2Items* list = target; list; list = list->Owner() ? list->Owner()->FCollection : nullptr) {
        if (list->Owner() == this)
            return;
    }
    // The parent must be read before Extract takes the item out of its list. Its fingerprint is
    // kept only for a move to the trash, where GetOriginalCollection looks it up; any other move
    // clears it.
    TInfo2Item* parent = ParentItem();
    SetSourceID(target->IsTrash() && parent ? parent->FFingerPrint : QString());
    SetListsPassFile(target->PassFile());
    target->AddItem(FCollection->Extract(this));
}

int TInfo2Item::Index() const
{
    return FCollection ? FCollection->IndexOf(this) : -1;
}

TInfo2Item* TInfo2Item::ParentItem() const
{
    return FCollection ? FCollection->Owner() : nullptr;
}

// For an item in Mail inside Work this gives "\Work\Mail", and "\" for an item at the top. The
// item's own name is not included.
QString TInfo2Item::GetLocation() const
{
    QStringList names;
    for (const TInfo2Item* p = ParentItem(); p; p = p->ParentItem())
        names.prepend(p->FID);
    return QLatin1Char('\\') + names.join(QLatin1Char('\\'));
}

QString TInfo2Item::FullPath() const
{
    QStringList names{FID};
    for (const TInfo2Item* p = ParentItem(); p; p = p->ParentItem())
        names.prepend(p->FID);
    QString path = names.join(QLatin1Char('\\'));
    // An empty name would leave two separators in a row: "Work", "" and "Box" become "Work\Box".
    path.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    return path;
}

TInfo2Items* TInfo2Item::GetOriginalCollection() const
{
    if (!FCollection || !FCollection->IsTrash())
        return nullptr;
    TPassFile* passFile = PassFile();
    if (!passFile)
        return nullptr;
    // If the source group is gone, or the fingerprint now leads to something that is not a group,
    // the file's main list is the fallback.
    if (!SourceID().isEmpty()) {
        if (TInfo2Item* group = passFile->Passwords().FindByFinger(SourceID(), true); group && group->IsGroup())
            return &group->SubItems();
    }
    return &passFile->Passwords();
}

QString TInfo2Item::GetOriginalLoocation()
{
    // The result is computed once and stored. When the list has no owner the text stays empty, so
    // the next call tries again.
    if (OriginalLocation().isEmpty()) {
        const TInfo2Items* list = GetOriginalCollection();
        if (list && list->Owner()) {
            // The group's location already ends at its parent; a separator joins the group's name.
            QString location = list->Owner()->GetLocation();
            if (!location.endsWith(QLatin1Char('\\')))
                location += QLatin1Char('\\');
            SetOriginalLocation(location + list->Owner()->FID);
        }
    }
    return OriginalLocation();
}

// The nearest non-empty ID wins, starting with the item itself; the file's own ID is the last
// resort.
QString TInfo2Item::GetOwnerID() const
{
    for (const TInfo2Item* i = this; i; i = i->ParentItem()) {
        if (!i->OwnerID().isEmpty())
            return i->OwnerID();
    }
    if (const TPassFile* passFile = PassFile())
        return passFile->OwnerID;
    return QString();
}

// Groups add only their contents. Two entries plus a subgroup of three give 5 here, and 1 in
// GetGroupsCount.
int TInfo2Item::GetPasswordsCount() const
{
    if (!FSubItems)
        return 0;
    int count = 0;
    for (const auto& item : *FSubItems)
        count += item->FIsGroup ? item->GetPasswordsCount() : 1;
    return count;
}

int TInfo2Item::GetGroupsCount() const
{
    if (!FSubItems)
        return 0;
    int count = 0;
    for (const auto& item : *FSubItems) {
        if (item->FIsGroup)
            count += 1 + item->GetGroupsCount();
    }
    return count;
}

QString TInfo2Item::GetDocumentNameInDB() const
{
    return FFingerPrint.toLower().remove(QLatin1Char('-'));
}
