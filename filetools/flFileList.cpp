/*
 * Works out from the command line and a list of names what a file operation is to act on. The
 * list's first line is the root folder and the others are entries below it; BuildFileList walks
 * them and fills a TFileListState with files, folders, a total size and an archive name. The mode
 * decides which files are taken and how their sizes count, so it must be known before the list is
 * built. CheckSizeLimit then compares a total with the limit of the mode.
 */
#include "filetools/flFileList.h"

#include "filetools/flFileToolsTexts.h"
#include "platform/flAnsi.h"
#include "platform/flExceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace fl {

bool IsEncryptedFileName(const QString& name)
{
    return name.endsWith(QLatin1String(".frde"), Qt::CaseInsensitive) ||
           name.endsWith(QLatin1String(".frdz"), Qt::CaseInsensitive);
}

TFileToolsMode ModeFromArguments(const QStringList& arguments)
{
    // value(0) is an empty string when there are no arguments, which leads to ftmNone.
    const QString first = arguments.value(0);
    if (first == QLatin1String("-encrypt")) return ftmEncrypt;
    if (first == QLatin1String("-decrypt")) return ftmDecrypt;
    if (IsEncryptedFileName(first)) return ftmDecrypt;
    if (first == QLatin1String("-erase")) return ftmErase;
    return ftmNone;
}

QStringList ReadListFile(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) throw Exception(f.errorString());
    const QByteArray bytes = f.readAll();
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder d(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        text = d.decode(bytes.mid(2));
    } else {
        // Stateless makes a sequence cut off at the end an error too, so a lone final byte E9
        // sends the text to the ANSI branch.
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        text = utf8.decode(bytes);
        if (utf8.hasError()) text = FromAnsi(bytes);
    }
    // "A\r\nB\r\n" becomes "A" and "B". Empty lines at the end must go because callers decide by
    // the number of lines; those in between stay.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

bool AcceptFileForMode(TFileToolsMode mode, const QString& fileName)
{
    return mode != ftmDecrypt || IsEncryptedFileName(fileName);
}

namespace {

// The list names folders and files with "\" as the client writes them.
QString LocalPath(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

// A file named by the list counts 1,024 extra bytes when erasing; every other file, and every
// file found in a folder, 65,535.
void AddFile(TFileListState& state, TFileToolsMode mode, const QString& path, int64_t size, bool named)
{
    if (!AcceptFileForMode(mode, path)) return;
    state.FFileList << path;
    // When erasing, a 100-byte file counts 1,124 if named in the list and 65,635 if found in a
    // folder.
    state.TotalSize += size + (named && mode == ftmErase ? 1024 : 65535);
}

// Entries in file-system order; "." and ".." skipped; links neither followed nor taken.
void Scan(TFileListState& state, TFileToolsMode mode, const QString& folder)
{
    // folder must end with "/", since names are appended directly. A folder that cannot be opened
    // stays listed, but without contents.
    DIR* dir = opendir(QFile::encodeName(folder).constData());
    if (!dir) return;
    QStringList subfolders;
    while (dirent* e = readdir(dir)) {
        const QString name = QFile::decodeName(e->d_name);
        if (name == QLatin1String(".") || name == QLatin1String("..")) continue;
        const QString path = folder + name;
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            state.FDirList << path + QLatin1Char('/');
            subfolders << path + QLatin1Char('/');
        } else if (S_ISREG(st.st_mode)) {
            AddFile(state, mode, path, st.st_size, false);
        }
    }
    closedir(dir);
    // Descending only after closedir keeps one handle open at a time, however deep the tree.
    // Parents come before their subfolders in FDirList: a/, a/b/, a/c/, a/b/d/.
    for (const QString& sub : subfolders) Scan(state, mode, sub);
}

} // namespace

void BuildFileList(const QStringList& list, TFileToolsMode mode, TFileListState& state)
{
    state = TFileListState();
    QString root = LocalPath(list.value(0));
    if (!root.endsWith(QLatin1Char('/'))) root += QLatin1Char('/');
    struct stat st;
    // The empty list needs its own test, because its root would have become "/", which exists.
    // stat lets the root be a link to a folder, whereas the entries below are examined with lstat.
    if (list.isEmpty() || ::stat(QFile::encodeName(root).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw Exception(FileToolsText(QStringLiteral("ID_WrongDir")));
    state.FRoot = root;

    // A single entry "docs\x.txt" gives "x.txt"; several entries, or none, take the root folder's
    // name. Root "/" has no name, so the first entry's base name or "archive" is used.
    if (list.size() == 2) {
        state.FZipName = QFileInfo(LocalPath(list[1])).fileName();
    } else {
        state.FZipName = QDir(root).dirName();
        if (root == QLatin1String("/")) state.FZipName.clear();
    }
    if (state.FZipName.isEmpty())
        state.FZipName = list.size() > 1 ? QFileInfo(LocalPath(list[1])).completeBaseName() : QStringLiteral("archive");

    // Entries that do not exist, links and special files are passed over silently.
    for (int i = 1; i < list.size(); ++i) {
        const QString path = root + LocalPath(list[i]);
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            const QString folder = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
            state.FDirList << folder;
            Scan(state, mode, folder);
        } else if (S_ISREG(st.st_mode)) {
            AddFile(state, mode, path, st.st_size, true);
        }
    }
}

void CheckSizeLimit(TFileToolsMode mode, int64_t totalSize)
{
    // -1 means no limit. A total equal to the limit still passes.
    const int64_t limit = mode == ftmEncrypt ? kEncryptLimit : mode == ftmErase ? kEraseLimit : -1;
    if (limit < 0 || totalSize <= limit) return;
    const QString mb = QString::number(double(totalSize) / 1048576.0, 'f', 2);
    throw Exception(FileToolsText(QStringLiteral("ID_SizeExceeds"))
                        .replace(QLatin1String("%f"), mb)
                        .replace(QLatin1String("%d"), QString::number(limit / 1048576)));
}

// True for two or more entries, or for a single one that is a real folder; a link to a folder does
// not count.
bool OffersSingleFile(const QStringList& list)
{
    if (list.size() > 2) return true;
    if (list.size() != 2) return false;
    QString root = LocalPath(list[0]);
    if (!root.endsWith(QLatin1Char('/'))) root += QLatin1Char('/');
    struct stat st;
    return ::lstat(QFile::encodeName(root + LocalPath(list[1])).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace fl
