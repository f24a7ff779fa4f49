#include "model/flPassFile.h"

TPassFile::TPassFile() : FPasswords(nullptr, this), FTrashCan(nullptr, this), FInfoTemplates(nullptr, this)
{
    FTrashCan.SetIsTrash(true);
}

TPassFile::~TPassFile() = default;

TInfo2Item* TPassFile::FindItem(const QString& fingerPrint) const
{
    if (TInfo2Item* item = FPasswords.FindByFinger(fingerPrint, true))
        return item;
    if (TInfo2Item* item = FTrashCan.FindByFinger(fingerPrint, true))
        return item;
    return FInfoTemplates.FindByFinger(fingerPrint, true);
}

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
            const QString prefix = i->FingerPrint() + QLatin1Char('=');
            for (const QString& line : record->ItemAllowRights) {
                if (line.startsWith(prefix, Qt::CaseInsensitive))
                    return record.get();
            }
        }
    }
    return nullptr;
}

void TPassFile::CopyEntryIconTo(TPassFile& target, const TInfo2Item& source, TInfo2Item& targetEntry) const
{
    if (!source.ImageCustom()) {
        targetEntry.SetImageIndex(source.ImageIndex());
        targetEntry.SetImageCustom(false);
        targetEntry.SetImageName(QString());
        return;
    }
    const TIconItem* icon = FIconItems.FindByName(source.ImageName());
    if (!icon) {
        targetEntry.SetImageIndex(-1);
        targetEntry.SetImageCustom(false);
        targetEntry.SetImageName(QString());
        return;
    }
    TIconItem* copy = target.FIconItems.FindByName(icon->Name);
    if (!copy) {
        copy = target.FIconItems.Add();
        copy->Assign(*icon);
    }
    targetEntry.SetImageIndex(target.FIconItems.IndexOf(copy));
    targetEntry.SetImageCustom(true);
    targetEntry.SetImageName(copy->Name);
}
