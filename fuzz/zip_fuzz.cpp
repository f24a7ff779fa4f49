// The zip container (".frle") on arbitrary bytes: its members, the encrypted documents beside
// the database, and the database member itself as the program opens it. A database that opens
// saves and opens again to the same database.
#include "FuzzSupport.h"
#include "model/flPassFileIO.h"
#include "model/flZipFile.h"

#include <QBuffer>

FL_FUZZ_TARGET(zip)
{
    QByteArray bytes = fl::fuzz::Bytes(data, size);
    const TKey256 key = fl::fuzz::FixedKey();
    try {
        TZipArchive zip(bytes);
        const int count = zip.Count();
        for (int i = 0; i < count && i < 16; ++i) {
            (void)zip.Name(i);
            QByteArray member = zip.Read(i, 1 << 22);
            QBuffer source(&member);
            source.open(QIODevice::ReadOnly);
            QByteArray document;
            QBuffer dest(&document);
            dest.open(QIODevice::WriteOnly);
            try {
                DecryptDocumentStream(source, dest, key, (i & 1) ? etAES_CBC : etAES_ECB);
            } catch (const Exception&) {
            }
        }
    } catch (const Exception&) {
    }

    QBuffer b(&bytes);
    b.open(QIODevice::ReadOnly);
    std::unique_ptr<TPassFile> db;
    try {
        db = LoadPassFileFromZipStream(b, key);
    } catch (const Exception&) {
        return 0;
    }
    fl::fuzz::CheckDatabaseRoundTrip(*db);
    return 0;
}
