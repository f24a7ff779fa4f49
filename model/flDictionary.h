#pragma once
// Common-password dictionary ("passwords.dic": sorted 20-byte SHA-1 records of UTF-8 passwords)
// and the k-anonymity query of the breached-password range service.
#include "platform/flProductName.h"
#include <QFile>
#include <QString>
#include <atomic>

// Where the breached-password range service lives. Services set it from the program options;
// the defaults are the built-in values.
struct TBreachedPasswordService {
    QString Scheme = QStringLiteral("https"); // plain "http" only for a loopback host
    QString Host = QStringLiteral("api.pwnedpasswords.com"); // host, optionally ":port"
    QString Path = QStringLiteral("/range/");
    QString ApiKey; // sent as "hibp-api-key" when not empty
    QString UserAgent = fl::kProductName;
    int ConnectTimeoutMs = 10000;
    int TimeoutMs = 15000;
    const std::atomic_bool* Abort = nullptr;
};

TBreachedPasswordService BreachedPasswordService();
void SetBreachedPasswordService(const TBreachedPasswordService& AService);

// Sets the dictionary-available flag: the program folder's "passwords.dic" (or AFileName) exists
// and can be read. Run once at program start.
void OpenPasswordDictionary(const QString& AFileName = QString());
bool PasswordDictionaryAvailable();

// True when the SHA-1 of AWord's UTF-8 bytes is in the dictionary (false without one).
// Read errors raise Exception.
bool DictionaryContains(QStringView AWord);

// The dictionary held open for a series of lookups, each answered as DictionaryContains would.
class TDictionaryReader {
public:
    // Opens the dictionary when it is available; raises Exception when it cannot be opened.
    // AManyLookups maps the file, which costs more to set up and less per lookup.
    explicit TDictionaryReader(bool AManyLookups = false);
    bool Available() const { return FFile.isOpen(); }
    bool Contains(QStringView AWord);

private:
    QFile FFile;
    const uchar* FMap = nullptr; // the file mapped read-only, when the system allows it
    qint64 FCount = 0;
};

// The longest dictionary word inside APassword (rightmost among equal lengths). Never raises.
bool FindDictionaryWord(const QString& APassword, QString& AWord);

// How often the password appears in known breaches: the count, 0 when not listed, -1 when the
// query failed in any way. Only the first 5 hex digits of its SHA-1 leave the machine.
int IsPasswordBreached(const QString& APassword);
