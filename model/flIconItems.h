#pragma once
// Custom icons of a database: names, checksums, the hidden flag, the two pictures (held
// zlib-compressed) and their XML forms.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class QIODevice;
class QImage;
class TXmlNode;
class TIconItems;

// Picture formats told by a stream's first bytes.
enum TImageFormat : int32_t { ifBitmap = 0, ifPng = 1, ifIcon = 2, ifJpeg = 3, ifGif = 4, ifUnknown = 5 };

// Reflected CRC-32 (0xEDB88320) started at 0xFFFFFFFF, no final complement, bits 24..30 cleared.
uint32_t IconChecksum(const QByteArray& data);

class TIconItem {
public:
    explicit TIconItem(TIconItems* collection) : FCollection(collection) {}
    TIconItem(const TIconItem&) = delete;
    TIconItem& operator=(const TIconItem&) = delete;

    // Copies every field.
    void Assign(const TIconItem& source);
    TIconItems* Collection() const { return FCollection; }

    // Replaces the small or large picture by the compressed content of the stream (from its
    // position); errors leave the picture as far as it got.
    void SetImageData(QIODevice& stream, bool small);
    void SetImageData(const QByteArray& bytes, bool small);
    // Stores the picture as PNG (SetIcon) or as bitmap file (SetBitmap); the small one also
    // updates the checksum. Errors are swallowed.
    void SetIcon(const QImage& picture, bool small);
    void SetBitmap(const QImage& bitmap, bool small);
    void UpdateCRC();
    // A PNG picture as the large one and a 16 x 16 small one derived from it.
    void UpdateIcons(QIODevice& pngStream);
    // The large picture, or a null image on any failure.
    QImage GetBitmap() const;
    // Decompressed pictures (empty when none or damaged).
    QByteArray SmallPicture() const;
    QByteArray LargePicture() const;
    // Base64 of the stored small or large picture; nothing when empty.
    void EncodeToStream(QIODevice& stream, bool small) const;
    // The transfer form: one XML document per icon.
    void LoadFromStream(QIODevice& stream);
    void SaveToStream(QIODevice& stream) const;

    uint32_t CRC = 0;
    bool Hidden = false;
    QByteArray SmallData; // zlib-compressed pictures
    QByteArray LargeData;
    QString Name;

private:
    friend class TIconItems;
    void ReadFromNode(const TXmlNode& node);
    TIconItems* FCollection;
};

class TIconItems {
public:
    TIconItems() = default;
    TIconItems(const TIconItems&) = delete;
    TIconItems& operator=(const TIconItems&) = delete;

    TIconItem* Add();
    int Count() const { return static_cast<int>(FItems.size()); }
    TIconItem* Items(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    TIconItem* operator[](int index) const { return Items(index); }
    void Delete(int index) { FItems.erase(FItems.begin() + index); }
    void Clear() { FItems.clear(); }
    void Assign(const TIconItems& source);
    int IndexOf(const TIconItem* icon) const;

    // Name compared with ASCII letters folded.
    TIconItem* FindByName(const QString& name) const;
    int FindIcon(uint32_t crc) const;
    // The base name, or "base (n)" for the first n = 2, 3, ... no icon has.
    QString GetUniqueName(const QString& baseName) const;

    // Reads the "iconitems" element (or nothing for null): clears, reads, repairs names.
    void LoadFromXml(const TXmlNode* node);
    // The "iconitems" element as UTF-8; nothing when empty.
    void SaveToXml(QIODevice& stream) const;
    void SaveToXml(QByteArray& out) const;

    static TImageFormat DetectImageFormat(QIODevice& stream);
    static TImageFormat DetectImageFormat(const QByteArray& bytes);

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<std::unique_ptr<TIconItem>> FItems;
};
