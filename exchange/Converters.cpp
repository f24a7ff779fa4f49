/*
 * Turns the exports of other password programs into FerrolockKeep XML on a caller's device. The
 * CSV converters each hand a row callback and their file's dialect to ConvertFromCSV, which sets
 * up a reader and runs it; the callback maps fixed column positions to an entry, after choosing a
 * group where the format has them. The XML converters pass a reader object to ConvertFromXML,
 * which reads the input, fills a new tree and saves it last. Exceptions raised while reading or
 * converting stop in these two shared functions, so callers judge success by the output. Group
 * maps live for one conversion and are captured by reference, which holds because the reader is
 * gone before the call returns.
 */
#include "exchange/Converters.h"


#include "exchange/Common.DateConverter.h"
#include "exchange/Common.TextTools.h"
#include "exchange/Reader.XML.PasswordAgent.h"
#include "exchange/Reader.XML.PasswordSafe.h"
#include "exchange/Reader.XML.StickyPassword.h"
#include "exchange/flFormatSettings.h"

#include <QFile>
#include <QHash>


namespace {

const QString kCRLF = QStringLiteral("\r\n");
const QString kLF = QStringLiteral("\n");
// Group 1 takes the two digits before the slash, group 2 the two to four after it: "07/26" gives
// 07 and 26, "07/2026" gives 07 and 2026.
const QString kExpiryPattern = QStringLiteral("(\\d\\d)/(\\d{2,4})");

// Letters a to z in upper case, other characters unchanged.
QString UpperAZ(const QString& s)
{
    // Works on a copy. Subtracting 32 moves a (97) to A (65); accented letters stay as they are,
    // so names that differ only in the case of such a letter remain different keys.
    QString r = s;
    for (QChar& c : r)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(char16_t(c.unicode() - 32));
    return r;
}

// Field 0 of an mSecure or SplashID row names a flat group below the top group.
void SelectNamedGroup(const IFerrolockKeepXMLPtr& xml, const TCSVConversionExtraData& data,
                      QHash<QString, IXMLNode>& groups, const QString& name)
{
    // An empty name leaves the writer's current group as it is and adds nothing to the map.
    if (name.isEmpty())
        return;
    // The key ignores the case of a to z, so "Work" and "WORK" share one group, which keeps the
    // spelling of the row that came first.
    const QString key = UpperAZ(name);
    const auto hit = groups.constFind(key);
    if (hit != groups.constEnd()) {
        xml->SetCurrentGroup(hit.value());
        return;
    }
    // Going back to the top first keeps the groups flat; otherwise a new group would land below
    // the one chosen for an earlier row.
    xml->SetCurrentGroup(data.RootGroup);
    groups.insert(key, xml->AddSubGroup(name, QString(), QString(), 0));
}

// Position of the first entry equal to s without regard to case, or -1. Callers switch on the
// result, so it doubles as the record type's case number.
int IndexOfText(const QStringList& list, const QString& s)
{
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i).compare(s, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Unreadable text gives 0, the same value the converters pass where they have no date, so a bad
// date costs the date and not the entry.
double LocaleDateTime(const QString& text)
{
    double value = 0;
    return exch::TryStrToDateTime(text, value, exch::UserFormatSettings()) ? value : 0;
}

} // namespace

// The settings must all be in place before Process, which does the whole conversion. HasHeader,
// LineBreak and StrictDelimiter describe the source program's kind of CSV; the converters below
// pass fixed values for them.
void ConvertFromCSV(const QString& InputFile, QIODevice* Output, const QString& ImportSource,
                    const TCSVConverterExtendedSubProc& ProcessLine, bool HasHeader, const QString& LineBreak,
                    bool StrictDelimiter)
{
    try {
        TCommonCSVReader reader(InputFile);
        reader.SetLineBreak(LineBreak);
        reader.SetHasHeader(HasHeader);
        reader.SetStrictDelimiter(StrictDelimiter);
        reader.SetOutputStream(Output);
        reader.SetImportSource(ImportSource);
        reader.SetProcessLine(ProcessLine);
        reader.Process();
    } catch (...) {
        // The importer sees an empty output and reports the file as invalid.
    }
}

void ConvertFromCSV(const QString& InputFile, QIODevice* Output, const QString& ImportSource,
                    const TCSVConverterSubProc& ProcessLine, bool HasHeader, const QString& LineBreak,
                    bool StrictDelimiter)
{
    TCSVConverterExtendedSubProc extended;
    // Wrapping happens only for a callback that is set. An empty one wrapped in the lambda would
    // look set to the reader and fail only when called.
    if (ProcessLine)
        extended = [ProcessLine](const IFerrolockKeepXMLPtr& xml, TCSVParser& csv, TCSVConversionExtraData&) {
            ProcessLine(xml, csv);
        };
    // The type of extended selects the overload above, so this is not a recursive call.
    ConvertFromCSV(InputFile, Output, ImportSource, extended, HasHeader, LineBreak, StrictDelimiter);
}

void ConvertFromXML(const IXMLReaderPtr& Reader, const QString& FileName, QIODevice* Output)
{
    try {
        QFile input(FileName);
        // A file that cannot be opened leaves by the same way as a parse failure: the throw lands
        // in the catch below.
        if (!input.open(QIODevice::ReadOnly))
            throw Exception(LangText("TImportReaders", "txtCannotOpen").arg(FileName, input.errorString()));
        IFerrolockKeepXMLPtr xml = TFerrolockKeepXML::New();
        Reader->ProcessStream(&input);
        Reader->SaveToFerrolockKeep(xml);
        // Output is first touched here, after the input has been read and the tree filled, so a
        // failure in either step leaves it empty.
        xml->SaveToStream(Output);
    } catch (...) {
        // As for CSV: nothing has reached the output.
    }
}

void ConvertFromAnyPassword(const QString& FileName, QIODevice* Output)
{
    ConvertFromCSV(
        FileName, Output, QStringLiteral("AnyPassword"),
        TCSVConverterSubProc([](const IFerrolockKeepXMLPtr& xml, TCSVParser& csv) {
            // The columns already stand in the order of the arguments, so fields 0 to 6 pass
            // straight through.
            xml->AddPassword(csv.Fields(0), csv.Fields(1), csv.Fields(2), csv.Fields(3), csv.Fields(4),
                             csv.Fields(5), csv.Fields(6), QString());
        }),
        false, kCRLF, false);
}

void ConvertFromDashLane(const QString& FileName, QIODevice* Output)
{
    ConvertFromCSV(
        FileName, Output, QStringLiteral("dashlane"),
        TCSVConverterSubProc([](const IFerrolockKeepXMLPtr& xml, TCSVParser& csv) {
            // Field 1 moves behind fields 2 and 3 to become the fourth argument; fields 4 and 5
            // are not read.
            xml->AddPassword(csv.Fields(0), csv.Fields(2), csv.Fields(3), csv.Fields(1), QString(), csv.Fields(6),
                             QString(), QStringLiteral("Imported from dashlane"));
        }),
        false, kLF, false);
}

void ConvertFromKeeper(const QString& FileName, QIODevice* Output)
{
    ConvertFromCSV(
        FileName, Output, QStringLiteral("Keeper"),
        TCSVConverterSubProc([](const IFerrolockKeepXMLPtr& xml, TCSVParser& csv) {
            // The returned node is kept because the custom fields below are attached to it. Fields
            // 0 and 6 are not read.
            const IXMLNode item = xml->AddPassword(csv.Fields(1), csv.Fields(2), csv.Fields(3), csv.Fields(4),
                                                   csv.Fields(5), QStringLiteral("Imported from Keeper"), 0, 0, 0, 0);
            // Fields from 7 on are name and value pairs; an odd last field has no value.
            const int pairs = (csv.FieldCount() - 7) / 2;
            // A row of 12 fields gives (12 - 7) / 2 = 2 pairs, 7 with 8 and 9 with 10, and field
            // 11 is dropped. Rows of 7 or 8 fields give no pair.
            for (int i = 0; i < pairs; ++i)
                xml->AddCustomField(item, csv.Fields(7 + 2 * i), csv.Fields(8 + 2 * i), kVisibleUnstated);
        }),
        false, kLF, false);
}

void ConvertFromMSecure(const QString& FileName, QIODevice* Output)
{
    QHash<QString, IXMLNode> groups;
    // The order is tied to the switch below: "Login" is case 0 and "Router Settings" case 8.
    // Moving an entry without its case would read rows with another type's columns.
    static const QStringList types = {
        QStringLiteral("Login"),         QStringLiteral("Credit Card"),    QStringLiteral("Software License"),
        QStringLiteral("Secure Note"),   QStringLiteral("Identity"),       QStringLiteral("Email Account"),
        QStringLiteral("Frequent Flyer"), QStringLiteral("Reward Program"), QStringLiteral("Router Settings")};
    ConvertFromCSV(
        FileName, Output, QStringLiteral("mSecure"),
        TCSVConverterExtendedSubProc(
            [&groups](const IFerrolockKeepXMLPtr& xml, TCSVParser& csv, TCSVConversionExtraData& data) {
                // The group is chosen before the type is checked, so a row of an unlisted type
                // still creates its group although no entry follows.
                SelectNamedGroup(xml, data, groups, csv.Fields(0));
                const int type = IndexOfText(types, csv.Fields(1));
                if (type < 0)
                    return;
                const QString notes = ReplaceLineBreaks(csv.Fields(3), QStringLiteral("\\n"));
                // The five login-like types differ only in where user name, password and address
                // stand, so these are passed as column numbers; -1 means no address. Login reads
                // user 5, password 6 and address 4, while Router Settings reads user 6, password 4
                // and no address. The title is field 2 for all of them.
                auto password = [&](int user, int pass, int url) {
                    xml->AddPassword(csv.Fields(2), csv.Fields(user), csv.Fields(pass),
                                     url < 0 ? QString() : csv.Fields(url), notes, QString(), 0, 0, 0, 0);
                };
                switch (type) {
                case 0: password(5, 6, 4); break;  // Login
                case 5: password(4, 5, 6); break;  // Email Account
                case 6: password(6, 7, 5); break;  // Frequent Flyer
                case 7: password(7, 8, 6); break;  // Reward Program
                case 8: password(6, 4, -1); break; // Router Settings
                case 1:
                    // The expiry goes through the fixed month/year pattern, unlike the dates of
                    // licenses and identities below, which go through LocaleDateTime.
                    xml->AddCreditCard(csv.Fields(2), csv.Fields(7), csv.Fields(4), QString(), notes, QString(),
                                       csv.Fields(6), csv.Fields(8), csv.Fields(10), 0,
                                       TDateConverter::ExpiryTextToDate(csv.Fields(5), kExpiryPattern));
                    break;
                case 2:
                    xml->AddSoftwareLicense(csv.Fields(2), QString(), QString(), csv.Fields(5), csv.Fields(6),
                                            csv.Fields(4), QString(), csv.Fields(8), QString(), QString(), 0, 0, 0,
                                            LocaleDateTime(csv.Fields(12)), 0, csv.Fields(13), QString(),
                                            QString());
                    break;
                case 3: xml->AddInformation(csv.Fields(2), QString(), csv.Fields(3), 0, 0); break;
                case 4:
                    // The export's fax column is not known; the fax stays empty rather than
                    // repeating the mobile number.
                    xml->AddIdentity(csv.Fields(2), QString(), QString(), QString(), csv.Fields(3), QString(), 0,
                                     LocaleDateTime(csv.Fields(7)), 0, csv.Fields(19), csv.Fields(4),
                                     csv.Fields(5), csv.Fields(8), csv.Fields(10), csv.Fields(11), csv.Fields(12),
                                     csv.Fields(13), csv.Fields(15), csv.Fields(14), csv.Fields(17),
                                     csv.Fields(18), QString(), QString());
                    break;
                default: break;
                }
            }),
        false, kCRLF, true);
}

void ConvertFromRoboForm(const QString& FileName, QIODevice* Output)
{
    // Maps a normalised path such as "/Work/Mail" to the group created for it. Groups found by
    // name during the walk are not entered.
    QHash<QString, IXMLNode> folders;
    ConvertFromCSV(
        FileName, Output, QStringLiteral("RoboForm"),
        TCSVConverterExtendedSubProc(
            [&folders](const IFerrolockKeepXMLPtr& xml, TCSVParser& csv, TCSVConversionExtraData& data) {
                const QString path = csv.Fields(6);
                // Only a path written exactly like a key hits here. "/Work/Mail" does once its
                // group was created; "Work/Mail" lacks the leading slash and takes the walk below
                // on every row, finding the same groups by name.
                const auto hit = folders.constFind(path);
                if (hit != folders.constEnd()) {
                    xml->SetCurrentGroup(hit.value());
                } else {
                    xml->SetCurrentGroup(data.RootGroup);
                    // Empty parts ("a//b") would make nameless groups, which the import cannot
                    // read as folders; the entries behind them would be lost.
                    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
                    // Walks down from the top group one part at a time, with key growing
                    // alongside: "Work/Mail" gives "/Work", then "/Work/Mail". An empty path has
                    // no parts and ends at the top group.
                    IXMLNode result = data.RootGroup;
                    QString key;
                    for (const QString& part : parts) {
                        key += QLatin1Char('/') + part;
                        IXMLNode next = FindChildGroup(result, part);
                        if (!next) {
                            const auto known = folders.constFind(key);
                            if (known != folders.constEnd()) {
                                next = known.value();
                            } else {
                                // The parent has to be current before AddSubGroup, or the new
                                // folder would not go below the part just handled.
                                xml->SetCurrentGroup(result);
                                next = xml->AddSubGroup(part, QString(), QString(), 0);
                                if (!folders.contains(key))
                                    folders.insert(key, next);
                            }
                        }
                        result = next;
                    }
                    // Needed even after a walk that created nothing, since the current group is
                    // then still the top one.
                    xml->SetCurrentGroup(result);
                }
                xml->AddPassword(csv.Fields(0), csv.Fields(3), csv.Fields(4), csv.Fields(1), csv.Fields(5),
                                 QString(), 0, 0, 0, 0);
            }),
        true, kLF, true);
}

void ConvertFromSplashID(const QString& FileName, QIODevice* Output)
{
    QHash<QString, IXMLNode> groups;
    // Built once and shared by all rows. The fixed "en-us" makes the modification dates in field
    // 10 independent of the user's own date settings.
    TDateConverter dateConverter(QStringLiteral("en-us"));
    static const QStringList types = {QStringLiteral("Web Logins"),     QStringLiteral("Email Accounts"),
                                      QStringLiteral("Credit Cards"),   QStringLiteral("Serial Numbers"),
                                      QStringLiteral("Frequent Flyer"), QStringLiteral("Combinations")};
    ConvertFromCSV(
        FileName, Output, QStringLiteral("SplashId"),
        TCSVConverterExtendedSubProc([&groups, &dateConverter](const IFerrolockKeepXMLPtr& xml, TCSVParser& csv,
                                                               TCSVConversionExtraData& data) {
            // Field 0 serves as both group name and record type. A row whose category is not in
            // the list still gets its group, but no entry.
            SelectNamedGroup(xml, data, groups, csv.Fields(0));
            const int type = IndexOfText(types, csv.Fields(0));
            if (type < 0)
                return;
            const double lastModified = dateConverter.TextToDate(csv.Fields(10));
            switch (type) {
            case 0:
            case 1:
                xml->AddPassword(csv.Fields(1), csv.Fields(2), csv.Fields(3), csv.Fields(4), csv.Fields(11),
                                 csv.Fields(12), lastModified, 0, 0, 0);
                break;
            case 4:
            case 5:
                // These two types hold the columns the other way round from logins: field 3 goes
                // where the user name belongs and field 2 where the password does. No address is
                // passed.
                xml->AddPassword(csv.Fields(1), csv.Fields(3), csv.Fields(2), QString(), csv.Fields(11),
                                 csv.Fields(12), lastModified, 0, 0, 0);
                break;
            case 2:
                xml->AddCreditCard(csv.Fields(1), csv.Fields(4), csv.Fields(2), QString(), csv.Fields(11),
                                   csv.Fields(12), QString(), csv.Fields(5), QString(), lastModified,
                                   TDateConverter::ExpiryTextToDate(csv.Fields(3), kExpiryPattern));
                break;
            case 3:
                // Field 3 is read with the month/year pattern, as for credit cards, and not with
                // dateConverter, which handles only the modification date.
                xml->AddSoftwareLicense(csv.Fields(1), QString(), QString(), QString(), QString(), csv.Fields(2),
                                        QString(), csv.Fields(4), QString(), QString(), lastModified, 0, 0,
                                        TDateConverter::ExpiryTextToDate(csv.Fields(3), kExpiryPattern), 0,
                                        QString(), csv.Fields(12), csv.Fields(11));
                break;
            default: break;
            }
        }),
        true, kCRLF, true);
}

// This converter and the two after it differ only in the reader they create. Each call makes a new
// one, so nothing read from one file carries over into the next.
void ConvertFromPasswordAgent(const QString& FileName, QIODevice* Output)
{
    ConvertFromXML(std::make_shared<TPasswordAgentXMLReader>(), FileName, Output);
}

void ConvertFromPasswordSafe(const QString& FileName, QIODevice* Output)
{
    ConvertFromXML(std::make_shared<TPasswordSafeXMLReader>(), FileName, Output);
}

void ConvertFromStickyPassword(const QString& FileName, QIODevice* Output)
{
    ConvertFromXML(std::make_shared<TStickyPasswordXMLReader>(), FileName, Output);
}
