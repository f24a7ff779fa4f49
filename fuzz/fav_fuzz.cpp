// The encrypted string list kept beside a database (".fav") on arbitrary bytes: the first byte
// chooses the file as it is or the bytes as its decrypted text (encrypted here under the same
// key), so the text decoding is reached too. A list that was read saves and reads again; after
// the first save, which narrows the text to the ANSI code page, the list stays the same.
#include "FuzzSupport.h"
#include "model/flPassFileIO.h"

#include <QBuffer>
#include <QStringList>

FL_FUZZ_TARGET(fav)
{
    if (size < 1) return 0;
    QByteArray bytes = fl::fuzz::Bytes(data + 1, size - 1);
    if (data[0] & 1) {
        QBuffer in(&bytes);
        in.open(QIODevice::ReadOnly);
        QByteArray encrypted;
        QBuffer out(&encrypted);
        out.open(QIODevice::WriteOnly);
        AESStreamBuiltInKey(in, out, true);
        bytes = encrypted;
    }
    const QString path = fl::fuzz::ScratchFile(QStringLiteral("fuzz.fav"), bytes);
    QStringList first;
    try {
        LoadStringsEncrypted(first, path);
    } catch (const Exception&) {
        return 0;
    }
    QStringList second, third;
    SaveStringsEncrypted(first, path);
    LoadStringsEncrypted(second, path);
    fl::fuzz::Check(second.size() == first.size());
    SaveStringsEncrypted(second, path);
    LoadStringsEncrypted(third, path);
    fl::fuzz::Check(third == second);
    return 0;
}
