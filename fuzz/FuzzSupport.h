#pragma once
// Small helpers the targets share: the input as Qt bytes, scratch files for readers that take a
// file name, and the database round trip.
#include "FuzzTarget.h"
#include "model/FileFunctions.h"
#include "model/flComponentStream.h"
#include "model/flLegacyFile.h"
#include "model/flPassFile.h"
#include "model/flPropertyTables.h"
#include "platform/flExceptions.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

namespace fl::fuzz {

inline QByteArray Bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The fixed key the targets open and save with.
inline TKey256 FixedKey()
{
    TKey256 key{};
    for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(i * 7 + 1);
    return key;
}

// A file of that name in a folder of this process, holding the bytes. In memory where the
// system offers it, as the writers flush every file to disk.
inline QString ScratchFile(const QString& name, const QByteArray& bytes)
{
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isDir() ? QStringLiteral("/dev/shm/flfuzz-XXXXXX")
                                                                             : QString());
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) Broken();
    return path;
}

// A clear container without the time of saving that its header carries.
inline QByteArray WithoutSaveTime(QByteArray container)
{
    const qsizetype header = container.indexOf("</header>");
    const qsizetype from = container.indexOf("<datetime>");
    const qsizetype to = container.indexOf("</datetime>", from);
    if (from >= 0 && to > from && to < header) container.remove(from, to - from);
    return container;
}

// The clear container read into a database (as the program opens one) and saved again.
inline QByteArray Resave(const QByteArray& container)
{
    const TKey256 key = FixedKey();
    TPassFile db;
    db.LoadFromBytes(container, key);
    db.Loaded();
    return db.SaveToBytes(false, key);
}

// A database that was read must save, and once a reading has filled in what a load fills by
// rule (the time of now for dates a file does not carry), saving and reading must give the same
// bytes (but for the time of saving).
inline void CheckDatabaseRoundTrip(const TPassFile& db)
{
    const QByteArray settled = Resave(db.SaveToBytes(false, FixedKey()));
    Check(WithoutSaveTime(Resave(settled)) == WithoutSaveTime(settled));
}

// The database object as the component stream the legacy file carries inside its ciphers.
inline QByteArray ComponentStreamOf(TPassFile& db)
{
    QByteArray out;
    fl::dfm::TComponentWriter w(out);
    w.WriteSignature();
    w.WriteComponentStart(QStringLiteral("TPassFile"));
    WriteObjectProps(w, PassFileTable(), &db);
    w.WriteListEnd();
    w.WriteListEnd();
    return out;
}

// The database as a legacy file under the fixed key.
inline QByteArray LegacyFileOf(TPassFile& db)
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    SaveLegacyPassFile(b, FixedKey(), db);
    return out;
}

} // namespace fl::fuzz
