#pragma once
// The record of one database file while it is chosen, opened, worked on and saved: where it lives,
// its kind, its key and the header values readable without the key, plus the encrypted documents
// that a zip container keeps beside its database.
#include "model/flCommonTypes.h"
#include "model/flDatabaseFiles.h"
#include "model/flKeyTypes.h"
#include "model/flPassFile.h"
#include "platform/flDateTime.h"

#include <QString>
#include <cstdint>

class QIODevice;
class TInfo2Item;

// Name of the database member of a zip container.
extern const QString kZipDatabaseMember;  // "_database.frld"
extern const QString kZipJournalMember;   // ".offline"
// Most bytes the header probe reads while it looks for the end of the header.
constexpr int64_t kHeaderProbeLimit = 1024 * 1024;

struct TCurFile {
    QString DisplayFileName;
    QString LocalFileName;
    QString RemoteFileName;
    TFileLocation Location = flLocal;
    bool IsReadOnly = false;
    TFileType FileType = ftFRLD;
    bool Offline = false;
    TKey256 Key{};
    TAuthenticationType AuthType = atPasswordOnly;
    TEncryptionType EncType = etAES_ECB;
    TKDFType KDFType = kdfLMD;
    QString KDFSalt;
    int32_t KDFIterations = 4096;
    QString Comments;
    QString Hint;
    QString FLServer;
    QString ServerUser;
    int32_t ServerPort = 0;
    TDateTime ServerTime = 0;
    int32_t Size = 0;
    QString FileStorageUUID;
    QString CurrentNodeFinger;
    QString CurrentItemFinger;

    // Header of the file by FileType (".frld" or the database member of ".frle"); other kinds
    // keep no readable header and leave the record unchanged.
    void GetInfoFromFile(const QString& AFileName);
    // Reads the plain header from position 0 up to "</header>" (at most kHeaderProbeLimit bytes).
    // No header raises EInvalidFileFormat; the stream is rewound in every case.
    void GetInfoFromStream(QIODevice& AStream);
    // Database key by KDFType; an external key (key file) is XOR-ed in. The record is unchanged.
    TKey256 KeyFromPassword(const QString& APassword, const TKey256* AExternalKey) const;

    // Documents of the zip container named by LocalFileName, keyed with Key and EncType.
    bool IsDocumentInDB(const TInfo2Item& AItem) const;
    // Appends the decrypted document at AStream's position.
    void LoadDocumentFromDB(const TInfo2Item& AItem, QIODevice& AStream) const;
    // Stores AStream's content from its position, encrypted. A database file that is not a zip
    // container raises and stays untouched.
    void SaveDocumentToDB(const TInfo2Item& AItem, QIODevice& AStream) const;
    void DeleteDocumentFromDB(const TInfo2Item& AItem) const;

    // The header fields parsed from a probe buffer (exposed for the container readers).
    void ReadHeaderBytes(const QByteArray& buffer);
};

// Copies the documents of the old container into a new container at the new record's local
// file, re-keyed from the old key and cipher mode to the new ones. The database member is not
// copied; the journal is copied as it is. True on success, also when the old file is no zip
// container; on failure false with the message, and the new file is not written.
bool ReencryptDocumentsInDB(const TCurFile& AOld, const TCurFile& ANew, QString& AError);
