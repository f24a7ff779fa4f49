// The own XML reader on arbitrary bytes: it must never fail, read out of bounds or nest without
// limit; what it builds is written and read once more.
#include "FuzzTarget.h"
#include "model/flXmlParser.h"

#include <cstddef>
#include <cstdint>

FL_FUZZ_TARGET(xml)
{
    TXmlParser p;
    p.LoadFromBytes(QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    TXmlParser again;
    again.LoadText(p.GetText());
    return 0;
}
