// The probes that run before any key is known: the file kind by the first bytes, the plain header
// of a database (".frld" or a container's member) and the legacy file's clear header. None may
// fail on garbage beyond its documented exception, and each leaves the stream at position 0.
#include "FuzzSupport.h"
#include "model/flCurFile.h"
#include "model/flDatabaseFiles.h"
#include "model/flLegacyFile.h"

#include <QBuffer>

FL_FUZZ_TARGET(header)
{
    QByteArray bytes = fl::fuzz::Bytes(data, size);
    QBuffer b(&bytes);
    b.open(QIODevice::ReadOnly);

    const TFileType kind = DetectStreamFileType(b);
    fl::fuzz::Check(kind >= ftFRLD && kind <= ftUnknown && b.pos() == 0);

    TCurFile rec;
    try {
        rec.GetInfoFromStream(b);
    } catch (const EInvalidFileFormat&) {
    }
    fl::fuzz::Check(b.pos() == 0);

    int version = 0;
    QString hint, comment;
    if (ReadLegacyHeader(b, version, hint, comment)) fl::fuzz::Check(version >= 1 && version <= 8);
    return 0;
}
