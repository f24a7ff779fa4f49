#pragma once
// The file tools program's command line and list file, and the list of files it works on.
#include <QString>
#include <QStringList>
#include <cstdint>

namespace fl {

// Mode of the run: 0 none, 2 encrypt, 3 decrypt, 4 erase.
enum TFileToolsMode : uint8_t { ftmNone = 0, ftmEncrypt = 2, ftmDecrypt = 3, ftmErase = 4 };

// The switch is compared exactly; a ".frde" or ".frdz" path (any case) decrypts that file.
TFileToolsMode ModeFromArguments(const QStringList& arguments);
bool IsEncryptedFileName(const QString& name);

// The lines of a list file: a byte-order mark selects UTF-8 or UTF-16; without one, valid UTF-8
// is read as such and anything else in the ANSI code page. Empty trailing lines are dropped.
QStringList ReadListFile(const QString& fileName);

constexpr int64_t kEncryptLimit = 0x10000000; // 256 MiB
constexpr int64_t kEraseLimit = 0x40000000;   // 1 GiB

// What BuildFileList fills in.
struct TFileListState {
    QString FRoot;       // with a trailing "/"
    QString FZipName;    // base name of a single output
    QStringList FFileList;
    QStringList FDirList; // each with a trailing "/"
    int64_t TotalSize = 0;
};

// Only ".frde" and ".frdz" files in decrypt mode; every file otherwise.
bool AcceptFileForMode(TFileToolsMode mode, const QString& fileName);

// Fills the state from the list (first line the root folder). A root that is not a folder raises
// "Invalid input file format. ..." (ID_WrongDir). Scans follow no symbolic links.
void BuildFileList(const QStringList& list, TFileToolsMode mode, TFileListState& state);

// Progress maximum of encryption and decryption.
inline int64_t ProgressMaximum(int64_t totalSize) { return (totalSize / 65535) * 2 + 1; }

// Raises ID_SizeExceeds when the size is above the mode's limit.
void CheckSizeLimit(TFileToolsMode mode, int64_t totalSize);

// True when "Create a single output file" is offered for the list.
bool OffersSingleFile(const QStringList& list);

} // namespace fl
