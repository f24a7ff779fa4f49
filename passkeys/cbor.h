#pragma once
// A small object model of CBOR data items (RFC 8949) with encoder and decoder: the subset that
// WebAuthn needs (integers, strings, arrays, maps, simple values, floats; no tags).
// The decoder reads outside input (authenticators, web pages, servers): it bounds nesting depth
// and checks every declared length against the bytes left before it allocates.
#include "platform/flExceptions.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

FL_DECLARE_EXCEPTION(ECborDecodeError, Exception)
// Unsupported initial bytes, and values the encoder cannot write.
FL_DECLARE_EXCEPTION(ECBorNotImplmented, Exception)
// Input ends inside an item (or declares more bytes than it holds).
FL_DECLARE_EXCEPTION_TEXT(ECborReadError, ECborDecodeError) // "Stream read error"
// An item of another class than the one required.
FL_DECLARE_EXCEPTION_TEXT(ECborInvalidCast, ECborDecodeError) // "Invalid class typecast"

enum TCBORType : uint8_t {
    majUnsignedInt = 0,
    majNegInt = 1,
    majByteStr = 2,
    majUTFEncStr = 3,
    majArray = 4,
    majMap = 5,
    majTag = 6,
    majFloat = 7,
};

class TCborItem {
public:
    virtual ~TCborItem() = default;
    TCBORType CBorType() const { return fCBORType; }
    // Appends the item's encoding, children included.
    virtual void CBOREncode(QByteArray& toStream) const = 0;
    // JSON-like text for diagnostics.
    virtual QString ToString() const;
    // The encoding as a new byte array.
    QByteArray Encoded() const;

protected:
    explicit TCborItem(TCBORType type) : fCBORType(type) {}

private:
    TCBORType fCBORType;
};

using TCborItemPtr = std::unique_ptr<TCborItem>;

// Owning list of items.
class TCborItemList {
public:
    int Count() const { return int(fItems.size()); }
    TCborItem* GetCBORItem(int index) const { return fItems.at(size_t(index)).get(); }
    void Add(TCborItemPtr item) { fItems.push_back(std::move(item)); }
    TCborItemPtr Extract(int index);
    // Moves every item to the end of target, in order.
    void MoveItemsTo(TCborItemList& target);
    void Clear() { fItems.clear(); }
    // Each item's encoding in order, no header.
    void Encode(QByteArray& toStream) const;

private:
    std::vector<TCborItemPtr> fItems;
};

class TCborUINTItem : public TCborItem {
public:
    explicit TCborUINTItem(uint64_t uVal) : TCborItem(majUnsignedInt), fuIntVal(uVal) {}
    uint64_t Value() const { return fuIntVal; }
    void CBOREncode(QByteArray& toStream) const override;
    QString ToString() const override;

private:
    uint64_t fuIntVal;
};

class TCborNegIntItem : public TCborItem {
public:
    // negVal must be below 0, else ECborDecodeError "Only negative values allowed".
    explicit TCborNegIntItem(int64_t negVal);
    int64_t Value() const { return fnegIntVal; }
    void CBOREncode(QByteArray& toStream) const override;
    QString ToString() const override;

private:
    int64_t fnegIntVal;
};

class TCborByteString : public TCborItem {
public:
    explicit TCborByteString(const QByteArray& str) : TCborItem(majByteStr), fbyteStr(str) {}
    const QByteArray& Value() const { return fbyteStr; }
    QByteArray ToBytes() const { return fbyteStr; }
    void Append(const QByteArray& bytes) { fbyteStr += bytes; }
    void CBOREncode(QByteArray& toStream) const override;
    QString ToString() const override;

private:
    QByteArray fbyteStr;
};

class TCborUtf8String : public TCborItem {
public:
    // str holds the UTF-8 bytes.
    explicit TCborUtf8String(const QByteArray& str) : TCborItem(majUTFEncStr), futfStr(str) {}
    explicit TCborUtf8String(const QString& str) : TCborItem(majUTFEncStr), futfStr(str.toUtf8()) {}
    explicit TCborUtf8String(const char* utf8) : TCborItem(majUTFEncStr), futfStr(utf8) {}
    const QByteArray& Value() const { return futfStr; }
    QString Text() const { return QString::fromUtf8(futfStr); }
    void Append(const QByteArray& bytes) { futfStr += bytes; }
    void CBOREncode(QByteArray& toStream) const override;
    QString ToString() const override;

private:
    QByteArray futfStr;
};

class TCborArr : public TCborItem {
public:
    TCborArr() : TCborItem(majArray) {}
    int Count() const { return farr.Count(); }
    // Takes ownership; gives the added item.
    TCborItem* Add(TCborItemPtr item);
    TCborItem* GetItem(int index) const { return farr.GetCBORItem(index); }
    TCborItemPtr Extract(int index) { return farr.Extract(index); }
    void MoveItemsTo(TCborArr& target) { farr.MoveItemsTo(target.farr); }
    void CBOREncode(QByteArray& toStream) const override;
    QString ToString() const override;

private:
    TCborItemList farr;
};

class TCborMap : public TCborItem {
public:
    TCborMap() : TCborItem(majMap) {}
    int Count() const { return fNames.Count(); }
    // Appends a pair in insertion order; nothing sorts, merges or rejects duplicate keys.
    void Add(TCborItemPtr name, TCborItemPtr value);
    TCborItem* GetName(int index) const { return fNames.GetCBORItem(index); }
    TCborItem* GetValue(int index) const { return fvalue.GetCBORItem(index); }
    // First pair whose text key equals name exactly, or whose integer key's decimal text does
    // ("1", "-1"); -1 when none.
    int IndexOfName(const QString& name) const;
    TCborItem* GetValueByName(const QString& name) const;
    void CBOREncode(QByteArray& toStream) const override;
    QString ToString() const override;

private:
    TCborItemList fNames;
    TCborItemList fvalue;
};

class TCborFloat : public TCborItem {
public:
    explicit TCborFloat(double val) : TCborItem(majFloat), ffloatVal(val) {}
    double Value() const { return ffloatVal; }
    // Shortest of half, single and double that holds the value exactly.
    void CBOREncode(QByteArray& toStream) const override;
    QString ToString() const override;

private:
    double ffloatVal;
};

class TCborBoolean : public TCborItem {
public:
    explicit TCborBoolean(bool val) : TCborItem(majFloat), fBoolVal(val) {}
    bool Value() const { return fBoolVal; }
    void CBOREncode(QByteArray& toStream) const override;
    QString ToString() const override;

private:
    bool fBoolVal;
};

class TCborNULL : public TCborItem {
public:
    TCborNULL() : TCborItem(majFloat) {}
    void CBOREncode(QByteArray& toStream) const override;
    QString ToString() const override;
};

class TCborSimpleValue : public TCborItem {
public:
    explicit TCborSimpleValue(uint8_t aVal) : TCborItem(majFloat), fSimpleVal(aVal) {}
    uint8_t Value() const { return fSimpleVal; }
    // 20..31 are refused with ECBorNotImplmented.
    void CBOREncode(QByteArray& toStream) const override;
    QString ToString() const override;

private:
    uint8_t fSimpleVal;
};

// Checked downcast: the item as T, or ECborInvalidCast (also for nullptr).
template <class T>
T& CborCast(TCborItem* item)
{
    T* t = dynamic_cast<T*>(item);
    if (!t)
        throw ECborInvalidCast();
    return *t;
}

// Read-only view of a caller's buffer (not copied; the buffer must outlive the stream).
class TWrapMemoryStream {
public:
    TWrapMemoryStream(const void* aData, qint64 len);
    qint64 Size() const { return fSize; }
    qint64 Position() const { return fPos; }
    void SetPosition(qint64 pos);
    qint64 Remaining() const { return fSize - fPos; }
    // Reads up to count bytes; gives how many were read.
    qint64 Read(void* buffer, qint64 count);
    // Reads exactly count bytes or raises ECborReadError.
    void ReadBuffer(void* buffer, qint64 count);
    // Always raises Exception "Not allowed".
    [[noreturn]] void Write(const void* buffer, qint64 count);

private:
    const uint8_t* fData;
    qint64 fSize;
    qint64 fPos = 0;
};

class TCborDecoding {
public:
    // Deepest nesting of arrays, maps and indefinite strings the decoder accepts.
    static constexpr int MaxDepth = 128;

    // One item from the stream's position; nullptr for a nullptr stream.
    static TCborItemPtr Decode(TWrapMemoryStream* stream);
    // One item from the start of the buffer; bytes after it are not read.
    static TCborItemPtr DecodeData(const uint8_t* data, qint64 len);
    static TCborItemPtr DecodeData(const uint8_t* data, qint64 len, qint64& bytesDecoded);
    static TCborItemPtr DecodeData(const QByteArray& data);
    static TCborItemPtr DecodeData(const QByteArray& data, qint64& bytesDecoded);
    // Standard Base64 / base64url text decoded, then DecodeData; empty text gives nullptr.
    static TCborItemPtr DecodeBase64(const QString& data);
    static TCborItemPtr DecodeBase64Url(const QString& data);
    // Like DecodeBase64Url; restBuffer receives the decoded bytes after the first item.
    static TCborItemPtr DecodeBase64UrlEx(const QString& data, QByteArray& restBuffer);
};
