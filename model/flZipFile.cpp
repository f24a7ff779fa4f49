#include "model/flZipFile.h"

#include "platform/flAnsi.h"
#include "platform/flFileUtils.h"

#include <QFile>
#include <QFileInfo>
#include <zip.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr int64_t kStep = 1024 * 1024;

QString ZipErrorText(int code)
{
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    QString text = QString::fromUtf8(zip_error_strerror(&err));
    zip_error_fini(&err);
    return text;
}

// A malloc'ed copy that libzip frees with the source.
zip_source_t* BufferSource(const QByteArray& bytes)
{
    zip_error_t err;
    zip_error_init(&err);
    void* copy = nullptr;
    if (!bytes.isEmpty()) {
        copy = std::malloc(size_t(bytes.size()));
        if (!copy) throw EZipException(QStringLiteral("Out of memory."));
        std::memcpy(copy, bytes.constData(), size_t(bytes.size()));
    }
    zip_source_t* src = zip_source_buffer_create(copy, zip_uint64_t(bytes.size()), copy ? 1 : 0, &err);
    if (!src) {
        std::free(copy);
        QString text = QString::fromUtf8(zip_error_strerror(&err));
        zip_error_fini(&err);
        throw EZipException(text);
    }
    return src;
}

} // namespace

TZipArchive::TZipArchive(const QString& fileName, TOpenMode mode) : FFileName(fileName), FMode(mode)
{
    if (mode == zmRead) {
        QFile f(fileName);
        if (!f.exists()) throw EZipException(QStringLiteral("Cannot open file \"%1\".").arg(fileName));
        int errorCode = 0;
        FZip = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &errorCode);
        if (!FZip) throw EZipException(QStringLiteral("%1: %2").arg(fileName, ZipErrorText(errorCode)));
        return;
    }
    QByteArray bytes;
    if (mode == zmModify && QFileInfo::exists(fileName)) {
        QFile f(fileName);
        if (!f.open(QIODevice::ReadOnly)) throw EZipException(QStringLiteral("Cannot open file \"%1\".").arg(fileName));
        bytes = f.readAll();
    }
    FSource = BufferSource(bytes);
    zip_error_t err;
    zip_error_init(&err);
    FZip = zip_open_from_source(FSource, bytes.isEmpty() ? ZIP_CREATE | ZIP_TRUNCATE : 0, &err);
    if (!FZip) {
        QString text = QString::fromUtf8(zip_error_strerror(&err));
        zip_error_fini(&err);
        zip_source_free(FSource);
        FSource = nullptr;
        throw EZipException(QStringLiteral("%1: %2").arg(fileName, text));
    }
    zip_source_keep(FSource); // the bytes are read back after zip_close
}

TZipArchive::TZipArchive(const QByteArray& bytes) : FMode(zmRead)
{
    zip_source_t* src = BufferSource(bytes);
    zip_error_t err;
    zip_error_init(&err);
    FZip = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!FZip) {
        QString text = QString::fromUtf8(zip_error_strerror(&err));
        zip_error_fini(&err);
        zip_source_free(src);
        throw EZipException(text);
    }
}

TZipArchive::~TZipArchive()
{
    if (FZip) zip_discard(FZip);
    if (FSource) zip_source_free(FSource);
}

void TZipArchive::Fail(const QString& what) const
{
    QString text = FZip ? QString::fromUtf8(zip_strerror(FZip)) : QString();
    throw EZipException(text.isEmpty() ? what : what + QStringLiteral(": ") + text);
}

int TZipArchive::Count() const
{
    const zip_int64_t n = zip_get_num_entries(FZip, 0);
    return n < 0 ? 0 : int(qMin<zip_int64_t>(n, INT32_MAX));
}

QByteArray TZipArchive::RawName(int index) const
{
    const char* name = zip_get_name(FZip, zip_uint64_t(index), ZIP_FL_ENC_RAW);
    if (!name) Fail(QStringLiteral("Invalid archive member"));
    return QByteArray(name);
}

QString TZipArchive::Name(int index) const
{
    return fl::FromAnsi(RawName(index));
}

int TZipArchive::IndexOf(const QString& name) const
{
    const zip_int64_t i = zip_name_locate(FZip, name.toLatin1().constData(), ZIP_FL_ENC_RAW);
    return i < 0 ? -1 : int(i);
}

int64_t TZipArchive::UncompressedSize(int index) const
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(FZip, zip_uint64_t(index), 0, &st) != 0) Fail(QStringLiteral("Invalid archive member"));
    return (st.valid & ZIP_STAT_SIZE) ? int64_t(st.size) : 0;
}

QByteArray TZipArchive::Read(int index, int64_t maxSize) const
{
    zip_file_t* f = zip_fopen_index(FZip, zip_uint64_t(index), 0);
    if (!f) Fail(QStringLiteral("Cannot read archive member"));
    QByteArray out;
    // Never trust the stored size for the allocation: grow as data really arrives.
    for (;;) {
        int64_t want = kStep;
        if (maxSize >= 0) want = qMin<int64_t>(want, maxSize - out.size());
        if (want <= 0) break;
        const qsizetype old = out.size();
        out.resize(old + qsizetype(want));
        const zip_int64_t got = zip_fread(f, out.data() + old, zip_uint64_t(want));
        if (got < 0) {
            QString text = QString::fromUtf8(zip_file_strerror(f));
            zip_fclose(f);
            throw EZipException(QStringLiteral("Cannot read archive member: ") + text);
        }
        out.resize(old + qsizetype(got));
        if (got == 0) break;
    }
    zip_fclose(f);
    return out;
}

QByteArray TZipArchive::Read(const QString& name, int64_t maxSize) const
{
    const int i = IndexOf(name);
    if (i < 0) throw EZipException(QStringLiteral("File \"%1\" not found in the archive.").arg(name));
    return Read(i, maxSize);
}

void TZipArchive::Delete(int index)
{
    if (zip_delete(FZip, zip_uint64_t(index)) != 0) Fail(QStringLiteral("Cannot delete archive member"));
}

void TZipArchive::Add(const QByteArray& rawName, const QByteArray& data, bool deflate)
{
    if (FMode == zmRead) throw EZipException(QStringLiteral("The archive is open for reading."));
    // No copy of the data: a shared reference is kept until Commit (large documents would
    // otherwise sit in memory twice more).
    FPending.push_back(data);
    const QByteArray& kept = FPending.back();
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(kept.isEmpty() ? nullptr : kept.constData(),
                                                 zip_uint64_t(kept.size()), 0, &err);
    if (!src) {
        FPending.pop_back();
        QString text = QString::fromUtf8(zip_error_strerror(&err));
        zip_error_fini(&err);
        throw EZipException(text);
    }
    zip_error_fini(&err);
    // CP437 keeps the name's bytes as they are, without the UTF-8 flag.
    const zip_int64_t i = zip_file_add(FZip, rawName.constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_CP437);
    if (i < 0) {
        zip_source_free(src);
        Fail(QStringLiteral("Cannot add archive member"));
    }
    if (zip_set_file_compression(FZip, zip_uint64_t(i), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0)
        Fail(QStringLiteral("Cannot add archive member"));
}

QByteArray TZipArchive::EmptyArchive()
{
    QByteArray eocd(22, '\0');
    std::memcpy(eocd.data(), "PK\x05\x06", 4);
    return eocd;
}

void TZipArchive::Commit()
{
    if (FMode == zmRead) return;
    if (zip_close(FZip) != 0) Fail(QStringLiteral("Cannot write archive"));
    FZip = nullptr;
    FPending.clear();
    // The new archive goes from libzip's buffer straight to the file, without another copy.
    fl::AtomicFileWriter writer(FFileName, true);
    qint64 written = 0;
    if (zip_source_open(FSource) == 0) {
        zip_int64_t got;
        char buf[65536];
        while ((got = zip_source_read(FSource, buf, sizeof buf)) > 0) {
            if (writer.device().write(buf, got) != got) {
                const QString why = writer.device().errorString();
                zip_source_close(FSource);
                writer.cancel();
                throw EZipException(QStringLiteral("Cannot write file \"%1\". %2").arg(FFileName, why));
            }
            written += got;
        }
        zip_source_close(FSource);
    }
    zip_source_free(FSource);
    FSource = nullptr;
    // libzip removes an archive that has no members; the container keeps an empty one.
    if (written == 0) {
        const QByteArray empty = EmptyArchive();
        if (writer.device().write(empty) != empty.size()) {
            writer.cancel();
            throw EZipException(QStringLiteral("Cannot write file \"%1\".").arg(FFileName));
        }
    }
    writer.commit();
}
