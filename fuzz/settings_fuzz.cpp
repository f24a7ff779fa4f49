// The encrypted settings container (".appdata") on arbitrary bytes: the first byte chooses the
// whole file (48-byte header, key derivation and cipher) or the decrypted XML body alone. What
// was applied builds XML that applies to a fresh container and builds the same XML.
#include "FuzzSupport.h"
#include "services/flSettingsContainer.h"

#include <QBuffer>

FL_FUZZ_TARGET(settings)
{
    if (size < 1) return 0;
    QByteArray rest = fl::fuzz::Bytes(data + 1, size - 1);
    TSettingsContainer settings;
    try {
        if (data[0] & 1) {
            settings.ApplyXml(rest);
        } else {
            QBuffer b(&rest);
            b.open(QIODevice::ReadOnly);
            settings.LoadFromStream(b);
        }
    } catch (const Exception&) {
        return 0;
    }
    const QByteArray xml = settings.BuildXml();
    TSettingsContainer again;
    again.ApplyXml(xml);
    fl::fuzz::Check(again.BuildXml() == xml);
    return 0;
}
