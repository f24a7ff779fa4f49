/*
 * Gives the exchange tests date values, a fixed locale and byte arrays to compare. A test sets the
 * locale first, then builds its document and takes the bytes from a memory buffer. Input files
 * come from the fixture folder or are written into a temporary one.
 */
#pragma once
#include "platform/flDateTime.h"
#include "exchange/Writer.XML.FerrolockKeep.h"
#include "exchange/flFormatSettings.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Whole days plus the time as a fraction of a day: hour 12 adds 0.5.
inline double Serial(int y, int m, int d, int h = 0, int n = 0, int s = 0)
{
    double date = 0, time = 0;
    fl::TryEncodeDate(y, m, d, date);
    fl::TryEncodeTime(h, n, s, 0, time);
    return date + time;
}

inline QByteArray SaveWriter(const IFerrolockKeepXMLPtr& xml)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    xml->SaveToStream(&buffer);
    return buffer.data();
}

// Fixes the user's locale for a test and restores it afterwards.
class LocaleScope {
public:
    explicit LocaleScope(const char* name) { exch::SetUserFormatSettings(exch::TFormatSettings::Create(QLatin1String(name))); }
    ~LocaleScope() { exch::ResetUserFormatSettings(); }
};

inline QString FixturePath(const QString& name)
{
    return QStringLiteral(FL_TEST_DATA_DIR "/exchange/") + name;
}

// Converter output for a file, as bytes.
template <class F>
QByteArray RunConverter(F convert, const QString& file)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    convert(file, &out);
    return out.data();
}

// The file is closed on return and lasts as long as dir does.
inline QString WriteTemp(QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}
