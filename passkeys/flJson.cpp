/*
 * Reads JSON text into a tree of nodes and writes trees back as compact text, with members kept in
 * the order they came in. Parse checks the range and the UTF-8 once, then a recursive reader
 * builds the tree, in which long plain strings may stay as slices of the source text. AsString
 * decodes such a slice on demand, while Write copies it out untouched where it can. The path
 * functions walk a finished tree or a QJsonObject by dotted names.
 */
#include "passkeys/flJson.h"

#include <QLocale>
#include <QSet>
#include <QByteArrayView>
#include <QStringDecoder>
#include <cstring>
#include <algorithm>
#include <cmath>

// Does not look for an existing member of that name; Set does. The reference points into the
// vector FItems, so the next Add or Append to this same node may move the items and leave it
// dangling.
TJsonNode& TJsonNode::Add(const QString& name, TJsonNode value)
{
    FItems.emplace_back(name, std::move(value));
    return FItems.back().second;
}

TJsonNode& TJsonNode::Append(TJsonNode value)
{
    FItems.emplace_back(QString(), std::move(value));
    return FItems.back().second;
}

const TJsonNode* TJsonNode::Find(const QString& name) const
{
    for (const auto& item : FItems)
        if (item.first == name)
            return &item.second;
    return nullptr;
}

// at is an offset from the start of the whole text, not of the parsed part. Holding text by value
// shares its buffer through Qt's reference count, which keeps the slice valid after the caller's
// own copy is gone.
TJsonNode TJsonNode::SourceString(const QByteArray& text, qsizetype at, qsizetype length, bool ascii)
{
    TJsonNode n;
    n.FKind = jkString;
    n.FSource = text;
    n.FSourceAt = at;
    n.FSourceLen = length;
    n.FSourceAscii = ascii;
    n.FPending = true;
    return n;
}

const QString& TJsonNode::AsString() const
{
    // The decoded copy is cached in the mutable FString, so a const call may write to the node:
    // two threads must not make the first call on one node together. FSource is kept, and Write
    // goes on using it.
    if (FPending) {
        FString = QString::fromUtf8(FSource.constData() + FSourceAt, FSourceLen);
        FPending = false;
    }
    return FString;
}

void JsonQuote(QByteArray& out, const QString& text, bool asciiOnly, bool escapeSlash)
{
    static const char hexDigits[] = "0123456789ABCDEF";
    auto unicodeEscape = [&](char16_t u) {
        out += "\\u";
        out += hexDigits[(u >> 12) & 0xF];
        out += hexDigits[(u >> 8) & 0xF];
        out += hexDigits[(u >> 4) & 0xF];
        out += hexDigits[u & 0xF];
    };
    out += '"';
    qsizetype plainStart = -1;
    auto flushPlain = [&](qsizetype end) {
        if (plainStart < 0) return;
        // Encoded straight into the output: no temporary copy of a long text.
        const QStringView run = QStringView(text).mid(plainStart, end - plainStart);
        const qsizetype at = out.size();
        // One UTF-16 unit needs at most 3 bytes of UTF-8, and a surrogate pair 4 bytes for its two
        // units, so a run of 5 units gets room for 15 and is cut back to what the encoder wrote.
        const qsizetype most = at + run.size() * 3;
        if (most > out.capacity()) out.reserve(std::max(most, out.capacity() * 2));
        out.resize(most);
        QStringEncoder encoder(QStringEncoder::Utf8);
        char* stop = encoder.appendToBuffer(out.data() + at, run);
        out.truncate(stop - out.constData());
        plainStart = -1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        const char* esc = nullptr;
        switch (u) {
        case '"': esc = "\\\""; break;
        case '\\': esc = "\\\\"; break;
        case '/': esc = escapeSlash ? "\\/" : nullptr; break;
        case '\b': esc = "\\b"; break;
        case '\t': esc = "\\t"; break;
        case '\n': esc = "\\n"; break;
        case '\f': esc = "\\f"; break;
        case '\r': esc = "\\r"; break;
        default: break;
        }
        if (esc) {
            flushPlain(i);
            out += esc;
        } else if (u < 32 || (asciiOnly && u > 127)) {
            flushPlain(i);
            unicodeEscape(u);
        } else if (plainStart < 0) {
            plainStart = i;
        }
    }
    flushPlain(text.size());
    out += '"';
}

void TJsonNode::Write(QByteArray& out, bool asciiOnly) const
{
    switch (FKind) {
    case jkNull: out += "null"; break;
    case jkBool: out += FBool ? "true" : "false"; break;
    case jkInteger: out += QByteArray::number(FInt); break;
    case jkFloat:
        // JSON has no NaN or infinity.
        if (!std::isfinite(FFloat))
            out += "null";
        else
            out += QByteArray::number(FFloat, 'g', QLocale::FloatingPointShortest);
        break;
    case jkString:
        // A slice holds no quote, backslash or control character, so the bytes between its quotes
        // can be copied as they are. Only non-ASCII bytes under asciiOnly force it through
        // AsString and JsonQuote.
        if (!FSource.isNull() && (FSourceAscii || !asciiOnly)) {
            // Nothing in it needs an escape: written as it stood.
            out.reserve(std::max(out.size() + FSourceLen + 2, out.capacity()));
            out += '"';
            out.append(FSource.constData() + FSourceAt, FSourceLen);
            out += '"';
        } else {
            JsonQuote(out, AsString(), asciiOnly);
        }
        break;
    case jkArray:
        out += '[';
        for (size_t i = 0; i < FItems.size(); ++i) {
            if (i)
                out += ',';
            FItems[i].second.Write(out, asciiOnly);
        }
        out += ']';
        break;
    case jkObject:
        out += '{';
        for (size_t i = 0; i < FItems.size(); ++i) {
            if (i)
                out += ',';
            JsonQuote(out, FItems[i].first, asciiOnly);
            out += ':';
            FItems[i].second.Write(out, asciiOnly);
        }
        out += '}';
        break;
    }
}

qsizetype TJsonNode::JsonSizeHint() const
{
    switch (FKind) {
    case jkString: return (FSource.isNull() ? FString.size() : FSourceLen) + 2;
    case jkArray:
    case jkObject: {
        qsizetype n = 2;
        // The 4 covers two quotes, a colon and a comma. {"a":"b"} comes to 2 + (1 + 4 + 3) = 10
        // for 9 characters, as the first member has no comma.
        for (const auto& item : FItems) n += item.first.size() + 4 + item.second.JsonSizeHint();
        return n;
    }
    default: return 24;
    }
}

void TJsonNode::AppendJson(QByteArray& out, bool asciiOnly) const
{
    Write(out, asciiOnly);
}

QByteArray TJsonNode::ToJson(bool asciiOnly) const
{
    QByteArray out;
    // Room for two more blocks as well: a cipher can then work in place.
    out.reserve(JsonSizeHint() + 32);
    Write(out, asciiOnly);
    return out;
}

TJsonNode TJsonNode::FromJsonValue(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool: return TJsonNode(value.toBool());
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // QJsonValue gives its numbers as double. A whole value below 2^53 converts to qint64
        // without loss, so 5.0 becomes the integer 5; 5.5 and 2^53 itself stay floating point. The
        // finite test comes first because converting an infinity to qint64 is undefined.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9007199254740992.0)
            return TJsonNode(qint64(d));
        return TJsonNode(d);
    }
    case QJsonValue::String: return TJsonNode(value.toString());
    case QJsonValue::Array: {
        TJsonNode a = Array();
        for (const QJsonValue& v : value.toArray())
            a.Append(FromJsonValue(v));
        return a;
    }
    case QJsonValue::Object: {
        TJsonNode o = Object();
        const QJsonObject obj = value.toObject();
        for (auto it = obj.begin(); it != obj.end(); ++it)
            o.Add(it.key(), FromJsonValue(it.value()));
        return o;
    }
    default: return TJsonNode();
    }
}

QJsonValue JsonPath(const QJsonObject& root, const QString& path)
{
    const QStringList steps = path.split(QLatin1Char('.'));
    QJsonValue current(root);
    // A path through an array or a plain value ends as undefined, just like a missing name.
    for (const QString& step : steps) {
        if (!current.isObject())
            return QJsonValue(QJsonValue::Undefined);
        const QJsonObject obj = current.toObject();
        auto it = obj.constFind(step);
        if (it == obj.constEnd())
            return QJsonValue(QJsonValue::Undefined);
        current = it.value();
    }
    return current;
}

QJsonValue JsonRequired(const QJsonObject& root, const QString& path)
{
    QJsonValue v = JsonPath(root, path);
    if (v.isUndefined())
        throw EJSONException(QStringLiteral("Value '%1' not found.").arg(path));
    return v;
}

TJsonNode* TJsonNode::FindMutable(const QString& name)
{
    for (auto& item : FItems)
        if (item.first == name)
            return &item.second;
    return nullptr;
}

TJsonNode& TJsonNode::Set(const QString& name, TJsonNode value)
{
    if (TJsonNode* existing = FindMutable(name)) {
        *existing = std::move(value);
        return *existing;
    }
    return Add(name, std::move(value));
}

bool TJsonNode::Remove(const QString& name)
{
    const auto before = FItems.size();
    // remove_if moves the kept members forward in their old order and erase cuts off the rest, so
    // the text order of the others holds. Treat references and pointers to members as invalid
    // afterwards.
    FItems.erase(std::remove_if(FItems.begin(), FItems.end(), [&](const auto& item) { return item.first == name; }),
                 FItems.end());
    return FItems.size() != before;
}

void TJsonNode::WipeStrings()
{
    FSource = QByteArray();
    FSourceAt = FSourceLen = 0;
    FPending = false;
    if (!FString.isEmpty()) {
        // Gives this node a buffer of its own, so the zeros do not reach other QStrings that share
        // the text; those keep it. Zeroing has to come before clear, which gives the buffer up.
        FString.detach();
        std::memset(static_cast<void*>(FString.data()), 0, size_t(FString.size()) * sizeof(QChar));
        FString.clear();
    }
    for (auto& item : FItems)
        item.second.WipeStrings();
}

// Strict reading; long plain strings of a text that owns its bytes stay in it.
class TJsonSourceReader {
public:
    // A QByteArray made by fromRawData only points at foreign bytes and reports capacity 0; a
    // slice of it could outlive them, so FShare stays off and its strings are copied. from and to
    // must lie inside owner, since slices are stored as offsets into it, and owner must outlive
    // the reader.
    TJsonSourceReader(const QByteArray& owner, const char* from, const char* to, int maxDepth)
        : p(from), end(to), FOwner(owner), FShare(owner.capacity() > 0), FMaxDepth(maxDepth)
    {
    }

    TJsonNode ReadDocument()
    {
        SkipSpace();
        TJsonNode v = ReadValue(0);
        SkipSpace();
        if (p != end)
            Fail("Unexpected data after the JSON value.");
        return v;
    }

private:
    // Shorter strings are copied out as they are read.
    static constexpr qsizetype kShareFrom = 1024;
    // Objects of more members keep a set of their names.
    static constexpr int kIndexFrom = 16;

    [[noreturn]] static void Fail(const char* why) { throw EJSONException(QString::fromLatin1(why)); }

    void SkipSpace()
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }

    void Expect(const char* word)
    {
        const size_t n = std::strlen(word);
        if (size_t(end - p) < n || std::memcmp(p, word, n) != 0)
            Fail("Invalid JSON value.");
        p += n;
    }

    // p must stand on the first byte of the value, white space already skipped. Only objects and
    // arrays raise the depth: with maxDepth 1, [5] is read and [[5]] is refused. The limit also
    // bounds the recursion, and so the stack used.
    TJsonNode ReadValue(int depth)
    {
        if (p >= end)
            Fail("Unexpected end of JSON text.");
        switch (*p) {
        case '{': return ReadObject(depth + 1);
        case '[': return ReadArray(depth + 1);
        case '"': return ReadStringValue();
        case 't': Expect("true"); return TJsonNode(true);
        case 'f': Expect("false"); return TJsonNode(false);
        case 'n': Expect("null"); return TJsonNode();
        default: return ReadNumber();
        }
    }

    TJsonNode ReadObject(int depth)
    {
        if (depth > FMaxDepth)
            Fail("JSON nested too deeply.");
        ++p;
        TJsonNode o = TJsonNode::Object();
        SkipSpace();
        if (p < end && *p == '}') {
            ++p;
            return o;
        }
        // The names of a larger object are looked up in a set: a search through the members for
        // each new one would make a request of many members cost the square of their count.
        QSet<QString> names;
        for (;;) {
            SkipSpace();
            if (p >= end || *p != '"')
                Fail("Member name expected.");
            const QString name = ReadString();
            // While fewer than 16 members are stored, Find is enough and names stays empty. The
            // 17th name is the first to be checked against the set, which was filled with all 16
            // names once the 16th member had been added.
            if (o.Count() < kIndexFrom ? o.Find(name) != nullptr : names.contains(name))
                Fail("Duplicate member name.");
            SkipSpace();
            if (p >= end || *p != ':')
                Fail("':' expected.");
            ++p;
            SkipSpace();
            o.Add(name, ReadValue(depth));
            if (o.Count() == kIndexFrom) {
                for (int i = 0; i < o.Count(); ++i)
                    names.insert(o.NameAt(i));
            } else if (o.Count() > kIndexFrom) {
                names.insert(name);
            }
            SkipSpace();
            if (p < end && *p == ',') {
                ++p;
                continue;
            }
            if (p < end && *p == '}') {
                ++p;
                return o;
            }
            Fail("',' or '}' expected.");
        }
    }

    TJsonNode ReadArray(int depth)
    {
        if (depth > FMaxDepth)
            Fail("JSON nested too deeply.");
        ++p;
        TJsonNode a = TJsonNode::Array();
        SkipSpace();
        if (p < end && *p == ']') {
            ++p;
            return a;
        }
        for (;;) {
            SkipSpace();
            a.Append(ReadValue(depth));
            SkipSpace();
            if (p < end && *p == ',') {
                ++p;
                continue;
            }
            if (p < end && *p == ']') {
                ++p;
                return a;
            }
            Fail("',' or ']' expected.");
        }
    }

    int Hex4()
    {
        if (end - p < 4)
            Fail("Invalid escape.");
        int v = 0;
        for (int i = 0; i < 4; ++i, ++p) {
            const char c = *p;
            v <<= 4;
            if (c >= '0' && c <= '9') v |= c - '0';
            else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
            else Fail("Invalid escape.");
        }
        return v;
    }

    // Past the bytes that need no care: none of '"', '\' and control characters. Notes whether
    // a byte above 127 was among them.
    void SkipPlain(const char*& q, bool& ascii) const
    {
        constexpr uint64_t ones = 0x0101010101010101ULL;
        constexpr uint64_t highs = 0x8080808080808080ULL;
        // Non-zero exactly when some byte of v is zero: 0x00 - 0x01 borrows and gives 0xFF, and ~v
        // leaves out bytes whose own high bit was set. XOR with a repeated character turns its
        // matches into such zeros. A borrow can also mark the byte above a match, but cannot make
        // a first one.
        const auto zeroIn = [](uint64_t v) { return (v - ones) & ~v & highs; };
        uint64_t seen = 0;
        // A stop byte ends this loop without moving q; the byte loop below finds its exact place
        // and handles the last bytes.
        while (end - q >= 8) {
            uint64_t w;
            std::memcpy(&w, q, 8);
            // Bytes below 32 (those with the high bit clear), quotes and backslashes.
            const uint64_t stop = ((w - ones * 0x20) & ~w & highs) | zeroIn(w ^ (ones * '"')) | zeroIn(w ^ (ones * '\\'));
            if (stop)
                break;
            seen |= w;
            q += 8;
        }
        while (q < end) {
            const unsigned char c = static_cast<unsigned char>(*q);
            if (c == '"' || c == '\\' || c < 0x20)
                break;
            seen |= c;
            ++q;
        }
        if (seen & highs)
            ascii = false;
    }

    TJsonNode ReadStringValue()
    {
        const char* start = p + 1;
        const char* q = start;
        bool ascii = true;
        SkipPlain(q, ascii);
        // Decoding drops a byte order mark at a string's start: such a string is copied out, so it
        // is written back as read.
        if (FShare && q < end && *q == '"' && q - start >= kShareFrom && std::memcmp(start, "\xEF\xBB\xBF", 3) != 0) {
            p = q + 1;
            return TJsonNode::SourceString(FOwner, start - FOwner.constData(), q - start, ascii);
        }
        return TJsonNode(ReadString());
    }

    // Copies stretches of plain bytes in one piece and puts decoded escapes between them; run
    // marks where the current stretch starts. It must be called with p on the opening quote and
    // leaves p behind the closing one.
    QString ReadString()
    {
        ++p; // the quote
        QString out;
        const char* run = p;
        auto flush = [&] {
            if (p > run)
                out += QString::fromUtf8(run, p - run);
        };
        bool ascii = true;
        while (p < end) {
            SkipPlain(p, ascii);
            if (p >= end)
                break;
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c == '"') {
                flush();
                ++p;
                return out;
            }
            if (c < 0x20)
                Fail("Control character in a JSON string.");
            flush();
            ++p;
            if (p >= end)
                break;
            const char e = *p++;
            switch (e) {
            case '"': out += QLatin1Char('"'); break;
            case '\\': out += QLatin1Char('\\'); break;
            case '/': out += QLatin1Char('/'); break;
            case 'b': out += QLatin1Char('\b'); break;
            case 'f': out += QLatin1Char('\f'); break;
            case 'n': out += QLatin1Char('\n'); break;
            case 'r': out += QLatin1Char('\r'); break;
            case 't': out += QLatin1Char('\t'); break;
            case 'u': out += QChar(char16_t(Hex4())); break;
            default: Fail("Invalid escape.");
            }
            run = p;
        }
        Fail("Unterminated JSON string.");
    }

    TJsonNode ReadNumber()
    {
        const char* start = p;
        bool integer = true;
        if (p < end && *p == '-')
            ++p;
        if (p >= end || !(*p >= '0' && *p <= '9'))
            Fail("Invalid JSON value.");
        // After a leading 0 no more digits are taken, so 012 stops at the 1 and fails in the
        // caller.
        if (*p == '0')
            ++p;
        else
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
        if (p < end && *p == '.') {
            integer = false;
            ++p;
            if (p >= end || !(*p >= '0' && *p <= '9'))
                Fail("Invalid number.");
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            integer = false;
            ++p;
            if (p < end && (*p == '+' || *p == '-'))
                ++p;
            if (p >= end || !(*p >= '0' && *p <= '9'))
                Fail("Invalid number.");
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
        }
        const QByteArray text(start, p - start);
        bool ok = false;
        if (integer) {
            // Digits beyond the qint64 range make this fail and fall through to double:
            // 9223372036854775808 is one too large and is kept as a jkFloat.
            const qint64 v = text.toLongLong(&ok);
            if (ok)
                return TJsonNode(v);
        }
        const double d = text.toDouble(&ok);
        // Reached on overflow: 1e999 is valid JSON but has no finite double, and is refused.
        if (!ok)
            Fail("Invalid number.");
        return TJsonNode(d);
    }

    const char* p;
    const char* end;
    const QByteArray& FOwner;
    bool FShare;
    int FMaxDepth;
};

TJsonNode TJsonNode::Parse(const QByteArray& utf8, int maxDepth)
{
    return Parse(utf8, 0, utf8.size(), maxDepth);
}

TJsonNode TJsonNode::Parse(const QByteArray& text, qsizetype from, qsizetype size, int maxDepth)
{
    if (from < 0 || size < 0 || from + size > text.size())
        throw EJSONException(QStringLiteral("Invalid JSON text range."));
    const char* begin = text.constData() + from;
    // With the whole range known to be valid UTF-8, the reader can compare single bytes: those of
    // a multi-byte character are all above 127 and never look like a quote or a bracket.
    if (!QByteArrayView(begin, size).isValidUtf8())
        throw EJSONException(QStringLiteral("Invalid UTF-8 in JSON text."));
    return TJsonSourceReader(text, begin, begin + size, maxDepth).ReadDocument();
}

const TJsonNode* NodePath(const TJsonNode& root, const QString& path)
{
    const TJsonNode* current = &root;
    for (const QString& step : path.split(QLatin1Char('.'))) {
        if (current->GetKind() != TJsonNode::jkObject)
            return nullptr;
        current = current->Find(step);
        if (!current)
            return nullptr;
    }
    return current;
}

const TJsonNode& NodeRequired(const TJsonNode& root, const QString& path)
{
    const TJsonNode* node = NodePath(root, path);
    if (!node)
        throw EJSONException(QStringLiteral("Value '%1' not found.").arg(path));
    return *node;
}

bool NodeInteger(const TJsonNode& node, qint64& value)
{
    switch (node.GetKind()) {
    case TJsonNode::jkInteger: value = node.AsInteger(); return true;
    case TJsonNode::jkFloat:
        // 9.0e15 lies below 2^53, so the conversion that follows is exact but for a fraction,
        // which is cut off: 1.9 gives 1 and -1.9 gives -1.
        if (!std::isfinite(node.AsFloat()) || std::fabs(node.AsFloat()) > 9.0e15)
            return false;
        value = qint64(node.AsFloat());
        return true;
    case TJsonNode::jkString: {
        bool ok = false;
        // " 60000 " gives 60000, while "60s" fails. On failure value is set to 0, unlike the other
        // failing cases, which leave it alone; rely on the result, not on value.
        value = node.AsString().trimmed().toLongLong(&ok);
        return ok;
    }
    default: return false;
    }
}
