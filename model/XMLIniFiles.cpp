#include "model/XMLIniFiles.h"

#include "platform/flExceptions.h"
#include "platform/flFileUtils.h"
#include "platform/flLanguageData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace {

// After cleaning only letters, digits and "_" remain; an element name may not start with a digit.
bool IsValidName(const QString& cleaned)
{
    return !cleaned.isEmpty() && !cleaned.front().isDigit();
}

// The locale's short date and long time, with four-digit years (a two-digit year would not read
// back as written) and without a zone name.
QString ShortDateFormat(const QLocale& locale = QLocale())
{
    QString date = locale.dateFormat(QLocale::ShortFormat);
    if (!date.contains(QStringLiteral("yyyy")))
        date.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    return date;
}

QString DateTimeFormat(const QLocale& locale = QLocale())
{
    const QString long_ = locale.timeFormat(QLocale::LongFormat);
    QString time;
    bool quoted = false;
    for (const QChar c : long_) {
        if (c == u'\'')
            quoted = !quoted;
        if (quoted || c != u't')
            time += c;
    }
    return ShortDateFormat(locale) + u' ' + time.simplified();
}

} // namespace

TXMLCfgFile::TXMLCfgFile(const QString& AFileName) : FileName(AFileName)
{
    LoadFromFile(AFileName);
}

TXMLCfgFile::TXMLCfgFile()
{
    const QFileInfo program(QCoreApplication::applicationFilePath());
    FileName = program.dir().filePath(program.completeBaseName() + QStringLiteral(".cfg"));
    LoadFromFile(FileName);
}

TXMLCfgFile::~TXMLCfgFile()
{
    try {
        Save();
    } catch (...) {
    }
}

QString TXMLCfgFile::CleanName(const QString& AName)
{
    QString result = AName;
    for (QChar& c : result) {
        const char16_t u = c.unicode();
        if (!((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')))
            c = u'_';
    }
    return result;
}

void TXMLCfgFile::LoadFromFile(const QString& AFileName)
{
    FDocument = QDomDocument();
    QFile file(AFileName);
    if (file.exists() && file.open(QIODevice::ReadOnly)) {
        if (!FDocument.setContent(&file))
            FDocument = QDomDocument();
    }
    // The declaration always names UTF-8, which is what Save writes.
    const QDomProcessingInstruction declaration =
        FDocument.createProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\""));
    const QDomNode first = FDocument.firstChild();
    if (first.isProcessingInstruction() && first.nodeName() == u"xml")
        FDocument.replaceChild(declaration, first);
    else
        FDocument.insertBefore(declaration, first);
    if (FDocument.documentElement().isNull())
        FDocument.appendChild(FDocument.createElement(QStringLiteral("Configuration")));
    FModified = false;
}

void TXMLCfgFile::Save()
{
    if (!FModified)
        return;
    fl::AtomicWriteFile(FileName, FDocument.toByteArray(2));
    FModified = false;
}

void TXMLCfgFile::Clear()
{
    QDomElement root = FDocument.documentElement();
    while (!root.firstChild().isNull()) {
        root.removeChild(root.firstChild());
        FModified = true;
    }
}

QDomElement TXMLCfgFile::FindKey(const QString& Section, const QString& Key) const
{
    const QString section = CleanName(Section);
    const QString key = CleanName(Key);
    if (!IsValidName(section) || !IsValidName(key))
        return {};
    const QDomElement s = FDocument.documentElement().firstChildElement(section);
    return s.isNull() ? QDomElement() : s.firstChildElement(key);
}

QString TXMLCfgFile::ReadString(const QString& Section, const QString& Key, const QString& Default) const
{
    const QDomElement k = FindKey(Section, Key);
    return k.isNull() ? Default : k.text();
}

int TXMLCfgFile::ReadInteger(const QString& Section, const QString& Key, int Default) const
{
    bool ok = false;
    const int v = ReadString(Section, Key, QString::number(Default)).trimmed().toInt(&ok, 10);
    return ok ? v : Default;
}

bool TXMLCfgFile::ReadBool(const QString& Section, const QString& Key, bool Default) const
{
    // Only the low byte counts, so 256 reads as false.
    return (ReadInteger(Section, Key, Default ? 1 : 0) & 0xFF) != 0;
}

double TXMLCfgFile::ReadFloat(const QString& Section, const QString& Key, double Default) const
{
    bool ok = false;
    // QString::toDouble always reads "." as the decimal separator, whatever the locale.
    const double v = ReadString(Section, Key, QString()).trimmed().toDouble(&ok);
    return ok ? v : Default;
}

TDateTime TXMLCfgFile::ReadDateTime(const QString& Section, const QString& Key, TDateTime Default) const
{
    const QString text = ReadString(Section, Key, QString()).trimmed();
    if (text.isEmpty())
        return Default;
    // Written in the conventions of the language shown then; the user may have chosen another
    // language since, so the system's and the other languages' conventions follow the current ones.
    QList<QLocale> locales{QLocale(), QLocale::system()};
    for (int language = langEnglish; language <= kLanguageCount; ++language)
        locales << LocaleOfLanguage(language);
    QDateTime v;
    for (const QLocale& locale : locales) {
        v = locale.toDateTime(text, DateTimeFormat(locale));
        if (!v.isValid()) {
            // A date alone, as the locale writes it, is midnight of that day.
            const QDate d = locale.toDate(text, ShortDateFormat(locale));
            if (d.isValid())
                v = d.startOfDay();
        }
        if (v.isValid())
            break;
    }
    if (!v.isValid())
        v = QDateTime::fromString(text, Qt::ISODate);
    return v.isValid() ? fl::QDateTimeToDateTime(v) : Default;
}

void TXMLCfgFile::WriteString(const QString& Section, const QString& Key, const QString& Value)
{
    const QString section = CleanName(Section);
    const QString key = CleanName(Key);
    // Not an element name: nothing is written, as with any other failed write.
    if (!IsValidName(section) || !IsValidName(key))
        return;
    QDomElement root = FDocument.documentElement();
    QDomElement s = root.firstChildElement(section);
    if (s.isNull()) {
        s = root.appendChild(FDocument.createElement(section)).toElement();
        FModified = true;
    }
    QDomElement k = s.firstChildElement(key);
    if (k.isNull()) {
        k = s.appendChild(FDocument.createElement(key)).toElement();
        FModified = true;
    } else if (k.text() == Value && k.childNodes().count() == (Value.isEmpty() ? 0 : 1)) {
        return;
    }
    while (!k.firstChild().isNull())
        k.removeChild(k.firstChild());
    if (!Value.isEmpty())
        k.appendChild(FDocument.createTextNode(Value));
    FModified = true;
}

void TXMLCfgFile::WriteInteger(const QString& Section, const QString& Key, int Value)
{
    WriteString(Section, Key, QString::number(Value));
}

void TXMLCfgFile::WriteBool(const QString& Section, const QString& Key, bool Value)
{
    WriteInteger(Section, Key, Value ? 1 : 0);
}

void TXMLCfgFile::WriteFloat(const QString& Section, const QString& Key, double Value)
{
    // Shortest text that reads back to the same double, with "." whatever the locale.
    WriteString(Section, Key, QString::number(Value, 'g', QLocale::FloatingPointShortest));
}

void TXMLCfgFile::WriteDateTime(const QString& Section, const QString& Key, TDateTime Value)
{
    WriteString(Section, Key, QLocale().toString(fl::DateTimeToQDateTime(Value), DateTimeFormat()));
}

void TXMLCfgFile::DeleteKey(const QString& Section, const QString& Key)
{
    QDomElement k = FindKey(Section, Key);
    if (k.isNull())
        return;
    k.parentNode().removeChild(k);
    FModified = true;
}
