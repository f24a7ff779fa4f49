// The database container reader on arbitrary bytes, both as a clear container and as the inner
// document behind a fixed key: it may refuse with the container's errors, never crash or read
// out of bounds, and what it read must save and read again to the same database.
#include "FuzzSupport.h"
#include "model/FileFunctions.h"
#include "model/flPassFile.h"
#include "platform/flExceptions.h"

#include <cstddef>
#include <cstdint>

FL_FUZZ_TARGET(database)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TKey256 key{};
    key[0] = 1;
    TPassFile clear;
    try {
        clear.LoadFromBytes(bytes, key);
        clear.Loaded();
        fl::fuzz::CheckDatabaseRoundTrip(clear);
    } catch (const Exception&) {
    }
    // The same bytes as the decrypted payload of an encrypted container.
    const QByteArray cipher = AESCryptBytes(bytes, key.data(), 32, etAES_ECB, true);
    const QByteArray file = QByteArray("<passwordfile><header><encrypted>1</encrypted></header><data>") +
                            Base64Encode(cipher) + "</data></passwordfile>";
    TPassFile inner;
    try {
        inner.LoadFromBytes(file, key);
        inner.Loaded();
        (void)inner.SaveToBytes(true, key);
        fl::fuzz::CheckDatabaseRoundTrip(inner);
    } catch (const Exception&) {
    }
    return 0;
}
