// The printed report: its PDF read back as text, the order of folders, entries and rows, the
// coalescing of changes, the preview's zoom, and the print road.
#include "ExportFixture.h"

#include "exchange/forms/flExportWriters.h"
#include "model/flPassFileIO.h"
#include "services/flTheme.h"
#include "services/flUtilities.h"
#include "tests/support/LanguageChecks.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QTest>
#include <QPrinter>
#include <QSpinBox>

namespace {


// Lines without their layout blanks.
QStringList Squeezed(const QString& text)
{
    // Text taken from a PDF is padded to imitate its layout. simplified() trims a line and turns
    // each run of blanks into one, so "User name:     anna" becomes "User name: anna". Empty lines
    // are dropped, so an index counts lines with text only.
    QStringList out;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString s = line.simplified();
        if (!s.isEmpty()) out << s;
    }
    return out;
}

// Index of the first line at or after from that contains the text, else -1.
int Find(const QStringList& lines, const QString& text, int from = 0)
{
    // A start at or behind the end skips the loop and gives -1, so callers can pass the last hit
    // plus one without a check.
    for (int i = from; i < lines.size(); ++i)
        if (lines[i].contains(text)) return i;
    return -1;
}

// Compares whole lines, because one folder caption is contained in another: a search for "\Bank"
// with Find would also stop at "\Bank\Cards".
int FindExact(const QStringList& lines, const QString& text, int from = 0)
{
    for (int i = from; i < lines.size(); ++i)
        if (lines[i] == text) return i;
    return -1;
}

class ReportTest : public ExportTest {
protected:
    void SetUp() override
    {
        // The base class goes first: it provides the database, the view and the output folder used
        // below.
        ExportTest::SetUp();
        ASSERT_NE(Open(QStringLiteral("report.frld"), 0), nullptr);
        // F holds pointers into the open database. Tests change entries through them before they
        // open a report, so the changes are part of its layout.
        F = BuildExportFixture(*this, *Db());
        View()->BuildTree();
        SelectFolder(&Db()->Passwords());
    }
    // Opens the report for the collection with a grant, runs the action, writes its PDF and
    // returns the PDF's text.
    QString Report(std::function<void(TfrmHTMLReport*)> action, TInfo2Items* collection = nullptr,
                   std::function<void()> open = {})
    {
        // The running number gives each report of a test its own file, so a second run, say in
        // another language, can't be mistaken for the first.
        const QString pdf = Out + QStringLiteral("/report %1.pdf").arg(++Count);
        TfrmHTMLReport::PdfFileDialogProbe() = [pdf](QWidget*, const QString&) { return pdf; };
        // The action runs first, then the layout is made at once instead of waiting for the timer,
        // and only then is the PDF written. In another order the file would show the settings from
        // before the action.
        OnModal<TfrmHTMLReport>([=](TfrmHTMLReport* r) {
            if (action) action(r);
            r->GeneratePrintOut(r->GetPrintCollection());
            r->acExport->trigger();
            r->reject();
        });
        TExchangeGrantScope grant(View(), TExchangeGrant::Print);
        // A caller can open the report another way, as the favourites test does; collection is
        // then not used.
        if (open)
            open();
        else
            ExecutePrintEntries(collection ? collection : &Db()->Passwords());
        EXPECT_EQ(FileMode(pdf), 0600);
        // value() gives an empty string for an index outside the list, so when nothing was opened
        // this comparison fails instead of reading at -1.
        EXPECT_EQ(Opened.value(Opened.size() - 1), pdf) << "opened with the desktop's handler";
        return PdfText(pdf);
    }
    TExportFixture F;
    int Count = 0;
};

TEST_F(ReportTest, PdfHasTitleHeaderFooterFolderCaptionsAndRowsInOrder)
{
    Options().PrintTitle = QStringLiteral("Household report");
    const QString text = Report({});
    const QStringList lines = Squeezed(text);
    ASSERT_FALSE(lines.isEmpty()) << "pdftotext read nothing";
    // The text read back is the text shown: letters, no ligature glyphs ("fi" in "modified").
    for (QChar c : text) ASSERT_FALSE(c.unicode() >= 0xFB00 && c.unicode() <= 0xFB06) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Last modified:"))) << text.toStdString();
    // Header: today's date left, the program right; footer: the database and the page count.
    EXPECT_TRUE(lines[0].startsWith(QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat)))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QApplication::applicationName()));
    EXPECT_EQ(Find(lines, QStringLiteral("Household report")), 1);
    const int footer = Find(lines, QStringLiteral("Page 1 of "));
    ASSERT_GT(footer, 0);
    EXPECT_TRUE(lines[footer].startsWith(View()->CurrentFile().DisplayFileName)) << lines[footer].toStdString();
    // Folders sort before entries, so the sub-folder's section comes first; a folder's caption
    // stands before its first printed entry.
    const QString root = GetRootFolderName();
    const int cards = FindExact(lines, root + QStringLiteral("\\Bank\\Cards"));
    const int visa = Find(lines, QStringLiteral("Visa"));
    const int bank = FindExact(lines, root + QStringLiteral("\\Bank"));
    const int account = Find(lines, QStringLiteral("Current account"));
    // A missing text gives -1 and breaks the chain as well, so this one condition covers both
    // presence and order.
    ASSERT_TRUE(cards > 1 && visa > cards && bank > visa && account > bank) << text.toStdString();
    EXPECT_EQ(FindExact(lines, root), -1) << "the top folder has no caption";
    // The rows of an entry in their order.
    const QStringList rows = {QStringLiteral("Type:"), QStringLiteral("User name: anna"), QStringLiteral("Password: p;w\"1"),
                              QStringLiteral("URL: https://bank.example"), QStringLiteral("Last modified:"),
                              QStringLiteral("Expiry date:"), QStringLiteral("Importance: High"),
                              QStringLiteral("Comments: line one"), QStringLiteral("line two"),
                              QStringLiteral("Category: Finance"), QStringLiteral("Tags: money"),
                              QStringLiteral("Author: Anna"), QStringLiteral("PIN: 1234"),
                              QStringLiteral("TAN #1: 111111"), QStringLiteral("TAN #2: 222222"),
                              QStringLiteral("Attachment: statement.pdf")};
    // The search starts at the account's own line, so equal rows of the entry printed before it
    // don't count. The position moves on only after a hit; one missing row is then reported
    // without making the following ones fail too.
    int at = account;
    for (const QString& row : rows) {
        const int next = Find(lines, row, at + 1);
        EXPECT_GT(next, at) << row.toStdString() << "\n" << text.toStdString();
        if (next > at) at = next;
    }
    // A used TAN carries its amount and use date.
    const QString used = QLocale::system().toString(QDate(2024, 3, 4), QLocale::ShortFormat);
    const int tan2 = Find(lines, QStringLiteral("TAN #2: 222222"));
    ASSERT_GT(tan2, 0);
    EXPECT_TRUE(lines[tan2].contains(QStringLiteral("12.50"))) << lines[tan2].toStdString();
    EXPECT_TRUE(lines[tan2].endsWith(QStringLiteral(" - ") + used)) << lines[tan2].toStdString();
    // No entry without password row for an entry without password; the second-password entry
    // is listed (it may be read) without its password.
    EXPECT_EQ(Find(lines, QStringLiteral("hidden")), -1);
    EXPECT_GT(Find(lines, QStringLiteral("Password: Ключ-пароль")), 0);
    // Exactly one line stands between the description and the password. If both were missing, -1
    // would be compared with 1 and the check would still fail.
    EXPECT_EQ(Find(lines, QStringLiteral("Password: pw")), Find(lines, QStringLiteral("Blanks")) + 2);
}

// The report is read by people: its dates and amounts in the chosen language's conventions, and a
// custom date field as a date, never its day number.
TEST_F(ReportTest, DatesAmountsAndDateFieldsPrintAsTheLanguageWritesThem)
{
    TPswField* renewal = F.Account->Fields().Add();
    renewal->SetName(QStringLiteral("Renewal"));
    renewal->SetType_(ftDate);
    // Dates are counted in days from 30 December 1899, so 16 December 2026 is stored as the text
    // "46372". That number must not turn up in the report.
    const QString dayNumber = QString::number(qint64(fl::EncodeDate(2026, 12, 16)));
    renewal->SetValue(dayNumber);
    // Today is a date format, because the expected text depends on the day of the run. The other
    // columns are finished texts for fixed dates.
    const struct {
        int Language;
        const char* Today;
        const char* Changed;
        const char* Used;
        const char* Renewal;
    } cases[] = {{langGerman, "dd.MM.yy", "23.11.24", "04.03.24", "16.12.26"},
                 {langFrench, "dd/MM/yyyy", "23/11/2024", "04/03/2024", "16/12/2026"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Language);
        const fl::test::TLanguageScope scope(c.Language);
        const QStringList lines = Squeezed(Report({}));
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines[0].startsWith(QDate::currentDate().toString(QString::fromLatin1(c.Today)))) << lines[0].toStdString();
        // The leading ": " ties the date to a row with a label, so a date standing alone elsewhere
        // does not count.
        EXPECT_GT(Find(lines, QStringLiteral(": ") + QString::fromUtf8(c.Changed)), 0) << lines.join('\n').toStdString();
        EXPECT_GT(Find(lines, QStringLiteral("Renewal: ") + QString::fromUtf8(c.Renewal)), 0) << lines.join('\n').toStdString();
        EXPECT_EQ(Find(lines, dayNumber), -1);
        const int tan2 = Find(lines, QStringLiteral("TAN #2: 222222"));
        ASSERT_GT(tan2, 0);
        EXPECT_TRUE(lines[tan2].contains(QStringLiteral("12,50"))) << lines[tan2].toStdString();
        EXPECT_TRUE(lines[tan2].endsWith(QStringLiteral(" - ") + QString::fromUtf8(c.Used))) << lines[tan2].toStdString();
    }
}

// "Export to PDF" offers a name in the user's documents folder (else the home folder), never
// in the working folder, which may be the program's own.
TEST_F(ReportTest, PdfFileIsOfferedWhereTheUserKeepsDocuments)
{
    const QString home = QDir::homePath();
    // Were both folders the same, a name offered in the working folder would look right, so the
    // test needs them to differ.
    ASSERT_NE(QDir::cleanPath(home), QDir::cleanPath(QDir::currentPath()));
    const QString documents = home + QStringLiteral("/Documents");
    // Removes the folder with all its contents, so the home folder must be one made for the tests.
    // A folder that doesn't exist counts as success.
    ASSERT_TRUE(QDir(documents).removeRecursively());
    QStringList offered;
    TfrmHTMLReport::PdfFileDialogProbe() = [&](QWidget*, const QString& suggested) {
        offered << suggested;
        return QString(); // cancelled: nothing written
    };
    // The first run has no Documents folder and must fall back to the home folder; the second
    // creates it and must be offered a name inside.
    for (int run = 0; run < 2; ++run) {
        if (run == 1) { ASSERT_TRUE(QDir().mkpath(documents)); }
        OnModal<TfrmHTMLReport>([](TfrmHTMLReport* r) {
            r->acExport->trigger();
            r->reject();
        });
        TExchangeGrantScope grant(View(), TExchangeGrant::Print);
        ExecutePrintEntries(&Db()->Passwords());
    }
    ASSERT_EQ(offered.size(), 2);
    const QString name = GetFolderName(Db()->Passwords()) + QStringLiteral(".pdf");
    EXPECT_EQ(offered[0], home + QLatin1Char('/') + name);
    EXPECT_EQ(offered[1], documents + QLatin1Char('/') + name);
    // A cancelled dialog writes no file, so nothing may be handed to the desktop either.
    EXPECT_TRUE(Opened.isEmpty());
}

TEST_F(ReportTest, UncheckedFieldsAreAbsentAndDescendingPutsFoldersAfterEntries)
{
    const QString text = Report([](TfrmHTMLReport* r) {
        r->ckboxPass->setChecked(false);
        r->ckboxTANs->setChecked(false);
        r->ckboxUrl->setChecked(false);
        r->chkPrintDateTime->setChecked(false);
        r->chkPrintAppName->setChecked(false);
        r->cbSortColumn->setCurrentIndex(0);
        // Index 1 is descending, kept in the options as -1 and checked at the end of the test.
        r->cbSortOrder->setCurrentIndex(1);
    });
    const QStringList lines = Squeezed(text);
    EXPECT_EQ(Find(lines, QStringLiteral("Password:")), -1);
    EXPECT_EQ(Find(lines, QStringLiteral("TAN #")), -1);
    EXPECT_EQ(Find(lines, QStringLiteral("URL:")), -1);
    for (const QString& line : lines) EXPECT_FALSE(line.endsWith(QApplication::applicationName())) << line.toStdString();
    // Descending by description: "東京 Zürich", "Link", "Blanks" (entries) before the folder Bank.
    const int link = Find(lines, QStringLiteral("Link"));
    const int blanks = Find(lines, QStringLiteral("Blanks"));
    const int bank = FindExact(lines, GetRootFolderName() + QStringLiteral("\\Bank"));
    EXPECT_TRUE(link >= 0 && blanks > link && bank > blanks) << text.toStdString();
    // The rule holds on each level: the entries of Bank come before its sub-folder Cards, so the
    // captions stand in the reverse of their ascending order.
    EXPECT_GT(FindExact(lines, GetRootFolderName() + QStringLiteral("\\Bank\\Cards")), bank);
    EXPECT_EQ(Options().PrintSortOrder, -1);
    EXPECT_EQ(Options().PrintSortColumn, 0);
}

TEST_F(ReportTest, FavouritesOnlyTeamViewerPartnerIdAndIdentityOrder)
{
    TInfo2Item* tv = Db()->Passwords().AddEntry(icTeamViewer);
    tv->SetID(QStringLiteral("Remote desk"));
    tv->SetURL(QStringLiteral("123 456 789"));
    tv->SetPass(QStringLiteral("tvpass"));
    Db()->AddToIndex(tv);
    TInfo2Item* id = Db()->Passwords().AddEntry(icIdentity);
    id->SetID(QStringLiteral("Me"));
    Db()->AddToIndex(id);
    // Each field gets its own number as its value, with two digits: "v1" would also be found in
    // "v10", while "v01" is not. Field 13 stays empty and is missing from the expected order
    // below. The test of Count() keeps the loop within the fields there are.
    for (int i = 0; i < id->Fields().Count() && i < 17; ++i)
        if (i != 13) id->Fields()[i]->SetValue(QStringLiteral("v%1").arg(i, 2, 10, QLatin1Char('0')));
    // The last fingerprint belongs to no entry; such a leftover must not disturb the report.
    Db()->Favorites = {tv->FingerPrint(), id->FingerPrint(), QStringLiteral("gone")};
    View()->BuildTree();
    // The partner ID is kept in the URL property but is a row of its own, so it must be printed
    // although the URL box is unchecked.
    const QString text = Report([](TfrmHTMLReport* r) { r->ckboxUrl->setChecked(false); }, nullptr,
                                [this] { ExecutePrintFavorites(View()); });
    const QStringList lines = Squeezed(text);
    EXPECT_EQ(Find(lines, QStringLiteral("Current account")), -1) << "only favourites";
    EXPECT_GT(Find(lines, QStringLiteral("Partner ID: 123 456 789")), 0) << text.toStdString();
    // The house number (16) follows address 1 (5).
    const int order[] = {0, 2, 3, 1, 4, 5, 16, 6, 9, 7, 8, 10, 11, 14, 15, 12};
    int at = FindExact(lines, QStringLiteral("Me"));
    ASSERT_GT(at, 0);
    // As in the test of the rows above, each value is sought behind the last one found, so a wrong
    // order shows and a single gap is reported once.
    for (int pos : order) {
        const QString v = QStringLiteral("v%1").arg(pos, 2, 10, QLatin1Char('0'));
        const int next = Find(lines, v, at + 1);
        EXPECT_GT(next, at) << v.toStdString();
        if (next > at) at = next;
    }
}

TEST_F(ReportTest, ChineseJapaneseAndCyrillicTextPrints)
{
    // The characters can be read back only if the PDF maps its glyphs to text, so this checks more
    // than that something was drawn.
    const QStringList lines = Squeezed(Report({}));
    EXPECT_GT(FindExact(lines, QStringLiteral("東京 Zürich")), 0);
    EXPECT_GT(Find(lines, QStringLiteral("Password: 密码パス")), 0);
    EXPECT_GT(Find(lines, QStringLiteral("Password: Ключ-пароль")), 0);
}

// The entry list's view styles from its menu, and the header's sort by description.
TEST_F(ReportTest, EntryListViewStylesAndHeaderSort)
{
    // The default locale is shared by the whole process. It is kept here, set to a fixed one so
    // that the sort order doesn't depend on the machine, and put back as soon as the dialog has
    // closed.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TInfo2Item* fruit = Db()->Passwords().Add();
    fruit->SetIsGroup(true);
    fruit->SetID(QStringLiteral("Fruit"));
    Db()->AddToIndex(fruit);
    // Code-point order would put the umlaut last and "Apple" before "apple".
    for (const char* name : {"zebra", "Äpfel", "Apple", "banana", "apple"}) {
        TInfo2Item* e = fruit->SubItems().AddEntry(icPassword);
        e->SetID(QString::fromUtf8(name));
        Db()->AddToIndex(e);
    }
    View()->BuildTree();
    TExchangeGrantScope grant(View(), TExchangeGrant::Print);
    QStringList ascending, descending, captions;
    // The flags start with the opposite of what is expected below, so the test fails if the
    // callback never runs.
    bool detailsHeader = false, iconsHeader = true;
    int checkedAfterSort = 0;
    OnModal<TfrmHTMLReport>([&](TfrmHTMLReport* r) {
        for (QAction* a : r->lvPasswords->actions())
            if (!a->isSeparator()) captions << a->text();
        EXPECT_EQ(r->ListStyle(), TfrmHTMLReport::lsDetails);
        detailsHeader = r->hdrPasswords->isVisible();
        EXPECT_EQ(r->hdrPasswords->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
        r->acListStyle[TfrmHTMLReport::lsIcons]->trigger();
        EXPECT_EQ(r->lvPasswords->viewMode(), QListView::IconMode);
        iconsHeader = r->hdrPasswords->isVisible();
        // Going through all four styles shows that the check marks exclude each other, not just
        // that the chosen one is set.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(r->acListStyle[i]->isChecked(), i == TfrmHTMLReport::lsIcons) << i;
        r->acListStyle[TfrmHTMLReport::lsList]->trigger();
        EXPECT_EQ(r->lvPasswords->viewMode(), QListView::ListMode);
        EXPECT_EQ(r->lvPasswords->flow(), QListView::TopToBottom);
        EXPECT_TRUE(r->lvPasswords->isWrapping());
        r->acListStyle[TfrmHTMLReport::lsDetails]->trigger();
        EXPECT_FALSE(r->lvPasswords->isWrapping());
        // Before the first sort the entries stand in the order they were added, so row 0 is
        // "zebra". The descending sort brings it back to row 0, where its missing check mark is
        // looked for again.
        r->lvPasswords->item(0)->setCheckState(Qt::Unchecked); // "zebra"
        auto names = [r] {
            QStringList out;
            for (int i = 0; i < r->lvPasswords->count(); ++i) out << r->lvPasswords->item(i)->text();
            return out;
        };
        // A point 10 pixels inside the first section stays clear of its left edge, where a press
        // could start a resize instead of a sort.
        const QPoint middle(r->hdrPasswords->sectionViewportPosition(0) + 10, r->hdrPasswords->height() / 2);
        QTest::mouseClick(r->hdrPasswords->viewport(), Qt::LeftButton, {}, middle);
        ascending = names();
        // The second click on the same section reverses the order.
        QTest::mouseClick(r->hdrPasswords->viewport(), Qt::LeftButton, {}, middle);
        descending = names();
        for (int i = 0; i < r->lvPasswords->count(); ++i)
            if (r->lvPasswords->item(i)->checkState() == Qt::Checked) ++checkedAfterSort;
        EXPECT_EQ(r->lvPasswords->item(0)->checkState(), Qt::Unchecked) << "the check stays with its entry";
        r->reject();
    });
    ExecutePrintEntries(&fruit->SubItems());
    QLocale::setDefault(before);
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Check All"), QStringLiteral("Uncheck All"),
                                     QStringLiteral("Invert Selection"), QStringLiteral("Icons"),
                                     QStringLiteral("Small Icons"), QStringLiteral("List"), QStringLiteral("Details")}));
    EXPECT_TRUE(detailsHeader);
    EXPECT_FALSE(iconsHeader);
    // The umlaut sorts like its base letter, so "Äpfel" comes first because "apf" stands before
    // "app". Words that differ only in case have the lower-case one first. Descending must be the
    // exact reverse, including this pair.
    EXPECT_EQ(ascending, (QStringList{QStringLiteral("Äpfel"), QStringLiteral("apple"), QStringLiteral("Apple"),
                                      QStringLiteral("banana"), QStringLiteral("zebra")}));
    EXPECT_EQ(descending, (QStringList{QStringLiteral("zebra"), QStringLiteral("banana"), QStringLiteral("Apple"),
                                       QStringLiteral("apple"), QStringLiteral("Äpfel")}));
    // Five entries less the one unchecked before sorting: a sort that set the marks anew would
    // give 5.
    EXPECT_EQ(checkedAfterSort, 4);
}

TEST_F(ReportTest, EntryItemsCarryTheirHiddenDetailTexts)
{
    TInfo2Item* work = Db()->Passwords().Add();
    work->SetIsGroup(true);
    work->SetID(QStringLiteral("Work"));
    Db()->AddToIndex(work);
    TInfo2Item* mail = work->SubItems().Add();
    mail->SetIsGroup(true);
    mail->SetID(QStringLiteral("Mail"));
    Db()->AddToIndex(mail);
    const TDateTime changed = fl::EncodeDateTime(2024, 5, 6, 14, 7, 9);
    const TDateTime past = fl::EncodeDateTime(2020, 1, 2, 0, 0, 0);
    const TDateTime future = fl::EncodeDateTime(2099, 3, 4, 0, 0, 0);
    // Makes an entry whose login and URL contain its name, so a detail text shown with the wrong
    // entry is noticed. All of them share the date of change; only kind, expiry and folder differ.
    auto add = [&](TInfo2Items& list, const char* name, TInfoClass kind, TDateTime expiry) {
        TInfo2Item* e = list.AddEntry(kind);
        e->SetID(QString::fromUtf8(name));
        e->SetLogin(QStringLiteral("user of ") + QString::fromUtf8(name));
        e->SetURL(QStringLiteral("https://%1.example").arg(QString::fromUtf8(name)));
        e->SetCDate(changed);
        e->SetEDate(expiry);
        Db()->AddToIndex(e);
        return e;
    };
    TInfo2Item* top = add(Db()->Passwords(), "top", icPassword, double(kNoDate));
    add(work->SubItems(), "expired", icPassword, past);
    add(mail->SubItems(), "later", icRDP, future);
    View()->BuildTree();
    const auto day = [](TDateTime d) {
        return QLocale::system().toString(fl::DateTimeToQDateTime(d).date(), QLocale::ShortFormat);
    };
    const QString root = GetRootFolderName();
    // The texts stand in a fixed order: kind, date of change, expiry, login, URL and folder path.
    // An entry directly under the root has the root's name with a closing backslash; deeper paths
    // end without one.
    const QMap<QString, QStringList> expected{
        {QStringLiteral("top"),
         {InfoClassToStr(icPassword), DateTimeToDisplayStr(changed), QStringLiteral("None"), QStringLiteral("user of top"),
          QStringLiteral("https://top.example"), root + QStringLiteral("\\")}},
        {QStringLiteral("expired"),
         {InfoClassToStr(icPassword), DateTimeToDisplayStr(changed), QStringLiteral("EXPIRED ON ") + day(past),
          QStringLiteral("user of expired"), QStringLiteral("https://expired.example"), root + QStringLiteral("\\Work")}},
        {QStringLiteral("later"),
         {InfoClassToStr(icRDP), DateTimeToDisplayStr(changed), day(future), QStringLiteral("user of later"),
          QStringLiteral("https://later.example"), root + QStringLiteral("\\Work\\Mail")}},
    };
    TExchangeGrantScope grant(View(), TExchangeGrant::Print);
    QMap<QString, QStringList> listed;
    OnModal<TfrmHTMLReport>([&](TfrmHTMLReport* r) {
        for (int i = 0; i < r->lvPasswords->count(); ++i) {
            const QListWidgetItem* item = r->lvPasswords->item(i);
            listed[item->text()] = item->data(TfrmHTMLReport::DetailTextsRole).toStringList();
        }
        r->reject();
    });
    // Only one entry is passed as the selection, yet all three are expected in the list, so the
    // list has to offer entries beyond the selection.
    ExecutePrintSelectedEntries({top});
    // Goes through the expected entries and not the listed ones, since the fixture's own entries
    // are in the database too.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(listed.value(it.key()), it.value()) << qPrintable(it.key());
    // Were both kinds worded alike, the comparison above could not tell a wrong kind from the
    // right one.
    EXPECT_NE(InfoClassToStr(icPassword), InfoClassToStr(icRDP));
}

TEST_F(ReportTest, ThreeQuickMarginChangesLayOutOnceAndZoomSteps)
{
    TExchangeGrantScope grant(View(), TExchangeGrant::Print);
    OnModal<TfrmHTMLReport>([](TfrmHTMLReport* r) {
        // Layouts are counted from here, so the one made on opening the dialog doesn't matter.
        const int before = r->Report().LayoutCount();
        r->seLeft->setValue(30);
        r->seLeft->setValue(31);
        r->seLeft->setValue(32);
        EXPECT_EQ(r->Report().LayoutCount(), before);
        QElapsedTimer wait;
        wait.start();
        // The timer can fire only while events are handled. The loop ends with the first new
        // layout, or after a minute, so a layout that never comes fails the test and doesn't hang
        // it.
        while (r->Report().LayoutCount() == before && wait.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        EXPECT_EQ(r->Report().LayoutCount(), before + 1);
        // An inactive timer means no second layout is waiting, so the count of one is final.
        EXPECT_FALSE(r->TimerGenerate->isActive());
        // Zoom: steps of 25 within 25..200, the button text with a leading blank under 100.
        r->SetZoom(60);
        r->ZoomIn();
        EXPECT_EQ(r->Zoom(), 75);
        EXPECT_EQ(r->btnZoom->text(), QStringLiteral(" 75 %"));
        r->SetZoom(190);
        r->ZoomIn();
        EXPECT_EQ(r->Zoom(), 200);
        EXPECT_FALSE(r->acZoomIn->isEnabled());
        EXPECT_EQ(r->btnZoom->text(), QStringLiteral("200 %"));
        r->SetZoom(40);
        r->ZoomOut();
        EXPECT_EQ(r->Zoom(), 25);
        EXPECT_FALSE(r->acZoomOut->isEnabled());
        r->SetZoom(100);
        r->ZoomOut();
        EXPECT_EQ(r->Zoom(), 75);
        r->reject();
    });
    ExecutePrintEntries(&Db()->Passwords());
    // The dialog was closed with reject, so the settings are kept on that way too, and with the
    // last of the three values.
    EXPECT_EQ(Options().PrintLeft, 32) << "kept when the dialog closes";
}

// The report is printed on paper: its fonts start black in the dark theme too, and their samples
// show them on white.
TEST_F(ReportTest, FontColoursStartBlackUnderTheDarkTheme)
{
    // The theme applies to the whole program, so the one in use is remembered and put back after
    // the dialog has closed.
    const bool dark = ActiveStyleName() == DarkStyleName;
    ApplyTheme(2);
    TExchangeGrantScope grant(View(), TExchangeGrant::Print);
    QList<QColor> text, paper;
    OnModal<TfrmHTMLReport>([&](TfrmHTMLReport* r) {
        for (QLabel* l : {r->pnlTitle, r->pnlGroups, r->pnlEntries}) {
            text << l->palette().color(QPalette::WindowText);
            paper << l->palette().color(QPalette::Window);
        }
        r->reject();
    });
    ExecutePrintEntries(&Db()->Passwords());
    ApplyTheme(dark ? 2 : 1);
    EXPECT_EQ(text, (QList<QColor>{Qt::black, Qt::black, Qt::black}));
    EXPECT_EQ(paper, (QList<QColor>{Qt::white, Qt::white, Qt::white}));
    // Black is kept as 0. The default of -1 can't be confused with it, so a key that was never
    // written fails the check.
    EXPECT_EQ(OptionsIniFile()->ReadInteger(QStringLiteral("PrintLayout"), QStringLiteral("pnlEntries.Color"), -1), 0);
}

TEST_F(ReportTest, FontsAreKeptUnderSevenKeysEach)
{
    TExchangeGrantScope grant(View(), TExchangeGrant::Print);
    // Takes the place of the font dialog: it changes the font it was given and returns true, as if
    // the user had accepted.
    TfrmHTMLReport::FontDialogProbe() = [](QWidget*, QFont& f) {
        f = QFont(QStringLiteral("DejaVu Sans Mono"), 14);
        f.setItalic(true);
        return true;
    };
    OnModal<TfrmHTMLReport>([](TfrmHTMLReport* r) {
        r->FontLabelClick(r->pnlGroups);
        // A new font only starts the timer. The dialog closes right after this, and the font must
        // be kept all the same.
        EXPECT_TRUE(r->TimerGenerate->isActive());
        r->reject();
    });
    ExecutePrintEntries(&Db()->Passwords());
    TFLIniFile* ini = OptionsIniFile();
    EXPECT_EQ(ini->ReadString(QStringLiteral("PrintLayout"), QStringLiteral("pnlGroups.Name"), QString()),
              QStringLiteral("DejaVu Sans Mono"));
    // The default of 0 is not the expected size, so a missing key can't pass.
    EXPECT_EQ(ini->ReadInteger(QStringLiteral("PrintLayout"), QStringLiteral("pnlGroups.Size"), 0), 14);
    EXPECT_TRUE(ini->ReadBool(QStringLiteral("PrintLayout"), QStringLiteral("pnlGroups.Italic"), false));
    // The probe sets no values for these four, so only their presence is checked. With name, size
    // and italic they make up the seven keys.
    for (const char* key : {".Color", ".Bold", ".Underline", ".StrikeOut"})
        EXPECT_TRUE(ini->ValueExists(QStringLiteral("PrintLayout"), QStringLiteral("pnlGroups") + QLatin1String(key)));
}

} // namespace

// An entry imported without dates (0) shows no date anywhere: not in the printed report, the text,
// HTML or CSV export, nor in the report's entry list.
TEST_F(ReportTest, AnEntryWithoutDatesShowsNoDate)
{
    // 0 is a real day to the date functions, 30 December 1899, and would be printed as such by
    // code that formats it without asking first.
    F.Visa->SetCDate(0);
    F.Visa->SetEDate(0);
    F.Visa->SetLastAccessed(0);
    const QString zero = QLocale::system().toString(QDate(1899, 12, 30), QLocale::ShortFormat);
    // Looks for the zero date in three spellings. The year in full catches most formats; the other
    // two catch a two-digit year, in year-month-day order and in the system's short format, where
    // "1899" would not appear.
    const auto noZeroDate = [&](const QString& text) {
        return !text.contains(QStringLiteral("1899")) && !text.contains(QStringLiteral("99-12-30")) &&
               !text.contains(zero);
    };
    const auto written = WrittenText;
    TCsvOptions csv;
    // Field numbers and captions run side by side: 1 is the description, 4 the date of change, 5
    // the expiry.
    csv.Fields = {1, 4, 5};
    csv.Captions = {QStringLiteral("Description"), QStringLiteral("Modified"), QStringLiteral("Expires on")};
    const std::pair<const char*, QString> outputs[] = {
        {"text", written([&](QIODevice& d) { WriteText(d, Db()->Passwords(), TExportScope{}, TTextOptions{}); })},
        {"html", written([&](QIODevice& d) { WriteHTML(d, Db()->Passwords(), TExportScope{}, THtmlOptions{}); })},
        {"csv", written([&](QIODevice& d) { WriteCSV(d, Db()->Passwords(), TExportScope{}, csv); })},
        {"pdf", Report({})},
    };
    for (const auto& [name, text] : outputs) {
        SCOPED_TRACE(name);
        // The entry must be in the output at all; an empty text would also be free of zero dates.
        EXPECT_TRUE(text.contains(QStringLiteral("Visa"))) << text.toStdString();
        EXPECT_TRUE(noZeroDate(text)) << text.toStdString();
    }
    // The CSV row holds the description and two empty dates.
    EXPECT_TRUE(outputs[2].second.contains(QStringLiteral("Visa;;\r\n"))) << outputs[2].second.toStdString();
    // Entries that have a date still show it.
    EXPECT_TRUE(outputs[3].second.contains(QLocale::system().toString(QDate(2024, 11, 23), QLocale::ShortFormat)));
    // These two functions supply the date texts of the report's entry list, so the list is covered
    // without opening the dialog again.
    EXPECT_TRUE(noZeroDate(ExpiryDateToStr(*F.Visa)));
    EXPECT_TRUE(noZeroDate(DateTimeToDisplayStr(F.Visa->CDate())));
}
