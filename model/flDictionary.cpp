#include "model/flDictionary.h"

#include "platform/flExceptions.h"
#include "platform/flHttpClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <unistd.h>

namespace {

constexpr int RecordSize = 20;

QMutex GStateLock;
QString GDictionaryPath;
bool GDictionaryOpened = false;
bool GDictionaryAvailable = false;
TBreachedPasswordService GService;

// A program that did not open the dictionary at start gets the one beside it on first use.
void EnsureOpened()
{
    bool opened = false;
    {
        QMutexLocker lock(&GStateLock);
        opened = GDictionaryOpened;
    }
    if (!opened && QCoreApplication::instance())
        OpenPasswordDictionary();
}

QString DictionaryPath()
{
    EnsureOpened();
    QMutexLocker lock(&GStateLock);
    return GDictionaryAvailable ? GDictionaryPath : QString();
}

// SHA-1 of the UTF-8 bytes; the plain bytes are wiped afterwards.
void Sha1Utf8(QStringView text, unsigned char digest[RecordSize])
{
    QByteArray bytes = text.toUtf8();
    unsigned int size = 0;
    // Fetched once: an implicit fetch per digest costs more than the digest itself.
    static EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    const int ok = sha1 && EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &size, sha1, nullptr);
    OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    if (!ok || size != RecordSize)
        throw Exception(QStringLiteral("SHA-1 failed."));
}

bool IsLoopbackHost(const QString& host)
{
    return host == u"127.0.0.1" || host == u"::1" || host.compare(u"localhost", Qt::CaseInsensitive) == 0;
}

} // namespace

TBreachedPasswordService BreachedPasswordService()
{
    QMutexLocker lock(&GStateLock);
    return GService;
}

void SetBreachedPasswordService(const TBreachedPasswordService& AService)
{
    QMutexLocker lock(&GStateLock);
    GService = AService;
}

void OpenPasswordDictionary(const QString& AFileName)
{
    QString path = AFileName;
    if (path.isEmpty())
        path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("passwords.dic"));
    QFile file(path);
    const bool available = file.exists() && file.open(QIODevice::ReadOnly);
    QMutexLocker lock(&GStateLock);
    GDictionaryPath = path;
    GDictionaryAvailable = available;
    GDictionaryOpened = true;
}

bool PasswordDictionaryAvailable()
{
    EnsureOpened();
    QMutexLocker lock(&GStateLock);
    return GDictionaryAvailable;
}

TDictionaryReader::TDictionaryReader(bool AManyLookups)
{
    const QString path = DictionaryPath();
    if (path.isEmpty())
        return;
    FFile.setFileName(path);
    // Unbuffered: each probe reads one record, not a buffer's worth.
    if (!FFile.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(path, FFile.errorString()));
    FCount = FFile.size() / RecordSize;
    // Mapped, the probes of a long scan touch a few pages instead of making a system call
    // each; the file is still not read as a whole.
    if (AManyLookups && FCount > 0)
        FMap = FFile.map(0, FCount * RecordSize);
}

bool TDictionaryReader::Contains(QStringView AWord)
{
    if (!FFile.isOpen())
        return false;
    unsigned char digest[RecordSize];
    Sha1Utf8(AWord, digest);
    qint64 low = 0;
    qint64 high = FCount - 1;
    bool found = false;
    unsigned char record[RecordSize];
    while (low <= high) {
        const qint64 middle = (low + high) / 2;
        const unsigned char* probe = record;
        if (FMap)
            probe = FMap + middle * RecordSize;
        else if (::pread(FFile.handle(), record, RecordSize, off_t(middle * RecordSize)) != RecordSize)
            throw Exception(QStringLiteral("Read error in \"%1\". %2").arg(FFile.fileName(), qt_error_string(errno)));
        const int cmp = std::memcmp(probe, digest, RecordSize); // unsigned bytes
        if (cmp < 0) {
            low = middle + 1;
        } else {
            high = middle - 1;
            if (cmp == 0) {
                found = true;
                break;
            }
        }
    }
    OPENSSL_cleanse(digest, sizeof digest);
    return found;
}

bool DictionaryContains(QStringView AWord)
{
    TDictionaryReader reader; // each call opens and closes the file
    return reader.Contains(AWord);
}

bool FindDictionaryWord(const QString& APassword, QString& AWord)
{
    const qsizetype n = APassword.size();
    if (!PasswordDictionaryAvailable() || n < 3)
        return false;
    try {
        const qsizetype m = n >= 6 ? n - 3 : 3;
        TDictionaryReader reader(true);
        // Longest first; among equal lengths the rightmost first.
        for (qsizetype len = n; len >= m; --len) {
            for (qsizetype start = n - len; start >= 0; --start) {
                const QStringView part = QStringView(APassword).mid(start, len);
                if (reader.Contains(part)) {
                    AWord = part.toString();
                    return true;
                }
            }
        }
    } catch (...) {
    }
    return false;
}

int IsPasswordBreached(const QString& APassword)
{
    try {
        const TBreachedPasswordService service = BreachedPasswordService();
        const QString scheme = service.Scheme.toLower();
        const QUrl base(scheme + QStringLiteral("://") + service.Host, QUrl::StrictMode);
        if (!base.isValid() || base.host().isEmpty() || !base.userInfo().isEmpty() || base.path().size() > 0)
            return -1;
        // Without TLS the prefix and the key would travel in the clear and the answer could be forged.
        if (scheme != u"https" && !(scheme == u"http" && IsLoopbackHost(base.host())))
            return -1;

        unsigned char digest[RecordSize];
        Sha1Utf8(APassword, digest);
        QByteArray hex = QByteArray(reinterpret_cast<const char*>(digest), RecordSize).toHex().toUpper();
        OPENSSL_cleanse(digest, sizeof digest);
        const QByteArray prefix = hex.left(5);
        const QByteArray suffix = hex.mid(5);
        OPENSSL_cleanse(hex.data(), size_t(hex.size()));

        fl::HttpRequest request;
        request.Url = base.toString() + service.Path + QString::fromLatin1(prefix);
        request.UserAgent = service.UserAgent;
        request.ConnectTimeoutMs = service.ConnectTimeoutMs;
        request.TimeoutMs = service.TimeoutMs;
        request.Abort = service.Abort;
        request.MaxBodyBytes = 4 * 1024 * 1024;
        if (!service.ApiKey.isEmpty())
            request.Headers.append({"hibp-api-key", service.ApiKey.toUtf8()});
        const fl::HttpResponse response = fl::HttpPerform(request);
        if (!response.Ok() || response.Status != 200)
            return -1;

        for (QByteArray line : response.Body.split('\n')) {
            if (line.endsWith('\r'))
                line.chop(1);
            if (!line.startsWith(suffix))
                continue;
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                return -1;
            bool ok = false;
            const int count = line.mid(colon + 1, 255).trimmed().toInt(&ok, 10);
            // A negative count is no answer either; callers must not read it as "not breached".
            return ok && count >= 0 ? count : -1;
        }
        return 0;
    } catch (...) {
        return -1;
    }
}
