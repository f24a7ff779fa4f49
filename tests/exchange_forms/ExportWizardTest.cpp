// The export wizard driven through the view's command: each format through its cards, the
// files' exact content, read back by other readers, and their mode.
#include "ExportFixture.h"

#include "model/flCollectionXml.h"
#include "model/flPassFileIO.h"
#include "model/flZipFile.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "tests/support/LanguageChecks.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QXmlStreamReader>

namespace {

// Each test starts with the fixture in an open view and Yes as the answer to questions. A test
// that sets Answer to mrNo has to set it back before the next question that needs a Yes.
class ExportWizardTest : public ExportTest {
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        ASSERT_NE(Open(QStringLiteral("fixture.frld"), 0), nullptr);
        // The items are added straight to the model, so the tree is built after them and the root
        // folder is selected last.
        F = BuildExportFixture(*this, *Db());
        View()->BuildTree();
        SelectFolder(&Db()->Passwords());
        Answer = mrYes;
    }
    // Through the command: format, target, and the entries card as the test sets it.
    QString Export(int format, const QString& name, std::function<void(TfrmExportWizard*)> entries = {},
                   std::function<void(TfrmExportWizard*)> csv = {})
    {
        // Walks the cards in their fixed order: target and format, entries, for CSV one more card
        // with the fields, then the result. The two callbacks run while their card is showing,
        // before the Next that leaves it.
        const QString target = Out + QLatin1Char('/') + name;
        QString result;
        RunExport([&](TfrmExportWizard* w) {
            Choose(w, format, target);
            Next(w);
            if (entries) entries(w);
            Next(w);
            if (format == TfrmExportWizard::efCSV) {
                EXPECT_EQ(w->pcWizard->currentIndex(), TfrmExportWizard::cdCSV);
                if (csv) csv(w);
                Next(w);
            }
            // The success text is there before Finish is clicked, so the file was written by the
            // Next just before. The text is copied out because it is checked after the dialog has
            // closed.
            result = w->lblResults->text();
            Finish(w);
        });
        EXPECT_TRUE(result.startsWith(QStringLiteral("Entries successfully exported"))) << result.toStdString();
        // The exports hold passwords, so only the owner may read or write the file, whatever the
        // format.
        EXPECT_EQ(FileMode(target), 0600) << name.toStdString();
        return target;
    }
    static QString Date(TDateTime v) { return DateTimeToDisplayStr(v); }
    TExportFixture F;
};

// Moves the named field of the CSV card to the top and unchecks the ones not listed.
void ChooseFields(TfrmExportWizard* w, const QStringList& ordered)
{
    // Goes backwards because each field is moved to the very top: for Username, Description,
    // Password it lifts Password, then Description, then Username, which leaves them in the order
    // asked for.
    for (qsizetype i = ordered.size() - 1; i >= 0; --i) {
        for (int row = 0; row < w->clbFields->count(); ++row)
            if (w->clbFields->item(row)->text() == ordered[i]) w->clbFields->setCurrentRow(row);
        while (w->clbFields->currentRow() > 0) w->btnMoveUp->click();
        EXPECT_FALSE(w->btnMoveUp->isEnabled());
    }
    // The check marks are set by the item's text, since the moves above have changed the row
    // numbers.
    for (int row = 0; row < w->clbFields->count(); ++row)
        w->clbFields->item(row)->setCheckState(ordered.contains(w->clbFields->item(row)->text()) ? Qt::Checked
                                                                                                  : Qt::Unchecked);
}

TEST_F(ExportWizardTest, CsvIsExactAndReadsBackWithTheChosenDelimiterAndQualifier)
{
    // Leaves the delimiter and qualifier of the card untouched, so this part also pins their
    // defaults, the semicolon and the double quote.
    const QString target = Export(TfrmExportWizard::efCSV, QStringLiteral("all.csv"), {}, [](TfrmExportWizard* w) {
        ChooseFields(w, {QStringLiteral("Username"), QStringLiteral("Description"), QStringLiteral("Password"),
                         QStringLiteral("Comments"), QStringLiteral("Expires on")});
        w->chkIncludePaths->setChecked(true);
    });
    // Values with a blank, the delimiter or the qualifier are quoted, and a qualifier inside is
    // doubled; the line break in the comment becomes one blank. Link shows the user name and
    // password of Account but its own comment and path. "Empty pass" has no password and "Second"
    // isn't unlocked, so neither gets a line.
    const QString expected = QStringLiteral(
                                 "Username;Description;Password;Comments;\"Expires on\";Path\r\n"
                                 "anna;\"Current account\";\"p;w\"\"1\";\"line one line two\";\"%1\";\\Bank\r\n"
                                 ";Visa;Ключ-пароль;;;\\Bank\\Cards\r\n"
                                 "anna;Link;\"p;w\"\"1\";%2;;\\\r\n"
                                 ";\"東京 Zürich\";密码パス;;;\\\r\n"
                                 ";Blanks;\" pw \";;;\\\r\n")
                                 .arg(Date(F.Expiry), F.Link->GetComment());
    const QByteArray bytes = ReadAll(target);
    EXPECT_EQ(QString::fromUtf8(bytes).toStdString(), expected.toStdString());
    // Unlike the HTML file, the CSV file starts with its first value and no byte order mark.
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));

    // Another reader with another delimiter and qualifier.
    const QString other = Export(TfrmExportWizard::efCSV, QStringLiteral("other.csv"), {}, [](TfrmExportWizard* w) {
        ChooseFields(w, {QStringLiteral("Description"), QStringLiteral("Password"), QStringLiteral("Comments")});
        w->edtSepartor->setText(QStringLiteral(","));
        w->edtQuote->setText(QStringLiteral("'"));
    });
    // Python's csv module parses the file, so a mistake shared by our own writer and reader can't
    // hide. With newline='' the line ends reach that module unchanged. After -c the first further
    // argument, the file's path, is sys.argv[1].
    QProcess py;
    py.start(QStringLiteral("python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import csv,json,sys\n"
                             "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                             "    print(json.dumps(list(csv.reader(f, delimiter=',', quotechar=\"'\"))))"),
              other});
    ASSERT_TRUE(py.waitForFinished(60000));
    const QJsonArray rows = QJsonDocument::fromJson(py.readAllStandardOutput()).array();
    const QJsonArray want = QJsonDocument::fromJson(
                                QByteArray(R"([["Description","Password","Comments"],["Current account","p;w\"1","line one line two"],)"
                                R"(["Visa","Ключ-пароль",""],["Link","p;w\"1",""],)"
                                R"(["東京 Zürich","密码パス",""],["Blanks"," pw ",""]])"))
                                .array();
    // Both sides go through the same JSON formatting, so spacing can't differ and a failure prints
    // readable text together with Python's own error output.
    EXPECT_EQ(QJsonDocument(rows).toJson().toStdString(), QJsonDocument(want).toJson().toStdString())
        << py.readAllStandardError().toStdString();
}

TEST_F(ExportWizardTest, CsvLinesOfOneEmptyValueOrNoneAndTheSecondPasswordEntryOnceGiven)
{
    // These cases call WriteCSV directly, with field numbers instead of the captions on the card;
    // number 9 is the category.
    struct TCase {
        QList<int> Fields;
        bool Header;
        QString Expected;
    };
    // Five entries can be written: Current account, Visa, Link, the Japanese one and Blanks. With
    // no fields each still gives a line end. With one field an empty value is written as two
    // qualifiers, which tells a record with one empty value from a blank line.
    const TCase cases[] = {
        {{}, false, QStringLiteral("\r\n\r\n\r\n\r\n\r\n")},
        // A link's category is its own (only the protected values come from its master).
        {{9}, false, QStringLiteral("Finance\r\n\"\"\r\n\"\"\r\n\"\"\r\n\"\"\r\n")},
        {{9}, true, QStringLiteral("Category\r\nFinance\r\n\"\"\r\n\"\"\r\n\"\"\r\n\"\"\r\n")},
    };
    for (const TCase& c : cases) {
        TCsvOptions o;
        o.Fields = c.Fields;
        if (!c.Fields.isEmpty()) o.Captions = {QStringLiteral("Category")};
        o.FirstLine = c.Header;
        QBuffer b;
        b.open(QIODevice::WriteOnly);
        WriteCSV(b, Db()->Passwords(), TExportScope{}, o);
        EXPECT_EQ(QString::fromUtf8(b.data()), c.Expected);
    }
    // The second password given: the entry is written from then on.
    SecondPassKeyCache().Add(F.SecondPw.Hash, F.SecondPw.Key);
    // The key went into the cache above, so the same command that left "Second" out before must
    // now write it with its password.
    const QString target = Export(TfrmExportWizard::efCSV, QStringLiteral("second.csv"), {}, [](TfrmExportWizard* w) {
        ChooseFields(w, {QStringLiteral("Description"), QStringLiteral("Password")});
        w->chkFirstLine->setChecked(false);
    });
    EXPECT_TRUE(QString::fromUtf8(ReadAll(target)).contains(QStringLiteral("Second;hidden\r\n")));
}

// The writers read protected values in a row through one reader; every column must still be
// what the entry's own getters give (second-password key, link master, non-Latin text).
TEST_F(ExportWizardTest, StreamedCsvAndHtmlValuesEqualTheEntriesOwnValues)
{
    // With the key in the cache the entry can be read, so it takes part in both the walk and the
    // writers. The ASSERT on GetValue below makes sure that the reference value itself is right
    // before anything is compared with it.
    SecondPassKeyCache().Add(F.SecondPw.Hash, F.SecondPw.Key);
    TPswField* code = F.Second->Fields().Add();
    code->SetName(QStringLiteral("Code"));
    code->SetValue(QStringLiteral(" s3cret & <more> "));
    ASSERT_EQ(code->GetValue(), QStringLiteral(" s3cret & <more> "));
    F.Visa->SetLogin(QStringLiteral("Анна \"quoted\""));
    F.Cjk->SetComment(QStringLiteral("行一\r\n行二;x"));
    TCsvOptions o;
    // The comma operator puts both appends into the loop body, so Fields and Captions stay equally
    // long, with thirteen items each.
    for (int c = 1; c <= 13; ++c) o.Fields << c, o.Captions << QString::number(c);
    o.IncludePaths = true;
    o.FirstLine = false;
    // The blank is tried as a delimiter too, because then every value with a blank in it depends
    // on its quoting to stay in one column.
    for (const QChar delimiter : {QLatin1Char(';'), QLatin1Char(' ')}) {
        o.Delimiter = delimiter;
        QString expected;
        // Builds the expected text entry by entry through the getters, depth first and in list
        // order as the writer does. It is a std::function because the lambda has to call itself by
        // name. Folders add no line of their own.
        std::function<void(TInfo2Items&)> walk = [&](TInfo2Items& list) {
            for (const auto& item : list) {
                if (item->IsGroup()) {
                    walk(item->SubItems());
                    continue;
                }
                // Must leave out the same entries as the writer, or all later lines would be
                // shifted against each other.
                if (!item->CanReadPass()) continue;
                QStringList values;
                for (int c : o.Fields) values << CsvFieldValue(*item, c);
                values << item->GetLocation();
                // Quoting goes through the shared JoinCsvLine, so this comparison is about the
                // values and their order; the exact quoting is pinned by the literal text in the
                // first CSV test.
                expected += JoinCsvLine(values, delimiter, QLatin1Char('"')) + QStringLiteral("\r\n");
            }
        };
        walk(Db()->Passwords());
        QBuffer b;
        b.open(QIODevice::WriteOnly);
        WriteCSV(b, Db()->Passwords(), TExportScope{}, o);
        EXPECT_EQ(QString::fromUtf8(b.data()).toStdString(), expected.toStdString());
        // Without this check the comparison above would also hold if both sides had skipped the
        // second-password entry.
        EXPECT_TRUE(expected.contains(QStringLiteral("hidden"))) << "the second-password entry is written";
    }
    QBuffer html;
    html.open(QIODevice::WriteOnly);
    WriteHTML(html, Db()->Passwords(), TExportScope{}, THtmlOptions{});
    const QString page = QString::fromUtf8(html.data());
    // The blanks at both ends stay, while the ampersand and angle brackets become entities. In the
    // next two checks a line break becomes a br element and a double quote becomes &quot;.
    EXPECT_TRUE(page.contains(QStringLiteral("<td>Code:</td><td class=\"mono\"> s3cret &amp; &lt;more&gt; </td>")))
        << "a field under the second-password key";
    EXPECT_TRUE(page.contains(QStringLiteral("<td class=\"mono\">行一<br />行二;x</td>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<td class=\"mono\">Анна &quot;quoted&quot;</td>")));
}

TEST_F(ExportWizardTest, TextIsUtf8WithCrLfAndKeepsEveryPassword)
{
    Db()->Comments = QStringLiteral("Family");
    Options().PrintTitle = QStringLiteral("Our passwords");
    const QString target = Export(TfrmExportWizard::efText, QStringLiteral("all.txt"));
    const QString text = QString::fromUtf8(ReadAll(target));
    const QString head = QStringLiteral("     Our passwords\r\nDatabase name:\r\n     fixture.frld\r\n\r\n"
                                        "Database description:\r\n     Family\r\n\r\n\r\n");
    EXPECT_TRUE(text.startsWith(head)) << text.left(200).toStdString();
    // Labels of empty values are still written, followed by a blank. Importance 2 reads "Low", an
    // entry without expiry date reads "None", and the change time 14:07:09 is dropped, leaving the
    // short date.
    const QString visa = QStringLiteral("     Description: Visa\r\n     Importance Low\r\n     Password: Ключ-пароль\r\n"
                                        "     Modified: %1\r\n     Expiry date None\r\n     User name \r\n     URL \r\n"
                                        "     Comments \r\n     Category \r\n\r\n")
                             .arg(QLocale::system().toString(fl::DateTimeToQDateTime(F.Changed).date(),
                                                             QLocale::ShortFormat));
    EXPECT_TRUE(text.contains(visa)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("     Password: 密码パス\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("     Comments line one\r\nline two\r\n")));
    // An entry without a password is left out altogether, and the locked second-password entry
    // must not show its password.
    EXPECT_FALSE(text.contains(QStringLiteral("Empty pass")));
    EXPECT_FALSE(text.contains(QStringLiteral("hidden")));
    // Once the CRLF pairs are removed, a line feed that remains would be a bare one. This works on
    // a copy because remove() changes the string in place.
    EXPECT_FALSE(QString(text).remove(QStringLiteral("\r\n")).contains(QLatin1Char('\n')));
}

TEST_F(ExportWizardTest, HtmlHeadAndRowsAreExactAndWellFormed)
{
    const QString target = Export(TfrmExportWizard::efHTML, QStringLiteral("all.html"));
    const QByteArray bytes = ReadAll(target);
    // An ASSERT, because the next line cuts off three bytes, the length of the UTF-8 byte order
    // mark, and would otherwise eat the start of the document.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QString html = QString::fromUtf8(bytes.mid(3));
    ASSERT_TRUE(html.endsWith(QStringLiteral("</table>\r\n</body>\r\n</html>\r\n")));
    const QStringList lines = html.split(QStringLiteral("\r\n"));
    const QString app = QApplication::applicationName();
    const QStringList head = {
        QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">"),
        QStringLiteral("<html>"), QStringLiteral("<head>"), QStringLiteral("<title>%1</title>").arg(app),
        QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />"),
        QStringLiteral("<meta name=\"generator\" content=\"Ferrolock Keep\" />"), QStringLiteral("<style>"),
        QStringLiteral("body, td, th { font-family: \"Microsoft Sans Serif\", \"Arial\", sans-serif; font-size: 9pt; }"),
        QStringLiteral("h1 { font-size: 32pt; font-weight: normal; margin-bottom: 10pt; }"),
        QStringLiteral("h2 { font-size: 14pt; margin-bottom: 0pt;}"),
        QStringLiteral("h3 { font-size: 10pt; font-weight: normal; border-bottom: 0.5pt solid black; margin-bottom: 0pt;}"),
        QStringLiteral("p.app, p.path {margin: 0px;}"), QStringLiteral("td, th { vertical-align: top; text-align: left;\t}"),
        QStringLiteral("th { font-family: \"Arial\", sans-serif; font-weight: bold;}"),
        QStringLiteral("th.first { width: 30%; }"),
        QStringLiteral("td.mono { font-family: \"Courier New\", Courier, monospace; font-size: 8pt; }"),
        QStringLiteral("table { margin-bottom:10pt; width: 100%; }"), QStringLiteral("</style>"),
        QStringLiteral("</head>"), QStringLiteral("<body>"), QStringLiteral("<h1>fixture.frld</h1>"),
        QStringLiteral("<p class=\"app\">%1</p>").arg(app),
        QStringLiteral("<p class=\"path\">%1</p>").arg(View()->CurrentFile().DisplayFileName), QStringLiteral("<table>")};
    // Only as many lines as the expected head has are compared; the entries that follow are
    // checked below by their rows.
    EXPECT_EQ(lines.mid(0, head.size()), head);
    // The rows of the never-expiring card entry, in order.
    auto row = [](const QString& label, const QString& value) {
        // The two-argument arg() fills both places in one pass, so a label or value that itself
        // contains a percent sign and a digit isn't replaced again.
        return QStringLiteral("<tr>\r\n<td>%1</td><td class=\"mono\">%2</td>\r\n</tr>\r\n").arg(label, value);
    };
    const QString date = QLocale::system().toString(fl::DateTimeToQDateTime(F.Changed).date(), QLocale::ShortFormat);
    // Pins the order of all rows of an entry, including those with an empty value. Since the
    // closing pair of empty rows follows directly on Tags, it also shows that an entry without
    // TANs, fields or attachments gets no rows for them.
    const QString visa = QStringLiteral("<tr></tr><tr></tr>\r\n<tr>\r\n<td colspan=\"2\"><h2>Visa</h2></td>\r\n</tr>\r\n") +
                         row(QStringLiteral("Type:"), InfoClassToStr(icPassword)) +
                         row(QStringLiteral("Password:"), QStringLiteral("Ключ-пароль")) +
                         row(QStringLiteral("User name:"), QString()) +
                         row(QStringLiteral("URL:"), QString()) + row(QStringLiteral("Last&nbsp;modified:"), date) +
                         row(QStringLiteral("Expiry&nbsp;date:"), QString()) +
                         row(QStringLiteral("Importance:"), QStringLiteral("Low")) + row(QStringLiteral("Comments:"), QString()) +
                         row(QStringLiteral("Category:"), QString()) + row(QStringLiteral("Tags:"), QString()) +
                         QStringLiteral("<tr></tr><tr></tr>\r\n");
    EXPECT_TRUE(html.contains(visa)) << html.toStdString();
    EXPECT_TRUE(html.contains(row(QStringLiteral("Comments:"), QStringLiteral("line one<br />line two"))));
    EXPECT_TRUE(html.contains(row(QStringLiteral("2FA&nbsp;Secret:"), QStringLiteral("JBFHX9CSUMMI2IFV"))));
    EXPECT_TRUE(html.contains(row(QStringLiteral("PIN:"), QStringLiteral("1234"))));
    EXPECT_TRUE(html.contains(row(QStringLiteral("TAN #2:"), QStringLiteral("222222"))));
    EXPECT_TRUE(html.contains(row(QStringLiteral("Attachment:"), QStringLiteral("statement.pdf"))));
    EXPECT_TRUE(html.contains(row(QStringLiteral("Password:"), QStringLiteral(" pw "))))
        << "blanks of a clear-text value are kept";
    EXPECT_TRUE(html.contains(QStringLiteral("<h1>Cards</h1><h3>Folder: %1\\Bank\\Cards</h3>").arg(GetRootFolderName())));
    // Well-formed: the named entity is the only one the document type adds.
    QXmlStreamReader xml(QString(html).replace(QStringLiteral("&nbsp;"), QStringLiteral("&#160;")));
    while (!xml.atEnd()) xml.readNext();
    // The reader's atEnd() also turns true on an error, so the loop above ends either way and only
    // hasError() tells a finished document from a broken one.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " line " << xml.lineNumber();
}

// The text and HTML files are read by people: their dates follow the chosen language. A CSV file
// is read by other programs: it keeps the system's regional formats whatever the language.
TEST_F(ExportWizardTest, TextAndHtmlDatesFollowTheLanguageCsvKeepsTheSystems)
{
    const struct {
        int Language;
        const char* Changed;
        const char* Expiry;
    } cases[] = {{langGerman, "23.11.24", "02.01.30 13:45:00"}, {langFrench, "23/11/2024", "02/01/2030 13:45:00"}};
    // This is the date in English, "23 Nov 2024"; finding it in the German or French file would
    // mean that the language wasn't applied.
    const QString english = QLocale::c().toString(QDate(2024, 11, 23), QStringLiteral("d MMM yyyy"));
    const QString system = QLocale::system().toString(QDate(2024, 11, 23), QLocale::ShortFormat);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Language);
        // The scope needs a name: a temporary would be destroyed at the end of this line, before
        // the writers run.
        const fl::test::TLanguageScope scope(c.Language);
        QBuffer text, html, csv;
        for (QBuffer* b : {&text, &html, &csv})
            b->open(QIODevice::WriteOnly);
        WriteText(text, Db()->Passwords(), TExportScope{}, TTextOptions{});
        WriteHTML(html, Db()->Passwords(), TExportScope{}, THtmlOptions{});
        TCsvOptions o;
        // Field 1 is the description and field 4 the time of the last change, as the check at the
        // end of the loop shows.
        o.Fields = {1, 4};
        o.FirstLine = false;
        WriteCSV(csv, Db()->Passwords(), TExportScope{}, o);
        const QString t = QString::fromUtf8(text.data()), h = QString::fromUtf8(html.data()),
                      v = QString::fromUtf8(csv.data());
        // The label is translated too, so only the colon, the date and the line end are compared.
        EXPECT_TRUE(t.contains(QStringLiteral(": %1\r\n").arg(QString::fromUtf8(c.Changed)))) << t.toStdString();
        EXPECT_TRUE(h.contains(QStringLiteral("<td class=\"mono\">%1</td>").arg(QString::fromUtf8(c.Changed))))
            << h.toStdString();
        EXPECT_TRUE(h.contains(QStringLiteral("<td class=\"mono\">%1</td>").arg(QString::fromUtf8(c.Expiry))))
            << h.toStdString();
        // If the system already uses the language under test, both date forms may be the same, and
        // finding one in the other's file would prove nothing.
        if (QLocale::system().language() != LocaleOfLanguage(c.Language).language()) {
            EXPECT_FALSE(t.contains(english) || h.contains(english));
            EXPECT_FALSE(v.contains(QString::fromUtf8(c.Changed))) << v.toStdString();
        }
        // The opening quote and the blank after the date are part of the check: the CSV value
        // carries the time as well, and the blank between them makes it quoted.
        EXPECT_TRUE(v.contains(QStringLiteral("Visa;\"%1 ").arg(system))) << v.toStdString();
    }
}

// A custom date field holds a day number: people read the HTML file, so it shows the date the
// chosen language writes, as the printed report does; a date field holding a text keeps it.
TEST_F(ExportWizardTest, HtmlDateFieldsReadAsTheLanguagesDate)
{
    TPswField* renewal = F.Account->Fields().Add();
    renewal->SetName(QStringLiteral("Renewal"));
    renewal->SetType_(ftDate);
    // The cast drops the decimals, so the field holds a whole number of days as text.
    const QString dayNumber = QString::number(qint64(fl::EncodeDate(2026, 12, 16)));
    renewal->SetValue(dayNumber);
    TPswField* card = F.Account->Fields().Add();
    card->SetName(QStringLiteral("Valid until"));
    card->SetType_(ftDate);
    card->SetValue(QStringLiteral("12/2027"));
    const struct {
        int Language;
        const char* Renewal;
    } cases[] = {{langGerman, "16.12.26"}, {langFrench, "16/12/2026"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Language);
        const fl::test::TLanguageScope scope(c.Language);
        const QString html = WrittenText([&](QIODevice& d) { WriteHTML(d, Db()->Passwords(), TExportScope{}, THtmlOptions{}); });
        EXPECT_TRUE(html.contains(QStringLiteral("<td>Renewal:</td><td class=\"mono\">%1</td>").arg(QString::fromUtf8(c.Renewal))))
            << html.toStdString();
        // The number must not appear anywhere in the page, so showing it next to the readable date
        // would fail as well. "12/2027" is no day number and stays as typed.
        EXPECT_FALSE(html.contains(dayNumber)) << html.toStdString();
        EXPECT_TRUE(html.contains(QStringLiteral("<td>Valid until:</td><td class=\"mono\">12/2027</td>")));
    }
}

TEST_F(ExportWizardTest, XmlReadsBackAsTheChosenEntriesWithTheirFolders)
{
    // One entry of a sub-folder chosen: its folders come along, nothing else.
    const QString target = Export(TfrmExportWizard::efXML, QStringLiteral("visa.xml"), [this](TfrmExportWizard* w) {
        w->rbPrintSelected->click();
        // The combo box stores the address of each folder's item list as data, so the folder is
        // found without relying on its caption. cbGroupChange is called directly, so the test
        // doesn't depend on which signal it is connected to.
        w->cbGroup->setCurrentIndex(FindComboItemByData(w->cbGroup, &F.Bank->SubItems()));
        w->cbGroupChange();
        w->chkRecursive->setChecked(true);
        w->chkSelectedEntries->click();
        ASSERT_EQ(w->vtEntries->topLevelItemCount(), 2);
        // With subfolders included the list holds Current account and Visa. Everything is
        // unchecked first, so that the one tick set below is the whole choice.
        w->acUncheckAll->trigger();
        for (int i = 0; i < 2; ++i)
            if (w->vtEntries->topLevelItem(i)->text(1) == QLatin1String("Visa"))
                w->vtEntries->topLevelItem(i)->setCheckState(0, Qt::Checked);
    });
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    TInfo2Items back;
    LoadCollectionFromXmlFile(file, back);
    // One item on each level, Bank, Cards and Visa, proves that the parents were added and that
    // Current account, which lies in Bank too, was not.
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back[0]->ID(), QStringLiteral("Bank"));
    ASSERT_EQ(back[0]->SubItems().Count(), 1);
    EXPECT_EQ(back[0]->SubItems()[0]->ID(), QStringLiteral("Cards"));
    ASSERT_EQ(back[0]->SubItems()[0]->SubItems().Count(), 1);
    const TInfo2Item* visa = back[0]->SubItems()[0]->SubItems()[0];
    EXPECT_EQ(visa->FingerPrint(), F.Visa->FingerPrint());
    EXPECT_EQ(visa->GetPass(), QStringLiteral("Ключ-пароль"));

    // Everything: every entry and folder, clear-text values as they were.
    const QString all = Export(TfrmExportWizard::efXML, QStringLiteral("all.xml"));
    QFile allFile(all);
    ASSERT_TRUE(allFile.open(QIODevice::ReadOnly));
    TInfo2Items every;
    LoadCollectionFromXmlFile(allFile, every);
    // Count() is that of the top level, where the database has six items. "Empty pass" and
    // "Second" are among them, so the XML file keeps entries that the CSV and text files leave
    // out.
    ASSERT_EQ(every.Count(), Db()->Passwords().Count());
    const TInfo2Item* blanks = every.FindByFinger(F.Blanks->FingerPrint(), true);
    ASSERT_NE(blanks, nullptr);
    EXPECT_EQ(blanks->GetPass(), QStringLiteral(" pw "));
    const TInfo2Item* account = every.FindByFinger(F.Account->FingerPrint(), true);
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->GetComment(), F.Account->GetComment());
    EXPECT_EQ(account->TANs().Count(), 2);
}

TEST_F(ExportWizardTest, EncryptedDatabaseOpensWithTheSameKeyAndHoldsExactlyTheChosenEntries)
{
    // An old container at the target with a member of its own: nothing of it survives.
    const QString target = Out + QStringLiteral("/chosen.frle");
    {
        // The inner block ends the archive object's life before the export replaces the file at
        // the same path.
        TZipArchive old(target, TZipArchive::zmCreate);
        old.Add(QStringLiteral("document.bin"), QByteArray("old document"));
        old.Commit();
    }
    Export(TfrmExportWizard::efFRLE, QStringLiteral("chosen.frle"), [this](TfrmExportWizard* w) {
        w->rbPrintSelected->click();
        w->cbGroup->setCurrentIndex(FindComboItemByData(w->cbGroup, &F.Bank->SubItems()));
        w->cbGroupChange();
        w->chkRecursive->setChecked(false);
        // setChecked() doesn't emit clicked(), so the handler is called by hand. Without
        // subfolders only Current account is left in the list.
        w->chkRecursiveClick();
        ASSERT_EQ(w->vtEntries->topLevelItemCount(), 1);
    });
    EXPECT_FALSE(bool(Db()->OnExportItemEvent)) << "the export's event is removed";
    {
        TZipArchive zip(target, TZipArchive::zmRead);
        EXPECT_EQ(zip.IndexOf(QStringLiteral("document.bin")), -1);
    }
    // Loading with the view's current key shows that the export was encrypted with that key and
    // not with a new one.
    auto db = LoadPassFileFromZipFile(target, View()->CurrentFile().Key);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(db->Passwords().Count(), 1);
    EXPECT_EQ(db->Passwords()[0]->ID(), QStringLiteral("Bank"));
    ASSERT_EQ(db->Passwords()[0]->SubItems().Count(), 1);
    EXPECT_EQ(db->Passwords()[0]->SubItems()[0]->GetPass(), F.Account->GetPass());
    EXPECT_EQ(db->TrashCan().Count(), 0) << "bin items only when chosen";
    // The same master password opens it.
    TCurFile rec = View()->CurrentFile();
    // Works on a copy of the file record, so that deriving a key from the password can't change
    // the view's own.
    EXPECT_TRUE(SameKey256(rec.KeyFromPassword(QStringLiteral("pw"), nullptr), rec.Key));

    const QString all = Export(TfrmExportWizard::efFRLE, QStringLiteral("all.frle"));
    auto whole = LoadPassFileFromZipFile(all, View()->CurrentFile().Key);
    EXPECT_EQ(whole->Passwords().Count(), Db()->Passwords().Count());
    // With no choice made on the entries card the bin is written too, and it holds the one entry
    // "Binned".
    EXPECT_EQ(whole->TrashCan().Count(), 1);
}

TEST_F(ExportWizardTest, RefusedOverwriteUnwritableFolderAndBareNames)
{
    // Not writable: a warning, no file, the card kept.
    Asked.clear();
    // The second Next fails to write and stays on the entries card. Rejecting the dialog then asks
    // whether to quit, which is why two messages are expected: the warning with the file's name
    // and that question.
    RunExport([&](TfrmExportWizard* w) {
        Choose(w, TfrmExportWizard::efText, Out + QStringLiteral("/missing/folder/x.txt"));
        Next(w);
        Next(w);
        EXPECT_EQ(w->pcWizard->currentIndex(), TfrmExportWizard::cdEntries);
        w->done(QDialog::Rejected);
    });
    EXPECT_FALSE(QFileInfo::exists(Out + QStringLiteral("/missing")));
    ASSERT_EQ(Asked.size(), 2);
    EXPECT_TRUE(Asked[0].contains(QStringLiteral("x.txt"))) << Asked[0].toStdString();

    // Overwrite answered No on an existing target: silent, unchanged.
    const QString txt = Out + QStringLiteral("/old.txt");
    {
        QFile f(txt);
        f.open(QIODevice::WriteOnly);
        f.write("previous");
    }
    Asked.clear();
    RunExport([&](TfrmExportWizard* w) {
        Choose(w, TfrmExportWizard::efText, txt);
        Next(w);
        // Set just before the Next that asks about overwriting. It goes back to Yes before the
        // dialog is rejected, because a No to the quit question would keep the wizard open.
        Answer = mrNo;
        Next(w);
        EXPECT_EQ(w->pcWizard->currentIndex(), TfrmExportWizard::cdEntries);
        Answer = mrYes;
        w->done(QDialog::Rejected);
    });
    EXPECT_EQ(ReadAll(txt), QByteArray("previous"));
    ASSERT_EQ(Asked.size(), 2);
    EXPECT_EQ(Asked[0], QStringLiteral("The file %1 already exists. Do you want to overwrite it?").arg(txt));
    EXPECT_EQ(Asked[1], QStringLiteral("Are you sure you want to quit the Wizard?"));

    // A bare name lands in the databases folder.
    Options().Passwords = Out + QStringLiteral("/dbs");
    QDir().mkpath(Options().Passwords);
    RunExport([&](TfrmExportWizard* w) {
        Choose(w, TfrmExportWizard::efHTML, QStringLiteral("bare.html"));
        Next(w);
        // Leaving the first card has already turned the bare name into a full path.
        EXPECT_EQ(w->Target(), Options().Passwords + QStringLiteral("/bare.html"));
        Next(w);
        Finish(w);
    });
    EXPECT_TRUE(QFileInfo::exists(Options().Passwords + QStringLiteral("/bare.html")));
    // The two runs before were given up, so the list holds just this file, handed over for showing
    // once the wizard was finished.
    EXPECT_EQ(Shown, QStringList{Options().Passwords + QStringLiteral("/bare.html")});
}

TEST_F(ExportWizardTest, AWriterEndedMidWriteLeavesTheOldTargetWhole)
{
    // Rows such as "bulk 2999";"password number 2999" take 36 bytes with their line end, so the
    // new file would be over 100,000 bytes against the 16 of the old one.
    for (int i = 0; i < 3000; ++i) {
        TInfo2Item* e = Db()->Passwords().AddEntry(icPassword);
        e->SetID(QStringLiteral("bulk %1").arg(i));
        e->SetPass(QStringLiteral("password number %1").arg(i));
    }
    const QString target = Out + QStringLiteral("/whole.csv");
    {
        QFile f(target);
        f.open(QIODevice::WriteOnly);
        f.write("the old export\r\n");
    }
    TCsvOptions o;
    o.Fields = {1, 3};
    o.Captions = {QStringLiteral("Description"), QStringLiteral("Password")};
    // The write has to be cut off by the end of a process, so it runs in a child, and the parent
    // stays alive to look at what is left on disk.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // _exit() runs no destructors and flushes no buffers, so nothing gets the chance to tidy
        // up, much as if the process had been killed. The code 7 tells this end from the 0 below,
        // which would mean that the hook was not reached.
        SetExportWriteHook([](qint64) { _exit(7); });
        // No exception may leave the child's branch, or the copied test program would carry on
        // with the remaining tests as a second process.
        try {
            WriteExportFile(target, [&](QIODevice& d) { WriteCSV(d, Db()->Passwords(), TExportScope{}, o); });
        } catch (...) {
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7) << "ended inside the write";
    EXPECT_EQ(ReadAll(target), QByteArray("the old export\r\n"));
    // Whatever the ended writer left beside it is nobody else's to read.
    for (const QFileInfo& info : QDir(Out).entryInfoList(QDir::Files | QDir::Hidden)) {
        // The target itself was created by this test with the default mode, so it is left out;
        // Hidden in the filter brings in files whose names start with a dot.
        if (info.fileName() != QLatin1String("whole.csv")) {
            EXPECT_EQ(FileMode(info.filePath()), 0600);
        }
    }
}

TEST_F(ExportWizardTest, RecentTargetsKeepTenNewestFirstWithTheFormat)
{
    TFLIniFile* ini = OptionsIniFile();
    ASSERT_NE(ini, nullptr);
    auto finish = [&](int i, int format) {
        // The wizard is opened directly here, without the command and its password prompt, so the
        // export grant must be held until the call returns.
        TExchangeGrantScope grant(View(), TExchangeGrant::Export);
        OnModal<TfrmExportWizard>([=, this](TfrmExportWizard* w) {
            Choose(w, format, Out + QStringLiteral("/mru %1").arg(i));
            Next(w);
            Next(w);
            if (format == TfrmExportWizard::efCSV) Next(w);
            Finish(w);
        });
        EXPECT_TRUE(ExecuteExportWizard(View(), &Db()->Passwords()));
    };
    // Runs 1 to 10 write XML and run 11 writes CSV. Of the eleven targets ten are kept, so "mru
    // 11.csv" comes first, "mru 2.xml" last, and "mru 1.xml" has dropped out. The extensions come
    // from the wizard, since the names given have none.
    for (int i = 1; i <= 11; ++i) finish(i, i == 11 ? TfrmExportWizard::efCSV : TfrmExportWizard::efXML);
    const QStringList recent = SplitDelimitedText(ini->ReadString(QStringLiteral("ExportWizard"), QStringLiteral("edtSource"), QString()));
    ASSERT_EQ(recent.size(), 10);
    EXPECT_EQ(recent.first(), Out + QStringLiteral("/mru 11.csv"));
    EXPECT_EQ(recent.last(), Out + QStringLiteral("/mru 2.xml"));
    EXPECT_EQ(ini->ReadInteger(QStringLiteral("ExportWizard"), QStringLiteral("cbFormat"), -1), 1);
    // The next run offers them and starts with the format used last.
    {
        TExchangeGrantScope grant(View(), TExchangeGrant::Export);
        OnModal<TfrmExportWizard>([&](TfrmExportWizard* w) {
            EXPECT_EQ(w->edtSource->count(), 10);
            EXPECT_EQ(w->edtSource->itemText(0), recent.first());
            EXPECT_EQ(w->Format(), int(TfrmExportWizard::efCSV));
            // The target offered is built from the database's name, fixture.frld, and the
            // extension of the remembered format, not from the list of recent files.
            EXPECT_TRUE(w->Target().endsWith(QStringLiteral("fixture_export.csv")));
            Asked.clear();
            Answer = mrNo;
            w->btnCancel->click();
            EXPECT_EQ(Asked, QStringList{QStringLiteral("Are you sure you want to quit the Wizard?")});
            EXPECT_TRUE(w->isVisible()) << "No keeps the wizard";
            // The second Cancel needs a Yes; without it the modal dialog would stay open and the
            // call would not return.
            Answer = mrYes;
            w->btnCancel->click();
        });
        EXPECT_FALSE(ExecuteExportWizard(View(), &Db()->Passwords()));
    }
    // With "StoreMRU" off nothing is stored.
    Options().StoreMRU = false;
    // Emptied first, so that anything stored by the next run would show up.
    ini->WriteString(QStringLiteral("ExportWizard"), QStringLiteral("edtSource"), QString());
    finish(12, TfrmExportWizard::efHTML);
    EXPECT_TRUE(ini->ReadString(QStringLiteral("ExportWizard"), QStringLiteral("edtSource"), QString()).isEmpty());
    // Still the number of the CSV run although HTML was exported last, so the option covers the
    // format as well as the list of targets.
    EXPECT_EQ(ini->ReadInteger(QStringLiteral("ExportWizard"), QStringLiteral("cbFormat"), -1), 1);
}

} // namespace
