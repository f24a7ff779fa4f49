// Program folders, portable run, the user's identity, versions and the command line.
#include "services/flUtilities.h"
#include "services/flWebView2Source.h"

#include "model/FileFunctions.h"
#include "platform/flDateTime.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QIODevice>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#ifndef FL_PROGRAM_VERSION
// Applies when the build defines no version; GetProgramVersion then reports 0.0.0.
#define FL_PROGRAM_VERSION "0.0.0"
#endif

namespace {

// State shared by the folder, identity, version and command-line functions. Some members are
// caches filled on first use, others are set from outside and win over what the system reports.
struct TGlobals {
    QString ProgramFile;
    // Written by both Init functions and by SetPortable; the last call wins.
    bool Portable = false;
    QString DataFolder;
    QString DatabasesFolder;
    TCommandLineSwitches Switches;
    QString ProgramVersion;
    QString SidOverride;
    int LogonNameFormat = 1;
    bool HasAccountOverride = false;
    TAccountInfo AccountOverride;
    QString WebView2Version;
    std::function<QString()> WebView2Source;
    std::function<QString()> WebEngineMissing;
    // Guards against recursion while the version source is running.
    bool AskingWebView2Source = false;
};

TGlobals& G()
{
    // Built on the first call, so setters work at any point of start-up, whatever the order in
    // which static objects are initialized.
    static TGlobals g;
    return g;
}

QString WithSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString Env(const char* name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

QString XdgDataHome()
{
    const QString xdg = Env("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory specification demands.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg;
    return QDir::homePath() + QStringLiteral("/.local/share");
}

// A folder only this user may enter: created 0700, refused when it is a link or someone
// else's, tightened when its mode is looser.
bool EnsurePrivateFolder(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    // An existing name is no error yet; the checks below decide whether it can be used.
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link shows up as a link and fails the
    // directory test even if it points to a good folder.
    if (::lstat(p.constData(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    // Any right for group or others counts as loose: 0755 & 0077 leaves 0055, so the mode is set
    // back to 0700.
    if ((st.st_mode & 0077) != 0 && ::chmod(p.constData(), 0700) != 0) return false;
    return true;
}

// The first file that matches a name that may hold wildcards.
QFileInfo FirstMatch(const QString& fileName)
{
    const QFileInfo fi(fileName);
    if (!fileName.contains(QLatin1Char('*')) && !fileName.contains(QLatin1Char('?')))
        return fi.isFile() ? fi : QFileInfo();
    // Only the last path component may hold wildcards. The iterator does not sort, so with several
    // matches the one the file system lists first is taken.
    QDirIterator it(fi.absolutePath(), QStringList{fi.fileName()}, QDir::Files | QDir::Hidden);
    if (it.hasNext()) return QFileInfo(it.next());
    return QFileInfo();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Folders

QString ProgramFileName()
{
    TGlobals& g = G();
    // An empty value means "not determined yet". If neither /proc nor an application object can
    // supply the path, it stays empty and the next call tries again.
    if (g.ProgramFile.isEmpty()) {
        const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        g.ProgramFile = exe.isEmpty() && QCoreApplication::instance()
                            ? QCoreApplication::applicationFilePath() : exe;
    }
    return g.ProgramFile;
}

QString ProgramFolder()
{
    return QFileInfo(ProgramFileName()).absolutePath();
}

void SetProgramFileName(const QString& fileName)
{
    G().ProgramFile = fileName;
}

bool IsPortable() { return G().Portable; }
void SetPortable(bool portable) { G().Portable = portable; }
// Before InitDataFolder or SetDataFolder has run, this answers with the program folder.
QString DataFolder() { return G().DataFolder.isEmpty() ? ProgramFolder() : G().DataFolder; }
QString DatabasesFolder() { return G().DatabasesFolder; }
void SetDataFolder(const QString& folder) { G().DataFolder = folder; }

bool IsRemovableDrive(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    // /sys/dev/block/M:m is the partition (or the disk); the disk carries "removable".
    const QString dev = QStringLiteral("/sys/dev/block/%1:%2").arg(major(st.st_dev)).arg(minor(st.st_dev));
    // Empty for file systems without a block device of their own, such as tmpfs or network mounts;
    // these count as not removable.
    QString sysPath = QFileInfo(dev).canonicalFilePath();
    // Two levels are enough: for a partition the first try is .../sdb/sdb1/removable, which does
    // not exist, and the second is .../sdb/removable.
    for (int up = 0; up < 2 && !sysPath.isEmpty(); ++up) {
        QFile f(sysPath + QStringLiteral("/removable"));
        if (f.open(QIODevice::ReadOnly)) return f.readAll().trimmed() == "1";
        sysPath = QFileInfo(sysPath).path();
    }
    return false;
}

bool IsPortableInstall()
{
    // Either sign suffices: a usb.ini next to the program, whatever it contains, or a program file
    // on a removable disk.
    return QFileInfo::exists(ProgramFolder() + QStringLiteral("/usb.ini")) || IsRemovableDrive(ProgramFileName());
}

void InitDataFolder()
{
    TGlobals& g = G();
    // The program folder is set first and remains the answer for a portable run, and also when no
    // private folder can be had.
    g.DataFolder = ProgramFolder();
    if (IsPortableInstall()) {
        g.Portable = true;
        return;
    }
    const QString maker = XdgDataHome() + QStringLiteral("/Norvane");
    // EnsurePrivateFolder creates a single level only, so mkpath has to make the parents first.
    // Only the last folder is held to mode 0700.
    const QString folder = maker + QStringLiteral("/Ferrolock Keep 19");
    // The settings files are secret: the folder is the user's alone.
    if (QDir().mkpath(maker) && EnsurePrivateFolder(folder)) g.DataFolder = folder;
}

void InitDocumentsFolder()
{
    TGlobals& g = G();
    if (IsPortableInstall()) {
        g.Portable = true;
        g.DatabasesFolder = ProgramFolder();
    } else {
        g.Portable = false;
        // The placeholder is stored as written, and DatabasesFolder() hands it out unexpanded; it
        // has to be resolved before it is used as a path.
        g.DatabasesFolder = QStringLiteral("%UserProfile%/Documents/Ferrolock Keep");
    }
}

QString GetDocumentsFolder()
{
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Stays empty instead of turning into "/", which WithSlash would make of an empty name.
    if (docs.isEmpty()) return QString();
    return WithSlash(docs);
}

QString GetUserFilesFolder()
{
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Unlike GetDocumentsFolder this insists that the folder exists, and otherwise falls back to
    // the home folder.
    if (!docs.isEmpty() && QFileInfo(docs).isDir()) return QDir::cleanPath(docs);
    return QDir::homePath();
}

QString GetMakerAppDataFolder()
{
    return XdgDataHome() + QStringLiteral("/Norvane/");
}

QString GetTempFolder()
{
    QString base = Env("TMPDIR");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QStringLiteral("/tmp");
    // The user id in the name keeps accounts that share /tmp apart: user 1000 gets "flkeep-1000".
    const QString folder = QDir::cleanPath(base) + QStringLiteral("/flkeep-%1").arg(::geteuid());
    if (EnsurePrivateFolder(folder)) return folder + QLatin1Char('/');
    // Someone else holds the name: fall back to a fresh private folder for this run.
    static QString fallback;
    static std::once_flag once;
    // Runs once per process, so later calls return the same folder instead of making a new one
    // each time. If mkdtemp fails, the result stays empty and callers have to handle that.
    std::call_once(once, [&] {
        QByteArray tmpl = QFile::encodeName(QDir::cleanPath(base) + QStringLiteral("/flkeep-XXXXXX"));
        if (::mkdtemp(tmpl.data())) fallback = QFile::decodeName(tmpl) + QLatin1Char('/');
    });
    return fallback;
}

QString CreateTempFileNameIn(const QString& folder)
{
    QByteArray tmpl = QFile::encodeName(WithSlash(folder) + QStringLiteral("flXXXXXX.tmp"));
    // The 4 is the length of the suffix ".tmp", which has to stay behind the six replaced
    // characters. The file exists, empty, when the name is returned; removing it is up to the
    // caller.
    const int fd = ::mkstemps(tmpl.data(), 4); // 0600
    if (fd < 0) return QString();
    ::close(fd);
    return QFile::decodeName(tmpl);
}

QString CreateTempFileName()
{
    const QString folder = GetTempFolder();
    return folder.isEmpty() ? QString() : CreateTempFileNameIn(folder);
}

// Tests by really creating and removing a file, which also takes read-only mounts and access lists
// into account. The given file itself is not touched.
bool CanCreateFileInFolder(const QString& fileName, QString& errorText)
{
    const QString folder = QFileInfo(fileName).absolutePath();
    QByteArray tmpl = QFile::encodeName(WithSlash(folder) + QStringLiteral("frlXXXXXX.tmp"));
    errno = 0;
    const int fd = ::mkstemps(tmpl.data(), 4);
    // Saved before the calls below can change errno.
    const int err = fd < 0 ? errno : 0;
    if (fd >= 0) {
        ::close(fd);
        ::unlink(tmpl.constData());
    }
    // Filled on success too, with the system's text for error 0, so callers have to go by the
    // return value and not by an empty text.
    errorText = QString::fromLocal8Bit(std::strerror(err));
    return fd >= 0;
}

QString GetVolumeSerial(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return QString();
    // The device of the mount, then the filesystem UUID that names it.
    const QString dev = QFileInfo(QStringLiteral("/sys/dev/block/%1:%2").arg(major(st.st_dev)).arg(minor(st.st_dev)))
                            .canonicalFilePath();
    if (dev.isEmpty()) return QString();
    const QString devName = QFileInfo(dev).fileName();
    // The entries there are links to device nodes, which the iterator lists only with the System
    // filter.
    QDirIterator it(QStringLiteral("/dev/disk/by-uuid"), QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString link = it.next();
        // Both sides are reduced to the kernel's device name, such as "sda1", so a link and the
        // sysfs path can be compared.
        if (QFileInfo(QFileInfo(link).canonicalFilePath()).fileName() != devName) continue;
        QString uuid = QFileInfo(link).fileName();
        uuid.remove(QLatin1Char('-'));
        if (uuid.size() < 8) return QString();
        // The first eight digits without dashes, in capitals: "1a2b-3c4d" gives "1A2B3C4D", and a
        // long UUID is cut to its first group.
        return uuid.left(8).toUpper();
    }
    return QString();
}

QString GetProgramDriveSerial()
{
    return GetVolumeSerial(ProgramFileName());
}

QString GetRuntimeFolder()
{
    const QString runtime = Env("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        // The session's runtime folder is preferred; if it is not set or cannot be made private, a
        // "run" folder inside the temporary one is used.
        const QString folder = QDir::cleanPath(runtime) + QStringLiteral("/FerrolockKeep19");
        if (EnsurePrivateFolder(folder)) return folder + QLatin1Char('/');
    }
    const QString temp = GetTempFolder();
    if (temp.isEmpty()) return QString();
    const QString folder = temp + QStringLiteral("run");
    return EnsurePrivateFolder(folder) ? folder + QLatin1Char('/') : QString();
}

int64_t GetFileSizeByName(const QString& fileName)
{
    const QFileInfo fi = FirstMatch(fileName);
    // A missing file and an empty one both give 0.
    return fi.exists() ? fi.size() : 0;
}

double GetFileModifiedTime(const QString& fileName)
{
    const QFileInfo fi = FirstMatch(fileName);
    return fi.exists() ? fl::QDateTimeToDateTime(fi.lastModified()) : 0.0;
}

uint32_t GetFileDosDate(const QString& fileName)
{
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
    // A failure returns the error number in place of a date. The two can be told apart: the
    // earliest packed date, 1 January 1980, is already 2162688, far above any errno.
    if (fd < 0) return uint32_t(errno);
    struct stat st {};
    const int rc = ::fstat(fd, &st);
    // Kept before close, which may set errno itself.
    const int err = errno;
    ::close(fd);
    if (rc != 0) return uint32_t(err);
    return DosPackedTime(st.st_mtim.tv_sec);
}

uint32_t DosPackedTime(int64_t secsSinceEpoch)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(secsSinceEpoch).toLocalTime();
    const QDate d = t.date();
    const QTime tm = t.time();
    // The format counts years from 1980, so earlier times have no encoding and give 0.
    if (d.year() < 1980) return 0;
    // Seven bits of year, four of month, five of day. 15 March 2024 gives 44 << 9 | 3 << 5 | 15 =
    // 22639.
    const uint32_t date = uint32_t((d.year() - 1980) << 9 | d.month() << 5 | d.day());
    // Seconds are halved to fit five bits, so 13:45:30 and 13:45:31 both give 13 << 11 | 45 << 5 |
    // 15 = 28079.
    const uint32_t time = uint32_t(tm.hour() << 11 | tm.minute() << 5 | tm.second() / 2);
    return date << 16 | time;
}

// ---------------------------------------------------------------------------------------------
// Identity

namespace {

// SID of a directory account through SSSD's or winbind's client library, when installed.
QString DirectorySid(unsigned uid)
{
    // Loaded at run time, so the program also starts on machines without this library; it then
    // goes on to the next one.
    if (void* lib = ::dlopen("libsss_nss_idmap.so.0", RTLD_NOW | RTLD_LOCAL)) {
        using Fn = int (*)(uint32_t, char**, int*);
        auto fn = reinterpret_cast<Fn>(::dlsym(lib, "sss_nss_getsidbyuid"));
        // The general lookup serves as a fallback where the library lacks the one by user id; both
        // are called with the same signature.
        if (!fn) fn = reinterpret_cast<Fn>(::dlsym(lib, "sss_nss_getsidbyid"));
        char* sid = nullptr;
        int type = 0;
        QString result;
        if (fn && fn(uid, &sid, &type) == 0 && sid) result = QString::fromLatin1(sid);
        // The text was allocated by the library for the caller; freeing null is harmless when the
        // lookup failed.
        std::free(sid);
        ::dlclose(lib);
        if (result.startsWith(QLatin1String("S-1-"))) return result;
    }
    if (void* lib = ::dlopen("libwbclient.so.0", RTLD_NOW | RTLD_LOCAL)) {
        // Has to match the memory layout of the library's own SID structure, since wbcUidToSid
        // writes straight into it.
        struct WbcSid {
            uint8_t rev, count, auth[6];
            uint32_t sub[15];
        } sid {};
        using ToSid = int (*)(uid_t, WbcSid*);
        using ToText = int (*)(const WbcSid*, char**);
        using Free = void (*)(void*);
        auto toSid = reinterpret_cast<ToSid>(::dlsym(lib, "wbcUidToSid"));
        auto toText = reinterpret_cast<ToText>(::dlsym(lib, "wbcSidToString"));
        auto freeMem = reinterpret_cast<Free>(::dlsym(lib, "wbcFreeMemory"));
        QString result;
        char* text = nullptr;
        // The free function is required before anything is called, so that a returned text can be
        // released.
        if (toSid && toText && freeMem && toSid(uid, &sid) == 0 && toText(&sid, &text) == 0 && text) {
            result = QString::fromLatin1(text);
            freeMem(text);
        }
        ::dlclose(lib);
        if (result.startsWith(QLatin1String("S-1-"))) return result;
    }
    return QString();
}

const QString& CachedDirectorySid()
{
    static QString sid;
    static std::once_flag once;
    // A lookup may have to ask a directory server, so it runs once per process. An empty answer is
    // kept as well; a directory that comes up later is not noticed.
    std::call_once(once, [] { sid = DirectorySid(::getuid()); });
    return sid;
}

TAccountInfo SystemAccount()
{
    TGlobals& g = G();
    // The override replaces the whole record; empty members in it are not filled from the system.
    if (g.HasAccountOverride) return g.AccountOverride;
    TAccountInfo info;
    if (const passwd* pw = ::getpwuid(::getuid())) info.UserName = QString::fromLocal8Bit(pw->pw_name);
    char host[256] = {};
    // One byte less than the buffer is offered, so the text stays zero-terminated even when the
    // name is cut.
    if (::gethostname(host, sizeof host - 1) == 0) {
        const QString h = QString::fromLocal8Bit(host);
        // "pc1.corp.example" splits into host "pc1" and domain "corp.example". A name without a
        // dot leaves the domain to Qt's lookup below.
        info.HostName = h.section(QLatin1Char('.'), 0, 0);
        info.DnsDomain = h.contains(QLatin1Char('.')) ? h.section(QLatin1Char('.'), 1) : QString();
    }
    if (info.DnsDomain.isEmpty()) info.DnsDomain = QHostInfo::localDomainName();
    return info;
}

bool IsDirectoryAccount()
{
    const QString sid = GetUserSidString();
    // The prefix S-1-22- is Samba's range for plain Unix accounts, so such a SID means a local
    // account even if a library supplied it. An override takes part in this test too.
    return !sid.isEmpty() && !sid.startsWith(QLatin1String("S-1-22-"));
}

} // namespace

QString SambaUnixUserSid(unsigned uid)
{
    return QStringLiteral("S-1-22-1-%1").arg(uid);
}

void SetUserSidOverride(const QString& sid)
{
    G().SidOverride = sid.trimmed();
}

QString GetUserSidString()
{
    if (!G().SidOverride.isEmpty()) return G().SidOverride;
    const QString& directory = CachedDirectorySid();
    // The order is override, directory, then the Samba form, so the result is never empty. For
    // example, user id 1000 gives "S-1-22-1-1000".
    return directory.isEmpty() ? SambaUnixUserSid(::getuid()) : directory;
}

TKey256 BuildWindowsAuthKey()
{
    TKey256 key{};
    // The SID text is all that goes into the key, so whatever changes GetUserSidString, an
    // override included, also changes what the key is derived from.
    LMDKeyFromPassword(key.data(), int(key.size()), GetUserSidString());
    return key;
}

void SetAccountInfoOverride(const TAccountInfo* info)
{
    // Null switches the override off; otherwise the record is copied, so the caller's object need
    // not live on.
    G().HasAccountOverride = info != nullptr;
    if (info) G().AccountOverride = *info;
}

QString GetLoggedOnUserName()
{
    QString name = SystemAccount().UserName;
    // A qualified directory name carries its domain; the account name is the user part.
    if (name.contains(QLatin1Char('\\'))) name = name.section(QLatin1Char('\\'), 1);
    else if (name.contains(QLatin1Char('@'))) name = name.section(QLatin1Char('@'), 0, 0);
    return name.trimmed();
}

QString GetUserSamName()
{
    const TAccountInfo a = SystemAccount();
    if (a.UserName.isEmpty()) return QString();
    if (a.UserName.contains(QLatin1Char('\\'))) return a.UserName;
    if (a.UserName.contains(QLatin1Char('@'))) {
        const QString user = a.UserName.section(QLatin1Char('@'), 0, 0);
        const QString domain = a.UserName.section(QLatin1Char('@'), 1).section(QLatin1Char('.'), 0, 0);
        return domain.toUpper() + QLatin1Char('\\') + user;
    }
    // A local account belongs to the machine, named as its NetBIOS name would be.
    QString domain = a.HostName.left(15).toUpper();
    // For a directory account the domain replaces the machine name. The 15-character cut above,
    // the limit of NetBIOS names, applies to the machine name only.
    if (IsDirectoryAccount() && !a.DnsDomain.isEmpty()) domain = a.DnsDomain.section(QLatin1Char('.'), 0, 0).toUpper();
    return domain + QLatin1Char('\\') + a.UserName;
}

QString GetUserPrincipalName()
{
    const TAccountInfo a = SystemAccount();
    if (a.UserName.contains(QLatin1Char('@'))) return a.UserName;
    // A local account has no such name; the empty result also reaches GetWindowsAccountName when
    // format 2 is set.
    if (!IsDirectoryAccount() || a.DnsDomain.isEmpty()) return QString();
    return GetLoggedOnUserName() + QLatin1Char('@') + a.DnsDomain.toLower();
}

void SetLogonNameFormat(int format)
{
    G().LogonNameFormat = format;
}

QString GetWindowsAccountName()
{
    return G().LogonNameFormat == 2 ? GetUserPrincipalName() : GetUserSamName();
}

QString GetUserDomainName()
{
    const QString sam = GetUserSamName();
    const int slash = sam.indexOf(QLatin1Char('\\'));
    // A SAM name that is not empty always contains a backslash here, so the other branch only
    // passes on the empty name of an unknown user.
    return slash >= 0 ? sam.left(slash) : sam;
}

QString GetComputerDnsDomain()
{
    return SystemAccount().DnsDomain;
}

QString GetComputerDnsHostName()
{
    return SystemAccount().HostName;
}

QString GetPipeName()
{
    QString name = GetUserSamName();
    // The backslash gives way to a dot: "CORP\anna" becomes "CORP.anna.fl19".
    name.replace(QLatin1Char('\\'), QLatin1Char('.'));
    return name + QStringLiteral(".fl19");
}

QString GetPipeSocketPath()
{
    const QString folder = GetRuntimeFolder();
    // No private folder means no path at all, rather than a socket in a place that others can
    // reach.
    return folder.isEmpty() ? QString() : folder + GetPipeName();
}

// ---------------------------------------------------------------------------------------------
// Program and system

QString GetProgramVersion()
{
    TGlobals& g = G();
    if (g.ProgramVersion.isEmpty()) {
        const QStringList parts = QString::fromLatin1(FL_PROGRAM_VERSION).split(QLatin1Char('.'));
        // Always yields three numbers: missing or non-numeric parts become 0, so "19.2" reads
        // "19.2.0".
        g.ProgramVersion = QStringLiteral("%1.%2.%3")
                               .arg(parts.value(0).toInt())
                               .arg(parts.value(1).toInt())
                               .arg(parts.value(2).toInt());
    }
    return g.ProgramVersion;
}

int CompareVersions(const QString& left, const QString& right)
{
    auto parse = [](const QString& text, int out[3]) {
        const QStringList p = text.split(QLatin1Char('.'));
        out[0] = out[1] = out[2] = 0;
        // A lone number goes into the third place, so "5" means 0.0.5 and sorts below "1.0.0".
        if (p.size() == 1) {
            out[2] = p[0].trimmed().toInt();
            return;
        }
        for (int i = 0; i < 3 && i < p.size(); ++i) out[i] = p[i].trimmed().toInt();
    };
    int l[3], r[3];
    parse(left, l);
    parse(right, r);
    // The first part that differs decides, compared as numbers: "1.10.0" against "1.9.3" gives 10
    // - 9 = 1. Callers should rely on the sign only.
    for (int i = 0; i < 3; ++i)
        if (l[i] != r[i]) return l[i] - r[i];
    return 0;
}

QString GetWindowsVersionText()
{
    QFile f(QStringLiteral("/etc/os-release"));
    QString pretty;
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("PRETTY_NAME=")) {
                // Twelve is the length of "PRETTY_NAME=". If the file or this line is missing, the
                // trimmed result is just "Linux".
                pretty = QString::fromUtf8(line.mid(12)).trimmed();
                if (pretty.startsWith(QLatin1Char('"')) && pretty.endsWith(QLatin1Char('"')) && pretty.size() >= 2)
                    pretty = pretty.mid(1, pretty.size() - 2);
            }
    return (QStringLiteral("Linux ") + pretty).trimmed();
}

bool IsWindowsVistaOrLater() { return true; }
QString GetWebView2Version()
{
    TGlobals& g = G();
    // The source may set the version itself while it is asked.
    if (g.WebView2Version.isEmpty() && g.WebView2Source && !g.AskingWebView2Source) {
        g.AskingWebView2Source = true;
        // Called through a copy, because the source may replace the registered function while it
        // runs.
        const std::function<QString()> source = g.WebView2Source;
        const QString version = source();
        g.AskingWebView2Source = false;
        // A version set during the call wins over the returned one. An empty answer is not
        // remembered, so the source is asked again next time.
        if (g.WebView2Version.isEmpty())
            g.WebView2Version = version;
    }
    return g.WebView2Version;
}
// May run the registered version source, so the first call can take longer than a plain check.
bool IsWebView2Installed() { return !GetWebView2Version().isEmpty(); }
void SetWebView2Version(const QString& version) { G().WebView2Version = version; }
void SetWebView2VersionSource(std::function<QString()> source) { G().WebView2Source = std::move(source); }
void SetWebEngineMissingReason(std::function<QString()> reason) { G().WebEngineMissing = std::move(reason); }
QString WebEngineMissingReason()
{
    const std::function<QString()> reason = G().WebEngineMissing;
    return reason ? reason() : QString();
}
void SetBrowserEmulationMode() {} // the built-in browser is always a current engine here

// ---------------------------------------------------------------------------------------------
// Command line

const TCommandLineSwitches& ParseCommandLineSwitches(const QStringList& parameters)
{
    TCommandLineSwitches& s = G().Switches;
    // The first parameter is taken as the database name whatever it looks like, so switches count
    // only from the second on. Without parameters the name is empty.
    s.DatabaseName = parameters.value(0);
    s.EntryFingerprint.clear();
    s.FileStorageUUID.clear();
    static const QString entry = QStringLiteral("-entry:");
    static const QString fsuuid = QStringLiteral("-fsuuid:");
    for (int i = 1; i < parameters.size(); ++i) {
        const QString p = parameters.at(i).trimmed();
        // Prefixes are matched with regard to case, a repeated switch overrides the earlier one,
        // and unknown parameters are ignored.
        if (p.startsWith(entry)) s.EntryFingerprint = p.mid(entry.size());
        else if (p.startsWith(fsuuid)) s.FileStorageUUID = p.mid(fsuuid.size());
    }
    // Refers to the shared record, which the next parse overwrites; copy it to keep the values.
    return s;
}

const TCommandLineSwitches& ParseCommandLineSwitches()
{
    QStringList args = QCoreApplication::arguments();
    // The first argument is the program itself; removing it puts the database name at index 0.
    if (!args.isEmpty()) args.removeFirst();
    return ParseCommandLineSwitches(args);
}

const TCommandLineSwitches& CommandLineSwitches()
{
    return G().Switches;
}

QByteArray MakeCommandLineBuffer(const QStringList& parameters)
{
    constexpr int maxChars = CommandLineBufferSize / 2 - 1; // room for the terminating zero
    QString text;
    for (const QString& p : parameters) {
        const QString line = p + QStringLiteral("\r\n");
        // Stops at the first line that does not fit: no parameter is cut, and none after a dropped
        // one is sent.
        if (text.size() + line.size() > maxChars) break;
        text += line;
    }
    QByteArray buffer(CommandLineBufferSize, '\0');
    // Writes UTF-16 with the low byte first, whatever the machine's own order: U+20AC becomes AC
    // 20. The rest of the fixed-size buffer stays zero and ends the text.
    for (int i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        buffer[2 * i] = char(c & 0xFF);
        buffer[2 * i + 1] = char(c >> 8);
    }
    return buffer;
}

bool SendCommandLineToInstance(QIODevice* channel, const QStringList& parameters)
{
    if (!channel || !channel->isWritable()) return false;
    const QByteArray buffer = MakeCommandLineBuffer(parameters);
    // True means that the channel took the whole buffer; the data may still be queued and the
    // other instance need not have read it.
    return channel->write(buffer) == buffer.size();
}
