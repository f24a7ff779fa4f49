// The import wizard through the view's Import command on a real database.
#include "../views/ToolsEnv.h"

#include "exchange/flFormatSettings.h"
#include "exchange/forms/flImportWizard.h"
#include "model/FileFunctions.h"
#include "model/flAccessRights.h"
#include "model/flCollectionXml.h"
#include "model/flFields.h"
#include "model/flProtectedValues.h"
#include "shell/login/flPasswordPrompt.h"
#include "../support/LanguageChecks.h"
#include "../support/OnModal.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

namespace {

// The prompt blocks itself for a while after a failure: Cancel as soon as it takes input again.
void CancelOnceItTakesInput(TfrmPasswordFilePrompt* p)
{
    // The prompt may be deleted between two ticks; the guarded pointer is then null and the poll
    // ends instead of touching a dead object.
    QPointer<TfrmPasswordFilePrompt> still(p);
    // The timer outlives this function, so it belongs to the application and deletes itself once
    // the prompt is gone.
    auto* poll = new QTimer(qApp);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [still, poll] {
        if (!still || !still->isVisible()) {
            // The lambda runs inside the timer's own signal, so the timer may only be deleted
            // later, from the event loop.
            poll->deleteLater();
            poll->stop();
        } else if (still->isEnabled()) {
            // The poll is not stopped here: the next tick finds the prompt hidden and ends it, or
            // clicks again if the prompt is still up.
            still->btnCancel->click();
        }
    });
    poll->start();
}

// Answers the wizard's open dialog as a user does: the filter at its place in the dialog's list,
// the file's name typed into the name box, Open. (selectFile leaves a name box that has the
// focus alone; Open then has no file and the dialog waits for ever.) The dialog's folder when it
// came up goes to startedIn.
void AnswerOpenDialog(int filter, const QString& file, QString* startedIn = nullptr)
{
    // The lambda runs after this function has returned, once the dialog is up, so it captures by
    // copy. What startedIn points to must live until the dialog has closed.
    OnModal<QFileDialog>([=](QFileDialog* d) {
        if (startedIn) *startedIn = d->directory().absolutePath();
        d->selectNameFilter(d->nameFilters().value(filter));
        // This is the object name inside Qt's own dialog; a native dialog of the platform has no
        // such child, and the test then fails with a message instead of waiting.
        auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name) {
            ADD_FAILURE() << "the open dialog has no name box";
            d->reject();
            return;
        }
        name->setText(file);
        static_cast<QDialog*>(d)->accept(); // protected in QFileDialog, public in QDialog
        // Qt keeps the dialog open when it does not accept the name, for example for a file that
        // does not exist. Rejecting it here turns a hang into a failure.
        if (d->isVisible()) {
            ADD_FAILURE() << "the open dialog did not take " << file.toStdString();
            d->reject();
        }
    });
}

QString Data(const char* relative)
{
    return QStringLiteral(FL_TEST_DATA_DIR "/") + QLatin1String(relative);
}

// The path comes back even when the file could not be opened, so such a failure shows only in the
// step that reads it. The file lives as long as dir does.
QString WriteTemp(QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
    return path;
}

// The open database as the program's own XML exchange file, to import back.
QString WriteOwnXml(QTemporaryDir& dir, TInfo2Items& items)
{
    QByteArray own;
    {
        // The inner block ends the buffer's life before own is read.
        QBuffer b(&own);
        b.open(QIODevice::WriteOnly);
        SaveCollectionToXmlFile(b, items);
    }
    return WriteTemp(dir, QStringLiteral("own.xml"), own);
}

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The item at a path of names separated by "|".
TInfo2Item* At(const TInfo2Items& root, const QString& path)
{
    // The level to search next. It becomes null once the item found is no folder, so a path that
    // goes on below an entry gives null. "Privat|Mail" looks for Privat in root, then for Mail
    // among Privat's children.
    const TInfo2Items* list = &root;
    TInfo2Item* found = nullptr;
    for (const QString& part : path.split(QLatin1Char('|'))) {
        // Folders are tried first, so a folder wins over an entry of the same name; entries are
        // then compared by their exact ID.
        found = list ? FindImportFolder(*list, part) : nullptr;
        if (!found && list)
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

// Takes the place of the manager that sends an import to a server: it sends nothing, notes the
// target's fingerprint ("-" without a target) and the number of items, and answers with Accept,
// which a test sets to false for a refusal.
class ImportManager : public ToolManager {
public:
    bool MakeImport(const TCurFile&, TInfo2Items* items, TInfo2Item* group) override
    {
        Calls << QStringLiteral("MakeImport %1 %2").arg(group ? group->FingerPrint() : QStringLiteral("-")).arg(items->Count());
        return Accept;
    }
};

// Drives the real wizard from outside. Import starts the view's command, and the steps a test
// passes in run while the wizard is modal, so they can use its controls directly. Texts of message
// boxes gather in Asked and their captions in Captions; a test clears these itself before the part
// it wants to look at.
class ImportWizardTest : public ToolsTest {
protected:
    void SetUp() override
    {
        ToolsTest::SetUp();
        SetEditingManager(&Importer);
        // Fixed format settings keep the reading of dates and numbers in the samples independent
        // of the machine's locale.
        exch::SetUserFormatSettings(exch::TFormatSettings::Create(QStringLiteral("en-US")));
        Present();
    }
    // Message boxes: their texts and captions recorded, answered with Answer.
    void Present()
    {
        TTaskDialog::SetPresenter([this](TTaskDialog& d) {
            // A box with a title is recorded as "title | text", one without as its text alone; the
            // comparisons with exact texts rely on that.
            Asked << (d.Title.isEmpty() ? d.Text : d.Title + QStringLiteral(" | ") + d.Text);
            Captions << d.Caption;
            return Answer;
        });
    }
    void TearDown() override
    {
        exch::ResetUserFormatSettings();
        ToolsTest::TearDown();
    }
    // The view's Import on a folder, the wizard driven by steps; true when the command ran.
    bool Import(TInfo2Items* folder, std::function<void(TfrmImportWizard*)> steps)
    {
        // Tests add folders straight to the model; the tree has to be rebuilt before such a folder
        // can be selected in it.
        View()->BuildTree();
        SelectFolder(folder);
        bool shown = false;
        OnModal<TfrmImportWizard>([&shown, steps](TfrmImportWizard* w) {
            shown = true;
            steps(w);
            if (w->isVisible()) {
                // A step that failed leaves the wizard open; close it without asking.
                TTaskDialog::SetPresenter([](TTaskDialog&) { return int(mrYes); });
                // Cancel asks whether to quit. With Answer still at mrNo the wizard would stay up
                // and the command would never return, hence the presenter that says Yes.
                w->btnCancel->click();
            }
        });
        // The command returns only when the wizard has closed, which is why the steps may write to
        // locals of the calling test by reference.
        const bool ran = Trigger("acImportList");
        EXPECT_TRUE(shown);
        // Puts the recording presenter back in case the clean-up above replaced it; otherwise
        // later boxes would be answered Yes and leave no trace in Asked.
        Present();
        return ran;
    }
    // Fills the first card without the open dialog. The ifm values serve directly as indexes of
    // the format box.
    static void Choose(TfrmImportWizard* w, int format, const QString& file)
    {
        w->cbFormat->setCurrentIndex(format);
        w->edtSource->setText(file);
    }
    // 0 is the card for format and source, 1 the CSV assignment, 2 the finish card. Formats other
    // than CSV go from 0 straight to 2.
    static int Card(TfrmImportWizard* w) { return w->PageControl->currentIndex(); }
    // Handles pending events before saving. A failed ASSERT leaves only this helper, not the test
    // that called it.
    void Save()
    {
        Pump();
        ASSERT_TRUE(Trigger("acSaveList"));
        ASSERT_FALSE(View()->Modified());
    }
    ImportManager Importer;
    QStringList Captions;
};

} // namespace

// Imports a sample of each listed format into a folder of its own, "F" plus the format's number,
// all in one database. Logins and passwords are compared only after saving and reopening, so the
// check covers the reader and the database's own storage together.
TEST_F(ImportWizardTest, EveryFormatLandsInItsFolderAndSurvivesSaveAndReopen)
{
    ASSERT_NE(Open(QStringLiteral("import.frld"), 1), nullptr);
    const QString path = View()->CurFile.LocalFileName;
    // A null path means that it is enough for something to land; entries of -1 means that the
    // count shown is not compared.
    struct Case {
        int format;
        const char* file;
        const char* path; // below the target folder, "|"-separated
        const char* user;
        const char* pass;
        int entries;
    };
    // Paths are split at "|" only, so "Arbeit/Projekte" is the name of a single folder. Many of
    // the passwords hold a comma, semicolon, quote or angle bracket on purpose, as these are the
    // characters a reader gets wrong.
    const Case cases[] = {
        {ifmKaspersky, "import/kaspersky.xml", "Banking|Karten & Konten|Sparkasse", "jörg.weber", "Sch<ne\"Welt", 7},
        {ifmKeePass, "import/keepass.xml", "Allgemein|Server|Terminal", "admin", "rdp-pass", 4},
        {ifmPasswordSafe, "exchange/passwordsafe.xml", nullptr, nullptr, nullptr, -1},
        {ifmAmP, "import/amp.xml", "Privat|Forum", "", "f0rum", 3},
        {ifmStickyPassword, "exchange/stickypassword.xml", nullptr, nullptr, nullptr, -1},
        {ifm1Password, "import/1password.txt", "Bücherei", "leser", "a=b=c", 2},
        {ifmLastPass, "import/lastpass.csv", "Konto A", "alice", "pw,1", 3},
        {ifmAnyPassword, "exchange/anypassword.csv", "Bank", "jsmith", "p@ss,word", -1},
        {ifmRoboForm, "exchange/roboform.csv", "a|b|Deep", "d", "dp", -1},
        {ifmMSecure, "exchange/msecure.csv", nullptr, nullptr, nullptr, -1},
        {ifmKeeper, "exchange/keeper.csv", nullptr, nullptr, nullptr, -1},
        {ifmDashlane, "exchange/dashlane.csv", nullptr, nullptr, nullptr, -1},
        {ifmPasswordAgent, "exchange/passwordagent.xml", nullptr, nullptr, nullptr, -1},
        {ifmSafeInCloud, "import/safeincloud.xml", "Mein Konto", "kunde1", "b@nk", 5},
        {ifmSplashID, "exchange/splashid.csv", nullptr, nullptr, nullptr, -1},
        {ifmZoho, "import/zoho.csv", "CRM", "crm admin", "c\"r\"m", 2},
        {ifmCustom1, "import/custom1.csv", "Privat|Bücher", "leser", "b,1", 4},
        {ifmMateso, "import/mateso.csv", "Firma|IT|Intranet", "m.maier", "in;tra", 3},
        {ifmCustom2, "import/custom2.csv", "Server|Web01", "root", "r;oot", 4},
        {ifmCustom3, "import/custom3.csv", "Privat|Bank", "konto", "k\"o", 3},
        {ifmBitDefender, "import/bitdefender.csv", "Webshop", "käufer", "s,h;op", 4},
        {ifmBitwarden, "import/bitwarden.json", "Arbeit/Projekte|Git-Server", "dev", "pa\"ss,wo;rd", 4},
        {ifmOwnXML, "import/own.xml", "Privat|Mail", "jörg", "s3cr3t<&>", 2},
    };
    for (const Case& c : cases) {
        // Names such as Privat occur in several samples; a folder per format keeps them from
        // merging into each other.
        TInfo2Item* folder = Folder(Db()->Passwords(), QStringLiteral("F%1").arg(c.format));
        bool finished = false;
        // A failed ASSERT in the steps leaves only the lambda: Import then closes the wizard
        // itself, and finished stays false.
        ASSERT_TRUE(Import(&folder->SubItems(), [&](TfrmImportWizard* w) {
            Choose(w, c.format, Data(c.file));
            EXPECT_TRUE(w->btnNext->isEnabled()) << c.file;
            w->btnNext->click();
            ASSERT_EQ(Card(w), 2) << c.file << " " << J(Asked);
            EXPECT_EQ(w->lblResults->text(), txtImported) << c.file;
            if (c.entries >= 0) {
                EXPECT_EQ(w->lblResults2->text(), QString::number(c.entries)) << c.file;
            }
            // isVisibleTo asks whether the label would show along with the wizard. A result
            // without entries hides it, as the test with bad input checks.
            EXPECT_TRUE(w->lblInsert->isVisibleTo(w)) << c.file;
            EXPECT_EQ(w->btnNext->text(), QStringLiteral("Finish"));
            w->btnNext->click();
            finished = !w->isVisible();
        }));
        EXPECT_TRUE(finished) << c.file;
        EXPECT_TRUE(View()->Modified()) << c.file;
        EXPECT_GT(folder->SubItems().Count(), 0) << c.file;
    }
    Save();
    Reopen(path);
    for (const Case& c : cases) {
        // Looked up by name again, because the items now come from the reopened file and not from
        // the pointers of the first loop.
        TInfo2Item* folder = Top(QStringLiteral("F%1").arg(c.format));
        ASSERT_NE(folder, nullptr) << c.file;
        if (!c.path) continue;
        const TInfo2Item* e = At(folder->SubItems(), QString::fromUtf8(c.path));
        ASSERT_NE(e, nullptr) << c.file << " " << c.path;
        EXPECT_EQ(e->GetLogin(), QString::fromUtf8(c.user)) << c.file;
        EXPECT_EQ(e->GetPass(), QString::fromUtf8(c.pass)) << c.file;
    }
    // Kinds, standard fields, image indexes and dates as read.
    const TInfo2Item* card = At(Top(QStringLiteral("F3"))->SubItems(), QStringLiteral("Banking|Visa Gold"));
    // The lookups below use the number itself: F3 is the folder of ifmKaspersky and F4 that of
    // ifmKeePass. Renumbering the formats breaks them.
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->InfoClass(), icCreditCard);
    EXPECT_EQ(card->ImageIndex(), 49);
    EXPECT_EQ(card->Fields()[3]->GetValue(), QStringLiteral("07/2027"));
    const TInfo2Item* bank = At(Top(QStringLiteral("F3"))->SubItems(), QStringLiteral("Banking|Karten & Konten|Sparkasse"));
    // Dates count days from 1899-12-30, so 44362 is 2021-06-15. The time is 64800 + 2700 + 30 =
    // 67530 seconds, about 0.7816 of a day.
    EXPECT_DOUBLE_EQ(bank->CDate(), 44362 + (18 * 3600 + 45 * 60 + 30) / 86400.0); // 2021-06-15 18:45:30
    const TInfo2Item* rdp = At(Top(QStringLiteral("F4"))->SubItems(), QStringLiteral("Allgemein|Server|Terminal"));
    EXPECT_EQ(rdp->InfoClass(), icRDP);
    EXPECT_EQ(rdp->ImageIndex(), 123);
    EXPECT_EQ(rdp->GetURL(), QStringLiteral("srv01.example.local"));
    const TInfo2Item* note = At(Top(QStringLiteral("F24"))->SubItems(), QStringLiteral("Tresor-Code"));
    EXPECT_EQ(note->InfoClass(), icInformation);
    EXPECT_EQ(note->ImageIndex(), 131);
    EXPECT_EQ(note->Fields().Find(QStringLiteral("IDS_InformationText"))->GetValue(), QStringLiteral("Links 12, rechts 34"));
    const TInfo2Item* info = At(Top(QStringLiteral("F19"))->SubItems(), QStringLiteral("Privat|Rezept"));
    EXPECT_EQ(info->ImageIndex(), 131);
    // Every fingerprint of the database is its own.
    QSet<QString> seen;
    // Walks the whole tree with a stack of lists instead of recursion. The order of the visit does
    // not matter, as only totals are compared.
    std::vector<const TInfo2Items*> stack{&Db()->Passwords()};
    int count = 0;
    while (!stack.empty()) {
        const TInfo2Items* l = stack.back();
        stack.pop_back();
        for (const auto& item : *l) {
            ++count;
            // Fingerprints that differ only in case count as equal here. A duplicate adds to count
            // but not to the set, so the two numbers then differ.
            seen.insert(item->FingerPrint().toUpper());
            if (item->IsGroup()) stack.push_back(&item->SubItems());
        }
    }
    EXPECT_EQ(seen.size(), count);
}

// Takes the CSV way card by card: automatic assignment, its loss when the delimiter changes, one
// cell changed with mouse and keyboard, and a second read through Back. What landed is checked
// after save and reopen.
TEST_F(ImportWizardTest, CsvCardAssignsAutomaticallyAndTakesAChangedCell)
{
    ASSERT_NE(Open(QStringLiteral("csv.frld"), 1), nullptr);
    const QString path = View()->CurFile.LocalFileName;
    TInfo2Item* folder = Folder(Db()->Passwords(), QStringLiteral("Ziel"));
    ASSERT_TRUE(Import(&folder->SubItems(), [&](TfrmImportWizard* w) {
        // Through Browse: the filter chosen sets the format.
        AnswerOpenDialog(ifmCSV, Data("import/generic-semicolon.csv"));
        // This call blocks until the dialog closes, so its answer has to be arranged before it.
        w->btnBrowseClick();
        EXPECT_EQ(w->cbFormat->currentIndex(), ifmCSV);
        EXPECT_EQ(w->edtSource->text(), Data("import/generic-semicolon.csv"));
        EXPECT_EQ(w->lblStart->text(), QStringLiteral("Click Next to continue."));
        w->btnNext->click();
        ASSERT_EQ(Card(w), 1);
        EXPECT_EQ(w->property("HelpKeyword").toString(), QStringLiteral("import-wizard-csv"));
        // Another delimiter rebuilds the grid without automatic assignment; ";" again as well.
        w->edtSepartor->setText(QStringLiteral(","));
        // The grid has one row per column of the file. Split at commas, the semicolon file is seen
        // as a single column.
        EXPECT_EQ(w->FRows.size(), 1);
        w->edtSepartor->setText(QString());
        ASSERT_EQ(w->FRows.size(), 8); // empty means ";"
        EXPECT_EQ(w->FRows[0].FlField, ifUndefined);
        // Back to the first card and Next: automatic assignment again.
        w->btnBack->click();
        EXPECT_EQ(Card(w), 0);
        w->btnNext->click();
        ASSERT_EQ(Card(w), 1);
        ASSERT_EQ(w->FRows.size(), 8);
        // Listed in the order of the file's columns. The eighth matches no known field and stays
        // undefined, which leaves it free for the change below.
        const TImportField automatic[] = {ifDescription, ifLogin, ifPassword, ifURL, ifComments, ifModified, ifExpired, ifUndefined};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(w->FRows[i].FlField, automatic[i]) << i;
        // The last column becomes the entry path through the drop-down.
        const QModelIndex cell = w->vtCSV->model()->index(7, 2);
        // Row 7 is the file's eighth column, and column 2 of the grid shows the field assigned to
        // it. A real click on the cell is what opens the drop-down.
        QTest::mouseClick(w->vtCSV->viewport(), Qt::LeftButton, {}, w->vtCSV->visualRect(cell).center());
        // The drop-down may appear only on a later event. The bound of 20 rounds lets a broken one
        // fail at the ASSERT instead of looping for ever.
        for (int i = 0; i < 20 && !w->cbFlField->isVisible(); ++i) QCoreApplication::processEvents();
        ASSERT_TRUE(w->cbFlField->isVisible());
        EXPECT_EQ(w->cbFlField->count(), 16);
        // The TImportField values serve as indexes of the drop-down, just as the ifm values do for
        // the format box. Return then commits the choice and hides it.
        w->cbFlField->setCurrentIndex(ifEntryPath);
        QTest::keyClick(w->cbFlField, Qt::Key_Return);
        EXPECT_FALSE(w->cbFlField->isVisible());
        EXPECT_EQ(w->FRows[7].FlField, ifEntryPath);
        EXPECT_EQ(w->vtCSV->model()->index(7, 2).data().toString(), QStringLiteral("<Entry Path>"));
        w->chkFirstLine->setChecked(true);
        w->btnNext->click();
        ASSERT_EQ(Card(w), 2);
        EXPECT_EQ(w->lblResults->text(), txtImported);
        EXPECT_EQ(w->lblResults2->text(), QStringLiteral("2"));
        // Back goes to the CSV card, Next reads the file again (adding its entries once more).
        w->btnBack->click();
        EXPECT_EQ(Card(w), 1);
        w->btnNext->click();
        EXPECT_EQ(w->lblResults2->text(), QStringLiteral("4"));
        w->btnNext->click();
    }));
    Save();
    Reopen(path);
    TInfo2Item* target = Top(QStringLiteral("Ziel"));
    ASSERT_NE(target, nullptr);
    // The folders Technik and Netz come from the entry path column that was assigned by hand, so
    // this lookup also proves that the changed cell was used.
    const TInfo2Item* router = At(target->SubItems(), QStringLiteral("Technik|Netz|Router"));
    ASSERT_NE(router, nullptr);
    EXPECT_EQ(router->GetLogin(), QStringLiteral("admin"));
    EXPECT_EQ(router->GetPass(), QStringLiteral("r;1"));
    EXPECT_EQ(router->GetComment(), QStringLiteral("Keller\r\nRegal 2"));
    // 44687 is 2022-05-06, and 8.5 / 24 is half past eight as part of a day. The tolerance of 1e-6
    // days is less than a tenth of a second.
    EXPECT_NEAR(router->CDate(), 44687 + 8.5 / 24, 1e-6); // 2022-05-06 08:30
    EXPECT_DOUBLE_EQ(router->EDate(), 47514);               // 2030-01-31
    EXPECT_EQ(router->Template(), QStringLiteral("<USER><TAB><PASS><ENTER>"));
    // The file was read twice: the folder Netz merged with itself, while the entry Drucker landed
    // both times, which makes 1 + 2 = 3.
    EXPECT_EQ(At(target->SubItems(), QStringLiteral("Technik"))->SubItems().Count(), 3); // Netz and two Druckers
}

// Browse starts where the user keeps documents (else the home folder), never in the working
// folder beside the program, and every filter chosen there sets its own format, also the one
// whose text Qt tidies ("Password Safe  Halverd", two blanks). Each format's text shows whole.
TEST_F(ImportWizardTest, BrowseStartsInTheDocumentsAndEveryFilterSetsItsFormat)
{
    ASSERT_NE(Open(QStringLiteral("browse.frld"), 1), nullptr);
    const QString home = QDir::homePath();
    // If the two were the same folder, the test could not tell a start in the home folder from one
    // in the working folder.
    ASSERT_NE(QDir::cleanPath(home), QDir::cleanPath(QDir::currentPath()));
    const QString documents = home + QStringLiteral("/Documents");
    // This deletes the Documents folder below the current home, so home must already be the test's
    // private folder. A folder that does not exist counts as removed.
    ASSERT_TRUE(QDir(documents).removeRecursively());
    // The content does not matter: Next is never clicked here, so the file is only picked and not
    // read. Import closes the wizard after the steps.
    const QString file = WriteTemp(Home, QStringLiteral("export.xml"), "<x/>");
    ASSERT_TRUE(Import(&Db()->Passwords(), [&](TfrmImportWizard* w) {
        QString startedIn;
        // No documents folder: the home folder.
        AnswerOpenDialog(ifmPasswordSafe, file, &startedIn);
        w->btnBrowseClick();
        EXPECT_EQ(QDir::cleanPath(startedIn), QDir::cleanPath(home));
        EXPECT_EQ(w->cbFormat->currentIndex(), ifmPasswordSafe) << "the filter with two blanks";
        EXPECT_EQ(w->edtSource->text(), file);
        // With a documents folder, a wizard without a source file starts there.
        ASSERT_TRUE(QDir().mkpath(documents));
        w->edtSource->clear();
        // Covers the whole format box. A format's index in the box must equal the place of its
        // filter in the dialog's list.
        for (int format = 0; format < w->cbFormat->count(); ++format) {
            SCOPED_TRACE(format);
            // Emptied so that the folder of the round before cannot pass for this one's.
            startedIn.clear();
            // The round before left its file here, and the start in the documents folder holds
            // only for a wizard without a source.
            w->edtSource->clear();
            AnswerOpenDialog(format, file, &startedIn);
            w->btnBrowseClick();
            EXPECT_EQ(QDir::cleanPath(startedIn), QDir::cleanPath(documents));
            EXPECT_EQ(w->cbFormat->currentIndex(), format);
            // The chosen format's text fits its box.
            QStyleOptionComboBox option;
            // initFrom fills in just the general widget state; the parts special to a combo box
            // must be set by hand, as QComboBox keeps its own initStyleOption protected.
            option.initFrom(w->cbFormat);
            option.editable = false;
            option.currentText = w->cbFormat->currentText();
            const QRect field = w->cbFormat->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                                     QStyle::SC_ComboBoxEditField, w->cbFormat);
            // The edit field is what the style leaves for the text beside the arrow, so this is
            // the width to compare and not that of the whole box.
            EXPECT_GE(field.width(), w->cbFormat->fontMetrics().horizontalAdvance(w->cbFormat->currentText()))
                << w->cbFormat->currentText().toStdString();
        }
    }));
}

// Feeds the wizard files of a wrong format, cut short, wrongly encoded or empty. Each must still
// reach the finish card with a reason and a count of 0, and must change neither the model nor the
// file on disk. A file that breaks in the middle comes last.
TEST_F(ImportWizardTest, BadInputLandsNothingAndLeavesTheFileAlone)
{
    ASSERT_NE(Open(QStringLiteral("bad.frld"), 2), nullptr);
    const QString path = View()->CurFile.LocalFileName;
    const QByteArray before = Bytes(path);
    QTemporaryDir dir;
    const QByteArray kaspersky = Bytes(Data("import/kaspersky.xml"));
    // The result is compared as the beginning of the text shown, not as the whole of it.
    struct Case {
        int format;
        QByteArray bytes;
        const char* result;
    };
    const Case cases[] = {
        {ifmPasswordSafe, Bytes(Data("import/lastpass.csv")), "Import Error: Invalid file format."},
        {ifmOwnXML, Bytes(Data("import/own.xml")).left(400), "Import Error: Invalid XML format"},
        {ifmKaspersky, kaspersky.left(kaspersky.size() / 2), "Import Error: "},
        {ifmKeePass, QByteArray("<?xml version=\"1.0\"?><KeePassFile><Meta/></KeePassFile>"),
         "Import Error: The data is invalid."},
        {ifmLastPass, QByteArray("url,u,p,t,e,n\r\nhttps://x,M\xFCller,p,,,n\r\n"),
         "Import Error: The text is not valid UTF-8 (byte offset 26)."},
        {ifmZoho, QByteArray("n\0a\0m\0e\0", 8), "Import Error: The text holds a NUL character (byte offset 1)"},
        {ifmCustom3, QByteArray(), "Not all passwords imported!"},
        {ifmBitwarden, QByteArray("{\"items\": [{\"name\": "), "Import Error: "},
    };
    for (const Case& c : cases) {
        const QString file = WriteTemp(dir, QStringLiteral("bad%1.dat").arg(c.format), c.bytes);
        bool finished = false;
        ASSERT_TRUE(Import(&Db()->Passwords(), [&](TfrmImportWizard* w) {
            Choose(w, c.format, file);
            w->btnNext->click();
            ASSERT_EQ(Card(w), 2);
            EXPECT_TRUE(w->lblResults->text().startsWith(QString::fromUtf8(c.result)))
                << c.format << ": " << w->lblResults->text().toStdString();
            // "Import Error: " alone is 14 characters long. For the cases that give only this
            // prefix, a longer text proves that a reason follows it.
            EXPECT_GT(w->lblResults->text().size(), 14) << c.format;
            EXPECT_EQ(w->lblResults2->text(), QStringLiteral("0"));
            EXPECT_FALSE(w->lblInsert->isVisibleTo(w));
            w->btnNext->click();
            finished = !w->isVisible();
        }));
        EXPECT_TRUE(finished);
        EXPECT_FALSE(View()->Modified()) << c.format;
        EXPECT_EQ(Db()->Passwords().Count(), 2) << c.format;
    }
    // Lets pending events run first, so that a write still waiting in the queue would show in the
    // comparison.
    Pump();
    EXPECT_EQ(Bytes(path), before);
    // A partial read lands exactly what was counted.
    const QString partial = WriteTemp(dir, QStringLiteral("partial.csv"),
                                      "url,u,p,t,e,n\r\nhttps://a,a,1,,,A\r\nhttps://b,b\r\nhttps://c,c,3,,,C\r\n");
    // The second data row has just two fields, so reading its field with index 2 fails. Row A was
    // complete by then and lands; row C comes after the fault and is not read. The database goes
    // from 2 entries to 3.
    ASSERT_TRUE(Import(&Db()->Passwords(), [&](TfrmImportWizard* w) {
        Choose(w, ifmLastPass, partial);
        w->btnNext->click();
        EXPECT_EQ(w->lblResults->text(), QStringLiteral("Import Error: List index out of bounds (2)"));
        EXPECT_EQ(w->lblResults2->text(), QStringLiteral("1"));
        w->btnNext->click();
    }));
    EXPECT_EQ(Db()->Passwords().Count(), 3);
    EXPECT_NE(Top(QStringLiteral("A")), nullptr);
}

// Imports from another database, whose password is asked for in a prompt of its own. A wrong
// password followed by Cancel must leave the wizard usable on its first card, and the right one
// must read the entries. The same way is then tried with the other kinds of database file.
TEST_F(ImportWizardTest, DatabaseFileWrongPasswordAndCancelStayOnTheFirstCard)
{
    // The last number is the count of entries written to the file, which the finish card has to
    // show below.
    const QString other = Write({QStringLiteral("other.frld"), atPasswordOnly, QStringLiteral("right"), false, 3});
    ASSERT_NE(Open(QStringLiteral("main.frld"), 1), nullptr);
    ASSERT_TRUE(Import(&Db()->Passwords(), [&](TfrmImportWizard* w) {
        Choose(w, ifmDatabase, other);
        // Wrong password, then Cancel.
        OnModal<TfrmPasswordFilePrompt>([](TfrmPasswordFilePrompt* p) {
            p->edtPassword->SetText(QStringLiteral("wrong"));
            p->btnOK->click();
            // After a wrong password the prompt is disabled for a while, and a click on Cancel
            // right now would do nothing.
            CancelOnceItTakesInput(p);
        });
        Asked.clear();
        w->btnNext->click();
        EXPECT_EQ(Card(w), 0);
        EXPECT_TRUE(Asked.contains(QStringLiteral("Operation aborted"))) << J(Asked);
        EXPECT_FALSE(LoginWarnings.isEmpty()); // the prompt said the password was wrong
        // The right password reads the file's entries.
        OnModal<TfrmPasswordFilePrompt>([](TfrmPasswordFilePrompt* p) {
            p->edtPassword->SetText(QStringLiteral("right"));
            p->btnOK->click();
        });
        // Format and source are still set from the first attempt, so Next alone tries again with a
        // new prompt.
        w->btnNext->click();
        ASSERT_EQ(Card(w), 2);
        EXPECT_EQ(w->lblResults->text(), txtImported);
        EXPECT_EQ(w->lblResults2->text(), QStringLiteral("3"));
        w->btnNext->click();
    }));
    EXPECT_EQ(Db()->Passwords().Count(), 4);

    // The other database files the format names, each made by the model.
    const QString zip = Write({QStringLiteral("other.frle"), atPasswordOnly, QStringLiteral("right"), false, 2});
    const QString legacy = Write({QStringLiteral("other.frl"), atPasswordOnly, QStringLiteral("right"), false, 2, kdfLMD});
    const QString backup = Path(QStringLiteral("other.bckd"));
    // The backup is the same file under another extension, so its entries are known by now. They
    // land again because skipping duplicates is not switched on.
    ASSERT_TRUE(QFile::copy(other, backup));
    for (const QString& file : {zip, legacy, backup}) {
        // Read anew for each file, since the imports before it have already added entries.
        const int before = Db()->Passwords().Count();
        ASSERT_TRUE(Import(&Db()->Passwords(), [&](TfrmImportWizard* w) {
            Choose(w, ifmDatabase, file);
            OnModal<TfrmPasswordFilePrompt>([](TfrmPasswordFilePrompt* p) {
                p->edtPassword->SetText(QStringLiteral("right"));
                p->btnOK->click();
            });
            w->btnNext->click();
            ASSERT_EQ(Card(w), 2) << file.toStdString() << " " << J(Asked);
            w->btnNext->click();
        }));
        EXPECT_GT(Db()->Passwords().Count(), before) << file.toStdString();
    }
}

// A file that is no database, imported as one: the prompt's message belongs to the wizard, which
// the window system keeps above the main window, so neither drops behind it while the message
// shows; the wizard then stays on its first card.
TEST_F(ImportWizardTest, NoDatabaseIsToldByTheWizardAboveTheMainWindow)
{
    const QString other = Write({QStringLiteral("other.frld"), atPasswordOnly, QStringLiteral("right"), false, 3});
    ASSERT_NE(Open(QStringLiteral("main.frld"), 1), nullptr);
    // A widget has a window handle only once its native window exists; the check of what the
    // wizard is kept above needs the main window's.
    Main().show();
    // The fixture's probe would take the warning without showing a box, and then there would be no
    // owner to look at.
    LoginWarningProbe() = SavedLoginWarning; // the real message box
    QTemporaryDir dir;
    const QString csv = WriteTemp(dir, QStringLiteral("logins.csv"), "url,user,password\r\nhttps://a,ann,1\r\n");
    struct Seen {
        QString Text;
        QWidget* Owner = nullptr;
        QWindow* Above = nullptr; // the window the message's window is kept above
    };
    QList<Seen> seen;
    QWindow* wizardAbove = nullptr;
    ASSERT_TRUE(Import(&Db()->Passwords(), [&](TfrmImportWizard* w) {
        Choose(w, ifmDatabase, csv);
        OnModal<QMessageBox>([&](QMessageBox* box) {
            // Owner and window are noted while the box is open, as it is gone when the steps go
            // on. window() climbs from the parent widget to its top-level window, so a control of
            // the wizard as parent counts as the wizard.
            seen << Seen{box->text(), box->parentWidget() ? box->parentWidget()->window() : nullptr,
                         box->windowHandle() ? box->windowHandle()->transientParent() : nullptr};
            wizardAbove = w->windowHandle() ? w->windowHandle()->transientParent() : nullptr;
            box->close();
        });
        Asked.clear();
        w->btnNext->click();
        EXPECT_EQ(Card(w), 0);
        EXPECT_TRUE(Asked.contains(QStringLiteral("Operation aborted"))) << J(Asked);
        // Has to be an ASSERT, since the lines below read the first element. It also shows that
        // the message came just once.
        ASSERT_EQ(seen.size(), 1);
        EXPECT_EQ(seen[0].Text, QStringLiteral("The data is invalid."));
        EXPECT_EQ(seen[0].Owner, w);
        EXPECT_EQ(seen[0].Above, w->windowHandle());
        // With no handle on either side the next comparison would match two null pointers and
        // prove nothing.
        ASSERT_NE(Main().windowHandle(), nullptr);
        EXPECT_EQ(wizardAbove, Main().windowHandle());
        // A real database: the prompt for its password belongs to the wizard as well.
        Choose(w, ifmDatabase, other);
        QWidget* promptOwner = nullptr;
        OnModal<TfrmPasswordFilePrompt>([&](TfrmPasswordFilePrompt* p) {
            // Read before Cancel, because the prompt may no longer exist after it closes.
            promptOwner = p->parentWidget();
            p->btnCancel->click();
        });
        w->btnNext->click();
        EXPECT_EQ(Card(w), 0);
        EXPECT_EQ(promptOwner, w);
    }));
    Pump();
    EXPECT_FALSE(View()->Modified());
}

// The older XML database layout through the wizard: its password alone opens it; a wrong one
// reads nothing and lands nothing.
TEST_F(ImportWizardTest, OlderXmlDatabaseOpensWithItsPassword)
{
    ASSERT_NE(Open(QStringLiteral("frlx.frld"), 1), nullptr);
    const QString path = View()->CurFile.LocalFileName;
    const QByteArray before = Bytes(path);
    // The file is built by hand below, so the key must be derived the same way as the reader does
    // it for this layout, here without a salt.
    const TKey256 key = DatabaseKeyFromPassword(QStringLiteral("letmein"), kdfLMD, QString(), 4096);
    // Only the text inside PASSWORDS is encrypted; the header around it stays plain XML. 32 is the
    // length of the 256-bit key in bytes.
    const QString section = CryptStringWithKey(
        QStringLiteral("<GROUP><ENTRY><DESCRIPTION>Bank</DESCRIPTION><USERNAME>kunde</USERNAME>"
                       "<PASSWORD>g\u00e9heim</PASSWORD></ENTRY><FOLDER name=\"Arbeit\"><ENTRY><DESCRIPTION>VPN"
                       "</DESCRIPTION><URL>vpn.example</URL></ENTRY></FOLDER></GROUP>"),
        key.data(), 32, true);
    QTemporaryDir dir;
    const QString file = WriteTemp(dir, QStringLiteral("old.frlx"),
                                   (QStringLiteral("<PASSWORDFILE><HEADER><ENCRYPTED>1</ENCRYPTED></HEADER><PASSWORDS>") +
                                    section + QStringLiteral("</PASSWORDS></PASSWORDFILE>"))
                                       .toUtf8());
    // Arranges the reply to the next prompt and has to be called before the click that opens it.
    // The password is captured by copy because the inner lambda runs after this one has returned.
    auto answer = [](const QString& password) {
        OnModal<TfrmPasswordFilePrompt>([password](TfrmPasswordFilePrompt* p) {
            EXPECT_FALSE(p->cbAuthenticationType->isEnabled());
            EXPECT_EQ(p->cbAuthenticationType->currentIndex(), int(atPasswordOnly));
            p->edtPassword->SetText(password);
            p->btnOK->click();
            // Does nothing when the password is accepted, as the prompt is then hidden and the
            // poll ends. If it is refused, Cancel keeps the run from hanging.
            CancelOnceItTakesInput(p);
        });
    };
    ASSERT_TRUE(Import(&Db()->Passwords(), [&](TfrmImportWizard* w) {
        Choose(w, ifmDatabase, file);
        answer(QStringLiteral("wrong"));
        Asked.clear();
        w->btnNext->click();
        EXPECT_EQ(Card(w), 0);
        EXPECT_TRUE(Asked.contains(QStringLiteral("Operation aborted"))) << J(Asked);
        EXPECT_FALSE(LoginWarnings.isEmpty());
    }));
    Pump();
    EXPECT_FALSE(View()->Modified());
    EXPECT_EQ(Db()->Passwords().Count(), 1);
    EXPECT_EQ(Bytes(path), before);

    ASSERT_TRUE(Import(&Db()->Passwords(), [&](TfrmImportWizard* w) {
        Choose(w, ifmDatabase, file);
        answer(QStringLiteral("letmein"));
        w->btnNext->click();
        ASSERT_EQ(Card(w), 2) << J(Asked);
        EXPECT_EQ(w->lblResults->text(), txtImported);
        // Bank and VPN are the two entries; the folder Arbeit that holds VPN is not counted.
        EXPECT_EQ(w->lblResults2->text(), QStringLiteral("2"));
        w->btnNext->click();
    }));
    EXPECT_TRUE(View()->Modified());
    const TInfo2Item* bank = At(Db()->Passwords(), QStringLiteral("Bank"));
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetLogin(), QStringLiteral("kunde"));
    EXPECT_EQ(bank->GetPass(), QStringLiteral("g\u00e9heim"));
    const TInfo2Item* vpn = At(Db()->Passwords(), QStringLiteral("Arbeit|VPN"));
    ASSERT_NE(vpn, nullptr);
    EXPECT_EQ(vpn->GetURL(), QStringLiteral("vpn.example"));
}

// The open database is exported and imported back into itself, so each entry of the file is
// already known. This gives three outcomes to compare: leaving through Cancel, skipping what is
// known, and landing copies.
TEST_F(ImportWizardTest, CancelAsksBackReturnsAndDuplicatesAreSkippedOrRenewed)
{
    ASSERT_NE(Open(QStringLiteral("dups.frld"), 3), nullptr);
    QTemporaryDir dir;
    const QString file = WriteOwnXml(dir, Db()->Passwords());
    // Cancel asks; No stays, Yes leaves and nothing lands.
    ASSERT_TRUE(Import(&Db()->Passwords(), [&](TfrmImportWizard* w) {
        Choose(w, ifmOwnXML, file);
        EXPECT_EQ(w->lblStart->text(), QStringLiteral("Click Next to start the import."));
        w->btnNext->click();
        ASSERT_EQ(Card(w), 2);
        w->btnBack->click(); // not CSV: straight to the first card
        EXPECT_EQ(Card(w), 0);
        Answer = mrNo;
        Asked.clear();
        w->btnCancel->click();
        EXPECT_TRUE(w->isVisible());
        // The exact text also shows that the question came just once.
        EXPECT_EQ(J(Asked), "Do you want to quit the Wizard?");
        Answer = mrYes;
        w->btnCancel->click();
        EXPECT_FALSE(w->isVisible());
    }));
    // The three entries had been read when the wizard was left. Reading alone changes nothing:
    // entries land only with Finish.
    EXPECT_EQ(Db()->Passwords().Count(), 3);
    EXPECT_FALSE(View()->Modified());
    // Skip duplicates: everything is known, nothing lands.
    ASSERT_TRUE(Import(&Db()->Passwords(), [&](TfrmImportWizard* w) {
        Choose(w, ifmOwnXML, file);
        w->chkSkipDuplicates->setChecked(true);
        w->btnNext->click();
        EXPECT_EQ(w->lblResults2->text(), QStringLiteral("0"));
        w->btnNext->click();
    }));
    EXPECT_EQ(Db()->Passwords().Count(), 3);
    EXPECT_FALSE(View()->Modified());
    // Unchecked: copies with fingerprints of their own.
    ASSERT_TRUE(Import(&Db()->Passwords(), [&](TfrmImportWizard* w) {
        Choose(w, ifmOwnXML, file);
        w->btnNext->click();
        EXPECT_EQ(w->lblResults2->text(), QStringLiteral("3"));
        w->btnNext->click();
    }));
    ASSERT_EQ(Db()->Passwords().Count(), 6);
    // Landed from the last to the first, each appended: the copy of the last comes first.
    EXPECT_EQ(Db()->Passwords()[2]->ID(), Db()->Passwords()[3]->ID());
    // Index 2 is the last of the three originals and index 3 the first copy: the same name, but a
    // fingerprint of its own.
    EXPECT_NE(Db()->Passwords()[2]->FingerPrint(), Db()->Passwords()[3]->FingerPrint());
    // The copy must be found under its new fingerprint and be that very item, not the original it
    // was made from.
    EXPECT_EQ(Db()->FindItem(Db()->Passwords()[3]->FingerPrint()), Db()->Passwords()[3]);
}

// Imports into a folder that already has a subfolder of the same name, then starts the wizard with
// a target it does not know.
TEST_F(ImportWizardTest, FoldersMergeAndAMissingTargetMeansTheTopLevel)
{
    ASSERT_NE(Open(QStringLiteral("merge.frld"), 1), nullptr);
    TInfo2Item* target = Folder(Db()->Passwords(), QStringLiteral("Ziel"));
    // Written in lower case on purpose: the sample has "Finanzen", and merging must not depend on
    // case.
    TInfo2Item* existing = Folder(target->SubItems(), QStringLiteral("finanzen"));
    ASSERT_TRUE(Import(&target->SubItems(), [&](TfrmImportWizard* w) {
        // The target box keeps the address of each folder's item list as its data. The folder
        // selected in the view must be the one chosen when the wizard opens.
        EXPECT_EQ(w->cbGroup->currentData().value<void*>(), static_cast<void*>(&target->SubItems()));
        Choose(w, ifmBitwarden, Data("import/bitwarden.json"));
        w->btnNext->click();
        w->btnNext->click();
    }));
    EXPECT_EQ(existing->SubItems().Count(), 1); // "Finanzen" merged into "finanzen"
    EXPECT_EQ(existing->SubItems()[0]->ID(), QStringLiteral("Mastercard"));
    EXPECT_EQ(target->SubItems().Count(), 4); // finanzen, Arbeit/Projekte, Tresor-Code, Ausweis

    // The wizard straight from its entry with a folder that is not in the list: the top level.
    TInfo2Items stray;
    // Passed in as the wanted target and changed by the wizard to the one used, which is checked
    // after the call.
    TInfo2Items* folder = &stray;
    OnModal<TfrmImportWizard>([](TfrmImportWizard* w) {
        EXPECT_EQ(w->cbGroup->currentIndex(), 0);
        Choose(w, ifm1Password, Data("import/1password.txt"));
        w->btnNext->click();
        w->btnNext->click();
    });
    // Called directly instead of through Import, which can only pass a folder that can be selected
    // in the view.
    EXPECT_TRUE(ExecuteImportWizard(View(), folder));
    EXPECT_EQ(folder, &Db()->Passwords());
    EXPECT_NE(Top(QStringLiteral("Bücherei")), nullptr);
}

// The folder denies the modify right while the access policy is on. The wizard may still read the
// file, but Finish must land nothing, tell the user so and leave the database unmodified.
TEST_F(ImportWizardTest, RefusedModifyRightLandsNothing)
{
    ASSERT_NE(Open(QStringLiteral("rights.frld"), 1), nullptr);
    TInfo2Item* folder = Folder(Db()->Passwords(), QStringLiteral("Fest"));
    Db()->AccessPolicy = true;
    folder->SetAccessDenyFlag(arModify);
    Asked.clear();
    Import(&folder->SubItems(), [&](TfrmImportWizard* w) {
        Choose(w, ifm1Password, Data("import/1password.txt"));
        w->btnNext->click();
        w->btnNext->click();
    });
    EXPECT_EQ(folder->SubItems().Count(), 0);
    EXPECT_FALSE(Asked.isEmpty());
    EXPECT_FALSE(View()->Modified());
    Db()->AccessPolicy = false;
}

// The open file is only marked as lying on a server; no server takes part. The import must then go
// out as a single MakeImport call, and after a refusal nothing may land in the local model.
TEST_F(ImportWizardTest, ServerDatabaseSendsTheImportAndShowsARefusal)
{
    ASSERT_NE(Open(QStringLiteral("server.frld"), 1), nullptr);
    TInfo2Item* folder = Folder(Db()->Passwords(), QStringLiteral("Team"));
    View()->CurFile.Location = flFRDServer;
    Importer.Accept = false;
    Asked.clear();
    Captions.clear();
    ASSERT_TRUE(Import(&folder->SubItems(), [&](TfrmImportWizard* w) {
        Choose(w, ifm1Password, Data("import/1password.txt"));
        w->btnNext->click();
        w->btnNext->click();
    }));
    // One call, with the fingerprint of the chosen folder and the two entries of the 1Password
    // sample.
    EXPECT_EQ(J(Importer.Calls), J({QStringLiteral("MakeImport %1 2").arg(folder->FingerPrint())}));
    EXPECT_EQ(J(Asked), "Server says no.");
    EXPECT_EQ(J(Captions), "Error importing passwords on server.");
    EXPECT_EQ(folder->SubItems().Count(), 0);
    EXPECT_FALSE(View()->Modified());
    View()->CurFile.Location = flLocal;
}

// The finish card in every language: each text it shows is whole at the wizard's size, the
// closing sentence wrapped where it is longer than the card is wide.
TEST_F(ImportWizardTest, FinishCardShowsItsTextsWholeInEveryLanguage)
{
    ASSERT_NE(Open(QStringLiteral("dups.frld"), 3), nullptr);
    QTemporaryDir dir;
    const QString file = WriteOwnXml(dir, Db()->Passwords());
    for (const int language : fl::test::kBuiltinLanguages) {
        SCOPED_TRACE(language);
        // Lives for the whole round, so that the wizard opened below shows its texts in this
        // language.
        fl::test::TLanguageScope scope(language);
        int checked = 0;
        ASSERT_TRUE(Import(&Db()->Passwords(), [&](TfrmImportWizard* w) {
            Choose(w, ifmOwnXML, file);
            w->btnNext->click();
            ASSERT_EQ(w->PageControl->currentWidget(), w->tsFinish);
            // Lets the layout settle first; before that the labels may not have their final sizes.
            QApplication::processEvents();
            EXPECT_TRUE(w->lblInsert->isVisible());
            for (QLabel* l : w->tsFinish->findChildren<QLabel*>()) {
                if (!l->isVisible() || l->text().isEmpty()) continue;
                ++checked;
                // A wrapped label keeps its width and grows in height, so it needs the height for
                // that width. One that does not wrap must hold its text in a single line.
                if (l->wordWrap())
                    EXPECT_GE(l->height(), l->heightForWidth(l->width())) << l->text().toStdString();
                else
                    EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text())) << l->text().toStdString();
            }
            // Leaves through Cancel so that nothing lands: the database keeps its three entries,
            // and the next language starts from the same state.
            Answer = mrYes;
            w->btnCancel->click();
        }));
        // Keeps the loop from passing with no label looked at, for example if the card were empty
        // or hidden.
        EXPECT_GE(checked, 3);
    }
}
