/*
 * Packs the texts of an object into one heap block: an array of length words, then the bytes of
 * the non-empty texts back to back in slot order. A length word holds the character count plus the
 * kWide flag, and offsets and totals are recomputed from these words through ByteSize. Each change
 * first builds a complete new block, then Release wipes and frees the old one and the new pointer
 * takes its place, so a throw leaves the former texts intact. If all texts are empty there is no
 * block, and a null FBlock is a normal state.
 */
#include "model/flInfoItems.h"

#include "platform/flWipe.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// An empty view counts as Latin-1, so an empty text never carries kWide and its length word is
// plain 0, the value that Same tests for.
bool IsLatin1(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() > 0xff)
            return false;
    }
    return true;
}

} // namespace

// Needs a non-null FBlock. With slot 0 holding 5 one-byte characters and slot 1 holding 3 wide
// ones, slot 2 starts at 5 + 6 = 11.
const unsigned char* TStoredTexts::At(TSlot slot) const
{
    size_t offset = 0;
    for (int i = 0; i < slot; ++i)
        offset += ByteSize(FBlock->Length[i]);
    return FBlock->Data + offset;
}

QString TStoredTexts::Get(TSlot slot) const
{
    if (IsEmpty(slot))
        return QString();
    const uint32_t length = FBlock->Length[slot];
    const unsigned char* data = At(slot);
    const qsizetype n = qsizetype(length & kLengthMask);
    if (!(length & kWide))
        return QString::fromLatin1(reinterpret_cast<const char*>(data), n);
    QString text(n, Qt::Uninitialized);
    // A byte copy works at an odd address, where reading the block through a 16-bit pointer would
    // not be allowed.
    std::memcpy(text.data(), data, size_t(n) * 2);
    return text;
}

// The view borrows the bytes of the block, so it dangles after the next call that replaces or
// releases the block. On false, text is left untouched and the caller has to take a copy with Get.
bool TStoredTexts::InPlace(TSlot slot, QLatin1StringView& text) const
{
    if (IsEmpty(slot)) {
        text = QLatin1StringView();
        return true;
    }
    // UTF-16 units may sit at an odd address in the block: those are only copied out.
    const uint32_t length = FBlock->Length[slot];
    if (length & kWide)
        return false;
    text = QLatin1StringView(reinterpret_cast<const char*>(At(slot)), qsizetype(length));
    return true;
}

bool TStoredTexts::Same(TSlot slot, const TStoredTexts& other) const
{
    // A missing block reads as length 0, and the a == 0 test then stops before At, which would
    // dereference the null pointer.
    const uint32_t a = FBlock ? FBlock->Length[slot] : 0;
    const uint32_t b = other.FBlock ? other.FBlock->Length[slot] : 0;
    // One form per text (one byte a character whenever possible), so equal texts have equal bytes.
    return a == b && (a == 0 || std::memcmp(At(slot), other.At(slot), ByteSize(a)) == 0);
}

bool TStoredTexts::Same(TSlot slot, QStringView text) const
{
    if (Size(slot) != text.size())
        return false;
    if (text.isEmpty())
        return true;
    // The sizes are equal and not zero here, so the block is known to exist.
    const unsigned char* data = At(slot);
    if (FBlock->Length[slot] & kWide)
        return std::memcmp(data, text.utf16(), size_t(text.size()) * 2) == 0;
    // A character above 0xff can't equal a byte, so a text that would need the wide form fails
    // here without a test of its own.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].unicode() != data[i])
            return false;
    }
    return true;
}

void TStoredTexts::Build(const QStringView (&texts)[kSlots], const TStoredTexts* keep)
{
    // A null view with keep set: that slot's bytes are copied from keep's block as they are.
    uint32_t lengths[kSlots];
    // The first pass fixes the length words and the total; the second fills a block of exactly
    // that size.
    size_t bytes = 0;
    bool any = false;
    for (int i = 0; i < kSlots; ++i) {
        const QStringView t = texts[i];
        if (keep && t.isNull()) {
            lengths[i] = keep->FBlock ? keep->FBlock->Length[i] : 0;
        } else {
            // The count shares its word with kWide, so a longer text would spill into the flag.
            if (size_t(t.size()) > kLengthMask)
                throw std::length_error("stored text too long");
            lengths[i] = uint32_t(t.size()) | (IsLatin1(t) ? 0u : kWide);
        }
        bytes += ByteSize(lengths[i]);
        any = any || (lengths[i] & kLengthMask) != 0;
    }
    Block* block = nullptr;
    if (any) {
        block = static_cast<Block*>(std::malloc(offsetof(Block, Data) + bytes));
        if (!block)
            throw std::bad_alloc();
        unsigned char* out = block->Data;
        for (int i = 0; i < kSlots; ++i) {
            block->Length[i] = lengths[i];
            const QStringView t = texts[i];
            const size_t size = ByteSize(lengths[i]);
            // This also covers a keep without a block: its lengths are all 0, so At is not
            // reached.
            if (size == 0)
                continue;
            if (keep && t.isNull())
                std::memcpy(out, keep->At(TSlot(i)), size);
            else if (lengths[i] & kWide)
                std::memcpy(out, t.utf16(), size);
            else
                for (qsizetype k = 0; k < t.size(); ++k)
                    out[k] = static_cast<unsigned char>(t[k].unicode());
            out += size;
        }
    }
    // Comes last because keep may be this very object, as in Set, and its old bytes are still read
    // in the loop above.
    Release();
    FBlock = block;
}

void TStoredTexts::Release()
{
    if (!FBlock)
        return;
    // The size is recorded nowhere, so it is summed from the length words while the block still
    // exists.
    size_t bytes = 0;
    for (uint32_t length : FBlock->Length)
        bytes += ByteSize(length);
    fl::SecureZero(FBlock->Data, bytes);
    std::free(FBlock);
    FBlock = nullptr;
}

void TStoredTexts::Set(TSlot slot, QStringView text)
{
    if (Same(slot, text))
        return;
    // The other slots stay null views, which Build takes as "keep".
    QStringView texts[kSlots];
    // The empty text of the slot must not read as "keep": a non-null empty view.
    texts[slot] = text.isNull() ? QStringView(u"", 0) : text;
    Build(texts, this);
}

void TStoredTexts::SetAll(QStringView pass, QStringView login, QStringView url, QStringView comment)
{
    // The order here must follow the TSlot values. Without keep, a null view is stored as an empty
    // text.
    const QStringView texts[kSlots] = {pass, login, url, comment};
    Build(texts, nullptr);
}

void TStoredTexts::SetAllLatin1(QLatin1StringView pass, QLatin1StringView login, QLatin1StringView url,
                                QLatin1StringView comment)
{
    const QLatin1StringView texts[kSlots] = {pass, login, url, comment};
    size_t bytes = 0;
    for (const QLatin1StringView& t : texts) {
        if (size_t(t.size()) > kLengthMask)
            throw std::length_error("stored text too long");
        // One byte a character and no kWide, so the total is the plain sum of the sizes.
        bytes += size_t(t.size());
    }
    Block* block = nullptr;
    if (bytes > 0) {
        block = static_cast<Block*>(std::malloc(offsetof(Block, Data) + bytes));
        if (!block)
            throw std::bad_alloc();
        unsigned char* out = block->Data;
        for (int i = 0; i < kSlots; ++i) {
            block->Length[i] = uint32_t(texts[i].size());
            if (texts[i].size() > 0)
                std::memcpy(out, texts[i].data(), size_t(texts[i].size()));
            out += texts[i].size();
        }
    }
    Release();
    FBlock = block;
}

void TStoredTexts::Assign(const TStoredTexts& source)
{
    if (&source == this)
        return;
    Block* block = nullptr;
    if (source.FBlock) {
        size_t bytes = 0;
        for (uint32_t length : source.FBlock->Length)
            bytes += ByteSize(length);
        const size_t size = offsetof(Block, Data) + bytes;
        block = static_cast<Block*>(std::malloc(size));
        if (!block)
            throw std::bad_alloc();
        std::memcpy(block, source.FBlock, size);
    }
    Release();
    FBlock = block;
}
