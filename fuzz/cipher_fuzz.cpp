// Hostile bytes against the decoders of the cipher floor: Base64, both stream formats,
// inflate, setting strings and the server packet. None may crash or read out of bounds.
#include "FuzzTarget.h"
#include "model/FileFunctions.h"
#include "model/flCSDataPacket.h"
#include "model/flProtectedValues.h"

#include <QBuffer>
#include <QByteArray>
#include <cstddef>
#include <cstdint>

// The first input byte picks one of six decoders and the rest is fed to it, under a fixed key
// where one is needed; results are discarded, as only a crash or an exception outside the
// Exception family ends the run.
FL_FUZZ_TARGET(cipher)
{
    // The selector takes one byte, so a one-byte input still goes on and hands its decoder empty
    // data.
    if (size < 1) return 0;
    const uint8_t selector = data[0];
    QByteArray input(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    TKey256 key{};
    for (int i = 0; i < 32; ++i) key[i] = uint8_t(i);
    try {
        // For example, byte 9 gives 9 % 6 = 3, the inflate case; remainder 5 lands in default.
        switch (selector % 6) {
        case 0:
            Base64Decode(input);
            break;
        case 1:
            AESCryptBytes(input, key.data(), 32, etAES_ECB, false);
            break;
        case 2:
            AESCryptBytes(input, key.data(), 16, etAES_CBC, false);
            break;
        case 3: {
            QBuffer src(&input);
            src.open(QIODevice::ReadOnly);
            QByteArray out;
            QBuffer dst(&out);
            dst.open(QIODevice::WriteOnly);
            DecompressStream(src, dst, {}, 1 << 20);
            break;
        }
        case 4:
            // Latin-1 turns each byte into exactly one character, so arbitrary bytes reach the
            // decoder without being replaced.
            DecryptSettingString(QString::fromLatin1(input));
            break;
        default: {
            QBuffer src(&input);
            src.open(QIODevice::ReadWrite);
            TCSDataPacket p;
            p.LoadFromStream(src, key);
            break;
        }
        }
    } catch (const Exception&) {
    }
    return 0;
}
