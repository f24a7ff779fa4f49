// The import wizard's readers on arbitrary bytes: the first byte chooses the source format. A
// reader never crashes or hangs: it reports by its result text, and whatever it read is a
// well-formed collection that the landing steps accept.
#include "FuzzSupport.h"
#include "exchange/flImportReaders.h"
#include "model/flInfoItems.h"

FL_FUZZ_TARGET(import)
{
    if (size < 1) return 0;
    const int format = data[0] % kImportFormatCount;
    const QByteArray bytes = fl::fuzz::Bytes(data + 1, size - 1);
    const QString path = fl::fuzz::ScratchFile(QStringLiteral("import.dat"), bytes);
    TInfo2Items items;
    TImportRun run;
    run.FileName = path;
    run.Target = &items;
    if (format == ifmCSV || format == ifmDatabase) {
        try {
            TFieldListSettings settings;
            settings.Delimiter = data[0] & 0x80 ? QLatin1Char(';') : QLatin1Char(',');
            settings.StrictDelimiter = true;
            run.FieldList = settings;
            QList<TEntry> rows = AssignCSVColumnsFromFile(path, settings, true);
            if (!rows.isEmpty()) rows.last().FlField = data[0] & 0x40 ? ifEntryPath : ifCustomField;
            RunImporter(run, [&](TImportRun& r) { ImportCSVFile(r, rows, data[0] & 0x20); });
        } catch (const Exception&) {
        }
    } else {
        RunImportRoute(format, run);
    }
    if (format == ifmKeePass) {
        // The stream reader reads what the tree reader it replaced read.
        TInfo2Items tree;
        TImportRun reference;
        reference.FileName = path;
        reference.Target = &tree;
        RunImporter(reference, ImportKeePassTree);
        fl::fuzz::Check(reference.ResultText == run.ResultText && reference.RunningNumber == run.RunningNumber &&
                        CountImportedEntries(tree) == CountImportedEntries(items));
    }
    fl::fuzz::Check(!run.ResultText.isEmpty());
    PrepareImportedItems(items, nullptr, false);
    // Landing loses nothing: every entry read arrives (merged folders leave only folders behind).
    const int read = CountImportedEntries(items);
    TInfo2Items target;
    LandImportedItems(items, target);
    fl::fuzz::Check(CountImportedEntries(target) == read && CountImportedEntries(items) == 0);
    return 0;
}
