// The INI reader under the options file and the registry stand-in, on arbitrary bytes. An
// image that was read writes back byte for byte while nothing changed (UTF-16 after its damaged
// code units are mended once); a value written reads back the same after the image is written
// and read again.
#include "FuzzSupport.h"
#include "services/flIniFile.h"
#include "services/flRegistry.h"

FL_FUZZ_TARGET(ini)
{
    if (size < 1) return 0;
    const QByteArray bytes = fl::fuzz::Bytes(data + 1, size - 1);
    if (data[0] & 1) {
        // The registry stand-in opens its file, reads, writes and flushes.
        const QString path = fl::fuzz::ScratchFile(QStringLiteral("registry.ini"), bytes);
        try {
            {
                TFLRegistry reg(path);
                (void)reg.ReadString(QStringLiteral("Settings"), QStringLiteral("Language"), QString());
                (void)reg.ReadInteger(QString(), QStringLiteral("Version"), 0);
                reg.WriteString(QStringLiteral("Settings"), QStringLiteral("Path"), QStringLiteral("a=b;[c]"));
                reg.Flush();
            }
            TFLRegistry again(path);
            fl::fuzz::Check(again.ReadString(QStringLiteral("Settings"), QStringLiteral("Path"), QString()) ==
                            QStringLiteral("a=b;[c]"));
        } catch (const Exception&) {
        }
        return 0;
    }

    TFLIniFile ini;
    ini.SetBytes(bytes);
    const bool utf16 =
        ini.Encoding() == TFLIniFile::TEncoding::Utf16LE || ini.Encoding() == TFLIniFile::TEncoding::Utf16BE;
    if (utf16) {
        // UTF-16 lines are kept as text: damaged code units are mended once, then stay.
        TFLIniFile mended;
        mended.SetBytes(ini.Bytes());
        fl::fuzz::Check(mended.Bytes() == ini.Bytes());
    } else {
        fl::fuzz::Check(ini.Bytes() == bytes);
    }
    const QStringList sections = ini.ReadSections();
    for (const QString& section : sections) {
        for (const QString& key : ini.ReadSection(section)) {
            (void)ini.ReadString(section, key, QString());
            (void)ini.ReadInteger(section, key, 0);
        }
    }
    const QString section = sections.isEmpty() ? QStringLiteral("New") : sections.first();
    ini.WriteString(section, QStringLiteral(" key=with;odd[chars] "), QStringLiteral("value"));
    ini.WriteInteger(QStringLiteral("Added"), QStringLiteral("Count"), -17);
    TFLIniFile again;
    again.SetBytes(ini.Bytes());
    fl::fuzz::Check(again.ReadString(section, QStringLiteral(" key=with;odd[chars] "), QString()) ==
                    QStringLiteral("value"));
    fl::fuzz::Check(again.ReadInteger(QStringLiteral("Added"), QStringLiteral("Count"), 0) == -17);
    return 0;
}
