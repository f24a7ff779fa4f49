// Location texts, local copies of remote databases, portable paths and small URL routines.
#include "services/flUtilities.h"
#include "model/flModelUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStorageInfo>
#include <QUrl>

namespace {

bool ContainsCI(const QString& text, const QString& what)
{
    return text.contains(what, Qt::CaseInsensitive);
}

bool IsServerScheme(const QString& text)
{
    return ContainsCI(text, flScheme::ServerOld) || ContainsCI(text, flScheme::Server);
}

// Trim as the system does: blanks and control characters at both ends.
QString TrimControl(const QString& s)
{
    int b = 0, e = s.size();
    while (b < e && s.at(b).unicode() <= 32) ++b;
    while (e > b && s.at(e - 1).unicode() <= 32) --e;
    return s.mid(b, e - b);
}

} // namespace

const QStringList& InternetSchemes()
{
    static const QStringList schemes = {
        QStringLiteral("http://"), QStringLiteral("https://"), QStringLiteral("ftp://"),
        QStringLiteral("sftp://"), QStringLiteral("dav://"),   QStringLiteral("davs://"),
        QStringLiteral("ftps://"), QStringLiteral("ftpes://"),
    };
    return schemes;
}

bool IsURLLocation(const QString& text)
{
    return text.contains(QStringLiteral("://"));
}

bool IsInternetURL(const QString& text)
{
    for (const QString& s : InternetSchemes())
        if (ContainsCI(text, s)) return true;
    return false;
}

TFileLocation FileLocationFromText(const QString& text)
{
    // "Dropbox://" contains "box://": the cloud schemes are tested before Box.
    if (IsServerScheme(text)) return flFRDServer;
    if (ContainsCI(text, flScheme::Dropbox)) return flDropbox;
    if (ContainsCI(text, flScheme::GDrive)) return flGoogleDrive;
    if (ContainsCI(text, flScheme::OneDrive)) return flOneDrive;
    if (ContainsCI(text, flScheme::Box)) return flBoxNet;
    if (ContainsCI(text, flScheme::HiDrive)) return flHiDrive;
    if (IsInternetURL(text)) return flInternet;
    return flLocal;
}

int FileLocationImageIndex(TFileLocation location)
{
    switch (location) {
    case flLocal: return 1;
    case flUSB: return -1;
    case flInternet: return 3;
    case flFRDServer: return 2;
    case flDropbox: return 4;
    case flGoogleDrive: return 5;
    case flOneDrive: return 6;
    case flBoxNet: return 7;
    case flHiDrive: return 8;
    }
    return -1;
}

TLocalCopyFolders& LocalCopyFolders()
{
    static TLocalCopyFolders folders;
    return folders;
}

QString JoinPathChecked(const QString& folder, const QString& fileName)
{
    if (folder.contains(QChar(0)) || fileName.contains(QChar(0)))
        throw EArgumentException(QStringLiteral("Illegal characters in path."));
    if (fileName.isEmpty()) return folder;
    // A remote name becomes a cache file name: it must stay inside the folder.
    if (fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\')) ||
        fileName == QLatin1String(".") || fileName == QLatin1String(".."))
        throw EArgumentException(QStringLiteral("Illegal characters in path."));
    if (folder.isEmpty()) return fileName;
    if (folder.endsWith(QLatin1Char('/'))) return folder + fileName;
    return folder + QLatin1Char('/') + fileName;
}

QString GetLocalCopyPath(const QString& location)
{
    QString name = location;
    if (name.contains(QStringLiteral("://"))) {
        const int slash = name.lastIndexOf(QLatin1Char('/'));
        name = name.mid(slash + 1, 260);
    }
    const TLocalCopyFolders& f = LocalCopyFolders();
    QString result = name;
    if (IsServerScheme(location)) result = JoinPathChecked(f.Network, name);
    else if (IsInternetURL(location)) result = JoinPathChecked(f.Internet, name);
    else if (ContainsCI(location, flScheme::Dropbox)) result = JoinPathChecked(f.Dropbox, name);
    else if (ContainsCI(location, flScheme::GDrive)) result = JoinPathChecked(f.GoogleDrive, name);
    else if (ContainsCI(location, flScheme::OneDrive)) result = JoinPathChecked(f.OneDrive, name);
    else if (ContainsCI(location, flScheme::Box)) result = JoinPathChecked(f.Box, name);
    else if (ContainsCI(location, flScheme::HiDrive)) result = JoinPathChecked(f.HiDrive, name);
    return ExpandLocationPath(result);
}

namespace {

// The mount point that holds a path (its nearest existing ancestor); stands in for the drive.
QString MountOf(const QString& path)
{
    QString p = QDir::cleanPath(path);
    while (!p.isEmpty() && !QFileInfo::exists(p)) {
        const QString parent = QFileInfo(p).path();
        if (parent == p) break;
        p = parent;
    }
    QStorageInfo info(p);
    return info.isValid() ? info.rootPath() : QString();
}

} // namespace

QString MakeProgramRelativePath(const QString& path)
{
    if (IsURLLocation(path) || !QDir::isAbsolutePath(path)) return path;
    const QString programMount = MountOf(ProgramFolder());
    if (programMount.isEmpty() || programMount.compare(MountOf(path), Qt::CaseInsensitive) != 0)
        return path;
    return QDir(ProgramFolder()).relativeFilePath(path);
}

bool SameLocationPath(const QString& a, const QString& b)
{
    const bool urlA = IsURLLocation(a), urlB = IsURLLocation(b);
    if (urlA != urlB) return false;
    if (!urlA) return ExpandLocationPath(a) == ExpandLocationPath(b);
    auto split = [](const QString& url, QString& head, QString& path) {
        const qsizetype scheme = url.indexOf(QStringLiteral("://"));
        const qsizetype slash = url.indexOf(QLatin1Char('/'), scheme + 3);
        head = slash < 0 ? url : url.left(slash);
        path = slash < 0 ? QString() : url.mid(slash);
    };
    QString headA, pathA, headB, pathB;
    split(a, headA, pathA);
    split(b, headB, pathB);
    return headA.compare(headB, Qt::CaseInsensitive) == 0 && pathA == pathB;
}

QString ExpandLocationPath(const QString& path)
{
    if (IsURLLocation(path)) return path;
    // Relative paths are relative to the program folder; later relative paths of the
    // process rely on the current directory staying there.
    if (!QDir::setCurrent(ProgramFolder())) return ExpandEnvironmentText(path);
    const QString expanded = ExpandEnvironmentText(path);
    if (expanded.isEmpty()) return expanded;
    // The root's parent is the root: a program-relative path that climbs past it still names
    // the same file.
    QString clean = QDir::cleanPath(QDir(ProgramFolder()).absoluteFilePath(expanded));
    while (clean.startsWith(QStringLiteral("/../"))) clean.remove(0, 3);
    if (clean == QStringLiteral("/..")) clean = QStringLiteral("/");
    return clean;
}

namespace {

// Windows variable names that stored paths use, mapped to their Linux counterparts.
QString WindowsVariableFallback(const QString& upperName, const QProcessEnvironment& env)
{
    const QString home = env.value(QStringLiteral("HOME"), QDir::homePath());
    if (upperName == QLatin1String("USERPROFILE") || upperName == QLatin1String("HOMEPATH"))
        return home;
    if (upperName == QLatin1String("APPDATA") || upperName == QLatin1String("LOCALAPPDATA")) {
        const QString xdg = env.value(QStringLiteral("XDG_DATA_HOME"));
        return xdg.isEmpty() ? home + QStringLiteral("/.local/share") : xdg;
    }
    if (upperName == QLatin1String("TEMP") || upperName == QLatin1String("TMP")) {
        const QString t = env.value(QStringLiteral("TMPDIR"));
        return t.isEmpty() ? QStringLiteral("/tmp") : t;
    }
    if (upperName == QLatin1String("USERNAME")) return env.value(QStringLiteral("USER"));
    return QString();
}

} // namespace

QString ExpandEnvironmentText(const QString& text)
{
    // %NAME% as the stored paths write it; names are looked up without regard to case and an
    // unknown name stays as it is, as the system's expansion does.
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString out;
    out.reserve(text.size());
    int i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('%')) {
            const int end = text.indexOf(QLatin1Char('%'), i + 1);
            if (end > i + 1) {
                const QString name = text.mid(i + 1, end - i - 1);
                QString value;
                bool found = false;
                if (env.contains(name)) {
                    value = env.value(name);
                    found = true;
                } else {
                    const QString upper = name.toUpper();
                    for (const QString& key : env.keys())
                        if (key.toUpper() == upper) {
                            value = env.value(key);
                            found = true;
                            break;
                        }
                    if (!found) {
                        value = WindowsVariableFallback(upper, env);
                        found = !value.isEmpty();
                    }
                }
                if (found) {
                    out += value;
                    i = end + 1;
                    continue;
                }
                out += text.mid(i, end - i);
                i = end;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return TrimControl(out);
}

namespace {

const QStringList& TwoLabelSuffixes()
{
    static const QStringList s = {
        QStringLiteral(".co.uk"),  QStringLiteral(".co.jp"),  QStringLiteral(".co.kr"),  QStringLiteral(".co.nz"),
        QStringLiteral(".co.za"),  QStringLiteral(".co.in"),  QStringLiteral(".com.au"), QStringLiteral(".com.br"),
        QStringLiteral(".com.cn"), QStringLiteral(".com.mx"), QStringLiteral(".com.tr"), QStringLiteral(".com.sg"),
        QStringLiteral(".org.uk"), QStringLiteral(".org.au"), QStringLiteral(".net.au"), QStringLiteral(".net.nz"),
        QStringLiteral(".ac.uk"),  QStringLiteral(".gov.uk"), QStringLiteral(".gov.au"), QStringLiteral(".edu.au"),
        QStringLiteral(".ne.jp"),  QStringLiteral(".or.jp"),
    };
    return s;
}

// A host that ends in a number is an IPv4 address (as a browser reads it: "10.0.0.1", "127.1"),
// never a name under a suffix.
bool EndsInNumber(const QString& host)
{
    QStringList labels = host.split(QLatin1Char('.'));
    if (labels.size() > 1 && labels.last().isEmpty()) labels.removeLast();
    const QString last = labels.last();
    if (last.isEmpty()) return false;
    int from = 0;
    bool hex = false;
    if (last.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        from = 2;
        hex = true;
    }
    for (int i = from; i < last.size(); ++i) {
        const QChar c = last[i];
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool hexLetter = (c >= QLatin1Char('a') && c <= QLatin1Char('f')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!digit && !(hex && hexLetter)) return false;
    }
    return true;
}

// Scheme and registrable domain, separately; both empty for a blank text. The host is the real
// one, behind any user information: "user:pw@host" is the host, never the user. An IP address is
// its own registrable domain, whole (an IPv6 address in its brackets): cutting it like a name made
// "10.0.0.1" the domain "0.1", which other hosts' addresses contain. For an address, the usual
// form of it goes to *address.
void SplitBaseDomain(const QString& url, QString& scheme, QString& domain, QString* address = nullptr)
{
    scheme.clear();
    domain.clear();
    if (address) address->clear();
    const QString text = url.trimmed();
    if (text.isEmpty()) return;
    const int sep = text.indexOf(QStringLiteral("://"));
    scheme = sep >= 0 ? text.left(sep + 3) : QStringLiteral("https://");
    const TURLParts parts = SplitURL(text);
    QString host = parts.HostWritten;
    if (parts.Valid && parts.IsAddress) {
        domain = host;
        if (address) *address = parts.Host;
        return;
    }
    if (!parts.Valid) {
        // A host no browser reaches: the text behind the user information stands for it.
        host = text.mid(sep >= 0 ? sep + 3 : 0);
        qsizetype end = 0;
        while (end < host.size() && !QStringView(u"/\\?#").contains(host[end])) ++end;
        host.truncate(end);
        host.remove(0, host.lastIndexOf(QLatin1Char('@')) + 1);
        const int colon = host.indexOf(QLatin1Char(':'));
        if (colon >= 0) host.truncate(colon);
        if (EndsInNumber(host)) {
            domain = host;
            return;
        }
    }

    const QString lower = host.toLower();
    for (const QString& suffix : TwoLabelSuffixes()) {
        if (suffix.size() < lower.size() && lower.endsWith(suffix)) {
            const QString rest = host.left(host.size() - suffix.size());
            const int dot = rest.lastIndexOf(QLatin1Char('.'));
            domain = dot >= 0 ? rest.mid(dot + 1) + host.right(suffix.size()) : host;
            return;
        }
    }
    const int last = host.lastIndexOf(QLatin1Char('.'));
    const int second = last > 0 ? host.lastIndexOf(QLatin1Char('.'), last - 1) : -1;
    domain = second >= 0 ? host.mid(second + 1) : host;
}

} // namespace

QString GetBaseDomainURL(const QString& url)
{
    QString scheme, domain;
    SplitBaseDomain(url, scheme, domain);
    return scheme.isEmpty() ? QString() : scheme + domain;
}

QString GetBaseDomain(const QString& url)
{
    QString scheme, domain;
    SplitBaseDomain(url, scheme, domain);
    return domain;
}

QString MakeDomainWildcard(const QString& url)
{
    QString scheme, domain, address;
    SplitBaseDomain(url, scheme, domain, &address);
    if (address.isEmpty()) return QLatin1Char('*') + domain + QLatin1Char('*');
    // An address matches only where a host stands, followed by its port or path: "*10.0.0.1*"
    // also matched 10.0.0.10 and any page whose path or query holds the text. "[" opens a set in
    // a mask, so the brackets of an IPv6 address are written as sets of their own.
    QString host = address;
    host.replace(QLatin1Char('['), QStringLiteral("[[]"));
    return scheme + host + QStringLiteral("[:/]*");
}

QString StripURLQuery(const QString& url)
{
    int cut = url.size();
    for (const QChar c : {QLatin1Char('#'), QLatin1Char('&'), QLatin1Char(';'), QLatin1Char('?')}) {
        const int i = url.indexOf(c);
        if (i >= 0 && i < cut) cut = i;
    }
    return url.left(cut);
}

bool IsHttpsURL(const QString& text)
{
    return text.trimmed().toLower().startsWith(QStringLiteral("https://"));
}

namespace {

// Removes "." and ".." segments of a path as a browser does.
QString RemoveDotSegments(const QString& path)
{
    QStringList out;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (int i = 0; i < parts.size(); ++i) {
        const QString& p = parts.at(i);
        const bool last = i == parts.size() - 1;
        if (p == QLatin1String(".")) {
            if (last) out << QString();
        } else if (p == QLatin1String("..")) {
            if (out.size() > 1) out.removeLast();
            if (last) out << QString();
        } else {
            out << p;
        }
    }
    return out.join(QLatin1Char('/'));
}

bool IsUnsafe(char16_t c, bool encodePercent)
{
    if (c <= 0x20 || c >= 0x7F) return true;
    switch (c) {
    case u'"': case u'<': case u'>': case u'\\': case u'^': case u'`': case u'{': case u'|': case u'}':
        return true;
    case u'%':
        return encodePercent;
    default:
        return false;
    }
}

} // namespace

QString CanonicalizeURL(const QString& url, uint32_t flags)
{
    QString text = url.trimmed();
    if (text.isEmpty()) return QString();
    const int sep = text.indexOf(QStringLiteral("://"));
    if (sep <= 0) return QString();
    const QString scheme = text.left(sep).toLower();
    QString rest = text.mid(sep + 3);

    // Authority, path and the tail (query and fragment) are treated separately.
    int pathStart = rest.indexOf(QLatin1Char('/'));
    int tailStart = -1;
    for (int i = 0; i < rest.size(); ++i)
        if (rest.at(i) == QLatin1Char('?') || rest.at(i) == QLatin1Char('#')) {
            tailStart = i;
            break;
        }
    if (pathStart < 0 || (tailStart >= 0 && tailStart < pathStart)) pathStart = tailStart < 0 ? rest.size() : tailStart;
    const QString authority = rest.left(pathStart);
    QString path = tailStart >= 0 ? rest.mid(pathStart, tailStart - pathStart) : rest.mid(pathStart);
    QString tail = tailStart >= 0 ? rest.mid(tailStart) : QString();

    if (!(flags & ICU_NO_META)) path = RemoveDotSegments(path);

    auto transform = [&](const QString& part) {
        QString s = part;
        if (flags & ICU_DECODE) s = QUrl::fromPercentEncoding(s.toUtf8());
        if (flags & ICU_NO_ENCODE) return s;
        QString out;
        for (const QChar ch : s) {
            const char16_t c = ch.unicode();
            const bool encode = (flags & ICU_ENCODE_SPACES_ONLY) ? c == u' '
                                                                  : IsUnsafe(c, flags & ICU_ENCODE_PERCENT);
            if (encode) out += QString::fromLatin1(QString(ch).toUtf8().toPercentEncoding());
            else out += ch;
        }
        return out;
    };
    path = transform(path);
    if (!(flags & ICU_BROWSER_MODE)) tail = transform(tail);
    return scheme + QStringLiteral("://") + authority + path + tail;
}

bool IsBrowsableURL(const QString& url)
{
    const QUrl u(url.trimmed(), QUrl::StrictMode);
    if (!u.isValid()) return false;
    const QString scheme = u.scheme().toLower();
    if (scheme == QLatin1String("file")) return true;
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !u.host().isEmpty();
}
