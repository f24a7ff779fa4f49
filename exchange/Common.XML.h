#pragma once
// A small document tree for the exchange writer and the readers of foreign XML: nodes live as
// long as their document, node handles keep the document alive, and nothing here recurses, so
// hostile nesting cannot exhaust the stack.
#include "platform/flExceptions.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QXmlStreamReader>

#include <deque>
#include <memory>
#include <utility>
#include <vector>

class TXmlDomDocument;

struct TXmlDomNode {
    QString Name; // as written, with any prefix
    QList<std::pair<QString, QString>> Attributes;
    QString Text; // character data directly inside the element
    TXmlDomNode* Parent = nullptr;
    std::vector<TXmlDomNode*> Children;
};

// A reference-counted handle of an element; empty when it names none.
class IXMLNode {
public:
    IXMLNode() = default;
    IXMLNode(std::shared_ptr<TXmlDomDocument> doc, TXmlDomNode* node) : FDoc(std::move(doc)), FNode(node) {}

    explicit operator bool() const { return FNode != nullptr; }
    bool operator==(const IXMLNode& other) const { return FNode == other.FNode; }

    QString NodeName() const { return FNode ? FNode->Name : QString(); }
    QString Text() const { return FNode ? FNode->Text : QString(); }
    void SetText(const QString& text) const;
    bool HasAttribute(const QString& name) const;
    // Exact name; the empty text when absent.
    QString Attribute(const QString& name) const;
    void SetAttribute(const QString& name, const QString& value) const;

    int ChildCount() const { return FNode ? int(FNode->Children.size()) : 0; }
    IXMLNode Child(int index) const;
    IXMLNode Parent() const;
    IXMLNode AddChild(const QString& name) const;
    // First child element of exactly that name.
    IXMLNode FindChild(const QString& name) const;

    TXmlDomNode* Node() const { return FNode; }
    const std::shared_ptr<TXmlDomDocument>& Document() const { return FDoc; }

private:
    std::shared_ptr<TXmlDomDocument> FDoc;
    TXmlDomNode* FNode = nullptr;
};

class TXmlDomDocument : public std::enable_shared_from_this<TXmlDomDocument> {
public:
    static std::shared_ptr<TXmlDomDocument> Create();
    ~TXmlDomDocument();
    TXmlDomDocument(const TXmlDomDocument&) = delete;
    TXmlDomDocument& operator=(const TXmlDomDocument&) = delete;

    IXMLNode DocumentElement();
    // Makes the document element (replacing none; the tree is built once).
    IXMLNode CreateDocumentElement(const QString& name);
    TXmlDomNode* NewNode(const QString& name, TXmlDomNode* parent);

    // "<?xml version="1.0" encoding="utf-8"?>", then the tree indented by two blanks per level,
    // lines ending in LF. Text escapes &, < and >; attribute values also the double quote.
    QByteArray SaveToUtf8() const;

private:
    TXmlDomDocument() = default;
    std::deque<TXmlDomNode> FNodes; // blocks of nodes; addresses stay put as it grows
    TXmlDomNode* FRoot = nullptr;
};

FL_DECLARE_EXCEPTION(EXmlParseError, Exception)

// A document's elements one event at a time, with the checks and errors of LoadXmlDocument (which
// is built on it), for readers that need no tree. Character data is reported only inside the
// document element; the errors come when the text ends.
class TXmlStreamWalker {
public:
    enum TEvent { xeStart, xeEnd, xeText, xeDone };
    // The bytes must outlive the walker.
    explicit TXmlStreamWalker(const QByteArray& data);
    ~TXmlStreamWalker();
    TXmlStreamWalker(const TXmlStreamWalker&) = delete;
    TXmlStreamWalker& operator=(const TXmlStreamWalker&) = delete;

    // Raises EXmlParseError at the first fault.
    TEvent Next();
    // The element's name as written, with any prefix (xeStart, xeEnd).
    QStringView Name() const { return FReader.qualifiedName(); }
    QStringView Text() const { return FReader.text(); }
    // The first attribute of exactly that name; empty when absent (xeStart).
    QString Attribute(QStringView name) const;
    QXmlStreamAttributes Attributes() const { return FReader.attributes(); }
    // Open elements, the one just started included.
    int Depth() const { return FDepth; }

private:
    QXmlStreamReader FReader;
    QString FDecoded;
    int FDepth = 0;
    bool FSeenRoot = false;
};

// The same events over UTF-8 bytes, several times faster, for the plain documents that exports
// are: elements, attributes, character data, the predefined and numeric references, CDATA and
// comments. Where it cannot vouch that the stream walker would read the document alike (another
// encoding, a document type, namespace prefixes, any fault) it raises TXmlFastWalker::Unsure and
// the caller reads the document again with TXmlStreamWalker, which then also gives the error.
class TXmlFastWalker {
public:
    struct Unsure {};
    explicit TXmlFastWalker(const QByteArray& data);
    ~TXmlFastWalker();
    TXmlFastWalker(const TXmlFastWalker&) = delete;
    TXmlFastWalker& operator=(const TXmlFastWalker&) = delete;

    TXmlStreamWalker::TEvent Next();
    QStringView Name() const { return FName; }
    QStringView Text() const { return FText; }
    int Depth() const { return int(FOpen.size()); }
    // Byte offsets: where the last start tag began, and how far the reading has come.
    qsizetype TagBegin() const { return FTagBegin - FBegin; }
    qsizetype Position() const { return FPos - FBegin; }
    // Gives up also on comments, CDATA and single-quoted attribute values, so that a reader
    // with other rules (the program's own XML parser) sees the same elements.
    void RequirePlain() { FPlainOnly = true; }

private:
    [[noreturn]] static void Give() { throw Unsure(); }
    void Declaration();
    void SetName(const char* name, qsizetype size);
    void Chars(const char* from, const char* to, bool references);

    const char* FBegin;
    const char* FPos;
    const char* FEnd;
    const char* FTagBegin = nullptr;
    std::vector<std::pair<const char*, qsizetype>> FOpen;
    QString FNameBuffer, FTextBuffer;
    QStringView FName, FText;
    bool FPendingEnd = false;
    bool FSeenRoot = false;
    bool FPlainOnly = false;
};

// Parses a document; the encoding comes from its byte-order mark or declaration. Raises
// EXmlParseError when the text is not well-formed or nests deeper than any real export.
std::shared_ptr<TXmlDomDocument> LoadXmlDocument(const QByteArray& data);

// True when the names are equal with the letters a to z compared without regard to case.
bool SameTextAZ(QStringView a, QStringView b);

// The text of the child element found by exact name; empty when there is none.
QString GetChildNodeText(const IXMLNode& node, const QString& name);
// That text read as an ISO 8601 date and time, in UTC; 0 when empty or unreadable.
double GetChildNodeDate(const IXMLNode& node, const QString& name);

// ISO 8601 date, optionally with time and zone, as a UTC date serial. A text without a zone is
// taken as UTC already.
bool TryISO8601ToDate(const QString& text, double& value);
