#pragma once
// One open database in memory: its trees, side lists, rights and policy, the header values of its
// file, and the XML database container (".frld") that stores it.
#include "model/flAccessRights.h"
#include "model/flAttachments.h"
#include "model/flCommonTypes.h"
#include "model/flFields.h"
#include "model/flIconItems.h"
#include "model/flInfoItems.h"
#include "model/flKeyTypes.h"
#include "model/flPassFileItems.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

class QIODevice;
class TPassFile;

enum TAuthenticationType : int32_t {
    atPasswordOnly = 0,
    atPasswordAndExtKey,
    atExtKeyOnly,
    atIntegrated,
    atAzure,
    atOidc,
    atWebAuthn,
};

// Asked for every entry and folder written to "passwords" and "recyclebin"; a refused folder is
// left out with everything below it.
using TOnExportItemEvent = std::function<void(TPassFile* Sender, TInfo2Item* AItem, bool& Allow)>;
using TInfo2ItemArray = std::vector<TInfo2Item*>;

// The time the access-hours check last established (0 before any check). The services layer
// sets it; the model only reads it.
TDateTime AccessCheckTime();
void SetAccessCheckTime(TDateTime value);

class TPassFile {
public:
    static constexpr int32_t kDataFormat = 19;

    TPassFile();
    TPassFile(const TPassFile&) = delete;
    TPassFile& operator=(const TPassFile&) = delete;
    ~TPassFile();

    // ---- owned collections ----
    TInfo2Items& Passwords() { return FPasswords; }
    const TInfo2Items& Passwords() const { return FPasswords; }
    TInfo2Items& TrashCan() { return FTrashCan; }
    const TInfo2Items& TrashCan() const { return FTrashCan; }
    TInfo2Items& InfoTemplates() { return FInfoTemplates; }
    const TInfo2Items& InfoTemplates() const { return FInfoTemplates; }
    TMPHistoryItems& MPHistoryItems() { return FMPHistoryItems; }
    const TMPHistoryItems& MPHistoryItems() const { return FMPHistoryItems; }
    TIconItems& IconItems() { return FIconItems; }
    const TIconItems& IconItems() const { return FIconItems; }
    TPswFields& GlobalFields() { return FGlobalFields; }
    const TPswFields& GlobalFields() const { return FGlobalFields; }
    TGenTemplates& GenTemplates() { return FGenTemplates; }
    const TGenTemplates& GenTemplates() const { return FGenTemplates; }
    TFRDAccessUsers& AccessPermissions() { return FAccessPermissions; }
    const TFRDAccessUsers& AccessPermissions() const { return FAccessPermissions; }

    QStringList Templates;
    QStringList Favorites;
    // Kept sorted without duplicates (SetNameList).
    QStringList SitesToIgnore;
    QStringList Categories;
    QStringList AccessAllow;
    QStringList AccessDeny;
    QStringList AccessInclude;
    QStringList DBAdmins;
    QStringList DBSupervisors;
    // Sorts, drops duplicates (case-insensitive), as the two sorted lists keep themselves.
    static void SetSortedList(QStringList& list, const QStringList& lines);
    // The two name lists: one name per line, without the blanks and control characters around it
    // that the container trims from its first and last line (kept, they would sort one way now and
    // another after the next save), no empty names; then sorted as above.
    static void SetNameList(QStringList& list, const QStringList& items);

    // ---- operations ----
    // Completes a database just read: fingerprint, default auto-type sequence, recycle bin.
    void Loaded();
    TInfo2Item* FindItem(const QString& fingerPrint) const;
    // What list.FindByFinger(fingerPrint, true) finds, for a list of this database (one of its
    // own or a folder's content below them), through FindItem's lookup.
    TInfo2Item* FindItemIn(const TInfo2Items& list, const QString& fingerPrint) const;
    TInfo2ItemArray FindEntriesByTitle(const QString& wndTitle) const;
    int PasswordsCount();
    int EntriesCount() const;
    int IconsCount() const { return FIconItems.Count(); }
    void AddToIndex(TInfo2Item* item);
    void DeleteFromIndex(TInfo2Item* item);
    // Puts every entry and folder of Passwords into the index (one walk).
    void RebuildIndex();
    void UpdateTemplates();
    void ClearHistory();
    void ClearAttachments();
    void ClearIcons();
    void SortFavorites(bool ascending);
    void ApplyRecycleBinSettings();
    bool CheckSecondKey(const QString& password);
    void CopyPropsTo(TPassFile& dest) const;
    void SetReadOnly();
    void UpdateAccessRights(TDateTime dateTime);
    void UpdateIncludedFolders();
    bool ApplyAccessRights();
    TFRDAccessRights* GetActiveSeal(const TInfo2Item* item) const;
    // Deletes the members of a zip container that belong to no document entry.
    void ValidateDatabase(const QString& fileName) const;
    void ValidateDatabaseOnDisk(const QString& folderName) const;
    void WriteDebug(const QString& fileName) const;
    // Gives the target entry the source entry's icon, copying a custom icon into the target database.
    void CopyEntryIconTo(TPassFile& target, const TInfo2Item& source, TInfo2Item& targetEntry) const;

    // ---- the XML database container ----
    void SaveToStream(QIODevice& stream, bool encrypt, const TKey256& key) const;
    void LoadFromStream(QIODevice& stream, const TKey256& key);
    // Creates (or truncates) the file; writing elsewhere and replacing is the caller's business.
    void SaveToFile(const QString& fileName, bool encrypt, const TKey256& key) const;
    void LoadFromFile(const QString& fileName, const TKey256& key);
    // The whole container as bytes, and read from bytes (the file paths use these).
    QByteArray SaveToBytes(bool encrypt, const TKey256& key) const;
    void LoadFromBytes(QByteArray bytes, const TKey256& key);
    // The container in memory; releaseSource (when given) is called once the bytes are no
    // longer needed, which for an encrypted container is right after the Base64 text is read.
    void LoadFromMemory(const char* data, qsizetype size, const TKey256& key,
                        const std::function<void()>& releaseSource = {});
    // The encrypted container in three parts, for a writer that must know its size before its
    // bytes (the zip member): the text up to and including "<data>", the encrypted inner document
    // (the container holds its Base64 text) and the closing text.
    void SaveEncryptedParts(const TKey256& key, QByteArray& head, QByteArray& cipher, QByteArray& tail) const;
    TOnExportItemEvent OnExportItemEvent;

private:
    void WriteContainer(QIODevice& stream, bool encrypt, const TKey256& key) const;
    // The inner document, built and encrypted in pieces; each piece of cipher text goes to out.
    void EncryptSections(const TKey256& key, const std::function<void(const char*, int64_t)>& out) const;

public:

    // ---- stored properties ----
    QString FingerPrint;
    QString Comments;
    QString Hint;
    QString Hash; // second-password hash of the database
    TAuthenticationType AuthType = atPasswordOnly;
    TEncryptionType EncType = etAES_ECB;
    TKDFType KDFType = kdfLMD;
    int32_t KDFIterations = 4096;
    bool Compressed = false;
    int32_t DataFormat = 0;
    TDateTime LastModified = 0;
    TDateTime LastSyncTime = 0;
    TDateTime LastBackup = 0;
    TDateTime LastExpiryCheck = 0;
    int32_t BackupInterval = 0;
    TFileLocation BackupLocation = flLocal;
    QString BackupPath;
    QString BackupDisplayName;
    QString FLServer;
    QString ServerUser;
    int32_t ServerPort = 0;
    TDateTime ServerTime = 0;
    bool KeepHistory = true;
    int32_t MaxHistory = 7;
    int32_t RecycleKeepNumber = 1000;
    bool LastShowEditPass = false;
    int32_t ImageIndex = -1;
    bool ImageCustom = false;
    QString ImageName;
    uint32_t InfoClasses = 2147483647u;
    bool AccessPolicy = false;
    uint32_t AccessRights = 0xFFFFFFFFu;
    int32_t AccessLimitHours = 0;
    QString AccessTimeServer;
    TDateTime AccessLimitTime = 0;
    bool LogAcess = false;
    bool ReasonDelete = false;
    QString OwnerID;
    QString UserID;
    bool PolicyForce = true;
    bool DictionaryCheck = true;
    int32_t PolicyMinLength = 10;
    bool PolicyIncludeAtLeast = true;
    int32_t PolicyMinGroups = 3;
    int32_t PolicySelectedGroups = 15;
    bool MustUseSecondPass = false;
    bool PolicyExcludeBad = true;
    QString PolicyExcludeBadChars = kDefaultExcludeChars;
    uint8_t Channels = 3;
    uint8_t ApprovalRequired = 0;
    int32_t MaxOpen = 0;
    int32_t LifeTime = 0;
    int32_t QuorumN = 0;
    uint8_t Require2FA = 0;

    // ---- run-time properties ----
    bool Modified = false;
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
    bool NeedConversion = false;
    uint32_t ClientType = 0;
    bool Offline = false;

private:
    friend class TPassFileReader;
    friend class TInfo2Item;
    friend class TInfo2Items;
    TInfo2Items FPasswords;
    TInfo2Items FTrashCan;
    TInfo2Items FInfoTemplates;
    TMPHistoryItems FMPHistoryItems;
    TIconItems FIconItems;
    TPswFields FGlobalFields;
    TGenTemplates FGenTemplates;
    TFRDAccessUsers FAccessPermissions;
    // Passwords by fingerprint. A reading only lists the keys in order (hashing every entry of a
    // large database would cost a good part of opening it); the first use of the index settles
    // them into it, the same as inserting them one by one at the reading would have.
    void SettleIndex() const;
    mutable QHash<QString, TInfo2Item*> FIndex;
    mutable std::vector<std::pair<QString, TInfo2Item*>> FIndexPending;

    // FindItem's lookup: every entry and folder of the three item lists (folders searched as
    // FindItem walks them) by fingerprint without regard to case. The item lists report each
    // change while the lookup is kept; a fingerprint held more than once is walked for, so the
    // first in walking order wins as before. Made after a few walks since the last reading or
    // clearing, so that opening a database hashes nothing.
    struct TFingerSlot {
        TInfo2Item* Item = nullptr; // null: not known (walk and remember when Count is 1)
        int Count = 0;
    };
    bool OwnsList(const TInfo2Items* list) const
    {
        return list == &FPasswords || list == &FTrashCan || list == &FInfoTemplates;
    }
    TInfo2Item* WalkForItem(const QString& fingerPrint) const;
    void BuildFingers() const;
    void FingerIn(TInfo2Item* item, bool tree);
    void FingerOut(TInfo2Item* item, bool tree);
    void FingersStale();
    mutable QHash<QString, TFingerSlot> FFingers;
    mutable bool FFingersLive = false;
    mutable int FWalksSinceStale = 0;
};

// The key the fingerprint lookup files a fingerprint under: equal for two fingerprints exactly
// when QString::compare without regard to case finds them equal.
QString FingerPrintKey(const QString& fingerPrint);
