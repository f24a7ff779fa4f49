#pragma once
// The program's own small XML reader and writer. It reads the subset of XML that the program's
// writers produce (double-quoted attributes, text content, the five predefined entities), never
// raises while reading, and matches element and attribute names without regard to ASCII case.
// Callers test the tree they get and raise their own errors.
#include "platform/flDateTime.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <memory>
#include <memory_resource>
#include <vector>

class QIODevice;
class TXmlNode;

class TXmlAttribute {
public:
    TXmlAttribute() = default;
    TXmlAttribute(const QString& name, const QString& value) : Name(name), Value(value) {}
    QString Name;
    QString Value;
};

// Attributes in document order.
class TXmlAttributeList {
public:
    explicit TXmlAttributeList(std::pmr::memory_resource* resource = std::pmr::get_default_resource())
        : FItems(resource) {}
    TXmlAttributeList(const TXmlAttributeList& other) : FItems(other.FItems.begin(), other.FItems.end()) {}
    TXmlAttributeList& operator=(const TXmlAttributeList& other);
    ~TXmlAttributeList();

    int Count() const { return static_cast<int>(FItems.size()); }
    TXmlAttribute* Add();
    TXmlAttribute* Add(const QString& name, const QString& value);
    TXmlAttribute* GetItem(int index) { return &FItems.at(static_cast<size_t>(index)); }
    const TXmlAttribute* GetItem(int index) const { return &FItems.at(static_cast<size_t>(index)); }
    void SetItem(int index, const TXmlAttribute& value) { FItems.at(static_cast<size_t>(index)) = value; }
    void Delete(int index);
    void Clear();
    // First attribute whose name matches without regard to case, or nullptr.
    TXmlAttribute* Find(QStringView attrName);
    const TXmlAttribute* Find(QStringView attrName) const;

    auto begin() { return FItems.begin(); }
    auto end() { return FItems.end(); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    friend class TXmlParser;
    std::pmr::vector<TXmlAttribute> FItems;
};

// Child nodes in document order; the list owns them.
class TXmlNodeList {
public:
    TXmlNodeList(TXmlNode* owner, std::pmr::memory_resource* resource) : FOwner(owner), FItems(resource) {}
    TXmlNodeList(const TXmlNodeList&) = delete;
    TXmlNodeList& operator=(const TXmlNodeList&) = delete;
    ~TXmlNodeList();

    int Count() const { return static_cast<int>(FItems.size()); }
    // Appends a new node without a name whose parent is the owner of the list.
    TXmlNode* Add();
    TXmlNode* GetItem(int index) const { return FItems.at(static_cast<size_t>(index)); }
    // Replaces the content of item index by a deep copy of value.
    void SetItem(int index, const TXmlNode& value);
    void Delete(int index);
    void Clear();
    // First node whose name matches without regard to case, or nullptr.
    TXmlNode* Find(QStringView nodeName) const;

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    friend class TXmlNode;
    friend class TXmlParser;
    static void FreeNodes(std::vector<TXmlNode*>&& nodes);
    TXmlNode* FOwner;
    std::pmr::vector<TXmlNode*> FItems;
};

class TXmlNode {
public:
    explicit TXmlNode(TXmlNodeList* collection = nullptr,
                      std::pmr::memory_resource* resource = std::pmr::get_default_resource());
    TXmlNode(const TXmlNode&) = delete;
    TXmlNode& operator=(const TXmlNode&) = delete;
    // Overwrites Value (and attribute values) before they are released; frees the subtree
    // without recursion.
    ~TXmlNode();

    QString Name;
    QString Value;

    TXmlNodeList& ChildNodes() { return FChildNodes; }
    const TXmlNodeList& ChildNodes() const { return FChildNodes; }
    TXmlAttributeList& Attributes() { return FAttributes; }
    const TXmlAttributeList& Attributes() const { return FAttributes; }
    TXmlNode* Parent() const { return FParent; }

    TXmlNode* AddChild(const QString& name);
    TXmlNode* GetChildNode(QStringView childName) const { return FChildNodes.Find(childName); }
    QString GetChildValue(QStringView childName) const;
    QString GetAttribute(QStringView attrName) const;
    // Finds the attribute without regard to case or appends it; its name becomes attrName as given.
    void SetAttribute(const QString& attrName, const QString& value);
    bool HasAttribute(QStringView attrName) const { return FAttributes.Find(attrName) != nullptr; }
    bool HasChildNodes() const { return !FChildNodes.FItems.empty(); }

    // Name, value, attributes and a deep copy of the children of source (no recursion).
    void Assign(const TXmlNode& source);

private:
    friend class TXmlNodeList;
    friend class TXmlNodePool;
    friend class TXmlParser;
    TXmlNodeList FChildNodes;
    TXmlAttributeList FAttributes;
    TXmlNode* FParent = nullptr;
    // Nodes of a parse live in their parser's block pool and are only destructed one by one.
    bool FPooled = false;
};

class TXmlNodePool;

class TXmlParser {
public:
    // Elements nested deeper than this end the parse (the tree read so far is kept). Real
    // documents nest a few dozen levels.
    static constexpr int MaxDepth = 4096;

    TXmlParser();
    TXmlParser(const TXmlParser&) = delete;
    TXmlParser& operator=(const TXmlParser&) = delete;
    virtual ~TXmlParser();

    // The document element and the declaration. Never null.
    TXmlNode* Root() const { return FRoot; }
    TXmlNode* Header() const { return FHeader; }
    // The decoded source text of the last load.
    const QString& Text() const { return FText; }

    // Removes the children of Root and Header and empties the text (overwritten first); the
    // names, values and attributes of Root and Header stay.
    virtual void Clear();
    // From the device's position to its end, or size bytes when 0 < size < the remaining length.
    virtual void LoadFromStream(QIODevice& stream, qint64 size = 0);
    virtual void LoadFromFile(const QString& fileName);
    // Bytes with an optional UTF-8, UTF-16LE or UTF-16BE byte-order mark (UTF-8 without one).
    void LoadFromBytes(QByteArrayView bytes);
    void LoadText(const QString& text);
    // The tree as text: declaration, CR LF, Root; empty when writing fails.
    QString GetText() const;
    // Writes the last loaded source text (not the tree) as UTF-8 without a byte-order mark.
    virtual void SaveToStream(QIODevice& stream) const;
    virtual void SaveToFile(const QString& fileName) const;
    // Overwrites the source text with zeros and empties it.
    void SecureClear();

    // Element texts keep their leading and trailing blanks (values written exactly, such as
    // passwords); by default they are trimmed.
    bool KeepTextBlanks = false;

private:
    void Parse();
    void DecodeBytes(QByteArrayView bytes);

    QString FText;
    TXmlNodePool* FPool = nullptr;
    TXmlNode* FRoot = nullptr;
    TXmlNode* FHeader = nullptr;
};

// Trim (white space and control characters), then "&" "<" ">" "'" and the double quote as the
// five predefined entities. XmlDecodeText trims and translates those five back, nothing else.
QString XmlEncodeText(QStringView text);
QString XmlDecodeText(QStringView text);
// XmlEncodeText appended to out, for writers that build large texts.
void AppendXmlEncoded(QString& out, QStringView text);
// The same without trimming: values that must come back as they were (passwords).
void AppendXmlEncodedExact(QString& out, QStringView text);
// The trim the XML texts get: characters up to U+0020 at both ends.
QStringView XmlTrimmed(QStringView text);

// Number format of the program's XML: "," as decimal separator, general format, at most 15
// significant digits, no thousands separator, the same under every process locale. Reading
// accepts "," or "." (files of any origin).
struct TFormatSettings {
    char16_t DecimalSeparator = u',';
};
inline constexpr TFormatSettings CommaFormatSettings{u','};

QString FloatToStr(double value, const TFormatSettings& settings);
bool TryStrToFloat(QStringView text, double& value, const TFormatSettings& settings);
double StrToFloatDef(QStringView text, double defaultValue, const TFormatSettings& settings);
inline QString DateTimeToXml(TDateTime value) { return FloatToStr(value, CommaFormatSettings); }
inline TDateTime XmlToDateTime(QStringView text, TDateTime defaultValue)
{
    return StrToFloatDef(text, defaultValue, CommaFormatSettings);
}

// Converters of values that arrive as variants. An invalid or null variant gives the default, as
// does text that does not convert.
QString VariantToStrDef(const QVariant& value, const QString& defaultValue);
bool VariantToBoolDef(const QVariant& value, bool defaultValue);
int VariantToIntDef(const QVariant& value, int defaultValue);
double VariantToFloatDef(const QVariant& value, double defaultValue);
