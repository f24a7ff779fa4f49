#pragma once
// One request or reply of the enterprise-server protocol and its wire frame:
//   u32 magic 0xF10C0014 | u32 frame length (whole frame) | u32 flags | body
// The body (request type, result, text, data, second data) is optionally zlib-compressed and
// then AES-encrypted (CBC or ECB stream format) with the session key.
#include "model/flKeyTypes.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

class QIODevice;

constexpr uint32_t kCSFrameMagic = 0xF10C0014u;
constexpr uint32_t kCSFrameHeadSize = 12;          // magic, length, flags
constexpr uint32_t kCSMaxFrameLength = 0x10000000u; // largest frame a reader accepts
constexpr uint32_t kCSMaxTextSize = 0xFFFFu;
constexpr uint32_t kCSMaxDataSize = 0x10000000u;
constexpr uint32_t kCSCompressAbove = 0x200000u;    // senders compress when data exceed 2 MiB

// Frame flags.
constexpr uint32_t csfEncryptECB = 1;
constexpr uint32_t csfCompress = 2;
constexpr uint32_t csfEncryptCBC = 4; // wins over csfEncryptECB

// Result code that PacketDataToStream sets when the data could not be written.
constexpr uint32_t kCSResultWriteFailed = 6;

enum class TCSFrameHeadCheck { Ok, BadMagic, BadLength };
// Check of a received frame head: the magic, and a length that holds at least the head and at
// most kCSMaxFrameLength. On Ok the reader reads length - 8 more bytes (flags and body).
TCSFrameHeadCheck CheckCSFrameHead(uint32_t Magic, uint32_t Length);

struct TCSDataPacket {
    uint32_t dwRequestType = 0;
    uint32_t dwResult = 0;
    uint32_t dwTextSize = 0;
    uint8_t* lpText = nullptr;
    uint32_t dwDataSize = 0;
    uint8_t* lpData = nullptr;
    uint32_t dwDataSize2 = 0;
    uint8_t* lpData2 = nullptr;

    TCSDataPacket() = default;
    ~TCSDataPacket() { Finalize(); }
    TCSDataPacket(const TCSDataPacket&) = delete;
    TCSDataPacket& operator=(const TCSDataPacket&) = delete;
    TCSDataPacket(TCSDataPacket&& other) noexcept;
    TCSDataPacket& operator=(TCSDataPacket&& other) noexcept;

    // Zero-fill and free one buffer.
    void ClearText();
    void ClearData();
    void ClearData2();
    // All buffers cleared, every field zero.
    void Finalize();

    // UTF-8 text in a buffer; the empty text leaves the buffer absent.
    void SetPacketText(const QString& Text);
    void SetPacketDataString(const QString& Text);
    void SetPacketData2String(const QString& Text);
    QString GetPacketText() const;
    QString GetPacketDataString() const;
    QString GetPacketData2String() const;

    // Raw bytes of the data buffers.
    void SetPacketData(const QByteArray& Bytes);
    void SetPacketData2(const QByteArray& Bytes);
    QByteArray GetPacketData() const;
    QByteArray GetPacketData2() const;

    // The whole stream (from its start) into the data buffer.
    void PacketDataFromStream(QIODevice& Stream);
    // Writes the data buffer to the stream and rewinds it. Nothing or too little written (an
    // empty buffer included): dwResult = 6, data cleared, EAbort.
    void PacketDataToStream(QIODevice& Stream);

    // Writes the whole frame into the empty AStream and rewinds it; the packet is not changed.
    void SaveToStream(QIODevice& AStream, const TKey256& AKey, uint32_t AMode) const;
    // Reads flags and body (AStream positioned at the flags word, as left by the frame reader).
    // Any buffers held before are released first. Text above 65535 or data above 0x10000000
    // bytes raise "Out of memory."; a buffer size beyond what the body holds raises "The data is
    // invalid." before allocating; a wrong key or cut-off body raises ECipherException; a damaged
    // compressed body EZDecompressionError.
    void LoadFromStream(QIODevice& AStream, const TKey256& AKey);
};
