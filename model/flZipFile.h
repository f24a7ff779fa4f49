#pragma once
// Zip archives of the ".frle" container through libzip. Members are read whole into memory;
// a writable archive reads its file in place and on Commit writes the new archive to a temporary
// file that replaces it atomically, so a failed save never leaves a half-written container behind.
#include "platform/flExceptions.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

struct zip;
struct zip_source;

// Errors of the zip layer: not an archive, missing member, damaged member data.
FL_DECLARE_EXCEPTION(EZipException, Exception)

class TZipArchive {
public:
    enum TOpenMode {
        zmRead,   // an existing archive, read only
        zmModify, // an existing archive (created when the file is missing), changed in memory
        zmCreate, // a new, empty archive that replaces the file on Commit
    };
    TZipArchive(const QString& fileName, TOpenMode mode);
    // An archive held in memory, read only.
    explicit TZipArchive(const QByteArray& bytes);
    ~TZipArchive();
    TZipArchive(const TZipArchive&) = delete;
    TZipArchive& operator=(const TZipArchive&) = delete;

    int Count() const;
    // The name's bytes as stored, and as text in the ANSI code page.
    QByteArray RawName(int index) const;
    QString Name(int index) const;
    // Index of the member of that exact name, or -1.
    int IndexOf(const QString& name) const;
    // The member's content, read in 1 MiB steps. More than maxSize bytes (when >= 0) is cut off.
    QByteArray Read(int index, int64_t maxSize = -1) const;
    // Reads the member of that name; a missing member raises EZipException.
    QByteArray Read(const QString& name, int64_t maxSize = -1) const;

    void Delete(int index);
    // Adds (or replaces) a member with raw name bytes; stored unless deflate is true.
    void Add(const QByteArray& rawName, const QByteArray& data, bool deflate = false);
    void Add(const QString& name, const QByteArray& data, bool deflate = false) { Add(name.toLatin1(), data, deflate); }
    // Adds (or replaces) a stored member of size bytes made while Commit writes it: read(from,
    // out, count) fills count bytes of the member from byte from on. Reads run in order from the
    // start and may start over; what read needs must live until Commit.
    using TMemberReader = std::function<void(int64_t from, char* out, int64_t count)>;
    void AddGenerated(const QByteArray& rawName, int64_t size, TMemberReader read);

    // Writes a changed archive over its file (atomically, mode 0600 for a new file) and closes it.
    // Without Commit a writable archive is discarded and the file stays as it was.
    void Commit();

    // Bytes of an archive without members.
    static QByteArray EmptyArchive();

private:
    [[noreturn]] void Fail(const QString& what) const;
    // Adds the source as member rawName with that compression method (a source it cannot add is freed).
    void AddSource(const QByteArray& rawName, zip_source* src, int32_t method);
    zip* FZip = nullptr;
    zip_source* FSource = nullptr;
    void* FState = nullptr; // the file behind a writable archive
    QString FFileName;
    TOpenMode FMode;
    // Members added since opening: libzip reads them only while Commit writes, so the archive
    // holds a (shared, not copied) reference to each until then.
    std::vector<QByteArray> FPending;
};
