#include "model/flPropertyTables.h"
#include "model/flProtectedValues.h"

#include "model/flAccessRights.h"
#include "model/flAttachments.h"
#include "model/flComponentStream.h"
#include "model/flFields.h"
#include "model/flIconItems.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "model/flPassFileItems.h"

#include <cmath>
#include <type_traits>

using fl::dfm::TComponentReader;
using fl::dfm::TComponentWriter;
using fl::dfm::TValueType;

TTypeKind TPropDef::XmlKind() const
{
    switch (Kind) {
    case pkInteger: return tkInteger;
    case pkBoolean:
    case pkEnum: return tkEnumeration;
    case pkDateTime:
    case pkCurrency: return tkFloat;
    case pkString: return tkUString;
    case pkStrings:
    case pkCollection:
    case pkPicture: return tkClass;
    }
    return tkUnknown;
}

const TPropDef* TPropTable::Find(const QString& name) const
{
    for (const TPropDef& d : Props)
        if (d.Name.compare(name, Qt::CaseInsensitive) == 0) return &d;
    return nullptr;
}

const QStringList& InfoClassNames()
{
    static const QStringList n = {"icPassword", "icCreditCard", "icLicense", "icIdentity", "icInformation",
                                  "icECCard", "icEncryptedFile", "icDocument", "icRDP", "icPuTTy",
                                  "icTeamViewer", "icCertificate", "icCustom", "icPasskey"};
    return n;
}
const QStringList& AutoCompleteMethodNames()
{
    static const QStringList n = {"acDefault", "acCP1", "acCP2", "acKbd", "acObf", "acWM1"};
    return n;
}
const QStringList& FieldKindNames()
{
    static const QStringList n = {"fkCustom", "fkUser",        "fkPass",     "fkURL", "fkComments",
                                  "fkImportance", "fkExpiryDate", "fkCategory", "fkTags"};
    return n;
}
const QStringList& FieldTypeNames()
{
    static const QStringList n = {"ftText",    "ftPassword", "ftMemo", "ftDate", "ftNumber",     "ftBoolean",
                                  "ftDecimal", "ftEmail",    "ftURL",  "ftIBAN", "ftCardNumber", "ftProtected"};
    return n;
}
const QStringList& AuthenticationTypeNames()
{
    static const QStringList n = {"atPasswordOnly", "atPasswordAndExtKey", "atExtKeyOnly", "atIntegrated",
                                  "atAzure",        "atOidc",              "atWebAuthn"};
    return n;
}
const QStringList& EncryptionTypeNames()
{
    static const QStringList n = {"etAES_ECB", "etAES_CBC"};
    return n;
}
const QStringList& KDFTypeNames()
{
    static const QStringList n = {"kdfLMD", "kdfPBKDF2"};
    return n;
}

namespace {

// Builds a table of T with typed accessors.
template <class T>
class TBuilder {
public:
    explicit TBuilder(const char* className) { FTable.ClassName = QLatin1String(className); }

    template <class G, class S, class C>
    TBuilder& Ord(const char* name, TPropKind kind, G get, S set, C stored, const QStringList* names = nullptr)
    {
        TPropDef& d = New(name, kind, stored);
        d.Names = names;
        d.GetOrd = [get](const void* o) { return int64_t(get(*static_cast<const T*>(o))); };
        d.SetOrd = [set](void* o, int64_t v) { set(*static_cast<T*>(o), v); };
        return *this;
    }
    template <class G, class S, class C>
    TBuilder& Float(const char* name, TPropKind kind, G get, S set, C stored)
    {
        TPropDef& d = New(name, kind, stored);
        d.GetFloat = [get](const void* o) { return double(get(*static_cast<const T*>(o))); };
        d.SetFloat = [set](void* o, double v) { set(*static_cast<T*>(o), v); };
        return *this;
    }
    template <class G, class S, class C>
    TBuilder& Str(const char* name, G get, S set, C stored)
    {
        TPropDef& d = New(name, pkString, stored);
        d.GetStr = [get](const void* o) { return QString(get(*static_cast<const T*>(o))); };
        d.SetStr = [set](void* o, const QString& v) { set(*static_cast<T*>(o), v); };
        return *this;
    }
    // A protected value: stored form for the component stream, plain form for the XML.
    template <class G, class S, class GP, class SP, class RP>
    TBuilder& Protected(const char* name, G get, S set, GP getPlain, SP setPlain, RP readPlain)
    {
        Str(name, get, set, [get](const T& o) { return !get(o).isEmpty(); });
        TPropDef& d = FTable.Props.back();
        d.GetPlain = [getPlain](const void* o) { return QString(getPlain(*static_cast<const T*>(o))); };
        d.SetPlain = [setPlain](void* o, const QString& v) { setPlain(*static_cast<T*>(o), v); };
        d.ReadPlain = [readPlain](const void* o, TProtectedValueReader& r, TPlainText& p) {
            readPlain(*static_cast<const T*>(o), r, p);
        };
        return *this;
    }
    template <class G, class S, class C>
    TBuilder& List(const char* name, G get, S set, C stored)
    {
        TPropDef& d = New(name, pkStrings, stored);
        d.GetList = [get](const void* o) { return QStringList(get(*static_cast<const T*>(o))); };
        d.SetList = [set](void* o, const QStringList& v) { set(*static_cast<T*>(o), v); };
        return *this;
    }
    template <class G, class C>
    TBuilder& Coll(const char* name, G get, const TCollectionAccess& access, C stored)
    {
        TPropDef& d = New(name, pkCollection, stored);
        d.Collection = &access;
        d.GetCollection = [get](void* o) -> void* { return get(*static_cast<T*>(o)); };
        return *this;
    }
    // Read from older files only; never written.
    TBuilder& Old()
    {
        FTable.Props.back().Published = false;
        return *this;
    }
    TPropTable& Table() { return FTable; }

private:
    template <class C>
    TPropDef& New(const char* name, TPropKind kind, C stored)
    {
        TPropDef d;
        d.Name = QLatin1String(name);
        d.Kind = kind;
        d.Stored = [stored](const void* o) { return bool(stored(*static_cast<const T*>(o))); };
        FTable.Props.push_back(std::move(d));
        return FTable.Props.back();
    }
    TPropTable FTable;
};

constexpr auto kNever = [](const auto&) { return false; };
constexpr auto kAlways = [](const auto&) { return true; };

#define FL_STR(T, Name, Getter, Setter)                                                           \
    Str(                                                                                          \
        Name, [](const T& o) { return o.Getter(); }, [](T& o, const QString& v) { o.Setter(v); }, \
        [](const T& o) { return !o.Getter().isEmpty(); })
#define FL_BOOL(T, Name, Getter, Setter, Cond)                                                               \
    Ord(                                                                                                     \
        Name, pkBoolean, [](const T& o) { return o.Getter(); }, [](T& o, int64_t v) { o.Setter(v != 0); }, \
        []([[maybe_unused]] const T& o) { return Cond; })
#define FL_INT(T, Name, Getter, Setter, Cond)                                                                  \
    Ord(                                                                                                       \
        Name, pkInteger, [](const T& o) { return o.Getter(); },                                                \
        [](T& o, int64_t v) { o.Setter(static_cast<std::remove_cvref_t<decltype(o.Getter())>>(v)); },        \
        []([[maybe_unused]] const T& o) { return Cond; })
#define FL_DATE(T, Name, Getter, Setter)                                                                    \
    Float(                                                                                                  \
        Name, pkDateTime, [](const T& o) { return o.Getter(); }, [](T& o, double v) { o.Setter(v); }, \
        [](const T& o) { return o.Getter() != 0; })
#define FL_FSTR(T, Name, Field)                                                                  \
    Str(                                                                                         \
        Name, [](const T& o) { return o.Field; }, [](T& o, const QString& v) { o.Field = v; }, \
        [](const T& o) { return !o.Field.isEmpty(); })
#define FL_FBOOL(T, Name, Field, Cond)                                                                    \
    Ord(                                                                                                  \
        Name, pkBoolean, [](const T& o) { return o.Field; }, [](T& o, int64_t v) { o.Field = v != 0; }, \
        []([[maybe_unused]] const T& o) { return Cond; })
#define FL_FINT(T, Name, Field, Cond)                                                                   \
    Ord(                                                                                                \
        Name, pkInteger, [](const T& o) { return o.Field; },                                            \
        [](T& o, int64_t v) { o.Field = static_cast<std::remove_reference_t<decltype(o.Field)>>(v); }, \
        []([[maybe_unused]] const T& o) { return Cond; })
#define FL_FDATE(T, Name, Field)                                                                         \
    Float(                                                                                               \
        Name, pkDateTime, [](const T& o) { return o.Field; }, [](T& o, double v) { o.Field = v; }, \
        [](const T& o) { return o.Field != 0; })
#define FL_FLIST(T, Name, Field)                                                                             \
    List(                                                                                                    \
        Name, [](const T& o) { return o.Field; }, [](T& o, const QStringList& v) { o.Field = v; }, \
        [](const T& o) { return !o.Field.isEmpty(); })
#define FL_FENUM(T, Name, Field, Type, Names, Cond)                                                                  \
    Ord(                                                                                                             \
        Name, pkEnum, [](const T& o) { return int64_t(o.Field); }, [](T& o, int64_t v) { o.Field = Type(v); }, \
        []([[maybe_unused]] const T& o) { return Cond; }, &Names())

// How the generic readers and writers walk a list of L: the items' table, and L's own count,
// item, clear and add.
template <class L, const TPropTable& (*Table)(), auto Item = &L::Items>
const TCollectionAccess& ListAccess()
{
    static const TCollectionAccess a{
        Table,
        [](void* l) { return static_cast<L*>(l)->Count(); },
        [](void* l, int i) -> void* { return (static_cast<L*>(l)->*Item)(i); },
        [](void* l) { static_cast<L*>(l)->Clear(); },
        [](void* l) -> void* { return static_cast<L*>(l)->Add(); },
    };
    return a;
}

const TCollectionAccess& TANItemsAccess() { return ListAccess<TTANItems, TANItemTable, &TTANItems::GetItems>(); }
const TCollectionAccess& AttachmentsAccess() { return ListAccess<TAttachments, AttachmentTable>(); }

} // namespace

const TCollectionAccess& Info2ItemsAccess()
{
    return ListAccess<TInfo2Items, Info2ItemTable, &TInfo2Items::GetItems>();
}

const TCollectionAccess& PswFieldsAccess()
{
    return ListAccess<TPswFields, PswFieldTable, &TPswFields::GetItems>();
}

const TCollectionAccess& IconItemsAccess()
{
    return ListAccess<TIconItems, IconItemTable>();
}

const TCollectionAccess& AccessUsersAccess()
{
    return ListAccess<TFRDAccessUsers, AccessRightsTable, &TFRDAccessUsers::GetItem>();
}

const TPropTable& Info2ItemTable()
{
    using T = TInfo2Item;
    static const TPropTable table = [] {
        TBuilder<T> b("TInfo2Item");
        b.FL_STR(T, "ID", ID, SetID)
            .FL_BOOL(T, "IsGroup", IsGroup, SetIsGroup, o.IsGroup())
            .FL_STR(T, "FingerPrint", FingerPrint, SetFingerPrint)
            .Protected(
                "Pass", [](const T& o) { return o.StoredPass(); }, [](T& o, const QString& v) { o.SetStoredPass(v); },
                [](const T& o) { return o.GetPass(); }, [](T& o, const QString& v) { o.SetPass(v); },
                [](const T& o, TProtectedValueReader& r, TPlainText& p) { o.ReadPass(r, p); })
            .Protected(
                "Login", [](const T& o) { return o.StoredLogin(); },
                [](T& o, const QString& v) { o.SetStoredLogin(v); }, [](const T& o) { return o.GetLogin(); },
                [](T& o, const QString& v) { o.SetLogin(v); },
                [](const T& o, TProtectedValueReader& r, TPlainText& p) { r.Read(o.Effective()->StoredLogin(), nullptr, p); })
            .Protected(
                "URL", [](const T& o) { return o.StoredURL(); }, [](T& o, const QString& v) { o.SetStoredURL(v); },
                [](const T& o) { return o.GetURL(); }, [](T& o, const QString& v) { o.SetURL(v); },
                [](const T& o, TProtectedValueReader& r, TPlainText& p) { r.Read(o.StoredURL(), nullptr, p); })
            .Protected(
                "Comment", [](const T& o) { return o.StoredComment(); },
                [](T& o, const QString& v) { o.SetStoredComment(v); }, [](const T& o) { return o.GetComment(); },
                [](T& o, const QString& v) { o.SetComment(v); },
                [](const T& o, TProtectedValueReader& r, TPlainText& p) { r.Read(o.StoredComment(), nullptr, p); })
            .FL_DATE(T, "CDate", CDate, SetCDate)
            .FL_DATE(T, "EDate", EDate, SetEDate)
            .FL_DATE(T, "Created", Created, SetCreated)
            .FL_DATE(T, "LastAccessed", LastAccessed, SetLastAccessed)
            .FL_INT(T, "UsageCount", UsageCount, SetUsageCount, o.UsageCount() != 0)
            .FL_INT(T, "Importance", Importance, SetImportance, o.Importance() != 1)
            .Str(
                "Template", [](const T& o) { return o.Template(); }, [](T& o, const QString& v) { o.SetTemplate(v); },
                [](const T& o) { return o.IsTemplateStored(); })
            .Coll(
                "SubItems", [](T& o) -> void* { return &o.SubItems(); }, Info2ItemsAccess(),
                [](const T& o) { return o.IsSubItemsStored(); })
            .Coll(
                "TANs", [](T& o) -> void* { return &o.TANs(); }, TANItemsAccess(),
                [](const T& o) { return o.IsTANsStored(); })
            .Coll(
                "Attachments", [](T& o) -> void* { return &o.Attachments(); }, AttachmentsAccess(),
                [](const T& o) { return o.IsAttachmentsStored(); })
            .List(
                "URLs", [](const T& o) { return o.URLs(); }, [](T& o, const QStringList& v) { o.SetURLs(v); },
                [](const T& o) { return o.IsURLsStored(); })
            .Coll(
                "Fields", [](T& o) -> void* { return &o.Fields(); }, PswFieldsAccess(),
                [](const T& o) { return o.IsFieldsStored(); })
            .Ord(
                "InfoClass", pkEnum, [](const T& o) { return o.InfoClass(); },
                [](T& o, int64_t v) {
                    // Fields read before the kind are the item's own; keep them.
                    if (o.Fields().Count() > 0) {
                        TPswFields saved;
                        saved.Assign(o.Fields());
                        o.SetInfoClass(TInfoClass(v));
                        o.Fields().Assign(saved);
                    } else {
                        o.SetInfoClass(TInfoClass(v));
                    }
                },
                [](const T& o) { return o.InfoClass() != icPassword; }, &InfoClassNames())
            .Ord(
                "Expired", pkBoolean, [](const T& o) { return o.Expired(); }, [](T&, int64_t) {}, kNever)
            .Old()
            .FL_INT(T, "Group", Group, SetGroup, false)
            .Old()
            .FL_BOOL(T, "UseCustomImage", UseCustomImage, SetUseCustomImage, false)
            .Old()
            .FL_BOOL(T, "UseCustomImageFile", UseCustomImageFile, SetUseCustomImageFile, false)
            .Old()
            .FL_INT(T, "CustomImageIndex", CustomImageIndex, SetCustomImageIndex, false)
            .Old();
        {
            TPropDef d;
            d.Name = QStringLiteral("CustomImageData");
            d.Kind = pkPicture;
            d.Published = false;
            d.Stored = [](const void*) { return false; };
            b.Table().Props.push_back(std::move(d));
        }
        b.FL_STR(T, "URLMask", URLMask, SetURLMask)
            .Old()
            .FL_STR(T, "WebFormData", WebFormData, SetWebFormData)
            .Old()
            .FL_INT(T, "ImageCRC", ImageCRC, SetImageCRC, false)
            .Old()
            .FL_BOOL(T, "SecondEye", SecondEye, SetSecondEye, o.SecondEye())
            .Ord(
                "ACM", pkEnum, [](const T& o) { return o.ACM(); },
                [](T& o, int64_t v) { o.SetACM(TAutoCompleteMethod(v)); },
                [](const T& o) { return o.ACM() != acDefault; }, &AutoCompleteMethodNames())
            .FL_INT(T, "ImageIndex", ImageIndex, SetImageIndex, o.ImageIndex() != -1)
            .FL_BOOL(T, "ImageCustom", ImageCustom, SetImageCustom, o.ImageCustom())
            .FL_STR(T, "ImageName", ImageName, SetImageName)
            .FL_STR(T, "ParamStr", ParamStr, SetParamStr)
            .FL_STR(T, "Category", Category, SetCategory)
            .FL_STR(T, "CustomBrowser", CustomBrowser, SetCustomBrowser)
            .FL_INT(T, "KeepHistory", KeepHistory, SetKeepHistory, o.KeepHistory() != 2)
            .Coll(
                "HistoryItems", [](T& o) -> void* { return &o.HistoryItems(); }, Info2ItemsAccess(), kNever)
            .Old()
            .FL_BOOL(T, "DoNotAddon", DoNotAddon, SetDoNotAddon, o.DoNotAddon())
            .FL_BOOL(T, "MarkAsSafe", MarkAsSafe, SetMarkAsSafe, o.MarkAsSafe())
            .FL_INT(T, "RndType", RndType, SetRndType, o.RndType() != 1)
            .Str(
                "RndCustom", [](const T& o) { return o.RndCustom(); },
                [](T& o, const QString& v) { o.SetRndCustom(v); }, [](const T& o) { return o.IsRndCustomStored(); })
            .Str(
                "SourceID", [](const T& o) { return o.SourceID(); }, [](T& o, const QString& v) { o.SetSourceID(v); },
                [](const T& o) { return o.IsSourceIDStored(); })
            .FL_INT(T, "AccessAllowFlag", AccessAllowFlag, SetAccessAllowFlag, false)
            .Old()
            .FL_INT(T, "AccessDenyFlag", AccessDenyFlag, SetAccessDenyFlag, false)
            .Old()
            .FL_BOOL(T, "SafeMode", SafeMode, SetSafeMode, o.SafeMode())
            .FL_STR(T, "LoginId", LoginId, SetLoginId)
            .FL_STR(T, "PassId", PassId, SetPassId)
            .FL_STR(T, "Tags", Tags, SetTags)
            .FL_STR(T, "Author", Author, SetAuthor)
            .FL_STR(T, "DeletedBy", DeletedBy, SetDeletedBy)
            .FL_STR(T, "OwnerID", OwnerID, SetOwnerID)
            .FL_STR(T, "WarnMsg", WarnMsg, SetWarnMsg)
            .FL_INT(T, "WarnLvl", WarnLvl, SetWarnLvl, o.WarnLvl() != 0)
            .FL_STR(T, "WarnVerify", WarnVerify, SetWarnVerify)
            .FL_BOOL(T, "ServerRqrd", ServerRqrd, SetServerRqrd, o.ServerRqrd())
            .FL_STR(T, "Secret", Secret, SetSecret)
            .FL_INT(T, "TotpAlg", TotpAlg, SetTotpAlg, o.TotpAlg() != 0)
            .FL_INT(T, "TotpDigits", TotpDigits, SetTotpDigits, o.TotpDigits() != 6)
            .FL_INT(T, "TotpPeriod", TotpPeriod, SetTotpPeriod, o.TotpPeriod() != 30)
            .FL_STR(T, "Hash", Hash, SetHash)
            .FL_BOOL(T, "IsTemplate", IsTemplate, SetIsTemplate, o.IsTemplate())
            .FL_STR(T, "InfoTemplate", InfoTemplate, SetInfoTemplate)
            .FL_INT(T, "UseTabs", UseTabs, SetUseTabs, o.UseTabs() != 161)
            .FL_STR(T, "WndTitle", WndTitle, SetWndTitle)
            .FL_BOOL(T, "IsLink", IsLink, SetIsLink, o.IsLink())
            .FL_STR(T, "LinkedItem", LinkedItem, SetLinkedItem);
        return b.Table();
    }();
    return table;
}

const TPropTable& PswFieldTable()
{
    using T = TPswField;
    static const TPropTable table = [] {
        TBuilder<T> b("TPswField");
        b.FL_STR(T, "Name", Name, SetName)
            .Protected(
                "Value", [](const T& o) { return o.StoredValue(); },
                [](T& o, const QString& v) { o.SetStoredValue(v); }, [](const T& o) { return o.GetValue(); },
                [](T& o, const QString& v) { o.SetValue(v); },
                [](const T& o, TProtectedValueReader& r, TPlainText& p) { o.ReadValue(r, p); })
            .FL_BOOL(T, "Visible", Visible, SetVisible, false)
            .FL_STR(T, "InputId", InputId, SetInputId)
            .Ord(
                "Kind", pkEnum, [](const T& o) { return o.Kind(); },
                [](T& o, int64_t v) { o.SetKindDirect(TFieldKind(v)); }, [](const T& o) { return o.Kind() != fkCustom; },
                &FieldKindNames())
            .Ord(
                "Type_", pkEnum, [](const T& o) { return o.Type_(); },
                [](T& o, int64_t v) { o.SetType_(TFieldType(v)); }, [](const T& o) { return o.Type_() != ftText; },
                &FieldTypeNames());
        return b.Table();
    }();
    return table;
}

const TPropTable& TANItemTable()
{
    using T = TTANItem;
    static const TPropTable table = [] {
        TBuilder<T> b("TTANItem");
        b.FL_FSTR(T, "SNumber", SNumber)
            .Protected(
                "Value", [](const T& o) { return o.Value; }, [](T& o, const QString& v) { o.Value = v; },
                [](const T& o) { return o.GetValue(); }, [](T& o, const QString& v) { o.SetValue(v); },
                [](const T& o, TProtectedValueReader& r, TPlainText& p) { r.Read(o.Value, nullptr, p); })
            .FL_FDATE(T, "Used", Used)
            .Float(
                "Amount", pkCurrency, [](const T& o) { return double(o.Amount) / 10000.0; },
                [](T& o, double v) { o.Amount = std::isfinite(v) && std::fabs(v) < 9.2e14 ? std::llround(v * 10000.0) : 0; },
                [](const T& o) { return o.Amount != 0; })
            .FL_FSTR(T, "Comment", Comment)
            .FL_FSTR(T, "CCode", CCode);
        return b.Table();
    }();
    return table;
}

const TPropTable& AttachmentTable()
{
    using T = TAttachment;
    static const TPropTable table = [] {
        TBuilder<T> b("TAttachment");
        b.FL_FSTR(T, "FileName", FileName)
            .FL_FSTR(T, "OriginalPath", OriginalPath)
            .FL_FDATE(T, "LastModified", LastModified);
        TPropTable& t = b.Table();
        t.WriteBinary = [](TComponentWriter& w, const void* o) {
            const auto* a = static_cast<const T*>(o);
            if (a->Data.isEmpty()) return;
            w.WritePropName(QStringLiteral("Data"));
            w.WriteSizedBinary(a->Data);
        };
        t.ReadBinary = [](TComponentReader& r, const QString& name, void* o) {
            if (name.compare(QLatin1String("Data"), Qt::CaseInsensitive) != 0) return false;
            static_cast<T*>(o)->Data = r.ReadSizedBinary();
            return true;
        };
        return t;
    }();
    return table;
}

const TPropTable& IconItemTable()
{
    using T = TIconItem;
    static const TPropTable table = [] {
        TBuilder<T> b("TIconItem");
        b.FL_FINT(T, "CRC", CRC, true)
            .FL_FBOOL(T, "Hidden", Hidden, o.Hidden)
            .FL_FSTR(T, "Name", Name);
        TPropTable& t = b.Table();
        t.WriteBinary = [](TComponentWriter& w, const void* o) {
            const auto* icon = static_cast<const T*>(o);
            w.WritePropName(QStringLiteral("SmallData"));
            w.WriteSizedBinary(icon->SmallData);
            w.WritePropName(QStringLiteral("LargeData"));
            w.WriteSizedBinary(icon->LargeData);
        };
        t.ReadBinary = [](TComponentReader& r, const QString& name, void* o) {
            auto* icon = static_cast<T*>(o);
            if (name.compare(QLatin1String("SmallData"), Qt::CaseInsensitive) == 0)
                icon->SmallData = r.ReadSizedBinary();
            else if (name.compare(QLatin1String("LargeData"), Qt::CaseInsensitive) == 0)
                icon->LargeData = r.ReadSizedBinary();
            else
                return false;
            return true;
        };
        return t;
    }();
    return table;
}

const TPropTable& AccessRightsTable()
{
    using T = TFRDAccessRights;
    static const TPropTable table = [] {
        TBuilder<T> b("TFRDAccessRights");
        b.FL_FSTR(T, "ID", ID)
            .FL_FSTR(T, "UserID", UserID)
            .FL_FINT(T, "Attr", Attr, true)
            .FL_FINT(T, "AttrDeny", AttrDeny, o.AttrDeny != 0)
            .FL_FLIST(T, "ItemAllowRights", ItemAllowRights)
            .FL_FLIST(T, "ItemDenyRights", ItemDenyRights)
            .FL_FSTR(T, "Issuer", Issuer)
            .FL_FDATE(T, "ValidFrom", ValidFrom)
            .FL_FDATE(T, "ExpiryDate", ExpiryDate)
            .FL_FINT(T, "SealStatus", SealStatus, o.SealStatus != 0)
            .FL_FLIST(T, "Approvers", Approvers);
        return b.Table();
    }();
    return table;
}

const TPropTable& MPHistoryItemTable()
{
    using T = TMPHistoryItem;
    static const TPropTable table = [] {
        TBuilder<T> b("TMPHistoryItem");
        b.FL_FSTR(T, "Hash", Hash).FL_FDATE(T, "Created", Created);
        return b.Table();
    }();
    return table;
}

const TPropTable& GenTemplateTable()
{
    using T = TGenTemplate;
    static const TPropTable table = [] {
        TBuilder<T> b("TGenTemplate");
        b.FL_FSTR(T, "ID", ID)
            .FL_FSTR(T, "TemplateName", TemplateName)
            .FL_FBOOL(T, "UseOnlyChars", UseOnlyChars, true)
            .FL_FSTR(T, "UseOnlyText", UseOnlyText)
            .FL_FBOOL(T, "Lower", Lower, !o.Lower)
            .FL_FINT(T, "LowerPos", LowerPos, o.LowerPos != 20)
            .FL_FBOOL(T, "Upper", Upper, !o.Upper)
            .FL_FINT(T, "UpperPos", UpperPos, o.UpperPos != 20)
            .FL_FBOOL(T, "Numbers", Numbers, !o.Numbers)
            .FL_FINT(T, "NumbersPos", NumbersPos, o.NumbersPos != 20)
            .FL_FBOOL(T, "Special", Special, !o.Special)
            .FL_FINT(T, "SpecialPos", SpecialPos, o.SpecialPos != 20)
            .FL_FBOOL(T, "Additional", Additional, o.Additional)
            .FL_FINT(T, "AdditionalPos", AdditionalPos, o.AdditionalPos != 20)
            .FL_FSTR(T, "AdditionalText", AdditionalText)
            .FL_FBOOL(T, "ForcePwd", ForcePwd, o.ForcePwd)
            .FL_FBOOL(T, "Exclude2", Exclude2, o.Exclude2)
            .FL_FBOOL(T, "NoConsecutive", NoConsecutive, o.NoConsecutive)
            .FL_FINT(T, "MaxLength", MaxLength, true)
            .FL_FINT(T, "Rounds", Rounds, o.Rounds != 10)
            .FL_FBOOL(T, "CheckDictionary", CheckDictionary, !o.CheckDictionary)
            .FL_FSTR(T, "ExcludeChars", ExcludeChars);
        return b.Table();
    }();
    return table;
}

const TPropTable& PassFileTable()
{
    using T = TPassFile;
    static const TPropTable table = [] {
        TBuilder<T> b("TPassFile");
        b.Coll(
             "Passwords", [](T& o) -> void* { return &o.Passwords(); }, Info2ItemsAccess(),
             [](const T& o) { return o.Passwords().Count() > 0; })
            .Coll(
                "TrashCan", [](T& o) -> void* { return &o.TrashCan(); }, Info2ItemsAccess(),
                [](const T& o) { return o.TrashCan().Count() > 0; })
            .Coll(
                "MPHistoryItems", [](T& o) -> void* { return &o.MPHistoryItems(); },
                ListAccess<TMPHistoryItems, MPHistoryItemTable>(),
                [](const T& o) { return o.MPHistoryItems().Count() > 0; })
            .FL_FLIST(T, "Templates", Templates)
            .FL_FSTR(T, "FingerPrint", FingerPrint)
            .Coll(
                "IconItems", [](T& o) -> void* { return &o.IconItems(); }, IconItemsAccess(),
                [](const T& o) { return o.IconItems().Count() > 0; })
            .FL_FDATE(T, "LastExpiryCheck", LastExpiryCheck)
            .Coll(
                "GlobalFields", [](T& o) -> void* { return &o.GlobalFields(); }, PswFieldsAccess(),
                [](const T& o) { return o.GlobalFields().Count() > 0; })
            .FL_FDATE(T, "LastModified", LastModified)
            .FL_FDATE(T, "LastBackup", LastBackup)
            .FL_FINT(T, "BackupInterval", BackupInterval, true)
            .FL_FENUM(T, "BackupLocation", BackupLocation, TFileLocation, FileLocationNames, true)
            .FL_FSTR(T, "BackupPath", BackupPath)
            .FL_FSTR(T, "BackupDisplayName", BackupDisplayName)
            .Coll(
                "GenTemplates", [](T& o) -> void* { return &o.GenTemplates(); },
                ListAccess<TGenTemplates, GenTemplateTable>(), [](const T& o) { return o.GenTemplates().Count() > 0; })
            .FL_FBOOL(T, "LastShowEditPass", LastShowEditPass, o.LastShowEditPass)
            .FL_FBOOL(T, "KeepHistory", KeepHistory, !o.KeepHistory)
            .FL_FINT(T, "MaxHistory", MaxHistory, o.MaxHistory != 7)
            .FL_FINT(T, "InfoClasses", InfoClasses, true)
            .FL_FINT(T, "AccessLimitHours", AccessLimitHours, true)
            .FL_FSTR(T, "AccessTimeServer", AccessTimeServer)
            .FL_FDATE(T, "AccessLimitTime", AccessLimitTime)
            .FL_FBOOL(T, "MustUseSecondPass", MustUseSecondPass, o.MustUseSecondPass)
            .FL_FBOOL(T, "PolicyForce", PolicyForce, !o.PolicyForce)
            .FL_FBOOL(T, "DictionaryCheck", DictionaryCheck, !o.DictionaryCheck)
            .FL_FINT(T, "PolicyMinLength", PolicyMinLength, o.PolicyMinLength != 10)
            .FL_FBOOL(T, "PolicyIncludeAtLeast", PolicyIncludeAtLeast, !o.PolicyIncludeAtLeast)
            .FL_FINT(T, "PolicyMinGroups", PolicyMinGroups, o.PolicyMinGroups != 3)
            .FL_FINT(T, "PolicySelectedGroups", PolicySelectedGroups, o.PolicySelectedGroups != 15)
            .FL_FBOOL(T, "PolicyExcludeBad", PolicyExcludeBad, !o.PolicyExcludeBad)
            .FL_FSTR(T, "PolicyExcludeBadChars", PolicyExcludeBadChars)
            .FL_FINT(T, "Channels", Channels, o.Channels != 3)
            .FL_FINT(T, "ApprovalRequired", ApprovalRequired, o.ApprovalRequired != 0)
            .FL_FINT(T, "MaxOpen", MaxOpen, o.MaxOpen != 0)
            .FL_FINT(T, "LifeTime", LifeTime, o.LifeTime != 0)
            .FL_FINT(T, "QuorumN", QuorumN, o.QuorumN != 0)
            .FL_FINT(T, "Require2FA", Require2FA, o.Require2FA != 0)
            .FL_FBOOL(T, "AccessPolicy", AccessPolicy, o.AccessPolicy)
            .FL_FINT(T, "AccessRights", AccessRights, true)
            .FL_FLIST(T, "AccessAllow", AccessAllow)
            .FL_FLIST(T, "AccessDeny", AccessDeny)
            .FL_FLIST(T, "AccessInclude", AccessInclude)
            .FL_FLIST(T, "DBAdmins", DBAdmins)
            .FL_FLIST(T, "DBSupervisors", DBSupervisors)
            .FL_FLIST(T, "Favorites", Favorites)
            .List(
                "SitesToIgnore", [](const T& o) { return o.SitesToIgnore; },
                [](T& o, const QStringList& v) { TPassFile::SetNameList(o.SitesToIgnore, v); },
                [](const T& o) { return !o.SitesToIgnore.isEmpty(); })
            .List(
                "Categories", [](const T& o) { return o.Categories; },
                [](T& o, const QStringList& v) { TPassFile::SetNameList(o.Categories, v); },
                [](const T& o) { return !o.Categories.isEmpty(); })
            .FL_FBOOL(T, "LogAcess", LogAcess, o.LogAcess)
            .FL_FBOOL(T, "ReasonDelete", ReasonDelete, o.ReasonDelete)
            .FL_FSTR(T, "Comments", Comments)
            .FL_FSTR(T, "Hint", Hint)
            .FL_FINT(T, "DataFormat", DataFormat, true)
            .FL_FDATE(T, "LastSyncTime", LastSyncTime)
            .FL_FENUM(T, "AuthType", AuthType, TAuthenticationType, AuthenticationTypeNames, o.AuthType != atPasswordOnly)
            .FL_FBOOL(T, "Compressed", Compressed, o.Compressed)
            .FL_FSTR(T, "FLServer", FLServer)
            .FL_FDATE(T, "ServerTime", ServerTime)
            .FL_FINT(T, "ServerPort", ServerPort, true)
            .FL_FSTR(T, "ServerUser", ServerUser)
            .FL_FENUM(T, "EncType", EncType, TEncryptionType, EncryptionTypeNames, o.EncType != etAES_ECB)
            .FL_FENUM(T, "KDFType", KDFType, TKDFType, KDFTypeNames, o.KDFType != kdfLMD)
            .FL_FINT(T, "KDFIterations", KDFIterations, o.KDFIterations != 4096)
            .FL_FINT(T, "RecycleKeepNumber", RecycleKeepNumber, o.RecycleKeepNumber != 1000)
            .FL_FSTR(T, "OwnerID", OwnerID)
            .FL_FSTR(T, "UserID", UserID)
            .Coll(
                "AccessPermissions", [](T& o) -> void* { return &o.AccessPermissions(); }, AccessUsersAccess(),
                [](const T& o) { return o.AccessPermissions().Count() > 0; })
            .FL_FINT(T, "ImageIndex", ImageIndex, o.ImageIndex != -1)
            .FL_FBOOL(T, "ImageCustom", ImageCustom, o.ImageCustom)
            .FL_FSTR(T, "ImageName", ImageName)
            .FL_FSTR(T, "Hash", Hash)
            .Coll(
                "InfoTemplates", [](T& o) -> void* { return &o.InfoTemplates(); }, Info2ItemsAccess(),
                [](const T& o) { return o.InfoTemplates().Count() > 0; });
        return b.Table();
    }();
    return table;
}

#undef FL_STR
#undef FL_FSTR
#undef FL_BOOL
#undef FL_INT
#undef FL_DATE
#undef FL_FBOOL
#undef FL_FINT
#undef FL_FDATE
#undef FL_FLIST
#undef FL_FENUM

// ---- component stream -----------------------------------------------------------------------

void WriteObjectProps(TComponentWriter& w, const TPropTable& table, const void* object)
{
    for (const TPropDef& d : table.Props) {
        if (!d.Published || !d.Stored(object)) continue;
        switch (d.Kind) {
        case pkInteger: w.IntegerProp(d.Name, int32_t(d.GetOrd(object))); break;
        case pkBoolean: w.BooleanProp(d.Name, d.GetOrd(object) != 0); break;
        case pkEnum: {
            const int64_t v = d.GetOrd(object);
            w.IdentProp(d.Name, v >= 0 && v < d.Names->size() ? d.Names->at(int(v)) : d.Names->first());
            break;
        }
        case pkDateTime:
        case pkCurrency: w.FloatProp(d.Name, d.GetFloat(object)); break;
        case pkString: w.StringProp(d.Name, d.GetStr(object)); break;
        case pkStrings: w.WriteStrings(d.Name, d.GetList(object)); break;
        case pkCollection: {
            void* list = d.GetCollection(const_cast<void*>(object));
            const TPropTable& itemTable = d.Collection->ItemTable();
            w.WritePropName(d.Name);
            w.WriteCollectionStart();
            for (int i = 0; i < d.Collection->Count(list); ++i) {
                w.WriteItemStart();
                WriteObjectProps(w, itemTable, d.Collection->Item(list, i));
                w.WriteListEnd();
            }
            w.WriteListEnd();
            break;
        }
        case pkPicture: break;
        }
    }
    if (table.WriteBinary) table.WriteBinary(w, object);
}

void ReadObjectProps(TComponentReader& r, const TPropTable& table, void* object)
{
    for (;;) {
        const QString name = r.ReadPropName();
        if (name.isEmpty()) break;
        const qsizetype dot = name.indexOf(u'.');
        const TPropDef* d = table.Find(dot < 0 ? name : name.left(dot));
        if (d && dot >= 0) {
            if (d->Kind == pkStrings && name.mid(dot + 1).compare(QLatin1String("Strings"), Qt::CaseInsensitive) == 0)
                d->SetList(object, r.ReadStringList());
            else if (d->Kind == pkPicture)
                r.SkipValue(); // old picture data: not kept
            else
                throw EReadError(QStringLiteral("Error reading %1.%2: Property %2 does not exist")
                                     .arg(table.ClassName, name));
            continue;
        }
        if (!d) {
            if (table.ReadBinary && table.ReadBinary(r, name, object)) continue;
            throw EReadError(
                QStringLiteral("Error reading %1.%2: Property %2 does not exist").arg(table.ClassName, name));
        }
        switch (d->Kind) {
        case pkInteger: d->SetOrd(object, r.ReadInteger()); break;
        case pkBoolean: d->SetOrd(object, r.ReadBoolean() ? 1 : 0); break;
        case pkEnum: {
            const QString ident = r.ReadIdent();
            qsizetype v = -1;
            for (qsizetype i = 0; i < d->Names->size() && v < 0; ++i)
                if (d->Names->at(i).compare(ident, Qt::CaseInsensitive) == 0) v = i;
            if (v < 0) throw EReadError(QStringLiteral("Invalid property value"));
            d->SetOrd(object, v);
            break;
        }
        case pkDateTime:
        case pkCurrency: d->SetFloat(object, r.ReadFloat()); break;
        case pkString: d->SetStr(object, r.ReadString()); break;
        case pkStrings: r.SkipValue(); break; // a list is only streamed as "<name>.Strings"
        case pkCollection: {
            void* list = d->GetCollection(object);
            const TPropTable& itemTable = d->Collection->ItemTable();
            d->Collection->Clear(list);
            r.ReadCollectionStart();
            r.EnterNesting();
            while (r.ReadItemStart()) ReadObjectProps(r, itemTable, d->Collection->Add(list));
            r.LeaveNesting();
            break;
        }
        case pkPicture: r.SkipValue(); break;
        }
    }
    if (table.AfterRead) table.AfterRead(object);
}
