#pragma once
// JSON that keeps its members in the order they were added. WebAuthn client data is hashed and
// compared byte for byte, and the responses are read by peers that expect the members in a fixed
// order, so these texts are never written through a key-sorting QJsonObject.
#include "platform/flExceptions.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <utility>
#include <vector>

FL_DECLARE_EXCEPTION(EJSONException, Exception)

class TJsonNode {
public:
    enum Kind { jkNull, jkBool, jkInteger, jkFloat, jkString, jkArray, jkObject };

    TJsonNode() = default;
    TJsonNode(bool v) : FKind(jkBool), FBool(v) {}
    TJsonNode(int v) : FKind(jkInteger), FInt(v) {}
    TJsonNode(qint64 v) : FKind(jkInteger), FInt(v) {}
    TJsonNode(quint32 v) : FKind(jkInteger), FInt(v) {}
    TJsonNode(double v) : FKind(jkFloat), FFloat(v) {}
    TJsonNode(const QString& v) : FKind(jkString), FString(v) {}
    TJsonNode(const char* v) : FKind(jkString), FString(QString::fromUtf8(v)) {}

    static TJsonNode Object() { TJsonNode n; n.FKind = jkObject; return n; }
    static TJsonNode Array() { TJsonNode n; n.FKind = jkArray; return n; }

    Kind GetKind() const { return FKind; }
    // Appends a member (objects) or an element (arrays); gives the added node.
    TJsonNode& Add(const QString& name, TJsonNode value);
    TJsonNode& Append(TJsonNode value);
    int Count() const { return int(FItems.size()); }
    const QString& NameAt(int i) const { return FItems.at(i).first; }
    const TJsonNode& At(int i) const { return FItems.at(i).second; }
    // First member of that name, or nullptr.
    const TJsonNode* Find(const QString& name) const;

    bool AsBool() const { return FBool; }
    qint64 AsInteger() const { return FInt; }
    double AsFloat() const { return FFloat; }
    // A long string read by Parse is decoded on first use.
    const QString& AsString() const;

    // Compact UTF-8 text. asciiOnly writes every character below 32 or above 127 as \uXXXX.
    // "/" is never escaped.
    QByteArray ToJson(bool asciiOnly = false) const;
    // The same text appended to out; reserve JsonSizeHint() beforehand and it is written in place.
    void AppendJson(QByteArray& out, bool asciiOnly = false) const;
    // About the length of the text (exact for plain ASCII).
    qsizetype JsonSizeHint() const;

    // Strict reading of UTF-8 JSON text into a tree that keeps the members in text order. Raises
    // EJSONException for anything that is not exactly one valid JSON value: bad UTF-8, a member
    // name given twice in one object, bytes after the value (white space aside) or nesting
    // deeper than maxDepth arrays and objects.
    // A long string without escapes is not copied out of a text that owns its bytes: the tree
    // shares the text (implicitly, so it outlives its source) and writes the string back as it
    // stands; whoever wipes the text wipes such strings with it.
    static TJsonNode Parse(const QByteArray& utf8, int maxDepth = 64);
    // The same for the part of text at [from, from + size).
    static TJsonNode Parse(const QByteArray& text, qsizetype from, qsizetype size, int maxDepth = 64);

    // First member of that name for changing, or nullptr.
    TJsonNode* FindMutable(const QString& name);
    // Replaces the value of the member of that name in its place, else appends the member.
    TJsonNode& Set(const QString& name, TJsonNode value);
    // Removes every member of that name; false when there was none.
    bool Remove(const QString& name);
    // The value as a string when it is one; false otherwise.
    bool IsString() const { return FKind == jkString; }
    // Overwrites the text of strings in the tree (secrets) before it is freed; strings still in a
    // parsed text are let go of (the text's owner wipes them).
    void WipeStrings();

    // Copy of a parsed value (member order as QJsonObject keeps it).
    static TJsonNode FromJsonValue(const QJsonValue& value);

private:
    void Write(QByteArray& out, bool asciiOnly) const;
    // A string node that stays in its parsed text.
    static TJsonNode SourceString(const QByteArray& text, qsizetype at, qsizetype length, bool ascii);
    friend class TJsonSourceReader;

    Kind FKind = jkNull;
    bool FBool = false;
    bool FSourceAscii = false;
    mutable bool FPending = false; // FString not yet decoded from FSource
    qint64 FInt = 0;
    double FFloat = 0;
    mutable QString FString;
    // A string as it stands in a parsed text (no escapes, valid UTF-8).
    QByteArray FSource;
    qsizetype FSourceAt = 0;
    qsizetype FSourceLen = 0;
    std::vector<std::pair<QString, TJsonNode>> FItems; // arrays leave the names empty
};

// Appends the JSON string literal of text (quotes included) to out.
void JsonQuote(QByteArray& out, const QString& text, bool asciiOnly, bool escapeSlash = false);

// Reading parsed JSON by dotted path ("authenticatorSelection.userVerification").
// JsonPath gives an undefined value when a step is missing; JsonRequired raises
// EJSONException "Value '<path>' not found." instead.
QJsonValue JsonPath(const QJsonObject& root, const QString& path);
QJsonValue JsonRequired(const QJsonObject& root, const QString& path);

// The same over an order-keeping tree: nullptr when a step is missing; NodeRequired raises
// EJSONException "Value '<path>' not found." instead.
const TJsonNode* NodePath(const TJsonNode& root, const QString& path);
const TJsonNode& NodeRequired(const TJsonNode& root, const QString& path);
// A number, or a string holding a decimal integer (options carry "timeout" either way).
bool NodeInteger(const TJsonNode& node, qint64& value);
