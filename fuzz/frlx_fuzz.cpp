// The older upper-case XML layout (".frlx") on arbitrary bytes, opened as the program opens a
// file of that kind. Plain and encrypted sections both reach the entry reader; a database that
// opens saves in the current format and opens again to the same database.
#include "FuzzSupport.h"
#include "model/flDatabaseFiles.h"
#include "model/flPassFileIO.h"

FL_FUZZ_TARGET(frlx)
{
    const QString path = fl::fuzz::ScratchFile(QStringLiteral("fuzz.frlx"), fl::fuzz::Bytes(data, size));
    std::unique_ptr<TPassFile> db;
    try {
        db = LoadDatabaseFile(path, ftFRLX, fl::fuzz::FixedKey());
    } catch (const Exception&) {
        return 0;
    }
    fl::fuzz::CheckDatabaseRoundTrip(*db);
    return 0;
}
