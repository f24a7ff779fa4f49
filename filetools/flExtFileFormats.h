#pragma once
// The external encrypted files: ".frde" (zlib at the fastest level, then the ECB stream under the
// LMD key of the password), the ".frdz" archive (the ECB stream of a zip archive) and the payload
// of a self-decrypting program (the ECB stream of the marker followed by the ECB stream of the
// file). Every output goes to a 0600 file beside its target (fl::AtomicFileWriter) and is renamed
// over it only when it is complete; the plain zip lives in a 0700 folder and is wiped on every path.
#include "model/FileFunctions.h"
#include "model/flKeyTypes.h"
#include "platform/flExceptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QIODevice;
class QTemporaryDir;

// A ".frde" whose data does not inflate or whose cipher stream fails its final block: a wrong
// password or a damaged file.
FL_DECLARE_EXCEPTION(EExtWrongPassword, Exception)

namespace fl {

// The 32-byte key of a password (the caller trims).
TKey256 ExtFileKey(const QString& password);
// Refuses (Exception with a clear text) a password with characters the ANSI code page cannot
// hold: they would all turn into "?" and the key would be far weaker than it looks.
void CheckEncryptionPassword(const QString& password);

// Progress of a long step: processed bytes; returns true to abort (then EAbort is raised).
using TExtProgress = std::function<bool(int64_t processed)>;

// zlib at the fastest level of a whole file into memory, in chunks of 65,535 bytes; each chunk
// reports through progress.
QByteArray CompressFileToMemory(const QString& source, const TExtProgress& progress = {});
// ".frde" of the source into an open device.
void EncryptFrde(const QString& source, QIODevice& target, const TKey256& key, const TExtProgress& progress = {});
// Decrypts a ".frde" (read whole into memory) and inflates it into target. A stream shorter than
// one block raises "Invalid file format."; other data that does not decrypt and inflate raises
// EExtWrongPassword.
void DecryptFrde(const QString& source, QIODevice& target, const TKey256& key, const TExtProgress& progress = {});

// The payload resource of a self-decrypting program: E(K, marker + E(K, plain)).
QByteArray MakeStubPayload(const QByteArray& plain, const TKey256& key);
// The finished stub from a program's "DUMMY_EXE" resource; raises when there is none.
QByteArray ReadStubImage(const QString& programFile);
// The plain zip of one run: a file named "frdz….zip" in a private 0700 folder; wiped with zeros
// and removed with its folder when the object goes.
class TTempZip {
public:
    TTempZip();
    ~TTempZip();
    TTempZip(const TTempZip&) = delete;
    TTempZip& operator=(const TTempZip&) = delete;
    const QString& fileName() const { return FFileName; }
    // Wipes the file now (also done by the destructor).
    void Erase();

private:
    std::unique_ptr<QTemporaryDir> FDir;
    QString FFileName;
};

// Builds a zip of files (full paths below root), each deflated under its path relative to root
// with "/" separators. perFile runs before each file and returns true to abort.
void BuildZip(const QString& zipFile, const QString& root, const QStringList& files,
              const std::function<bool(const QString& file)>& perFile = {});

// How an existing target of an extracted member is handled: true to overwrite it.
using TExtractOverwrite = std::function<bool(const QString& target)>;
// Extracts every member below root. Every name is checked first: an absolute name, a ".." part,
// a "\", a drive prefix or a link member refuses the whole archive (Exception) before anything
// is written; a folder on the way that is a symbolic link is refused too. Each member goes
// through a 0600 file beside its target. Returns the number of members written.
int ExtractZip(const QString& zipFile, const QString& root, const TExtractOverwrite& overwrite,
               const std::function<bool()>& abort = {});

} // namespace fl
