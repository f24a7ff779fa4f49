#pragma once
// One open database in memory: its trees, side lists, rights and the settings entries ask of it.
#include "model/flAccessRights.h"
#include "model/flIconItems.h"
#include "model/flInfoItems.h"

#include <QString>
#include <QStringList>
#include <cstdint>

class TPassFile {
public:
    TPassFile();
    TPassFile(const TPassFile&) = delete;
    TPassFile& operator=(const TPassFile&) = delete;
    ~TPassFile();

    TInfo2Items& Passwords() { return FPasswords; }
    const TInfo2Items& Passwords() const { return FPasswords; }
    TInfo2Items& TrashCan() { return FTrashCan; }
    const TInfo2Items& TrashCan() const { return FTrashCan; }
    TInfo2Items& InfoTemplates() { return FInfoTemplates; }
    const TInfo2Items& InfoTemplates() const { return FInfoTemplates; }
    TIconItems& IconItems() { return FIconItems; }
    const TIconItems& IconItems() const { return FIconItems; }
    TFRDAccessUsers& AccessPermissions() { return FAccessPermissions; }
    const TFRDAccessUsers& AccessPermissions() const { return FAccessPermissions; }

    // The entry or folder with that fingerprint in Passwords, then TrashCan, then InfoTemplates.
    TInfo2Item* FindItem(const QString& fingerPrint) const;
    // The first active seal issued by another user that names the entry or a folder above it.
    TFRDAccessRights* GetActiveSeal(const TInfo2Item* item) const;
    // Gives the target entry the source entry's icon, copying a custom icon into the target database.
    void CopyEntryIconTo(TPassFile& target, const TInfo2Item& source, TInfo2Item& targetEntry) const;

    QString FingerPrint;
    QString Hash; // second-password hash of the database
    bool KeepHistory = true;
    int32_t MaxHistory = 7;
    bool AccessPolicy = false;
    uint32_t AccessRights = 0xFFFFFFFFu;
    QString OwnerID;
    QString UserID;

    // Enterprise-server host and user, the access-hours rule, the add-on ignore list and the
    // database's own icon.
    QString FLServer;
    QString ServerUser;
    int32_t AccessLimitHours = 0;
    QString AccessTimeServer;
    TDateTime AccessLimitTime = 0;
    QStringList SitesToIgnore; // sorted, without duplicates
    int32_t ImageIndex = -1;
    bool ImageCustom = false;
    QString ImageName;

    bool CanRead = true;
    bool CanModify = true;
    bool CanDelete = true;
    bool CanInsert = true;
    bool CanSecondPass = true;
    bool CanAddonFill = true;
    bool CanAddonSuggest = true;
    bool CanRecycleBin = false;
    bool CanShare = false;
    bool CanSeal = false;

private:
    TInfo2Items FPasswords;
    TInfo2Items FTrashCan;
    TInfo2Items FInfoTemplates;
    TIconItems FIconItems;
    TFRDAccessUsers FAccessPermissions;
};
