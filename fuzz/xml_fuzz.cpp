// The own XML reader on arbitrary bytes: it must never fail, read out of bounds or nest without
// limit; what it builds is written and read once more.
#include "model/flXmlParser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TXmlParser p;
    p.LoadFromBytes(QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    TXmlParser again;
    again.LoadText(p.GetText());
    return 0;
}
