/*
 * Keeps a list of named icons, each with a small and a large picture held as compressed bytes plus
 * a checksum, and moves them to and from XML. Pictures are compressed when set and decompressed
 * when fetched, while XML carries the compressed bytes as Base64, so loading and saving need no
 * decompression. The checksum covers the decompressed small picture, which must therefore be in
 * place before UpdateCRC runs. Picture setters and getters swallow exceptions, whereas a short
 * write while saving XML to a stream raises one.
 */
#include "model/flIconItems.h"

#include "model/FileFunctions.h"
#include "model/flGraphics.h"
#include "model/flXmlParser.h"
#include "model/flUniqueName.h"
#include "model/flXmlText.h"

#include <QBuffer>
#include <QIODevice>
#include <QImage>
#include <QPainter>
#include <array>

namespace {

// Folds only a to z, by subtracting 32: "ico" equals "ICO", but letters outside ASCII must match
// exactly.
bool SameAsciiFolded(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        ushort x = a[i].unicode(), y = b[i].unicode();
        if (x >= 'a' && x <= 'z')
            x -= 32;
        if (y >= 'a' && y <= 'z')
            y -= 32;
        if (x != y)
            return false;
    }
    return true;
}

// Lookup table for the reflected CRC-32 polynomial, built on the first call and shared afterwards.
// Entry i is what remains of the byte i after eight single-bit steps.
const std::array<uint32_t, 256>& CrcTable()
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// The result is still compressed, ready to be stored in an icon as it is.
QByteArray DecodeBase64Text(const QString& text)
{
    if (text.isEmpty())
        return {};
    return Base64Decode(text.toLatin1());
}

// Empty means "no picture" and bypasses the decompressor.
QByteArray Unpack(const QByteArray& stored)
{
    return stored.isEmpty() ? QByteArray() : DecompressBytes(stored);
}

bool ReadBool(const QString& text, bool defaultValue)
{
    return VariantToBoolDef(text.isEmpty() ? QVariant() : QVariant(text), defaultValue);
}

// Both elements are written even when a picture is empty, in which case they hold no text.
void AppendPictures(QByteArray& out, const TIconItem& icon)
{
    out.append("<small>");
    out.append(Base64Encode(icon.SmallData));
    out.append("</small><large>");
    out.append(Base64Encode(icon.LargeData));
    out.append("</large>");
}

} // namespace

// Takes the CRC-32 register without the customary final inversion and clears bits 24 to 30. A
// register of 0x9A123456 gives 0x80123456, and empty data gives 0x80FFFFFF. Checksums are saved
// with the icons, so another formula would no longer match existing ones.
uint32_t IconChecksum(const QByteArray& data)
{
    const auto& table = CrcTable();
    uint32_t crc = 0xFFFFFFFFu;
    for (const char ch : data)
        crc = table[(crc ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (crc >> 8);
    return crc & 0x80FFFFFFu;
}

void TIconItem::Assign(const TIconItem& source)
{
    // Needed because the buffers are cleared before they are copied; assigning an icon to itself
    // would lose its pictures.
    if (&source == this)
        return;
    CRC = source.CRC;
    Hidden = source.Hidden;
    SmallData.clear();
    LargeData.clear();
    SmallData = source.SmallData;
    LargeData = source.LargeData;
    Name = source.Name;
}

// Empty bytes remove the picture. Compression ends before the member is assigned, so when it
// throws the previous picture stays and the caller is not told. The checksum is left alone.
void TIconItem::SetImageData(const QByteArray& bytes, bool small)
{
    QByteArray& target = small ? SmallData : LargeData;
    try {
        target = bytes.isEmpty() ? QByteArray() : CompressBytes(bytes);
    } catch (...) {
    }
}

// Reads from the stream's current position, so the caller must have placed it at the start of the
// picture.
void TIconItem::SetImageData(QIODevice& stream, bool small)
{
    try {
        SetImageData(stream.readAll(), small);
    } catch (...) {
    }
}

// Stores the picture as PNG. A large picture leaves the checksum as it was, since that covers the
// small one only.
void TIconItem::SetIcon(const QImage& picture, bool small)
{
    try {
        SetImageData(PngBytes(picture), small);
        if (small)
            UpdateCRC();
    } catch (...) {
    }
}

// Stores a BMP file, header included, by which DetectImageFormat later recognises it.
void TIconItem::SetBitmap(const QImage& bitmap, bool small)
{
    try {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        bitmap.save(&buffer, "BMP");
        buffer.close();
        SetImageData(bytes, small);
        if (small)
            UpdateCRC();
    } catch (...) {
    }
}

// An icon without a small picture gets the checksum of empty data, 0x80FFFFFF, not 0. A
// decompression error passes to the caller.
void TIconItem::UpdateCRC()
{
    CRC = IconChecksum(Unpack(SmallData));
}

// Keeps the PNG bytes unchanged as the large picture and provides a 16 by 16 small one.
void TIconItem::UpdateIcons(QIODevice& pngStream)
{
    const QByteArray png = pngStream.readAll();
    SetImageData(png, false);
    QImage image;
    image.loadFromData(png, "PNG");
    if (image.width() == 16 && image.height() == 16) {
        SetImageData(png, true);
        return;
    }
    QImage small(16, 16, QImage::Format_ARGB32);
    small.fill(Qt::white);
    // Scaling ignores proportions: a 32 by 64 picture is squeezed into the square. Unreadable data
    // leaves the square plain white.
    if (!image.isNull()) {
        QPainter painter(&small);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, 16, 16), image);
    }
    const QByteArray smallPng = PngBytes(small);
    SetImageData(smallPng, true);
    // Uses the bytes at hand, which spares the decompression UpdateCRC would need.
    CRC = IconChecksum(smallPng);
}

// The stored bytes decide the decoder. No picture, a format other than BMP or PNG, and a failed
// decompression or decoding all give a null image.
QImage TIconItem::GetBitmap() const
{
    try {
        const QByteArray bytes = Unpack(LargeData);
        const TImageFormat format = TIconItems::DetectImageFormat(bytes);
        QImage image;
        if (format == ifBitmap) {
            if (!image.loadFromData(bytes, "BMP"))
                return {};
            return image.convertToFormat(QImage::Format_ARGB32);
        }
        if (format == ifPng) {
            if (!image.loadFromData(bytes, "PNG"))
                return {};
            return image.convertToFormat(QImage::Format_RGB32);
        }
        return {};
    } catch (...) {
        return {};
    }
}

// Callers cannot tell a failed decompression from a missing picture: both give empty bytes.
QByteArray TIconItem::SmallPicture() const
{
    try {
        return Unpack(SmallData);
    } catch (...) {
        return {};
    }
}

QByteArray TIconItem::LargePicture() const
{
    try {
        return Unpack(LargeData);
    } catch (...) {
        return {};
    }
}

// Writes the compressed form in Base64, the same text the XML elements hold, not a picture file.
void TIconItem::EncodeToStream(QIODevice& stream, bool small) const
{
    try {
        const QByteArray& data = small ? SmallData : LargeData;
        if (!data.isEmpty())
            stream.write(Base64Encode(data));
    } catch (...) {
    }
}

// An absent element leaves its picture untouched, while an empty one clears it.
void TIconItem::ReadFromNode(const TXmlNode& node)
{
    if (const TXmlNode* small = node.GetChildNode(u"small"))
        SmallData = DecodeBase64Text(small->Value);
    if (const TXmlNode* large = node.GetChildNode(u"large"))
        LargeData = DecodeBase64Text(large->Value);
}

void TIconItem::LoadFromStream(QIODevice& stream)
{
    TXmlParser parser;
    parser.LoadFromStream(stream);
    const TXmlNode* root = parser.Root();
    if (!root || root->Name.isEmpty()) {
        parser.SecureClear();
        return;
    }
    Name = root->GetAttribute(u"name");
    bool ok = false;
    // Read as 64 bits so that signed and unsigned spellings both fit: -1 and 4294967295 each
    // become 0xFFFFFFFF. Unreadable text gives 0.
    const qint64 crc = root->GetAttribute(u"crc").toLongLong(&ok);
    CRC = ok ? static_cast<uint32_t>(crc) : 0;
    Hidden = ReadBool(root->GetAttribute(u"hidden"), false);
    if (!Hidden)
        ReadFromNode(*root);
    parser.SecureClear();
}

void TIconItem::SaveToStream(QIODevice& stream) const
{
    QByteArray out;
    out.append(R"(<?xml version="1.0" encoding="utf-8"?><icon name=")");
    AppendUtf8Escaped(out, Name);
    // Written as a signed number, so 0x80123456 appears as -2146290602; LoadFromStream's cast
    // restores the same bits.
    out.append("\" crc=\"").append(QByteArray::number(static_cast<int32_t>(CRC)));
    out.append("\" hidden=\"").append(Hidden ? '1' : '0').append("\">");
    if (!Hidden)
        AppendPictures(out, *this);
    out.append("</icon>");
    if (stream.write(out) != out.size())
        throw Exception(QStringLiteral("Stream write error"));
}

// The list owns the icon. The pointer survives further additions, because the vector moves only
// its unique_ptrs, and dies when the list is cleared.
TIconItem* TIconItems::Add()
{
    FItems.push_back(std::make_unique<TIconItem>(this));
    return FItems.back().get();
}

void TIconItems::Assign(const TIconItems& source)
{
    // Without this, clearing the list would destroy the source's icons before they are copied.
    if (&source == this)
        return;
    FItems.clear();
    for (const auto& i : source.FItems)
        Add()->Assign(*i);
}

int TIconItems::IndexOf(const TIconItem* icon) const
{
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i].get() == icon)
            return static_cast<int>(i);
    }
    return -1;
}

TIconItem* TIconItems::FindByName(const QString& name) const
{
    for (const auto& i : FItems) {
        if (SameAsciiFolded(i->Name, name))
            return i.get();
    }
    return nullptr;
}

// The first match wins. Only 25 bits of a computed checksum can vary, so equal values do not prove
// equal pictures.
int TIconItems::FindIcon(uint32_t crc) const
{
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i]->CRC == crc)
            return static_cast<int>(i);
    }
    return -1;
}

// A name counts as taken when FindByName finds it, so "ICO" blocks "ico".
QString TIconItems::GetUniqueName(const QString& baseName) const
{
    return UniqueName(baseName, [this](const QString& name) { return FindByName(name) != nullptr; });
}

// Replaces the whole list, and a null node leaves it empty. Children are taken as icons whatever
// their element name.
void TIconItems::LoadFromXml(const TXmlNode* node)
{
    FItems.clear();
    if (!node)
        return;
    for (const TXmlNode* child : node->ChildNodes()) {
        TIconItem* icon = Add();
        icon->Name = child->GetAttribute(u"name");
        bool ok = false;
        const int64_t crc = child->GetAttribute(u"crc").toLongLong(&ok);
        icon->CRC = ok ? static_cast<uint32_t>(crc) : 0;
        icon->Hidden = ReadBool(child->GetAttribute(u"hidden"), false);
        if (!icon->Hidden)
            icon->ReadFromNode(*child);
    }
    // Every icon needs a name of its own: entries refer to icons by name.
    for (size_t i = 0; i < FItems.size(); ++i) {
        TIconItem* icon = FItems[i].get();
        if (icon->Name.trimmed().isEmpty()) {
            // Numbered by position from one, so a nameless third icon becomes "ico_3".
            icon->Name = QStringLiteral("ico_%1").arg(i + 1);
            continue;
        }
        // Only earlier icons are compared, so the first holder keeps its name and the later one is
        // renamed.
        for (size_t k = 0; k < i; ++k) {
            if (FItems[k]->Name.compare(icon->Name, Qt::CaseInsensitive) == 0) {
                // The icon still bears the name here, so the lookup reports the base name as
                // taken.
                icon->Name = GetUniqueName(icon->Name);
                break;
            }
        }
    }
}

// An empty list writes no element at all. An empty name, a zero checksum and a false hidden flag
// are left out.
void TIconItems::SaveToXml(QByteArray& out) const
{
    if (FItems.empty())
        return;
    out.append("<iconitems>");
    for (const auto& icon : FItems) {
        out.append("<icon");
        if (!icon->Name.isEmpty())
            AppendEscapedAttribute(out, "name", icon->Name);
        if (icon->CRC != 0)
            out.append(" crc=\"").append(QByteArray::number(static_cast<int32_t>(icon->CRC))).append('"');
        if (icon->Hidden)
            out.append(" hidden=\"1\"");
        out.append('>');
        if (!icon->Hidden)
            AppendPictures(out, *icon);
        out.append("</icon>");
    }
    out.append("</iconitems>");
}

// Builds the element in memory first, so a single write shows whether everything went out.
void TIconItems::SaveToXml(QIODevice& stream) const
{
    QByteArray out;
    SaveToXml(out);
    if (!out.isEmpty() && stream.write(out) != out.size())
        throw Exception(QStringLiteral("Stream write error"));
}

// Each test checks the length before touching bytes, so empty or short data ends as ifUnknown.
TImageFormat TIconItems::DetectImageFormat(const QByteArray& b)
{
    const auto* p = reinterpret_cast<const uint8_t*>(b.constData());
    const qsizetype n = b.size();
    static constexpr uint8_t kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (n >= 2 && p[0] == 'B' && p[1] == 'M')
        return ifBitmap;
    if (n >= 8 && std::equal(kPng, kPng + 8, p))
        return ifPng;
    if (n >= 3 && p[0] == 'G' && p[1] == 'I' && p[2] == 'F')
        return ifGif;
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xD8)
        return ifJpeg;
    if (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0)
        return ifIcon;
    return ifUnknown;
}

// Needs an open, seekable stream. Looks at the start wherever the position was and rewinds, so the
// caller can decode from there; eight bytes cover the longest signature.
TImageFormat TIconItems::DetectImageFormat(QIODevice& stream)
{
    if (!stream.isOpen() || stream.isSequential())
        return ifUnknown;
    if (!stream.seek(0))
        return ifUnknown;
    const QByteArray head = stream.read(8);
    stream.seek(0);
    return DetectImageFormat(head);
}
