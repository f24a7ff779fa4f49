/*
 * Reads and writes zip archives through libzip, which gets at the data through callbacks. A
 * writable archive sits on ContainerSourceCallback, which reads the old file and sends the new one
 * to an atomic writer; members come either from kept byte arrays or from GeneratedSourceCallback,
 * which calls a reader function on demand. Adding a member only registers its source, and the data
 * is read when Commit calls zip_close. The container state must therefore outlive the libzip
 * handles, and pending buffers must stay until the close has succeeded. The callbacks record
 * failures as libzip error codes, which the class turns into EZipException.
 */
#include "model/flZipFile.h"
#include "platform/flLanguageData.h"

#include "platform/flAnsi.h"
#include "platform/flFileUtils.h"

#include <QFile>
#include <QFileInfo>
#include <zip.h>

#include <cstdlib>
#include <memory>
#include <cstring>

namespace {

constexpr int64_t kStep = 1024 * 1024;

// The error's text; the error is finished with.
QString TakeErrorText(zip_error_t& err)
{
    // The string belongs to the error object, so it is copied before zip_error_fini releases it.
    QString text = QString::fromUtf8(zip_error_strerror(&err));
    zip_error_fini(&err);
    return text;
}

QString ZipErrorText(int code)
{
    // zip_open reports a bare integer, so an error object is built around it just to obtain the
    // text.
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    return TakeErrorText(err);
}

// A malloc'ed copy that libzip frees with the source.
zip_source_t* BufferSource(const QByteArray& bytes)
{
    zip_error_t err;
    zip_error_init(&err);
    void* copy = nullptr;
    // Empty input skips malloc, because malloc(0) may return null and would look like running out
    // of memory. libzip accepts a null buffer of length 0.
    if (!bytes.isEmpty()) {
        copy = std::malloc(size_t(bytes.size()));
        if (!copy) throw EZipException(QStringLiteral("Out of memory."));
        std::memcpy(copy, bytes.constData(), size_t(bytes.size()));
    }
    // The flag 1 makes libzip release the copy with free(), which is why it must come from malloc.
    zip_source_t* src = zip_source_buffer_create(copy, zip_uint64_t(bytes.size()), copy ? 1 : 0, &err);
    if (!src) {
        // Ownership passes only when the source is created, so on failure the copy is still ours
        // to free.
        std::free(copy);
        throw EZipException(TakeErrorText(err));
    }
    return src;
}

// The container file as a libzip source: reads the existing file, writes the new archive through
// an atomic writer (a 0600 temporary file beside it, flushed, then renamed over it).
struct TContainerSource {
    // With keepContent false, or when the file is missing, Exists stays false and Size stays 0, so
    // libzip sees an empty source even if an old file is on disk.
    TContainerSource(const QString& fileName, bool keepContent) : FileName(fileName)
    {
        zip_error_init(&Error);
        if (keepContent && QFileInfo::exists(fileName)) {
            In.setFileName(fileName);
            if (!In.open(QIODevice::ReadOnly))
                throw EZipException(LangText("Model", "txtCannotOpen").arg(fileName));
            Exists = true;
            Size = In.size();
        }
    }
    ~TContainerSource() { zip_error_fini(&Error); }

    // Returns -1, the failure value of a source callback, so a case can report and leave in one
    // statement. Why is replaced only by a non-empty text, so a later failure without text does
    // not wipe the explanation Commit shows.
    zip_int64_t Fail(int code, const QString& why = {})
    {
        zip_error_set(&Error, code, 0);
        if (!why.isEmpty()) Why = why;
        return -1;
    }

    QString FileName;
    QFile In;
    bool Exists = false;
    int64_t Size = 0;
    // Read position only; the write position is that of the device in Out.
    int64_t Pos = 0;
    // Set between BEGIN_WRITE and the commit or rollback; the write commands fail with
    // ZIP_ER_INTERNAL when it is null.
    std::unique_ptr<fl::AtomicFileWriter> Out;
    // Written and Removed tell Commit afterwards what zip_close did with the container.
    bool Written = false;
    bool Removed = false;
    QString Why;
    zip_error_t Error;
};

zip_int64_t ContainerSourceCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto* s = static_cast<TContainerSource*>(userdata);
    switch (cmd) {
    // Tells libzip which commands it may send. The list must agree with the cases below, and -1
    // ends the variable arguments.
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                                              ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
                                              ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, ZIP_SOURCE_SUPPORTS, -1);
    case ZIP_SOURCE_OPEN:
        s->Pos = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        // Returning 0 means end of data, which is also the answer for a container that does not
        // exist yet.
        if (!s->Exists || s->Pos >= s->Size) return 0;
        // Never asks beyond the size taken at opening: with Size 1000, Pos 900 and len 4096 it
        // reads 100 bytes.
        const qint64 want = qint64(qMin<zip_uint64_t>(len, zip_uint64_t(s->Size - s->Pos)));
        if (!s->In.seek(s->Pos)) return s->Fail(ZIP_ER_SEEK);
        const qint64 got = s->In.read(static_cast<char*>(data), want);
        if (got < 0) return s->Fail(ZIP_ER_READ, s->In.errorString());
        s->Pos += got;
        return got;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        // The macro checks that len can hold the structure; otherwise it sets the error and
        // returns null.
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s->Error);
        if (!st) return -1;
        zip_stat_init(st);
        st->size = zip_uint64_t(s->Size);
        // Only fields flagged in valid count for libzip, so the size would be ignored without this
        // bit.
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->Error, data, len);
    case ZIP_SOURCE_FREE:
        // Commit keeps the source alive through its own reference.
        return 0;
    case ZIP_SOURCE_SEEK: {
        // Turns the offset and its origin into an absolute position, and gives a negative result
        // when that would fall outside 0..Size.
        const zip_int64_t to = zip_source_seek_compute_offset(zip_uint64_t(s->Pos), zip_uint64_t(s->Size), data, len,
                                                              &s->Error);
        if (to < 0) return -1;
        s->Pos = to;
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return s->Pos;
    case ZIP_SOURCE_BEGIN_WRITE:
        // A C++ exception must not travel through libzip's C frames, so it is turned into an error
        // code, with the message kept in Why.
        try {
            s->Out = std::make_unique<fl::AtomicFileWriter>(s->FileName, true);
        } catch (const Exception& e) {
            return s->Fail(ZIP_ER_TMPOPEN, e.Message());
        }
        return 0;
    case ZIP_SOURCE_WRITE: {
        if (!s->Out) return s->Fail(ZIP_ER_INTERNAL);
        const qint64 put = s->Out->device().write(static_cast<const char*>(data), qint64(len));
        // A short write counts as a failure too, since the new archive would be missing bytes.
        if (put != qint64(len)) return s->Fail(ZIP_ER_WRITE, s->Out->device().errorString());
        return put;
    }
    case ZIP_SOURCE_SEEK_WRITE: {
        if (!s->Out) return s->Fail(ZIP_ER_INTERNAL);
        auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &s->Error);
        if (!args) return -1;
        QFile& f = s->Out->device();
        // Stays 0 for SEEK_SET, so the offset is then absolute. With SEEK_END, a file of 500 bytes
        // and offset -22 leads to 478.
        int64_t base = 0;
        if (args->whence == SEEK_CUR) base = f.pos();
        else if (args->whence == SEEK_END) base = f.size();
        const int64_t to = base + args->offset;
        if (to < 0 || !f.seek(to)) return s->Fail(ZIP_ER_SEEK);
        return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
        if (!s->Out) return s->Fail(ZIP_ER_INTERNAL);
        return s->Out->device().pos();
    case ZIP_SOURCE_COMMIT_WRITE:
        if (!s->Out) return s->Fail(ZIP_ER_INTERNAL);
        try {
            s->Out->commit();
        } catch (const Exception& e) {
            // Drops the writer after a failed commit, so later write commands find no
            // half-finished state.
            s->Out.reset();
            return s->Fail(ZIP_ER_RENAME, e.Message());
        }
        s->Out.reset();
        s->Written = true;
        return 0;
    case ZIP_SOURCE_ROLLBACK_WRITE:
        // The writer may be absent, for example when BEGIN_WRITE itself failed.
        if (s->Out) s->Out->cancel();
        s->Out.reset();
        return 0;
    case ZIP_SOURCE_REMOVE:
        // Only notes the request and leaves the file in place; Commit then replaces it with an
        // empty archive.
        s->Removed = true;
        return 0;
    default:
        return s->Fail(ZIP_ER_OPNOTSUPP);
    }
}

// A member made as libzip reads it, of a size known beforehand (as a buffer's is).
struct TGeneratedSource {
    // Called from inside zip_close, so whatever it captures has to stay valid until then.
    TZipArchive::TMemberReader Read;
    int64_t Size = 0;
    int64_t Pos = 0;
    time_t MTime = 0;
    zip_error_t Error;
};

zip_int64_t GeneratedSourceCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto* s = static_cast<TGeneratedSource*>(userdata);
    switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
    case ZIP_SOURCE_OPEN:
        // Rewinding on each open lets libzip go through the member more than once.
        s->Pos = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        // Cuts the request to what is left of the announced size, so Read is not asked for bytes
        // past the end.
        const int64_t n = int64_t(qMin<zip_uint64_t>(len, zip_uint64_t(s->Size - s->Pos)));
        if (n <= 0) return 0;
        try {
            s->Read(s->Pos, static_cast<char*>(data), n);
        } catch (...) {
            zip_error_set(&s->Error, ZIP_ER_INTERNAL, 0);
            return -1;
        }
        s->Pos += n;
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s->Error);
        if (!st) return -1;
        zip_stat_init(st);
        st->mtime = s->MTime;
        st->size = zip_uint64_t(s->Size);
        // The data is stored as it is, so both sizes are equal and libzip knows them before
        // reading a byte.
        st->comp_size = st->size;
        st->comp_method = ZIP_CM_STORE;
        st->encryption_method = ZIP_EM_NONE;
        // Names exactly the fields filled in above; the checksum is not among them, as it is
        // unknown before the data has been made.
        st->valid = ZIP_STAT_MTIME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD |
                    ZIP_STAT_ENCRYPTION_METHOD;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->Error, data, len);
    case ZIP_SOURCE_FREE:
        // The source owns its state, and this last command is where it is destroyed; nothing may
        // touch s afterwards.
        zip_error_fini(&s->Error);
        delete s;
        return 0;
    default:
        zip_error_set(&s->Error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

TZipArchive::TZipArchive(const QString& fileName, TOpenMode mode) : FFileName(fileName), FMode(mode)
{
    if (mode == zmRead) {
        QFile f(fileName);
        // Checked first so that a missing file gives the translated message instead of libzip's
        // wording.
        if (!f.exists()) throw EZipException(LangText("Model", "txtCannotOpen").arg(fileName));
        int errorCode = 0;
        FZip = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &errorCode);
        if (!FZip) throw EZipException(QStringLiteral("%1: %2").arg(fileName, ZipErrorText(errorCode)));
        return;
    }
    // The archive reads its file where it lies and writes the new one straight to a temporary
    // file beside it, so neither the old nor the new container is ever held in memory.
    auto* state = new TContainerSource(fileName, mode == zmModify);
    zip_error_t err;
    zip_error_init(&err);
    FSource = zip_source_function_create(ContainerSourceCallback, state, &err);
    if (!FSource) {
        // No source took the state over, so it is deleted here.
        delete state;
        throw EZipException(QStringLiteral("%1: %2").arg(fileName, TakeErrorText(err)));
    }
    // Held by the archive because the callback's FREE command does not delete it, and Commit reads
    // its flags after libzip is done.
    FState = state;
    // An existing file is opened as an archive and must be a valid one. In the other cases,
    // zmCreate over an old file included, the archive starts without members.
    FZip = zip_open_from_source(FSource, state->Exists ? 0 : ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!FZip) {
        QString text = TakeErrorText(err);
        // zip_open_from_source takes the source over only on success, so after a failure it must
        // be released here.
        zip_source_free(FSource);
        FSource = nullptr;
        throw EZipException(QStringLiteral("%1: %2").arg(fileName, text));
    }
    zip_source_keep(FSource); // Commit asks it whether libzip wrote or removed the archive
}

TZipArchive::TZipArchive(const QByteArray& bytes) : FMode(zmRead)
{
    // The source works on its own copy, so the caller may change or drop bytes while the archive
    // is open.
    zip_source_t* src = BufferSource(bytes);
    zip_error_t err;
    zip_error_init(&err);
    FZip = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!FZip) {
        QString text = TakeErrorText(err);
        zip_source_free(src);
        throw EZipException(text);
    }
}

TZipArchive::~TZipArchive()
{
    // The order matters: discarding the archive and releasing the source can still call the
    // callback, which uses the state, so the state goes last. After a successful Commit FZip is
    // null and only the other two remain.
    if (FZip) zip_discard(FZip);
    if (FSource) zip_source_free(FSource);
    delete static_cast<TContainerSource*>(FState);
}

void TZipArchive::Fail(const QString& what) const
{
    // Adds the archive's latest libzip error, so call it right after the failing operation, before
    // another call changes that error.
    QString text = FZip ? QString::fromUtf8(zip_strerror(FZip)) : QString();
    throw EZipException(text.isEmpty() ? what : what + QStringLiteral(": ") + text);
}

int TZipArchive::Count() const
{
    const zip_int64_t n = zip_get_num_entries(FZip, 0);
    // libzip gives -1 for a null archive, as after Commit, and that is reported as no members.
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
    // Compares raw stored bytes with the Latin-1 form of the name, the same form in which the
    // QString overload of Add stores it.
    const zip_int64_t i = zip_name_locate(FZip, name.toLatin1().constData(), ZIP_FL_ENC_RAW);
    return i < 0 ? -1 : int(i);
}

QByteArray TZipArchive::Read(int index, int64_t maxSize) const
{
    zip_file_t* f = zip_fopen_index(FZip, zip_uint64_t(index), 0);
    if (!f) Fail(QStringLiteral("Cannot read archive member"));
    QByteArray out;
    // Never trust the stored size for the allocation: grow as data really arrives.
    for (;;) {
        int64_t want = kStep;
        // With maxSize 1500000 the steps are 1048576 and 451424 bytes, then want is 0 and the loop
        // ends. A maxSize of 0 gives an empty result.
        if (maxSize >= 0) want = qMin<int64_t>(want, maxSize - out.size());
        if (want <= 0) break;
        const qsizetype old = out.size();
        out.resize(old + qsizetype(want));
        const zip_int64_t got = zip_fread(f, out.data() + old, zip_uint64_t(want));
        if (got < 0) {
            // The text belongs to the open member, so it is copied before zip_fclose.
            QString text = QString::fromUtf8(zip_file_strerror(f));
            zip_fclose(f);
            throw EZipException(QStringLiteral("Cannot read archive member: ") + text);
        }
        // The buffer grew by the full step; this cuts it back to the bytes that arrived, so
        // out.size() is again the amount read.
        out.resize(old + qsizetype(got));
        if (got == 0) break;
    }
    zip_fclose(f);
    return out;
}

QByteArray TZipArchive::Read(const QString& name, int64_t maxSize) const
{
    const int i = IndexOf(name);
    if (i < 0) throw EZipException(LangText("Model", "txtNotInArchive").arg(name));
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
    // The flag 0 leaves the bytes in our ownership. Growth of FPending moves the QByteArray
    // objects but not their heap data, so the pointer stays valid, and a caller changing its own
    // array detaches from this one.
    zip_source_t* src = zip_source_buffer_create(kept.isEmpty() ? nullptr : kept.constData(),
                                                 zip_uint64_t(kept.size()), 0, &err);
    if (!src) {
        // Nothing refers to the kept bytes when no source was made.
        FPending.pop_back();
        throw EZipException(TakeErrorText(err));
    }
    zip_error_fini(&err);
    AddSource(rawName, src, deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE);
}

void TZipArchive::AddGenerated(const QByteArray& rawName, int64_t size, TMemberReader read)
{
    if (FMode == zmRead) throw EZipException(QStringLiteral("The archive is open for reading."));
    auto* state = new TGeneratedSource;
    state->Read = std::move(read);
    state->Size = size;
    state->MTime = time(nullptr);
    zip_error_init(&state->Error);
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_function_create(GeneratedSourceCallback, state, &err);
    if (!src) {
        // Without a source the FREE command will never come, so the state is taken down by hand.
        zip_error_fini(&state->Error);
        delete state;
        throw EZipException(TakeErrorText(err));
    }
    zip_error_fini(&err);
    // Always stored, which matches the method and sizes GeneratedSourceCallback reports.
    AddSource(rawName, src, ZIP_CM_STORE);
}

void TZipArchive::AddSource(const QByteArray& rawName, zip_source* src, int32_t method)
{
    // CP437 keeps the name's bytes as they are, without the UTF-8 flag.
    const zip_int64_t i = zip_file_add(FZip, rawName.constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_CP437);
    if (i < 0) {
        // The archive owns the source only once it was added. For a generated member this call
        // also runs FREE, which deletes its state.
        zip_source_free(src);
        Fail(QStringLiteral("Cannot add archive member"));
    }
    // From here the archive owns the source, so a failure only raises. Level 0 selects the
    // method's default level.
    if (zip_set_file_compression(FZip, zip_uint64_t(i), method, 0) != 0)
        Fail(QStringLiteral("Cannot add archive member"));
}

QByteArray TZipArchive::EmptyArchive()
{
    // An end of central directory record alone: the signature and 18 zero bytes, meaning no
    // entries, zero offsets and no comment.
    QByteArray eocd(22, '\0');
    std::memcpy(eocd.data(), "PK\x05\x06", 4);
    return eocd;
}

void TZipArchive::Commit()
{
    if (FMode == zmRead) return;
    auto* state = static_cast<TContainerSource*>(FState);
    // All the writing happens in this call: libzip reads the old container and the added members
    // and sends the result through the write commands of ContainerSourceCallback.
    if (zip_close(FZip) != 0) {
        // The archive stays open and unchanged; the destructor discards it.
        const QString why = state->Why;
        // why is filled when a container command failed with a system or writer message; other
        // failures get the general text.
        throw EZipException(why.isEmpty() ? QStringLiteral("Cannot write archive \"%1\".").arg(FFileName)
                                          : LangText("Model", "txtCannotWriteFile").arg(FFileName, why));
    }
    // A successful zip_close has freed the archive, so the destructor must not discard it again.
    FZip = nullptr;
    // The sources pointed into these buffers until the close, so they can be dropped only now.
    FPending.clear();
    // libzip removes an archive that has no members, and writes nothing for a new one without
    // members; the container keeps an empty archive.
    if (state->Removed || (!state->Exists && !state->Written)) {
        // A zmCreate archive without members gets here with Exists and Written both false. An
        // unchanged existing archive does not, so its file is left alone.
        fl::AtomicFileWriter writer(FFileName, true);
        const QByteArray empty = EmptyArchive();
        if (writer.device().write(empty) != empty.size()) {
            writer.cancel();
            throw EZipException(LangText("Model", "txtCannotWrite").arg(FFileName));
        }
        writer.commit();
    }
}
