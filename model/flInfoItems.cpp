#include "model/flInfoItems.h"

#include "model/FileFunctions.h"
#include "model/flAccessRights.h"
#include "model/flAttachments.h"
#include "model/flIconItems.h"
#include "model/flModelOptions.h"
#include "model/flOTPAuth.h"
#include "model/flPassFile.h"
#include "model/flProtectedValues.h"
#include "model/flXmlParser.h"

#include <QDateTime>
#include <QImage>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

const QString kDefaultAutoTypeTemplate = QStringLiteral("<USER><TAB><PASS><ENTER>");

namespace {

const TStandardField kCreditCard[] = {
    {"IDS_CardType", ftNumber, false},       {"IDS_CardHolder", ftText, false},
    {"IDS_CardNumber", ftCardNumber, false}, {"IDS_CardExpires", ftDate, false},
    {"IDS_CardCode", ftProtected, false},    {"IDS_CardPhone", ftText, false},
    {"IDS_CardURL", ftURL, false},           {"IDS_CardAdditionalCode", ftText, false},
    {"IDS_CardAdditionalInfo", ftText, false}, {"IDS_CardPIN", ftProtected, false},
};
const TStandardField kLicense[] = {
    {"IDS_LicenseProduct", ftText, false},       {"IDS_LicenseVersion", ftText, false},
    {"IDS_LicenseName", ftText, false},          {"IDS_LicenseKey", ftText, false},
    {"IDS_LicenseAdditionalKey", ftText, false}, {"IDS_LicenseURL", ftURL, false},
    {"IDS_LicenseProtected", ftBoolean, false},  {"IDS_LicenseUserName", ftText, false},
    {"IDS_LicensePassword", ftProtected, false}, {"IDS_LicensePurchaseDate", ftDate, false},
    {"IDS_LicenseOrderNumber", ftText, false},   {"IDS_LicenseEmail", ftEmail, false},
    {"IDS_LicenseExpires", ftDate, false},
};
const TStandardField kIdentity[] = {
    {"IDS_IdentityName", ftText, false},     {"IDS_IdentityEmail", ftText, false},
    {"IDS_IdentityFirstName", ftText, false}, {"IDS_IdentityLastName", ftText, false},
    {"IDS_IdentityCompany", ftText, false},  {"IDS_IdentityAddress1", ftText, false},
    {"IDS_IdentityAddress2", ftText, false}, {"IDS_IdentityCity", ftText, false},
    {"IDS_IdentityState", ftText, false},    {"IDS_IdentityZIP", ftText, false},
    {"IDS_IdentityCountry", ftText, false},  {"IDS_IdentityPhone", ftText, false},
    {"IDS_IdentityWebsite", ftURL, false},   {"IDS_IdentityBirthDate", ftDate, false},
    {"IDS_IdentityMobile", ftText, false},   {"IDS_IdentityFax", ftText, false},
    {"IDS_IdentityHouseNumber", ftText, false},
};
const TStandardField kInformation[] = {
    {"IDS_InformationText", ftMemo, false},
};
const TStandardField kECCard[] = {
    {"IDS_ECHolder", ftText, false},      {"IDS_ECAccountNumber", ftText, false},
    {"IDS_ECBLZ", ftText, false},         {"IDS_ECBankName", ftText, false},
    {"IDS_ECBIC", ftText, false},         {"IDS_ECIBAN", ftText, false},
    {"IDS_ECCardNumber", ftCardNumber, false}, {"IDS_ECPhone", ftText, true},
    {"IDS_ECLegitimacyID", ftText, false}, {"IDS_ECPIN", ftProtected, true},
};
const TStandardField kDocument[] = {
    {"IDS_DocumentSize", ftNumber, true},
    {"IDS_DocumentFolder", ftText, true},
    {"IDS_DocumentFile", ftText, true},
};
const TStandardField kPuTTy[] = {
    {"IDS_PuTTyProtocol", ftText, true},
    {"IDS_PuTTyKeyFile", ftText, false},
    {"IDS_PuTTyKeyPassword", ftPassword, false},
    {"IDS_PuTTyPort", ftNumber, false},
};
const TStandardField kTeamViewer[] = {
    {"IDS_TeamViewerMode", ftText, true},
};
const TStandardField kPasskey[] = {
    {"IDS_PasskeyCoseAlg", ftNumber, true},       {"IDS_PasskeySignCounter", ftNumber, true},
    {"IDS_PasskeyCredentialId", ftText, false},   {"IDS_PasskeyRelyingPartyId", ftText, false},
    {"IDS_PasskeyRelyingPartyName", ftText, false}, {"IDS_PasskeyUserId", ftText, false},
    {"IDS_PasskeyPrivateKey", ftText, true},
};

template <size_t N>
const TStandardField* Table(const TStandardField (&table)[N], int& count)
{
    count = static_cast<int>(N);
    return table;
}

bool IsPasswordOrCustom(TInfoClass kind)
{
    return kind == icPassword || kind == icCustom;
}

bool IsAutoTypeKind(TInfoClass kind)
{
    return kind == icPassword || kind == icCreditCard || kind == icLicense || kind == icECCard || kind == icCustom;
}

// A decryption under a second-password key that only passes for the right key: whole blocks,
// a final block whose count is at most 15 and whose padding is zero, and valid UTF-8.
bool StrictTestDecryption(const QString& stored, const TKey128& key)
{
    QByteArray cipher;
    try {
        cipher = Base64Decode(stored.toLatin1());
    } catch (...) {
        return false;
    }
    if (cipher.isEmpty() || cipher.size() % 16 != 0)
        return false;
    QByteArray plain;
    try {
        plain = AESCryptBytes(cipher, key.data(), 16, etAES_ECB, false);
    } catch (...) {
        return false;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(plain);
    const bool valid = !decoder.hasError();
    WipeString(text);
    WipeBytes(plain);
    return valid;
}

// The creation time of new items: the clock's own reading (which keeps the zone offset for a
// second), so that no item is created after a reading of the clock taken right afterwards.
TDateTime CreationTime() { return fl::Now(); }

} // namespace

const TStandardField* StandardFields(TInfoClass kind, int& count)
{
    switch (kind) {
    case icCreditCard: return Table(kCreditCard, count);
    case icLicense: return Table(kLicense, count);
    case icIdentity: return Table(kIdentity, count);
    case icInformation: return Table(kInformation, count);
    case icECCard: return Table(kECCard, count);
    case icDocument: return Table(kDocument, count);
    case icPuTTy: return Table(kPuTTy, count);
    case icTeamViewer: return Table(kTeamViewer, count);
    case icPasskey: return Table(kPasskey, count);
    default:
        count = 0;
        return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// TStoredTexts

namespace {

bool IsLatin1(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() > 0xff)
            return false;
    }
    return true;
}

} // namespace

const unsigned char* TStoredTexts::At(TSlot slot) const
{
    size_t offset = 0;
    for (int i = 0; i < slot; ++i)
        offset += ByteSize(FBlock->Length[i]);
    return FBlock->Data + offset;
}

QString TStoredTexts::Get(TSlot slot) const
{
    if (IsEmpty(slot))
        return QString();
    const uint32_t length = FBlock->Length[slot];
    const unsigned char* data = At(slot);
    const qsizetype n = qsizetype(length & kLengthMask);
    if (!(length & kWide))
        return QString::fromLatin1(reinterpret_cast<const char*>(data), n);
    QString text(n, Qt::Uninitialized);
    std::memcpy(text.data(), data, size_t(n) * 2);
    return text;
}

bool TStoredTexts::InPlace(TSlot slot, QLatin1StringView& text) const
{
    if (IsEmpty(slot)) {
        text = QLatin1StringView();
        return true;
    }
    // UTF-16 units may sit at an odd address in the block: those are only copied out.
    const uint32_t length = FBlock->Length[slot];
    if (length & kWide)
        return false;
    text = QLatin1StringView(reinterpret_cast<const char*>(At(slot)), qsizetype(length));
    return true;
}

bool TStoredTexts::Same(TSlot slot, const TStoredTexts& other) const
{
    const uint32_t a = FBlock ? FBlock->Length[slot] : 0;
    const uint32_t b = other.FBlock ? other.FBlock->Length[slot] : 0;
    // One form per text (one byte a character whenever possible), so equal texts have equal bytes.
    return a == b && (a == 0 || std::memcmp(At(slot), other.At(slot), ByteSize(a)) == 0);
}

bool TStoredTexts::Same(TSlot slot, QStringView text) const
{
    if (Size(slot) != text.size())
        return false;
    if (text.isEmpty())
        return true;
    const unsigned char* data = At(slot);
    if (FBlock->Length[slot] & kWide)
        return std::memcmp(data, text.utf16(), size_t(text.size()) * 2) == 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].unicode() != data[i])
            return false;
    }
    return true;
}

void TStoredTexts::Build(const QStringView (&texts)[kSlots], const TStoredTexts* keep)
{
    // A null view with keep set: that slot's bytes are copied from keep's block as they are.
    uint32_t lengths[kSlots];
    size_t bytes = 0;
    bool any = false;
    for (int i = 0; i < kSlots; ++i) {
        const QStringView t = texts[i];
        if (keep && t.isNull()) {
            lengths[i] = keep->FBlock ? keep->FBlock->Length[i] : 0;
        } else {
            if (size_t(t.size()) > kLengthMask)
                throw std::length_error("stored text too long");
            lengths[i] = uint32_t(t.size()) | (IsLatin1(t) ? 0u : kWide);
        }
        bytes += ByteSize(lengths[i]);
        any = any || (lengths[i] & kLengthMask) != 0;
    }
    Block* block = nullptr;
    if (any) {
        block = static_cast<Block*>(std::malloc(offsetof(Block, Data) + bytes));
        if (!block)
            throw std::bad_alloc();
        unsigned char* out = block->Data;
        for (int i = 0; i < kSlots; ++i) {
            block->Length[i] = lengths[i];
            const QStringView t = texts[i];
            const size_t size = ByteSize(lengths[i]);
            if (size == 0)
                continue;
            if (keep && t.isNull())
                std::memcpy(out, keep->At(TSlot(i)), size);
            else if (lengths[i] & kWide)
                std::memcpy(out, t.utf16(), size);
            else
                for (qsizetype k = 0; k < t.size(); ++k)
                    out[k] = static_cast<unsigned char>(t[k].unicode());
            out += size;
        }
    }
    Release();
    FBlock = block;
}

void TStoredTexts::Release()
{
    if (!FBlock)
        return;
    size_t bytes = 0;
    for (uint32_t length : FBlock->Length)
        bytes += ByteSize(length);
    fl::SecureZero(FBlock->Data, bytes);
    std::free(FBlock);
    FBlock = nullptr;
}

void TStoredTexts::Set(TSlot slot, QStringView text)
{
    if (Same(slot, text))
        return;
    QStringView texts[kSlots];
    // The empty text of the slot must not read as "keep": a non-null empty view.
    texts[slot] = text.isNull() ? QStringView(u"", 0) : text;
    Build(texts, this);
}

void TStoredTexts::SetAll(QStringView pass, QStringView login, QStringView url, QStringView comment)
{
    const QStringView texts[kSlots] = {pass, login, url, comment};
    Build(texts, nullptr);
}

void TStoredTexts::SetAllLatin1(QLatin1StringView pass, QLatin1StringView login, QLatin1StringView url,
                                QLatin1StringView comment)
{
    const QLatin1StringView texts[kSlots] = {pass, login, url, comment};
    size_t bytes = 0;
    for (const QLatin1StringView& t : texts) {
        if (size_t(t.size()) > kLengthMask)
            throw std::length_error("stored text too long");
        bytes += size_t(t.size());
    }
    Block* block = nullptr;
    if (bytes > 0) {
        block = static_cast<Block*>(std::malloc(offsetof(Block, Data) + bytes));
        if (!block)
            throw std::bad_alloc();
        unsigned char* out = block->Data;
        for (int i = 0; i < kSlots; ++i) {
            block->Length[i] = uint32_t(texts[i].size());
            if (texts[i].size() > 0)
                std::memcpy(out, texts[i].data(), size_t(texts[i].size()));
            out += texts[i].size();
        }
    }
    Release();
    FBlock = block;
}

void TStoredTexts::Assign(const TStoredTexts& source)
{
    if (&source == this)
        return;
    Block* block = nullptr;
    if (source.FBlock) {
        size_t bytes = 0;
        for (uint32_t length : source.FBlock->Length)
            bytes += ByteSize(length);
        const size_t size = offsetof(Block, Data) + bytes;
        block = static_cast<Block*>(std::malloc(size));
        if (!block)
            throw std::bad_alloc();
        std::memcpy(block, source.FBlock, size);
    }
    Release();
    FBlock = block;
}

// ---------------------------------------------------------------------------------------------
// TInfo2Item

TInfo2Item::TInfo2Item(TInfo2Items* collection) : TInfo2Item(collection, CreationTime()) {}

TInfo2Item::TInfo2Item(TInfo2Items* collection, TDateTime created)
    : FCollection(collection), FFields(this), FCreated(created),
      FPassFile(collection ? collection->PassFile() : nullptr)
{
}

TInfo2Item::~TInfo2Item() = default;

// A database keeps one item per entry: with the heap's 8 bytes of bookkeeping an item fills a
// 320-byte block; every 16 bytes more cost 1.5 MiB of fresh pages per 100 000 entries.
static_assert(sizeof(TInfo2Item) <= 312, "an item outgrows its heap block");

const TInfo2Item::Extra& TInfo2Item::NoExtra()
{
    static const Extra none;
    return none;
}

TInfo2Item::Extra& TInfo2Item::MutableExtra()
{
    if (!FExtra)
        FExtra = std::make_unique<Extra>();
    return *FExtra;
}

void TInfo2Item::CopyPlainPropsTo(TInfo2Item& dest) const
{
    // Declaration order; protected texts in their stored form; the setters with effects run.
    dest.FImportance = FImportance;
    dest.FID = FID;
    dest.FStored.Assign(FStored);
    dest.FTemplate = FTemplate;
    dest.SetCDate(FCDate);
    dest.FEDate = FEDate;
    dest.ChangeIsGroup(FIsGroup);
    dest.FACM = FACM;
    dest.FImageIndex = FImageIndex;
    dest.FImageCustom = FImageCustom;
    dest.SetParamStr(ParamStr());
    dest.FCategory = FCategory;
    dest.SetCustomBrowser(CustomBrowser());
    dest.FKeepHistory = FKeepHistory;
    dest.SetWebFormData(WebFormData());
    dest.FUsageCount = FUsageCount;
    dest.FLastAccessed = FLastAccessed;
    dest.FCreated = FCreated;
    dest.ChangeFingerPrint(FFingerPrint);
    dest.SetInfoClass(FInfoClass);
    dest.FDoNotAddon = FDoNotAddon;
    dest.SetImageCRC(ImageCRC());
    dest.FMarkAsSafe = FMarkAsSafe;
    dest.SetRndType(RndType());
    dest.SetRndCustom(RndCustom());
    dest.SetSourceID(SourceID());
    dest.SetAccessDenyFlag(AccessDenyFlag());
    dest.SetAccessAllowFlag(AccessAllowFlag());
    dest.FSafeMode = FSafeMode;
    dest.SetURLMask(URLMask());
    dest.SetCustomImageIndex(CustomImageIndex());
    dest.FUseCustomImageFile = FUseCustomImageFile;
    dest.FUseCustomImage = FUseCustomImage;
    dest.SetGroup(Group());
    dest.FSecondEye = FSecondEye;
    dest.SetLoginId(LoginId());
    dest.SetPassId(PassId());
    dest.FTags = FTags;
    dest.SetAuthor(Author());
    dest.SetDeletedBy(DeletedBy());
    dest.SetOwnerID(OwnerID());
    dest.SetWarnLvl(WarnLvl());
    dest.SetWarnMsg(WarnMsg());
    dest.FServerRqrd = FServerRqrd;
    dest.SetWarnVerify(WarnVerify());
    dest.SetSecret(Secret());
    dest.FHash = FHash;
    dest.SetInfoTemplate(InfoTemplate());
    dest.FIsTemplate = FIsTemplate;
    dest.SetUseTabs(UseTabs());
    dest.SetImageName(ImageName());
    dest.SetWndTitle(WndTitle());
    dest.FIsLink = FIsLink;
    dest.SetLinkedItem(LinkedItem());
    dest.SetTotpAlg(TotpAlg());
    dest.SetTotpDigits(TotpDigits());
    dest.SetTotpPeriod(TotpPeriod());
}

void TInfo2Item::AssignTo(TInfo2Item& dest) const
{
    if (&dest == this)
        return;
    CopyPlainPropsTo(dest);
    dest.FFields.Assign(FFields);
    if (FSubItems || dest.FSubItems)
        dest.SubItems().Assign(SubItems());
    if (IsTANsMade() || dest.IsTANsMade())
        dest.TANs().Assign(TANs());
    if (FAttachments || dest.FAttachments)
        dest.Attachments().Assign(Attachments());
    if (FHistoryItems || dest.FHistoryItems)
        dest.HistoryItems().Assign(HistoryItems());
    dest.SetRare(&Extra::URLs, URLs());
}

void TInfo2Item::CopyPropsTo(TInfo2Item& dest) const
{
    if (&dest == this)
        return;
    CopyPlainPropsTo(dest);
    dest.FFields.Assign(FFields);
    if (IsTANsMade() || dest.IsTANsMade())
        dest.TANs().Assign(TANs());
    dest.SetRare(&Extra::URLs, URLs());
}

TInfo2Item* TInfo2Item::AddToHistory(TInfo2Items& history) const
{
    if (const TPassFile* passFile = PassFile()) {
        // No history is kept for a limit of 0 or below.
        if (passFile->MaxHistory <= 0) {
            history.Clear();
            return nullptr;
        }
        while (history.Count() >= passFile->MaxHistory)
            history.Delete(0);
    }
    TInfo2Item* copy = history.Add();
    CopyPropsTo(*copy);
    return copy;
}

void TInfo2Item::ApplyTemplate(const TInfo2Item& templ)
{
    if (&templ == this)
        return;
    const QString fingerPrint = FFingerPrint;
    Assign(templ);
    ChangeFingerPrint(fingerPrint);
    FIsTemplate = false;
    SetInfoClass(icCustom);
    SetInfoTemplate(templ.FFingerPrint);
    FImageIndex = templ.FImageIndex;
    FImageCustom = templ.FImageCustom;
    SetImageName(templ.ImageName());
    FFields.Clear();
    for (const auto& field : templ.FFields) {
        switch (field->Kind()) {
        case fkUser:
        case fkPass:
        case fkURL:
        case fkComments: {
            QString plain = field->GetValue();
            if (field->Kind() == fkUser)
                SetLogin(plain);
            else if (field->Kind() == fkPass)
                SetPass(plain);
            else if (field->Kind() == fkURL)
                SetURL(plain);
            else
                SetComment(plain);
            WipeString(plain);
            break;
        }
        case fkImportance: FImportance = templ.FImportance; break;
        case fkExpiryDate: FEDate = templ.FEDate; break;
        case fkCategory: FCategory = templ.FCategory; break;
        case fkTags: FTags = templ.FTags; break;
        default: {
            TPswField* target = FFields.Find(field->Name());
            if (!target)
                target = FFields.Add();
            target->Assign(*field);
        }
        }
    }
}

void TInfo2Item::SetCDate(TDateTime v)
{
    FCDate = v;
    TInfo2Item* parent = ParentItem();
    if (parent && parent->FCDate < v)
        parent->SetCDate(v);
}

void TInfo2Item::SetInfoClass(TInfoClass v)
{
    if (v != FInfoClass)
        SetupStandardFields(v);
    FInfoClass = v;
}

void TInfo2Item::SetupStandardFields(TInfoClass kind)
{
    int count = 0;
    const TStandardField* table = StandardFields(kind, count);
    if (!table)
        return;
    FFields.Resize(count);
    for (int i = 0; i < count; ++i) {
        TPswField* field = FFields[i];
        field->SetName(QLatin1String(table[i].Name));
        if (table[i].Type != ftText)
            field->SetType_(table[i].Type);
        if (table[i].Hidden)
            field->SetVisible(false);
    }
}

void TInfo2Item::SetURLs(const QStringList& urls)
{
    ClearURLs();
    for (const QString& url : urls)
        AddURL(url);
}

bool TInfo2Item::AddURL(const QString& url)
{
    auto less = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; };
    const QStringList& urls = URLs();
    auto it = std::lower_bound(urls.begin(), urls.end(), url, less);
    if (it != urls.end() && it->compare(url, Qt::CaseInsensitive) == 0)
        return false;
    const qsizetype at = it - urls.begin();
    MutableExtra().URLs.insert(at, url);
    return true;
}

void TInfo2Item::SetCustomImageData(std::unique_ptr<QImage> image)
{
    if (image || FExtra)
        MutableExtra().CustomImageData = std::move(image);
}

// ---- protected values ----

bool TInfo2Item::CachedKey(TKey128& key) const
{
    return !FHash.isEmpty() && SecondPassKeyCache().Find(FHash, key);
}

const TInfo2Item* TInfo2Item::Effective() const
{
    if (!FIsLink)
        return this;
    const TInfo2Item* master = GetMasterItem();
    // A link to a link (or to itself) answers for itself, so a cycle cannot recurse.
    if (master && master != this && !master->FIsLink)
        return master;
    return this;
}

QString TInfo2Item::GetPass() const
{
    const TInfo2Item* e = Effective();
    if (e != this)
        return e->GetPass();
    TKey128 key;
    QString plain;
    QString stored = StoredPass();
    if (CachedKey(key)) {
        plain = DecryptProtectedString(stored, &key);
        WipeKey128(key);
    } else {
        plain = DecryptProtectedString(stored);
    }
    WipeString(stored);
    if (FHash.isEmpty() && plain.isEmpty() && !FStored.IsEmpty(TStoredTexts::tsPass))
        FSecondEye = true;
    return plain;
}

void TInfo2Item::ReadPass(TProtectedValueReader& reader, TPlainText& plain) const
{
    const TInfo2Item* e = Effective();
    if (e != this)
        return e->ReadPass(reader, plain);
    TKey128 key;
    QString stored = StoredPass();
    if (CachedKey(key)) {
        reader.Read(stored, &key, plain);
        WipeKey128(key);
    } else {
        reader.Read(stored, nullptr, plain);
    }
    WipeString(stored);
    if (FHash.isEmpty() && plain.IsEmpty() && !FStored.IsEmpty(TStoredTexts::tsPass))
        FSecondEye = true;
}

void TInfo2Item::SetPass(const QString& plain)
{
    QString stored;
    if (!FIsLink) {
        TKey128 key;
        if (CachedKey(key)) {
            stored = EncryptProtectedString(plain, &key);
            WipeKey128(key);
        } else {
            stored = EncryptProtectedString(plain);
        }
    }
    FStored.Set(TStoredTexts::tsPass, stored);
    WipeString(stored);
}

QString TInfo2Item::GetLogin() const
{
    const TInfo2Item* e = Effective();
    return DecryptProtectedString(e->StoredLogin());
}

void TInfo2Item::SetLogin(const QString& plain)
{
    FStored.Set(TStoredTexts::tsLogin, FIsLink ? QString() : EncryptProtectedString(plain));
}

QString TInfo2Item::GetURL() const
{
    return DecryptProtectedString(StoredURL());
}

void TInfo2Item::SetURL(const QString& plain)
{
    FStored.Set(TStoredTexts::tsURL, EncryptProtectedString(plain));
}

QString TInfo2Item::GetComment() const
{
    return DecryptProtectedString(StoredComment());
}

void TInfo2Item::SetComment(const QString& plain)
{
    FStored.Set(TStoredTexts::tsComment, EncryptProtectedString(plain));
}

bool TInfo2Item::HasLogin() const
{
    return !Effective()->FStored.IsEmpty(TStoredTexts::tsLogin);
}

bool TInfo2Item::HasPass() const
{
    return !Effective()->FStored.IsEmpty(TStoredTexts::tsPass);
}

std::unique_ptr<TKey128> TInfo2Item::GetSecondKey() const
{
    TKey128 key;
    if (!Effective()->CachedKey(key))
        return nullptr;
    auto copy = std::make_unique<TKey128>(key);
    WipeKey128(key);
    return copy;
}

bool TInfo2Item::IsSecondKeyAvailable() const
{
    const TInfo2Item* e = Effective();
    return e->FHash.isEmpty() || SecondPassKeyCache().Contains(e->FHash);
}

bool TInfo2Item::FieldSecondKey(TKey128& key) const
{
    return IsPasswordOrCustom(FInfoClass) && CachedKey(key);
}

// ---- second password ----

bool TInfo2Item::CheckSecondKey(const QString& password)
{
    QString hash;
    TKey128 key{};
    try {
        MakeSecondPassKey(password, hash, key);
        bool result = true;
        if (!FHash.isEmpty()) {
            result = FHash.compare(hash, Qt::CaseInsensitive) == 0;
            if (result)
                SecondPassKeyCache().Add(hash, key);
        } else if (!FIsGroup || FSecondEye) {
            QString probe = StoredPass();
            if (probe.isEmpty() && IsPasswordOrCustom(FInfoClass)) {
                for (const auto& field : FFields) {
                    if (!field->StoredValue().isEmpty()) {
                        probe = field->StoredValue();
                        break;
                    }
                }
            }
            if (!probe.isEmpty()) {
                // Acceptance never rests on "no error" alone: a wrong key must fail the strict test.
                result = StrictTestDecryption(probe, key);
                if (result) {
                    SecondPassKeyCache().Add(hash, key);
                    FHash = hash;
                }
                WipeString(probe);
            }
        }
        WipeKey128(key);
        return result;
    } catch (...) {
        WipeKey128(key);
        return false;
    }
}

bool TInfo2Item::ModifySecondKey(const QString& newHash, const TKey128& newKey)
{
    try {
        const TKey128* target = newHash.isEmpty() ? nullptr : &newKey;
        TKey128 oldKey;
        const bool hasOld = CachedKey(oldKey);
        auto rekey = [&](QString& stored) {
            if (stored.isEmpty())
                return;
            QString plain = hasOld ? DecryptProtectedString(stored, &oldKey) : DecryptProtectedString(stored);
            QString renewed = EncryptProtectedString(plain, target);
            WipeString(plain);
            WipeString(stored);
            stored = renewed;
        };
        QString pass = StoredPass();
        rekey(pass);
        FStored.Set(TStoredTexts::tsPass, pass);
        WipeString(pass);
        // The item's own fields: a link's master keeps its values under its own key.
        if (IsPasswordOrCustom(FInfoClass)) {
            for (const auto& field : FFields)
                rekey(field->FValue);
        }
        if (hasOld)
            WipeKey128(oldKey);
        FHash = newHash;
        return true;
    } catch (...) {
        return false;
    }
}

bool TInfo2Item::ModifySecondKey(const QString& newPassword)
{
    QString hash;
    TKey128 key{};
    try {
        MakeSecondPassKey(newPassword, hash, key);
    } catch (...) {
        WipeKey128(key);
        return false;
    }
    const bool result = ModifySecondKey(hash, key);
    WipeKey128(key);
    return result;
}

// ---- owned lists ----

TPswFields& TInfo2Item::GetFields()
{
    return const_cast<TInfo2Item*>(Effective())->FFields;
}

const TPswFields& TInfo2Item::GetFields() const
{
    return Effective()->FFields;
}

TInfo2Items& TInfo2Item::SubItems() const
{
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
    return FCollection ? FCollection->PassFile() : FPassFile;
}

void TInfo2Item::SetListsPassFile(TPassFile* passFile)
{
    FPassFile = passFile;
    if (FSubItems)
        FSubItems->SetPassFile(passFile);
    if (FHistoryItems)
        FHistoryItems->SetPassFile(passFile);
}

void TInfo2Item::SetCollection(TInfo2Items* target)
{
    if (!FCollection || !target || target == FCollection)
        return;
    // A folder cannot move into itself or below itself.
    for (const TInfo2Items* list = target; list; list = list->Owner() ? list->Owner()->FCollection : nullptr) {
        if (list->Owner() == this)
            return;
    }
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
    if (!SourceID().isEmpty()) {
        if (TInfo2Item* group = passFile->Passwords().FindByFinger(SourceID(), true); group && group->IsGroup())
            return &group->SubItems();
    }
    return &passFile->Passwords();
}

QString TInfo2Item::GetOriginalLoocation()
{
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

// ---- other ----

TInfo2Item* TInfo2Item::GetMasterItem() const
{
    const TPassFile* passFile = PassFile();
    if (!passFile || !FIsLink || LinkedItem().isEmpty())
        return nullptr;
    return passFile->FindItem(LinkedItem());
}

bool TInfo2Item::GetExpired() const
{
    return FEDate > 1 && fl::Date() > FEDate;
}

TAutoCompleteMethod TInfo2Item::GetACM() const
{
    if (FACM != acDefault)
        return FACM;
    const int option = ModelOptions().DefaultACM;
    if (option > acDefault && option <= acWM1)
        return static_cast<TAutoCompleteMethod>(option);
    return acKbd;
}

QString TInfo2Item::GetOTP() const
{
    if (Secret().isEmpty())
        return QString();
    return TflOTPAuthenticator::GetOTP(Secret(), -1, TotpDigits(), TotpPeriod(), static_cast<TOTPAlgorithm>(TotpAlg()));
}

uint8_t TInfo2Item::GetSealStatus() const
{
    const TPassFile* passFile = PassFile();
    if (!passFile)
        return 0;
    const TFRDAccessRights* seal = passFile->GetActiveSeal(this);
    return seal ? seal->SealStatus : 0;
}

QString TInfo2Item::GetRightsString() const
{
    if (AccessAllowFlag() == 0 && AccessDenyFlag() == 0) {
        const TPassFile* passFile = PassFile();
        return RightsToString(passFile ? passFile->AccessRights : 0);
    }
    return RightsToString(AccessAllowFlag() & ~AccessDenyFlag());
}

bool TInfo2Item::RightsTest(uint32_t bit, bool sealTest) const
{
    if (sealTest && IsActiveSealStatus(GetSealStatus()))
        return false;
    if (AccessDenyFlag() & bit)
        return false;
    if (AccessAllowFlag() & bit)
        return true;
    if (!FCollection)
        return bit != arUse;
    if (const TInfo2Item* parent = ParentItem())
        return parent->RightsTest(bit, bit == arRead ? true : sealTest);
    const TPassFile* passFile = FCollection->PassFile();
    if (!passFile)
        return bit != arUse;
    switch (bit) {
    case arRead: return passFile->CanRead;
    case arModify: return passFile->CanModify;
    case arInsert: return passFile->CanInsert;
    case arDelete: return passFile->CanDelete || FCollection->IsTrash();
    case arShare: return passFile->CanShare;
    case arSeal: return passFile->CanSeal;
    case arSecondPass: return passFile->CanSecondPass;
    case arUse: return passFile->CanRead;
    default: return false;
    }
}

bool TInfo2Item::CanRead(bool sealTest) const { return RightsTest(arRead, sealTest); }
bool TInfo2Item::CanModify() const { return RightsTest(arModify, false); }
bool TInfo2Item::CanInsert() const { return RightsTest(arInsert, false); }
bool TInfo2Item::CanDelete() const { return RightsTest(arDelete, false); }
bool TInfo2Item::CanUse() const { return RightsTest(arUse, false); }
bool TInfo2Item::CanShare() const { return RightsTest(arShare, false); }
bool TInfo2Item::CanSeal() const { return RightsTest(arSeal, false); }
bool TInfo2Item::CanSecondPass() const { return RightsTest(arSecondPass, false); }

bool TInfo2Item::CanReadPass() const
{
    return HasPass() && CanRead(true) && (FHash.isEmpty() || SecondPassKeyCache().Contains(FHash));
}

bool TInfo2Item::CanAutoComplete() const
{
    return !FTemplate.isEmpty() && IsAutoTypeKind(FInfoClass) && CanRead(true);
}

bool TInfo2Item::IsURLMatches(const QString& url) const
{
    const QString main = GetURL();
    if (main.isEmpty())
        return false;
    if (SameURL(url, main))
        return true;
    for (const QString& mask : URLs()) {
        if (MatchesMask(url, mask))
            return true;
    }
    return false;
}

void TInfo2Item::UpdateImage(const TIconItems& icons)
{
    uint32_t crc = 0;
    if (FImageCustom && FImageIndex >= 0 && FImageIndex < icons.Count() && !icons[FImageIndex]->Hidden)
        crc = icons[FImageIndex]->CRC;
    SetImageCRC(crc);
}

int TInfo2Item::UsageFrequency() const
{
    const double ms = std::fabs(fl::Now() - FCreated) * fl::kMSecsPerDay;
    const int64_t days = static_cast<int64_t>(ms) / 86400000;
    const double v = std::nearbyint(static_cast<double>(FUsageCount) * 100.0 / static_cast<double>(days + 1));
    if (v <= 20)
        return 1;
    if (v <= 50)
        return 2;
    if (v <= 90)
        return 3;
    if (v <= 150)
        return 4;
    return 5;
}

void TInfo2Item::LoadFromWebForm(const QString& xml)
{
    if (xml.isEmpty())
        return;
    TXmlParser parser;
    parser.LoadText(xml);
    QString sequence;
    bool complete = true;
    for (const TXmlNode* form : parser.Root()->ChildNodes()) {
        const TXmlNode* fields = form->GetChildNode(u"fields");
        if (!fields || !fields->HasChildNodes()) {
            complete = false;
            break;
        }
        int index = 0;
        for (const TXmlNode* input : fields->ChildNodes()) {
            const int position = index++;
            QString value = input->Value;
            if (value.isEmpty())
                continue;
            QString name = input->GetAttribute(u"name");
            if (name.isEmpty())
                name = QStringLiteral("fld_%1").arg(position);
            const QString type = input->GetAttribute(u"type");
            auto addField = [&] {
                TPswField* field = FFields.Add();
                field->SetName(name);
                field->SetValue(value);
                field->SetInputId(name);
                sequence += QLatin1Char('<') + name + QLatin1String("><TAB>");
            };
            if (type.compare(QLatin1String("text"), Qt::CaseInsensitive) == 0
                || type.compare(QLatin1String("email"), Qt::CaseInsensitive) == 0
                || type.compare(QLatin1String("number"), Qt::CaseInsensitive) == 0) {
                if (sequence.contains(QLatin1String("<USER>"))) {
                    addField();
                } else {
                    SetLogin(value);
                    SetLoginId(name);
                    sequence += QLatin1String("<USER><TAB>");
                }
            } else if (type.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0) {
                if (sequence.contains(QLatin1String("<PASS>"))) {
                    addField();
                } else {
                    SetPass(value);
                    SetPassId(name);
                    sequence += QLatin1String("<PASS><TAB>");
                }
                WipeString(value);
            }
            WipeString(value);
        }
    }
    if (complete) {
        sequence.chop(5);
        if (!sequence.isEmpty())
            FTemplate = sequence + QLatin1String("<ENTER>");
    }
    parser.SecureClear();
}

// ---- stored tests ----

bool TInfo2Item::IsAttachmentsStored() const { return !FIsGroup && AttachmentsCount() > 0; }
bool TInfo2Item::IsFieldsStored() const { return FFields.Count() > 0; }
bool TInfo2Item::IsSourceIDStored() const { return FCollection && FCollection->IsTrash(); }
bool TInfo2Item::IsSubItemsStored() const { return FIsGroup && FSubItems && FSubItems->Count() > 0; }
bool TInfo2Item::IsRndCustomStored() const { return RndType() > 2; }
bool TInfo2Item::IsTANsStored() const { return IsTANsMade() && FExtra->TANs->Count() > 0; }
bool TInfo2Item::IsURLsStored() const { return !FIsGroup && !URLs().isEmpty(); }

bool TInfo2Item::IsTemplateStored() const
{
    return IsAutoTypeKind(FInfoClass) && FTemplate.compare(kDefaultAutoTypeTemplate, Qt::CaseInsensitive) != 0;
}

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
    item->FFingerPrint = NewFingerPrint();
    Joined(item, false);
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
        Leaving(FItems.back().get());
        std::unique_ptr<TInfo2Item> item = std::move(FItems.back());
        FItems.pop_back();
        Moved(FItems.size());
        item->FCollection = nullptr;
    }
}

void TInfo2Items::Delete(int index)
{
    Leaving(FItems.at(static_cast<size_t>(index)).get());
    std::unique_ptr<TInfo2Item> item = std::move(FItems.at(static_cast<size_t>(index)));
    FItems.erase(FItems.begin() + index);
    Moved(static_cast<size_t>(index));
    item->FCollection = nullptr;
}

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
    result->FPassFile = FPassFile;
    return result;
}

void TInfo2Items::AddItem(std::unique_ptr<TInfo2Item> item)
{
    if (!item || item->FCollection)
        return;
    item->FCollection = this;
    item->SetListsPassFile(FPassFile);
    FItems.push_back(std::move(item));
    Appended();
    Joined(FItems.back().get(), true);
}

void TInfo2Items::Assign(const TInfo2Items& source)
{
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
    to = std::clamp(to, 0, Count());
    FItems.insert(FItems.begin() + to, std::move(item));
    Moved(static_cast<size_t>(std::min(from, to)));
}

TPassFile* TInfo2Items::IndexedIn() const
{
    // Below the database's own lists only through folders' sub-lists, as FindItem walks.
    const TInfo2Items* list = this;
    while (const TInfo2Item* owner = list->FOwner) {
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
    if (FPositioned + 1 == FItems.size()) {
        FItems.back()->FPosition = static_cast<int32_t>(FPositioned);
        ++FPositioned;
    }
}

void TInfo2Items::Renumber() const
{
    for (; FPositioned < FItems.size(); ++FPositioned)
        FItems[FPositioned]->FPosition = static_cast<int32_t>(FPositioned);
}

int TInfo2Items::IndexOf(const TInfo2Item* item) const
{
    if (!item || item->FCollection != this)
        return -1;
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
    return -1;
}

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
    const auto stamp = [](TDateTime d) { return std::llround(d * fl::kMSecsPerDay); };
    const long long wanted = stamp(date);
    for (const auto& item : FItems) {
        if (stamp(item->FCDate) == wanted)
            return item.get();
    }
    return nullptr;
}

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
    if (!list || !list->Find(name))
        return name;
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(name).arg(n);
        if (!list->Find(candidate))
            return candidate;
    }
}

// ---------------------------------------------------------------------------------------------

QString GetStoredPassword(const TInfo2Item* entry)
{
    if (!entry)
        return QString();
    const TInfo2Item* source = entry;
    if (entry->IsLink()) {
        const TInfo2Item* master = entry->GetMasterItem();
        if (master && master != entry && !master->IsLink())
            source = master;
    }
    if (!entry->CanRead(false) || !entry->IsSecondKeyAvailable())
        return QString();
    return source->StoredPass();
}

namespace {

QChar FoldCase(QChar c)
{
    return c.toUpper();
}

} // namespace

bool MatchesMask(const QString& text, const QString& mask)
{
    // One token per mask position: a literal, "?", "*" or a bracketed set.
    struct Token {
        enum Kind { Literal, Any, Star, Set } kind;
        QChar ch;
        bool negate = false;
        QList<QPair<QChar, QChar>> ranges;
    };
    QList<Token> tokens;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const QChar c = mask[i];
        if (c == QLatin1Char('*')) {
            if (tokens.isEmpty() || tokens.last().kind != Token::Star)
                tokens.append(Token{Token::Star, {}, false, {}});
        } else if (c == QLatin1Char('?')) {
            tokens.append(Token{Token::Any, {}, false, {}});
        } else if (c == QLatin1Char('[')) {
            Token t{Token::Set, {}, false, {}};
            ++i;
            if (i < mask.size() && mask[i] == QLatin1Char('!')) {
                t.negate = true;
                ++i;
            }
            bool closed = false;
            while (i < mask.size()) {
                if (mask[i] == QLatin1Char(']')) {
                    closed = true;
                    break;
                }
                QChar lo = FoldCase(mask[i]);
                QChar hi = lo;
                if (i + 2 < mask.size() && mask[i + 1] == QLatin1Char('-') && mask[i + 2] != QLatin1Char(']')) {
                    hi = FoldCase(mask[i + 2]);
                    i += 2;
                }
                t.ranges.append({lo, hi});
                ++i;
            }
            if (!closed)
                return false; // an unterminated set is an invalid mask
            tokens.append(t);
        } else {
            tokens.append(Token{Token::Literal, FoldCase(c), false, {}});
        }
    }
    auto matchOne = [](const Token& t, QChar c) {
        c = FoldCase(c);
        switch (t.kind) {
        case Token::Literal: return t.ch == c;
        case Token::Any: return true;
        case Token::Set: {
            bool in = false;
            for (const auto& r : t.ranges) {
                if (c >= r.first && c <= r.second) {
                    in = true;
                    break;
                }
            }
            return in != t.negate;
        }
        default: return false;
        }
    };
    // Greedy match with backtracking to the last star: linear in practice, never recursive.
    qsizetype ti = 0, ki = 0, starK = -1, starT = 0;
    const qsizetype n = text.size(), m = tokens.size();
    while (ti < n) {
        if (ki < m && tokens[ki].kind == Token::Star) {
            starK = ki++;
            starT = ti;
        } else if (ki < m && matchOne(tokens[ki], text[ti])) {
            ++ki;
            ++ti;
        } else if (starK >= 0) {
            ki = starK + 1;
            ti = ++starT;
        } else {
            return false;
        }
    }
    while (ki < m && tokens[ki].kind == Token::Star)
        ++ki;
    return ki == m;
}
