#pragma once
// The legacy binary database format (".frl", versions 4 to 8 read, version 8 written): a magic,
// a CRC, a clear header component and the database's component stream encrypted twice.
#include "model/flKeyTypes.h"

#include <QByteArray>
#include <QString>
#include <memory>

class QIODevice;
class TPassFile;
namespace fl::dfm {
class TComponentReader;
}

// The clear header: hint, comment and fingerprint readable without the key.
class TPassFileHeader {
public:
    QString Hint;
    QString Comment;
    QString FingerPrint;
    int32_t AuthType = 0;
    TEncryptionType EncType = etAES_ECB;
    int32_t GCn = 0; // folders
    int32_t PCn = 0; // entries
    QString Template; // read from older files, never used

    void AssignFromPassFile(TPassFile& APassFile);
    void AssignToPassFile(TPassFile& APassFile) const;
    // "TPF0" stream of the header component.
    QByteArray SaveToBytes() const;
    void ReadFrom(fl::dfm::TComponentReader& AReader);
};

// Version 1 to 8 named by the magic at the stream's position, or -1.
int DetectLegacyVersion(QIODevice& AStream);

// Reads a version 4 to 8 file. "Unsupported version" for others; EInvalidPassword when the
// decrypted payload does not start as a database does (a wrong key).
std::unique_ptr<TPassFile> LoadLegacyPassFile(QIODevice& AStream, const TKey256& AKey);
std::unique_ptr<TPassFile> LoadLegacyPassFileFromFile(const QString& AFileName, const TKey256& AKey);
// Writes the version-8 file at the stream's position. A database keyed with PBKDF2 cannot be
// recorded in this layout and raises EFLException.
void SaveLegacyPassFile(QIODevice& AStream, const TKey256& AKey, TPassFile& APassFile);
// Writes through a temporary file beside the target (mode 0600).
void SaveLegacyPassFileToFile(const QString& AFileName, const TKey256& AKey, TPassFile& APassFile);

// Quick read of a legacy file's head: version, hint and comment. False with version -1 when the
// magic is unknown or unreadable, with version 0 when the stored CRC does not match.
bool ReadLegacyHeader(QIODevice& AStream, int& AVersion, QString& AHint, QString& AComment);
bool ReadLegacyFileInfo(const QString& AFileName, int& AVersion, QString& AHint, QString& AComment);
