/*
 * Gives entries their standard field sets and implements copying, history snapshots, templates and
 * the tests of which parts get written. A copy runs in two stages: CopyPlainPropsTo moves the
 * single properties, then AssignTo or CopyPropsTo brings over the lists, and this order matters
 * because a change of kind rebuilds the fields. Rarely used properties live in an Extra block that
 * is read through shared defaults and made only when a value differs from them. AddToHistory and
 * ApplyTemplate build on these copies and then adjust what must not be taken over unchanged.
 */
#include "model/flInfoItems.h"

#include "model/flAttachments.h"
#include "model/flInfoItemsInternal.h"
#include "model/flPassFile.h"
#include "model/flProtectedValues.h"

#include <QImage>
#include <algorithm>

const QString kDefaultAutoTypeTemplate = QStringLiteral("<USER><TAB><PASS><ENTER>");

namespace {

// In each of these tables the row number is the field's index in an entry of that kind, so
// inserting or reordering rows shifts which field an index means.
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

// N is deduced from the array, so the count follows the table when rows are added or removed.
template <size_t N>
const TStandardField* Table(const TStandardField (&table)[N], int& count)
{
    count = static_cast<int>(N);
    return table;
}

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
    // Kinds without a table, such as icPassword and icCustom, end here; the null result makes
    // SetupStandardFields leave the existing fields alone.
    default:
        count = 0;
        return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// TInfo2Item

TInfo2Item::TInfo2Item(TInfo2Items* collection) : TInfo2Item(collection, CreationTime()) {}

// An item made without a list starts with no database; one made by a list takes that list's
// database from the start.
TInfo2Item::TInfo2Item(TInfo2Items* collection, TDateTime created)
    : FCollection(collection), FFields(this), FCreated(created),
      FPassFile(collection ? collection->PassFile() : nullptr)
{
}

// Defined here because the header only forward-declares QImage and TAttachments, and the
// unique_ptr members need the complete types to destroy them.
TInfo2Item::~TInfo2Item() = default;

// A database keeps one item per entry: with the heap's 8 bytes of bookkeeping an item fills a
// 320-byte block; every 16 bytes more cost 1.5 MiB of fresh pages per 100 000 entries.
static_assert(sizeof(TInfo2Item) <= 312, "an item outgrows its heap block");

// One constant block shared by all items that have none of their own. It supplies the non-zero
// defaults too, such as 161 for UseTabs and 30 for TotpPeriod.
const TInfo2Item::Extra& TInfo2Item::NoExtra()
{
    static const Extra none;
    return none;
}

// Makes the block filled with defaults, so writing one member leaves the others reading as before.
TInfo2Item::Extra& TInfo2Item::MutableExtra()
{
    if (!FExtra)
        FExtra = std::make_unique<Extra>();
    return *FExtra;
}

// The lock properties, OriginalLocation, Tag, Allow and CustomImageData are not copied; dest keeps
// its own.
void TInfo2Item::CopyPlainPropsTo(TInfo2Item& dest) const
{
    // Declaration order; protected texts in their stored form; the setters with effects run.
    dest.FImportance = FImportance;
    dest.FID = FID;
    dest.FStored.Assign(FStored);
    dest.FTemplate = FTemplate;
    // Can also raise the dates of the folders above dest, not only dest's own.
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
    // The copy now carries the same fingerprint as its source; a caller that needs dest to keep
    // its identity must put the old one back, as ApplyTemplate does.
    dest.ChangeFingerPrint(FFingerPrint);
    // A different kind resizes and renames dest's fields, so callers assign the field list only
    // after this function has returned.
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
    // Testing both sides avoids making empty lists when neither has one, yet still runs when only
    // dest has a list, so its old content does not survive the copy. The same holds for the lists
    // below.
    if (FSubItems || dest.FSubItems)
        dest.SubItems().Assign(SubItems());
    if (IsTANsMade() || dest.IsTANsMade())
        dest.TANs().Assign(TANs());
    if (FAttachments || dest.FAttachments)
        dest.Attachments().Assign(Attachments());
    if (FHistoryItems || dest.FHistoryItems)
        dest.HistoryItems().Assign(HistoryItems());
    // The source list is already sorted and free of duplicates, so it is taken whole instead of
    // through AddURL.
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

// Without a database there is no limit and the copy is simply appended.
TInfo2Item* TInfo2Item::AddToHistory(TInfo2Items& history) const
{
    if (const TPassFile* passFile = PassFile()) {
        // No history is kept for a limit of 0 or below.
        if (passFile->MaxHistory <= 0) {
            // Turning history off also drops the copies kept so far.
            history.Clear();
            return nullptr;
        }
        // Leaves room for the new copy: with MaxHistory 3 and 5 copies, three are deleted from the
        // front and the new one becomes the third.
        while (history.Count() >= passFile->MaxHistory)
            history.Delete(0);
    }
    TInfo2Item* copy = history.Add();
    // Replaces the new fingerprint given by Add with this item's own, so a history copy can be
    // matched to its entry.
    CopyPropsTo(*copy);
    return copy;
}

void TInfo2Item::ApplyTemplate(const TInfo2Item& templ)
{
    if (&templ == this)
        return;
    // Taken before Assign overwrites it with the template's fingerprint.
    const QString fingerPrint = FFingerPrint;
    Assign(templ);
    ChangeFingerPrint(fingerPrint);
    FIsTemplate = false;
    // icCustom has no standard table, so this changes the kind without touching the fields.
    SetInfoClass(icCustom);
    SetInfoTemplate(templ.FFingerPrint);
    FImageIndex = templ.FImageIndex;
    FImageCustom = templ.FImageCustom;
    SetImageName(templ.ImageName());
    // Assign brought over all the template's fields; they are rebuilt because those of the
    // built-in kinds belong in the entry's properties, not in its field list.
    FFields.Clear();
    for (const auto& field : templ.FFields) {
        switch (field->Kind()) {
        case fkUser:
        case fkPass:
        case fkURL:
        case fkComments: {
            // The field's value is read as plain text and handed to the setter of the matching
            // property, then wiped.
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
        // For these four kinds the field only marks that the property is used; the value comes
        // from the template's property, not from the field.
        case fkImportance: FImportance = templ.FImportance; break;
        case fkExpiryDate: FEDate = templ.FEDate; break;
        case fkCategory: FCategory = templ.FCategory; break;
        case fkTags: FTags = templ.FTags; break;
        default: {
            // Fields are matched by name, so of two template fields with the same name the later
            // one overwrites the earlier.
            TPswField* target = FFields.Find(field->Name());
            if (!target)
                target = FFields.Add();
            target->Assign(*field);
        }
        }
    }
}

// The item's own date is set even when it is earlier, but folders are only raised. The climb stops
// at the first folder that is not earlier: with v = 10, a parent at 8 becomes 10 and a grandparent
// at 12 stays.
void TInfo2Item::SetCDate(TDateTime v)
{
    FCDate = v;
    TInfo2Item* parent = ParentItem();
    if (parent && parent->FCDate < v)
        parent->SetCDate(v);
}

void TInfo2Item::SetInfoClass(TInfoClass v)
{
    // Setting the same kind again must not reset the fields, so the comparison comes before
    // FInfoClass changes.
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
    // Fixes the count first, so that every table index below refers to an existing field.
    FFields.Resize(count);
    for (int i = 0; i < count; ++i) {
        TPswField* field = FFields[i];
        field->SetName(QLatin1String(table[i].Name));
        // Only departures from visible text are written: IDS_ECPIN gets both a type and the hidden
        // flag, IDS_ECBLZ just its name.
        if (table[i].Type != ftText)
            field->SetType_(table[i].Type);
        if (table[i].Hidden)
            field->SetVisible(false);
    }
}

// The argument must not be this item's own URLs() reference, since the list is emptied before it
// is read.
void TInfo2Item::SetURLs(const QStringList& urls)
{
    ClearURLs();
    for (const QString& url : urls)
        AddURL(url);
}

// Returns false when the address is already there in any case, keeping the existing spelling. With
// "a.com" and "C.com" stored, "B.com" goes in at index 1, while "c.com" is refused.
bool TInfo2Item::AddURL(const QString& url)
{
    auto less = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; };
    const QStringList& urls = URLs();
    auto it = std::lower_bound(urls.begin(), urls.end(), url, less);
    if (it != urls.end() && it->compare(url, Qt::CaseInsensitive) == 0)
        return false;
    // Kept as an offset because urls may be the shared default list; MutableExtra then makes a new
    // one, to which the iterator does not belong.
    const qsizetype at = it - urls.begin();
    MutableExtra().URLs.insert(at, url);
    return true;
}

void TInfo2Item::SetCustomImageData(std::unique_ptr<QImage> image)
{
    // A null image on an item without the block changes nothing; with the block it releases the
    // old picture.
    if (image || FExtra)
        MutableExtra().CustomImageData = std::move(image);
}

// ---- stored tests ----

bool TInfo2Item::IsAttachmentsStored() const { return !FIsGroup && AttachmentsCount() > 0; }
bool TInfo2Item::IsFieldsStored() const { return FFields.Count() > 0; }
// The source matters only for items lying directly in a list marked as trash.
bool TInfo2Item::IsSourceIDStored() const { return FCollection && FCollection->IsTrash(); }
bool TInfo2Item::IsSubItemsStored() const { return FIsGroup && FSubItems && FSubItems->Count() > 0; }
// The default RndType of 1, like 2, leaves RndCustom unwritten.
bool TInfo2Item::IsRndCustomStored() const { return RndType() > 2; }
// IsTANsMade has to come first: it ensures that both FExtra and its TANs exist before they are
// followed.
bool TInfo2Item::IsTANsStored() const { return IsTANsMade() && FExtra->TANs->Count() > 0; }
bool TInfo2Item::IsURLsStored() const { return !FIsGroup && !URLs().isEmpty(); }

bool TInfo2Item::IsTemplateStored() const
{
    // The default in other letter case, such as "<user><tab><pass><enter>", still counts as the
    // default and is not written.
    return IsAutoTypeKind(FInfoClass) && FTemplate.compare(kDefaultAutoTypeTemplate, Qt::CaseInsensitive) != 0;
}
