/*
 * Reads and writes XML in layers. Two walkers cut a document into start, text and end events: one
 * wraps QXmlStreamReader, the other scans UTF-8 bytes by hand and calls Give() on whatever it does
 * not handle. LoadXmlDocument turns the stream walker's events into a tree whose nodes belong to
 * the document's FNodes and are reached through IXMLNode handles; SaveToUtf8 writes a tree back.
 * Small helpers read child texts and ISO 8601 dates. Code behind a Give() call relies on that call
 * not coming back.
 */
#include "exchange/Common.XML.h"

#include "platform/flAnsi.h"
#include "platform/flDateTime.h"
#include "platform/flWipe.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cstring>
#include <initializer_list>

namespace {

// Far above any real export, low enough that nothing downstream strains on it.
const int kMaxDepth = 256;

// Declarations naming the ANSI code page, which the stream reader does not know.
bool DeclaresAnsi(const QByteArray& data)
{
    if (!data.startsWith("<?xml"))
        return false;
    const qsizetype end = data.indexOf("?>");
    if (end < 0)
        return false;
    // The search stops at the end of the declaration, so the same words in the content have no
    // effect.
    const QByteArray decl = data.left(end).toLower();
    return decl.contains("windows-1252") || decl.contains("cp1252");
}

} // namespace

// A handle without a node ignores writes and answers reads with an empty result, so callers can
// chain lookups without checking each step.
void IXMLNode::SetText(const QString& text) const
{
    if (FNode)
        FNode->Text = text;
}

bool IXMLNode::HasAttribute(const QString& name) const
{
    if (!FNode)
        return false;
    for (const auto& a : FNode->Attributes)
        if (a.first == name)
            return true;
    return false;
}

// A missing attribute and one with an empty value look alike here; HasAttribute tells them apart.
QString IXMLNode::Attribute(const QString& name) const
{
    if (!FNode)
        return QString();
    for (const auto& a : FNode->Attributes)
        if (a.first == name)
            return a.second;
    return QString();
}

void IXMLNode::SetAttribute(const QString& name, const QString& value) const
{
    if (!FNode)
        return;
    // Replacing the value in place keeps the name unique and the attribute order unchanged.
    for (auto& a : FNode->Attributes)
        if (a.first == name) {
            a.second = value;
            return;
        }
    FNode->Attributes.append({name, value});
}

IXMLNode IXMLNode::Child(int index) const
{
    if (!FNode || index < 0 || index >= int(FNode->Children.size()))
        return IXMLNode();
    return IXMLNode(FDoc, FNode->Children[size_t(index)]);
}

IXMLNode IXMLNode::Parent() const
{
    return FNode && FNode->Parent ? IXMLNode(FDoc, FNode->Parent) : IXMLNode();
}

IXMLNode IXMLNode::AddChild(const QString& name) const
{
    if (!FNode)
        return IXMLNode();
    return IXMLNode(FDoc, FDoc->NewNode(name, FNode));
}

// Looks at direct children in document order and returns the first match; the comparison is
// case-sensitive.
IXMLNode IXMLNode::FindChild(const QString& name) const
{
    if (!FNode)
        return IXMLNode();
    for (TXmlDomNode* c : FNode->Children)
        if (c->Name == name)
            return IXMLNode(FDoc, c);
    return IXMLNode();
}

// The document has to be held by a shared_ptr, because DocumentElement and CreateDocumentElement
// call shared_from_this.
std::shared_ptr<TXmlDomDocument> TXmlDomDocument::Create()
{
    return std::shared_ptr<TXmlDomDocument>(new TXmlDomDocument());
}

TXmlDomDocument::~TXmlDomDocument()
{
    // Node texts and attribute values hold imported secrets.
    for (auto& n : FNodes) {
        fl::SecureClear(n.Text);
        for (auto& a : n.Attributes)
            fl::SecureClear(a.second);
    }
}

IXMLNode TXmlDomDocument::DocumentElement() { return FRoot ? IXMLNode(shared_from_this(), FRoot) : IXMLNode(); }

IXMLNode TXmlDomDocument::CreateDocumentElement(const QString& name)
{
    // A second call replaces the root, while the nodes of the former tree stay in FNodes as long
    // as the document lives.
    FRoot = NewNode(name, nullptr);
    return IXMLNode(shared_from_this(), FRoot);
}

TXmlDomNode* TXmlDomDocument::NewNode(const QString& name, TXmlDomNode* parent)
{
    // Parents, children and handles hold plain pointers to nodes, so FNodes must keep its elements
    // in place when it grows.
    TXmlDomNode* n = &FNodes.emplace_back();
    n->Name = name;
    n->Parent = parent;
    if (parent)
        parent->Children.push_back(n);
    return n;
}

namespace {

// The document is written in two passes: one counts the bytes, one writes them into a buffer of
// exactly that size.
struct TCountSink {
    qsizetype Size = 0;
    void Byte(char) { ++Size; }
    void Raw(const char*, qsizetype n) { Size += n; }
};

// Writes without a bounds check and relies on the counting pass having measured exactly the same
// output.
struct TWriteSink {
    char* At;
    void Byte(char c) { *At++ = c; }
    void Raw(const char* s, qsizetype n)
    {
        std::memcpy(At, s, size_t(n));
        At += n;
    }
};

// UTF-8 as QString::toUtf8 makes it (a lone surrogate becomes "?"), escaping &, < and > and, in
// attribute values, the double quote.
template <class Sink>
void PutUtf8(Sink& out, const QString& text, bool escape, bool attribute)
{
    const char16_t* p = reinterpret_cast<const char16_t*>(text.utf16());
    const char16_t* const e = p + text.size();
    while (p < e) {
        const char16_t c = *p++;
        if (c < 0x80) {
            // Names are passed with escape off and go out as they stand, so they must already be
            // valid XML names.
            if (escape) {
                // The continue statements belong to the while loop: an escaped character skips the
                // plain Byte call below the switch.
                switch (c) {
                case u'&': out.Raw("&amp;", 5); continue;
                case u'<': out.Raw("&lt;", 4); continue;
                case u'>': out.Raw("&gt;", 4); continue;
                case u'"':
                    if (attribute) {
                        out.Raw("&quot;", 6);
                        continue;
                    }
                    break;
                default: break;
                }
            }
            out.Byte(char(c));
        } else if (c < 0x800) {
            // U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
            out.Byte(char(0xC0 | (c >> 6)));
            out.Byte(char(0x80 | (c & 0x3F)));
        } else if (QChar::isSurrogate(c)) {
            if (QChar::isHighSurrogate(c) && p < e && QChar::isLowSurrogate(*p)) {
                // The pair D83D DE00 joins to U+1F600 and gives F0 9F 98 80; p steps over the
                // second half.
                const char32_t u = QChar::surrogateToUcs4(c, *p++);
                out.Byte(char(0xF0 | (u >> 18)));
                out.Byte(char(0x80 | ((u >> 12) & 0x3F)));
                out.Byte(char(0x80 | ((u >> 6) & 0x3F)));
                out.Byte(char(0x80 | (u & 0x3F)));
            } else {
                out.Byte('?');
            }
        } else {
            out.Byte(char(0xE0 | (c >> 12)));
            out.Byte(char(0x80 | ((c >> 6) & 0x3F)));
            out.Byte(char(0x80 | (c & 0x3F)));
        }
    }
}

template <class Sink>
void PutIndent(Sink& out, size_t level)
{
    for (size_t i = 0; i < level * 2; ++i) out.Byte(' ');
}

// Walks the tree with a stack of its own instead of recursion, so depth costs heap and not call
// stack. The output must depend on the tree alone, because the counting and the writing pass have
// to match byte for byte.
template <class Sink>
void PutDocument(Sink& out, const TXmlDomNode* root)
{
    static const char kHeader[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    // The size of the array includes the closing zero byte, which must not be written.
    out.Raw(kHeader, qsizetype(sizeof kHeader - 1));
    if (!root)
        return;
    struct Frame {
        const TXmlDomNode* node;
        size_t next;
    };
    std::vector<Frame> stack;
    auto close = [&out](const TXmlDomNode* n) {
        out.Raw("</", 2);
        PutUtf8(out, n->Name, false, false);
        out.Raw(">\n", 2);
    };
    // Writes a start tag; true when the element's children follow.
    auto open = [&](const TXmlDomNode* n) {
        // The element's parents are on the stack and the element itself is not yet, so the stack
        // size is its depth: 0 for the root, 1 and thus two blanks for its children.
        PutIndent(out, stack.size());
        out.Byte('<');
        PutUtf8(out, n->Name, false, false);
        for (const auto& a : n->Attributes) {
            out.Byte(' ');
            PutUtf8(out, a.first, false, false);
            out.Raw("=\"", 2);
            PutUtf8(out, a.second, true, true);
            out.Byte('"');
        }
        // A leaf has its text directly between its tags, so the layout adds no white space to the
        // value.
        if (n->Children.empty()) {
            if (n->Text.isEmpty()) {
                out.Raw("/>\n", 3);
            } else {
                out.Byte('>');
                PutUtf8(out, n->Text, true, false);
                close(n);
            }
            return false;
        }
        out.Byte('>');
        PutUtf8(out, n->Text, true, false);
        out.Byte('\n');
        return true;
    };
    if (open(root))
        stack.push_back({root, 0});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next < f.node->Children.size()) {
            // The index moves on before the child is pushed, since push_back may move the frames
            // and leave f dangling.
            const TXmlDomNode* child = f.node->Children[f.next++];
            if (open(child))
                stack.push_back({child, 0});
            continue;
        }
        // The node is copied out because pop_back ends the life of the frame. After it the stack
        // has the size it had at the start tag, so both tags get the same indent.
        const TXmlDomNode* done = f.node;
        stack.pop_back();
        PutIndent(out, stack.size());
        close(done);
    }
}

} // namespace

QByteArray TXmlDomDocument::SaveToUtf8() const
{
    // Measuring first lets the buffer be allocated once. Without a root both passes write just the
    // header.
    TCountSink count;
    PutDocument(count, FRoot);
    QByteArray out(count.Size, Qt::Uninitialized);
    TWriteSink write{out.data()};
    PutDocument(write, FRoot);
    return out;
}

// Data declared as ANSI is decoded here and handed over as text; other data goes to the reader as
// bytes, and the reader works out the encoding.
TXmlStreamWalker::TXmlStreamWalker(const QByteArray& data)
{
    if (DeclaresAnsi(data)) {
        FDecoded = fl::FromAnsi(data);
        FReader.addData(FDecoded);
    } else {
        FReader.addData(data);
    }
}

TXmlStreamWalker::~TXmlStreamWalker() { fl::SecureClear(FDecoded); }

// Turns the reader's tokens into events and keeps the depth. At xeEnd the depth is already that of
// the parent. Comments and other tokens give no event, and bad input ends in EXmlParseError.
TXmlStreamWalker::TEvent TXmlStreamWalker::Next()
{
    while (!FReader.atEnd()) {
        switch (FReader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (FDepth == 0 && FSeenRoot)
                throw EXmlParseError(QStringLiteral("Only one top-level element is allowed."));
            // With the limit of 256, an element inside 256 open ones is refused.
            if (FDepth >= kMaxDepth)
                throw EXmlParseError(QStringLiteral("Elements nested too deeply."));
            FSeenRoot = true;
            ++FDepth;
            return xeStart;
        case QXmlStreamReader::EndElement:
            if (FDepth > 0) {
                --FDepth;
                return xeEnd;
            }
            break;
        case QXmlStreamReader::Characters:
            // Text outside the root, such as line ends around it, gives no event.
            if (FDepth > 0)
                return xeText;
            break;
        default: break;
        }
    }
    // The reader is also at its end after an error, so this check has to come before the document
    // counts as complete.
    if (FReader.hasError())
        throw EXmlParseError(FReader.errorString());
    if (!FSeenRoot)
        throw EXmlParseError(QStringLiteral("The document has no element."));
    return xeDone;
}

QString TXmlStreamWalker::Attribute(QStringView name) const
{
    const QXmlStreamAttributes attributes = FReader.attributes();
    // The name is compared with its prefix, as written in the document.
    for (const QXmlStreamAttribute& a : attributes)
        if (a.qualifiedName() == name)
            return a.value().toString();
    return QString();
}

// Builds the tree with a stack of open elements: a start event adds a node below the top one, an
// end event removes the top. The walker reports text only inside an element, so the stack is not
// empty when text arrives.
std::shared_ptr<TXmlDomDocument> LoadXmlDocument(const QByteArray& data)
{
    auto doc = TXmlDomDocument::Create();
    TXmlStreamWalker walker(data);
    std::vector<TXmlDomNode*> stack;
    // Element names repeat for every record: the same text is shared, not made again per node.
    // Records repeat their order too, so the search starts after the last name found.
    std::vector<QString> names;
    size_t next = 0;
    auto nameOf = [&names, &next](QStringView name) {
        const size_t n = names.size();
        for (size_t k = 0; k < n; ++k) {
            // With three names and next at 3 after the last one, the search begins at 3 % 3 = 0,
            // where the next record's first name stands. An empty list skips the loop, so there is
            // no division by zero.
            const size_t i = (next + k) % n;
            if (names[i] == name) {
                next = i + 1;
                return names[i];
            }
        }
        QString text = name.toString();
        // The cap bounds the linear search; later names still work but get a string of their own.
        if (n < 256) names.push_back(text);
        return text;
    };
    for (;;) {
        switch (walker.Next()) {
        case TXmlStreamWalker::xeStart: {
            TXmlDomNode* n = stack.empty() ? doc->CreateDocumentElement(nameOf(walker.Name())).Node()
                                           : doc->NewNode(nameOf(walker.Name()), stack.back());
            const QXmlStreamAttributes attrs = walker.Attributes();
            for (const QXmlStreamAttribute& a : attrs)
                n->Attributes.append({nameOf(a.qualifiedName()), a.value().toString()});
            stack.push_back(n);
            break;
        }
        case TXmlStreamWalker::xeEnd:
            stack.pop_back();
            break;
        case TXmlStreamWalker::xeText:
            // Text around child elements is joined: a<b/>c leaves "ac" in the outer node.
            stack.back()->Text += walker.Text();
            break;
        case TXmlStreamWalker::xeDone:
            return doc;
        }
    }
}

// Folds A to Z alone, independent of the locale: "ID" equals "id", while an accented letter has to
// match exactly.
bool SameTextAZ(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a.at(i).unicode(), y = b.at(i).unicode();
        if (x >= 'A' && x <= 'Z')
            x = char16_t(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = char16_t(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

QString GetChildNodeText(const IXMLNode& node, const QString& name) { return node.FindChild(name).Text(); }

// Returns 0 for a missing text as well as for one that cannot be read.
double GetChildNodeDate(const IXMLNode& node, const QString& name)
{
    const QString text = GetChildNodeText(node, name);
    double value = 0;
    if (text.isEmpty() || !TryISO8601ToDate(text, value))
        return 0;
    return value;
}

// Accepts the forms with and without separators, such as 2021-03-05T14:30 and 20210305T1430. A
// time with an offset is brought to UTC; one without a zone is taken as it stands. The value is
// written on success alone.
bool TryISO8601ToDate(const QString& text, double& value)
{
    static const QRegularExpression re(QStringLiteral(
        "^(\\d{4})-?(\\d{2})-?(\\d{2})"
        "(?:[Tt ](\\d{2})(?::?(\\d{2})(?::?(\\d{2})(?:[.,](\\d{1,9}))?)?)?)?"
        "(Z|z|[+-]\\d{2}(?::?\\d{2})?)?$"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    double date = 0, time = 0;
    if (!fl::TryEncodeDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), date))
        return false;
    const QString frac = m.captured(7);
    // Pads or cuts the fraction to three digits: "5" becomes "500" and thus 500 ms, "1239" becomes
    // 123 ms.
    const int ms = frac.isEmpty() ? 0 : (frac + QStringLiteral("00")).left(3).toInt();
    // Groups left out of the text are empty and convert to 0, so a date alone means midnight.
    if (!fl::TryEncodeTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms, time))
        return false;
    // Before day 0 the fraction counts away from zero: day -2 at 06:00 is -2.25, not -1.75.
    double result = date < 0 ? date - time : date + time;
    const QString zone = m.captured(8);
    if (!zone.isEmpty() && zone != QLatin1String("Z") && zone != QLatin1String("z")) {
        // For 14:30+02:00 the sign is 1 and the digits are 0200, so 120 minutes come off and 12:30
        // remains.
        const int sign = zone.at(0) == QLatin1Char('-') ? -1 : 1;
        const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() >= 4 ? digits.mid(2, 2).toInt() : 0;
        if (hours > 23 || minutes > 59)
            return false;
        // Local time = UTC + offset, so UTC = local - offset.
        result -= sign * (hours * 60 + minutes) / 1440.0;
    }
    value = result;
    return true;
}

// ---------------------------------------------------------------- the fast walker

namespace {

// Names are limited to ASCII without a colon. A prefixed tag such as a:b stops at the colon and
// ends in Give().
bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }
bool IsBlankByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Characters passed on without doubt; control characters, C1 controls and noncharacters are left
// to the stream reader.
bool PlainChar(char32_t c)
{
    if (c < 0x20) return c == 9 || c == 10 || c == 13;
    if (c < 0x7F) return true;
    if (c < 0xA0) return false;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    if (c >= 0xFDD0 && c <= 0xFDEF) return false;
    // Masks out the last bit of the low 16, so U+FFFE, U+FFFF and their counterparts in the higher
    // planes are refused together.
    if ((c & 0xFFFE) == 0xFFFE) return false;
    return c <= 0x10FFFF;
}

const char* FindBytes(const char* from, const char* end, const char* what, size_t n)
{
    if (end - from < qsizetype(n)) return nullptr;
    return static_cast<const char*>(memmem(from, size_t(end - from), what, n));
}

} // namespace

// Keeps pointers into the caller's bytes without copying them, so the data has to outlive the
// walker. A byte-order mark is stepped over.
TXmlFastWalker::TXmlFastWalker(const QByteArray& data)
    : FBegin(data.constData()), FPos(data.constData()), FEnd(data.constData() + data.size())
{
    if (FEnd - FPos >= 3 && std::memcmp(FPos, "\xEF\xBB\xBF", 3) == 0) FPos += 3;
    if (FEnd - FPos >= 5 && std::memcmp(FPos, "<?xml", 5) == 0) Declaration();
    FOpen.reserve(32);
}

TXmlFastWalker::~TXmlFastWalker() { fl::SecureClear(FTextBuffer); }

// Accepts version, encoding and standalone in this order, and moves FPos only after the whole
// declaration has been read.
void TXmlFastWalker::Declaration()
{
    // <?xml version="1.0" [encoding="UTF-8"] [standalone="yes"|"no"]?>
    const char* p = FPos + 5;
    auto blanks = [&] {
        const char* from = p;
        while (p < FEnd && IsBlankByte(*p)) ++p;
        return p > from;
    };
    // Returns false with p put back when the name does not follow. A name that is there with a
    // value outside the list ends in Give().
    auto pseudo = [&](const char* name, std::initializer_list<const char*> values, bool caseless) {
        const char* save = p;
        const size_t n = std::strlen(name);
        if (!blanks() || FEnd - p < qsizetype(n) || std::memcmp(p, name, n) != 0) {
            p = save;
            return false;
        }
        p += n;
        blanks();
        if (p >= FEnd || *p != '=') Give();
        ++p;
        blanks();
        if (p >= FEnd || (*p != '"' && *p != '\'')) Give();
        const char quote = *p++;
        const char* value = p;
        while (p < FEnd && *p != quote) ++p;
        if (p >= FEnd) Give();
        const size_t size = size_t(p - value);
        ++p;
        for (const char* v : values)
            if (std::strlen(v) == size && (caseless ? qstrnicmp(value, v, size) == 0 : std::memcmp(value, v, size) == 0))
                return true;
        Give();
    };
    if (!pseudo("version", {"1.0"}, false)) Give();
    // The results are ignored because both parts may be absent; a value that is not accepted has
    // already ended in Give().
    pseudo("encoding", {"UTF-8"}, true);
    pseudo("standalone", {"yes", "no"}, false);
    blanks();
    if (FEnd - p < 2 || p[0] != '?' || p[1] != '>') Give();
    FPos = p + 2;
}

// Widening byte by byte is enough because names hold ASCII alone. FName points into the buffer and
// is valid until the next SetName.
void TXmlFastWalker::SetName(const char* name, qsizetype size)
{
    if (FNameBuffer.size() < size) FNameBuffer.resize(size);
    char16_t* out = reinterpret_cast<char16_t*>(FNameBuffer.data());
    for (qsizetype i = 0; i < size; ++i) out[i] = char16_t(name[i]);
    FName = QStringView(out, size);
}

// Decodes a stretch of UTF-8 into FTextBuffer and lets FText point at it, so the text is valid
// until the next call. With references off, as for comments and CDATA, "&" and "]]>" have no
// special meaning.
void TXmlFastWalker::Chars(const char* from, const char* to, bool references)
{
    // UTF-16 never takes more units than UTF-8 takes bytes.
    if (FTextBuffer.size() < to - from) FTextBuffer.resize(to - from);
    char16_t* const start = reinterpret_cast<char16_t*>(FTextBuffer.data());
    char16_t* out = start;
    const auto* p = reinterpret_cast<const unsigned char*>(from);
    const auto* const e = reinterpret_cast<const unsigned char*>(to);
    while (p < e) {
        const unsigned c = *p;
        if (c >= 0x20 && c < 0x7F && c != '&' && c != ']') {
            *out++ = char16_t(c);
            ++p;
            continue;
        }
        if (c == ']') {
            // XML forbids "]]>" in ordinary text.
            if (references && e - p >= 3 && p[1] == ']' && p[2] == '>') Give();
            *out++ = u']';
            ++p;
            continue;
        }
        if (c == '&') {
            if (!references) {
                *out++ = u'&';
                ++p;
                continue;
            }
            // The window of 12 bytes has room for the longest code point in hex, &#x10FFFF; with
            // 10 bytes; references padded beyond it end in Give().
            const auto* semi = static_cast<const unsigned char*>(std::memchr(p, ';', size_t(std::min<qsizetype>(e - p, 12))));
            if (!semi) Give();
            const QByteArrayView ref(reinterpret_cast<const char*>(p + 1), semi - p - 1);
            char32_t v = 0;
            if (ref == "lt") v = '<';
            else if (ref == "gt") v = '>';
            else if (ref == "amp") v = '&';
            else if (ref == "quot") v = '"';
            else if (ref == "apos") v = '\'';
            else if (ref.size() >= 2 && ref[0] == '#') {
                const bool hex = ref[1] == 'x';
                const qsizetype first = hex ? 2 : 1;
                if (ref.size() <= first) Give();
                for (qsizetype i = first; i < ref.size(); ++i) {
                    const char d = ref[i];
                    int digit;
                    if (d >= '0' && d <= '9') digit = d - '0';
                    else if (hex && d >= 'a' && d <= 'f') digit = d - 'a' + 10;
                    else if (hex && d >= 'A' && d <= 'F') digit = d - 'A' + 10;
                    else Give();
                    v = v * (hex ? 16 : 10) + char32_t(digit);
                    // Checking after each digit keeps v small enough that the next multiplication
                    // cannot overflow.
                    if (v > 0x10FFFF) Give();
                }
                // A reference must not bring in characters that would be refused when written
                // directly.
                if (!PlainChar(v)) Give();
            } else {
                Give();
            }
            // U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D give D83D and its lower ten bits
            // 0x200 give DE00.
            if (v >= 0x10000) {
                *out++ = char16_t(0xD800 + ((v - 0x10000) >> 10));
                *out++ = char16_t(0xDC00 + ((v - 0x10000) & 0x3FF));
            } else {
                *out++ = char16_t(v);
            }
            p = semi + 1;
            continue;
        }
        if (c == '\r') {
            // Line ends: CR LF and a lone CR read as LF.
            *out++ = u'\n';
            ++p;
            if (p < e && *p == '\n') ++p;
            continue;
        }
        if (c < 0x80) {
            if (c != '\t' && c != '\n') Give();
            *out++ = char16_t(c);
            ++p;
            continue;
        }
        char32_t v;
        int n;
        // Bytes below C2 are continuation bytes or start an overlong form, and those from F5 on
        // lie above the Unicode range.
        if (c < 0xC2) Give();
        else if (c < 0xE0) v = c & 0x1F, n = 1;
        else if (c < 0xF0) v = c & 0x0F, n = 2;
        else if (c < 0xF5) v = c & 0x07, n = 3;
        else Give();
        // The lead byte needs n more bytes; without this check the loop would read past the end.
        if (e - p <= n) Give();
        for (int i = 1; i <= n; ++i) {
            if ((p[i] & 0xC0) != 0x80) Give();
            v = (v << 6) | (p[i] & 0x3F);
        }
        // Refuses overlong forms, such as E0 80 80 for code 0. Two-byte forms need no test, as C2
        // already begins at 0x80.
        if ((n == 2 && v < 0x800) || (n == 3 && v < 0x10000) || !PlainChar(v)) Give();
        p += n + 1;
        if (v >= 0x10000) {
            *out++ = char16_t(0xD800 + ((v - 0x10000) >> 10));
            *out++ = char16_t(0xDC00 + ((v - 0x10000) & 0x3FF));
        } else {
            *out++ = char16_t(v);
        }
    }
    FText = QStringView(start, out - start);
}

// Returns one event per call and continues at FPos. FOpen holds the open elements as pointer and
// length of their names in the input.
TXmlStreamWalker::TEvent TXmlFastWalker::Next()
{
    // An empty tag such as <a/> gives xeStart first and its xeEnd on the following call. The name
    // is read from FOpen before the entry goes.
    if (FPendingEnd) {
        FPendingEnd = false;
        SetName(FOpen.back().first, FOpen.back().second);
        FOpen.pop_back();
        return TXmlStreamWalker::xeEnd;
    }
    for (;;) {
        if (FPos >= FEnd) {
            // The input may end only after a root was seen and all elements were closed.
            if (!FSeenRoot || !FOpen.empty()) Give();
            return TXmlStreamWalker::xeDone;
        }
        if (*FPos != '<') {
            const char* lt = static_cast<const char*>(std::memchr(FPos, '<', size_t(FEnd - FPos)));
            if (!lt) lt = FEnd;
            const char* from = FPos;
            FPos = lt;
            // Outside the root nothing but blanks is accepted, and they give no event.
            if (FOpen.empty()) {
                for (const char* p = from; p < lt; ++p)
                    if (!IsBlankByte(*p)) Give();
                continue;
            }
            Chars(from, lt, true);
            return TXmlStreamWalker::xeText;
        }
        const qsizetype left = FEnd - FPos;
        if (FPlainOnly && left >= 2 && FPos[1] == '!') Give();
        if (left >= 4 && std::memcmp(FPos, "<!--", 4) == 0) {
            // Two dashes may appear in a comment only as part of its end, so the first pair found
            // must be followed by ">".
            const char* dashes = FindBytes(FPos + 4, FEnd, "--", 2);
            if (!dashes || FEnd - dashes < 3 || dashes[2] != '>') Give();
            // Runs for the character checks alone; a comment gives no event.
            Chars(FPos + 4, dashes, false);
            FPos = dashes + 3;
            continue;
        }
        if (left >= 9 && std::memcmp(FPos, "<![CDATA[", 9) == 0) {
            const char* close = FindBytes(FPos + 9, FEnd, "]]>", 3);
            if (FOpen.empty() || !close) Give();
            Chars(FPos + 9, close, false);
            FPos = close + 3;
            // An empty CDATA section gives no text event.
            if (FText.isEmpty()) continue;
            return TXmlStreamWalker::xeText;
        }
        if (left < 2 || FPos[1] == '!' || FPos[1] == '?') Give();
        if (FPos[1] == '/') {
            const char* p = FPos + 2;
            const char* name = p;
            while (p < FEnd && IsNameChar(*p)) ++p;
            const qsizetype size = p - name;
            while (p < FEnd && IsBlankByte(*p)) ++p;
            if (p >= FEnd || *p != '>' || FOpen.empty()) Give();
            // The length is compared first, so memcmp stays within both names.
            if (FOpen.back().second != size || std::memcmp(FOpen.back().first, name, size_t(size)) != 0) Give();
            SetName(name, size);
            FOpen.pop_back();
            FPos = p + 1;
            return TXmlStreamWalker::xeEnd;
        }
        FTagBegin = FPos;
        const char* p = FPos + 1;
        const char* name = p;
        if (!IsNameStart(*p)) Give();
        while (p < FEnd && IsNameChar(*p)) ++p;
        const qsizetype size = p - name;
        // Gives up on names starting with "xml" in any case, on a second root, and at the same
        // depth limit as the stream walker.
        if ((size >= 3 && qstrnicmp(name, "xml", 3) == 0) || (FOpen.empty() && FSeenRoot) ||
            FOpen.size() >= size_t(kMaxDepth))
            Give();
        bool empty = false;
        // The attribute names of this tag, kept to find duplicates. A ninth attribute ends in
        // Give(), so the array cannot overflow.
        std::pair<const char*, qsizetype> seen[8];
        int attributes = 0;
        for (;;) {
            const char* before = p;
            while (p < FEnd && IsBlankByte(*p)) ++p;
            if (p >= FEnd) Give();
            if (*p == '>') {
                ++p;
                break;
            }
            if (*p == '/') {
                if (FEnd - p < 2 || p[1] != '>') Give();
                p += 2;
                empty = true;
                break;
            }
            // An attribute must be set off by a blank, so a="1"b="2" is refused: p has not moved
            // since the last value.
            if (p == before || !IsNameStart(*p)) Give();
            const char* attr = p;
            while (p < FEnd && IsNameChar(*p)) ++p;
            const qsizetype attrSize = p - attr;
            if (attrSize >= 3 && qstrnicmp(attr, "xml", 3) == 0 && !(attrSize == 5 && std::memcmp(attr, "xmlns", 5) == 0))
                Give();
            if (attributes == 8) Give();
            for (int i = 0; i < attributes; ++i)
                if (seen[i].second == attrSize && std::memcmp(seen[i].first, attr, size_t(attrSize)) == 0) Give();
            seen[attributes++] = {attr, attrSize};
            while (p < FEnd && IsBlankByte(*p)) ++p;
            if (p >= FEnd || *p != '=') Give();
            ++p;
            while (p < FEnd && IsBlankByte(*p)) ++p;
            if (p >= FEnd || (*p != '"' && *p != '\'')) Give();
            if (FPlainOnly && *p != '"') Give();
            const char quote = *p++;
            const char* value = p;
            const char* close = static_cast<const char*>(std::memchr(p, quote, size_t(FEnd - p)));
            // A "<" is not allowed in an attribute value, so one before the closing quote ends in
            // Give().
            if (!close || std::memchr(value, '<', size_t(close - value))) Give();
            // Checks the characters and references of the value; the decoded text is overwritten
            // by the next call.
            Chars(value, close, true);
            p = close + 1;
        }
        FOpen.emplace_back(name, size);
        FSeenRoot = true;
        SetName(name, size);
        FPos = p;
        // The element stays in FOpen until the next call reports its end.
        FPendingEnd = empty;
        return TXmlStreamWalker::xeStart;
    }
}
