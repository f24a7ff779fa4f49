/*
 * Turns the text of an FTP folder listing into file items and decides which remote names are
 * acceptable. ParseFtpListing splits the text into lines and tries the Unix form, then the DOS
 * form; a line that fits neither is left out. The parsers keep no state between lines, and an item
 * whose date cannot be encoded keeps its default time.
 */
#include "storage/flInternetProgress.h"

#include "platform/flDateTime.h"

#include <QDate>

// Refuses an empty name, the two folder links, path separators and control characters, so that an
// accepted name stays one entry of one folder and one line of a command.
bool IsSafeRemoteName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    for (QChar ch : name)
        if (ch == QLatin1Char('/') || ch == QLatin1Char('\\') || ch.unicode() < 0x20 || ch.unicode() == 0x7f)
            return false;
    return true;
}

namespace {

const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};

// Gives 1 to 12, or 0 for text that is no English month abbreviation, in any letter case; callers
// use the 0 as a test.
int MonthOf(const QByteArray& m)
{
    for (int i = 0; i < 12; ++i)
        if (m.toLower() == kMonths[i]) return i + 1;
    return 0;
}

// Fills item only after all checks on the fields have passed.
bool ParseUnixLine(const QByteArray& line, const QDate& today, TRemoteFileItem& item)
{
    // "-rw-r--r--   1 user group  1234 Jan 02 12:00 name" or with a year in place of the time
    static const QByteArray kinds = "-dlbcps";
    if (line.size() < 10 || !kinds.contains(line[0])) return false;
    QList<QByteArray> parts;
    int pos = 0;
    const int n = int(line.size());
    // Eight fields, then the name as the rest of the line.
    for (int field = 0; field < 8 && pos < n; ++field) {
        while (pos < n && line[pos] == ' ') ++pos;
        int start = pos;
        while (pos < n && line[pos] != ' ') ++pos;
        parts.append(line.mid(start, pos - start));
    }
    if (parts.size() < 8) return false;
    QByteArray name = pos < n ? line.mid(pos + 1) : QByteArray();
    // The group may be missing: the month is the sixth field, or the fifth.
    int monthField = -1;
    if (MonthOf(parts[5])) monthField = 5;
    else if (MonthOf(parts[4])) monthField = 4;
    if (monthField < 0) return false;
    // With no group the eighth field is already the start of the name: "my" and the rest "file"
    // are joined to "my file".
    if (monthField == 4) name = name.isEmpty() ? parts[7] : parts[7] + ' ' + name;
    if (name.isEmpty()) return false;
    const QByteArray size = parts[monthField - 1];
    const int month = MonthOf(parts[monthField]);
    const int day = parts[monthField + 1].toInt();
    const QByteArray yt = parts[monthField + 2];
    int year = today.year(), hour = 0, minute = 0;
    if (yt.contains(':')) {
        hour = yt.left(yt.indexOf(':')).toInt();
        // The day of grace allows for a server whose clock is ahead. On 10 March 2024 "Dec 24"
        // lies in the future and becomes 2023, while "Mar 11" stays in 2024.
        minute = yt.mid(yt.indexOf(':') + 1).toInt();
        // No year: within the last twelve months.
        if (QDate(year, month, qMax(1, day)) > today.addDays(1)) --year;
    } else {
        year = yt.toInt();
    }
    // A link is listed as "name -> target"; only the part before the arrow is its name.
    if (line[0] == 'l') {
        const int arrow = int(name.indexOf(" -> "));
        if (arrow >= 0) name = name.left(arrow);
    }
    item.Name = QString::fromUtf8(name);
    item.IsFolder = line[0] == 'd';
    item.Size = size.toLongLong();
    TDateTime dt = 0;
    if (fl::TryEncodeDateTime(year, month, qMax(1, day), hour, minute, 0, 0, dt)) item.Modified = dt;
    return true;
}

// May leave item partly filled when it returns false, so the caller must drop it then.
bool ParseDosLine(const QByteArray& line, TRemoteFileItem& item)
{
    // "01-02-21  10:30AM       1234 name" or "<DIR>"
    const QList<QByteArray> f = line.simplified().split(' ');
    if (f.size() < 4) return false;
    const QList<QByteArray> d = f[0].split('-');
    if (d.size() != 3) return false;
    bool okM = false, okD = false, okY = false;
    const int month = d[0].toInt(&okM), day = d[1].toInt(&okD);
    int year = d[2].toInt(&okY);
    if (!okM || !okD || !okY) return false;
    // Two-digit years turn at 70: 69 becomes 2069 and 70 becomes 1970.
    if (year < 100) year += year < 70 ? 2000 : 1900;
    QByteArray t = f[1].toUpper();
    const bool pm = t.endsWith("PM"), am = t.endsWith("AM");
    if (pm || am) t.chop(2);
    const int colon = int(t.indexOf(':'));
    if (colon < 0) return false;
    int hour = t.left(colon).toInt();
    const int minute = t.mid(colon + 1).toInt();
    // In the 12-hour clock 12:30AM is 0:30 and 12:30PM stays 12:30; other afternoon hours gain 12.
    if (pm && hour < 12) hour += 12;
    if (am && hour == 12) hour = 0;
    // The name: everything after the size or <DIR> field, spaces kept.
    int pos = 0;
    // Walks the original line, because simplified() above has merged runs of spaces that may
    // belong to the name.
    for (int field = 0; field < 3; ++field) {
        while (pos < line.size() && line[pos] == ' ') ++pos;
        while (pos < line.size() && line[pos] != ' ') ++pos;
    }
    while (pos < line.size() && line[pos] == ' ') ++pos;
    item.IsFolder = f[2].toUpper() == "<DIR>";
    bool okSize = false;
    item.Size = item.IsFolder ? 0 : f[2].toLongLong(&okSize);
    if (!item.IsFolder && !okSize) return false;
    item.Name = QString::fromUtf8(line.mid(pos));
    TDateTime dt = 0;
    if (fl::TryEncodeDateTime(year, month, day, hour, minute, 0, 0, dt)) item.Modified = dt;
    return true;
}

} // namespace

// True if at least one line was understood or the text is blank; false tells the caller that the
// format is unknown.
bool ParseFtpListing(const QByteArray& listing, QList<TRemoteFileItem>& items)
{
    bool recognised = false;
    // Once per listing: every look-up of the local date consults the time-zone files.
    const QDate today = QDate::currentDate();
    for (QByteArray line : listing.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        if (line.isEmpty() || line.startsWith("total ")) continue;
        TRemoteFileItem item;
        if (ParseUnixLine(line, today, item) || ParseDosLine(line, item)) {
            recognised = true;
            items.append(item);
        }
    }
    return recognised || listing.trimmed().isEmpty();
}
