#pragma once
// Entries and folders of a database (TInfo2Item) and the lists that hold them (TInfo2Items).
#include "model/flFields.h"
#include "model/flKeyTypes.h"
#include "model/flModelUtils.h"
#include "platform/flDateTime.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

class QImage;
class TAttachments;
class TAttachment;
class TIconItems;
class TPassFile;
class TURLMatchAddress;
class TInfo2Items;
class TPlainText;
class TProtectedValueReader;

enum TInfoClass : int32_t {
    icPassword, icCreditCard, icLicense, icIdentity, icInformation, icECCard, icEncryptedFile, icDocument, icRDP,
    icPuTTy, icTeamViewer, icCertificate, icCustom, icPasskey
};
constexpr int kInfoClassCount = 14;

enum TAutoCompleteMethod : int32_t { acDefault, acCP1, acCP2, acKbd, acObf, acWM1 };

extern const QString kDefaultAutoTypeTemplate; // "<USER><TAB><PASS><ENTER>"

// One standard field of a kind: its place is its index in the kind's table.
struct TStandardField {
    const char* Name;
    TFieldType Type;
    bool Hidden;
};
// The standard fields of a kind; count 0 for kinds that keep their fields as they are.
const TStandardField* StandardFields(TInfoClass kind, int& count);

// The protected texts of an entry (password, user name, URL, comment) in their stored form, kept
// together in one block. Stored forms are Base64, so a text of Latin-1 characters only takes one
// byte a character; any other text keeps its UTF-16 units. Every text reads back exactly as set.
// The block is wiped before it is released or replaced.
class TStoredTexts {
public:
    enum TSlot { tsPass, tsLogin, tsURL, tsComment };
    static constexpr int kSlots = 4;

    TStoredTexts() = default;
    TStoredTexts(const TStoredTexts&) = delete;
    TStoredTexts& operator=(const TStoredTexts&) = delete;
    ~TStoredTexts() { Release(); }

    QString Get(TSlot slot) const;
    // The text in place when it is kept one byte a character (every Base64 form is): no copy,
    // valid until the texts change. False for a text kept as UTF-16 (read it with Get).
    bool InPlace(TSlot slot, QLatin1StringView& text) const;
    bool IsEmpty(TSlot slot) const { return !FBlock || FBlock->Length[slot] == 0; }
    qsizetype Size(TSlot slot) const { return FBlock ? qsizetype(FBlock->Length[slot] & kLengthMask) : 0; }
    bool Same(TSlot slot, const TStoredTexts& other) const;
    bool Same(TSlot slot, QStringView text) const;
    void Set(TSlot slot, QStringView text);
    // All four at once (one block made).
    void SetAll(QStringView pass, QStringView login, QStringView url, QStringView comment);
    // The same from Latin-1 texts, kept as they are (a reader's path: no UTF-16 copy first).
    void SetAllLatin1(QLatin1StringView pass, QLatin1StringView login, QLatin1StringView url,
                      QLatin1StringView comment);
    void Assign(const TStoredTexts& source);

private:
    static constexpr uint32_t kWide = 0x80000000u;
    static constexpr uint32_t kLengthMask = 0x7fffffffu;
    struct Block {
        uint32_t Length[kSlots]; // characters; kWide: UTF-16 units follow, else one byte each
        unsigned char Data[1];
    };
    static size_t ByteSize(uint32_t length) { return (length & kLengthMask) * ((length & kWide) ? 2u : 1u); }
    const unsigned char* At(TSlot slot) const;
    void Build(const QStringView (&texts)[kSlots], const TStoredTexts* keep);
    void Release();

    Block* FBlock = nullptr;
};

class TInfo2Item : public IPlaceholderEntry {
public:
    // Made by its list (TInfo2Items::Add, Insert); a free item belongs to no list.
    explicit TInfo2Item(TInfo2Items* collection = nullptr);
    // With a given creation time (readers make many items at one moment).
    TInfo2Item(TInfo2Items* collection, TDateTime created);
    TInfo2Item(const TInfo2Item&) = delete;
    TInfo2Item& operator=(const TInfo2Item&) = delete;
    ~TInfo2Item() override;

    // ---- copying ----
    // Every plain property in declaration order (protected texts in stored form, setters run),
    // then Fields, SubItems, TANs, Attachments, HistoryItems and URLs.
    void Assign(const TInfo2Item& source) { source.AssignTo(*this); }
    void AssignTo(TInfo2Item& dest) const;
    // The same without sub-items, attachments and history.
    void CopyPropsTo(TInfo2Item& dest) const;
    // Adds a copy of this item to the history list, first dropping the oldest copies beyond the
    // database's MaxHistory. Returns the copy, or nullptr when no history is kept.
    TInfo2Item* AddToHistory(TInfo2Items& history) const;
    void ApplyTemplate(const TInfo2Item& templ);

    // ---- plain properties ----
    int32_t Importance() const { return FImportance; }
    void SetImportance(int32_t v) { FImportance = v; }
    const QString& ID() const { return FID; }
    void SetID(const QString& v) { FID = v; }
    const QString& Template() const { return FTemplate; }
    void SetTemplate(const QString& v) { FTemplate = v; }
    TDateTime CDate() const { return FCDate; }
    // Also raises the CDate of every group above that is earlier.
    void SetCDate(TDateTime v);
    TDateTime EDate() const { return FEDate; }
    void SetEDate(TDateTime v) { FEDate = v; }
    bool IsGroup() const { return FIsGroup; }
    void SetIsGroup(bool v);
    TAutoCompleteMethod ACM() const { return FACM; }
    void SetACM(TAutoCompleteMethod v) { FACM = v; }
    int32_t ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int32_t v) { FImageIndex = v; }
    bool ImageCustom() const { return FImageCustom; }
    void SetImageCustom(bool v) { FImageCustom = v; }
    const QString& ParamStr() const { return Rare(&Extra::ParamStr); }
    void SetParamStr(const QString& v) { SetRare(&Extra::ParamStr, v); }
    const QString& Category() const { return FCategory; }
    void SetCategory(const QString& v) { FCategory = v; }
    const QString& CustomBrowser() const { return Rare(&Extra::CustomBrowser); }
    void SetCustomBrowser(const QString& v) { SetRare(&Extra::CustomBrowser, v); }
    int32_t KeepHistory() const { return FKeepHistory; }
    void SetKeepHistory(int32_t v) { FKeepHistory = v; }
    const QString& WebFormData() const { return Rare(&Extra::WebFormData); }
    void SetWebFormData(const QString& v) { SetRare(&Extra::WebFormData, v); }
    int32_t UsageCount() const { return FUsageCount; }
    void SetUsageCount(int32_t v) { FUsageCount = v; }
    TDateTime LastAccessed() const { return FLastAccessed; }
    void SetLastAccessed(TDateTime v) { FLastAccessed = v; }
    TDateTime Created() const { return FCreated; }
    void SetCreated(TDateTime v) { FCreated = v; }
    const QString& FingerPrint() const { return FFingerPrint; }
    void SetFingerPrint(const QString& v);
    TInfoClass InfoClass() const { return FInfoClass; }
    // A different kind sets up that kind's standard fields first.
    void SetInfoClass(TInfoClass v);
    const QString& LockedBy() const { return Rare(&Extra::LockedBy); }
    void SetLockedBy(const QString& v) { SetRare(&Extra::LockedBy, v); }
    bool DoNotAddon() const { return FDoNotAddon; }
    void SetDoNotAddon(bool v) { FDoNotAddon = v; }
    uint32_t ImageCRC() const { return Rare(&Extra::ImageCRC); }
    void SetImageCRC(uint32_t v) { SetRare(&Extra::ImageCRC, v); }
    uint32_t LockedAt() const { return Rare(&Extra::LockedAt); }
    void SetLockedAt(uint32_t v) { SetRare(&Extra::LockedAt, v); }
    bool MarkAsSafe() const { return FMarkAsSafe; }
    void SetMarkAsSafe(bool v) { FMarkAsSafe = v; }
    int32_t RndType() const { return Rare(&Extra::RndType); }
    void SetRndType(int32_t v) { SetRare(&Extra::RndType, v); }
    const QString& RndCustom() const { return Rare(&Extra::RndCustom); }
    void SetRndCustom(const QString& v) { SetRare(&Extra::RndCustom, v); }
    // Further URLs: kept sorted, without duplicates, compared without regard to case.
    const QStringList& URLs() const { return Rare(&Extra::URLs); }
    void SetURLs(const QStringList& urls);
    bool AddURL(const QString& url);
    void ClearURLs() { SetRare(&Extra::URLs, QStringList()); }
    const QString& SourceID() const { return Rare(&Extra::SourceID); }
    void SetSourceID(const QString& v) { SetRare(&Extra::SourceID, v); }
    uint32_t AccessDenyFlag() const { return Rare(&Extra::AccessDenyFlag); }
    void SetAccessDenyFlag(uint32_t v) { SetRare(&Extra::AccessDenyFlag, v); }
    uint32_t AccessAllowFlag() const { return Rare(&Extra::AccessAllowFlag); }
    void SetAccessAllowFlag(uint32_t v) { SetRare(&Extra::AccessAllowFlag, v); }
    const QString& OriginalLocation() const { return Rare(&Extra::OriginalLocation); }
    void SetOriginalLocation(const QString& v) { SetRare(&Extra::OriginalLocation, v); }
    bool SafeMode() const { return FSafeMode; }
    void SetSafeMode(bool v) { FSafeMode = v; }
    int32_t Tag() const { return FTag; }
    void SetTag(int32_t v) { FTag = v; }
    const QString& URLMask() const { return Rare(&Extra::URLMask); }
    void SetURLMask(const QString& v) { SetRare(&Extra::URLMask, v); }
    int32_t CustomImageIndex() const { return Rare(&Extra::CustomImageIndex); }
    void SetCustomImageIndex(int32_t v) { SetRare(&Extra::CustomImageIndex, v); }
    bool Expired() const { return GetExpired(); }
    QImage* CustomImageData() const { return FExtra ? FExtra->CustomImageData.get() : nullptr; }
    void SetCustomImageData(std::unique_ptr<QImage> image);
    bool UseCustomImageFile() const { return FUseCustomImageFile; }
    void SetUseCustomImageFile(bool v) { FUseCustomImageFile = v; }
    bool UseCustomImage() const { return FUseCustomImage; }
    void SetUseCustomImage(bool v) { FUseCustomImage = v; }
    int32_t Group() const { return Rare(&Extra::Group); }
    void SetGroup(int32_t v) { SetRare(&Extra::Group, v); }
    bool Allow() const { return FAllow; }
    void SetAllow(bool v) { FAllow = v; }
    bool SecondEye() const { return FSecondEye; }
    void SetSecondEye(bool v) { FSecondEye = v; }
    const QString& LockedIP() const { return Rare(&Extra::LockedIP); }
    void SetLockedIP(const QString& v) { SetRare(&Extra::LockedIP, v); }
    const QString& LoginId() const { return Rare(&Extra::LoginId); }
    void SetLoginId(const QString& v) { SetRare(&Extra::LoginId, v); }
    const QString& PassId() const { return Rare(&Extra::PassId); }
    void SetPassId(const QString& v) { SetRare(&Extra::PassId, v); }
    const QString& Tags() const { return FTags; }
    void SetTags(const QString& v) { FTags = v; }
    const QString& Author() const { return Rare(&Extra::Author); }
    void SetAuthor(const QString& v) { SetRare(&Extra::Author, v); }
    void* LockedClient() const { return Rare(&Extra::LockedClient); }
    void SetLockedClient(void* v) { SetRare(&Extra::LockedClient, v); }
    const QString& DeletedBy() const { return Rare(&Extra::DeletedBy); }
    void SetDeletedBy(const QString& v) { SetRare(&Extra::DeletedBy, v); }
    const QString& OwnerID() const { return Rare(&Extra::OwnerID); }
    void SetOwnerID(const QString& v) { SetRare(&Extra::OwnerID, v); }
    uint8_t WarnLvl() const { return Rare(&Extra::WarnLvl); }
    void SetWarnLvl(uint8_t v) { SetRare(&Extra::WarnLvl, v); }
    const QString& WarnMsg() const { return Rare(&Extra::WarnMsg); }
    void SetWarnMsg(const QString& v) { SetRare(&Extra::WarnMsg, v); }
    bool ServerRqrd() const { return FServerRqrd; }
    void SetServerRqrd(bool v) { FServerRqrd = v; }
    const QString& WarnVerify() const { return Rare(&Extra::WarnVerify); }
    void SetWarnVerify(const QString& v) { SetRare(&Extra::WarnVerify, v); }
    const QString& Secret() const { return Rare(&Extra::Secret); }
    void SetSecret(const QString& v) { SetRare(&Extra::Secret, v); }
    const QString& Hash() const { return FHash; }
    void SetHash(const QString& v) { FHash = v; }
    const QString& InfoTemplate() const { return Rare(&Extra::InfoTemplate); }
    void SetInfoTemplate(const QString& v) { SetRare(&Extra::InfoTemplate, v); }
    bool IsTemplate() const { return FIsTemplate; }
    void SetIsTemplate(bool v) { FIsTemplate = v; }
    uint32_t UseTabs() const { return Rare(&Extra::UseTabs); }
    void SetUseTabs(uint32_t v) { SetRare(&Extra::UseTabs, v); }
    const QString& ImageName() const { return Rare(&Extra::ImageName); }
    void SetImageName(const QString& v) { SetRare(&Extra::ImageName, v); }
    const QString& WndTitle() const { return Rare(&Extra::WndTitle); }
    void SetWndTitle(const QString& v) { SetRare(&Extra::WndTitle, v); }
    bool IsLink() const { return FIsLink; }
    void SetIsLink(bool v) { FIsLink = v; }
    const QString& LinkedItem() const { return Rare(&Extra::LinkedItem); }
    void SetLinkedItem(const QString& v) { SetRare(&Extra::LinkedItem, v); }
    uint8_t TotpAlg() const { return Rare(&Extra::TotpAlg); }
    void SetTotpAlg(uint8_t v) { SetRare(&Extra::TotpAlg, v); }
    uint8_t TotpDigits() const { return Rare(&Extra::TotpDigits); }
    void SetTotpDigits(uint8_t v) { SetRare(&Extra::TotpDigits, v); }
    uint16_t TotpPeriod() const { return Rare(&Extra::TotpPeriod); }
    void SetTotpPeriod(uint16_t v) { SetRare(&Extra::TotpPeriod, v); }

    // ---- protected values ----
    QString GetPass() const;
    // GetPass into a reader's plain text: no heap copy per value when many are read in a row.
    void ReadPass(TProtectedValueReader& reader, TPlainText& plain) const;
    void SetPass(const QString& plain);
    QString GetLogin() const;
    void SetLogin(const QString& plain);
    QString GetURL() const;
    void SetURL(const QString& plain);
    QString GetComment() const;
    void SetComment(const QString& plain);
    bool HasLogin() const;
    bool HasPass() const;
    // Stored (protected) forms, as the XML carries them; set without re-protection. Read as copies:
    // the item keeps them compactly (TStoredTexts).
    QString StoredPass() const { return FStored.Get(TStoredTexts::tsPass); }
    void SetStoredPass(const QString& v) { FStored.Set(TStoredTexts::tsPass, v); }
    QString StoredLogin() const { return FStored.Get(TStoredTexts::tsLogin); }
    void SetStoredLogin(const QString& v) { FStored.Set(TStoredTexts::tsLogin, v); }
    QString StoredURL() const { return FStored.Get(TStoredTexts::tsURL); }
    void SetStoredURL(const QString& v) { FStored.Set(TStoredTexts::tsURL, v); }
    QString StoredComment() const { return FStored.Get(TStoredTexts::tsComment); }
    // A stored form in place, for reading many in a row (a search); see TStoredTexts::InPlace.
    bool StoredInPlace(TStoredTexts::TSlot slot, QLatin1StringView& text) const { return FStored.InPlace(slot, text); }
    void SetStoredComment(const QString& v) { FStored.Set(TStoredTexts::tsComment, v); }
    // The four stored forms at once (a reader's path).
    void SetStoredTexts(QStringView pass, QStringView login, QStringView url, QStringView comment)
    {
        FStored.SetAll(pass, login, url, comment);
    }
    // The same from Latin-1 texts (Base64 as a reader finds it).
    void SetStoredTextsLatin1(QLatin1StringView pass, QLatin1StringView login, QLatin1StringView url,
                              QLatin1StringView comment)
    {
        FStored.SetAllLatin1(pass, login, url, comment);
    }
    const TStoredTexts& Stored() const { return FStored; }
    // A new copy of the cached second-password key (the master's for a link); nullptr when none.
    std::unique_ptr<TKey128> GetSecondKey() const;
    bool IsSecondKeyAvailable() const;
    // The key custom-field values use: the cached second-password key of a password or custom
    // entry that has a hash. False when the built-in key applies.
    bool FieldSecondKey(TKey128& key) const;

    // Placeholder expansion (links answer with their master's user name and password).
    QString PlainUserName() const override { return GetLogin(); }
    QString PlainPassword() const override { return GetPass(); }
    QString PlainURL() const override { return GetURL(); }
    int PlaceholderFieldCount() const override { return GetFields().Count(); }
    QString PlaceholderFieldName(int index) const override { return GetFields()[index]->Name(); }
    QString PlaceholderFieldValue(int index) const override { return GetFields()[index]->GetValue(); }

    // ---- second password ----
    bool CheckSecondKey(const QString& password);
    bool ModifySecondKey(const QString& newHash, const TKey128& newKey);
    bool ModifySecondKey(const QString& newPassword);

    // ---- owned lists ----
    TPswFields& Fields() { return FFields; }
    const TPswFields& Fields() const { return FFields; }
    // The fields that stand for this entry: the master's for a link.
    TPswFields& GetFields();
    const TPswFields& GetFields() const;
    TInfo2Items& SubItems() const;
    TTANItems& TANs();
    const TTANItems& TANs() const;
    TAttachments& Attachments() const;
    int AttachmentsCount() const;
    TInfo2Items& HistoryItems() const;
    int HistoryCount() const;

    // ---- tree and location ----
    TInfo2Items* Collection() const { return FCollection; }
    // Moves the item to another list (nullptr: takes it out of its list, the caller owns it then).
    void SetCollection(TInfo2Items* target);
    int Index() const;
    TPassFile* PassFile() const;
    TInfo2Item* ParentItem() const;
    QString GetLocation() const;
    QString FullPath() const;
    TInfo2Items* GetOriginalCollection() const;
    QString GetOriginalLoocation();
    QString GetOwnerID() const;
    int GetPasswordsCount() const;
    int GetGroupsCount() const;
    QString GetDocumentNameInDB() const;

    // ---- other ----
    TInfo2Item* GetMasterItem() const;
    // The item that answers for user name, password and fields: the master of a link, else itself.
    const TInfo2Item* Effective() const;
    bool GetExpired() const;
    TAutoCompleteMethod GetACM() const;
    QString GetOTP() const;
    uint8_t GetSealStatus() const;
    QString GetRightsString() const;
    bool CanRead(bool sealTest = true) const;
    bool CanModify() const;
    bool CanInsert() const;
    bool CanDelete() const;
    bool CanUse() const;
    bool CanShare() const;
    bool CanSeal() const;
    bool CanSecondPass() const;
    bool CanReadPass() const;
    bool CanAutoComplete() const;
    bool IsURLMatches(const QString& url) const;
    bool IsURLMatches(const TURLMatchAddress& address) const;
    void UpdateImage(const TIconItems& icons);
    int UsageFrequency() const;
    void LoadFromWebForm(const QString& xml);
    // Sets the kind's standard fields (count, names, types, hidden flags).
    void SetupStandardFields(TInfoClass kind);

    // Tests of the generic property writer.
    bool IsAttachmentsStored() const;
    bool IsFieldsStored() const;
    bool IsSourceIDStored() const;
    bool IsSubItemsStored() const;
    bool IsRndCustomStored() const;
    bool IsTANsStored() const;
    bool IsTemplateStored() const;
    bool IsURLsStored() const;

    // ---- comparison and placement ----
    int CountFieldDifferences(const TInfo2Item& other) const;
    int CountAttachmentDifferences(const TInfo2Item& other) const;
    int CountTANDifferences(const TInfo2Item& other) const;
    int CountIconDifference(const TInfo2Item& other) const;
    int CountDifferences(const TInfo2Item& other) const;
    bool CanMoveTo(const TInfo2Items* target) const;

private:
    friend class TInfo2Items;

    // What most entries leave at its default lives in one block made on first use: an item is kept
    // per entry of a database, and every byte of it is a fresh page to take when a large one opens.
    struct Extra {
        QString ParamStr, CustomBrowser, WebFormData, LockedBy, RndCustom, SourceID, OriginalLocation, URLMask,
            LockedIP, LoginId, PassId, Author, DeletedBy, OwnerID, WarnMsg, WarnVerify, Secret, InfoTemplate,
            ImageName, WndTitle, LinkedItem;
        QStringList URLs;
        std::unique_ptr<QImage> CustomImageData;
        std::unique_ptr<TTANItems> TANs;
        void* LockedClient = nullptr;
        uint32_t ImageCRC = 0;
        uint32_t LockedAt = 0;
        uint32_t AccessDenyFlag = 0;
        uint32_t AccessAllowFlag = 0;
        int32_t RndType = 1;
        int32_t CustomImageIndex = 0;
        int32_t Group = 0;
        uint32_t UseTabs = 161;
        uint16_t TotpPeriod = 30;
        uint8_t WarnLvl = 0;
        uint8_t TotpAlg = 0;
        uint8_t TotpDigits = 6;
    };
    // The values of an item without the block.
    static const Extra& NoExtra();
    bool IsTANsMade() const { return FExtra && FExtra->TANs; }
    Extra& MutableExtra();
    template <class T>
    const T& Rare(T Extra::*member) const
    {
        return FExtra ? FExtra.get()->*member : NoExtra().*member;
    }
    // Setting the default on an item without the block makes none.
    template <class T>
    void SetRare(T Extra::*member, const T& value)
    {
        if (!FExtra && value == NoExtra().*member)
            return;
        MutableExtra().*member = value;
    }

    void CopyPlainPropsTo(TInfo2Item& dest) const;
    // The database's fingerprint lookup follows every change of these two.
    void ChangeFingerPrint(const QString& v);
    void ChangeIsGroup(bool v);
    bool RightsTest(uint32_t bit, bool sealTest) const;
    bool CachedKey(TKey128& key) const;
    void SetListsPassFile(TPassFile* passFile);

    // Grouped by size: one entry is kept per item of a database, so padding counts.
    TInfo2Items* FCollection;
    QString FID;
    QString FTemplate;
    QString FCategory;
    QString FFingerPrint;
    QString FTags;
    QString FHash;
    TPswFields FFields;
    TDateTime FCDate = 0;
    TDateTime FEDate = kNoDate;
    TDateTime FLastAccessed = 0;
    TDateTime FCreated = 0;
    mutable std::unique_ptr<TInfo2Items> FSubItems;
    mutable std::unique_ptr<TAttachments> FAttachments;
    mutable std::unique_ptr<TInfo2Items> FHistoryItems;
    std::unique_ptr<Extra> FExtra;
    TStoredTexts FStored;
    // Database of a free item's own lists (the list's database once it is in one).
    TPassFile* FPassFile = nullptr;
    int32_t FImportance = 1;
    TAutoCompleteMethod FACM = acDefault;
    int32_t FImageIndex = -1;
    int32_t FKeepHistory = 2;
    int32_t FUsageCount = 0;
    TInfoClass FInfoClass = icPassword;
    int32_t FTag = 0;
    // Place in the list, as far as the list vouches for it (TInfo2Items::IndexOf).
    mutable int32_t FPosition = -1;
    bool FIsGroup : 1 = false;
    bool FImageCustom : 1 = false;
    bool FDoNotAddon : 1 = false;
    bool FMarkAsSafe : 1 = false;
    bool FSafeMode : 1 = false;
    bool FUseCustomImageFile : 1 = false;
    bool FUseCustomImage : 1 = false;
    bool FAllow : 1 = false;
    mutable bool FSecondEye : 1 = false;
    bool FServerRqrd : 1 = false;
    bool FIsTemplate : 1 = false;
    bool FIsLink : 1 = false;
};

class TInfo2Items {
public:
    explicit TInfo2Items(TInfo2Item* owner = nullptr, TPassFile* passFile = nullptr);
    TInfo2Items(const TInfo2Items&) = delete;
    TInfo2Items& operator=(const TInfo2Items&) = delete;
    ~TInfo2Items();

    int GroupsCount() const { return FGroupsCount; }
    int ItemsCount() const { return FItemsCount; }
    int DocumentsCount() const { return FDocumentsCount; }
    bool IsTrash() const { return FIsTrash; }
    void SetIsTrash(bool v) { FIsTrash = v; }
    TInfo2Item* Owner() const { return FOwner; }
    TInfo2Item* GetOwner() const { return FOwner; }
    TPassFile* PassFile() const { return FPassFile; }
    // Also hands the database to the sub-lists and history lists of every item below.
    void SetPassFile(TPassFile* passFile);
    // The owning folder's name, or "TInfo2Items"; setting renames the owning folder.
    QString ID() const;
    void SetID(const QString& name);

    // A new item with a new fingerprint and the owning folder's (or database's) second-password hash.
    TInfo2Item* Add();
    // Add, set the kind and dates; inside a folder also its hash, category, importance, tags, expiry.
    TInfo2Item* AddEntry(TInfoClass kind);
    // A bare item at position 0.
    TInfo2Item* Insert();
    void Clear();
    void Delete(int index);
    // Deletes every item the predicate picks (called once per item, first to last) in one pass;
    // the others keep their order. Returns the count deleted.
    template <class Pred>
    int DeleteIf(Pred pick);
    // Takes the item out of the list; the caller owns it.
    std::unique_ptr<TInfo2Item> Extract(TInfo2Item* item);
    // Appends an item made elsewhere (it must not be in a list).
    void AddItem(std::unique_ptr<TInfo2Item> item);
    void Assign(const TInfo2Items& source);
    void Move(int from, int to);

    int Count() const { return static_cast<int>(FItems.size()); }
    TInfo2Item* GetItems(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    void SetItems(int index, const TInfo2Item& value) { GetItems(index)->Assign(value); }
    TInfo2Item* operator[](int index) const { return GetItems(index); }
    // The item must be alive; -1 when it is not in this list.
    int IndexOf(const TInfo2Item* item) const;

    TInfo2Item* Find(const QString& name) const;
    TInfo2Item* FindByDate(TDateTime date) const;
    TInfo2Item* FindByFinger(const QString& fingerPrint, bool recursive) const;

    bool CanInsert() const;
    bool CanModify() const;
    void UpdateItemsCount();
    static QString GetUniqueEntryName(const TInfo2Items* list, const QString& name);

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    friend class TInfo2Item;
    void CountBelow(int& groups, int& items, int& documents) const;
    // Items from index on may have moved: their positions are renewed on the next IndexOf.
    void Moved(size_t index) const { FPositioned = std::min(FPositioned, index); }
    void Appended() const;
    void Renumber() const;
    // The database whose fingerprint lookup this list feeds (it hangs below one of the
    // database's own lists, through folders), while that lookup is kept.
    TPassFile* IndexedIn() const;
    // An item (and everything below it when tree) is now in the list / is about to leave it.
    void Joined(TInfo2Item* item, bool tree) const;
    void Leaving(TInfo2Item* item) const;

    int FGroupsCount = 0;
    int FItemsCount = 0;
    int FDocumentsCount = 0;
    bool FIsTrash = false;
    TInfo2Item* FOwner;
    TPassFile* FPassFile;
    std::vector<std::unique_ptr<TInfo2Item>> FItems;
    // The first FPositioned items know their place: IndexOf needs no scan, so taking items out
    // one by one (landing, moving, deleting) stays linear in the list's size.
    mutable size_t FPositioned = 0;
};

template <class Pred>
int TInfo2Items::DeleteIf(Pred pick)
{
    std::vector<std::unique_ptr<TInfo2Item>> gone;
    size_t kept = 0;
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (pick(FItems[i].get())) {
            Leaving(FItems[i].get());
            gone.push_back(std::move(FItems[i]));
            gone.back()->FCollection = nullptr;
        } else {
            if (kept != i) {
                FItems[kept] = std::move(FItems[i]);
                Moved(kept);
            }
            ++kept;
        }
    }
    FItems.resize(kept);
    Moved(kept);
    const int count = static_cast<int>(gone.size());
    // The last goes first, as Delete from the back would.
    while (!gone.empty())
        gone.pop_back();
    return count;
}

// The entry's password in protected form (the master's for a link); empty unless the entry is
// readable and its second-password key is available.
QString GetStoredPassword(const TInfo2Item* entry);

// File-name style mask match ("*", "?", "[a-z]", "[!a-z]"), without regard to case.
bool MatchesMask(const QString& text, const QString& mask);

// A page address read once for matching many entries' addresses. Its real host decides: user
// information in front of the host ("https://bank.example:x@evil.example/") and a site's name
// elsewhere in the address ("https://evil.example/?bank.example") never make it another site.
class TURLMatchAddress {
public:
    explicit TURLMatchAddress(const QString& url);
    const QString& Text() const { return FText; }
    // A site mask ("*" + host name + "*", as new entries of a page get) matches the pages of that
    // host and of its subdomains; any other mask is matched against the address without its user
    // information. An address whose host a browser refuses matches no mask.
    bool MatchesMask(const QString& mask) const;

private:
    QString FText;
    QString FForm;
    QString FHost;
    bool FValid = false;
};

// True when two date-times differ by less than one second.
bool SameDateTimeSecond(TDateTime a, TDateTime b);
int CountURLDifferences(const TInfo2Item& a, const TInfo2Item& b);
bool CanPlaceItemIn(const TInfo2Item* item, const TInfo2Items* target);
// New fingerprints for the item and everything below it; histories emptied.
void RenewFingerPrints(TInfo2Item* item);
