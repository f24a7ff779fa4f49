#pragma once
// The texts of the programs by section and identifier in every language: the built-in language
// files (one per language, compiled in), the language file beside the program that replaces them
// where it has a text, and the active language. Every layer looks its texts up here; the forms'
// dispatcher above keeps the windows in step with the active language.
#include <QByteArray>
#include <QHash>
#include <QLocale>
#include <QMap>
#include <QString>
#include <initializer_list>

// Languages; 1 is English, the others fall back to it text by text. A language file may add
// languages from 6 up.
constexpr int langEnglish = 1;
constexpr int langGerman = 2;
constexpr int langFrench = 3;
constexpr int langSpanish = 4;
constexpr int langDutch = 5;
constexpr int kLanguageCount = 5;
// Language numbers a language file may use; beyond it a line is refused.
constexpr int kMaxLanguage = 99;

// What a language file holds: per language, section -> identifier -> text; and the names of the
// languages that its section [Languages] gives ("Name.6=Italiano").
struct TLangFileData {
    QHash<int, QHash<QString, QHash<QString, QString>>> Texts;
    QMap<int, QString> Names;
};

// Parses a language file (see docs/language-file.md); raises Exception when it is none.
TLangFileData ParseLanguageFile(const QByteArray& bytes);

class TLanguageData {
public:
    TLanguageData();
    int ActiveLanguage() const { return FActiveLanguage; }
    // False (nothing changes) for a language that is neither built in nor named by the file.
    // The toolkit follows: its own texts (standard buttons, file dialogs, key names) and the
    // conventions of shown dates and numbers (the default locale).
    bool SetActiveLanguage(int language);
    const TLangFileData& Builtin() const { return FBuiltin; }
    const TLangFileData& File() const { return FFile; }
    void SetFile(TLangFileData data) { FFile = std::move(data); }
    // The languages one can choose, by number: the five built-in ones, then those of the file.
    QMap<int, QString> Languages() const;
    // A text of a section in a language: the language file, then the built-in texts; empty when
    // neither has it (no fallback to English).
    QString Lookup(const QString& section, const QString& id, int language) const;
    // In the active language, then English; the identifier itself when neither has it.
    QString Text(const QString& section, const QString& id) const;

private:
    int FActiveLanguage = langEnglish;
    TLangFileData FBuiltin;
    TLangFileData FFile;
};
TLanguageData& LanguageData();

// A text of a section in the active language (English, then the identifier itself, when it has
// none): for messages of code that has no form.
QString LangText(const char* section, const char* id);

// The conventions of dates, times and numbers shown in a language: the system's own where the
// system speaks that language (a plain "C" system counts as English), so its region stays;
// otherwise the language's main region. A language added by a file keeps the system's.
QLocale LocaleOfLanguage(int language);

// The locale's long time format (seconds, and AM/PM where the locale writes them) without its
// time-zone part, which a stored local time does not carry; the brackets and separators that
// framed the zone go with it ("H:mm:ss (t)" gives "H:mm:ss").
QString TimeFormatWithoutZone(const QLocale& locale);

// Which form of a counted word a language takes for a count: 0 the singular, 1 the plural.
// French counts 0 and 1 as singular; the others, and languages a file adds, only 1.
int PluralFormIndex(int language, qint64 count);

// Resolves the count choices of a text (see docs/language-file.md): "{day|days}" takes the form
// for the first count, "{2:folder|folders}" for the second one; "{1/2:one|all|some}" reads the
// first count as a part of the second: its first form when the total is one, its second when the
// part is the whole, its third otherwise; "\|", "\{" and "\}" are the characters themselves. A
// choice naming a count that is not given keeps its last form. The placeholders of the text stay
// for the caller to fill.
QString ChooseCountForms(const QString& text, std::initializer_list<qint64> counts, int language);
// In the active language.
QString ChooseCountForms(const QString& text, std::initializer_list<qint64> counts);
// The counted text as shown, in the active language: its choices resolved and each count put in
// place of its "%1", "%2", …; a form that leaves a number out (a total of one) simply lacks it.
QString FillCountedText(const QString& text, std::initializer_list<qint64> counts);
