// The component stream ("TPF0") on arbitrary bytes, read as the database object and as the
// clear header of a legacy file. Refusal is EReadError or another of our exceptions; what was
// read writes and reads again, and after that first pass writes to the same bytes.
#include "FuzzSupport.h"
#include "model/flComponentStream.h"
#include "model/flLegacyFile.h"
#include "model/flPropertyTables.h"

using fl::dfm::TComponentReader;

namespace {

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
        // The first writing settles what the stream may hold in two forms (a stored zero expiry
        // date reads back as "no date"); from then on the stream stays the same.
        TPassFile settled;
        ReadDatabase(fl::fuzz::ComponentStreamOf(db), settled);
        const QByteArray first = fl::fuzz::ComponentStreamOf(settled);
        TPassFile again;
        ReadDatabase(first, again);
        fl::fuzz::Check(fl::fuzz::ComponentStreamOf(again) == first);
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
