#include "exchange/Common.XML.h"

#include "platform/flAnsi.h"
#include "platform/flDateTime.h"
#include "platform/flWipe.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace {

// Far above any real export, low enough that nothing downstream strains on it.
const int kMaxDepth = 256;

void AppendEscaped(QByteArray& out, const QString& text, bool attribute)
{
    QByteArray utf8 = text.toUtf8();
    // Runs without a character to escape are copied whole.
    const char* p = utf8.constData();
    const qsizetype n = utf8.size();
    qsizetype from = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char* entity = nullptr;
        switch (p[i]) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"':
            if (attribute) entity = "&quot;";
            break;
        default: break;
        }
        if (entity) {
            out.append(p + from, i - from);
            out.append(entity);
            from = i + 1;
        }
    }
    out.append(p + from, n - from);
    fl::SecureClear(utf8);
}

void AppendIndent(QByteArray& out, size_t level) { out.append(qsizetype(level * 2), ' '); }

// Declarations naming the ANSI code page, which the stream reader does not know.
bool DeclaresAnsi(const QByteArray& data)
{
    if (!data.startsWith("<?xml"))
        return false;
    const qsizetype end = data.indexOf("?>");
    if (end < 0)
        return false;
    const QByteArray decl = data.left(end).toLower();
    return decl.contains("windows-1252") || decl.contains("cp1252");
}

} // namespace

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

IXMLNode IXMLNode::FindChild(const QString& name) const
{
    if (!FNode)
        return IXMLNode();
    for (TXmlDomNode* c : FNode->Children)
        if (c->Name == name)
            return IXMLNode(FDoc, c);
    return IXMLNode();
}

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
    FRoot = NewNode(name, nullptr);
    return IXMLNode(shared_from_this(), FRoot);
}

TXmlDomNode* TXmlDomDocument::NewNode(const QString& name, TXmlDomNode* parent)
{
    TXmlDomNode* n = &FNodes.emplace_back();
    n->Name = name;
    n->Parent = parent;
    if (parent)
        parent->Children.push_back(n);
    return n;
}

QByteArray TXmlDomDocument::SaveToUtf8() const
{
    QByteArray out("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
    if (FRoot) {
        struct Frame {
            const TXmlDomNode* node;
            size_t next;
        };
        std::vector<Frame> stack;
        // Writes a start tag; true when the element's children follow.
        auto open = [&](const TXmlDomNode* n) {
            AppendIndent(out, stack.size());
            out += '<';
            out += n->Name.toUtf8();
            for (const auto& a : n->Attributes) {
                out += ' ';
                out += a.first.toUtf8();
                out += "=\"";
                AppendEscaped(out, a.second, true);
                out += '"';
            }
            if (n->Children.empty()) {
                if (n->Text.isEmpty()) {
                    out += "/>\n";
                } else {
                    out += '>';
                    AppendEscaped(out, n->Text, false);
                    out += "</" + n->Name.toUtf8() + ">\n";
                }
                return false;
            }
            out += '>';
            AppendEscaped(out, n->Text, false);
            out += '\n';
            return true;
        };
        if (open(FRoot))
            stack.push_back({FRoot, 0});
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.next < f.node->Children.size()) {
                const TXmlDomNode* child = f.node->Children[f.next++];
                if (open(child))
                    stack.push_back({child, 0});
                continue;
            }
            const TXmlDomNode* done = f.node;
            stack.pop_back();
            AppendIndent(out, stack.size());
            out += "</" + done->Name.toUtf8() + ">\n";
        }
    }
    return out;
}

std::shared_ptr<TXmlDomDocument> LoadXmlDocument(const QByteArray& data)
{
    auto doc = TXmlDomDocument::Create();
    QString decoded;
    fl::ScopedWipe<QString> wipeDecoded(decoded);
    QXmlStreamReader reader;
    if (DeclaresAnsi(data)) {
        decoded = fl::FromAnsi(data);
        reader.addData(decoded);
    } else {
        reader.addData(data);
    }
    std::vector<TXmlDomNode*> stack;
    // Element names repeat for every record: the same text is shared, not made again per node.
    // Records repeat their order too, so the search starts after the last name found.
    std::vector<QString> names;
    size_t next = 0;
    auto nameOf = [&names, &next](QStringView name) {
        const size_t n = names.size();
        for (size_t k = 0; k < n; ++k) {
            const size_t i = (next + k) % n;
            if (names[i] == name) {
                next = i + 1;
                return names[i];
            }
        }
        QString text = name.toString();
        if (n < 256) names.push_back(text);
        return text;
    };
    bool seenRoot = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (stack.empty() && seenRoot)
                throw EXmlParseError(QStringLiteral("Only one top-level element is allowed."));
            if (int(stack.size()) >= kMaxDepth)
                throw EXmlParseError(QStringLiteral("Elements nested too deeply."));
            TXmlDomNode* n = stack.empty() ? doc->CreateDocumentElement(nameOf(reader.qualifiedName())).Node()
                                           : doc->NewNode(nameOf(reader.qualifiedName()), stack.back());
            seenRoot = true;
            const QXmlStreamAttributes attrs = reader.attributes();
            for (const QXmlStreamAttribute& a : attrs)
                n->Attributes.append({nameOf(a.qualifiedName()), a.value().toString()});
            stack.push_back(n);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!stack.empty())
                stack.pop_back();
            break;
        case QXmlStreamReader::Characters:
            if (!stack.empty())
                stack.back()->Text += reader.text();
            break;
        default: break;
        }
    }
    if (reader.hasError())
        throw EXmlParseError(reader.errorString());
    if (!seenRoot)
        throw EXmlParseError(QStringLiteral("The document has no element."));
    return doc;
}

bool SameTextAZ(const QString& a, const QString& b)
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

double GetChildNodeDate(const IXMLNode& node, const QString& name)
{
    const QString text = GetChildNodeText(node, name);
    double value = 0;
    if (text.isEmpty() || !TryISO8601ToDate(text, value))
        return 0;
    return value;
}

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
    const int ms = frac.isEmpty() ? 0 : (frac + QStringLiteral("00")).left(3).toInt();
    if (!fl::TryEncodeTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms, time))
        return false;
    double result = date < 0 ? date - time : date + time;
    const QString zone = m.captured(8);
    if (!zone.isEmpty() && zone != QLatin1String("Z") && zone != QLatin1String("z")) {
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
