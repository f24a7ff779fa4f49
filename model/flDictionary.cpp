#include "model/flDictionary.h"
#include "platform/flLanguageData.h"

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

// A digest context per thread, set up once: the security check hashes many substrings of each
// password on several threads, and a fresh context per probe cost more than the digest.
struct TSha1Context {
    EVP_MD_CTX* Ctx = EVP_MD_CTX_new();
    ~TSha1Context() { EVP_MD_CTX_free(Ctx); }
};

// SHA-1 of the UTF-8 bytes; the plain bytes are wiped afterwards.
void Sha1Utf8(QStringView text, unsigned char digest[RecordSize])
{
    // Fetched once: an implicit fetch per digest costs more than the digest itself.
    static EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    thread_local TSha1Context context;
    // Short text without surrogates is encoded on the stack; anything else goes through
    // toUtf8, which decides how a lone surrogate is written.
    char local[3 * 128];
    size_t size = 0;
    bool onStack = text.size() <= 128;
    for (qsizetype i = 0; onStack && i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            local[size++] = char(c);
        } else if (c < 0x800) {
            local[size++] = char(0xC0 | (c >> 6));
            local[size++] = char(0x80 | (c & 0x3F));
        } else if (QChar::isSurrogate(c)) {
            onStack = false;
        } else {
            local[size++] = char(0xE0 | (c >> 12));
            local[size++] = char(0x80 | ((c >> 6) & 0x3F));
            local[size++] = char(0x80 | (c & 0x3F));
        }
    }
    QByteArray heap;
    const char* bytes = local;
    if (!onStack) {
        OPENSSL_cleanse(local, size);
        heap = text.toUtf8();
        bytes = heap.constData();
        size = size_t(heap.size());
    }
    unsigned int length = 0;
    EVP_MD_CTX* ctx = context.Ctx;
    const bool ok = sha1 && ctx && EVP_DigestInit_ex2(ctx, sha1, nullptr) && EVP_DigestUpdate(ctx, bytes, size)
        && EVP_DigestFinal_ex(ctx, digest, &length);
    // Started again so the kept context holds nothing of this text.
    if (ctx && sha1)
        EVP_DigestInit_ex2(ctx, sha1, nullptr);
    if (onStack)
        OPENSSL_cleanse(local, size);
    else
        OPENSSL_cleanse(heap.data(), size_t(heap.size()));
    if (!ok || length != RecordSize)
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
        throw Exception(LangText("Model", "txtCannotOpenFile").arg(path, FFile.errorString()));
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
    unsigned char record[RecordSize];
    // Compares the record at index with the digest (unsigned bytes).
    const auto compareAt = [&](qint64 index) {
        const unsigned char* probe = record;
        if (FMap)
            probe = FMap + index * RecordSize;
        else if (::pread(FFile.handle(), record, RecordSize, off_t(index * RecordSize)) != RecordSize)
            throw Exception(QStringLiteral("Read error in \"%1\". %2").arg(FFile.fileName(), qt_error_string(errno)));
        return std::memcmp(probe, digest, RecordSize);
    };
    qint64 low = 0;
    qint64 high = FCount - 1;
    bool found = false;
    // SHA-1 values spread evenly, so the digest's leading bytes say where it would stand; the
    // range is widened from there until it brackets the digest, then halved as usual. A few
    // neighbouring probes instead of a long series across the whole file.
    if (FCount > 64) {
        quint64 key = 0;
        for (int i = 0; i < 8; ++i)
            key = (key << 8) | digest[i];
        const qint64 guess = qint64((static_cast<unsigned __int128>(key) * quint64(FCount)) >> 64);
        const int first = compareAt(guess);
        qint64 step = 32;
        if (first == 0) {
            found = true;
        } else if (first > 0) {
            high = guess - 1;
            for (;;) {
                const qint64 at = guess - step;
                if (at < 0)
                    break;
                const int cmp = compareAt(at);
                if (cmp == 0) {
                    found = true;
                    break;
                }
                if (cmp < 0) {
                    low = at + 1;
                    break;
                }
                high = at - 1;
                step *= 2;
            }
        } else {
            low = guess + 1;
            for (;;) {
                const qint64 at = guess + step;
                if (at >= FCount)
                    break;
                const int cmp = compareAt(at);
                if (cmp == 0) {
                    found = true;
                    break;
                }
                if (cmp > 0) {
                    high = at - 1;
                    break;
                }
                low = at + 1;
                step *= 2;
            }
        }
    }
    while (!found && low <= high) {
        const qint64 middle = (low + high) / 2;
        const int cmp = compareAt(middle);
        if (cmp < 0) {
            low = middle + 1;
        } else if (cmp > 0) {
            high = middle - 1;
        } else {
            found = true;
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
