/*
 * Looks up the program's texts by language, section and identifier and resolves the singular and
 * plural choices inside them. One shared TLanguageData object holds two tables of the same shape:
 * the built-in texts, read in its constructor, and those handed over through SetFile, which are
 * asked first. SetActiveLanguage also sets the default locale and exchanges the toolkit's
 * translators. These copy their texts at that moment, so a table set later reaches them only with
 * the next SetActiveLanguage. For texts with counts, ChooseCountForms picks the word forms first
 * and FillCountedText then puts in the numbers.
 */
#include "platform/flLanguageData.h"
#include "platform/flCountedTexts.h"

#include "platform/flExceptions.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QtGlobal>
#include <QList>
#include <QStringList>
#include <QStringView>
#include <QTranslator>
#include <memory>
#include <utility>
#include <vector>

namespace {

QString Unescape(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const QChar n = text[++i];
        switch (n.unicode()) {
        case u'n': out += u'\n'; break;
        case u'r': out += u'\r'; break;
        case u't': out += u'\t'; break;
        case u'\\': out += u'\\'; break;
        default: out += u'\\'; out += n; break;
        }
    }
    return out;
}

// The toolkit's translations (its message-box buttons, file dialogs, key names), from the
// toolkit's own translation folder.
const char* ToolkitLanguageCode(int language)
{
    switch (language) {
    case langGerman: return "de";
    case langFrench: return "fr";
    case langSpanish: return "es";
    case langDutch: return "nl";
    default: return nullptr; // English is the toolkit's own; a file's language has none
    }
}

// Sections "Qt.<context>" of the language data hold toolkit texts that the toolkit's own
// translations lack, by the toolkit's English text as identifier.
const QLatin1StringView kToolkitSectionPrefix("Qt.");

// Those texts of one language. The toolkit also asks for texts from its worker threads (a file
// dialog's type column), so each language gets its own translator holding a copy of its texts:
// nothing it reads changes while it is installed.
class TToolkitTexts : public QTranslator {
public:
    explicit TToolkitTexts(int language)
    {
        // The built-in texts first, the language file's over them.
        for (const TLangFileData* data : {&LanguageData().Builtin(), &LanguageData().File()}) {
            // A language that one table lacks is skipped, not an error: the other table may still
            // have texts for it.
            const auto l = data->Texts.constFind(language);
            if (l == data->Texts.constEnd())
                continue;
            for (auto s = l->cbegin(); s != l->cend(); ++s) {
                if (!s.key().startsWith(kToolkitSectionPrefix))
                    continue;
                // The section "Qt.QFileDialog" becomes the context "QFileDialog", the name the
                // toolkit asks with. Empty texts are left out below, so an empty entry of the
                // language file does not hide the built-in one.
                const QString context = s.key().mid(kToolkitSectionPrefix.size());
                for (auto t = s->cbegin(); t != s->cend(); ++t)
                    if (!t.value().isEmpty())
                        FTexts[context][t.key()] = t.value();
            }
        }
    }
    // The base class judges by the data it has loaded, and here it has none. Without this override
    // the translator would count as empty, and installing it would not announce a language change.
    bool isEmpty() const override { return FTexts.isEmpty(); }
    QString translate(const char* context, const char* sourceText, const char* /*disambiguation*/,
                      int /*n*/) const override
    {
        // A null string means "not known here": the toolkit then asks the next translator and in
        // the end shows its own English text. The lookup below gives the same null string for an
        // unknown context or source text.
        if (!context || !sourceText)
            return QString();
        const auto c = FTexts.constFind(QString::fromUtf8(context));
        return c == FTexts.constEnd() ? QString() : c->value(QString::fromUtf8(sourceText));
    }

private:
    // By context, then by English source text. Filled in the constructor and only read afterwards.
    QHash<QString, QHash<QString, QString>> FTexts;
};

void ApplyToolkitLanguage(int language)
{
    // Set before the translators are exchanged, so that windows which react to the change already
    // format dates and numbers by the new conventions.
    QLocale::setDefault(LocaleOfLanguage(language));
    // Installing and removing a translator is what tells every window that the language changed.
    static std::unique_ptr<QTranslator> translator;
    static std::unique_ptr<TToolkitTexts> own;
    // Translators need the application object. A language set before it exists gets its locale but
    // no translators, until it is set again.
    if (!QCoreApplication::instance())
        return;
    // Both are taken out before the resets below destroy them. On the first call both pointers are
    // null and nothing happens.
    for (auto* installed : {static_cast<QTranslator*>(own.get()), translator.get()})
        if (installed)
            QCoreApplication::removeTranslator(installed);
    translator.reset();
    own.reset();
    if (const char* code = ToolkitLanguageCode(language)) {
        // For German this loads "qtbase_de". If the load fails, the new translator is simply
        // dropped and the toolkit's standard texts stay English, except for those that
        // TToolkitTexts supplies.
        auto next = std::make_unique<QTranslator>();
        if (next->load(QStringLiteral("qtbase_") + QLatin1String(code),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            translator = std::move(next);
            QCoreApplication::installTranslator(translator.get());
        }
    }
    // Ours after the toolkit's, so that it is asked first; English is the toolkit's own.
    if (language != langEnglish) {
        // Languages added by a file come here too, although they have no toolkit code. A
        // translator without texts is not installed.
        auto texts = std::make_unique<TToolkitTexts>(language);
        if (!texts->isEmpty()) {
            own = std::move(texts);
            QCoreApplication::installTranslator(own.get());
        }
    }
}

} // namespace

// Outside every namespace: the resource's initialiser is a global function.
static void InitBuiltinTexts()
{
    Q_INIT_RESOURCE(fl_lang);
}

// Goes through the text line by line. A "[section]" line sets the section for the entries after
// it, and an entry has the form "identifier.language=text". Any other line that is not blank or a
// comment throws, so a file is taken whole or not at all. When an entry occurs twice, the later
// one wins.
TLangFileData ParseLanguageFile(const QByteArray& bytes)
{
    QByteArray data = bytes;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    const QString text = QString::fromUtf8(data);
    // Decoding does not fail on bad bytes but puts U+FFFD in their place. Finding that character
    // therefore means bad bytes, unless the data holds its proper encoding, EF BF BD.
    if (text.contains(QChar::ReplacementCharacter) && !data.contains("\xEF\xBF\xBD"))
        throw Exception(QStringLiteral("The language file is not UTF-8 text."));
    const QList<QStringView> lines = QStringView(text).split(u'\n');
    // trimmed() also takes off the "\r" that a Windows line end leaves here.
    if (lines.isEmpty() || lines[0].trimmed() != QLatin1String("FLSIB 1"))
        throw Exception(QStringLiteral("The language file does not begin with \"FLSIB 1\"."));
    TLangFileData result;
    QString form;
    for (qsizetype n = 1; n < lines.size(); ++n) {
        QStringView line = lines[n];
        // Only the "\r" is cut. Blanks at the end of a line belong to the text, which is not
        // trimmed.
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#'))
            continue;
        if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
            // "[ Languages ]" and "[Languages]" are the same section. An empty "[]" leaves no
            // section, so an entry after it is refused.
            form = trimmed.mid(1, trimmed.size() - 2).trimmed().toString();
            continue;
        }
        // The first "=" ends the key, so the text may contain more of them. The last dot before it
        // splits off the language, so the identifier may contain dots: "lblDays.Caption.2=Tage"
        // gives the identifier "lblDays.Caption", language 2 and the text "Tage".
        const qsizetype eq = line.indexOf(u'=');
        const qsizetype dot = eq < 0 ? -1 : line.left(eq).lastIndexOf(u'.');
        bool ok = false;
        const int language = dot < 0 ? 0 : line.mid(dot + 1, eq - dot - 1).trimmed().toInt(&ok);
        // dot <= 0 covers both a key without a dot (-1) and one without an identifier (0).
        // Language 0 and language 100 are out of range. The message counts lines from 1, while n
        // counts from 0.
        if (form.isEmpty() || eq < 0 || dot <= 0 || !ok || language < 1 || language > kMaxLanguage)
            throw Exception(QStringLiteral("Line %1 of the language file cannot be read.").arg(n + 1));
        // A toolkit text's identifier is its English text, which may hold line breaks.
        const QString id = form.startsWith(kToolkitSectionPrefix) ? Unescape(line.left(dot).trimmed())
                                                                  : line.left(dot).trimmed().toString();
        const QString value = Unescape(line.mid(eq + 1));
        // "Name.6=Italiano" in [Languages] goes to Names only. Other identifiers of that section
        // are stored as ordinary texts.
        if (form == QLatin1String("Languages") && id == QLatin1String("Name"))
            result.Names[language] = value;
        else
            result.Texts[language][form][id] = value;
    }
    return result;
}

TLanguageData::TLanguageData()
{
    // The texts are a resource of this static library. Registered here, before the first lookup,
    // they are there whatever order a program links its libraries in and whoever asks first,
    // also during static initialisation (registering twice is harmless).
    InitBuiltinTexts();
    // One data file per language, compiled in.
    for (const char* name : {"en", "de", "fr", "es", "nl"}) {
        QFile file(QStringLiteral(":/lang/%1.sib").arg(QLatin1String(name)));
        // A language without a resource is passed over; its texts then come from the language file
        // or from English.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // A data file that cannot be parsed is passed over as a whole. Its exception would
        // otherwise come out of whichever call first asked for LanguageData().
        try {
            const TLangFileData data = ParseLanguageFile(file.readAll());
            // Merged entry by entry, so a file adds to sections that an earlier one has filled and
            // replaces only texts with the same language, section and identifier. The parsed Names
            // are not used: Languages() has the built-in names in code.
            for (auto l = data.Texts.cbegin(); l != data.Texts.cend(); ++l)
                for (auto s = l->cbegin(); s != l->cend(); ++s)
                    FBuiltin.Texts[l.key()][s.key()].insert(*s);
        } catch (const Exception&) {
        }
    }
}

bool TLanguageData::SetActiveLanguage(int language)
{
    // A language from a file is accepted only after SetFile has brought in its name.
    if (!Languages().contains(language))
        return false;
    // Must come before the toolkit call: exchanging the translators notifies the windows at once,
    // and texts they fetch then have to be those of the new language.
    FActiveLanguage = language;
    ApplyToolkitLanguage(language);
    return true;
}

QMap<int, QString> TLanguageData::Languages() const
{
    QMap<int, QString> names{{langEnglish, QStringLiteral("English")},
                             {langGerman, QStringLiteral("Deutsch")},
                             {langFrench, QStringLiteral("Français")},
                             {langSpanish, QStringLiteral("Español")},
                             {langDutch, QStringLiteral("Nederlands")}};
    // A file can add languages but not rename the built-in ones: "Name.2=..." has no effect here,
    // and "Name.6= Italiano " adds number 6 as "Italiano". Blank names are skipped, so their
    // languages cannot be chosen.
    for (auto it = FFile.Names.cbegin(); it != FFile.Names.cend(); ++it)
        if (it.key() > kLanguageCount && !it.value().trimmed().isEmpty())
            names[it.key()] = it.value().trimmed();
    return names;
}

// Goes through both tables in order and moves on wherever the language, the section or the text is
// missing.
QString TLanguageData::Lookup(const QString& section, const QString& id, int language) const
{
    for (const TLangFileData* data : {&FFile, &FBuiltin}) {
        const auto l = data->Texts.constFind(language);
        if (l == data->Texts.constEnd())
            continue;
        const auto s = l->constFind(section);
        if (s == l->constEnd())
            continue;
        // An empty text counts as missing, so an empty entry in the language file lets the
        // built-in text through.
        const QString text = s->value(id);
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

// The fallback is made text by text, not for a whole language. The English step uses Lookup as
// well, so an English text from the language file wins over the built-in one.
QString TLanguageData::Text(const QString& section, const QString& id) const
{
    QString text = Lookup(section, id, FActiveLanguage);
    if (text.isEmpty() && FActiveLanguage != langEnglish)
        text = Lookup(section, id, langEnglish);
    return text.isEmpty() ? id : text;
}

// Built on the first call, and once only even when several threads ask together.
TLanguageData& LanguageData()
{
    static TLanguageData data;
    return data;
}

// Both arguments are read as Latin-1, so they have to be plain ASCII to match names that were
// decoded from UTF-8.
QString LangText(const char* section, const char* id)
{
    return LanguageData().Text(QString::fromLatin1(section), QString::fromLatin1(id));
}

QLocale LocaleOfLanguage(int language)
{
    QLocale::Language wanted;
    switch (language) {
    case langEnglish: wanted = QLocale::English; break;
    case langGerman: wanted = QLocale::German; break;
    case langFrench: wanted = QLocale::French; break;
    case langSpanish: wanted = QLocale::Spanish; break;
    case langDutch: wanted = QLocale::Dutch; break;
    default: return QLocale::system();
    }
    // With German wanted, a system set to Austrian German keeps its Austrian conventions, while a
    // French system gets the German locale's default region.
    const QLocale system = QLocale::system();
    if (system.language() == wanted || (wanted == QLocale::English && system.language() == QLocale::C))
        return system;
    return QLocale(wanted);
}

// Works in three passes over the format. "H:mm:ss (t)" becomes "H:mm:ss ()" when the zone letters
// are dropped, "H:mm:ss " when the empty brackets go, and "H:mm:ss" when the ends are trimmed.
QString TimeFormatWithoutZone(const QLocale& locale)
{
    // One character a cell; quoted text (a literal of the locale) is never touched.
    struct TCell {
        QChar C;
        bool Literal;
    };
    std::vector<TCell> cells;
    bool quoted = false;
    for (const QChar c : locale.timeFormat(QLocale::LongFormat)) {
        // The quote marks count as literal themselves, so they are kept and never trimmed. A
        // doubled quote switches twice and leaves the state as it was.
        if (c == u'\'') {
            quoted = !quoted;
            cells.push_back({c, true});
        } else if (quoted || c != u't') {
            // Drops each unquoted "t", so a longer run such as "tttt" disappears completely.
            cells.push_back({c, quoted});
        }
    }
    auto plain = [&](size_t i, QChar c) { return !cells[i].Literal && cells[i].C == c; };
    auto blank = [&](size_t i) { return !cells[i].Literal && cells[i].C.isSpace(); };
    // Brackets left around nothing.
    static constexpr std::pair<char16_t, char16_t> kBrackets[] = {{u'(', u')'}, {u'[', u']'}, {u'{', u'}'}};
    // Starts again from the front after each removal, because that may leave an outer pair empty:
    // "[()]" becomes "[]" and then nothing. Ends when a whole pass finds no pair.
    for (bool found = true; found;) {
        found = false;
        for (size_t i = 0; i < cells.size() && !found; ++i) {
            for (const auto& [open, close] : kBrackets) {
                if (!plain(i, open))
                    continue;
                size_t j = i + 1;
                while (j < cells.size() && blank(j))
                    ++j;
                if (j < cells.size() && plain(j, close)) {
                    cells.erase(cells.begin() + qsizetype(i), cells.begin() + qsizetype(j) + 1);
                    found = true;
                    break;
                }
            }
        }
    }
    // Blanks and separators at either end, and doubled blanks, where the zone stood.
    auto loose = [&](size_t i) {
        // Quoted text stops the trimming: "H:mm 'Uhr' t" ends as "H:mm 'Uhr'", losing only the
        // blank after the quote.
        if (cells[i].Literal)
            return false;
        const QChar c = cells[i].C;
        return c.isSpace() || c == u',' || c == u';' || c == u'-' || c == u'/' || c == u'\u2013';
    };
    while (!cells.empty() && loose(cells.size() - 1))
        cells.pop_back();
    while (!cells.empty() && loose(0))
        cells.erase(cells.begin());
    QString out;
    for (size_t i = 0; i < cells.size(); ++i) {
        // A run of blanks shrinks to its first one: "H:mm t AP" has two blanks once the zone is
        // gone, and one is written.
        if (blank(i) && i > 0 && blank(i - 1))
            continue;
        out += cells[i].C;
    }
    return out;
}

int PluralFormIndex(int language, qint64 count)
{
    // The sign makes no difference: -1 takes the same form as 1.
    if (language == langFrench)
        return count == 0 || count == 1 || count == -1 ? 0 : 1;
    return count == 1 || count == -1 ? 0 : 1;
}

// The texts whose wording depends on a count. An identifier counts only together with its section:
// "IDS_4" is listed for two sections and means nothing in others. ChooseCountForms does not
// consult this table.
const std::vector<TCountedText>& CountedTexts()
{
    static const std::vector<TCountedText> texts{
        {"TdmStorage", "strsClipbrdEmpties"},
        {"TdmStorage", "strsMasterPasswordMinAge"},
        {"TdmStorage", "strsMasterPasswordMinLength"},
        {"TdmStorage", "strsMasterPasswordMustInclude"},
        {"TdmStorage", "strsMasterPasswordMustInclude2"},
        {"TdmStorage", "strsMasterPasswordHistory"},
        {"TdmStorage", "IDS_105"},
        {"TdmStorage", "IDS_57"},
        {"TdmStorage", "IDS_61"},
        // The units of a time in words, after their number.
        {"TdmStorage", "IDS_24"},
        {"TdmStorage", "IDS_46"},
        {"TdmStorage", "IDS_47"},
        {"TdmStorage", "IDS_48"},
        {"TdmStorage", "IDS_49"},
        {"TdmStorage", "IDS_50"},
        {"TMainView", "txtSelected"},
        {"TMainView", "txtItems"},
        {"TMainView", "txtHiddenItems"},
        {"TMainView", "IDS_GP"},
        {"TMainView", "IDS_926"},
        {"TMainView", "IDS_926A"},
        {"TMainView", "txtDoYouDelete2"},
        {"TMainView", "ID_ExpiredPWD"},
        {"TMainViewContent", "txtSelected"},
        {"TMainViewContent", "txtItems"},
        {"TMainViewContent", "txtHiddenItems"},
        {"TMainViewContent", "txtDoYouMove"},
        {"TMainViewContent", "txtDoYouMove2"},
        {"TfrmFileProps", "txtContains"},
        {"TfrmFileProps", "lblDays.Caption"},
        {"TfrmFileProps", "txtEmptyBin"},
        {"TfrmFileProps", "txtIconsUpdated"},
        {"TfrmGroupProps", "txtContains"},
        {"TfrmSearchPass", "txtFound"},
        {"TfrmSearchAndReplace", "txtFound"},
        {"TfrmSearchAndReplace", "txtReplaceCount"},
        {"TfrmOptions", "IDS_1313"},
        {"TfrmOptions", "seUpdateInterval.Suffix"},
        {"TfrmOptions", "nbMaxAge.Suffix"},
        {"TfrmOptions", "nbMinAge.Suffix"},
        {"TfrmNewModPasswd", "txtDifferences"},
        {"TfrmNewModPasswd", "txtAttachmentsDeleted"},
        {"TfrmNewModPasswd", "txtAttachmentsSaved"},
        {"TfrmNewModPasswd", "txtFilesDeleted"},
        {"TfrmNewModPasswd", "txtFilesErased"},
        {"TfrmNewModPasswd", "txtCharacters"},
        {"TfrmChangeType", "txtObjects"},
        {"TfrmMultipleObjects", "txtObjects"},
        {"TfrmTANEditor", "IDS_4"},
        {"TfrmExternalFiles", "IDS_0"},
        {"TfrmExternalFiles", "IDS_3"},
        {"TfrmExternalFiles", "IDS_4"},
        {"TfrmExternalFiles", "IDS_10"},
        {"TfrmCreateSharedLink", "txtSelectSupervisors"},
        {"TfrmApproveSharedLink", "txtQuorum"},
        {"TfrmOpenSharedLink", "txtTimes"},
        {"TfrmSyncFiles", "txtCount"},
        {"TfrmSelectPassword", "txtAutoClose"},
        {"flPasswordPolicy", "txtTooShort"},
        {"flPasswordPolicy", "txtDoesNotComply"},
        {"TFlCloudStorage", "txtDownloadEnded"},
        {"TFlCloudStorage", "txtSizeMismatch"},
        {"TfrmSecurityCheck", "txtBits"},
    };
    return texts;
}

// Searches the table from the front; section and identifier must both match exactly, including
// case.
bool IsCountedText(const QString& section, const QString& id)
{
    for (const TCountedText& t : CountedTexts())
        if (section == QLatin1String(t.Section) && id == QLatin1String(t.Id))
            return true;
    return false;
}

// Copies the text character by character. At a "{" it reads ahead to the closing brace and
// collects the forms; if that is a choice, one form is written and the reading goes on behind it.
// In English, "%1 {day|days}" gives "%1 day" for the count 1 and "%1 days" for 5.
QString ChooseCountForms(const QString& text, std::initializer_list<qint64> counts, int language)
{
    const std::vector<qint64> values(counts);
    auto special = [](QChar c) { return c == u'|' || c == u'{' || c == u'}'; };
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        // Only a backslash before "|", "{" or "}" is taken away; any other backslash is ordinary
        // text.
        if (c == u'\\' && i + 1 < n && special(text[i + 1])) {
            out += text[++i];
            continue;
        }
        if (c != u'{') {
            out += c;
            continue;
        }
        // "{" [digit ":"] form ("|" form)+ "}"; anything else is plain text.
        QStringList forms{QString()};
        qsizetype j = i + 1;
        bool closed = false;
        for (; j < n; ++j) {
            const QChar d = text[j];
            // The same escapes hold inside a choice, so a form can contain a "|" or a brace.
            if (d == u'\\' && j + 1 < n && special(text[j + 1])) {
                forms.last() += text[++j];
            } else if (d == u'|') {
                forms << QString();
            } else if (d == u'}') {
                closed = true;
                break;
            } else if (d == u'{') {
                // Choices do not nest. In "{a {b|c}" the first brace becomes plain text and the
                // second one starts a choice of its own.
                break;
            } else {
                forms.last() += d;
            }
        }
        // No closing brace or no "|" means no choice, as in "{name}". Only the brace is copied and
        // i stays put, so the characters after it are read again as normal text.
        if (!closed || forms.size() < 2) {
            out += c;
            continue;
        }
        size_t which = 0;
        QString& first = forms.first();
        qsizetype form = -1;
        if (first.size() >= 4 && first[0].isDigit() && first[1] == u'/' && first[2].isDigit() && first[3] == u':') {
            // A part of a total: the single one, all of them, or some of them.
            const size_t part = size_t(first[0].digitValue() - 1), total = size_t(first[2].digitValue() - 1);
            // Takes off "1/2:" to leave the bare first form. With the counts 3 and 5,
            // "{1/2:one|all|some}" gives "some"; with 5 and 5 it gives "all"; with a total of 1 it
            // gives "one", whatever the part is.
            first.remove(0, 4);
            if (part < values.size() && total < values.size())
                form = PluralFormIndex(language, values[total]) == 0 ? 0 : values[part] == values[total] ? 1 : 2;
        } else {
            if (first.size() >= 2 && first[0].isDigit() && first[1] == u':') {
                // Counts are numbered from 1. "0:" wraps round to a huge unsigned index, fails the
                // range test below and so ends with the last form.
                which = size_t(first[0].digitValue() - 1);
                first.remove(0, 2);
            }
            if (which < values.size())
                form = PluralFormIndex(language, values[which]);
        }
        if (form < 0)
            form = forms.size() - 1;
        // A choice with fewer forms than the index asks for uses its last one: "{1/2:one|all}"
        // gives "all" for 3 of 5.
        out += forms[qMin(form, forms.size() - 1)];
        // Stands on the closing brace, which the loop then steps over. The form just written is
        // not read again, so an unescaped "{" in it stays a plain character.
        i = j;
    }
    return out;
}

QString ChooseCountForms(const QString& text, std::initializer_list<qint64> counts)
{
    return ChooseCountForms(text, counts, LanguageData().ActiveLanguage());
}

// The choices come first, so a form may hold a placeholder or leave it out. In English, "%1
// {file|files} in %2 {2:folder|folders}" with the counts 3 and 1 becomes "3 files in 1 folder".
// The numbers are written without digit grouping.
QString FillCountedText(const QString& text, std::initializer_list<qint64> counts)
{
    QString out = ChooseCountForms(text, counts);
    int index = 0;
    for (const qint64 count : counts)
        out.replace(QLatin1Char('%') + QString::number(++index), QString::number(count));
    return out;
}
