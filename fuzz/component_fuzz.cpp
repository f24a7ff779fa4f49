// The component stream ("TPF0") on arbitrary bytes, read as the database object and as the
// clear header of a legacy file. Refusal is EReadError or another of our exceptions; what was
// read writes, reads again and writes to the same bytes.
#include "FuzzSupport.h"
#include "model/flComponentStream.h"
#include "model/flLegacyFile.h"
#include "model/flPropertyTables.h"

using fl::dfm::TComponentReader;
using fl::dfm::TComponentWriter;

namespace {

QByteArray WriteDatabase(TPassFile& db)
{
    QByteArray out;
    TComponentWriter w(out);
    w.WriteSignature();
    w.WriteComponentStart(QStringLiteral("TPassFile"));
    WriteObjectProps(w, PassFileTable(), &db);
    w.WriteListEnd();
    w.WriteListEnd();
    return out;
}

void ReadDatabase(const QByteArray& bytes, TPassFile& db)
{
    TComponentReader r(bytes);
    r.ReadSignature();
    r.ReadComponentStart();
    ReadObjectProps(r, PassFileTable(), &db);
    r.ReadChildrenEnd();
}

} // namespace

FL_FUZZ_TARGET(component)
{
    const QByteArray bytes = fl::fuzz::Bytes(data, size);
    try {
        TPassFile db;
        ReadDatabase(bytes, db);
        const QByteArray first = WriteDatabase(db);
        TPassFile again;
        ReadDatabase(first, again);
        fl::fuzz::Check(WriteDatabase(again) == first);
    } catch (const Exception&) {
    }
    try {
        TComponentReader r(bytes);
        TPassFileHeader header;
        header.ReadFrom(r);
        fl::fuzz::Check(r.Position() <= bytes.size());
    } catch (const Exception&) {
    }
    return 0;
}
