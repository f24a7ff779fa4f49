#pragma once
// Durable file replacement: the stand-in for a write-through move over an existing file.
// Data goes to a temporary file beside the target, is flushed to disk, renamed over the target,
// and the folder entry is flushed too, so a crash leaves either the old or the new file whole.
#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <memory>

namespace fl {

// Writes data to path through a temporary file and a durable rename. A secret file is created
// with mode 0600 (also when it replaces an older file); otherwise an existing file keeps its mode.
// Failures raise EOSError (an Exception) naming the file and the reason in the active language.
// Every file the programs write for the user goes through this routine or the writer below;
// scripts/check-durable-writes.sh keeps other renames out of the tree.
void AtomicWriteFile(const QString& path, QByteArrayView data, bool secret = false);

// Moves a finished file over target durably (fsync source, rename, fsync folder). Both must be
// on the same file system, which holds for a temporary file made beside the target.
void ReplaceFileDurably(const QString& source, const QString& target);

// Tests only: called with stage 0 after the new file is flushed and before the rename, and with
// stage 1 right after the rename (so a test can end the process there). nullptr removes it.
void SetReplaceHook(void (*hook)(int stage));

// fsync of a folder, so that a rename inside it survives a crash.
void SyncDirectory(const QString& dirPath);

// Creates the folder and its missing parents; folders made here get mode 0700.
void EnsurePrivateDirectory(const QString& dirPath);

// Streaming form of AtomicWriteFile: write through device(), then commit(). Without commit()
// the temporary file is removed and the target stays untouched.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const QString& target, bool secret = false);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    QFile& device() { return *FFile; }
    const QString& tempPath() const { return FTempPath; }
    const QString& targetPath() const { return FTarget; }
    void commit();
    // Drops the temporary file; the target is left as it was.
    void cancel();

private:
    QString FTarget;
    QString FTempPath;
    std::unique_ptr<QFile> FFile;
    bool FDone = false;
};

} // namespace fl
