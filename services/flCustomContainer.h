#pragma once
// Encrypted settings container: the published properties of a descendant as XML, encrypted
// behind a 48-byte header and written through a temporary file. The user settings, the local
// policy, the server directory data and the offline journal are containers; none writes a
// format of its own.
#include "model/flKeyTypes.h"
#include "model/flPropertyXml.h"
#include "platform/flPersistent.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <mutex>

class QIODevice;
class TXmlNode;

constexpr uint32_t EncryptHeaderSignature = 0xF10C2019;
constexpr uint32_t EncryptHeaderDefaultIterations = 4096;
// More rounds than this in a file's header are refused: the program writes 4096, and a hostile
// count would hold the start for hours.
constexpr uint32_t EncryptHeaderMaxIterations = 1000000;

struct TEncryptHeader {
    uint32_t Signature = 0;
    uint16_t EncType = 0;     // 0 AES ECB stream, 1 AES CBC stream
    uint16_t KDFType = 0;     // 0 key material is the key, 1 PBKDF2
    TKey256 KDFSalt{};
    uint16_t Compression = 0; // never interpreted
    uint16_t DataFormat = 0;  // never interpreted
    uint32_t Iterations = 0;  // 0 means 4096

    static constexpr int Size = 48;
    // Little-endian, packed, as the files carry it.
    std::array<uint8_t, Size> ToBytes() const;
    static TEncryptHeader FromBytes(const uint8_t* bytes);
};

// PBKDF2-HMAC-SHA1 of the key material over the salt; 0 iterations means 4096.
TKey256 DeriveContainerKey(const TKey256& keyMaterial, const TKey256& salt, uint32_t iterations);

class TCustomSettingsContainer : public TPersistent {
public:
    TCustomSettingsContainer();
    ~TCustomSettingsContainer() override;
    TCustomSettingsContainer(const TCustomSettingsContainer&) = delete;
    TCustomSettingsContainer& operator=(const TCustomSettingsContainer&) = delete;

    static const TClassInfo& StaticClassInfo();
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    // Header and encrypted payload at the stream's position.
    virtual void SaveToStream(QIODevice& stream);
    // Raises on cipher, conversion and setter failures; a payload that does not parse applies nothing.
    virtual void LoadFromStream(QIODevice& stream);
    // False when the file is missing or anything failed (what was applied stays applied).
    virtual bool LoadFromFile(const QString& fileName);
    // Through "<name>.~temp" (0600) and a durable replace; raises on failure. A file that the last
    // load could not read is first kept beside itself (KeepUnreadableFile), so a save never
    // destroys settings that a repair could still bring back.
    virtual void SaveToFile(const QString& fileName);

    // The file of the last LoadFromFile when it existed but could not be read whole (a failure,
    // or a payload that is no complete container text); empty otherwise and after it was kept.
    const QString& UnreadableFile() const { return FUnreadableFile; }
    // For a container that takes over what another one loaded (the global local policy).
    void SetUnreadableFile(const QString& fileName) { FUnreadableFile = fileName; }
    // Keeps an unreadable file beside itself under the first free name of "<name>.unreadable",
    // "<name>.unreadable.2", ... (mode 0600, content unchanged); the file itself stays in place
    // until the save replaces it. Returns the name; raises when it cannot be kept.
    static QString KeepUnreadableFile(const QString& fileName);
    // Whether decrypted container data is a whole container text: UTF-8 without NUL characters
    // that ends with the end tag of its document element.
    static bool IsWholePayload(const QByteArray& plain);

    // Monitor for callers on other threads; waits at most 30 s. No load or save takes it.
    bool Lock();
    void Unlock();

    int Version() const { return FVersion; }
    void SetVersion(int value) { FVersion = value; }
    bool Modified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }
    const QString& FileName() const { return FFileName; }
    const TEncryptHeader& Header() const { return FHeader; }

    // The XML text that SaveToStream encrypts.
    QByteArray BuildXml();
    // Applies an XML payload as LoadFromStream does after decryption.
    void ApplyXml(const QByteArray& xml);

    static QString TempFileName(const QString& fileName);

protected:
    int FVersion = 0;
    bool FModified = false;

private:
    void InitHeader();
    void EncryptPayload(QIODevice& source, QIODevice& target);
    QByteArray DecryptPayload(QIODevice& stream);

    std::recursive_timed_mutex FLockObject;
    QString FFileName;
    QString FUnreadableFile;
    bool FLastPayloadWhole = true;
    TKey256 FKey{};
    TEncryptHeader FHeader;
};
