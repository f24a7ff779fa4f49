/*
 * Turns an object's properties into XML text and applies such text back to an object.
 * WriteProperties and ReadProperties branch on the shape of a TObjectRef; a persistent object is
 * walked through the property descriptions of its class, and class-kind properties and collection
 * items lead back into the same two functions. Each property travels with its name and a kind
 * number, and on reading that number selects how the text is parsed. The raw functions move one
 * property between a stored XML fragment and a live object. Writers only append, so a caller
 * wanting fresh text clears the string first.
 */
#include "model/flPropertyXml.h"

#include "model/flXmlParser.h"
#include "platform/flExceptions.h"

namespace {

// Bit i stands for names[i]: bits 5 with the names A, B, C gives "A,C". Bits without a name are
// dropped.
QString SetToText(int64_t bits, const QStringList& names)
{
    QStringList members;
    // The limit of 64 keeps the shift within the width of int64_t.
    for (int i = 0; i < names.size() && i < 64; ++i)
        if (bits & (int64_t(1) << i)) members << names.at(i);
    return members.join(QLatin1Char(','));
}

// Member names separated by ","; names the set does not know are left out.
int64_t TextToSet(const QString& text, const QStringList& names)
{
    // Surrounding brackets are optional, although SetToText writes none: "[A, C]" with the names
    // A, B, C gives 1 | 4 = 5.
    QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('['))) t.remove(0, 1);
    if (t.endsWith(QLatin1Char(']'))) t.chop(1);
    int64_t bits = 0;
    for (const QString& part : t.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        for (int i = 0; i < names.size() && i < 64; ++i)
            if (names.at(i).compare(name, Qt::CaseInsensitive) == 0) bits |= int64_t(1) << i;
    }
    return bits;
}

// Throws on empty, non-numeric or overflowing text, which ends the whole read unless a caller
// catches it.
int64_t StrToInt64Strict(const QString& text)
{
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok, 10);
    if (!ok) throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}

// Decides what WritePersistent omits. An ordinal with no declared default is written even when it
// is 0. Reading leaves omitted properties untouched, so the target must already hold its defaults.
// The object argument is used only for class-kind properties.
bool IsDefault(const TPropInfo& p, const void* obj, const TObjectRef* object)
{
    if (p.IsOrdinal()) return p.Default && p.GetOrd(obj) == *p.Default;
    if (p.IsString()) return p.GetStr(obj).isEmpty();
    if (p.Kind == tkFloat) return p.GetFloat(obj) == 0.0;
    if (p.Kind == tkInt64) return p.GetInt64(obj) == 0;
    if (p.Kind == tkClass) return object->IsNil();
    return false;
}

void WritePersistent(QString& out, const TClassInfo& cls, void* obj)
{
    for (const TPropInfo& p : cls.Properties) {
        if (p.Kind == tkMethod || p.Kind == tkInterface || !p.Stored || !p.Writable) continue;
        TObjectRef child;
        // Fetched before the default test, which needs it to detect a nil reference, and reused
        // below for the nested write.
        if (p.Kind == tkClass) child = p.GetObject(obj);
        if (IsDefault(p, obj, &child)) continue;
        out += QStringLiteral("<p name=\"%1\" kind=\"%2\">").arg(p.Name).arg(int(p.Kind));
        switch (p.Kind) {
        case tkInteger:
        case tkChar:
        case tkWChar:
            out += QString::number(p.GetOrd(obj));
            break;
        case tkEnumeration: {
            const int64_t v = p.GetOrd(obj);
            // An ordinal outside the name list is written as a number, which also keeps the index
            // valid.
            if (p.Names && v >= 0 && v < p.Names->size()) AppendXmlEncoded(out, p.Names->at(int(v)));
            else out += QString::number(v);
            break;
        }
        case tkSet:
            AppendXmlEncoded(out, SetToText(p.GetOrd(obj), *p.Names));
            break;
        case tkFloat:
            // ApplyProperty parses with the same format settings; change both together or saved
            // numbers will be misread.
            out += FloatToStr(p.GetFloat(obj), CommaFormatSettings);
            break;
        case tkInt64:
            out += QString::number(p.GetInt64(obj));
            break;
        case tkClass:
            WriteProperties(out, child);
            break;
        default:
            if (p.IsString()) AppendXmlEncoded(out, p.GetStr(obj));
            break;
        }
        out += QStringLiteral("</p>");
    }
}

// The kind comes from the element, not from the property, so each case checks that the property
// can take such a value. An integer element may fill any ordinal or a 64-bit property; a
// mismatched pair is ignored and the current value stays.
void ApplyProperty(const TPropInfo& p, void* obj, int kind, const TXmlNode& element)
{
    const QString& value = element.Value;
    switch (kind) {
    case tkInteger:
    case tkChar:
    case tkWChar:
        if (p.IsOrdinal()) {
            const int64_t v = StrToInt64Strict(value);
            // With a range of 0 to 3, a stored 7 leaves the enumeration as it was. Other ordinals
            // are not range-checked here.
            if (p.Kind == tkEnumeration && (v < p.MinValue || v > p.MaxValue)) return;
            p.SetOrd(obj, v);
        } else if (p.Kind == tkInt64) {
            p.SetInt64(obj, StrToInt64Strict(value));
        }
        return;
    case tkEnumeration:
        if (p.Kind == tkEnumeration && p.Names) {
            // A member this program does not know keeps the current value.
            for (int i = 0; i < p.Names->size(); ++i)
                if (p.Names->at(i).compare(value, Qt::CaseInsensitive) == 0) {
                    p.SetOrd(obj, i);
                    return;
                }
        }
        return;
    case tkFloat:
        if (p.Kind == tkFloat) p.SetFloat(obj, StrToFloatDef(value, 0.0, CommaFormatSettings));
        return;
    case tkString:
    case tkLString:
    case tkWString:
    case tkUString:
        if (p.IsString() && p.SetStr) p.SetStr(obj, value);
        return;
    case tkSet:
        // Replaces the whole set; members missing from the text are cleared.
        if (p.Kind == tkSet && p.Names) p.SetOrd(obj, TextToSet(value, *p.Names));
        return;
    case tkClass:
        if (p.Kind == tkClass) {
            // The existing child is filled in place; a nil one is skipped, since nothing is
            // created here.
            const TObjectRef child = p.GetObject(obj);
            if (!child.IsNil()) ReadProperties(element, child);
        }
        return;
    case tkInt64:
        if (p.Kind == tkInt64) {
            bool ok = false;
            const qlonglong v = value.trimmed().toLongLong(&ok, 10);
            // Malformed text becomes 0 here, whereas the integer kinds above throw.
            p.SetInt64(obj, ok ? v : 0);
        }
        return;
    default:
        return; // kinds this format does not carry
    }
}

// The lenient reader accepts element and attribute names that no XML allows; written back
// as they are, they would make the file unreadable past that point.
bool IsXmlName(QStringView name)
{
    if (name.isEmpty()) return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        const bool start = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u':' ||
                           (c >= 0xC0 && !QChar::isSurrogate(c) && c != 0xD7 && c != 0xF7 && c < 0xFFFE);
        const bool rest = (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == 0xB7;
        // Digits, "-", "." and U+00B7 may follow but not lead: "a-1" passes, "1a" fails.
        // Surrogates match neither group, so names using them are refused.
        if (!start && (i == 0 || !rest)) return false;
    }
    return true;
}

// A node as the writers of this format emit it: no blanks between elements, explicit end tags.
// Names that are not XML names are left out with what they hold.
void AppendNodeXml(QString& out, const TXmlNode& node)
{
    // Returning here drops the node's text and its entire subtree.
    if (!IsXmlName(node.Name)) return;
    out += QLatin1Char('<') + node.Name;
    for (const TXmlAttribute& a : node.Attributes()) {
        if (!IsXmlName(a.Name)) continue;
        out += QLatin1Char(' ') + a.Name + QStringLiteral("=\"");
        AppendXmlEncoded(out, a.Value);
        out += QLatin1Char('"');
    }
    out += QLatin1Char('>');
    // The node's text is a single string written ahead of the children, so its position among them
    // is not kept.
    AppendXmlEncoded(out, node.Value);
    for (const TXmlNode* child : node.ChildNodes()) AppendNodeXml(out, *child);
    out += QStringLiteral("</") + node.Name + QLatin1Char('>');
}

} // namespace

// Appends only the content; the enclosing element is the caller's job.
void WriteProperties(QString& out, const TObjectRef& object)
{
    switch (object.Shape) {
    case TObjectRef::None:
        return;
    case TObjectRef::Raw:
        // Already markup, so it goes out unescaped; encoding it would turn its tags into text.
        out += *static_cast<const QString*>(object.Object);
        return;
    case TObjectRef::StringList:
        for (const QString& line : *static_cast<QStringList*>(object.Object)) {
            out += QStringLiteral("<li>");
            AppendXmlEncoded(out, line);
            out += QStringLiteral("</li>");
        }
        return;
    case TObjectRef::Collection: {
        const TCollectionInfo& c = *object.CollectionType;
        const int n = c.Count(object.Object);
        for (int i = 0; i < n; ++i) {
            out += QStringLiteral("<ci>");
            WriteProperties(out, c.Item(object.Object, i));
            out += QStringLiteral("</ci>");
        }
        return;
    }
    case TObjectRef::Persistent:
        WritePersistent(out, *object.Class, object.Object);
        return;
    }
}

// Lists, collections and raw text are replaced outright, while a persistent object changes only in
// the properties the element names.
void ReadProperties(const TXmlNode& element, const TObjectRef& object)
{
    switch (object.Shape) {
    case TObjectRef::None:
        return;
    case TObjectRef::Raw: {
        QString& xml = *static_cast<QString*>(object.Object);
        xml.clear();
        for (const TXmlNode* child : element.ChildNodes()) AppendNodeXml(xml, *child);
        return;
    }
    case TObjectRef::StringList: {
        auto* list = static_cast<QStringList*>(object.Object);
        list->clear();
        // Child element names are not checked, so any child counts as a list entry.
        for (const TXmlNode* child : element.ChildNodes()) list->append(child->Value);
        return;
    }
    case TObjectRef::Collection: {
        const TCollectionInfo& c = *object.CollectionType;
        // Without this, the items read would be added behind the existing ones.
        c.Clear(object.Object);
        for (const TXmlNode* child : element.ChildNodes()) ReadProperties(*child, c.Add(object.Object));
        return;
    }
    case TObjectRef::Persistent:
        for (const TXmlNode* child : element.ChildNodes()) {
            const TPropInfo* p = object.Class->Find(child->GetAttribute(u"name"));
            // Unknown or read-only properties are skipped without stopping the read.
            if (!p || !p->Writable) continue;
            bool ok = false;
            const int kind = child->GetAttribute(u"kind").trimmed().toInt(&ok);
            // A missing or non-numeric kind becomes 0; otherwise only the low byte counts, so 261
            // is taken as 5.
            ApplyProperty(*p, object.Object, ok ? (kind & 0xFF) : 0, *child);
        }
        return;
    }
}


void ReadRawProperty(const TRawProperty& raw, const TObjectRef& target)
{
    TXmlParser parser;
    // A fragment can hold several sibling elements, or none, so it is wrapped to give the parser
    // one root. An empty fragment empties a list or collection but leaves a persistent object
    // unchanged.
    parser.LoadText(QStringLiteral("<p>") + raw.Xml + QStringLiteral("</p>"));
    ReadProperties(*parser.Root(), target);
    // Must come after the read, which still walks the parser's nodes.
    parser.SecureClear();
}

void WriteRawProperty(TRawProperty& raw, const TObjectRef& source)
{
    // WriteProperties appends, so the old fragment would otherwise remain in front of the new one.
    raw.Xml.clear();
    WriteProperties(raw.Xml, source);
}
