// The import's readers: each source format into a folder collection, by the wizard's result text.
#include "TestSupport.h"

#include "exchange/Reader.XML.PasswordSafe.h"
#include "exchange/flImportReaders.h"
#include "model/flCollectionXml.h"
#include "model/flFields.h"
#include "model/flInfoItems.h"
#include "model/flOldXml.h"
#include "model/flPassFile.h"
#include "services/flUtilities.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <random>

namespace {

// The data directory is a macro holding a string literal, which the compiler joins with the
// literal next to it. The build has to define it with quotes, or QStringLiteral will not accept
// it.
QString ImportFixture(const char* name)
{
    return QStringLiteral(FL_TEST_DATA_DIR "/import/") + QLatin1String(name);
}

QString ExchangeFixture(const char* name)
{
    return QStringLiteral(FL_TEST_DATA_DIR "/exchange/") + QLatin1String(name);
}

// The item at a path of names separated by "/" (folders, then the item).
const TInfo2Item* At(const TInfo2Items& root, const QString& path)
{
    // Walks one level per path part. list is the level to search next and becomes null once the
    // part found is an entry, so a path that goes on below an entry gives null. Names are compared
    // exactly and the first match wins. A name that itself holds a "/" cannot be reached this way
    // and has to be taken by index.
    const TInfo2Items* list = &root;
    const TInfo2Item* found = nullptr;
    for (const QString& part : path.split(QLatin1Char('/'))) {
        found = nullptr;
        if (!list) return nullptr;
        for (const auto& item : *list)
            if (item->ID() == part) {
                found = item.get();
                break;
            }
        if (!found) return nullptr;
        list = found->IsGroup() ? &found->SubItems() : nullptr;
    }
    return found;
}

QString Field(const TInfo2Item* item, int index)
{
    return item && index < item->Fields().Count() ? item->Fields()[index]->GetValue() : QStringLiteral("<none>");
}

QString Named(const TInfo2Item* item, const char* name)
{
    const TPswField* f = item ? item->Fields().Find(QLatin1String(name)) : nullptr;
    return f ? f->GetValue() : QStringLiteral("<none>");
}

// GoogleTest builds a new object for each test, so the item list and the run start fresh every
// time. The locale is declared first and is thus set before the items are made and released after
// they are gone.
class ImportReaders : public ::testing::Test {
protected:
    LocaleScope locale{"en-US"};
    TInfo2Items items;
    TImportRun run;

    // Sets only the file and the target and leaves the rest of run alone, so options a test has
    // put there beforehand still count. Errors do not come out as exceptions; the tests read them
    // from run.ResultText.
    void Read(int format, const QString& file)
    {
        run.FileName = file;
        run.Target = &items;
        RunImportRoute(format, run);
    }
};

// ASSERT_NE leaves the test function when the item is null, so the lines after it may use the
// pointer; for the same reason the macro fits only in functions that return void. The item
// expression is evaluated up to five times and must have no side effects. The expected texts are
// UTF-8.
#define EXPECT_ENTRY(item, name, user, pass, url)                \
    do {                                                        \
        ASSERT_NE((item), nullptr) << name;                     \
        EXPECT_EQ((item)->ID(), QString::fromUtf8(name));       \
        EXPECT_EQ((item)->GetLogin(), QString::fromUtf8(user)); \
        EXPECT_EQ((item)->GetPass(), QString::fromUtf8(pass));  \
        EXPECT_EQ((item)->GetURL(), QString::fromUtf8(url));    \
    } while (0)

} // namespace

// ---------------------------------------------------------------- records and text

TEST(ImportRecords, RecordsAndValuesAsOneTable)
{
    struct Case {
        const char* text;
        QChar delimiter;
        bool quote;
        std::vector<std::vector<const char*>> records;
    };
    const Case cases[] = {
        {"a,b\r\nc,d\r\n", ',', true, {{"a", "b"}, {"c", "d"}}},
        {"a,b\nc,d", ',', true, {{"a", "b"}, {"c", "d"}}},                       // LF only, no last break
        {"\"x,y\",\"l1\r\nl2\"\nz", ',', true, {{"x,y", "l1\r\nl2"}, {"z"}}},    // delimiter and break quoted
        {"\"he said \"\"hi\"\"\",2", ',', true, {{"he said \"hi\"", "2"}}},      // doubled qualifier
        {"a b,c d", ',', true, {{"a b", "c d"}}},                                // blanks never split
        {"a,", ',', true, {{"a", ""}}},                                          // trailing delimiter
        {"p\"w,2", ',', true, {{"p\"w", "2"}}},                                  // stray quote inside a value
        {"\"q\";r", ';', false, {{"\"q\"", "r"}}},                               // no qualifier
        {"a\n\nb\n", ',', true, {{"a"}, {}, {"b"}}},                             // an empty line is a record of its own
    };
    for (const Case& c : cases) {
        TFieldListSettings s;
        // Every row sets all three options itself, so the table does not lean on the defaults of
        // the settings type.
        s.Delimiter = c.delimiter;
        s.HasQuote = c.quote;
        s.StrictDelimiter = true;
        const QString text = QString::fromUtf8(c.text);
        // The position and the line number are carried from call to call: each read starts where
        // the last one stopped. Resetting either inside the loop would read the same record for
        // ever or name wrong lines in errors.
        qsizetype pos = 0;
        int line = 1;
        QString record;
        std::vector<std::vector<QString>> got;
        // Reading takes two steps. ReadCSVRecord cuts out one record and knows about quotes only
        // so that it does not stop at a break inside them; SplitCSVRecord then separates the
        // values and removes the qualifiers. For "a\n\nb\n" this gives three records, the middle
        // one without values, and the last break opens no fourth.
        while (ReadCSVRecord(text, pos, s, record, line)) {
            std::vector<QString> values;
            for (const QString& v : SplitCSVRecord(record, s)) values.push_back(v);
            got.push_back(values);
        }
        // The sizes are asserted before the loops index both lists with the same counters; a mere
        // expectation would go on and read past the shorter one.
        ASSERT_EQ(got.size(), c.records.size()) << c.text;
        for (size_t r = 0; r < got.size(); ++r) {
            ASSERT_EQ(got[r].size(), c.records[r].size()) << c.text << " record " << r;
            for (size_t v = 0; v < got[r].size(); ++v) EXPECT_EQ(got[r][v], QString::fromUtf8(c.records[r][v])) << c.text;
        }
    }
}

TEST(ImportRecords, AQuotedValueOpenAtTheEndNamesItsLine)
{
    TFieldListSettings s;
    const QString text = QStringLiteral("a,b\nc,\"open\nstill open");
    qsizetype pos = 0;
    int line = 1;
    QString record;
    // The first record is complete and must still be delivered; the error belongs to the second
    // call alone.
    ASSERT_TRUE(ReadCSVRecord(text, pos, s, record, line));
    try {
        ReadCSVRecord(text, pos, s, record, line);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String("line 2"))) << e.Message().toStdString();
    }
}

TEST(ImportRecords, DecodingByMarkAndFallback)
{
    const QByteArray ansi("M\xFC" "ller"); // Windows-1252
    // The call is made twice: here for the type of the exception, and below for its text, which
    // EXPECT_THROW does not hand out. Offset 1 is the byte FC right after the "M".
    EXPECT_THROW(DecodeImportText(ansi, TTextDecoding::BomElseUtf8), EEncodingError);
    try {
        DecodeImportText(ansi, TTextDecoding::BomElseUtf8);
    } catch (const EEncodingError& e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String("byte offset 1"))) << e.Message().toStdString();
    }
    EXPECT_EQ(DecodeImportText(ansi, TTextDecoding::BomElseAnsi), QStringLiteral("Müller"));
    // The fallback mode tries UTF-8 before the ANSI code page: bytes that form valid UTF-8 are
    // read as such, and only "M", FC, "ller" above, which do not, go through the code page.
    EXPECT_EQ(DecodeImportText(QByteArray("M\xC3\xBCller"), TTextDecoding::BomElseAnsi), QStringLiteral("Müller"));
    EXPECT_EQ(DecodeImportText(QByteArray("\xEF\xBB\xBF\xC3\xA4"), TTextDecoding::BomElseUtf8), QStringLiteral("ä"));
    // The length is given because the bytes contain NUL, where a plain literal would end. The
    // literal is split in front of "b" because b is a hex digit and would otherwise become part of
    // the escape before it.
    EXPECT_EQ(DecodeImportText(QByteArray("\xFF\xFE\xE4\x00" "b\x00", 6), TTextDecoding::BomElseUtf8), QStringLiteral("äb"));
    // With the mark FE FF the high byte comes first, so 00 E4 is "ä"; in the line above the mark
    // FF FE makes it E4 00.
    EXPECT_EQ(DecodeImportText(QByteArray("\xFE\xFF\x00\xE4", 4), TTextDecoding::BomElseUtf8), QStringLiteral("ä"));
    // UTF-16 without a mark: the first NUL byte is named.
    try {
        DecodeImportText(QByteArray("a\x00" "b\x00", 4), TTextDecoding::BomElseAnsi);
        FAIL() << "no error";
    } catch (const EEncodingError& e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String("byte offset 1"))) << e.Message().toStdString();
    }
    // Overlong and surrogate forms are no UTF-8.
    EXPECT_THROW(DecodeImportText(QByteArray("\xC0\xAF"), TTextDecoding::BomElseUtf8), EEncodingError);
    // ED A0 80 would be the surrogate D800 written as three bytes, and C0 AF above is a two-byte
    // form of the slash, which has a one-byte form.
    EXPECT_THROW(DecodeImportText(QByteArray("\xED\xA0\x80"), TTextDecoding::BomElseUtf8), EEncodingError);
}

TEST(ImportRecords, HexTextDecodesEveryWholePair)
{
    EXPECT_EQ(DecodeHexText(QStringLiteral("414243")), QStringLiteral("ABC"));
    // Pairs of zeros leave nothing in the result, so text stored with two bytes per character, 41
    // 00 42 00, also comes out as "AB".
    EXPECT_EQ(DecodeHexText(QStringLiteral("41004200")), QStringLiteral("AB"));
    // Traced pair by pair: 41 gives "A", "zz" is no number and is passed over, 42 gives "B", and
    // the single 5 at the end has no partner and is dropped.
    EXPECT_EQ(DecodeHexText(QStringLiteral("41zz425")), QStringLiteral("AB"));
}

TEST(ImportRecords, PathsDropEmptyPartsAndMatchFoldersOnly)
{
    TInfo2Items root;
    TInfo2Item* entry = root.Add();
    entry->SetID(QStringLiteral("A"));
    // The path reads as the parts " A ", empty, " B " and empty. Blanks are trimmed and empty
    // parts dropped, which leaves A and B. The result is the list inside B, ready to take entries,
    // and not the folder item itself.
    TInfo2Items& b = ForceEntryPath(root, QStringLiteral(" A \\\\ B \\"));
    ASSERT_EQ(root.Count(), 2); // the entry named A is passed over
    EXPECT_FALSE(root[0]->IsGroup());
    EXPECT_TRUE(root[1]->IsGroup());
    EXPECT_EQ(root[1]->ImageIndex(), 3);
    EXPECT_EQ(b.Owner()->ID(), QStringLiteral("B"));
    // The addresses are compared and not just the names: a second call with the same path must
    // find the folders already made, or every imported row would get a folder of its own.
    EXPECT_EQ(&ForceEntryPath(root, QStringLiteral("a\\b")), &b); // names without regard to case
    // The second path notation separates its parts by ">>". The empty part between two separators
    // is dropped here as well, so the same folder B is reached.
    EXPECT_EQ(&ForceMatesoPath(root, QStringLiteral("A >> >> B")), &b);
    // Without a path the list passed in is returned, so entries with no folder end up at the top
    // level.
    EXPECT_EQ(&ForceTopFolder(root, QString()), &root);
    EXPECT_EQ(&ForceEntryPath(root, QString()), &root);

    // Names without regard to case, also where they differ only in their last character or in
    // characters beyond the basic plane; the first folder that matches is the one.
    TInfo2Items list;
    // "Ordner 2" at index 1 and "ordner 2" at index 4 differ only in case; a search for either has
    // to stop at index 1.
    const QString names[] = {QStringLiteral("Ordner 1"), QStringLiteral("Ordner 2"), QStringLiteral("\u00c4rger \u00e9"),
                             QString::fromUtf8("Deseret \xf0\x90\x90\x80"), QStringLiteral("ordner 2")};
    for (const QString& name : names) {
        TInfo2Item* f = list.Add();
        f->SetIsGroup(true);
        f->SetID(name);
    }
    struct Case {
        QString name;
        // Index into names of the folder that must be found, or -1 for none. "Ordner 22" and
        // "Ordner 3" are there because a comparison that stops early or skips the last character
        // would accept them.
        int found;
    };
    const Case cases[] = {
        {QStringLiteral("ORDNER 2"), 1},
        {QStringLiteral("ordner 1"), 0},
        {QStringLiteral("Ordner 3"), -1},
        {QStringLiteral("Ordner 22"), -1},
        {QStringLiteral("\u00e4RGER \u00c9"), 2},
        {QString::fromUtf8("DESERET \xf0\x90\x90\xa8"), 3}, // U+10428 folds to U+10400
        {QString::fromUtf8("DESERET \xf0\x90\x90\x81"), -1},
        {QString(), -1},
    };
    for (const Case& c : cases) {
        TInfo2Item* found = FindImportFolder(list, c.name);
        // Pointers are compared, because two folders whose names differ only in case could not be
        // told apart by a comparison that ignores case.
        EXPECT_EQ(found, c.found < 0 ? nullptr : list[c.found]) << c.name.toStdString();
    }
}

// ---------------------------------------------------------------- generic CSV

TEST_F(ImportReaders, GenericCsvWithAutomaticAssignment)
{
    TFieldListSettings s;
    s.Delimiter = QLatin1Char(',');
    // Reads the column names from the first line and proposes a target for each. Of the nine
    // columns seven are recognised; the last two stay undefined and are set by hand below, as a
    // user would do in the assignment list.
    QList<TEntry> rows = AssignCSVColumnsFromFile(ImportFixture("generic.csv"), s, true);
    ASSERT_EQ(rows.size(), 9);
    const TImportField expected[] = {ifDescription, ifLogin, ifPassword, ifURL, ifComments, ifModified, ifExpired,
                                     ifUndefined, ifUndefined};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(rows[i].FlField, expected[i]) << i;
    EXPECT_EQ(rows[8].CsvName, QStringLiteral("Kundennummer"));
    rows[7].FlField = ifEntryPath;
    // A custom field takes its name from the column, so the value is found later under
    // "Kundennummer".
    rows[8].FlField = ifCustomField;
    run.FileName = ImportFixture("generic.csv");
    run.Target = &items;
    s.StrictDelimiter = true;
    run.FieldList = s;
    // RunImporter wraps the reader and turns its outcome into the result text. The last argument
    // says that the first line holds names: here it is left out of the import, while the table in
    // the next test passes false and gets an entry from its first line.
    RunImporter(run, [&](TImportRun& r) { ImportCSVFile(r, rows, true); });
    EXPECT_EQ(run.ResultText, txtImported);
    EXPECT_EQ(run.RunningNumber, 3);
    // The two folders come from the path column, and the comma in the entry name shows that the
    // quoted value was not split.
    const TInfo2Item* bank = At(items, QStringLiteral("Finanzen/Konten/Bank, Haupt"));
    EXPECT_ENTRY(bank, "Bank, Haupt", "jörg", "pa\"ss,1", "https://bank.example");
    EXPECT_EQ(bank->GetComment(), QStringLiteral("Zeile eins\r\nZeile zwei"));
    EXPECT_EQ(bank->CDate(), Serial(2021, 3, 5, 14, 7));
    EXPECT_EQ(bank->EDate(), Serial(2025, 12, 31));
    EXPECT_EQ(Named(bank, "Kundennummer"), QStringLiteral("K-1"));
    const TInfo2Item* mail = At(items, QStringLiteral("Mail"));
    EXPECT_ENTRY(mail, "Mail", "anna", "m@il", "https://mail.example");
    // 2147483647, the largest signed 32-bit number, is the expiry date of an entry that has none,
    // so an unreadable text must leave it in place and not store 0.
    EXPECT_EQ(mail->EDate(), 2147483647.0);         // "never" does not read
    EXPECT_GT(mail->CDate(), Serial(2024, 1, 1));   // "yesterday" gives now
    // The empty line is skipped; the last line without a break is read whole; values trimmed.
    const TInfo2Item* forum = At(items, QStringLiteral("Privat/Foren/Forum"));
    EXPECT_ENTRY(forum, "Forum", "bob", "f0", "https://forum.example");
    EXPECT_EQ(Named(forum, "Kundennummer"), QStringLiteral("K-3"));
}

TEST_F(ImportReaders, CsvCardEdgeCasesAsOneTable)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        const char* text;
        QChar delimiter;
        bool quote;
        // Pairs of column index and target, applied in this order. When two columns share a target
        // the later one wins: "first,second" with both on the description gives "second".
        std::vector<std::pair<int, TImportField>> assign;
        // Compared as a prefix only, since the messages go on after the part that matters.
        // "Passwords" is how the success text begins.
        const char* result; // prefix of the result text
        // Entries that must be present even after an error. In "too short" the second record has
        // no column 1: the name "c" is already set when the index error comes, so two entries
        // remain. Bytes that are not UTF-8 fail while the text is decoded, before the first
        // record, and leave none.
        int entries;
        const char* checkPath;
        const char* checkName;
        const char* checkPass;
    };
    const Case cases[] = {
        {"semicolon", "a;\"b;c\"\r\n", ';', true, {{0, ifDescription}, {1, ifPassword}}, "Passwords", 1, "a", "a", "b;c"},
        {"no qualifier", "a,\"b\"\r\n", ',', false, {{0, ifDescription}, {1, ifPassword}}, "Passwords", 1, "a", "a", "\"b\""},
        {"two rows one target", "first,second\n", ',', true, {{0, ifDescription}, {1, ifDescription}}, "Passwords", 1,
         "second", "second", ""},
        {"entry path", "x\\y,e,p\n", ',', true, {{0, ifEntryPath}, {1, ifDescription}, {2, ifPassword}}, "Passwords",
         1, "x/y/e", "e", "p"},
        {"too short", "a,b\nc\n", ',', true, {{0, ifDescription}, {1, ifPassword}}, "Import Error: List index out of bounds (1)",
         2, "c", "c", ""},
        {"open quote", "a,b\n\"c,d\n", ',', true, {{0, ifDescription}, {1, ifPassword}}, "Import Error: A quoted value that begins in line 2",
         1, "a", "a", "b"},
        {"ansi bytes", "a,M\xFCller\n", ',', true, {{0, ifDescription}, {1, ifPassword}}, "Import Error: The text is not valid UTF-8 (byte offset 3)",
         0, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // Each row gets its own list and run, because the counts and the running number would
        // otherwise add up over the table.
        TInfo2Items list;
        TImportRun r;
        r.FileName = WriteTemp(dir, QString::fromUtf8(c.name) + QStringLiteral(".csv"), QByteArray(c.text));
        r.Target = &list;
        r.FieldList.Delimiter = c.delimiter;
        r.FieldList.HasQuote = c.quote;
        r.FieldList.StrictDelimiter = true;
        QList<TEntry> rows;
        // The column names are made up, since these texts have no header line; the import works by
        // index here.
        for (const auto& [index, field] : c.assign) rows.append(TEntry{index, QStringLiteral("col%1").arg(index), field});
        RunImporter(r, [&](TImportRun& run_) { ImportCSVFile(run_, rows, false); });
        EXPECT_TRUE(r.ResultText.startsWith(QString::fromUtf8(c.result))) << c.name << ": " << r.ResultText.toStdString();
        EXPECT_EQ(CountImportedEntries(list), c.entries) << c.name;
        // Rows that import nothing have no path to look at.
        if (!c.checkPath) continue;
        const TInfo2Item* e = At(list, QString::fromUtf8(c.checkPath));
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(e->ID(), QString::fromUtf8(c.checkName)) << c.name;
        EXPECT_EQ(e->GetPass(), QString::fromUtf8(c.checkPass)) << c.name;
    }
    // Automatic assignment: rule order and the Part's names.
    EXPECT_EQ(AutoAssignField(QStringLiteral("Notes")), ifComments);
    // The name contains the words for two targets, and the rule for the description comes first.
    // Changing the order of the rules would turn this column into the password.
    EXPECT_EQ(AutoAssignField(QStringLiteral("Password Title")), ifDescription);
    EXPECT_EQ(AutoAssignField(QStringLiteral("Last Modified")), ifModified);
    EXPECT_EQ(AutoAssignField(QStringLiteral("Expiry Date")), ifExpired);
    EXPECT_EQ(AutoAssignField(QStringLiteral("Benutzername")), ifLogin);
    EXPECT_EQ(AutoAssignField(QStringLiteral("Whatever")), ifUndefined);
    // A byte-order mark stays in the first name but assignment still finds the word.
    const QString bom = WriteTemp(dir, QStringLiteral("bom.csv"), QByteArray("\xEF\xBB\xBFTitle,Kennwort\r\n"));
    // The mark is not removed when the names are read, so the first name is not exactly "Title".
    // The rules therefore have to look for a word inside the name and not for an equal name.
    const QList<TEntry> rows = AssignCSVColumnsFromFile(bom, TFieldListSettings{}, true);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].FlField, ifDescription);
    EXPECT_EQ(rows[1].FlField, ifPassword);
    EXPECT_EQ(ImportFieldName(ifCustomField), QStringLiteral("<Custom Field>"));
}

// ---------------------------------------------------------------- XML formats

TEST_F(ImportReaders, Kaspersky)
{
    Read(ifmKaspersky, ImportFixture("kaspersky.xml"));
    ASSERT_EQ(run.ResultText, txtImported);
    EXPECT_EQ(At(items, QStringLiteral("Leer")), nullptr); // empty groups are not imported
    const TInfo2Item* bank = At(items, QStringLiteral("Banking/Karten & Konten/Sparkasse"));
    EXPECT_ENTRY(bank, "Sparkasse", "jörg.weber", "Sch<ne\"Welt", "https://sparkasse.example");
    EXPECT_EQ(bank->GetComment(), QStringLiteral("Online-Banking"));
    EXPECT_DOUBLE_EQ(bank->CDate(), Serial(2021, 6, 15, 18, 45, 30));
    // The expiry is not a date of its own but counts 90 days from the last change: 15 June 2021,
    // 18:45:30, leads to 13 September at the same time of day.
    EXPECT_DOUBLE_EQ(bank->EDate(), Serial(2021, 6, 15, 18, 45, 30) + 90);
    EXPECT_EQ(bank->Template(), QStringLiteral("<USER><TAB><PASS><ENTER>"));
    EXPECT_ENTRY(At(items, QStringLiteral("Shop")), "Shop", "shopper", "p,w;2", "https://shop.example");
    // A group that names itself as parent stays at the top; a login that is not there leaves the
    // entry without user name and password.
    const TInfo2Item* self = At(items, QStringLiteral("Selbst/Ohne Login"));
    EXPECT_ENTRY(self, "Ohne Login", "", "", "");
    const TInfo2Item* id = At(items, QStringLiteral("Banking/Jörg Weber"));
    ASSERT_NE(id, nullptr);
    // From here on the values are checked by field index, and what an index means depends on the
    // class of the item: field 1 is the mail address of an identity, but the holder's name on a
    // credit card.
    EXPECT_EQ(id->InfoClass(), icIdentity);
    EXPECT_EQ(id->ImageIndex(), 52);
    EXPECT_EQ(Field(id, 2), QStringLiteral("Jörg"));
    EXPECT_EQ(Field(id, 3), QStringLiteral("Weber"));
    // The date of birth is stored as text holding the whole day number and not in any date
    // notation, which keeps it independent of the locale.
    EXPECT_EQ(Field(id, 13), QString::number(qint64(Serial(1980, 2, 29))));
    EXPECT_EQ(Field(id, 1), QStringLiteral("joerg@example.org"));
    EXPECT_EQ(Field(id, 7), QStringLiteral("München"));
    EXPECT_EQ(Field(id, 9), QStringLiteral("80331"));
    EXPECT_EQ(Field(id, 5), QStringLiteral("Marienplatz 1"));
    const TInfo2Item* card = At(items, QStringLiteral("Banking/Visa Gold"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->InfoClass(), icCreditCard);
    EXPECT_EQ(card->ImageIndex(), 49);
    EXPECT_EQ(Field(card, 2), QStringLiteral("4111111111111111"));
    EXPECT_EQ(Field(card, 4), QStringLiteral("123"));
    EXPECT_EQ(Field(card, 1), QStringLiteral("JOERG WEBER"));
    EXPECT_EQ(Field(card, 3), QStringLiteral("07/2027"));
    // The field keeps "07/2027" as text, while the expiry date needs a day and gets the 28th, a
    // day that every month has.
    EXPECT_DOUBLE_EQ(card->EDate(), Serial(2027, 7, 28));
    const TInfo2Item* giro = At(items, QStringLiteral("Banking/Girokonto"));
    ASSERT_NE(giro, nullptr);
    EXPECT_EQ(giro->InfoClass(), icECCard);
    EXPECT_EQ(giro->ImageIndex(), 60);
    EXPECT_EQ(Field(giro, 3), QStringLiteral("Sparkasse München"));
    EXPECT_EQ(Field(giro, 1), QStringLiteral("1234567890"));
    EXPECT_EQ(Field(giro, 5), QStringLiteral("DE89370400440532013000"));
    EXPECT_EQ(Field(giro, 0), QStringLiteral("Jörg Weber"));
    // The difference of two stored dates is compared, so the test does not need to know the date
    // itself; 0.01 of a day is about 14 minutes.
    EXPECT_NEAR(giro->EDate() - giro->CDate(), 360, 0.01);
    const TInfo2Item* memo = At(items, QStringLiteral("Notizen/WLAN"));
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->InfoClass(), icInformation);
    EXPECT_EQ(Field(memo, 0), QStringLiteral("SSID keller"));
    EXPECT_EQ(CountImportedEntries(items), 7); // accounts 3, identity, card, bank account, memo
    // The running number ends at the same seven: folders take no number.
    EXPECT_EQ(run.RunningNumber, 7);
}

TEST_F(ImportReaders, KeePass)
{
    Read(ifmKeePass, ImportFixture("keepass.xml"));
    ASSERT_EQ(run.ResultText, txtImported);
    const TInfo2Item* group = At(items, QStringLiteral("Allgemein"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetComment(), QStringLiteral("Alles Mögliche"));
    const TInfo2Item* mail = At(items, QStringLiteral("Allgemein/Webmail"));
    EXPECT_ENTRY(mail, "Webmail", "anna.müller", "g3h<eim>&\"x\"", "https://mail.example.org");
    // The break in this comment is a single LF. XML parsers turn line ends into LF, whereas quoted
    // CSV values can keep CR LF, so the two kinds of source give different breaks.
    EXPECT_EQ(mail->GetComment(), QStringLiteral("Zeile eins\nZeile zwei"));
    EXPECT_EQ(mail->Secret(), QStringLiteral("JBFHX9CSUMMI2IFV"));
    EXPECT_EQ(Named(mail, "Kundennummer"), QStringLiteral("K-4711"));
    // The template comes from the file here. The entry "Oben" further down is expected with the
    // standard sequence instead, so both cases are covered.
    EXPECT_EQ(mail->Template(), QStringLiteral("<USER><TAB><PASS><DELAY=500><ENTER>"));
    EXPECT_DOUBLE_EQ(mail->CDate(), Serial(2021, 3, 4, 5, 6, 7));
    EXPECT_DOUBLE_EQ(mail->Created(), Serial(2019, 5, 2, 10));
    EXPECT_DOUBLE_EQ(mail->EDate(), Serial(2025, 12, 31, 23));
    EXPECT_EQ(mail->UsageCount(), 7);
    const TInfo2Item* rdp = At(items, QStringLiteral("Allgemein/Server/Terminal"));
    // The address has no http scheme. The class and the picture index checked below must change
    // together; an entry with only one of the two set would show the wrong symbol.
    EXPECT_ENTRY(rdp, "Terminal", "admin", "rdp-pass", "srv01.example.local");
    EXPECT_EQ(rdp->InfoClass(), icRDP);
    EXPECT_EQ(rdp->ImageIndex(), 123);
    const TInfo2Item* tv = At(items, QStringLiteral("Allgemein/Server/Fernwartung"));
    // The identification number lands in the URL field and the login stays empty, which must not
    // be taken for a failed import of the user name.
    EXPECT_ENTRY(tv, "Fernwartung", "", "tv-secret", "123456789");
    EXPECT_EQ(tv->InfoClass(), icTeamViewer);
    const TInfo2Item* top = At(items, QStringLiteral("Oben"));
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->EDate(), double(kNoDate)); // "Expires" false keeps the default
    EXPECT_EQ(top->Template(), QStringLiteral("<USER><TAB><PASS><ENTER>"));
    // Four entries were read: Webmail, Terminal, Fernwartung and Oben. The groups around them are
    // not counted.
    EXPECT_EQ(run.RunningNumber, 4);
}

TEST_F(ImportReaders, AlleMeinePassworteInTheAnsiCodePage)
{
    // A second scope inside the en-US one of the fixture class. It is a local variable and ends
    // with the test body, before the outer scope is released, so the two are undone in the right
    // order.
    LocaleScope german("de-DE");
    Read(ifmAmP, ImportFixture("amp.xml"));
    ASSERT_EQ(run.ResultText, txtImported);
    ASSERT_EQ(items.Count(), 2); // two records of one category share a folder
    const TInfo2Item* giro = At(items, QStringLiteral("Bank/Girokonto"));
    // The umlauts and the ampersand are the point of this entry: the bytes have to be decoded by
    // the code page and the entity resolved, each exactly once.
    EXPECT_ENTRY(giro, "Girokonto", "müller", "Grüße&Co", "https://bank.example");
    EXPECT_EQ(giro->GetComment(), QStringLiteral("Tagesgeld über 5.000 €"));
    EXPECT_DOUBLE_EQ(giro->EDate(), Serial(2025, 12, 31));
    const TInfo2Item* depot = At(items, QStringLiteral("Bank/Depot"));
    ASSERT_NE(depot, nullptr);
    // Compared with the date of the day on which the test runs, because this reader takes today
    // for a date it cannot read, while the CSV reader above leaves the value for no expiry.
    EXPECT_DOUBLE_EQ(depot->EDate(), fl::Date()); // unreadable: today
    // A field before "Kategorie" belongs to the previous record's entry.
    EXPECT_EQ(depot->GetLogin(), QStringLiteral("nachzügler"));
    EXPECT_ENTRY(At(items, QStringLiteral("Privat/Forum")), "Forum", "", "f0rum", "");
}

TEST_F(ImportReaders, SafeInCloud)
{
    Read(ifmSafeInCloud, ImportFixture("safeincloud.xml"));
    ASSERT_EQ(run.ResultText, txtImported);
    ASSERT_EQ(items.Count(), 5);
    const TInfo2Item* bank = At(items, QStringLiteral("Mein Konto"));
    // The same record fills the general values, name, login, password and address, and also the
    // fields of its class, which are checked by index below.
    EXPECT_ENTRY(bank, "Mein Konto", "kunde1", "b@nk", "https://vb.example");
    EXPECT_EQ(bank->InfoClass(), icECCard);
    EXPECT_EQ(Field(bank, 3), QStringLiteral("Volksbank Süd"));
    EXPECT_EQ(Field(bank, 1), QStringLiteral("DE-4711"));
    EXPECT_EQ(Field(bank, 5), QStringLiteral("DE02120300000000202051"));
    EXPECT_EQ(Field(bank, 7), QStringLiteral("+49 89 123"));
    const TInfo2Item* cc = At(items, QStringLiteral("Kreditkarte"));
    ASSERT_NE(cc, nullptr);
    EXPECT_EQ(cc->InfoClass(), icCreditCard);
    EXPECT_EQ(Field(cc, 1), QStringLiteral("Erika Mustermann"));
    // The card holder is stored twice, in field 1 of the card and as the login. A change to one
    // place has to keep the other in step.
    EXPECT_EQ(cc->GetLogin(), QStringLiteral("Erika Mustermann"));
    EXPECT_EQ(Field(cc, 9), QStringLiteral("9876"));
    EXPECT_EQ(Field(cc, 5), QStringLiteral("116 116"));
    const TInfo2Item* lic = At(items, QStringLiteral("Office"));
    ASSERT_NE(lic, nullptr);
    EXPECT_EQ(lic->InfoClass(), icLicense);
    EXPECT_EQ(Field(lic, 11), QStringLiteral("erika@example.org"));
    // The password of a licence likewise appears in field 8 and through GetPass, and both must
    // give the same text.
    EXPECT_EQ(Field(lic, 8), QStringLiteral("lic-pw"));
    EXPECT_EQ(lic->GetPass(), QStringLiteral("lic-pw"));
    EXPECT_EQ(Field(lic, 3), QStringLiteral("ABCDE-12345"));
    const TInfo2Item* web = At(items, QStringLiteral("item_4")); // position among all children
    EXPECT_ENTRY(web, "item_4", "erika", "web, \"quoted\"", "https://web.example");
    EXPECT_EQ(web->GetComment(), QStringLiteral("Notiz mit Ümlaut"));
    const TInfo2Item* note = At(items, QStringLiteral("Geheimnis"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->InfoClass(), icInformation);
    // Text from a note goes to field 0 of the information class, with its line break kept as LF.
    EXPECT_EQ(Field(note, 0), QStringLiteral("Zeile 1\nZeile 2"));
}

TEST_F(ImportReaders, OwnXmlWrittenByTheModelAndCutShort)
{
    // A small collection is built in memory, written by the model and read back through the import
    // route. The names and the password hold "<", ">", "&" and a quote, so any fault in escaping
    // on either side changes a value.
    TInfo2Items source;
    TInfo2Item* folder = source.Add();
    folder->SetIsGroup(true);
    folder->SetID(QStringLiteral("Büro"));
    TInfo2Item* e = folder->SubItems().Add();
    e->SetID(QStringLiteral("Drucker <3>"));
    e->SetLogin(QStringLiteral("druck"));
    e->SetPass(QStringLiteral("p&w\"1"));
    e->SetInfoClass(icLicense);
    // For the licence class field 3 is the licence key, the same index that the test above reads;
    // the class is set first so that the index has that meaning.
    e->Fields()[3]->SetValue(QStringLiteral("KEY-1"));
    QByteArray xml;
    {
        // The block ends the life of the buffer before xml is used below, so nothing still holds
        // or writes to the array while it is read.
        QBuffer b(&xml);
        b.open(QIODevice::WriteOnly);
        SaveCollectionToXmlFile(b, source);
    }
    QTemporaryDir dir;
    Read(ifmOwnXML, WriteTemp(dir, QStringLiteral("own.xml"), xml));
    ASSERT_EQ(run.ResultText, txtImported);
    const TInfo2Item* read = At(items, QStringLiteral("Büro/Drucker <3>"));
    EXPECT_ENTRY(read, "Drucker <3>", "druck", "p&w\"1", "");
    EXPECT_EQ(read->InfoClass(), icLicense);
    EXPECT_EQ(Field(read, 3), QStringLiteral("KEY-1"));
    // The fingerprint has to survive the round trip unchanged, as it is what PrepareImportedItems
    // later uses to recognise an entry that is already in the database.
    EXPECT_EQ(read->FingerPrint(), e->FingerPrint());
    // Cut in half: nothing is read and the result says why.
    TInfo2Items half;
    TImportRun r;
    r.FileName = WriteTemp(dir, QStringLiteral("half.xml"), xml.left(xml.size() / 2));
    r.Target = &half;
    RunImportRoute(ifmOwnXML, r);
    EXPECT_EQ(r.ResultText, QStringLiteral("Import Error: Invalid XML format"));
    // The XML reader must not leave the part in front of the cut in the target, unlike the CSV
    // import, where records before an error stay.
    EXPECT_EQ(half.Count(), 0);
}

TEST_F(ImportReaders, OwnXmlByHand)
{
    // This input was not produced by the writer, so a mistake that writer and reader share, and
    // that the round trip above would not notice, can still show here.
    Read(ifmOwnXML, ImportFixture("own.xml"));
    ASSERT_EQ(run.ResultText, txtImported);
    const TInfo2Item* e = At(items, QStringLiteral("Privat/Mail"));
    EXPECT_ENTRY(e, "Mail", "jörg", "s3cr3t<&>", "https://mail.example");
    EXPECT_EQ(e->GetComment(), QStringLiteral("zwei\nZeilen"));
    const TInfo2Item* card = At(items, QStringLiteral("Privat/Karte"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->InfoClass(), icCreditCard);
    EXPECT_EQ(Field(card, 2), QStringLiteral("4111111111111111"));
}

// ---------------------------------------------------------------- the converters' formats

TEST_F(ImportReaders, ConvertedFormatsLandTheirGroupsContent)
{
    struct Case {
        int format;
        const char* fixture;
        // Null means that the row checks only the result text and that something was imported; the
        // values of these formats are left to other tests.
        const char* path;
        const char* user;
        const char* pass;
    };
    const Case cases[] = {
        {ifmAnyPassword, "anypassword.csv", "Bank", "jsmith", "p@ss,word"},
        {ifmRoboForm, "roboform.csv", "a/b/Deep", "d", "dp"}, // "a//b" lands in b inside a
        {ifmRoboForm, "roboform.csv", "Banking/Cards/Visa", "cardholder", "v1sa"},
        {ifmDashlane, "dashlane.csv", nullptr, nullptr, nullptr},
        {ifmKeeper, "keeper.csv", nullptr, nullptr, nullptr},
        {ifmMSecure, "msecure.csv", nullptr, nullptr, nullptr},
        {ifmSplashID, "splashid.csv", nullptr, nullptr, nullptr},
        {ifmPasswordAgent, "passwordagent.xml", nullptr, nullptr, nullptr},
        {ifmPasswordSafe, "passwordsafe.xml", nullptr, nullptr, nullptr},
        {ifmStickyPassword, "stickypassword.xml", nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        TInfo2Items list;
        TImportRun r;
        r.FileName = ExchangeFixture(c.fixture);
        r.Target = &list;
        RunImportRoute(c.format, r);
        EXPECT_EQ(r.ResultText, txtImported) << c.fixture;
        EXPECT_GT(CountImportedEntries(list), 0) << c.fixture;
        // The converters put everything under one top group named "Imported from" and the source.
        // The import must land the content of that group and not the group itself, so no item at
        // the top may carry the name.
        for (const auto& item : list) EXPECT_FALSE(item->ID().startsWith(QLatin1String("Imported from"))) << c.fixture;
        if (!c.path) continue;
        const TInfo2Item* e = At(list, QString::fromUtf8(c.path));
        ASSERT_NE(e, nullptr) << c.path;
        EXPECT_EQ(e->GetLogin(), QString::fromUtf8(c.user)) << c.path;
        EXPECT_EQ(e->GetPass(), QString::fromUtf8(c.pass)) << c.path;
    }
}

// ---------------------------------------------------------------- text and JSON formats

TEST_F(ImportReaders, OnePasswordText)
{
    Read(ifm1Password, ImportFixture("1password.txt"));
    ASSERT_EQ(run.ResultText, txtImported);
    // Each "uuid=" line begins a new entry, and two are expected here.
    ASSERT_EQ(items.Count(), 2);
    const TInfo2Item* lib = items[0];
    // The password "a=b=c" shows that a line is split at its first equals sign only; the rest
    // belongs to the value.
    EXPECT_ENTRY(lib, "Bücherei", "leser", "a=b=c", "https://library.example");
    EXPECT_EQ(lib->GetComment(), QString());
    EXPECT_EQ(lib->Tags(), QStringLiteral("privat"));
    EXPECT_ENTRY(items[1], "Zweiter Eintrag", "zwei", "2pw", "");
    // A key before the first "uuid=" line aborts.
    QTemporaryDir dir;
    TInfo2Items none;
    TImportRun r;
    // "title=x" comes before any "uuid=" line, so there is no entry that could take the value.
    r.FileName = WriteTemp(dir, QStringLiteral("early.txt"), "title=x\nuuid=1\n");
    r.Target = &none;
    RunImportRoute(ifm1Password, r);
    // The whole message is compared: this refusal has a text of its own and does not start with
    // "Import Error".
    EXPECT_EQ(r.ResultText, IDS_410);
    EXPECT_EQ(none.Count(), 0);
}

TEST_F(ImportReaders, Bitwarden)
{
    Read(ifmBitwarden, ImportFixture("bitwarden.json"));
    ASSERT_EQ(run.ResultText, txtImported);
    ASSERT_EQ(items[0]->ID(), QStringLiteral("Arbeit/Projekte")); // a slash makes no nesting
    // The search starts inside items[0] because the folder's name contains a slash, which At would
    // take for two levels.
    const TInfo2Item* git = At(items[0]->SubItems(), QStringLiteral("Git-Server"));
    EXPECT_ENTRY(git, "Git-Server", "dev", "pa\"ss,wo;rd", "https://code.example.com/");
    // The identifier in the source is a GUID and is taken over as the fingerprint, so a second
    // import of the same export can recognise the entry.
    EXPECT_EQ(git->FingerPrint(), QStringLiteral("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0"));
    // Both addresses are kept in the list, while GetURL, checked by the macro above, gives one of
    // them.
    EXPECT_EQ(git->URLs().size(), 2);
    EXPECT_EQ(git->Secret(), QStringLiteral("otpauth://totp/dev?secret=JBFHX9CSUMMI2IFV"));
    EXPECT_EQ(Named(git, "Projekt"), QStringLiteral("Kästchen"));
    EXPECT_EQ(git->GetComment(), QStringLiteral("Zugang für das Team"));
    const TInfo2Item* note = At(items, QStringLiteral("Tresor-Code"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->InfoClass(), icInformation);
    EXPECT_EQ(note->ImageIndex(), 131);
    // The note's text moves into the information field and the comment stays empty. The custom CSV
    // layout tested further down differs: it fills both.
    EXPECT_EQ(note->GetComment(), QString());
    EXPECT_EQ(Named(note, "IDS_InformationText"), QStringLiteral("Links 12, rechts 34"));
    const TInfo2Item* card = At(items, QStringLiteral("Finanzen/Mastercard")); // folder id in other case
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->InfoClass(), icCreditCard);
    EXPECT_EQ(card->ImageIndex(), 126);
    EXPECT_EQ(Named(card, "IDS_CardHolder"), QStringLiteral("Max Muster"));
    EXPECT_EQ(Named(card, "IDS_CardExpires"), QStringLiteral("07/2027"));
    // Month and year again become the 28th of the month, as for the card in the XML format above.
    EXPECT_DOUBLE_EQ(card->EDate(), Serial(2027, 7, 28));
    const TInfo2Item* id = At(items, QStringLiteral("Ausweis")); // unknown folder: top level
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->InfoClass(), icIdentity);
    EXPECT_EQ(Named(id, "IDS_IdentityAddress1"), QStringLiteral("Hauptstraße 5"));
    EXPECT_EQ(Named(id, "IDS_IdentityCity"), QStringLiteral("Köln"));
    EXPECT_EQ(Named(id, "IDS_IdentityName"), QStringLiteral("mmuster"));
    // Fingerprints that are no GUID are renewed, GUIDs kept.
    PrepareImportedItems(items, nullptr, false);
    // The identifier of this item was no GUID. fromString gives a null value for anything it
    // cannot parse, so a value that is not null proves that the fingerprint was replaced by a real
    // one.
    EXPECT_FALSE(QUuid::fromString(note->FingerPrint()).isNull());
    EXPECT_EQ(git->FingerPrint(), QStringLiteral("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0"));
}

TEST_F(ImportReaders, BitwardenRefusals)
{
    QTemporaryDir dir;
    struct Case {
        const char* text;
        const char* result;
    };
    // The rows cover an encrypted export, a document whose top is an array and not an object, a
    // text that breaks off inside a string, and a card with month 13. The last one parses well and
    // fails only when the expiry date is built.
    const Case cases[] = {
        {"{\"encrypted\": true, \"items\": []}", "Import Error: The data is invalid."},
        {"[1, 2]", "Import Error: The data is invalid."},
        {"{\"items\": [ {\"name\": \"cut", "Import Error: "},
        {"{\"items\":[{\"type\":3,\"name\":\"c\",\"card\":{\"expMonth\":13,\"expYear\":2020}}]}",
         "Import Error: Invalid argument to date encode"},
    };
    for (const Case& c : cases) {
        TInfo2Items list;
        TImportRun r;
        r.FileName = WriteTemp(dir, QStringLiteral("b.json"), QByteArray(c.text));
        r.Target = &list;
        RunImportRoute(ifmBitwarden, r);
        EXPECT_TRUE(r.ResultText.startsWith(QString::fromUtf8(c.result))) << c.text << ": " << r.ResultText.toStdString();
        // A bare prefix would also pass the check above for the row whose result is only "Import
        // Error: ", so the message must be longer than the prefix and give a reason.
        EXPECT_GT(r.ResultText.size(), QString::fromUtf8("Import Error: ").size()) << c.text;
    }
}

// ---------------------------------------------------------------- fixed CSV layouts

TEST_F(ImportReaders, LastPass)
{
    Read(ifmLastPass, ImportFixture("lastpass.csv"));
    ASSERT_EQ(run.ResultText, txtImported);
    ASSERT_EQ(items.Count(), 3);
    EXPECT_ENTRY(items[0], "Konto A", "alice", "pw,1", "https://a.example");
    EXPECT_EQ(items[0]->Secret(), QStringLiteral("JBSWY3DP"));
    EXPECT_EQ(items[0]->GetComment(), QStringLiteral("Notiz\r\nzwei Zeilen"));
    // In this entry the category carries the same text as the name.
    EXPECT_EQ(items[0]->Category(), QStringLiteral("Konto A"));
    // A blank does not split a value; an empty name is numbered.
    EXPECT_ENTRY(items[1], "Entry #2", "bob smith", "pw 2", "https://b.example");
    // This comment has an LF where the one of the first item has CR LF: line breaks inside values
    // are not brought to one form.
    EXPECT_EQ(items[2]->GetComment(), QStringLiteral("NoteType:Server\nHostname:x"));
}

TEST_F(ImportReaders, ZohoVault)
{
    Read(ifmZoho, ImportFixture("zoho.csv"));
    ASSERT_EQ(run.ResultText, txtImported);
    ASSERT_EQ(items.Count(), 2);
    EXPECT_ENTRY(items[0], "Zoho Mail", "zuser", "zp@ss", "https://mail.zoho.example");
    EXPECT_EQ(items[0]->Secret(), QString()); // a TOTP of blanks
    EXPECT_EQ(items[0]->GetComment(), QStringLiteral("Notiz, mit Komma"));
    // The doubled quotes in the source must come out as single ones, and the blank in the login
    // must not split the value.
    EXPECT_ENTRY(items[1], "CRM", "crm admin", "c\"r\"m", "https://crm.example");
    EXPECT_EQ(items[1]->Secret(), QStringLiteral("JBFHX9CSUMMI2IFV"));
}

TEST_F(ImportReaders, BitDefender)
{
    Read(ifmBitDefender, ImportFixture("bitdefender.csv"));
    ASSERT_EQ(run.ResultText, txtImported);
    ASSERT_EQ(items.Count(), 4);
    EXPECT_ENTRY(items[0], "Webshop", "käufer", "s,h;op", "https://shop.example");
    EXPECT_EQ(items[0]->GetComment(), QStringLiteral("Stammkunde"));
    EXPECT_EQ(items[0]->ImageIndex(), InfoClassToImageIndex(icPassword));
    // Items are taken by index here, since this layout gives them no folders, and each row type
    // leads to another class: password, credit card, identity and note.
    const TInfo2Item* cc = items[1];
    EXPECT_EQ(cc->InfoClass(), icCreditCard);
    EXPECT_EQ(cc->ID(), QStringLiteral("Visa"));
    EXPECT_EQ(Named(cc, "IDS_CardHolder"), QStringLiteral("Erika M"));
    EXPECT_EQ(Named(cc, "IDS_CardNumber"), QStringLiteral("4111111111111111"));
    EXPECT_EQ(Named(cc, "IDS_CardCode"), QStringLiteral("123"));
    EXPECT_EQ(Named(cc, "IDS_CardPIN"), QStringLiteral("4321"));
    // This reader is expected to give the first day of the month, unlike the two readers above
    // that use the 28th. The difference is part of what is pinned here, so a shared helper would
    // have to keep both.
    EXPECT_DOUBLE_EQ(cc->EDate(), Serial(2026, 11, 1));
    EXPECT_EQ(cc->GetComment(), QStringLiteral("Hauptkarte"));
    EXPECT_EQ(cc->ImageIndex(), InfoClassToImageIndex(icCreditCard));
    const TInfo2Item* id = items[2];
    EXPECT_EQ(id->InfoClass(), icIdentity);
    EXPECT_EQ(Named(id, "IDS_IdentityAddress1"), QStringLiteral("Unter den Linden 1"));
    EXPECT_EQ(Named(id, "IDS_IdentityEmail"), QStringLiteral("erika@example.de"));
    EXPECT_EQ(Named(id, "IDS_IdentityPhone"), QStringLiteral("030 123"));
    const TInfo2Item* note = items[3];
    EXPECT_EQ(note->InfoClass(), icInformation);
    // The break inside the quoted note stays CR LF, and the text after it is still part of the
    // same value.
    EXPECT_EQ(Named(note, "IDS_InformationText"), QStringLiteral("SSID: Haus\r\nKey: geheim"));
}

TEST_F(ImportReaders, Mateso)
{
    Read(ifmMateso, ImportFixture("mateso.csv"));
    ASSERT_EQ(run.ResultText, txtImported);
    // The folder column uses the ">>" notation, which ForceMatesoPath turns into nested folders.
    const TInfo2Item* intra = At(items, QStringLiteral("Firma/IT/Intranet"));
    EXPECT_ENTRY(intra, "Intranet", "m.maier", "in;tra", "https://intra.example");
    EXPECT_EQ(intra->GetComment(), QStringLiteral("Zugang\r\nfür alle"));
    EXPECT_EQ(intra->Secret(), QStringLiteral("JBSWY3DP"));
    EXPECT_EQ(intra->Tags(), QStringLiteral("wichtig"));
    EXPECT_EQ(Named(intra, "Abteilung"), QStringLiteral("Technik"));
    // The column that is not a custom field must leave no trace among the fields, while
    // "Abteilung", checked above, is kept under its own name.
    EXPECT_EQ(intra->Fields().Find(QStringLiteral("Organisationseinheit")), nullptr);
    // An entry without a name is called "Entry #" and its running number; it is the second one
    // read, hence 2.
    EXPECT_ENTRY(At(items, QStringLiteral("Verwaltung/Entry #2")), "Entry #2", "gast", "gast1", "");
    // Folder "Firma" already exists from the first entry and must be found again and not added a
    // second time, or the path lookup would end in the first of two equal folders.
    EXPECT_ENTRY(At(items, QStringLiteral("Firma/Netz/Router")), "Router", "admin", "r0ut3r", "192.168.0.1");
}

TEST_F(ImportReaders, Custom1InTheAnsiCodePage)
{
    Read(ifmCustom1, ImportFixture("custom1.csv"));
    ASSERT_EQ(run.ResultText, txtImported);
    const TInfo2Item* book = At(items, QStringLiteral("Privat/Bücher"));
    EXPECT_ENTRY(book, "Bücher", "leser", "b,1", "https://buch.example");
    EXPECT_EQ(book->Tags(), QStringLiteral("lesen"));
    const TInfo2Item* rdp = At(items, QStringLiteral("Server/Terminal"));
    ASSERT_NE(rdp, nullptr);
    EXPECT_EQ(rdp->InfoClass(), icRDP);
    EXPECT_EQ(rdp->ImageIndex(), 123);
    const TInfo2Item* info = At(items, QStringLiteral("Privat/Rezept")); // an LF-ended line
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->InfoClass(), icInformation);
    EXPECT_EQ(info->ImageIndex(), 131);
    EXPECT_EQ(Field(info, 0), QStringLiteral("Mehl, Zucker"));
    // The text is stored in the information field and in the comment as well, so both checks
    // belong together.
    EXPECT_EQ(info->GetComment(), QStringLiteral("Mehl, Zucker"));
    EXPECT_EQ(info->Tags(), QStringLiteral("küche"));
    EXPECT_ENTRY(At(items, QStringLiteral("Oben")), "Oben", "o", "o", "https://o.example"); // last line read
}

TEST_F(ImportReaders, Custom2InUtf16)
{
    Read(ifmCustom2, ImportFixture("custom2.csv"));
    ASSERT_EQ(run.ResultText, txtImported);
    const TInfo2Item* web = At(items, QStringLiteral("Server/Web01"));
    EXPECT_ENTRY(web, "Web01", "root", "r;oot", "");
    EXPECT_EQ(web->InfoClass(), icPuTTy);
    // The words in the row that lead to the class are also kept, here as comment and tag, and not
    // used up.
    EXPECT_EQ(web->GetComment(), QStringLiteral("Server"));
    EXPECT_EQ(web->Tags(), QStringLiteral("Putty"));
    EXPECT_EQ(At(items, QStringLiteral("Server/Desktop"))->InfoClass(), icRDP);
    EXPECT_EQ(At(items, QStringLiteral("Verwaist")), nullptr); // empty first column
    const TInfo2Item* note = At(items, QStringLiteral("Notizen/Tresor"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->InfoClass(), icInformation);
    EXPECT_EQ(note->Category(), QStringLiteral("Haushalt"));
    EXPECT_EQ(Field(note, 0), QStringLiteral("Code 12-34\r\nzweite Zeile"));
    EXPECT_ENTRY(At(items, QStringLiteral("Web/Forum")), "Forum", "nutzer", "pässwort", "");
    // Web01, Desktop, Tresor and Forum. The row with the empty first column is not counted, which
    // the lookup of "Verwaist" above confirms.
    EXPECT_EQ(CountImportedEntries(items), 4);
}

TEST_F(ImportReaders, Custom3)
{
    Read(ifmCustom3, ImportFixture("custom3.csv"));
    ASSERT_EQ(run.ResultText, txtImported);
    const TInfo2Item* printer = At(items, QStringLiteral("Büro/Drucker"));
    EXPECT_ENTRY(printer, "Drucker", "druck", "dr@ck", "http://printer.local");
    EXPECT_EQ(printer->GetComment(), QStringLiteral("3. Stock"));
    EXPECT_EQ(printer->Category(), QStringLiteral("Geräte"));
    // The generated name uses the German word in this layout, while the other formats say "Entry";
    // the number is again the position in the run.
    const TInfo2Item* info = At(items, QStringLiteral("Büro/Eintrag #2"));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->InfoClass(), icInformation);
    // Semicolons inside the quoted value must not split it, although the semicolon is also found
    // between columns in such files.
    EXPECT_EQ(Field(info, 0), QStringLiteral("WLAN: Büro; Schlüssel: 1234"));
    EXPECT_ENTRY(At(items, QStringLiteral("Privat/Bank")), "Bank", "konto", "k\"o", "https://bank.example");
}

// ---------------------------------------------------------------- bad input per route

TEST_F(ImportReaders, BadInputPerRoute)
{
    QTemporaryDir dir;
    // Gives an empty array when a file cannot be opened.
    auto bytesOf = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray lastpass = bytesOf(ImportFixture("lastpass.csv"));
    const QByteArray keepass = bytesOf(ImportFixture("keepass.xml"));
    const QByteArray kaspersky = bytesOf(ImportFixture("kaspersky.xml"));
    const QByteArray bitwarden = bytesOf(ImportFixture("bitwarden.json"));
    const QByteArray sic = bytesOf(ImportFixture("safeincloud.xml"));
    // The text "Title,x" with CR LF as nine UTF-16 characters of two bytes without a mark, hence
    // 18. The length must be stated because every second byte is NUL, and the first of these is at
    // offset 1, which the expected messages name.
    const QByteArray utf16 = QByteArray("T\0i\0t\0l\0e\0,\0x\0\r\0\n\0", 18);
    struct Case {
        const char* name;
        int format;
        QByteArray bytes;
        const char* result; // prefix
        // The number of entries left in the target. A negative value skips the comparison, for
        // input where it depends on the fixture how many rows are read before the error.
        int entries;        // -1: some
    };
    const Case cases[] = {
        {"converter, other format", ifmPasswordAgent, lastpass, "Import Error: Invalid file format.", 0},
        {"converter, half", ifmPasswordAgent, bytesOf(ExchangeFixture("passwordagent.xml")).left(300),
         "Import Error: Invalid file format.", 0},
        {"converter, utf-16", ifmRoboForm, utf16, "Import Error: The text holds a NUL character (byte offset 1)", 0},
        {"own xml, other format", ifmOwnXML, bitwarden, "Import Error: Invalid XML format", 0},
        {"kaspersky, other format", ifmKaspersky, keepass, "Import Error: The data is invalid.", 0},
        {"kaspersky, half", ifmKaspersky, kaspersky.left(kaspersky.size() / 2), "Import Error: ", 0},
        {"keepass, other format", ifmKeePass, kaspersky, "Import Error: The data is invalid.", 0},
        {"keepass, utf-16", ifmKeePass, utf16, "Import Error: ", 0},
        {"amp, other format", ifmAmP, keepass, "Import Error: The data is invalid.", 0},
        {"safeincloud, half", ifmSafeInCloud, sic.left(sic.size() / 2), "Import Error: ", 0},
        {"1password, utf-16", ifm1Password, utf16, "Import Error: The text holds a NUL character (byte offset 1)", 0},
        {"bitwarden, half", ifmBitwarden, bitwarden.left(bitwarden.size() / 2), "Import Error: ", 0},
        {"lastpass, ansi", ifmLastPass, QByteArray("url,u,p,t,e,n,g,f\r\nhttps://x,M\xFCller,p,,,n,,\r\n"),
         "Import Error: The text is not valid UTF-8 (byte offset 30)", 0},
        {"lastpass, other format", ifmLastPass, bytesOf(ImportFixture("mateso.csv")), "Import Error: List index out of bounds (", -1},
        {"lastpass, half", ifmLastPass, lastpass.left(lastpass.indexOf("zwei")),
         "Import Error: A quoted value that begins in line 2", 0},
        {"zoho, utf-16", ifmZoho, utf16, "Import Error: The text holds a NUL character", 0},
        {"mateso, empty header", ifmMateso, QByteArray("\r\nx;y\r\n"), "Not all passwords imported!", 0},
        {"custom2, no header", ifmCustom2, QByteArray(""), "Not all passwords imported!", 0},
        {"custom3, ansi", ifmCustom3, QByteArray("Ordner;Name\r\nB\xFCro;x\r\n"), "Import Error: The text is not valid UTF-8", 0},
        {"custom1, short", ifmCustom1, QByteArray("h\r\nWeb,F,N,u,p,url,c,t\r\nWeb,F,N2\r\n"),
         "Import Error: List index out of bounds (3)", 1},
    };
    for (const Case& c : cases) {
        TInfo2Items list;
        TImportRun r;
        // The same neutral name is used for all rows: the route is chosen by the format number
        // alone and must not depend on the extension.
        r.FileName = WriteTemp(dir, QStringLiteral("bad.dat"), c.bytes);
        r.Target = &list;
        RunImportRoute(c.format, r);
        EXPECT_TRUE(r.ResultText.startsWith(QString::fromUtf8(c.result))) << c.name << ": " << r.ResultText.toStdString();
        if (c.entries >= 0) {
            EXPECT_EQ(CountImportedEntries(list), c.entries) << c.name;
        }
        // What was counted is what is there.
        EXPECT_EQ(r.RunningNumber >= CountImportedEntries(list), true) << c.name;
    }
}

// ---------------------------------------------------------------- after reading

TEST(ImportLanding, PrepareRenewsOrDropsKnownAndRepeatedFingerprints)
{
    // The database side of the comparison: one known entry and one item in the trash can. Both are
    // made outside the loop and must stay as they are, because the second round compares against
    // them again.
    TPassFile db;
    TInfo2Item* known = db.Passwords().Add();
    known->SetID(QStringLiteral("known"));
    TInfo2Item* trashed = db.TrashCan().Add();
    for (const bool skip : {false, true}) {
        TInfo2Items items(nullptr, &db);
        TInfo2Item* a = items.Add();
        // Written in lower case on purpose: a comparison that respects case would miss the match
        // and let two items with one fingerprint into the database.
        a->SetFingerPrint(known->FingerPrint().toLower());
        a->SetLogin(QStringLiteral("u"));
        a->SetPass(QStringLiteral("p"));
        TInfo2Item* folder = items.Add();
        folder->SetIsGroup(true);
        // The match is with an item in the trash can, so deleted items count as known too.
        folder->SetFingerPrint(trashed->FingerPrint());
        // An entry below the folder that itself matches nothing. It shows that dropping a folder
        // takes its content along.
        folder->SubItems().Add();
        TInfo2Item* b = items.Add();
        // A new GUID that the database does not hold, given to b and c. This is the repeated case:
        // the match lies within the import itself.
        const QString shared = QUuid::createUuid().toString();
        b->SetFingerPrint(shared);
        TInfo2Item* c = items.Add();
        c->SetFingerPrint(shared);
        TInfo2Item* d = items.Add();
        d->SetFingerPrint(QStringLiteral("x"));
        PrepareImportedItems(items, &db, skip);
        if (skip) {
            ASSERT_EQ(items.Count(), 3); // a and the folder with its content dropped
            // In this mode a and folder have been removed from the list, so their pointers are not
            // used again; only b, c and d may still be read after the call.
            EXPECT_EQ(items[0], b);
        } else {
            ASSERT_EQ(items.Count(), 5);
            EXPECT_NE(a->FingerPrint().toUpper(), known->FingerPrint().toUpper());
            // The standard template is filled in for an entry that has a login and a password,
            // which is why both were set on a.
            EXPECT_EQ(a->Template(), QStringLiteral("<USER><TAB><PASS><ENTER>"));
            EXPECT_NE(folder->FingerPrint(), trashed->FingerPrint());
        }
        EXPECT_EQ(b->FingerPrint(), shared); // the earlier keeps it
        // The repeated item is given a new fingerprint in both modes. Only a match with the
        // database leads to dropping; a repetition inside the import never loses an entry.
        EXPECT_NE(c->FingerPrint(), shared);
        EXPECT_FALSE(QUuid::fromString(d->FingerPrint()).isNull());
    }
}

TEST(ImportLanding, FoldersMergeByNameEntriesMoveAndCountsExcludeFolders)
{
    TInfo2Items target;
    TInfo2Item* work = target.Add();
    work->SetIsGroup(true);
    work->SetID(QStringLiteral("Work"));
    TInfo2Item* existing = work->SubItems().Add();
    existing->SetID(QStringLiteral("old"));
    // An entry, not a folder, with the name of a folder that is about to arrive. Entries cannot
    // take children, so it must not be chosen as the place to merge into.
    TInfo2Item* namedLikeFolder = target.Add();
    namedLikeFolder->SetID(QStringLiteral("Private"));

    TInfo2Items items;
    TInfo2Item* w = items.Add();
    w->SetIsGroup(true);
    // Differs from "Work" in case only, so the merge has to ignore case just as the path functions
    // do.
    w->SetID(QStringLiteral("WORK"));
    w->SubItems().Add()->SetID(QStringLiteral("new1"));
    TInfo2Item* sub = w->SubItems().Add();
    sub->SetIsGroup(true);
    sub->SetID(QStringLiteral("Sub"));
    sub->SubItems().Add()->SetID(QStringLiteral("deep"));
    TInfo2Item* p = items.Add();
    p->SetIsGroup(true);
    p->SetID(QStringLiteral("Private"));
    p->SubItems().Add()->SetID(QStringLiteral("mine"));
    items.Add()->SetID(QStringLiteral("loose"));
    // The entries new1, deep, mine and loose. The three folders are not counted, whatever their
    // depth.
    EXPECT_EQ(CountImportedEntries(items), 4);

    LandImportedItems(items, target);
    // Work, the entry Private, loose and the new folder Private. The folder WORK adds nothing,
    // since it is merged.
    ASSERT_EQ(target.Count(), 4);
    // The entry "old" that was there before, "new1" and the folder "Sub", which is moved with its
    // content.
    EXPECT_EQ(work->SubItems().Count(), 3); // merged, not added beside
    EXPECT_NE(At(target, QStringLiteral("Work/Sub/deep")), nullptr);
    EXPECT_NE(At(target, QStringLiteral("Work/new1")), nullptr);
    // An entry named like the folder is passed over: the folder lands beside it.
    EXPECT_FALSE(target[1]->IsGroup());
    // The folder comes last although it stood before "loose" in the import: at this level the
    // entry was landed ahead of the folder.
    ASSERT_TRUE(target[3]->IsGroup());
    EXPECT_EQ(target[3]->SubItems()[0]->ID(), QStringLiteral("mine"));
    EXPECT_EQ(items.Count(), 1); // the emptied merged folder stays behind
    // Landing moves the items and does not copy them, so no entry may be left in the source list.
    EXPECT_EQ(CountImportedEntries(items), 0);
}

// Every route on its fixture cut short at many places and with bytes changed: a result text,
// never a crash, and what was read lands whole.
TEST(ImportHostile, TruncatedAndDamagedFixtures)
{
    LocaleScope locale("en-US");
    const std::pair<int, const char*> fixtures[] = {
        {ifmOwnXML, "import/own.xml"},         {ifmKaspersky, "import/kaspersky.xml"},
        {ifmKeePass, "import/keepass.xml"},    {ifmAmP, "import/amp.xml"},
        {ifmSafeInCloud, "import/safeincloud.xml"}, {ifm1Password, "import/1password.txt"},
        {ifmBitwarden, "import/bitwarden.json"}, {ifmLastPass, "import/lastpass.csv"},
        {ifmZoho, "import/zoho.csv"},          {ifmBitDefender, "import/bitdefender.csv"},
        {ifmMateso, "import/mateso.csv"},      {ifmCustom1, "import/custom1.csv"},
        {ifmCustom2, "import/custom2.csv"},    {ifmCustom3, "import/custom3.csv"},
        {ifmRoboForm, "exchange/roboform.csv"}, {ifmPasswordSafe, "exchange/passwordsafe.xml"},
    };
    QTemporaryDir dir;
    // A fixed seed, so a combination of name and k from a failure message can be run again with
    // the same bytes.
    std::mt19937 gen(7);
    for (const auto& [format, name] : fixtures) {
        QFile f(QStringLiteral(FL_TEST_DATA_DIR "/") + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        const QByteArray whole = f.readAll();
        for (int k = 0; k < 24; ++k) {
            // Takes k twenty-fourths of the file: k = 0 gives an empty file and k = 23 nearly the
            // whole. The complete fixture is not used, as the tests above cover it.
            QByteArray bytes = whole.left(qsizetype(whole.size() * k / 24));
            // Applies to k = 1, 4, 7 and so on up to 22, eight of the 24 rounds, where four bytes
            // are overwritten on top of the cut. The check for an empty array guards the
            // remainder, which cannot be taken by zero.
            if (k % 3 == 1 && !bytes.isEmpty())
                for (int flips = 0; flips < 4; ++flips) bytes[gen() % bytes.size()] = char(gen() & 0xFF);
            TInfo2Items items;
            TImportRun run;
            run.FileName = WriteTemp(dir, QStringLiteral("h.dat"), bytes);
            run.Target = &items;
            RunImportRoute(format, run);
            EXPECT_FALSE(run.ResultText.isEmpty()) << name << " " << k;
            // Called without a database and without skipping, so items may get new fingerprints
            // but none is dropped. The count taken afterwards is thus the full number of entries
            // read.
            PrepareImportedItems(items, nullptr, false);
            const int read = CountImportedEntries(items);
            TInfo2Items target;
            LandImportedItems(items, target);
            // Folders may merge when they land, but entries may not get lost or doubled, so the
            // numbers have to agree even for half-read input.
            EXPECT_EQ(CountImportedEntries(target), read) << name << " " << k;
        }
    }
}

// ---------------------------------------------------------------- stream readers

namespace {

// Dates the model stamps with the clock (a new item's creation) read as "now": the two readers
// run moments apart.
const double kTestStart = fl::Now();

QString DateText(double d)
{
    // 0.01 of a day is a good 14 minutes from the start of the program. Dates in that window count
    // as clock stamps; without this the two readers would differ by the moments between their
    // runs.
    if (d >= kTestStart && d < kTestStart + 0.01) return QStringLiteral("now");
    // Seventeen significant digits are enough to tell any two different doubles apart, so the
    // smallest deviation in a date shows up in the text.
    return QString::number(d, 'g', 17);
}

// Everything the readers set, of every item below the list, as text.
void Dump(const TInfo2Items& list, QString& out, int depth = 0)
{
    // Writes one line per item in list order and goes into a folder right after its line. Equal
    // dumps therefore mean equal values, equal order and equal nesting, the last through two
    // blanks of indentation per level.
    for (const auto& item : list) {
        out += QString(depth * 2, QLatin1Char(' '));
        // All six texts go into one call, which replaces the markers in a single pass; a per cent
        // sign with a digit inside a name or password is then not taken for another marker.
        out += QStringLiteral("%1 [%2] login=%3 pass=%4 url=%5 comment=%6")
                   .arg(item->IsGroup() ? QStringLiteral("G") : QStringLiteral("E"), item->ID(), item->GetLogin(),
                        item->GetPass(), item->GetURL(), item->GetComment());
        out += QStringLiteral(" template=%1 secret=%2 class=%3 image=%4 usage=%5")
                   .arg(item->Template(), item->Secret())
                   .arg(int(item->InfoClass()))
                   .arg(item->ImageIndex())
                   .arg(item->UsageCount());
        out += QStringLiteral(" cdate=%1 created=%2 accessed=%3 edate=%4")
                   .arg(DateText(item->CDate()), DateText(item->Created()), DateText(item->LastAccessed()),
                        DateText(item->EDate()));
        // The fields are written with their order, kind and type as well, so a reader that creates
        // the same values in another way is noticed.
        for (int i = 0; i < item->Fields().Count(); ++i) {
            const TPswField* f = item->Fields()[i];
            out += QStringLiteral(" {%1=%2 %3/%4}").arg(f->Name(), f->GetValue()).arg(int(f->Kind())).arg(int(f->Type_()));
        }
        out += QLatin1Char('\n');
        if (item->IsGroup()) Dump(item->SubItems(), out, depth + 1);
    }
}

// A database with a folder inside a folder that already holds an entry: the import's target.
struct StreamTarget {
    // The list pointer below leads into this object, so the database must live as long as the
    // struct. Holding it by unique_ptr keeps its address the same even if the struct is moved.
    std::unique_ptr<TPassFile> db = std::make_unique<TPassFile>();
    TInfo2Items* list = nullptr;
    StreamTarget()
    {
        TInfo2Item* outer = db->Passwords().Add();
        outer->SetIsGroup(true);
        outer->SetID(QStringLiteral("Outer"));
        // Both folders get old, fixed dates. The import may raise the dates of the folders above
        // its target, and from such dates any raise, or a wrong one, can be seen.
        outer->SetCDate(Serial(2023, 1, 1));
        TInfo2Item* inner = outer->SubItems().Add();
        inner->SetIsGroup(true);
        inner->SetID(QStringLiteral("Inner"));
        inner->SetCDate(Serial(2021, 1, 1));
        TInfo2Item* there = inner->SubItems().Add();
        there->SetID(QStringLiteral("Already there"));
        // The import goes into the inner folder, two levels down, and not to the top of the
        // database.
        list = &inner->SubItems();
    }
    QString Text() const
    {
        // Dumps the whole database and not just the target list, so changes to the folders above
        // it are compared as well.
        QString out;
        Dump(db->Passwords(), out);
        return out;
    }
};

} // namespace

// The KeePass stream reader against the tree reader it replaced: the same items, values, order,
// dates raised in the folders above, running number and result; a damaged file gives the same
// error and leaves the target as it was.
TEST(ImportStreams, KeePassStreamReadsWhatTheTreeReads)
{
    LocaleScope locale("en-US");
    QTemporaryDir dir;
    auto bytesOf = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray odd = bytesOf(ImportFixture("keepass-odd.xml"));
    const QByteArray plain = bytesOf(ImportFixture("keepass.xml"));
    // If the file could not be read, all cut and changed cases would be empty too, and the
    // comparison would agree on nothing.
    ASSERT_FALSE(odd.isEmpty());
    struct Case {
        QString name;
        QByteArray bytes;
    };
    // Besides the two fixtures the cases cover an encoding named in the declaration, a document
    // without the expected root, a second top element that comes only after all entries were read,
    // nesting of 300 groups, and an empty file.
    std::vector<Case> cases = {
        {QStringLiteral("odd"), odd},
        {QStringLiteral("plain"), plain},
        {QStringLiteral("windows-1252"),
         QByteArray("<?xml version=\"1.0\" encoding=\"windows-1252\"?><KeePassFile><Root><Entry><String><Key>Title</Key>"
                    "<Value>B\xFCro</Value></String></Entry></Root></KeePassFile>")},
        {QStringLiteral("no root"), QByteArray("<KeePassFile><Meta/></KeePassFile>")},
        {QStringLiteral("two top elements"), QByteArray("<KeePassFile><Root><Entry/></Root></KeePassFile><x/>")},
        {QStringLiteral("too deep"), QByteArray("<KeePassFile><Root>") + QByteArray("<Group>").repeated(300)},
        {QStringLiteral("empty"), QByteArray()},
    };
    std::mt19937 gen(11);
    // Fifteen lengths from one to fifteen sixteenths, each paired with a copy of full length in
    // which one byte is replaced by a character that matters to XML or is invalid in UTF-8.
    for (int cut = 1; cut < 16; ++cut) {
        QByteArray bytes = odd.left(odd.size() * cut / 16);
        cases.push_back({QStringLiteral("cut %1").arg(cut), bytes});
        bytes = odd;
        bytes[gen() % bytes.size()] = "<>&\"\x01\xff/"[gen() % 7];
        cases.push_back({QStringLiteral("changed %1").arg(cut), bytes});
    }
    int imported = 0, failed = 0;
    for (const Case& c : cases) {
        const QString file = WriteTemp(dir, QStringLiteral("k.xml"), c.bytes);
        // Two equal targets, because each reader changes the one it is given.
        StreamTarget streamed, tree;
        const QString before = streamed.Text();
        TImportRun a, b;
        a.FileName = b.FileName = file;
        a.Target = streamed.list;
        b.Target = tree.list;
        // Starts at 5 and not at 0, so that a reader which resets the number after an error, or
        // counts from zero, is told apart from one that puts it back.
        a.RunningNumber = b.RunningNumber = 5;
        RunImporter(a, ImportKeePassFile);
        RunImporter(b, ImportKeePassTree);
        EXPECT_EQ(a.ResultText, b.ResultText) << c.name.toStdString();
        EXPECT_EQ(a.RunningNumber, b.RunningNumber) << c.name.toStdString();
        // Compared as standard strings so that a failure prints the differing lines.
        EXPECT_EQ(streamed.Text().toStdString(), tree.Text().toStdString()) << c.name.toStdString();
        if (a.ResultText == txtImported) {
            ++imported;
        } else {
            ++failed;
            // A reader that works as a stream meets the damage after it has already made items.
            // They must not remain, and the running number must return to where it began.
            EXPECT_EQ(streamed.Text().toStdString(), before.toStdString()) << c.name.toStdString();
            EXPECT_EQ(a.RunningNumber, 5) << c.name.toStdString();
        }
    }
    // Both totals guard the comparison itself: if every case failed, or none did, the two readers
    // would agree without having been tested. The fifteen cut texts alone account for the lower
    // limit of failures.
    EXPECT_GE(imported, 3);
    EXPECT_GE(failed, 15);

    // The odd file does reach what it was written for.
    StreamTarget t;
    TImportRun run;
    run.FileName = WriteTemp(dir, QStringLiteral("odd.xml"), odd);
    run.Target = t.list;
    RunImporter(run, ImportKeePassFile);
    ASSERT_EQ(run.ResultText, txtImported);
    EXPECT_EQ(run.RunningNumber, 6);
    // Index 0 is the entry that was in the folder before the import, so the first one read stands
    // at 1.
    const TInfo2Item* first = (*t.list)[1];
    EXPECT_EQ(first->ID(), QStringLiteral("  Blanks kept  "));
    EXPECT_EQ(first->GetLogin(), QStringLiteral("<cdata & user>"));
    EXPECT_EQ(first->GetPass(), QString::fromUtf8("\xF0\x9F\x94\x91pAss<&>\"'"));
    // Looking up the name of a repeated field gives the first value.
    EXPECT_EQ(Named(first, "Doppelt"), QStringLiteral("erster Wert"));
    EXPECT_EQ(Named(first, "Gemischt"), QStringLiteral("vornach"));
    EXPECT_EQ(first->Template(), QStringLiteral("<USER><TAB><PASS><DELAY=100><ENTER>"));
    const TInfo2Item* late = (*t.list)[2];
    EXPECT_EQ(late->ID(), QStringLiteral("Folder named late"));
    EXPECT_GT(late->CDate(), Serial(2025, 12, 31)); // raised by the entry two levels down
    // The outer folder began with a date in 2023, so a date after 2025 shows that the raise passed
    // through the target folder up to the top.
    EXPECT_GT(t.db->Passwords()[0]->CDate(), Serial(2025, 12, 31));
    const TInfo2Item* old = (*t.list)[3];
    // A folder with a very old date keeps it. An entry without dates is stamped with the current
    // time, and if that counted as a change the folder would jump to today.
    EXPECT_LT(old->CDate(), Serial(1851, 1, 1)); // its entry without dates raises nothing
}

// The Password Safe export read as a stream writes the same exchange document as through its
// tree, byte for byte; a damaged export writes nothing either way, and the import then lands
// nothing.
TEST(ImportStreams, PasswordSafeStreamWritesWhatTheTreeWrote)
{
    LocaleScope locale("en-US");
    auto bytesOf = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    auto convert = [](const QByteArray& source, bool stream) {
        QBuffer in;
        in.setData(source);
        in.open(QIODevice::ReadOnly);
        TPasswordSafeXMLReader reader;
        try {
            // Calls the reader's own ProcessStream; the other branch names the base class
            // explicitly and so runs the tree version on the same object type. All that follows is
            // shared, so a difference can come only from the reading.
            if (stream) reader.ProcessStream(&in);
            else reader.TXMLReader::ProcessStream(&in);
            const IFerrolockKeepXMLPtr xml = TFerrolockKeepXML::New();
            reader.SaveToFerrolockKeep(xml);
            return SaveWriter(xml);
        } catch (const Exception& e) {
            // Errors become part of the returned bytes, so the comparison also covers whether both
            // ways fail and with which message.
            return QByteArray("error: ") + e.Message().toUtf8();
        }
    };
    const QByteArray odd = bytesOf(ImportFixture("passwordsafe-odd.xml"));
    ASSERT_FALSE(odd.isEmpty());
    std::vector<std::pair<QString, QByteArray>> cases = {
        {QStringLiteral("odd"), odd},
        {QStringLiteral("fixture"), bytesOf(ExchangeFixture("passwordsafe.xml"))},
        {QStringLiteral("other root"), QByteArray("<passwords><entry><title>x</title></entry></passwords>")},
        {QStringLiteral("two top elements"), QByteArray("<passwordsafe/><passwordsafe/>")},
        {QStringLiteral("empty"), QByteArray()},
    };
    // Eleven cut texts, from one to eleven twelfths of the file.
    for (int cut = 1; cut < 12; ++cut) cases.push_back({QStringLiteral("cut %1").arg(cut), odd.left(odd.size() * cut / 12)});
    int errors = 0;
    for (const auto& [name, bytes] : cases) {
        const QByteArray tree = convert(bytes, false), streamed = convert(bytes, true);
        EXPECT_EQ(QString::fromUtf8(streamed), QString::fromUtf8(tree)) << name.toStdString();
        if (tree.startsWith("error: ")) ++errors;
    }
    // The eleven cuts and at least one of the other damaged cases have to fail, which shows that
    // the cases do reach the error path.
    EXPECT_GE(errors, 12);
    const QByteArray document = convert(odd, true);
    // These three texts from the odd fixture are looked for directly, since two readers could
    // agree and both be wrong: one must be written, and the other two must not appear.
    EXPECT_TRUE(document.contains("in beta")) << document.constData();
    EXPECT_FALSE(document.contains("second password"));
    EXPECT_FALSE(document.contains("nested title not read"));

    // Through the import: a damaged export lands nothing and says why.
    QTemporaryDir dir;
    StreamTarget t;
    const QString before = t.Text();
    TImportRun run;
    // Half an export, this time through the whole import route, where conversion and reading
    // follow each other.
    run.FileName = WriteTemp(dir, QStringLiteral("ps.xml"), odd.left(odd.size() / 2));
    run.Target = t.list;
    RunImportRoute(ifmPasswordSafe, run);
    EXPECT_EQ(run.ResultText, QStringLiteral("Import Error: Invalid file format."));
    // The dump includes the dates of the folders above, so even a raised date without a new entry
    // would be noticed.
    EXPECT_EQ(t.Text(), before);
}

namespace {

// A walker's events as text; neighbouring character data joined, since the walkers may split it
// differently. Unsure: the fast walker gave the document up.
template <class Walker>
QStringList WalkerEvents(const QByteArray& bytes, bool& unsure)
{
    // Each event becomes one string whose first character gives its kind: "<" for a start with
    // name and depth, "/" for an end with depth, "=" for text. The list can then be compared as a
    // whole.
    QStringList out;
    unsure = false;
    try {
        // Built inside the try block, because a walker may already refuse the bytes in its
        // constructor.
        Walker w(bytes);
        for (;;) {
            // Both walkers are read through the event names of the stream walker, so the fast one
            // has to deliver the same set.
            switch (w.Next()) {
            case TXmlStreamWalker::xeStart:
                out << QStringLiteral("<%1 %2").arg(w.Name()).arg(w.Depth());
                break;
            case TXmlStreamWalker::xeEnd: out << QStringLiteral("/%1").arg(w.Depth()); break;
            case TXmlStreamWalker::xeText:
                // Text is added to the last string only if that is text too. A start or end in
                // between keeps two runs apart, so "x<b/>y" still gives two text events.
                if (!out.isEmpty() && out.last().startsWith(QLatin1Char('='))) out.last() += w.Text();
                else out << QLatin1Char('=') + w.Text().toString();
                break;
            case TXmlStreamWalker::xeDone: return out;
            }
        }
    } catch (const TXmlFastWalker::Unsure&) {
        // The events collected so far stay in the list but mean nothing; the caller looks at the
        // flag first.
        unsure = true;
    } catch (const EXmlParseError& e) {
        // A parse error ends the list as its last event, so both its message and the place where
        // it occurred can be compared.
        out << QStringLiteral("error ") + e.Message();
    }
    return out;
}

} // namespace

// The fast walker takes plain documents with exactly the stream walker's events and gives every
// other document up, so that faults and rarer forms are read, and reported, by the stream walker.
TEST(ImportStreams, FastWalkerTakesOnlyWhatItReadsAlike)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        // True if the fast walker has to read the document itself. False covers faulty documents
        // and also correct but rarer ones, such as a document type, a prefix or a processing
        // instruction: giving up is always allowed in place of reading differently.
        bool taken;
    };
    const Case cases[] = {
        {"elements and references", "<a><b x=\"1\" y='&lt;2'>t&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#x1F600;</b><c/>tail</a>", true},
        {"declaration", "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<a>x</a>", true},
        {"declaration, single quotes", "<?xml version='1.0'?><a/>", true},
        {"byte-order mark", "\xEF\xBB\xBF<a>x</a>", true},
        {"line ends", "<a>1\r\n2\r3\n4\r</a>", true},
        {"cdata", "<a><![CDATA[x<y&z\r\n]]]></a>", true},
        {"empty cdata", "<a>x<![CDATA[]]>y</a>", true},
        {"comments", "<!-- c --><a><!-- in -->x</a>\n<!-- after -->\n", true},
        {"utf-8", "<a>\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\xE4\xB8\xAD</a>", true},
        {"blanks in tags", "<a  b = \"1\"\n\tc='2' ><d\n/></a >", true},
        {"default namespace", "<a xmlns=\"urn:x\"><b/></a>", true},
        {"character references for blanks", "<a>&#9;&#10;&#13;&#32;</a>", true},
        {"names", "<A_b.c-1><_x/></A_b.c-1>", true},
        {"document type", "<!DOCTYPE a><a/>", false},
        {"prefix", "<x:a xmlns:x=\"u\"/>", false},
        {"unknown entity", "<a>&unknown;</a>", false},
        {"bare ampersand", "<a>x & y</a>", false},
        {"cdata end in text", "<a>]]></a>", false},
        {"wrong end tag", "<a></b>", false},
        {"cut short", "<a><b>", false},
        {"two top elements", "<a/><b/>", false},
        {"control character", "<a>\x01</a>", false},
        {"C1 control", "<a>\xC2\x85</a>", false},
        {"invalid utf-8", "<a>\xC3(</a>", false},
        {"overlong utf-8", "<a>\xC0\xAF</a>", false},
        {"encoded surrogate", "<a>\xED\xA0\x80</a>", false},
        {"noncharacter", "<a>\xEF\xBF\xBE</a>", false},
        {"ansi declaration", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\xFC</a>", false},
        {"version 1.1", "<?xml version=\"1.1\"?><a/>", false},
        {"late declaration", "\n<?xml version=\"1.0\"?><a/>", false},
        {"processing instruction", "<a><?pi x?></a>", false},
        {"repeated attribute", "<a b=\"1\" b=\"2\"/>", false},
        {"attribute without blank", "<a b=\"1\"c=\"2\"/>", false},
        {"less-than in attribute", "<a b=\"<\"/>", false},
        {"double dash in comment", "<!-- a -- b --><a/>", false},
        {"empty", "", false},
        {"text before the element", "x<a/>", false},
        {"text after the element", "<a/>x", false},
        {"NUL reference", "<a>&#0;</a>", false},
        {"surrogate reference", "<a>&#xD800;</a>", false},
        {"upper-case hex reference", "<a>&#X41;</a>", false},
        {"utf-16", QByteArray("\xFF\xFE<\0a\0/\0>\0", 10), false},
        {"utf-16 without mark", QByteArray("<\0a\0/\0>\0", 8), false},
        {"xml name", "<xmlthing/>", false},
        {"too deep", QByteArray("<a>").repeated(300) + QByteArray("</a>").repeated(300), false},
    };
    for (const Case& c : cases) {
        bool fastUnsure = false, streamUnsure = false;
        const QStringList fast = WalkerEvents<TXmlFastWalker>(c.bytes, fastUnsure);
        const QStringList stream = WalkerEvents<TXmlStreamWalker>(c.bytes, streamUnsure);
        // Checked in both directions: a document the fast walker should take but gives up would
        // still be read correctly, only by the slower way, and no other check would notice.
        EXPECT_EQ(fastUnsure, !c.taken) << c.name;
        // After a refusal the fast list is incomplete, so it is compared only for documents that
        // were taken.
        if (c.taken) {
            EXPECT_EQ(fast, stream) << c.name;
            // Without this, two lists that end in the same error would count as agreement for a
            // document that should be readable.
            EXPECT_FALSE(stream.join(QString()).contains(QStringLiteral("error "))) << c.name;
        }
    }
}

// The exchange document read entry by entry against the whole-document reader: every
// converter's fixture, odd values, the forms it leaves to the whole-document reader (comments,
// encrypted sections, a header after the list), and damaged documents with their errors, the
// target and the dates of the folders above unchanged.
TEST(ImportStreams, ExchangeDocumentReadsAsTheWholeDocumentReader)
{
    LocaleScope locale("en-US");
    std::vector<std::pair<QString, QByteArray>> cases;
    const std::pair<int, const char*> fixtures[] = {
        {ifmAnyPassword, "anypassword.csv"}, {ifmRoboForm, "roboform.csv"},   {ifmDashlane, "dashlane.csv"},
        {ifmKeeper, "keeper.csv"},           {ifmMSecure, "msecure.csv"},     {ifmSplashID, "splashid.csv"},
        {ifmPasswordAgent, "passwordagent.xml"}, {ifmPasswordSafe, "passwordsafe.xml"},
        {ifmStickyPassword, "stickypassword.xml"},
    };
    for (const auto& [format, name] : fixtures) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        // Looks up the converter by format number and runs it on the fixture, so the test reads
        // what the converters really write and not a copy stored beside it.
        ImportFormatConverter(format)(ExchangeFixture(name), &out);
        ASSERT_FALSE(out.data().isEmpty()) << name;
        cases.push_back({QString::fromLatin1(name), out.data()});
    }
    {
        // Odd values through the writer: blanks, escapes, line ends, wide characters, a lone
        // surrogate, empty texts, folders in folders, custom fields.
        const IFerrolockKeepXMLPtr xml = TFerrolockKeepXML::New();
        // Plays the part of the top group that every converter writes; the entries and folders
        // below it are what gets loaded.
        const IXMLNode top = xml->AddSubGroup(QStringLiteral("Imported from test"), QString(), QString(), 0);
        xml->AddPassword(QStringLiteral("  blanks  "), QStringLiteral("<u&s>\"'"), QString::fromUtf8("p\xC3\xA4\xF0\x9F\x94\x91") + QChar(0xD800),
                         QStringLiteral("https://x.example/?a=1&b=2"), QStringLiteral("line 1\r\nline 2\n\tend"),
                         QString(), Serial(2020, 2, 3, 4, 5, 6), Serial(2031, 1, 1), Serial(2019, 1, 1), 0);
        const IXMLNode sub = xml->AddSubGroup(QStringLiteral("Sub & <folder>"), QStringLiteral("cat"), QStringLiteral("c"), 0);
        // An entry whose texts are all empty and whose dates are all zero, to compare how both
        // readers treat values that are absent.
        const IXMLNode item = xml->AddPassword(QString(), QString(), QString(), QString(), QString(), QString(), 0, 0, 0, 0);
        xml->AddCustomField(item, QStringLiteral("Feld"), QStringLiteral(" v "), 0);
        // The same field name a second time, with its visibility left unstated, so both readers
        // have to treat the repetition alike.
        xml->AddCustomField(item, QStringLiteral("Feld"), QStringLiteral("second"), kVisibleUnstated);
        // Later additions go into the current group. It is set to sub for the next two calls and
        // back to top before the last folder, which has an empty name.
        xml->SetCurrentGroup(sub);
        xml->AddSubGroup(QStringLiteral("Deeper"), QString(), QString(), 0);
        xml->AddInformation(QStringLiteral("Note"), QString(), QStringLiteral("text"), 0, Serial(2022, 1, 1));
        xml->SetCurrentGroup(top);
        xml->AddSubGroup(QString(), QString(), QString(), 0);
        cases.push_back({QStringLiteral("writer"), SaveWriter(xml)});
    }
    // A copy and not a reference: the vector grows below and may move its elements.
    const QByteArray base = cases.back().second;
    QByteArray commented = base;
    commented.replace("<PASSWORDS>", "<PASSWORDS><!-- c -->");
    cases.push_back({QStringLiteral("comment"), commented});
    QByteArray headerLast = base;
    // The 9 is the length of "</HEADER>", so h1 points just behind the closing tag and the part
    // from h0 to h1 holds the complete header.
    const qsizetype h0 = headerLast.indexOf("<HEADER>"), h1 = headerLast.indexOf("</HEADER>") + 9;
    const QByteArray headerPart = headerLast.mid(h0, h1 - h0);
    // The header is cut out and put back in front of the closing root tag, so a reader that goes
    // from front to back meets the list before it has seen the header.
    headerLast.remove(h0, h1 - h0);
    headerLast.replace("</PASSWORDFILE>", headerPart + "</PASSWORDFILE>");
    cases.push_back({QStringLiteral("header last"), headerLast});
    // Written by hand to hold forms the writer does not need to produce: blanks around a value, an
    // older entry nested inside an entry, an unknown element and attribute, a folder with a
    // fingerprint, and a second, empty group.
    cases.push_back({QStringLiteral("plain handmade"),
                     "<PASSWORDFILE><HEADER/><PASSWORDS><GROUP><ENTRY><DESCRIPTION> a &amp; b </DESCRIPTION>"
                     "<PASSWORD>x</PASSWORD><USERNAME>y</USERNAME><HITEMS><ENTRY><DESCRIPTION>old</DESCRIPTION>"
                     "</ENTRY></HITEMS></ENTRY><FOLDER name=\"F\" fingerprint=\"11111111-2222-3333-4444-555555555555\">"
                     "<ENTRY a=\"1\"><DESCRIPTION>in F</DESCRIPTION></ENTRY></FOLDER><X/></GROUP><GROUP/></PASSWORDS></PASSWORDFILE>"});
    cases.push_back({QStringLiteral("encrypted"), "<PASSWORDFILE><HEADER><ENCRYPTED>1</ENCRYPTED></HEADER><PASSWORDS>x</PASSWORDS></PASSWORDFILE>"});
    cases.push_back({QStringLiteral("no list"), "<PASSWORDFILE><HEADER/></PASSWORDFILE>"});
    cases.push_back({QStringLiteral("empty list"), "<PASSWORDFILE><HEADER/><PASSWORDS/></PASSWORDFILE>"});
    cases.push_back({QStringLiteral("empty"), QByteArray()});
    // Nine cuts from one to nine tenths of the writer's document.
    for (int cut = 1; cut < 10; ++cut)
        cases.push_back({QStringLiteral("cut %1").arg(cut), base.left(base.size() * cut / 10)});

    // Runs one of the two readers and returns "read" or the message of the exception, so success
    // and failure are compared in the same way.
    auto read = [](const QByteArray& document, bool whole, StreamTarget& t) {
        try {
            if (whole) LoadOldXmlPassStreamWithPassword(nullptr, *t.list, document, QString());
            else LoadExchangeDocument(*t.list, document);
            return QStringLiteral("read");
        } catch (const Exception& e) {
            return e.Message();
        }
    };
    int failed = 0;
    for (const auto& [name, document] : cases) {
        StreamTarget entryWise, whole;
        const QString before = entryWise.Text();
        const QString a = read(document, false, entryWise), b = read(document, true, whole);
        EXPECT_EQ(a, b) << name.toStdString();
        EXPECT_EQ(entryWise.Text().toStdString(), whole.Text().toStdString()) << name.toStdString();
        if (a != QStringLiteral("read")) {
            ++failed;
            // Entries read before the damage was met must be gone again, together with any dates
            // they raised in the folders above.
            EXPECT_EQ(entryWise.Text().toStdString(), before.toStdString()) << name.toStdString();
        }
    }
    // At least four cases must fail, or the check for an unchanged target would never have run in
    // earnest.
    EXPECT_GE(failed, 4);
}
