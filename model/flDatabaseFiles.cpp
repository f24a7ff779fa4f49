/*
 * Tells the kind of a database from its leading bytes, trying the binary signatures first and then
 * the root tag in the text. The file variant only opens the file and passes it on.
 */
#include "model/flDatabaseFiles.h"
#include "platform/flLanguageData.h"

#include "platform/flAnsi.h"
#include "platform/flExceptions.h"

#include <QFile>
#include <QIODevice>

TFileType DetectStreamFileType(QIODevice& stream)
{
    try {
        if (!stream.seek(0))
            return ftUnknown;
        char head[64] = {};
        const qint64 got = stream.read(head, sizeof head);
        // Rewinds before the result is checked, so a failed read also ends at the start.
        stream.seek(0);
        if (got < 0)
            return ftUnknown;
        const auto* b = reinterpret_cast<const unsigned char*>(head);
        if (b[0] == 0x50 && b[1] == 0x4B)
            return ftFRLE;
        // The legacy magic is read without regard to case ("frl File v.6.0" is version 6).
        if (b[0] == 0x0E && (b[1] == 'F' || b[1] == 'f'))
            return ftFRL;
        // A shorter stream leaves the rest of the buffer zero.
        const QString text = fl::FromAnsi(QByteArrayView(head, sizeof head));
        // Letter case alone separates the two text kinds; the 13 characters must fit in the 64
        // bytes, so the tag starts at offset 51 or earlier.
        if (text.contains(QLatin1String("<passwordfile")))
            return ftFRLD;
        if (text.contains(QLatin1String("<PASSWORDFILE")))
            return ftFRLX;
        return ftUnknown;
    } catch (...) {
        return ftUnknown;
    }
}

TFileType DetectFileType(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(LangText("Model", "txtCannotOpenFile").arg(fileName, f.errorString()));
    return DetectStreamFileType(f);
}
