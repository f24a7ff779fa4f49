/*
 * Gives items, fields, TANs and attachments access to their properties by name and as text, driven
 * by one static table per class. A TPublished call picks the table by the object's type, finds the
 * row without regard to case and runs that row's function pointers on the object. The tables are
 * built on first use and stay constant afterwards, so pointers to rows remain valid and the
 * listing order is fixed. Whether a property may be written and whether it holds its default are
 * separate questions, answered by IsStored and IsDefault.
 */
#include "model/flPublished.h"

#include "model/flAttachments.h"
#include "model/flInfoItems.h"
#include "model/flXmlParser.h"

namespace {

// Gives the member name for an enumeration value, or its decimal digits when the value lies
// outside the table: 2 in kInfoClassNames gives "icLicense", 20 gives "20". ValueOf does not
// accept such digits on the way back.
template <size_t N>
QString NameOf(const char* const (&names)[N], int value)
{
    return value >= 0 && value < static_cast<int>(N) ? QLatin1String(names[value]) : QString::number(value);
}

// Returns the index of the name, ignoring case, or -1. Callers test for -1 before casting to the
// enumeration, so an unknown name never reaches an object.
template <size_t N>
int ValueOf(const char* const (&names)[N], const QString& text)
{
    for (size_t i = 0; i < N; ++i) {
        if (text.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// In this and the following name tables the position is the enumeration's numeric value, because
// NameOf and ValueOf convert by index alone. Inserting or reordering names without the same change
// in the enumeration would shift the meaning of texts already written.
const char* const kInfoClassNames[] = {"icPassword", "icCreditCard", "icLicense", "icIdentity", "icInformation",
                                       "icECCard", "icEncryptedFile", "icDocument", "icRDP", "icPuTTy",
                                       "icTeamViewer", "icCertificate", "icCustom", "icPasskey"};
const char* const kFieldTypeNames[] = {"ftText", "ftPassword", "ftMemo", "ftDate", "ftNumber", "ftBoolean",
                                       "ftDecimal", "ftEmail", "ftURL", "ftIBAN", "ftCardNumber", "ftProtected"};
const char* const kFieldKindNames[] = {"fkCustom", "fkUser", "fkPass", "fkURL", "fkComments", "fkImportance",
                                       "fkExpiryDate", "fkCategory", "fkTags"};
const char* const kACMNames[] = {"acDefault", "acCP1", "acCP2", "acKbd", "acObf", "acWM1"};
const char* const kBoolNames[] = {"False", "True"};

QString BoolText(bool v) { return QLatin1String(kBoolNames[v ? 1 : 0]); }
// Only "True" and "False" in any case are recognised. For other text, "1" included, ok is false
// and the setters leave the object as it was.
bool TextBool(const QString& text, bool& ok)
{
    const int v = ValueOf(kBoolNames, text);
    ok = v >= 0;
    return v == 1;
}
// Surrounding blanks are accepted, so " 42 " gives 42. Text that is no integer gives 0, and the
// integer setters still store that and report success.
qint64 TextInt(const QString& text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? v : 0;
}
// Every floating-point property uses the date conversion, whether or not it holds a date. Text
// that cannot be read falls back to 0 in TextFloat.
QString FloatText(double v) { return DateTimeToXml(v); }
double TextFloat(const QString& text) { return XmlToDateTime(text, 0); }

// One published property of a class: value text both ways, declared default, stored test.
template <typename T>
struct Prop {
    const char* name;
    TTypeKind kind;
    QString (*get)(const T&);
    // Returns false when the text was not accepted, in which case the object is unchanged.
    bool (*set)(T&, const QString&); // nullptr: read-only or an object
    bool (*isDefault)(const T&);
    bool neverStored;
};

// Returns a pointer into the list it was given, so the list must outlive the result; the static
// tables do.
template <typename T>
const Prop<T>* FindProp(const QList<Prop<T>>& props, const QString& name)
{
    for (const Prop<T>& p : props) {
        if (name.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0)
            return &p;
    }
    return nullptr;
}

template <typename T>
QList<TPublishedProperty> Describe(const QList<Prop<T>>& props)
{
    QList<TPublishedProperty> out;
    for (const Prop<T>& p : props)
        out.append(TPublishedProperty{p.name, p.kind});
    return out;
}

// The macro argument serves as published name, getter name and, with Set in front, setter name, so
// renaming an accessor also renames the property in stored data. For ImageIndex, "7" reaches
// SetImageIndex(7), while "x" becomes 0, which differs from the declared default of -1 and so
// counts as a changed value.
#define FL_INT(T, Name, Def)                                                                              \
    Prop<T>{#Name, tkInteger, [](const T& o) { return QString::number(o.Name()); },                       \
            [](T& o, const QString& t) { o.Set##Name(static_cast<decltype(o.Name())>(TextInt(t))); return true; }, \
            [](const T& o) { return o.Name() == (Def); }, false}
#define FL_STR(T, Name)                                                                                   \
    Prop<T>{#Name, tkUString, [](const T& o) { return QString(o.Name()); },                               \
            [](T& o, const QString& t) { o.Set##Name(t); return true; },                                   \
            [](const T& o) { return o.Name().isEmpty(); }, false}
// The default is False for every row made here; a property with another default needs a row of its
// own.
#define FL_BOOL(T, Name)                                                                                  \
    Prop<T>{#Name, tkEnumeration, [](const T& o) { return BoolText(o.Name()); },                          \
            [](T& o, const QString& t) { bool ok; const bool v = TextBool(t, ok); if (ok) o.Set##Name(v); return ok; }, \
            [](const T& o) { return !o.Name(); }, false}
#define FL_FLOAT(T, Name)                                                                                 \
    Prop<T>{#Name, tkFloat, [](const T& o) { return FloatText(o.Name()); },                               \
            [](T& o, const QString& t) { o.Set##Name(TextFloat(t)); return true; },                        \
            [](const T& o) { return o.Name() == 0; }, false}
// With InfoClass, the text "ICLICENSE" is found at index 2 and cast to TInfoClass. An unknown name
// makes the setter return false without touching the object.
#define FL_ENUM(T, Name, Names, EnumT, Def)                                                                \
    Prop<T>{#Name, tkEnumeration, [](const T& o) { return NameOf(Names, static_cast<int>(o.Name())); },   \
            [](T& o, const QString& t) {                                                                   \
                const int v = ValueOf(Names, t);                                                           \
                if (v >= 0)                                                                                \
                    o.Set##Name(static_cast<EnumT>(v));                                                    \
                return v >= 0;                                                                             \
            },                                                                                             \
            [](const T& o) { return o.Name() == (Def); }, false}
// A protected text: plain through Get/Set, default when nothing is stored.
#define FL_SECRET(T, Name)                                                                                \
    Prop<T>{#Name, tkUString, [](const T& o) { return o.Get##Name(); },                                   \
            [](T& o, const QString& t) { o.Set##Name(t); return true; },                                  \
            [](const T& o) { return o.Stored##Name().isEmpty(); }, false}
// An object property has no text form: it reads as empty, refuses SetText and never counts as
// default. Whether it is written therefore rests on the stored tests alone, and its contents have
// to be handled by the caller.
#define FL_CLASS(T, Name) Prop<T>{#Name, tkClass, [](const T&) { return QString(); }, nullptr, [](const T&) { return false; }, false}

// The row order is the order in which Properties() reports them, so moving a row changes the
// sequence for everything that walks the list. The third macro argument is the value regarded as
// default, for example 2 for KeepHistory.
const QList<Prop<TInfo2Item>>& ItemProps()
{
    using T = TInfo2Item;
    // Built inside a lambda because the neverStored flags are set after the rows exist; the
    // finished list is const and is initialised once, even with several threads.
    static const QList<Prop<T>> props = [] {
        QList<Prop<T>> p{
            FL_INT(T, Importance, 1),
            FL_STR(T, ID),
            // The generic XML writes FingerPrint right behind ID, before the dates.
            FL_STR(T, FingerPrint),
            FL_SECRET(T, Comment),
            FL_SECRET(T, URL),
            FL_STR(T, Template),
            FL_FLOAT(T, CDate),
            FL_FLOAT(T, EDate),
            FL_CLASS(T, Fields),
            FL_CLASS(T, SubItems),
            FL_BOOL(T, IsGroup),
            FL_CLASS(T, TANs),
            FL_ENUM(T, ACM, kACMNames, TAutoCompleteMethod, acDefault),
            FL_INT(T, ImageIndex, -1),
            FL_BOOL(T, ImageCustom),
            FL_STR(T, ParamStr),
            FL_STR(T, Category),
            FL_STR(T, CustomBrowser),
            FL_SECRET(T, Pass),
            FL_SECRET(T, Login),
            FL_INT(T, KeepHistory, 2),
            FL_STR(T, WebFormData),
            FL_INT(T, UsageCount, 0),
            FL_FLOAT(T, LastAccessed),
            FL_FLOAT(T, Created),
            FL_ENUM(T, InfoClass, kInfoClassNames, TInfoClass, icPassword),
            FL_BOOL(T, DoNotAddon),
            FL_INT(T, ImageCRC, 0u),
            FL_BOOL(T, MarkAsSafe),
            FL_INT(T, RndType, 1),
            FL_STR(T, RndCustom),
            FL_CLASS(T, URLs),
            FL_STR(T, SourceID),
            FL_CLASS(T, Attachments),
            FL_CLASS(T, HistoryItems),
            FL_INT(T, AccessDenyFlag, 0u),
            FL_INT(T, AccessAllowFlag, 0u),
            FL_BOOL(T, SafeMode),
            FL_STR(T, URLMask),
            FL_INT(T, CustomImageIndex, 0),
            Prop<T>{"Expired", tkEnumeration, [](const T& o) { return BoolText(o.Expired()); }, nullptr,
                    [](const T& o) { return !o.Expired(); }, true},
            FL_CLASS(T, CustomImageData),
            FL_BOOL(T, UseCustomImageFile),
            FL_BOOL(T, UseCustomImage),
            FL_INT(T, Group, 0),
            FL_BOOL(T, SecondEye),
            FL_STR(T, LoginId),
            FL_STR(T, PassId),
            FL_STR(T, Tags),
            FL_STR(T, Author),
            FL_STR(T, DeletedBy),
            FL_STR(T, OwnerID),
            FL_INT(T, WarnLvl, 0),
            FL_STR(T, WarnMsg),
            FL_BOOL(T, ServerRqrd),
            FL_STR(T, WarnVerify),
            FL_STR(T, Secret),
            FL_STR(T, Hash),
            FL_STR(T, InfoTemplate),
            FL_BOOL(T, IsTemplate),
            FL_INT(T, UseTabs, 161u),
            FL_STR(T, ImageName),
            FL_STR(T, WndTitle),
            FL_BOOL(T, IsLink),
            FL_STR(T, LinkedItem),
            FL_INT(T, TotpAlg, 0),
            FL_INT(T, TotpDigits, 6),
            FL_INT(T, TotpPeriod, 30),
        };
        // The view-only properties are never written; the conditional ones have stored tests.
        for (Prop<T>& prop : p) {
            // Names are matched exactly and a name without a row is passed over silently, so a
            // renamed property must be renamed here as well. The flag affects only IsStored: Group
            // can still be read and set by name.
            for (const char* never : {"WebFormData", "ImageCRC", "HistoryItems", "AccessDenyFlag", "AccessAllowFlag",
                                      "URLMask", "CustomImageIndex", "Expired", "CustomImageData",
                                      "UseCustomImageFile", "UseCustomImage", "Group"}) {
                if (qstrcmp(prop.name, never) == 0)
                    prop.neverStored = true;
            }
        }
        return p;
    }();
    return props;
}

// Asks the item itself for properties whose storage depends on its state; the remaining names
// count as stored. The exact comparison works because IsStored passes the table's spelling and not
// the caller's, so a request for "tans" arrives here as "TANs".
bool ItemStoredTest(const TInfo2Item& item, const char* name)
{
    if (qstrcmp(name, "Template") == 0) return item.IsTemplateStored();
    if (qstrcmp(name, "Fields") == 0) return item.IsFieldsStored();
    if (qstrcmp(name, "SubItems") == 0) return item.IsSubItemsStored();
    if (qstrcmp(name, "TANs") == 0) return item.IsTANsStored();
    if (qstrcmp(name, "RndCustom") == 0) return item.IsRndCustomStored();
    if (qstrcmp(name, "URLs") == 0) return item.IsURLsStored();
    if (qstrcmp(name, "SourceID") == 0) return item.IsSourceIDStored();
    if (qstrcmp(name, "Attachments") == 0) return item.IsAttachmentsStored();
    return true;
}

// Value goes through GetValue and SetValue, while its default test looks at the stored form.
// Visible can be read and set by name but is flagged as never stored. The underscore in Type_ is
// part of the published name.
const QList<Prop<TPswField>>& FieldProps()
{
    using T = TPswField;
    static const QList<Prop<T>> props{
        Prop<T>{"Value", tkUString, [](const T& o) { return o.GetValue(); },
                [](T& o, const QString& t) { o.SetValue(t); return true; },
                [](const T& o) { return o.StoredValue().isEmpty(); }, false},
        FL_STR(T, Name),
        Prop<T>{"Visible", tkEnumeration, [](const T& o) { return BoolText(o.Visible()); },
                [](T& o, const QString& t) { bool ok; const bool v = TextBool(t, ok); if (ok) o.SetVisible(v); return ok; },
                [](const T& o) { return !o.Visible(); }, true},
        FL_STR(T, InputId),
        FL_ENUM(T, Type_, kFieldTypeNames, TFieldType, ftText),
        FL_ENUM(T, Kind, kFieldKindNames, TFieldKind, fkCustom),
    };
    return props;
}

// For classes whose properties are data members: the same behaviour as the accessor macros, but
// the name is used as a member, without a getter or setter.
#define FL_MSTR(T, Name)                                                                                  \
    Prop<T>{#Name, tkUString, [](const T& o) { return QString(o.Name); },                                 \
            [](T& o, const QString& t) { o.Name = t; return true; }, [](const T& o) { return o.Name.isEmpty(); }, \
            false}
#define FL_MFLOAT(T, Name)                                                                                \
    Prop<T>{#Name, tkFloat, [](const T& o) { return FloatText(o.Name); },                                 \
            [](T& o, const QString& t) { o.Name = TextFloat(t); return true; }, [](const T& o) { return o.Name == 0; }, \
            false}

// Value again has its own row, since its text passes through GetValue and SetValue while the
// default test checks the member directly.
const QList<Prop<TTANItem>>& TanProps()
{
    using T = TTANItem;
    static const QList<Prop<T>> props{
        FL_MSTR(T, SNumber),
        Prop<T>{"Value", tkUString, [](const T& o) { return o.GetValue(); },
                [](T& o, const QString& t) { o.SetValue(t); return true; },
                [](const T& o) { return o.Value.isEmpty(); }, false},
        FL_MFLOAT(T, Used),
        // A currency is a floating-point kind: the amount in units, comma decimals.
        Prop<T>{"Amount", tkFloat, [](const T& o) { return FloatText(static_cast<double>(o.Amount) / 10000.0); },
                [](T& o, const QString& t) { o.Amount = ParseTANAmount(t); return true; },
                [](const T& o) { return o.Amount == 0; }, false},
        FL_MSTR(T, Comment),
        FL_MSTR(T, CCode),
    };
    return props;
}

// Only the descriptive data of an attachment is published here; its content has no row.
const QList<Prop<TAttachment>>& AttachmentProps()
{
    using T = TAttachment;
    static const QList<Prop<T>> props{
        FL_MSTR(T, FileName),
        FL_MSTR(T, OriginalPath),
        FL_MFLOAT(T, LastModified),
    };
    return props;
}

#undef FL_INT
#undef FL_STR
#undef FL_BOOL
#undef FL_FLOAT
#undef FL_ENUM
#undef FL_SECRET
#undef FL_CLASS
#undef FL_MSTR
#undef FL_MFLOAT

// These classes have no conditional properties, so neverStored alone decides for them. The
// overloads let the template code below call StoredTest without knowing the type.
bool StoredTest(const TPswField&, const char*) { return true; }
bool StoredTest(const TTANItem&, const char*) { return true; }
bool StoredTest(const TAttachment&, const char*) { return true; }
bool StoredTest(const TInfo2Item& item, const char* name) { return ItemStoredTest(item, name); }

// The pointer only selects the overload and is never dereferenced, which is why callers can pass a
// null pointer cast to the wanted type.
const QList<Prop<TInfo2Item>>& PropsOf(const TInfo2Item*) { return ItemProps(); }
const QList<Prop<TPswField>>& PropsOf(const TPswField*) { return FieldProps(); }
const QList<Prop<TTANItem>>& PropsOf(const TTANItem*) { return TanProps(); }
const QList<Prop<TAttachment>>& PropsOf(const TAttachment*) { return AttachmentProps(); }

template <typename T>
const Prop<T>* Lookup(const QString& name)
{
    return FindProp(PropsOf(static_cast<const T*>(nullptr)), name);
}

} // namespace

template <typename T>
const QList<TPublishedProperty>& TPublished<T>::Properties()
{
    static const QList<TPublishedProperty> list = Describe(PropsOf(static_cast<const T*>(nullptr)));
    return list;
}

// Says whether the property may be written at all, without looking at whether its value is the
// default. An unknown name gives false.
template <typename T>
bool TPublished<T>::IsStored(const T& object, const QString& name)
{
    const Prop<T>* p = Lookup<T>(name);
    return p && !p->neverStored && StoredTest(object, p->name);
}

// An unknown name counts as default, which agrees with IsStored: by either answer there is nothing
// to write.
template <typename T>
bool TPublished<T>::IsDefault(const T& object, const QString& name)
{
    const Prop<T>* p = Lookup<T>(name);
    return !p || p->isDefault(object);
}

// An empty result can mean an empty value, an object property or an unknown name.
template <typename T>
QString TPublished<T>::GetText(const T& object, const QString& name)
{
    const Prop<T>* p = Lookup<T>(name);
    return p ? p->get(object) : QString();
}

// False means that the name is unknown, the property has no setter, or the text names no member of
// the enumeration. The null test on set must come before the call, since object properties and
// Expired carry no setter.
template <typename T>
bool TPublished<T>::SetText(T& object, const QString& name, const QString& text)
{
    const Prop<T>* p = Lookup<T>(name);
    return p && p->set && p->set(object, text);
}

// The member functions are defined in this source file, so other files can link only against the
// types instantiated here. A further class needs a line here as well as its own PropsOf and
// StoredTest overloads.
template struct TPublished<TInfo2Item>;
template struct TPublished<TPswField>;
template struct TPublished<TTANItem>;
template struct TPublished<TAttachment>;
