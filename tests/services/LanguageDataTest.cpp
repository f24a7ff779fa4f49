// The built-in texts: every text in all five languages, the same placeholders and line counts as
// its English text, one accelerator where English has one, and every identifier the code names
// present.
#include "tests/support/LanguageChecks.h"
#include "platform/flCountedTexts.h"
#include "platform/flLanguageData.h"

#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace {

using fl::test::kLanguageNames;

// printf-style directives in order, and the positional ones (%1 ... %9) sorted.
QStringList Placeholders(const QString& text)
{
    // The "%%" branch comes first so that a literal percent is taken as one piece and its second
    // half cannot start a directive. A blank counts as a printf flag, so the text "50% der" yields
    // "% d". "%1" followed by a blank does not match here, because a conversion letter has to
    // follow the digits.
    static const QRegularExpression printf(QStringLiteral("%(?:%|[-+ #0]*\\d*(?:\\.\\d+)?[sdfxuXg])"));
    static const QRegularExpression positional(QStringLiteral("%\\d"));
    QStringList list;
    for (const auto& m : printf.globalMatch(text)) list << m.captured();
    QStringList numbered;
    for (const auto& m : positional.globalMatch(text)) numbered << m.captured();
    // The two lists are compared differently because they are filled differently. printf arguments
    // go in by position, so "%d of %s" and "%s von %d" must differ. Numbered ones go in by number,
    // so "%1 of %2" and "%2 von %1" both give "%1", "%2" and are equal.
    numbered.sort();
    return list + numbered;
}

// Counts the "&" marks that stand before something other than a blank. "Save && &Close" gives 1:
// the doubled pair is stepped over as text, the single mark before "C" counts.
int AcceleratorCount(const QString& text)
{
    int count = 0;
    // The loop stops one short of the end because each step looks at the following character; a
    // lone "&" at the very end is therefore not counted.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&') continue;
        // Skipping the second "&" of a pair keeps it from being read as a mark of its own. In
        // "&&&Open" the first two are text and the third is the accelerator.
        if (text[i + 1] == u'&') ++i;
        else if (!text[i + 1].isSpace()) ++count;
    }
    return count;
}

// A caption goes through accelerator handling: an "&" must mark a letter or be doubled, or the
// widget eats it and underlines what follows.
bool IsCaption(const QString& id)
{
    return id.endsWith(QLatin1String(".Caption")) || id.endsWith(QLatin1String(".Label"));
}

// Stricter than AcceleratorCount: a mark before a digit or a sign counts there but is stray here,
// and so is one at the end of the text. "Page & 2" and "Tom &" are stray, "&Über && mehr" is not,
// since isLetter() knows letters beyond ASCII.
bool HasStrayAmpersand(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'&') continue;
        if (i + 1 < text.size() && text[i + 1] == u'&') ++i;
        else if (i + 1 >= text.size() || !text[i + 1].isLetter()) return true;
    }
    return false;
}

// Lines are line breaks plus one, so an empty text has one line and a closing line break adds
// another. "a\nb" gives 2.
int LineCount(const QString& text)
{
    return int(QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")).count(u'\n')) + 1;
}

// Problems of one translation against its English text; empty when it is sound.
QStringList Problems(const QString& id, const QString& english, const QString& text)
{
    QStringList problems;
    // Returns at once, so that a missing text is reported as one problem and not also for its
    // placeholders, lines and accelerators. The caller's value() lookups give an empty string for
    // an absent entry, so absent and empty texts are treated alike.
    if (text.isEmpty()) return {QStringLiteral("missing")};
    // Both lists go into one arg() call on purpose. They can contain "%1" themselves, and a
    // chained second arg() would fill that instead of the message's own "%2".
    if (Placeholders(text) != Placeholders(english))
        problems << QStringLiteral("placeholders %1, English %2")
                        .arg(Placeholders(text).join(u' '), Placeholders(english).join(u' '));
    // The line count has to agree just for identifiers with these two endings; other texts may
    // break their lines where their language needs it.
    if (id.endsWith(QLatin1String(".Items")) || id.endsWith(QLatin1String(".Columns"))) {
        if (LineCount(text) != LineCount(english))
            problems << QStringLiteral("%1 lines, English %2").arg(LineCount(text)).arg(LineCount(english));
    }
    // Applies when English has exactly one accelerator. With none or several in English, the
    // number in the translation is left free.
    if (AcceleratorCount(english) == 1 && AcceleratorCount(text) != 1)
        problems << QStringLiteral("%1 accelerators, English 1").arg(AcceleratorCount(text));
    return problems;
}

// Goes through the texts in three passes: from English to each translation, over the captions of
// all languages, and from the translations back to English. Problems are collected rather than
// asserted one by one, so a single run lists them all.
TEST(LanguageData, EveryTextHasAllFiveLanguagesWithTheSamePlaceholders)
{
    const TLangDispatcher::TFileData& data = LangDispatcher().BuiltinData();
    const auto english = data.Texts.value(langEnglish);
    // With no English texts the loops below would find nothing to compare, so the test stops here
    // instead of passing on an empty set.
    ASSERT_FALSE(english.isEmpty());
    QStringList problems;
    int count = 0;
    for (auto section = english.cbegin(); section != english.cend(); ++section) {
        for (auto text = section->cbegin(); text != section->cend(); ++text) {
            ++count;
            // Languages are walked as consecutive numbers from langGerman to langDutch, and
            // kLanguageNames is indexed by the same number. A language numbered outside this range
            // would not be checked.
            for (int language = langGerman; language <= langDutch; ++language) {
                // Each value() falls back to an empty result, so a missing language, section or
                // identifier ends up as an empty string, which Problems() reports as "missing".
                const QString translated = data.Texts.value(language).value(section.key()).value(text.key());
                for (const QString& p : Problems(text.key(), text.value(), translated))
                    problems << QStringLiteral("[%1] %2 in %3: %4")
                                    .arg(section.key(), text.key(), QLatin1String(kLanguageNames[language]), p);
            }
        }
    }
    // Captions in every language, English too: no "&" that the widget would take for a marker.
    for (int language = langEnglish; language <= langDutch; ++language) {
        // value() returns a temporary, so the texts are held in a variable: the begin and end
        // iterators below must belong to one container that outlives the loop.
        const auto texts = data.Texts.value(language);
        for (auto section = texts.cbegin(); section != texts.cend(); ++section)
            for (auto text = section->cbegin(); text != section->cend(); ++text)
                if (IsCaption(text.key()) && HasStrayAmpersand(text.value()))
                    problems << QStringLiteral("[%1] %2 in %3: \"&\" before no letter (write \"&&\")")
                                    .arg(section.key(), text.key(), QLatin1String(kLanguageNames[language]));
    }
    // Nothing translated that English lacks (a renamed identifier left behind).
    for (int language = langGerman; language <= langDutch; ++language) {
        // The first pass starts from English identifiers and cannot see an entry that exists in a
        // translation alone; this one starts from the translations.
        const auto texts = data.Texts.value(language);
        for (auto section = texts.cbegin(); section != texts.cend(); ++section)
            for (auto text = section->cbegin(); text != section->cend(); ++text)
                if (!english.value(section.key()).contains(text.key()))
                    problems << QStringLiteral("[%1] %2 in %3: no English text")
                                    .arg(section.key(), text.key(), QLatin1String(kLanguageNames[language]));
    }
    // Sorting brings the findings of the three passes together by section and identifier, so the
    // problems of one text stand side by side. The count printed below is that of the English
    // texts, not of the translations.
    problems.sort();
    EXPECT_TRUE(problems.isEmpty()) << problems.size() << " problems of " << count << " texts:\n"
                                    << problems.join(u'\n').toStdString();
}

// Reads the program's own source files at run time and looks up every identifier written as a
// string literal in a known kind of call. An identifier passed in a variable does not match the
// patterns and is not checked.
TEST(LanguageData, EveryIdentifierTheCodeNamesHasAnEnglishText)
{
    const auto english = LangDispatcher().BuiltinData().Texts.value(langEnglish);
    // The identifiers of all sections in one set, for the Tx("id") calls: these do not name their
    // section, so such an identifier passes if any section has it.
    QSet<QString> anywhere;
    for (const auto& section : english)
        for (auto it = section.keyBegin(); it != section.keyEnd(); ++it) anywhere.insert(*it);
    // LangText("Section", "id"); the module's DataModuleText / TranslateOrDefault; a form's Tx("id").
    const QRegularExpression langText(QStringLiteral("\\bLangText\\(\"([^\"]+)\",\\s*\"([^\"]+)\"\\)"));
    // The opening QStringLiteral( is optional, so both ways of writing the literal are found. The
    // match ends at the literal's closing quote, which lets further arguments follow.
    const QRegularExpression module(
        QStringLiteral("\\b(?:DataModuleText|TranslateOrDefault)\\((?:QStringLiteral\\()?\"([^\"]+)\""));
    const QRegularExpression form(QStringLiteral("\\bTx\\((?:QStringLiteral\\()?\"([^\"]+)\""));
    // The macro is a string literal and is joined to "/../.." by the compiler, so the scan starts
    // two folders above the test data.
    const QDir root(QStringLiteral(FL_TEST_DATA_DIR "/../.."));
    QStringList missing;
    int lookups = 0;
    // A new source folder has to be added to this list, or the identifiers used in it are not
    // looked up.
    for (const char* folder : {"apps", "automation", "editor", "exchange", "filetools", "identity", "keyboard",
                               "model", "passkeys", "platform", "server", "services", "shell", "storage", "tools",
                               "views"}) {
        QDirIterator it(root.filePath(QLatin1String(folder)), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            // A file that cannot be opened ends the test, because its lookups would otherwise be
            // skipped without a word.
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            const QString source = QString::fromUtf8(file.readAll());
            const QString where = root.relativeFilePath(path);
            for (const auto& m : langText.globalMatch(source)) {
                // Counted before the skip below, so that lookups tells whether the patterns match
                // anything at all, not how many identifiers were compared.
                ++lookups;
                if (m.captured(2).contains(u'%')) continue; // built at run time
                if (!english.value(m.captured(1)).contains(m.captured(2)))
                    missing << QStringLiteral("%1: [%2] %3").arg(where, m.captured(1), m.captured(2));
            }
            for (const auto& m : module.globalMatch(source)) {
                ++lookups;
                if (m.captured(1).contains(u'%')) continue;
                // These two calls carry no section in the source, so their identifiers are looked
                // for in "TdmStorage".
                if (!english.value(QStringLiteral("TdmStorage")).contains(m.captured(1)))
                    missing << QStringLiteral("%1: [TdmStorage] %2").arg(where, m.captured(1));
            }
            for (const auto& m : form.globalMatch(source)) {
                ++lookups;
                if (m.captured(1).contains(u'%')) continue;
                if (!anywhere.contains(m.captured(1)))
                    missing << QStringLiteral("%1: %2").arg(where, m.captured(1));
            }
        }
    }
    // Guards the check itself: with a wrong root folder or patterns that match nothing, the list
    // of missing texts would be empty and the test would pass without having looked.
    EXPECT_GT(lookups, 0);
    EXPECT_TRUE(missing.isEmpty()) << missing.join(u'\n').toStdString();
}

// ---- Glossaries: docs/glossary/<code>.md names per language the one term of each concept and
// the variants that must not come back ("| English | term | wrong variants |", variants joined by
// " ; "). A variant is found case-sensitively as a whole word (no letter or digit right before or
// after it) in the text as the user reads it, without markup and accelerator marks; a variant
// "X…Y" stands for a pair of quotation marks the language does not use.

struct TGlossaryVariant {
    // The glossary's file name, such as "de.md", kept so that a problem can say which glossary
    // refuses the text.
    QString File;
    int Language = 0;
    // The English cell of the row. It takes no part in the search and appears in the report to
    // tell which term is meant.
    QString Concept;
    QString Variant;
};

// Reads the glossaries in order of file name and returns one entry per wrong variant. Faults are
// added to errors and reading goes on with the next row or file, so the caller gets all faults
// together with whatever could be read.
QList<TGlossaryVariant> ReadGlossaries(const QString& folder, QStringList& errors)
{
    // A glossary's file name without its ending must be one of these codes. Any other .md file in
    // the folder is reported as an error, so notes or a readme cannot be kept there.
    static const QHash<QString, int> languages{{QStringLiteral("de"), langGerman},
                                               {QStringLiteral("fr"), langFrench},
                                               {QStringLiteral("es"), langSpanish},
                                               {QStringLiteral("nl"), langDutch}};
    QList<TGlossaryVariant> variants;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name)) {
        const QString code = name.chopped(3);
        if (!languages.contains(code)) {
            errors << QStringLiteral("%1: no language of that name").arg(name);
            continue;
        }
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            errors << QStringLiteral("%1: cannot be read").arg(name);
            continue;
        }
        int rows = 0;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            // Trimming also removes the carriage return that stays at the end of a line after
            // splitting a CRLF file at "\n".
            const QString row = line.trimmed();
            if (!row.startsWith(u'|')) continue;
            QStringList cells = row.mid(1).split(u'|');
            // A row closed with "|" leaves an empty piece behind its last bar, which is dropped.
            // "| a | b | |" becomes "a", "b" and an empty third cell: a valid term without wrong
            // variants. Without the extra bar, "| a | b |" has two cells and is an error.
            if (!cells.isEmpty() && cells.last().trimmed().isEmpty()) cells.removeLast();
            for (QString& cell : cells) cell = cell.trimmed();
            // Checked before the row is counted, so a malformed row does not use up one of the two
            // places kept for the header and its rule.
            if (cells.size() != 3) {
                errors << QStringLiteral("%1: not three columns: %2").arg(name, row);
                continue;
            }
            // The header and the rule under it.
            if (rows++ < 2) continue;
            // The separator includes its blanks, so a variant may contain a semicolon that has no
            // blanks around it. Blank variants are dropped here, which ShowsGlossaryVariant relies
            // on, since it reads a variant's first and last character.
            for (const QString& variant : cells[2].split(QStringLiteral(" ; "), Qt::SkipEmptyParts)) {
                if (!variant.trimmed().isEmpty())
                    variants.append({name, languages.value(code), cells[0], variant.trimmed()});
            }
        }
        // Header, rule and at least one term make three rows. The counter runs over the whole
        // file, so there is room for one table per glossary: the header of a second one would be
        // read as a term.
        if (rows < 3) errors << QStringLiteral("%1: no table of terms").arg(name);
    }
    return variants;
}

// The text as shown: no markup, "&x" read as "x" and "&&" as "&".
QString GlossaryShownText(const QString& text)
{
    // Takes the attributes out together with the tag, so the quotes of href="#" are not mistaken
    // for quotation marks in the text. A "<" with no ">" after it stays as text.
    static const QRegularExpression markup(QStringLiteral("<[^>]*>"));
    const QString plain = QString(text).remove(markup);
    QString shown;
    for (qsizetype i = 0; i < plain.size(); ++i) {
        // Steps over the mark and then adds the character after it as it is. That handles both
        // cases at once: "Freigabe&link" becomes "Freigabelink" and "&&" becomes "&". An "&"
        // before a blank or at the end stays.
        if (plain[i] == u'&' && i + 1 < plain.size() && !plain[i + 1].isSpace()) ++i;
        shown += plain[i];
    }
    return shown;
}

// Expects text that has been through GlossaryShownText and a variant that is not empty. The search
// works in two ways: a pair of quotation marks by pattern, anything else as a literal string with
// its word edges checked.
bool ShowsGlossaryVariant(const QString& text, const QString& variant)
{
    // U+2026 is the ellipsis character "…". Three characters with it in the middle mean a pair of
    // marks, as in "„…“"; three full stops in its place would make it an ordinary variant.
    if (variant.size() == 3 && variant[1] == QChar(0x2026)) {
        // Compiled patterns are kept between calls, because the same few pairs are tried against
        // every text of their language.
        static QHash<QString, QRegularExpression> pairs;
        if (!pairs.contains(variant)) {
            const QString open = QRegularExpression::escape(variant.left(1));
            const QString close = QRegularExpression::escape(variant.right(1));
            // The closing mark must follow on the same line as the opening one. A single mark, as
            // in "2 \" breed", therefore does not match, nor do two marks with a line break
            // between them.
            pairs.insert(variant, QRegularExpression(open + QStringLiteral("[^") + close + QStringLiteral("\\n]*") + close));
        }
        return pairs.value(variant).match(text).hasMatch();
    }
    // A word edge is asked for just where the variant itself begins or ends with a letter or
    // digit. "Element(e)" ends with ")", so what follows it does not matter, while "Hauptpasswort"
    // is not found in "Hauptpasswortrichtlinie".
    const bool wordStart = variant.front().isLetterOrNumber();
    const bool wordEnd = variant.back().isLetterOrNumber();
    // A hit inside a longer word does not end the search: it goes on one character further, so a
    // later whole word in the same text is still found.
    for (qsizetype at = text.indexOf(variant); at >= 0; at = text.indexOf(variant, at + 1)) {
        const qsizetype after = at + variant.size();
        if (wordStart && at > 0 && text[at - 1].isLetterOrNumber()) continue;
        if (wordEnd && after < text.size() && text[after].isLetterOrNumber()) continue;
        return true;
    }
    return false;
}

// Every text that shows a wrong variant: "de.md [Section] id: variant "v" (concept) in: text".
QStringList GlossaryProblems(const QList<TGlossaryVariant>& variants, const TLangFileData& data)
{
    // Holds each text twice: Shown is what is searched, Text is the entry as written, which the
    // report quotes so that it can be found in the language file.
    struct TShown {
        QString Section, Id, Text, Shown;
    };
    QHash<int, QList<TShown>> shown; // each language's texts as shown, made once
    for (const TGlossaryVariant& v : variants) {
        if (shown.contains(v.Language)) continue;
        // operator[] creates the entry even for a language without texts, so contains() above
        // skips it next time. The reference stays valid because nothing else is added to the hash
        // while the list is filled.
        QList<TShown>& list = shown[v.Language];
        const auto texts = data.Texts.value(v.Language);
        for (auto section = texts.cbegin(); section != texts.cend(); ++section)
            for (auto text = section->cbegin(); text != section->cend(); ++text)
                list.append({section.key(), text.key(), text.value(), GlossaryShownText(text.value())});
    }
    QStringList problems;
    for (const TGlossaryVariant& v : variants) {
        for (const TShown& t : shown.value(v.Language)) {
            // The arguments go in with one arg() call, since the quoted text may hold "%1" itself.
            // A text that shows two variants is reported twice, once for each.
            if (ShowsGlossaryVariant(t.Shown, v.Variant))
                problems << QStringLiteral("%1 [%2] %3: variant \"%4\" (%5) in: %6")
                                .arg(v.File, t.Section, t.Id, v.Variant, v.Concept, t.Text);
        }
    }
    problems.sort();
    return problems;
}

TEST(LanguageData, NoTranslationShowsAVariantItsGlossaryRefuses)
{
    QStringList errors;
    const QList<TGlossaryVariant> variants = ReadGlossaries(QStringLiteral(FL_GLOSSARY_DIR), errors);
    // Faults in the glossaries fail the test without ending it, so the variants that could be read
    // are still checked below.
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    QSet<int> languages;
    for (const TGlossaryVariant& v : variants) languages.insert(v.Language);
    // An empty or absent folder gives neither errors nor variants, and the search would then find
    // nothing to refuse. The German and Dutch glossaries must therefore contribute entries; French
    // and Spanish ones are optional.
    EXPECT_TRUE(languages.contains(langGerman) && languages.contains(langDutch));
    const QStringList problems = GlossaryProblems(variants, LangDispatcher().BuiltinData());
    EXPECT_TRUE(problems.isEmpty()) << problems.size() << " texts show a refused variant:\n"
                                    << problems.join(u'\n').toStdString();
}

TEST(LanguageData, GlossaryVariantsAreWholeWordsOfTheShownTextOrPairsOfQuotes)
{
    // Each row states whether the variant is found in the text once markup and marks are gone. The
    // rows that expect false hold the limits: parts of longer words, also next to umlauts, a
    // different case, quotes inside a tag, marks of another style and a single mark.
    const struct {
        const char* Text;
        const char* Variant;
        bool Found;
    } cases[] = {
        {"Hauptpasswort:", "Hauptpasswort", true},
        {"Altes Hauptpasswort", "Hauptpasswort", true},
        {"Hauptpasswortrichtlinie", "Hauptpasswort", false},
        {"Hauptpasswortä", "Hauptpasswort", false},
        {"ÄHauptpasswort", "Hauptpasswort", false},
        {"hauptpasswort", "Hauptpasswort", false},
        {"%d Element(e) ausgewählt", "Element(e)", true},
        {"Datei entschlüsseln-erase: Datei löschen<", "-erase: Datei löschen", true},
        {"Freigabe&link erstellen...", "Freigabelink erstellen", true},
        {"Fish && Chips", "Fish & Chips", true},
        {"Nein für alle", "Nein, alle", false},
        {"Klicken Sie auf \"Weiter\".", "\"…\"", true},
        {"<a href=\"#\">Add-on</a>", "\"…\"", false},
        {"Klicken Sie auf „Weiter“.", "\"…\"", false},
        {"Klik op „Volgende“.", "„…“", true},
        {"Dit is 2 \" breed", "\"…\"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShowsGlossaryVariant(GlossaryShownText(QString::fromUtf8(c.Text)), QString::fromUtf8(c.Variant)), c.Found)
            << c.Text << " / " << c.Variant;
    }
}

TEST(LanguageData, AGlossaryProblemNamesFileIdentifierVariantAndText)
{
    // The number at the end of a key is the language: 2 is German, 5 is Dutch. It is not part of
    // the identifier, which the report gives as "labPassword.Caption". The Dutch entry does not
    // use its refused variant, so one problem is expected.
    const TLangFileData data = ParseLanguageFile("FLSIB 1\n[TfrmChangePass]\nlabPassword.Caption.2=Altes Hauptpasswort:\n"
                                                 "labPassword.Caption.5=Oud hoofdwachtwoord:\n");
    const QList<TGlossaryVariant> variants{{QStringLiteral("de.md"), langGerman, QStringLiteral("master password"),
                                            QStringLiteral("Hauptpasswort")},
                                           {QStringLiteral("nl.md"), langDutch, QStringLiteral("master password"),
                                            QStringLiteral("Primair wachtwoord")}};
    EXPECT_EQ(GlossaryProblems(variants, data),
              QStringList{QStringLiteral("de.md [TfrmChangePass] labPassword.Caption: variant \"Hauptpasswort\" "
                                         "(master password) in: Altes Hauptpasswort:")});
}

// ---- Counts: a number before a noun takes the noun's form for that number. A text counts when its
// English puts a count ("%d", "%1" …) before a plural noun within a few words of the same clause;
// every such text is a counted text of the code, and a counted text holds a count choice
// ("{file|files}") in every language. No language writes both forms at once ("file(s)",
// "Datei(en)", "wurde(n)") after a count.

// Words after a count that are no plural noun: verbs and pronouns after a name, and units.
bool IsPluralNounAfterCount(const QString& word)
{
    // Words that would pass the ending test below although they are no plural nouns. A new English
    // text that puts such a verb after a name, as in "%1 has no email address", may need its word
    // added here.
    static const QSet<QString> notNouns{"has",  "was",    "is",      "as",     "this",  "does",
                                        "holds", "exists", "its",    "ms",     "Kbytes", "Properties",
                                        "properties"};
    if (notNouns.contains(word) || word.startsWith(QLatin1String("Kbytes"))) return false;
    // A rule of thumb by spelling: "files" and "entries" pass, "address" and "status" do not.
    // Plurals without an "s", such as "people", are not recognized.
    return word.size() > 2 && word.endsWith(u's') && !word.endsWith(QLatin1String("ss")) &&
           !word.endsWith(QLatin1String("us"));
}

// True when an English text puts a count before a plural noun ("%d files", "%d of your entries",
// "%d new TANs"); "%1 of %2" is two counts, not a count before "of".
bool EnglishCountsANoun(const QString& english)
{
    // Takes up to four words after the count, each led by a blank or a hyphen. Four are needed for
    // "%d recently used master passwords". Punctuation, brackets and "%" end the run, so "%1 of %2
    // designated supervisors" gives "of" for the first count and "designated supervisors" for the
    // second.
    static const QRegularExpression count(QStringLiteral("%(?:d|[1-9])((?:[ \\-][^\\s.,;:!?()%]+){1,4})"));
    for (const auto& m : count.globalMatch(english)) {
        // Split at hyphens too, so that the parts of a compound are tested one by one.
        const QStringList words = m.captured(1).split(QRegularExpression(QStringLiteral("[ \\-]")), Qt::SkipEmptyParts);
        if (!words.isEmpty() && words.first() == QLatin1String("of") && words.size() == 1) continue;
        for (const QString& w : words)
            if (IsPluralNounAfterCount(w)) return true;
    }
    return false;
}

// A choice is a pair of braces with a bar inside, optionally led by a digit and a colon. Either
// side may be empty, so "{|s}" counts as a choice, while "{file}" does not.
bool HasCountChoice(const QString& text)
{
    static const QRegularExpression choice(QStringLiteral("\\{(?:\\d:)?[^{}|]*\\|[^{}]*\\}"));
    return choice.match(text).hasMatch();
}

// Both forms at once after a count: "%d file(s)", "%d Datei(en) wurde(n)", "(%d masqué(s))".
bool HasBothFormsAfterACount(const QString& text)
{
    // The bracketed ending must directly follow a word character and stand in the same sentence as
    // the count. Unicode properties are switched on because \w otherwise covers ASCII letters
    // alone, and the "é" before the bracket in "masqué(s)" would not match.
    static const QRegularExpression both(QStringLiteral("%(?:d|[1-9])[^.;!?\\n]*?\\w\\((?:s|en|n|e|es)\\)"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    return both.match(text).hasMatch();
}

// Every problem of the count texts: "[Section] id in Language: what".
QStringList CountProblems(const TLangFileData& data, const std::function<bool(const QString&, const QString&)>& counted)
{
    // Which texts are counted is decided by the function passed in, so the same check serves the
    // built-in texts and the small samples of the tests below.
    QStringList problems;
    const auto english = data.Texts.value(langEnglish);
    for (int language = langEnglish; language <= langDutch; ++language) {
        const auto texts = data.Texts.value(language);
        for (auto section = texts.cbegin(); section != texts.cend(); ++section)
            for (auto text = section->cbegin(); text != section->cend(); ++text) {
                const QString where = QStringLiteral("[%1] %2 in %3: ")
                                          .arg(section.key(), text.key(), QLatin1String(kLanguageNames[language]));
                const bool isCounted = counted(section.key(), text.key());
                // A counted text may get its number from the code and hold no placeholder of its
                // own. The second test puts "%d " in front of it, so that "day(s)" is judged as
                // "%d day(s)".
                if (HasBothFormsAfterACount(text.value()) || (isCounted && HasBothFormsAfterACount(QStringLiteral("%d ") + text.value())))
                    problems << where + QStringLiteral("both forms after a count: ") + text.value();
                // Independent of the check above, so one text can give two problems: a counted
                // "day(s)" has both forms at once and also lacks a choice.
                if (isCounted && !HasCountChoice(text.value()))
                    problems << where + QStringLiteral("a counted text without a count choice: ") + text.value();
                // Limited to English, as the plural test knows English endings. Counted texts are
                // left out because the previous check already holds them to a choice.
                if (language == langEnglish && !isCounted && EnglishCountsANoun(text.value()))
                    problems << where + QStringLiteral("a count before a noun of one form (make it a counted text): ") +
                                    text.value();
            }
    }
    problems.sort();
    return problems;
}

bool IsCountedInCode(const QString& section, const QString& id) { return IsCountedText(section, id); }

TEST(LanguageData, EveryCountBeforeANounChoosesTheNounsFormInEveryLanguage)
{
    const TLangFileData& data = LangDispatcher().BuiltinData();
    // CountProblems walks the texts that exist and cannot notice a counted text with no entry, so
    // the loop at the end looks up every listed one in English.
    const QStringList problems = CountProblems(data, IsCountedInCode);
    EXPECT_TRUE(problems.isEmpty()) << problems.size() << " count texts:\n" << problems.join(u'\n').toStdString();
    // Every counted text of the code is there in English.
    for (const TCountedText& t : CountedTexts())
        EXPECT_TRUE(data.Texts.value(langEnglish).value(QLatin1String(t.Section)).contains(QLatin1String(t.Id)))
            << t.Section << " " << t.Id;
}

// The former texts, each as it was, are refused; their counted forms pass.
TEST(LanguageData, TheCountCheckRefusesOneFormNounsAndBothFormsAfterACount)
{
    // The number after the last dot is the language: 1 English, 2 German, 3 French, 5 Dutch.
    const TLangFileData old = ParseLanguageFile(
        "FLSIB 1\n[TfrmExternalFiles]\n"
        "IDS_0.1=%d files could not be erased!\n"
        "IDS_3.1=%d file(s) have been successfully encrypted.\n"
        "IDS_3.2=%d Datei(en) wurde(n) erfolgreich verschlüsselt.\n"
        "IDS_3.5=Er zijn %d bestand(en) versleuteld.\n"
        "[TMainView]\ntxtHiddenItems.3=(%d masqué(s))\n"
        "ID_ExpiredPWD.1=%d of your entries have expired or will expire soon.\n"
        "[TfrmTANEditor]\nIDS_4.1=There are %d new TANs in memory.\n"
        "[TdmStorage]\nstrsMasterPasswordHistory.1=- it must not be identical to %d recently used master passwords;\n"
        "IDS_61.1=Length: %d chars; Entropy: %d bits\nIDS_47.1=day(s)\n"
        "[TfrmNewModPasswd]\ntxtAttachmentsSaved.1=%1 attachments have been saved on disk.\n"
        "[TfrmApproveSharedLink]\ntxtQuorum.1=This secret requires approval from %1 of %2 designated supervisors.\n");
    // With no text declared as counted, the samples must be refused for their wording alone.
    const auto none = [](const QString&, const QString&) { return false; };
    const QStringList refused = CountProblems(old, none);
    // Identifiers are framed by "] " and " in", so that "IDS_4" does not also pick up "IDS_47".
    // Each is expected once: "%d file(s)" breaks the rule on both forms but not the one on plural
    // nouns, since the word before the bracket is "file".
    for (const char* id : {"] IDS_0 in English", "] IDS_3 in English", "] IDS_3 in German", "] IDS_3 in Dutch",
                           "] txtHiddenItems in French", "] ID_ExpiredPWD in English", "] IDS_4 in English",
                           "] strsMasterPasswordHistory in English", "] IDS_61 in English",
                           "] txtAttachmentsSaved in English", "] txtQuorum in English"})
        EXPECT_EQ(refused.filter(QLatin1String(id)).size(), 1) << id << "\n" << refused.join(u'\n').toStdString();
    // "day(s)" alone counts nothing, until the code fills it with a count.
    EXPECT_TRUE(refused.filter(QLatin1String("IDS_47")).isEmpty());
    const auto all = [](const QString&, const QString&) { return true; };
    // Two problems for the one text: both forms after the count put in front of it, and no count
    // choice.
    EXPECT_EQ(CountProblems(old, all).filter(QLatin1String("IDS_47")).size(), 2);

    const TLangFileData now = ParseLanguageFile(
        "FLSIB 1\n[TfrmExternalFiles]\n"
        "IDS_3.1=%d {file has|files have} been successfully encrypted.\n"
        "IDS_3.2=%d {Datei wurde|Dateien wurden} erfolgreich verschlüsselt.\n"
        "[TdmStorage]\nIDS_47.1={day|days}\n"
        "[Other]\ntxtPageOf.1=Page %1 of %2\ntxtNoEmail.1=%1 has no email address defined.\n"
        "txtKB.1=%1 KB\ntxtCopyTAN.1=Copy TAN %1 to clipboard\n");
    // Section "Other" is declared uncounted and holds the near misses: "Page %1 of %2", a verb
    // after a name, a unit and a number inside a sentence. None of them may be taken for a count
    // before a plural noun.
    EXPECT_EQ(CountProblems(now, [](const QString& section, const QString&) { return section != QLatin1String("Other"); }),
              QStringList());
}

TEST(LanguageData, AcceleratorsAreFoundAndDoubledAmpersandsAreText)
{
    EXPECT_EQ(fl::test::AcceleratorOf(QStringLiteral("&Open")), QChar(u'o'));
    EXPECT_EQ(fl::test::AcceleratorOf(QStringLiteral("Save && &Close")), QChar(u'c'));
    EXPECT_TRUE(fl::test::AcceleratorOf(QStringLiteral("Fish && Chips")).isNull());
    // The translation may put its mark on another letter; what matters is that there is one.
    // Without it, as in the next line, exactly one problem is reported.
    EXPECT_EQ(Problems("a.Caption", "&Open", "Ö&ffnen"), QStringList());
    EXPECT_EQ(Problems("a.Caption", "&Open", "Öffnen").size(), 1);
    // Swapping printf directives is a problem because their arguments are taken in order; swapping
    // numbered ones, as below, is not.
    EXPECT_EQ(Problems("m", "%d of %s", "%s von %d").size(), 1);
    EXPECT_EQ(Problems("m", "%1 of %2", "%2 von %1"), QStringList());
    EXPECT_EQ(Problems("c.Items", "a\nb", "a").size(), 1);
    EXPECT_TRUE(HasStrayAmpersand(QStringLiteral("Special (&, !)")));
    EXPECT_TRUE(HasStrayAmpersand(QStringLiteral("Tom &")));
    EXPECT_TRUE(HasStrayAmpersand(QStringLiteral("Page & 2")));
    EXPECT_FALSE(HasStrayAmpersand(QStringLiteral("Special (&&, !)")));
    EXPECT_FALSE(HasStrayAmpersand(QStringLiteral("&Über && mehr")));
    EXPECT_TRUE(IsCaption(QStringLiteral("chkBox.Caption")));
    EXPECT_TRUE(IsCaption(QStringLiteral("cbLanguage.Label")));
    EXPECT_FALSE(IsCaption(QStringLiteral("txtGroupSymbols")));
}

// ---- Texts a reader stumbled on, each as its language writes it.

TEST(LanguageData, TheMendedTextsReadAsTheirLanguageWritesThem)
{
    const auto& texts = LanguageData().Builtin().Texts;
    // A missing entry comes back as an empty string, so it shows up as a failed comparison with
    // its section and identifier.
    auto text = [&texts](int language, const char* section, const char* id) {
        return texts.value(language).value(QLatin1String(section)).value(QLatin1String(id));
    };
    const struct {
        const char* Section;
        const char* Id;
        int Language;
        const char* Text;
    } rows[] = {
        {"TdmStorage", "Warning1.Text", langEnglish,
         "The master password you have entered is very weak. We strongly recommend that you use a stronger password."},
        {"TfrmConfirmReason", "txtExportRequired", langEnglish, "Reason for exporting (required):"},
        {"TfrmConfirmReason", "txtExportOptional", langEnglish, "Reason for exporting (optional):"},
        {"TfrmConfirmReason", "txtExportRequired", langDutch, "Reden voor het exporteren (verplicht):"},
        {"TfrmConfirmReason", "txtExportOptional", langDutch, "Reden voor het exporteren (optioneel):"},
        {"TfrmMain", "miCreateLink.Caption", langGerman, "Verknüpften Eintrag &erstellen"},
        {"TfrmMain", "miCreateShelllink.Caption", langGerman, "&Verknüpfung erstellen..."},
        {"TfrmNewFile", "txtNoLocalCopyFolder", langFrench,
         "Impossible de créer la base de données à l'emplacement «\u00A0%1\u00A0»\u00A0: aucun dossier n'est défini pour "
         "les copies locales des bases de données de cet emplacement."},
        {"TfrmMain", "IDS_7", langGerman, "Der Speicherort „%s“ wurde nicht gefunden."},
        {"TMainView", "IDS_0", langGerman, "Der Speicherort „%s“ wurde nicht gefunden."},
        {"BackupCopy", "txtNoFileStorage", langGerman, "Der Speicherort „%1“ wurde nicht gefunden."},
        {"TfrmMain", "IDS_7", langDutch, "De opslaglocatie \"%s\" is niet gevonden."},
        {"TMainView", "IDS_0", langDutch, "De opslaglocatie \"%s\" is niet gevonden."},
        {"BackupCopy", "txtNoFileStorage", langDutch, "De opslaglocatie \"%1\" is niet gevonden."},
        {"TfrmConfirmReason", "txtDeleteRequired", langEnglish, "Reason for deletion (required):"},
        {"TfrmConfirmReason", "txtDeleteOptional", langEnglish, "Reason for deletion (optional):"},
        {"TfrmConfirmReason", "txtPrintRequired", langEnglish, "Reason for printing (required):"},
        {"TfrmConfirmReason", "txtPrintOptional", langEnglish, "Reason for printing (optional):"},
        {"TfrmConfirmReason", "txtDeleteRequired", langDutch, "Reden voor het verwijderen (verplicht):"},
        {"TfrmConfirmReason", "txtDeleteOptional", langDutch, "Reden voor het verwijderen (optioneel):"},
        {"TfrmConfirmReason", "txtPrintRequired", langDutch, "Reden voor het afdrukken (verplicht):"},
        {"TfrmConfirmReason", "txtPrintOptional", langDutch, "Reden voor het afdrukken (optioneel):"},
        {"flMainFrameAutoType", "txtFocusLeft", langGerman,
         "Das automatische Ausfüllen wurde abgebrochen, weil der Tastaturfokus das Fenster verlassen hat, in das "
         "geschrieben wurde. Es wurde nichts weiter eingegeben."},
        {"flMainFrameAutoType", "txtFocusLeft", langFrench,
         "Le remplissage automatique a été interrompu, car le focus clavier a quitté la fenêtre dans laquelle la "
         "saisie s'effectuait. Rien d'autre n'a été saisi."},
        {"flMainFrameAutoType", "txtFocusLeft", langSpanish,
         "El autocompletado se detuvo porque el foco del teclado salió de la ventana en la que se escribía. No se "
         "escribió nada más."},
        {"TdmStorage", "Warning1.Text", langDutch,
         "Het ingevoerde hoofdwachtwoord is zeer zwak. We raden u met klem aan een sterker wachtwoord te gebruiken."},
        {"TfrmOptions", "lblTopBarColor.Caption", langEnglish, "Colors:"},
        {"TfrmFileProps", "txtEmptyBin", langSpanish,
         "¿Está seguro de que desea eliminar permanentemente {este elemento|estos %1 elementos}?"},
        {"TMainView", "IDS_926", langSpanish,
         "¿Está seguro de que desea eliminar permanentemente {este elemento|estos %d elementos}?"},
        {"TMainView", "ID_ExpiredPWD", langDutch,
         "%d van uw items {is verlopen of verloopt binnenkort|zijn verlopen of gaan binnenkort verlopen}. Klik hier om "
         "{het|ze} te bekijken."},
        {"TfrmMain", "miFavorites.Caption", langEnglish, "&Favorites"},
        {"TfrmMain", "miAddLicense.Caption", langEnglish, "Software &License"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(text(r.Language, r.Section, r.Id), QString::fromUtf8(r.Text))
            << "[" << r.Section << "] " << r.Id << " in " << kLanguageNames[r.Language];

    // The texts that say a storage location is missing: one full stop in every language.
    for (int language = langEnglish; language <= langDutch; ++language)
        for (const auto& [section, id] : {std::pair{"TfrmMain", "IDS_7"}, std::pair{"TMainView", "IDS_0"},
                                          std::pair{"BackupCopy", "txtNoFileStorage"}})
            EXPECT_TRUE(text(language, section, id).endsWith(u'.')) << section << " " << id << " in " << language;

    // English spells as it does in most of its texts: "Favorites", "license", "Colors", "canceled".
    static const QRegularExpression british(QStringLiteral("[Ff]avourit|[Ll]icenc|[Cc]olour|[Cc]ancell(?:ed|ing)"));
    // The pattern above names the doubled "l" with its endings, so "cancelled" and "cancelling"
    // are found but "cancellation" is not, which American English also writes with two.
    QStringList spelled;
    const auto english = texts.value(langEnglish);
    for (auto section = english.cbegin(); section != english.cend(); ++section)
        for (auto t = section->cbegin(); t != section->cend(); ++t)
            if (british.match(t.value()).hasMatch())
                spelled << QStringLiteral("[%1] %2: %3").arg(section.key(), t.key(), t.value());
    EXPECT_EQ(spelled, QStringList());
}

// The Home tab and its node in the location tree are one Home: one word for both in every language.
TEST(LanguageData, TheHomeTabAndItsNodeGoByOneWord)
{
    const auto& texts = LanguageData().Builtin().Texts;
    for (const int language : fl::test::kBuiltinLanguages) {
        const QString node = texts.value(language).value(QStringLiteral("TfrmManager")).value(QStringLiteral("txtHome"));
        // Two missing texts would be equal to each other, so the node's text must be there before
        // the comparison means anything.
        ASSERT_FALSE(node.isEmpty()) << kLanguageNames[language];
        EXPECT_EQ(node, texts.value(language).value(QStringLiteral("TfrmMain")).value(QStringLiteral("tsHome")))
            << kLanguageNames[language];
    }
}

// Texts a reader met that said what the program does not: each read from the language files and
// held against the texts of what it names.
TEST(LanguageData, PlainErrorsAReaderMetAgreeWithWhatTheyName)
{
    const auto& texts = LanguageData().Builtin().Texts;
    auto text = [&texts](int language, const char* section, const char* id) {
        return texts.value(language).value(QLatin1String(section)).value(QLatin1String(id));
    };
    // A caption as shown: no accelerator mark, no colon or blank after it.
    auto shown = [](QString caption) {
        // Removes every "&", also a doubled one, which suits captions that use it as a mark and
        // not as text.
        caption.remove(u'&');
        while (!caption.isEmpty() && (caption.back() == u':' || caption.back().isSpace())) caption.chop(1);
        return caption;
    };
    // The policy's name in the form it takes inside a sentence of each language, so it has to be
    // found as a part of the message rather than be equal to it.
    const struct {
        int Language;
        const char* Policy; // the password policy as the policy messages name it
    } policies[] = {{langEnglish, "Password Policy"}, {langGerman, "Passwortrichtlinie"},
                    {langFrench, "stratégie de mots de passe"}, {langSpanish, "directiva de contraseñas"},
                    {langDutch, "wachtwoordbeleid"}};
    for (const auto& p : policies) {
        const char* language = kLanguageNames[p.Language];
        const QString policy = QString::fromUtf8(p.Policy);
        // The warning's title names the policy as its message does.
        EXPECT_TRUE(text(p.Language, "flPasswordPolicy", "txtTooShort").contains(policy)) << language;
        // Case is ignored here but not in the message above, because a title may begin with a
        // capital where the running text does not.
        EXPECT_TRUE(text(p.Language, "flPasswordPolicy", "txtPolicyWarning").contains(policy, Qt::CaseInsensitive))
            << language << ": " << text(p.Language, "flPasswordPolicy", "txtPolicyWarning").toStdString();

        // The weak-password warning leads to the master password by the menu, command and button
        // the client shows: File > Properties, "Change" beside "Authentication".
        const QString warning = text(p.Language, "TdmStorage", "Warning4.Text");
        // The path is put together from the captions in the language data, for example "File >
        // Properties" in English. If a menu or command is renamed, the test fails until the
        // warning is reworded to match.
        const QString road = shown(text(p.Language, "TfrmMain", "miFile.Caption")) + QStringLiteral(" > ") +
                             shown(text(p.Language, "TMainView", "acFileProperties.Caption"));
        for (const QString& step : {road, shown(text(p.Language, "TfrmFileProps", "btnChangeAuth.Caption")),
                                    shown(text(p.Language, "TfrmFileProps", "lblAuthentication.Caption"))})
            EXPECT_TRUE(warning.contains(step)) << language << ": \"" << step.toStdString() << "\" not in "
                                                << warning.toStdString();

        // The hot-key box and the menus' shortcuts name the keys alike.
        for (const auto& [key, hotKey] : {std::pair{"Ctrl", "txtCtrl"}, std::pair{"Shift", "txtShift"}}) {
            // A language may leave the key without an entry under "Qt.QShortcut"; where there is
            // one, it must equal the name in the hot-key box.
            const QString menus = text(p.Language, "Qt.QShortcut", key);
            EXPECT_TRUE(menus.isEmpty() || menus == text(p.Language, "THotKey", hotKey))
                << language << ": " << key << " is \"" << menus.toStdString() << "\" in the menus";
        }
    }
    // The Spanish file dialogs say "archivo" as the program's texts do.
    const auto spanish = texts.value(langSpanish);
    // "ichero" is searched without its first letter and without regard to case, which covers
    // "fichero" and "Ficheros" alike.
    for (auto section = spanish.cbegin(); section != spanish.cend(); ++section)
        for (auto t = section->cbegin(); t != section->cend(); ++t)
            EXPECT_FALSE(t.value().contains(QStringLiteral("ichero"), Qt::CaseInsensitive)) << t.key().toStdString();
}

} // namespace
