// Other managers' exports on arbitrary bytes: the first byte chooses one converter (six CSV
// layouts, three XML layouts) or the CSV parser itself. A converter never raises; it writes
// nothing or a whole exchange document that our XML reader reads.
#include "FuzzSupport.h"
#include "exchange/CSVParser.h"
#include "exchange/Converters.h"
#include "model/flXmlParser.h"

#include <QBuffer>

namespace {

struct TFormat {
    const char* file;
    TConvertProc convert;
};

const TFormat kFormats[] = {
    {"export.csv", ConvertFromAnyPassword}, {"export.csv", ConvertFromDashLane},
    {"export.csv", ConvertFromKeeper},      {"export.csv", ConvertFromMSecure},
    {"export.csv", ConvertFromRoboForm},    {"export.csv", ConvertFromSplashID},
    {"export.xml", ConvertFromPasswordAgent}, {"export.xml", ConvertFromPasswordSafe},
    {"export.xml", ConvertFromStickyPassword},
};
constexpr int kFormatCount = int(sizeof kFormats / sizeof kFormats[0]);

void Parse(QByteArray bytes, bool hasHeader, bool strict)
{
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    TCSVParser parser;
    parser.Load(&in, hasHeader, strict);
    for (int line = 0; !parser.EndReached() && line < 10000; ++line) {
        const int count = parser.FieldCount();
        for (int i = 0; i <= count; ++i) (void)parser.GetField(i);
        parser.SkipLine(1);
    }
}

} // namespace

FL_FUZZ_TARGET(exchange)
{
    if (size < 1) return 0;
    const int choice = data[0] % (kFormatCount + 1);
    const QByteArray bytes = fl::fuzz::Bytes(data + 1, size - 1);
    if (choice == kFormatCount) {
        try {
            Parse(bytes, data[0] & 0x40, data[0] & 0x80);
        } catch (const Exception&) {
        }
        return 0;
    }
    const TFormat& format = kFormats[choice];
    const QString path = fl::fuzz::ScratchFile(QString::fromLatin1(format.file), bytes);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    format.convert(path, &out);
    if (!out.data().isEmpty()) {
        TXmlParser document;
        document.LoadFromBytes(out.data());
        fl::fuzz::Check(document.Root() != nullptr);
    }
    return 0;
}
