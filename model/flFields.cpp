/*
 * Holds an entry's custom fields and its TAN list and converts both to and from XML. Values are
 * kept in their stored, encrypted form: getters decrypt on each call, setters encrypt, while
 * copying, loading and saving pass the stored text through untouched. A field finds its second key
 * through its list and that list's owner; TAN values use no such key. The lists own their items,
 * so a pointer handed out is good until that item is deleted or its list is cleared, reloaded or
 * reassigned. Loading empties the list first, even when the XML has nothing to offer.
 */
#include "model/flFields.h"

#include "model/flInfoItems.h"
#include "model/flProtectedValues.h"
#include "model/FileFunctions.h"
#include "model/flModelUtils.h"
#include "model/flUniqueName.h"
#include "model/flXmlParser.h"
#include "platform/flExceptions.h"

#include <QDate>
#include <QLocale>
#include <cmath>

namespace {

// Booleans of the program's XML: any non-zero integer or "true"; otherwise the default.
bool XmlBoolDef(const QString& text, bool def)
{
    // "2" is true and "0" false; empty text or a word such as "yes" is neither and gives the
    // default.
    const QString t = text.trimmed();
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok);
    if (ok)
        return v != 0;
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return def;
}

int XmlIntDef(const QString& text, int def)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : def;
}

void AppendUtf8(QByteArray& stream, const QString& text)
{
    stream.append(text.toUtf8());
}

// A list's element built as text, then appended as UTF-8: room for perItem characters an item.
template <class List>
void SaveListXml(QByteArray& stream, const List& list, qsizetype perItem, qsizetype extra)
{
    if (list.Count() == 0)
        return;
    QString out;
    // The reservation is just an estimate that spares regrowth: 10 items at 96 with 32 extra
    // reserve 992 characters. Longer text still fits, as the string grows.
    out.reserve(static_cast<qsizetype>(list.Count()) * perItem + extra);
    list.AppendXml(out);
    AppendUtf8(stream, out);
}

// The value is escaped here, so callers pass it raw. The trailing space separates it from the next
// attribute.
void AppendAttribute(QString& out, const char* name, const QString& value)
{
    out.append(QLatin1String(name)).append(QLatin1String("=\"")).append(XMLEscape(value)).append(QLatin1String("\" "));
}

// Unlike AppendAttribute, this writes the text as it is: callers must escape free text themselves.
void AppendElement(QString& out, const char* name, const QString& text)
{
    out.append(QLatin1Char('<')).append(QLatin1String(name)).append(QLatin1Char('>'));
    out.append(text);
    out.append(QLatin1String("</")).append(QLatin1String(name)).append(QLatin1Char('>'));
}

QString IncludeTrailingDelimiter(const QString& path)
{
    if (path.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('/');
}

} // namespace

void WipeStored(QString& stored)
{
    // Strings share their characters when copied, as AssignTo does with FValue. Only an unshared
    // text is wiped, since another field may still be using a shared one.
    if (!stored.isEmpty() && stored.isDetached())
        WipeString(stored);
}

// ---- TPswField ----

TPswField::TPswField(TPswFields* collection) : FCollection(collection) {}

TPswField::~TPswField()
{
    WipeStored(FValue);
}

void TPswField::AssignTo(TPswField& dest) const
{
    if (&dest == this)
        return;
    dest.FName = FName;
    // The stored text is copied without decrypting, and dest keeps its own list. The copy is
    // therefore readable only where dest's owner supplies the same second key.
    dest.FValue = FValue;
    dest.FVisible = FVisible;
    dest.FInputId = FInputId;
    dest.FKind = FKind;
    dest.FType = FType;
}

// Null for a field outside a list or in a list without an owner; the value is then handled without
// a second key.
const TInfo2Item* TPswField::KeyOwner() const
{
    return FCollection ? FCollection->Owner() : nullptr;
}

QString TPswField::GetValue() const
{
    TKey128 key;
    const TInfo2Item* owner = KeyOwner();
    if (owner && owner->FieldSecondKey(key)) {
        QString plain = DecryptProtectedString(FValue, &key);
        // The local key copy is wiped before returning. The returned text is plain, and wiping it
        // is up to the caller, as GetFiles does.
        WipeKey128(key);
        return plain;
    }
    return DecryptProtectedString(FValue);
}

// Chooses the key as GetValue does, but the reader decrypts into the caller's buffer instead of a
// new string being returned.
void TPswField::ReadValue(TProtectedValueReader& reader, TPlainText& plain) const
{
    TKey128 key;
    const TInfo2Item* owner = KeyOwner();
    if (owner && owner->FieldSecondKey(key)) {
        reader.Read(FValue, &key, plain);
        WipeKey128(key);
        return;
    }
    reader.Read(FValue, nullptr, plain);
}

void TPswField::SetValue(const QString& plain)
{
    TKey128 key;
    const TInfo2Item* owner = KeyOwner();
    QString stored;
    if (owner && owner->FieldSecondKey(key)) {
        stored = EncryptProtectedString(plain, &key);
        WipeKey128(key);
    } else {
        stored = EncryptProtectedString(plain);
    }
    // The new text is encrypted before the old one is wiped, so a failure while encrypting leaves
    // the field's value intact.
    WipeStored(FValue);
    FValue = stored;
}

QString DayNumberToDateText(QStringView value)
{
    bool ok = false;
    const qlonglong day = value.trimmed().toLongLong(&ok);
    // Day 0 is 30 December 1899, so 45000 is 15 March 2023. Text that is no number, days up to 1
    // and values from kNoDate on count as no date and give an empty string.
    if (!ok || day <= 1 || day >= kNoDate)
        return QString();
    // The default locale is the chosen language's (see platform/flLanguageData.h).
    return QLocale().toString(QDate(1899, 12, 30).addDays(day), QLocale::ShortFormat);
}

QString TPswField::AsString() const
{
    // Formatting affects just the returned text, not the stored value. A type without a case here,
    // including an unknown number read from XML, yields the plain value.
    switch (FType) {
    case ftDate:
        return DayNumberToDateText(GetValue());
    case ftIBAN:
        return FormatIBAN(GetValue());
    case ftCardNumber:
        return FormatCardNumber(GetValue());
    default:
        return GetValue();
    }
}

bool TPswField::IsThisNameExists(const QString& name) const
{
    if (!FCollection)
        return false;
    for (const auto& f : *FCollection) {
        // The field itself is skipped, so keeping its own name is no clash.
        if (f.get() != this && f->FName.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void TPswField::SetKind(TFieldKind kind)
{
    FKind = kind;
    // Indexed by the kind's number, so the rows must follow the order of TFieldKind. The nullptr
    // row holds the place of fkCustom, which keeps the field's present name and type.
    static const struct { const char* name; TFieldType type; } standard[] = {
        {nullptr, ftText},          {"USER", ftText},      {"PASS", ftPassword},
        {"URL", ftURL},             {"COMMENTS", ftMemo},  {"IMPORTANCE", ftNumber},
        {"EDATE", ftDate},          {"CATEGORY", ftText},  {"TAGS", ftText},
    };
    if (kind > fkCustom && kind <= fkTags) {
        FName = QLatin1String(standard[kind].name);
        FType = standard[kind].type;
    }
}

// Position found by a linear search; -1 for a field outside a list.
int TPswField::Index() const
{
    if (!FCollection)
        return -1;
    int i = 0;
    for (const auto& f : *FCollection) {
        if (f.get() == this)
            return i;
        ++i;
    }
    return -1;
}

// ---- TPswFields ----

TPswField* TPswFields::Add()
{
    // Items live on the heap, so pointers returned earlier stay valid when the vector grows.
    FItems.push_back(std::make_unique<TPswField>(this));
    return FItems.back().get();
}

// The index must lie within 0 to Count() - 1; it is not checked here, unlike in Move.
void TPswFields::Delete(int index)
{
    FItems.erase(FItems.begin() + index);
}

void TPswFields::Clear()
{
    FItems.clear();
}

// Shrinking drops fields from the end, growing appends blank ones, and a negative count empties
// the list.
void TPswFields::Resize(int count)
{
    if (count < 0)
        count = 0;
    while (Count() > count)
        FItems.pop_back();
    while (Count() < count)
        Add();
}

void TPswFields::Move(int from, int to)
{
    const int n = Count();
    if (from < 0 || from >= n || to < 0 || to >= n || from == to)
        return;
    auto item = std::move(FItems[static_cast<size_t>(from)]);
    FItems.erase(FItems.begin() + from);
    // The target is the position after removal: moving 0 to 2 in (A, B, C) leaves (B, C) and then
    // gives (B, C, A). Indexes out of range change nothing.
    FItems.insert(FItems.begin() + to, std::move(item));
}

void TPswFields::Assign(const TPswFields& source)
{
    // Assigning a list to itself would otherwise destroy the source in the clear below.
    if (&source == this)
        return;
    FItems.clear();
    FItems.reserve(source.FItems.size());
    for (const auto& f : source.FItems)
        Add()->Assign(*f);
}

// Letter case is ignored and the first match wins, so a later field with the same name is not
// reachable this way.
TPswField* TPswFields::Find(const QString& name) const
{
    for (const auto& f : FItems) {
        if (f->FName.compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    }
    return nullptr;
}

int TPswFields::IndexOf(const QString& name) const
{
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i]->FName.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

TPswField* TPswFields::FindByInputId(const QString& inputId) const
{
    // Fields without an input id hold an empty one, so an empty search would match the first of
    // them.
    if (inputId.isEmpty())
        return nullptr;
    for (const auto& f : FItems) {
        if (f->FInputId.compare(inputId, Qt::CaseInsensitive) == 0)
            return f.get();
    }
    return nullptr;
}

// For callers that need the field to exist: it raises where Find returns null. SetField relies on
// this and so never adds a field.
TPswField* TPswFields::GetField(const QString& name) const
{
    TPswField* field = Find(name);
    if (!field)
        throw Exception(QStringLiteral("Field \"%1\" not found.").arg(name));
    return field;
}

void TPswFields::SetField(const QString& name, const TPswField& value)
{
    GetField(name)->Assign(value);
}

QString TPswFields::FieldNames() const
{
    QString result;
    for (const auto& f : FItems)
        result.append(f->FName).append(QLatin1String("\r\n"));
    return result;
}

QString TPswFields::GetUniqueItemName(const QString& baseName) const
{
    // A name is taken when Find knows it, so "user" also blocks "User".
    return UniqueName(baseName, [this](const QString& name) { return Find(name) != nullptr; });
}

// Reads the list as files: the name is the file's name and the decrypted value its folder.
// AddFiles is the counterpart. Each path ends with a line break, the last one included.
QString TPswFields::GetFiles() const
{
    QString result;
    for (const auto& f : FItems) {
        QString folder = f->GetValue();
        result.append(IncludeTrailingDelimiter(folder)).append(f->FName).append(QLatin1String("\r\n"));
        WipeString(folder);
    }
    return result;
}

void TPswFields::AddFiles(const QString& text)
{
    // The list is replaced, not extended; blank text just empties it.
    Clear();
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    for (const QString& line : SplitLines(trimmed)) {
        // "/docs/a.txt" gives the name "a.txt" and the folder "/docs/" with its slash. Without a
        // slash the index is -1, so the whole line is the name and the folder is empty.
        const qsizetype slash = line.lastIndexOf(QLatin1Char('/'));
        TPswField* field = Add();
        field->FName = line.mid(slash + 1);
        field->SetValue(line.left(slash + 1));
    }
}

void TPswFields::LoadFromXml(const TXmlNode* node)
{
    Clear();
    if (!node)
        return;
    const TXmlNode* list = node->GetChildNode(QStringLiteral("customfields"));
    if (!list || !list->HasChildNodes())
        return;
    FItems.reserve(static_cast<size_t>(list->ChildNodes().Count()));
    for (const TXmlNode* child : list->ChildNodes()) {
        TPswField* field = Add();
        field->FName = child->GetAttribute(QStringLiteral("name"));
        // The attribute already holds the stored form. Going through SetValue would encrypt it a
        // second time.
        field->FValue = child->GetAttribute(QStringLiteral("value"));
        field->FVisible = XmlBoolDef(child->GetAttribute(QStringLiteral("visible")), true);
        field->FInputId = child->GetAttribute(QStringLiteral("inputid"));
        field->FType = static_cast<TFieldType>(XmlIntDef(child->GetAttribute(QStringLiteral("type")), 0));
        // Set directly rather than with SetKind, which would replace the name and type just read
        // for a standard kind.
        field->FKind = static_cast<TFieldKind>(XmlIntDef(child->GetAttribute(QStringLiteral("kind")), 0));
    }
}

void TPswFields::SaveToXml(QByteArray& stream) const
{
    SaveListXml(stream, *this, 96, 32);
}

void TPswFields::AppendXml(QString& out) const
{
    if (FItems.empty())
        return;
    out.append(QLatin1String("<customfields>"));
    for (const auto& f : FItems) {
        out.append(QLatin1String("<field "));
        AppendAttribute(out, "name", f->FName);
        // Optional attributes are written only when they differ from the plain case: a visible
        // custom text field with no value or input id has just its name. What is left out here
        // must match the defaults in LoadFromXml.
        if (!f->FValue.isEmpty())
            AppendAttribute(out, "value", f->FValue);
        if (!f->FInputId.isEmpty())
            AppendAttribute(out, "inputid", f->FInputId);
        if (!f->FVisible)
            out.append(QLatin1String("visible=\"0\" "));
        if (f->FKind != fkCustom)
            AppendAttribute(out, "kind", QString::number(f->FKind));
        if (f->FType != ftText)
            AppendAttribute(out, "type", QString::number(f->FType));
        out.append(QLatin1String("/>"));
    }
    out.append(QLatin1String("</customfields>"));
}

// ---- TTANItem ----

TTANItem::~TTANItem()
{
    WipeStored(Value);
}

// No owner key takes part, unlike in TPswField, so a copied value does not depend on the entry
// that holds it.
QString TTANItem::GetValue() const
{
    return DecryptSettingString(Value);
}

void TTANItem::SetValue(const QString& plain)
{
    WipeStored(Value);
    Value = EncryptSettingString(plain);
}

void TTANItem::AssignTo(TTANItem& dest) const
{
    if (&dest == this)
        return;
    dest.SNumber = SNumber;
    dest.Value = Value;
    dest.Used = Used;
    dest.Amount = Amount;
    dest.Comment = Comment;
    dest.CCode = CCode;
}

QString FormatTANAmount(int64_t amount)
{
    // Two decimals, rounded half away from zero, as the currency format does.
    const bool negative = amount < 0;
    // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude a
    // signed value cannot hold.
    uint64_t magnitude = negative ? uint64_t(0) - uint64_t(amount) : uint64_t(amount);
    // Amounts are in ten-thousandths. 123456 stands for 12.3456: (123456 + 50) / 100 = 1235 cents,
    // written as "12,35" and padded on the left to 8 characters.
    const uint64_t cents = (magnitude + 50) / 100;
    QString text = QString::number(cents / 100) + QLatin1Char(',')
                   + QString::number(cents % 100).rightJustified(2, QLatin1Char('0'));
    if (negative)
        text.prepend(QLatin1Char('-'));
    return text.rightJustified(8, QLatin1Char(' '));
}

// The reverse of FormatTANAmount, at the precision of the text: "12,35" gives 123500, so digits
// beyond the cents do not survive saving and loading.
int64_t ParseTANAmount(const QString& text)
{
    const double value = StrToFloatDef(text, 0, CommaFormatSettings);
    const double scaled = value * 10000.0;
    // Converting a double outside the int64_t range is undefined, so such values, infinities and
    // NaN become 0. The limit lies just under the type's maximum of about 9.22e18.
    if (!std::isfinite(scaled) || std::fabs(scaled) > 9.2e18)
        return 0;
    return static_cast<int64_t>(std::nearbyint(scaled));
}

// ---- TTANItems ----

TTANItem* TTANItems::Add()
{
    // Taken before the new item is added, because GetLastNumber counts the items: the first TAN
    // gets "1", whereas afterwards it would get "2".
    const QString number = GetLastNumber();
    FItems.push_back(std::make_unique<TTANItem>(this));
    FItems.back()->SNumber = number;
    return FItems.back().get();
}

void TTANItems::Delete(int index)
{
    // FActiveTAN points into the list without owning the item, so it is reset before the item
    // goes. An index out of range raises from at().
    if (FItems.at(static_cast<size_t>(index)).get() == FActiveTAN)
        FActiveTAN = nullptr;
    FItems.erase(FItems.begin() + index);
}

void TTANItems::Clear()
{
    FActiveTAN = nullptr;
    FItems.clear();
}

void TTANItems::Assign(const TTANItems& source)
{
    if (&source == this)
        return;
    Clear();
    FItems.reserve(source.FItems.size());
    for (const auto& t : source.FItems) {
        // Built without Add, whose search for a free number would be wasted, as AssignTo brings
        // the number along. The active TAN is not carried over.
        FItems.push_back(std::make_unique<TTANItem>(this));
        t->AssignTo(*FItems.back());
    }
}

QString TTANItems::GetLastNumber() const
{
    // Returns the next number, the larger of the item count and the highest numeric number, plus
    // one. Numbers "5", "x" and "2" give 6; text that is no integer is passed over.
    qlonglong last = Count();
    for (const auto& t : FItems) {
        bool ok = false;
        const int n = t->SNumber.trimmed().toInt(&ok);
        if (ok && n > last)
            last = n;
    }
    return QString::number(last + 1);
}

TTANItem* TTANItems::Find(const QString& number) const
{
    for (const auto& t : FItems) {
        if (t->SNumber.compare(number, Qt::CaseInsensitive) == 0)
            return t.get();
    }
    return nullptr;
}

TTANItem* TTANItems::GetFirstTAN() const
{
    for (const auto& t : FItems) {
        // An unused TAN has 0 in Used, the value LoadFromXml passes as its default date.
        if (t->Used < 1)
            return t.get();
    }
    return nullptr;
}

TTANItem* TTANItems::GetActiveTAN() const
{
    // A chosen TAN that has since been used gives way to the first unused one. The result is null
    // when none is left.
    if (!FActiveTAN || FActiveTAN->Used > 1)
        return GetFirstTAN();
    return FActiveTAN;
}

bool TTANItems::IsUnique(const QString& plainValue) const
{
    for (const auto& t : FItems) {
        QString plain = t->GetValue();
        const bool same = plain.compare(plainValue, Qt::CaseInsensitive) == 0;
        // The comparison result is kept first so that the decrypted text can be wiped before
        // either way out of the loop.
        WipeString(plain);
        if (same)
            return false;
    }
    return true;
}

void TTANItems::LoadFromXml(const TXmlNode* node)
{
    Clear();
    if (!node)
        return;
    const TXmlNode* list = node->GetChildNode(QStringLiteral("tans"));
    if (!list)
        return;
    for (const TXmlNode* child : list->ChildNodes()) {
        TTANItem* tan = Add();
        // Replaces the number that Add has just assigned.
        tan->SNumber = child->GetChildValue(QStringLiteral("number"));
        // Stored form, taken over as it is, for the same reason as a field's value.
        tan->Value = child->GetChildValue(QStringLiteral("value"));
        tan->Used = XmlToDateTime(child->GetChildValue(QStringLiteral("used")), 0);
        tan->Amount = ParseTANAmount(child->GetChildValue(QStringLiteral("amount")));
        tan->Comment = child->GetChildValue(QStringLiteral("comment"));
        tan->CCode = child->GetChildValue(QStringLiteral("ccode"));
    }
}

void TTANItems::SaveToXml(QByteArray& stream) const
{
    SaveListXml(stream, *this, 128, 16);
}

void TTANItems::AppendXml(QString& out) const
{
    if (FItems.empty())
        return;
    out.append(QLatin1String("<tans>"));
    for (const auto& t : FItems) {
        out.append(QLatin1String("<tan>"));
        AppendElement(out, "number", XMLEscape(t->SNumber));
        AppendElement(out, "value", XMLEscape(t->Value));
        // Number and value are written for each TAN, the rest when it carries information. A TAN
        // without a date of use therefore loads as unused.
        if (t->Used > 1)
            AppendElement(out, "used", DateTimeToXml(t->Used));
        if (t->Amount > 0)
            AppendElement(out, "amount", FormatTANAmount(t->Amount));
        if (!t->Comment.isEmpty())
            AppendElement(out, "comment", XMLEscape(t->Comment));
        if (!t->CCode.isEmpty())
            AppendElement(out, "ccode", XMLEscape(t->CCode));
        out.append(QLatin1String("</tan>"));
    }
    out.append(QLatin1String("</tans>"));
}
