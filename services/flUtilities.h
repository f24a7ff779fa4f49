#pragma once
// Location texts and URLs, program folders and portable run, the user's identity and the
// command line. Plain routines; the few globals are set once at program start.
#include "model/flCommonTypes.h"
#include "model/flKeyTypes.h"
#include "platform/flExceptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

class QIODevice;

// ---------------------------------------------------------------------------------------------
// Location schemes and URL utilities

// Scheme literals as the program writes them; recognition ignores case.
namespace flScheme {
inline const QString Server = QStringLiteral("fl-server://");
inline const QString ServerOld = QStringLiteral("frds://");
inline const QString Dropbox = QStringLiteral("Dropbox://");
inline const QString GDrive = QStringLiteral("GDrive://");
inline const QString OneDrive = QStringLiteral("OneDrive://");
inline const QString Box = QStringLiteral("Box://");
inline const QString HiDrive = QStringLiteral("HiDrive://");
} // namespace flScheme

// The six internet schemes ("http://", "https://", "ftp://", "sftp://", "dav://", "davs://").
const QStringList& InternetSchemes();

TFileLocation FileLocationFromText(const QString& text);
bool IsURLLocation(const QString& text);
bool IsInternetURL(const QString& text);
int FileLocationImageIndex(TFileLocation location);

// Folders of the local copies of remote databases; the main window sets them at start.
struct TLocalCopyFolders {
    QString Network, Internet, Dropbox, GoogleDrive, OneDrive, Box, HiDrive;
};
TLocalCopyFolders& LocalCopyFolders();

// Joins a folder and a file name; a name that could leave the folder or is no file name
// (separator, NUL, ".", "..") raises EArgumentException.
QString JoinPathChecked(const QString& folder, const QString& fileName);

QString GetLocalCopyPath(const QString& location);
// The one comparison of database names (tabs, recent files, hand-over, the local-copy folder):
// local paths absolute and cleaned, with case (two files on Linux); a location URL's scheme and
// host without case, its path with case.
bool SameLocationPath(const QString& a, const QString& b);
QString MakeProgramRelativePath(const QString& path);
QString ExpandLocationPath(const QString& path);
QString ExpandEnvironmentText(const QString& text);

// The registrable domain of a web address (an IP address whole, an IPv6 one in brackets), with
// and without its scheme.
QString GetBaseDomainURL(const QString& url);
QString GetBaseDomain(const QString& url);
// The mask that makes every page of the address's site match: "*" + domain + "*" for a name; for
// an IP address, scheme + address + "[:/]*", which matches that address only.
QString MakeDomainWildcard(const QString& url);
QString StripURLQuery(const QString& url);
bool IsHttpsURL(const QString& text);

// Flags of CanonicalizeURL, with the values callers know.
enum : uint32_t {
    ICU_ESCAPE = 0x80000000,
    ICU_NO_ENCODE = 0x20000000,
    ICU_DECODE = 0x10000000,
    ICU_NO_META = 0x08000000,
    ICU_ENCODE_SPACES_ONLY = 0x04000000,
    ICU_BROWSER_MODE = 0x02000000,
    ICU_ENCODE_PERCENT = 0x00001000,
};
// Canonical form of a URL (dot segments removed, unsafe characters escaped) by the flags;
// no length limit. An empty text when the URL does not parse.
QString CanonicalizeURL(const QString& url, uint32_t flags = 0);
bool IsBrowsableURL(const QString& url);

// ---------------------------------------------------------------------------------------------
// Program folders and portable run

// Name of the options file.
inline const QString OptionsFileName = QStringLiteral("frlkeep.cfg");

// The program file; defaults to the running executable. Tests and the installer may set it.
QString ProgramFileName();
QString ProgramFolder(); // without trailing "/"
void SetProgramFileName(const QString& fileName);

bool IsPortable();
void SetPortable(bool portable);
QString DataFolder();          // settings files; without trailing "/"
QString DatabasesFolder();     // unexpanded
void SetDataFolder(const QString& folder);

// True when the program runs from a removable drive or "usb.ini" lies beside it.
bool IsPortableInstall();
bool IsRemovableDrive(const QString& path);

void InitDataFolder();
void InitDocumentsFolder();
QString GetDocumentsFolder();      // with trailing "/"
// Where a file dialog starts: the user's documents folder, else the home folder, never the
// working folder (which may be the program's own). Without trailing "/".
QString GetUserFilesFolder();
QString GetMakerAppDataFolder();   // with trailing "/"
// Our own temporary folder (0700, owned by the user), with trailing "/".
QString GetTempFolder();
// A new empty file (0600) in the temporary folder or a given folder; empty on failure.
QString CreateTempFileName();
QString CreateTempFileNameIn(const QString& folder);
bool CanCreateFileInFolder(const QString& fileName, QString& errorText);
// Filesystem UUID of the program's mount, first 8 hex digits upper-case; empty when unknown.
QString GetProgramDriveSerial();
QString GetVolumeSerial(const QString& path);
// The per-user runtime folder (0700) for sockets and the instance lock, with trailing "/".
QString GetRuntimeFolder();

int64_t GetFileSizeByName(const QString& fileName);
double GetFileModifiedTime(const QString& fileName);
uint32_t GetFileDosDate(const QString& fileName);
// Local time in the packed date/time form FAT keeps (2-second steps); 0 before 1980.
uint32_t DosPackedTime(int64_t secsSinceEpoch);

// ---------------------------------------------------------------------------------------------
// The user's identity

// The SID from SSSD or winbind when the machine has one, else "S-1-22-1-<uid>"; an options
// setting may override it (SetUserSidOverride), so a database bound to a Windows account opens.
QString GetUserSidString();
void SetUserSidOverride(const QString& sid);
QString SambaUnixUserSid(unsigned uid);
// Key of a database protected by the user's account: the LMD derivation of the SID text.
TKey256 BuildWindowsAuthKey();

QString GetLoggedOnUserName();
QString GetUserSamName();        // domain\user; the host name stands for the domain of a local account
QString GetUserPrincipalName();  // user@domain; empty without a domain
QString GetWindowsAccountName(); // by the option "LogonNameFormat", which the options code publishes
void SetLogonNameFormat(int format);
QString GetUserDomainName();
QString GetComputerDnsDomain();
QString GetComputerDnsHostName();
// "domain.user.fl19": the name of the add-on bridge; its key is derived from it.
QString GetPipeName();
// The socket of the add-on bridge: the pipe name in the runtime folder.
QString GetPipeSocketPath();
// Test and options seam: fixed account data instead of the system's.
struct TAccountInfo {
    QString UserName;     // as the system reports it ("anna", "anna@corp.example", "CORP\\anna")
    QString HostName;     // short host name
    QString DnsDomain;    // the machine's DNS domain, empty when none
};
void SetAccountInfoOverride(const TAccountInfo* info);

// ---------------------------------------------------------------------------------------------
// Program and system

QString GetProgramVersion();
int CompareVersions(const QString& left, const QString& right);
QString GetWindowsVersionText();
bool IsWindowsVistaOrLater();
// Version of the built-in browser engine; the shell registers it at start.
QString GetWebView2Version();
bool IsWebView2Installed();
void SetWebView2Version(const QString& version);
void SetBrowserEmulationMode();

// ---------------------------------------------------------------------------------------------
// Command line

struct TCommandLineSwitches {
    QString DatabaseName;
    QString EntryFingerprint;   // "-entry:"
    QString FileStorageUUID;    // "-fsuuid:"
};
// Parses the parameters (without the program name) into the globals and returns them.
const TCommandLineSwitches& ParseCommandLineSwitches(const QStringList& parameters);
const TCommandLineSwitches& ParseCommandLineSwitches(); // the process's own arguments
const TCommandLineSwitches& CommandLineSwitches();

// The 1,024-byte hand-over block: every parameter followed by CR LF, UTF-16LE, zero-terminated.
// Parameters that no longer fit whole are left out rather than cut.
constexpr int CommandLineBufferSize = 1024;
QByteArray MakeCommandLineBuffer(const QStringList& parameters);
// Writes the block to a running instance's hand-over channel; false when it could not be sent.
bool SendCommandLineToInstance(QIODevice* channel, const QStringList& parameters);

// ---------------------------------------------------------------------------------------------
// Entry display texts, image indexes and value conversions

#include "platform/flDateTime.h"

#include <QVariant>

class TInfo2Item;
class TPassFile;
enum TInfoClass : int32_t;
enum TFieldType : int32_t;

// Type name of a kind; a custom kind takes the description of its template entry when given.
QString InfoClassToStr(TInfoClass kind, const TInfo2Item* templ = nullptr);
// "Folder" for a folder, else the type name of its kind.
QString EntryTypeCaption(const TInfo2Item& item);
QString GetRootFolderName();
QString UsageFrequencyToStr(int value);
QString CreditCardIssuerName(const QString& index);
// Default image of a kind: 123..134 for the special kinds, 0 otherwise.
int InfoClassToImageIndex(TInfoClass kind);
// Custom icon i of a database shows at this index plus i.
constexpr int kFirstCustomImageIndex = 135;
constexpr int kFolderImageIndex = 3;
constexpr int kDatabaseImageIndex = 4;

// Empty below 1; the date alone when the time of day is under a second.
QString DateTimeToDisplayStr(TDateTime value);
// Empty for an entry that never expires.
QString ExpiryDateToStr(const TInfo2Item& entry);
int GetEntryImageIndex(const TPassFile* database, const TInfo2Item& item);
int GetDatabaseImageIndex(const TPassFile& database);
void ApplyDefaultImageIndex(TInfo2Item& item);
// Row kind of the details panel for a custom field.
int FieldTypeToDetailKind(TFieldType type);
// Author (the server user of the database, else the account's user name) and change date now.
void SetEntryAuthorAndDate(const TPassFile* database, TInfo2Item& entry);
// A new random password of the same length and character classes as the old one, drawn from
// the cryptographic source; never a control character, never one of the ten look-alikes.
QString RegeneratePasswordLike(const QString& old);
// "yyyy-mm-dd?hh:nn:ss" by fixed positions; 0 for an invalid date or time.
TDateTime ParseXmlDateTime(const QString& text);
// "dd.mm.yyyy hh:nn:ss" by fixed positions; raises Exception for an impossible date or time.
TDateTime ParseDmyDateTime(const QString& text);
bool SameDateTimeValue(TDateTime a, TDateTime b);
int VarToIntDef(const QVariant& value, int def);
bool VarToBoolDef(const QVariant& value, bool def);
QString VarToStrDef(const QVariant& value);
// The nine characters that cannot be in a file name on every system replaced by "_".
QString MakeValidFileName(const QString& text);
QString RemoveColons(const QString& text);
