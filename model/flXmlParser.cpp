#include "model/flXmlParser.h"
#include "platform/flExceptions.h"
#include "platform/flFloatFormat.h"

#include <QFile>
#include <QIODevice>
#include <QStringDecoder>
#include <openssl/crypto.h>

#include <cmath>
#include <limits>

namespace {

// Overwrites a string's characters before release, unless another owner shares the buffer (that
// copy is its owner's to clear).
void WipeText(QString& s)
{
    if (!s.isEmpty() && s.isDetached()) OPENSSL_cleanse(s.data(), static_cast<size_t>(s.size()) * sizeof(QChar));
}

inline char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

bool SameNameNoCase(QStringView a, QStringView b)
{
    if (a.size() != b.size()) return false;
    const char16_t* pa = reinterpret_cast<const char16_t*>(a.utf16());
    const char16_t* pb = reinterpret_cast<const char16_t*>(b.utf16());
    for (qsizetype i = 0; i < a.size(); ++i)
        if (pa[i] != pb[i] && FoldAscii(pa[i]) != FoldAscii(pb[i])) return false;
    return true;
}

inline bool IsTrimmed(char16_t c) { return c <= u' '; }
// Attribute separators; tabs and line breaks are accepted as well as blanks.
inline bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Appends src[0, n) with the five predefined entities decoded; no other reference is translated.
void AppendDecoded(QString& out, const char16_t* src, qsizetype n)
{
    struct Entity { const char16_t* text; qsizetype len; char16_t ch; };
    static constexpr Entity kEntities[] = {
        {u"&quot;", 6, u'"'}, {u"&apos;", 6, u'\''}, {u"&gt;", 4, u'>'}, {u"&lt;", 4, u'<'}, {u"&amp;", 5, u'&'},
    };
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (src[i] != u'&') continue;
        for (const Entity& e : kEntities) {
            if (n - i >= e.len && std::char_traits<char16_t>::compare(src + i, e.text, static_cast<size_t>(e.len)) == 0) {
                out.append(reinterpret_cast<const QChar*>(src + start), i - start);
                out.append(QChar(e.ch));
                i += e.len - 1;
                start = i + 1;
                break;
            }
        }
    }
    out.append(reinterpret_cast<const QChar*>(src + start), n - start);
}

QString DecodeRange(const char16_t* p, qsizetype n)
{
    qsizetype b = 0, e = n;
    while (b < e && IsTrimmed(p[b])) ++b;
    while (e > b && IsTrimmed(p[e - 1])) --e;
    if (b == e) return QString();
    const QStringView view(p + b, e - b);
    if (!view.contains(u'&')) return view.toString();
    QString out;
    out.reserve(e - b);
    AppendDecoded(out, p + b, e - b);
    return out;
}

// Names repeat throughout a document; equal names share one string instead of one allocation each.
class NameCache {
public:
    QString Get(const char16_t* p, qsizetype n)
    {
        if (n == 0) return QString();
        if (n > 64) return QString(reinterpret_cast<const QChar*>(p), n);
        uint32_t h = 2166136261u;
        for (qsizetype i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
        for (uint32_t probe = 0; probe < 8; ++probe) {
            Slot& s = FSlots[(h + probe) & (kSlots - 1)];
            if (s.name.isNull()) {
                s.hash = h;
                s.name = QString(reinterpret_cast<const QChar*>(p), n);
                return s.name;
            }
            if (s.hash == h && s.name.size() == n &&
                std::char_traits<char16_t>::compare(reinterpret_cast<const char16_t*>(s.name.utf16()), p,
                                                    static_cast<size_t>(n)) == 0)
                return s.name;
        }
        return QString(reinterpret_cast<const QChar*>(p), n);
    }

private:
    static constexpr uint32_t kSlots = 1024;
    struct Slot { uint32_t hash = 0; QString name; };
    Slot FSlots[kSlots];
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Lists and nodes

TXmlAttributeList::~TXmlAttributeList()
{
    for (TXmlAttribute& a : FItems) WipeText(a.Value);
}

TXmlAttribute* TXmlAttributeList::Add()
{
    FItems.emplace_back();
    return &FItems.back();
}

TXmlAttribute* TXmlAttributeList::Add(const QString& name, const QString& value)
{
    FItems.emplace_back(name, value);
    return &FItems.back();
}

void TXmlAttributeList::Delete(int index)
{
    WipeText(FItems.at(static_cast<size_t>(index)).Value);
    FItems.erase(FItems.begin() + index);
}

void TXmlAttributeList::Clear()
{
    for (TXmlAttribute& a : FItems) WipeText(a.Value);
    FItems.clear();
}

TXmlAttribute* TXmlAttributeList::Find(QStringView attrName)
{
    for (TXmlAttribute& a : FItems)
        if (SameNameNoCase(a.Name, attrName)) return &a;
    return nullptr;
}

const TXmlAttribute* TXmlAttributeList::Find(QStringView attrName) const
{
    return const_cast<TXmlAttributeList*>(this)->Find(attrName);
}

TXmlNodeList::~TXmlNodeList() { Clear(); }

void TXmlNodeList::FreeNodes(std::vector<TXmlNode*>& items)
{
    // Iterative, so that no depth of nesting can exhaust the stack.
    std::vector<TXmlNode*> stack;
    stack.swap(items);
    while (!stack.empty()) {
        TXmlNode* n = stack.back();
        stack.pop_back();
        auto& kids = n->FChildNodes.FItems;
        stack.insert(stack.end(), kids.begin(), kids.end());
        kids.clear();
        delete n;
    }
}

TXmlNode* TXmlNodeList::Add()
{
    auto* n = new TXmlNode(this);
    FItems.push_back(n);
    return n;
}

void TXmlNodeList::SetItem(int index, const TXmlNode& value)
{
    TXmlNode* target = FItems.at(static_cast<size_t>(index));
    if (target != &value) target->Assign(value);
}

void TXmlNodeList::Delete(int index)
{
    std::vector<TXmlNode*> one{FItems.at(static_cast<size_t>(index))};
    FItems.erase(FItems.begin() + index);
    FreeNodes(one);
}

void TXmlNodeList::Clear()
{
    if (!FItems.empty()) FreeNodes(FItems);
}

TXmlNode* TXmlNodeList::Find(QStringView nodeName) const
{
    for (TXmlNode* n : FItems)
        if (SameNameNoCase(n->Name, nodeName)) return n;
    return nullptr;
}

TXmlNode::TXmlNode(TXmlNodeList* collection) : FParent(collection ? collection->FOwner : nullptr) {}

TXmlNode::~TXmlNode()
{
    WipeText(Value);
    // FChildNodes frees the subtree iteratively.
}

TXmlNode* TXmlNode::AddChild(const QString& name)
{
    TXmlNode* n = FChildNodes.Add();
    n->Name = name;
    return n;
}

QString TXmlNode::GetChildValue(QStringView childName) const
{
    const TXmlNode* n = FChildNodes.Find(childName);
    return n ? n->Value : QString();
}

QString TXmlNode::GetAttribute(QStringView attrName) const
{
    const TXmlAttribute* a = FAttributes.Find(attrName);
    return a ? a->Value : QString();
}

void TXmlNode::SetAttribute(const QString& attrName, const QString& value)
{
    TXmlAttribute* a = FAttributes.Find(attrName);
    if (!a) a = FAttributes.Add();
    a->Name = attrName;
    a->Value = value;
}

void TXmlNode::Assign(const TXmlNode& source)
{
    if (&source == this) return;
    // A copy of a subtree into itself would never end; copy from a detached snapshot then.
    for (const TXmlNode* p = FParent; p; p = p->FParent)
        if (p == &source) {
            TXmlNode snapshot;
            snapshot.Assign(source);
            Assign(snapshot);
            return;
        }
    for (const TXmlNode* p = source.FParent; p; p = p->FParent)
        if (p == this) {
            TXmlNode snapshot;
            snapshot.Assign(source);
            Assign(snapshot);
            return;
        }
    FChildNodes.Clear();
    Name = source.Name;
    Value = source.Value;
    FAttributes = source.FAttributes;
    std::vector<std::pair<const TXmlNode*, TXmlNode*>> work{{&source, this}};
    while (!work.empty()) {
        auto [from, to] = work.back();
        work.pop_back();
        to->FChildNodes.FItems.reserve(from->FChildNodes.FItems.size());
        for (const TXmlNode* c : from->FChildNodes.FItems) {
            TXmlNode* n = to->FChildNodes.Add();
            n->Name = c->Name;
            n->Value = c->Value;
            n->FAttributes = c->FAttributes;
            if (!c->FChildNodes.FItems.empty()) work.emplace_back(c, n);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Parser

TXmlParser::TXmlParser() : FRoot(new TXmlNode), FHeader(new TXmlNode)
{
    FHeader->Name = QStringLiteral("?xml");
    FHeader->SetAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
}

TXmlParser::~TXmlParser()
{
    WipeText(FText);
    delete FRoot;
    delete FHeader;
}

void TXmlParser::Clear()
{
    FRoot->FChildNodes.Clear();
    FHeader->FChildNodes.Clear();
    WipeText(FText);
    FText = QString();
}

void TXmlParser::SecureClear()
{
    WipeText(FText);
    FText = QString();
}

void TXmlParser::LoadText(const QString& text)
{
    Clear();
    FText = text;
    Parse();
}

void TXmlParser::DecodeBytes(QByteArrayView bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        FText = QString::fromUtf8(bytes.sliced(3));
    } else if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        const bool le = b[0] == 0xFF;
        // A trailing odd byte is no character.
        const qsizetype units = (n - 2) / 2;
        FText = QString(units, Qt::Uninitialized);
        char16_t* d = reinterpret_cast<char16_t*>(FText.data());
        for (qsizetype i = 0; i < units; ++i) {
            const unsigned char lo = b[2 + 2 * i + (le ? 0 : 1)], hi = b[2 + 2 * i + (le ? 1 : 0)];
            d[i] = char16_t(lo | (hi << 8));
        }
    } else {
        FText = QString::fromUtf8(bytes);
    }
}

void TXmlParser::LoadFromBytes(QByteArrayView bytes)
{
    Clear();
    DecodeBytes(bytes);
    Parse();
}

void TXmlParser::LoadFromStream(QIODevice& stream, qint64 size)
{
    QByteArray bytes;
    if (stream.isSequential()) {
        bytes = size > 0 ? stream.read(size) : stream.readAll();
    } else {
        const qint64 remaining = std::max<qint64>(0, stream.size() - stream.pos());
        const qint64 want = (size > 0 && size < remaining) ? size : remaining;
        if (want < std::numeric_limits<qsizetype>::max()) bytes = stream.read(want);
    }
    Clear();
    DecodeBytes(bytes);
    if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    Parse();
}

void TXmlParser::LoadFromFile(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, f.errorString()));
    LoadFromStream(f, 0);
}

void TXmlParser::SaveToStream(QIODevice& stream) const
{
    QByteArray bytes = FText.toUtf8();
    const qint64 written = stream.write(bytes);
    if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    if (written != bytes.size()) throw Exception(QStringLiteral("Stream write error"));
}

void TXmlParser::SaveToFile(const QString& fileName) const
{
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, f.errorString()));
    SaveToStream(f);
}

void TXmlParser::Parse()
{
    const char16_t* s = reinterpret_cast<const char16_t*>(FText.utf16());
    const qsizetype n = FText.size();
    auto find = [s, n](char16_t c, qsizetype from, qsizetype to) -> qsizetype {
        if (from >= to) return -1;
        const qsizetype i = QStringView(s + from, to - from).indexOf(QChar(c));
        return i < 0 ? -1 : from + i;
    };

    NameCache names;
    std::vector<TXmlAttribute> attrs;
    TXmlNode* current = nullptr;
    int depth = 0;
    bool rootSeen = false;
    bool collecting = false;
    qsizetype pos = 0;

    for (;;) {
        if (collecting) {
            const qsizetype lt = find(u'<', pos, n);
            if (lt < 0) break;
            if (current) current->Value = DecodeRange(s + pos, lt - pos);
            collecting = false;
            pos = lt;
        }
        const qsizetype lt = find(u'<', pos, n);
        if (lt < 0) break;
        pos = lt + 1;

        // Comments may hold ">" and quotes; they and CDATA sections are skipped whole.
        if (n - pos >= 3 && s[pos] == u'!' && s[pos + 1] == u'-' && s[pos + 2] == u'-') {
            const qsizetype end = QStringView(s + pos + 3, n - pos - 3).indexOf(u"-->");
            if (end < 0) break;
            pos = pos + 3 + end + 3;
            continue;
        }
        if (n - pos >= 8 && QStringView(s + pos, 8) == u"![CDATA[") {
            const qsizetype end = QStringView(s + pos + 8, n - pos - 8).indexOf(u"]]>");
            if (end < 0) break;
            pos = pos + 8 + end + 3;
            continue;
        }

        // The tag runs to the next ">" outside double quotes; a tag cut off by the end is dropped.
        qsizetype from = pos, gt = -1;
        for (;;) {
            gt = find(u'>', from, n);
            if (gt < 0) break;
            const qsizetype q = find(u'"', from, gt);
            if (q < 0) break;
            const qsizetype q2 = find(u'"', q + 1, n);
            if (q2 < 0) { gt = -1; break; }
            from = q2 + 1;
        }
        if (gt < 0) break;
        const char16_t* tag = s + pos;
        qsizetype len = gt - pos;
        pos = gt + 1;

        if (len > 0 && tag[0] == u'/') {
            if (current) {
                current = current->FParent;
                --depth;
            }
            continue;
        }
        const bool declaration = len >= 4 && tag[0] == u'?' && FoldAscii(tag[1]) == u'x' &&
                                 FoldAscii(tag[2]) == u'm' && FoldAscii(tag[3]) == u'l';
        // Other processing instructions and declarations (DOCTYPE) carry nothing we read.
        if (!declaration && len > 0 && (tag[0] == u'?' || tag[0] == u'!')) continue;
        if (!declaration) {
            // A second top-level element ends the document; so does nesting beyond reason.
            if (!current && rootSeen) break;
            if (depth >= MaxDepth) break;
        }
        const bool empty = len > 0 && tag[len - 1] == u'/';
        if (empty) --len;

        qsizetype nameEnd = 0;
        while (nameEnd < len && !IsBlank(tag[nameEnd])) ++nameEnd;
        qsizetype nb = 0, ne = nameEnd;
        while (nb < ne && IsTrimmed(tag[nb])) ++nb;
        while (ne > nb && IsTrimmed(tag[ne - 1])) --ne;

        // Attributes: from each blank, the name up to the next "=", the value between the next
        // two double quotes; the scan goes on after the closing quote.
        attrs.clear();
        bool quotesLeft = true;
        for (qsizetype i = nameEnd; i < len;) {
            qsizetype eq = i + 1;
            while (eq < len && tag[eq] != u'=') ++eq;
            if (eq >= len) break;
            qsizetype ab = i + 1, ae = eq;
            while (ab < ae && IsTrimmed(tag[ab])) ++ab;
            while (ae > ab && IsTrimmed(tag[ae - 1])) --ae;
            TXmlAttribute& a = attrs.emplace_back();
            a.Name = names.Get(tag + ab, ae - ab);
            qsizetype next = eq + 1;
            if (quotesLeft) {
                qsizetype q1 = eq + 1;
                while (q1 < len && tag[q1] != u'"') ++q1;
                if (q1 >= len) {
                    quotesLeft = false;
                } else {
                    qsizetype q2 = q1 + 1;
                    while (q2 < len && tag[q2] != u'"') ++q2;
                    a.Value = DecodeRange(tag + q1 + 1, q2 - q1 - 1);
                    next = q2 + 1;
                }
            }
            i = next;
            while (i < len && !IsBlank(tag[i])) ++i;
        }

        auto* node = new TXmlNode;
        node->Name = names.Get(tag + nb, ne - nb);
        if (!attrs.empty()) {
            node->FAttributes.FItems.reserve(attrs.size());
            for (TXmlAttribute& a : attrs) node->FAttributes.FItems.push_back(std::move(a));
        }

        if (declaration) {
            delete FHeader;
            FHeader = node;
            continue;
        }
        if (!current) {
            delete FRoot;
            FRoot = node;
            rootSeen = true;
        } else {
            node->FParent = current;
            current->FChildNodes.FItems.push_back(node);
        }
        current = node;
        ++depth;
        if (empty) {
            current = current->FParent;
            --depth;
        }
        collecting = true;
    }
}

namespace {

void AppendName(QString& out, const QString& name) { out.append(name); }

} // namespace

QString TXmlParser::GetText() const
{
    try {
        QString out;
        out.reserve(1024);
        out.append(QLatin1StringView("<?xml version=\"1.0\"?>\r\n"));
        struct Frame { const TXmlNode* node; size_t next; };
        std::vector<Frame> stack;
        auto open = [&out](const TXmlNode* n) {
            out.append(u'<');
            AppendName(out, n->Name);
            for (const TXmlAttribute& a : n->Attributes()) {
                out.append(u' ');
                AppendName(out, a.Name);
                out.append(QLatin1StringView("=\""));
                AppendXmlEncoded(out, a.Value);
                out.append(u'"');
            }
            out.append(u'>');
            AppendXmlEncoded(out, n->Value);
        };
        open(FRoot);
        stack.push_back({FRoot, 0});
        while (!stack.empty()) {
            Frame& f = stack.back();
            const auto& kids = f.node->ChildNodes();
            if (f.next < static_cast<size_t>(kids.Count())) {
                const TXmlNode* c = kids.GetItem(static_cast<int>(f.next++));
                open(c);
                stack.push_back({c, 0});
            } else {
                out.append(QLatin1StringView("</"));
                AppendName(out, f.node->Name);
                out.append(u'>');
                stack.pop_back();
            }
        }
        return out;
    } catch (...) {
        return QString();
    }
}

// ---------------------------------------------------------------------------------------------
// Escaping

QStringView XmlTrimmed(QStringView text)
{
    const char16_t* p = reinterpret_cast<const char16_t*>(text.utf16());
    qsizetype b = 0, e = text.size();
    while (b < e && IsTrimmed(p[b])) ++b;
    while (e > b && IsTrimmed(p[e - 1])) --e;
    return text.sliced(b, e - b);
}

void AppendXmlEncoded(QString& out, QStringView text)
{
    const QStringView t = XmlTrimmed(text);
    const char16_t* p = reinterpret_cast<const char16_t*>(t.utf16());
    const qsizetype n = t.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c > u'>' || (c != u'&' && c != u'<' && c != u'>' && c != u'\'' && c != u'"')) continue;
        out.append(reinterpret_cast<const QChar*>(p + start), i - start);
        switch (c) {
        case u'&': out.append(QLatin1StringView("&amp;")); break;
        case u'<': out.append(QLatin1StringView("&lt;")); break;
        case u'>': out.append(QLatin1StringView("&gt;")); break;
        case u'\'': out.append(QLatin1StringView("&apos;")); break;
        default: out.append(QLatin1StringView("&quot;")); break;
        }
        start = i + 1;
    }
    out.append(reinterpret_cast<const QChar*>(p + start), n - start);
}

QString XmlEncodeText(QStringView text)
{
    QString out;
    AppendXmlEncoded(out, text);
    return out;
}

QString XmlDecodeText(QStringView text)
{
    return DecodeRange(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

// ---------------------------------------------------------------------------------------------
// Numbers and variants

QString FloatToStr(double value, const TFormatSettings& settings)
{
    return fl::FloatToStrGeneral(value, QChar(settings.DecimalSeparator));
}

bool TryStrToFloat(QStringView text, double& value, const TFormatSettings&)
{
    return fl::TryStrToFloat(text, value);
}

double StrToFloatDef(QStringView text, double defaultValue, const TFormatSettings&)
{
    return fl::StrToFloatDef(text, defaultValue);
}

namespace {

bool IsNullVariant(const QVariant& v) { return !v.isValid() || v.isNull(); }

bool IsNumericVariant(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Char: case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

} // namespace

QString VariantToStrDef(const QVariant& value, const QString& defaultValue)
{
    if (IsNullVariant(value)) return defaultValue;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return FloatToStr(value.toDouble(), CommaFormatSettings);
    if (value.typeId() == QMetaType::Bool) return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (!value.canConvert<QString>()) return defaultValue;
    return value.toString();
}

bool VariantToBoolDef(const QVariant& value, bool defaultValue)
{
    if (IsNullVariant(value)) return defaultValue;
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (IsNumericVariant(value)) return value.toDouble() != 0;
    const QString t = value.toString().trimmed();
    if (t.compare(QLatin1StringView("true"), Qt::CaseInsensitive) == 0) return true;
    if (t.compare(QLatin1StringView("false"), Qt::CaseInsensitive) == 0) return false;
    bool ok = false;
    const qlonglong i = t.toLongLong(&ok);
    if (ok) return i != 0;
    double d = 0;
    if (fl::TryStrToFloat(t, d)) return d != 0;
    return defaultValue;
}

int VariantToIntDef(const QVariant& value, int defaultValue)
{
    if (IsNullVariant(value)) return defaultValue;
    double d = 0;
    if (value.typeId() == QMetaType::Bool) return value.toBool() ? -1 : 0;
    if (IsNumericVariant(value)) {
        d = value.toDouble();
    } else {
        const QString t = value.toString().trimmed();
        bool ok = false;
        const qlonglong i = t.toLongLong(&ok);
        if (ok) {
            if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) return defaultValue;
            return static_cast<int>(i);
        }
        if (!fl::TryStrToFloat(t, d)) return defaultValue;
    }
    // Fractions round half to even, as variant conversions do.
    d = std::nearbyint(d);
    if (!std::isfinite(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return defaultValue;
    return static_cast<int>(d);
}

double VariantToFloatDef(const QVariant& value, double defaultValue)
{
    if (IsNullVariant(value)) return defaultValue;
    if (IsNumericVariant(value)) return value.toDouble();
    if (value.typeId() == QMetaType::Bool) return value.toBool() ? -1 : 0;
    double d = 0;
    return fl::TryStrToFloat(value.toString(), d) ? d : defaultValue;
}
