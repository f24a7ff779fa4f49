// The new-database wizard driven through its controls by objectName, and the file it writes read
// back with the model's reader.
#include "StorageTestEnv.h"

#include "model/flCurFile.h"
#include "model/flPassFile.h"
#include "model/flPassFileIO.h"
#include "model/flZipFile.h"
#include "storage/flNewFile.h"
#include "../tools/ModalHelper.h"
#include "services/flModalDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>

namespace {

// Drives a wizard form through its real controls, then has it write a database and opens the
// result to compare it with what was typed. Open builds and shows the form, Drive fills the pages
// from a TPages and clicks Next, and Create runs after an accepted Drive, because accepting the
// wizard and writing the file are separate steps. The tests share the fixture's Told, which holds
// the messages shown, and Answers, which must be filled before the click that raises a question.
// Files go into the folders "one" and "two" under Home, reached through Local1 and Local2.
template <class T>
T* Child(QWidget& w, const char* name)
{
    T* c = w.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Indexes start at zero: 0 has name and location, 1 the password and key file, 2 the description
// and hint.
int Card(TfrmNewFile& f) { return Child<QStackedWidget>(f, "CardPanel1")->currentIndex(); }
// A real click has no effect on a disabled button, so a page that withholds Next keeps its index.
void Next(TfrmNewFile& f) { QTest::mouseClick(Child<QPushButton>(f, "btnNext"), Qt::LeftButton); }

// The defaults pass every page, so a test changes just the values it is about. Neither Comment nor
// Hint contains the password, since the last page refuses that.
struct TPages {
    QString Name = QStringLiteral("Family.old");
    // 0 is Local1 with folder "one", 1 is Local2 with folder "two".
    int Location = 1; // index in the list
    // 0 is password only, 1 password and key file, 2 key file only.
    int Type = 0;
    QString Password = QStringLiteral("Tr0ub4dor&3x");
    QString Retype = QStringLiteral("Tr0ub4dor&3x");
    QString KeyFile;
    QString Comment = QStringLiteral("Our shared logins");
    QString Hint = QStringLiteral("the usual one");
};

} // namespace

// Holds one wizard at a time; a second Open in the same test replaces the first and starts with
// fresh pages.
class NewFileTest : public StorageTest {
protected:
    void Open(TFileStorageItem* preset = nullptr)
    {
        Form = std::make_unique<TfrmNewFile>();
        // Has to be set before BuildLocations, which selects this item in the list.
        Form->FFileStorage = preset;
        Form->BuildLocations();
        Form->show();
    }
    // Goes as far as the pages let it; the card it stopped on.
    int Drive(const TPages& p, int upTo = 3)
    {
        TfrmNewFile& f = *Form;
        Child<QLineEdit>(f, "edbListName")->setText(p.Name);
        Child<QComboBox>(f, "cbLocation")->setCurrentIndex(p.Location);
        Next(f);
        // upTo is the number of Next clicks allowed. Drive(p, 2) clicks twice and returns with the
        // last page shown but not filled in; any index other than 1 here means the first page
        // refused.
        if (Card(f) != 1 || upTo < 2) return Card(f);
        Child<QLineEdit>(f, "edbEnterPassword")->setText(p.Password);
        Child<QLineEdit>(f, "edbRetypePassword")->setText(p.Retype);
        Child<QComboBox>(f, "cbAuthenticationType")->setCurrentIndex(p.Type);
        Child<QComboBox>(f, "cbExtKeyFile")->setEditText(p.KeyFile);
        Next(f);
        if (Card(f) != 2 || upTo < 3) return Card(f);
        Child<QPlainTextEdit>(f, "memComments")->setPlainText(p.Comment);
        Child<QPlainTextEdit>(f, "memHint")->setPlainText(p.Hint);
        Next(f);
        // A finished wizard has no page of its own, so 3 stands for acceptance, while 2 means that
        // the last page refused.
        return f.result() == QDialog::Accepted ? 3 : Card(f);
    }
    std::unique_ptr<TPassFile> Create(TCurFile& out)
    {
        std::unique_ptr<TPassFile> db;
        EXPECT_TRUE(Form->CreateDatabaseFile(out, db));
        return db;
    }
    std::unique_ptr<TfrmNewFile> Form;
};

TEST_F(NewFileTest, FinishWritesAnEmptyDatabaseThatOpensOnlyWithItsKeys)
{
    // Differs from the type chosen below, so the 1 expected later proves that the choice was
    // stored.
    Options().LastAuthType = 0;
    Open();
    TPages p;
    p.Type = 1;
    p.KeyFile = KeyFile;
    // If the wizard stops early, the messages it showed explain why.
    ASSERT_EQ(Drive(p), 3) << Told.join("|").toStdString();
    TCurFile rec;
    std::unique_ptr<TPassFile> db = Create(rec);
    ASSERT_TRUE(db);
    // The folder without a trailing delimiter still gets the file inside it.
    const QString expected = Home.filePath("two") + "/Family.frle";
    EXPECT_EQ(rec.DisplayFileName, expected);
    EXPECT_EQ(rec.LocalFileName, expected);
    EXPECT_TRUE(QFileInfo::exists(expected));
    // The save must not leave its ".new" neighbour behind.
    EXPECT_FALSE(QFileInfo::exists(expected + ".new"));
    EXPECT_EQ(rec.FileStorageUUID, Local2->UUID);
    EXPECT_EQ(rec.FileType, ftFRLE);
    EXPECT_EQ(rec.AuthType, atPasswordAndExtKey);
    EXPECT_EQ(Options().LastAuthType, 1);
    EXPECT_EQ(Options().MRUKeys.value(0), MakeProgramRelativePath(KeyFile));

    // Only name and type are given, so the key derivation and cipher values checked below must
    // come from the file itself.
    TCurFile probe;
    probe.LocalFileName = expected;
    probe.FileType = ftFRLE;
    std::unique_ptr<TPassFile> read = OpenDatabaseWithPassword(probe, p.Password, &FixtureKey);
    ASSERT_TRUE(read);
    EXPECT_EQ(probe.AuthType, atPasswordAndExtKey);
    EXPECT_EQ(probe.KDFType, kdfPBKDF2);
    EXPECT_EQ(probe.KDFIterations, 16384);
    EXPECT_EQ(probe.EncType, etAES_CBC);
    // The salt stored in the file is the database's fingerprint, and the two must stay equal.
    EXPECT_EQ(probe.KDFSalt, read->FingerPrint);
    EXPECT_EQ(read->FingerPrint, db->FingerPrint);
    // Made in this order; the reader keeps categories as a sorted list.
    EXPECT_EQ(db->Categories, (QStringList{"General", "Windows", "Private", "Internet", "Home Banking"}));
    EXPECT_EQ(read->Categories, (QStringList{"General", "Home Banking", "Internet", "Private", "Windows"}));
    // The primary password itself is the first history entry; a database with only a key file has
    // none.
    EXPECT_EQ(read->MPHistoryItems().Count(), 1);
    EXPECT_EQ(read->Comments, p.Comment);
    EXPECT_EQ(read->Hint, p.Hint);
    EXPECT_EQ(read->Passwords().Count(), 0);

    // Each failing attempt works on its own copy of the record. The password here differs only in
    // the case of its first letter, and the next attempt has the right password but no key, so
    // neither part suffices alone.
    TCurFile wrong = probe;
    EXPECT_ANY_THROW(OpenDatabaseWithPassword(wrong, "tr0ub4dor&3x", &FixtureKey));
    TCurFile noKey = probe;
    EXPECT_ANY_THROW(OpenDatabaseWithPassword(noKey, p.Password, nullptr));
}

TEST_F(NewFileTest, KeyFileTypeIgnoresATypedPassword)
{
    Open();
    TPages p;
    p.Name = "Keys";
    p.Location = 0;
    p.Type = 2;
    p.KeyFile = KeyFile;
    // With a password type this would stop page 1 as a mismatch.
    p.Retype = "something else"; // the password boxes are not looked at
    // Contains the default password in capitals, which the last page would refuse if that password
    // were in use.
    p.Hint = "TR0UB4DOR&3X is not used here";
    ASSERT_EQ(Drive(p), 3) << Told.join("|").toStdString();
    TCurFile rec;
    std::unique_ptr<TPassFile> db = Create(rec);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->MPHistoryItems().Count(), 0);
    TCurFile probe = rec;
    // The key alone opens the file, with no password given.
    auto read = OpenDatabaseWithPassword(probe, QString(), &FixtureKey);
    EXPECT_EQ(read->Hint, p.Hint);
    EXPECT_EQ(probe.AuthType, atExtKeyOnly);
    EXPECT_EQ(Options().LastAuthType, 2);
}

TEST_F(NewFileTest, PagesRefuseWhatCannotBeCreated)
{
    // Only the name matters. Drive does not write the database, so this file is still there for
    // the second case that collides with it.
    QFile::copy(KeyFile, Home.filePath("two/Other.FRLE"));
    // Opening for writing creates the empty file, and the temporary closes it at the end of the
    // statement.
    QFile(Home.filePath("two/Plain.frld")).open(QIODevice::WriteOnly);
    const QString missingKey = Home.filePath("gone.flk");
    // One row: the page values, the replies to questions, the result expected from Drive, and the
    // single message expected. A null Told means that no message may appear.
    struct Case {
        const char* What;
        TPages Pages;
        std::deque<int> Answers;
        int StopsOn;
        QString Told;
        bool RetypeEmptied = false;
    };
    // Applies one change to the default pages, so a row shows just what differs.
    auto with = [](auto change) {
        TPages p;
        change(p);
        return p;
    };
    // The two passwords are compared with case, so a final X against x is a mismatch, while the
    // search in hint and description ignores case. File names also collide regardless of case:
    // "other" and "other.txt" both become other.frle and meet Other.FRLE. Plain.frld has another
    // extension than Plain.frle, so it raises no question.
    const Case cases[] = {
        {"empty password", with([](TPages& p) { p.Password = p.Retype = ""; }), {}, 1, "Please enter a password."},
        {"mismatch", with([](TPages& p) { p.Retype = "Tr0ub4dor&3X"; }), {}, 1, "The passwords do not match.", true},
        {"password in hint", with([](TPages& p) { p.Hint = "it is TR0UB4DOR&3X"; }), {}, 2,
         "Hint must not contain the password!"},
        {"password in comment", with([](TPages& p) { p.Comment = "tr0ub4dor&3x"; }), {}, 2,
         "Description must not contain the password!"},
        {"missing key file", with([&](TPages& p) { p.Type = 1, p.KeyFile = missingKey; }), {}, 1,
         "Cannot load the key file \"" + missingKey + "\".\r\nError: " + fl::SysErrorMessage(ENOENT) + "\r\n\r\n"},
        {"existing name, other case, No", with([](TPages& p) { p.Name = "other"; }), {mrNo}, 0,
         "A database with the same name already exists. Do you want to overwrite it?"},
        {"existing name, Yes", with([](TPages& p) { p.Name = "other.txt"; }), {mrYes}, 3,
         "A database with the same name already exists. Do you want to overwrite it?"},
        {"a .frld of that name", with([](TPages& p) { p.Name = "Plain"; }), {}, 3, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Told.clear();
        Answers = c.Answers;
        Open();
        EXPECT_EQ(Drive(c.Pages), c.StopsOn);
        // value(0) gives a null string for an empty list, which matches the row without a message.
        EXPECT_EQ(Told.value(0), c.Told);
        // Exactly one message also shows that a Yes on the first page holds: Finish looks at the
        // target again but does not repeat the question.
        EXPECT_EQ(Told.size(), c.Told.isEmpty() ? 0 : 1);
        if (c.RetypeEmptied) {
            EXPECT_TRUE(Child<QLineEdit>(*Form, "edbRetypePassword")->text().isEmpty());
        }
    }
    // A missing folder: the system's text, and the first page stays.
    Told.clear();
    // Comes after the table, whose rows use Local2, and affects only the wizard opened next.
    Local1->Path = Home.filePath("nowhere");
    Open();
    TPages p;
    p.Location = 0;
    EXPECT_EQ(Drive(p), 0);
    EXPECT_EQ(Told, QStringList{fl::SysErrorMessage(ENOENT)});
}

TEST_F(NewFileTest, ConfirmedOverwriteReplacesTheWholeContainer)
{
    const QString target = Home.filePath("one/Family.frle");
    {
        // The inner scope closes the archive before the wizard meets it. The extra document is
        // there to tell replacing from updating: an update would leave it beside the new database.
        TZipArchive zip(target, TZipArchive::zmCreate);
        zip.Add(QStringLiteral("_database.frld"), QByteArray("old database"));
        zip.Add(QStringLiteral("{D0C-1}"), QByteArray("an old document"));
        zip.Commit();
    }
    // One reply is enough, as the confirmed name is not asked about again at Finish.
    Answers = {mrYes};
    Open();
    TPages p;
    p.Location = 0;
    ASSERT_EQ(Drive(p), 3);
    TCurFile rec;
    ASSERT_TRUE(Create(rec));
    TZipArchive zip(target, TZipArchive::zmRead);
    // Just the new database entry; a merge would have kept the document as well.
    EXPECT_EQ(zip.Count(), 1);
    EXPECT_EQ(zip.IndexOf("{D0C-1}"), -1);
    TCurFile probe = rec;
    EXPECT_TRUE(OpenDatabaseWithPassword(probe, p.Password, nullptr));
}

TEST_F(NewFileTest, FinishAsksAgainForAFileThatAppearedMeanwhile)
{
    Open();
    TPages p;
    p.Location = 0;
    // The name check on the first page has passed by now, while the target did not exist yet.
    ASSERT_EQ(Drive(p, 2), 2);
    const QString target = Home.filePath("one/Family.frle");
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Recognizable content, to show below that a No leaves the file untouched.
    f.write("someone else's");
    f.close();
    Answers = {mrNo};
    Next(*Form);
    EXPECT_EQ(Card(*Form), 2);
    EXPECT_NE(Form->result(), QDialog::Accepted);
    EXPECT_EQ(Told.size(), 1);
    QFile again(target);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), QByteArray("someone else's"));
}

TEST_F(NewFileTest, AFailedSaveCreatesNothing)
{
    // Not even the superuser can create files here.
    Local1->Path = QStringLiteral("/proc");
    // Both options start with values that this run, with type 0 and no key file, would not store,
    // so finding them unchanged proves that a failed save does not record the choices.
    Options().LastAuthType = 2;
    Options().MRUKeys = {QStringLiteral("/kept.flk")};
    Open();
    TPages p;
    p.Location = 0;
    // The pages accept the folder because it exists; the failure comes only when the file is
    // written.
    ASSERT_EQ(Drive(p), 3);
    TCurFile rec;
    std::unique_ptr<TPassFile> db;
    EXPECT_FALSE(Form->CreateDatabaseFile(rec, db));
    EXPECT_FALSE(db);
    EXPECT_TRUE(rec.LocalFileName.isEmpty());
    EXPECT_EQ(Told.size(), 1);
    EXPECT_EQ(Options().LastAuthType, 2);
    EXPECT_EQ(Options().MRUKeys, QStringList{"/kept.flk"});
}

TEST_F(NewFileTest, ARemoteLocationWithoutALocalCopyFolderIsToldAndCreatesNothing)
{
    // No main window has set up the folders of the local copies.
    const TLocalCopyFolders kept = LocalCopyFolders();
    // Puts the folders back however the test ends, so later tests do not run with empty ones.
    auto restore = qScopeGuard([&kept] { LocalCopyFolders() = kept; });
    LocalCopyFolders() = TLocalCopyFolders();
    const struct {
        TFileStorageItem* Location;
        TFileLocation Kind;
    } cases[] = {{Internet, flInternet}, {Cloud, flDropbox}};
    for (const auto& c : cases) {
        Told.clear();
        Open(c.Location);
        Form->FFileStorage = c.Location;
        // No page is left through Next in this test, so the location kind is set directly before
        // the file is requested.
        Form->FCurFile.Location = c.Kind;
        Child<QLineEdit>(*Form, "edbListName")->setText("Family");
        Child<QComboBox>(*Form, "cbAuthenticationType")->setCurrentIndex(0);
        Child<QLineEdit>(*Form, "edbEnterPassword")->setText("Tr0ub4dor&3x");
        TCurFile rec;
        std::unique_ptr<TPassFile> db;
        EXPECT_FALSE(Form->CreateDatabaseFile(rec, db)) << c.Location->Title.toStdString();
        EXPECT_FALSE(db);
        // A failed creation must leave the caller's record without a file name.
        EXPECT_TRUE(rec.LocalFileName.isEmpty());
        EXPECT_EQ(Told, QStringList{QStringLiteral("The database cannot be created in \"%1\": no folder is set up for the "
                                                   "local copies of this location's databases.")
                                        .arg(c.Location->Title)});
    }
}

TEST_F(NewFileTest, LocationListFollowsSettingsAndPolicy)
{
    Open(Local2);
    auto* box = Child<QComboBox>(*Form, "cbLocation");
    QStringList titles;
    for (int i = 0; i < box->count(); ++i) titles << box->itemText(i);
    EXPECT_EQ(titles, (QStringList{"Documents", "Second", "My Dropbox", "Web server"}));
    EXPECT_EQ(box->currentIndex(), 1);
    auto* model = qobject_cast<QStandardItemModel*>(box->model());
    // Without a policy no location is greyed out.
    for (int i = 0; i < model->rowCount(); ++i) EXPECT_TRUE(model->item(i)->isEnabled()) << i;

    // A rebuild while open selects the fixed location again, not the one picked since.
    box->setCurrentIndex(0);
    NotifyLocationsChanged(); // no wizard registered: nothing happens
    Form->BuildLocations();
    EXPECT_EQ(box->currentIndex(), 1);

    // Once the policy is active, the list keeps only the permitted kinds: with local files barred
    // and Dropbox allowed, one of four entries remains, even though the wizard was opened for
    // Local2.
    LocalPolicy().Active = true;
    LocalPolicy().AllowedLocations->local = false;
    LocalPolicy().AllowedLocations->Dropbox = true;
    Form->BuildLocations();
    ASSERT_EQ(box->count(), 1);
    EXPECT_EQ(box->itemText(0), "My Dropbox");
    LocalPolicy().AllowedLocations->Dropbox = false;
    Form->BuildLocations();
    EXPECT_EQ(box->count(), 0);
    // A valid name leaves the empty location list as the only reason for Next to be disabled.
    Child<QLineEdit>(*Form, "edbListName")->setText("Family");
    EXPECT_FALSE(Child<QPushButton>(*Form, "btnNext")->isEnabled());
}

TEST_F(NewFileTest, NamesLoseForbiddenCharactersAndDotsAloneDoNotPass)
{
    Open();
    auto* name = Child<QLineEdit>(*Form, "edbListName");
    auto* next = Child<QPushButton>(*Form, "btnNext");
    // The slash, both angle brackets, colon, bar, question mark, asterisk, quote and backslash
    // drop out, while dots and letters stay. Pasted text and single keystrokes, tried next, must
    // be filtered alike.
    name->setText("../a<b>:c|d?e*f\"g\\h"); // pasted as a whole
    EXPECT_EQ(name->text(), "..abcdefgh");
    QTest::keyClicks(name, "/x");
    EXPECT_EQ(name->text(), "..abcdefghx");
    EXPECT_TRUE(next->isEnabled());
    // Nothing, dots, or dots with spaces do not make a file name.
    for (const char* bad : {"", "...", " . "}) {
        name->setText(bad);
        EXPECT_FALSE(next->isEnabled()) << bad;
    }
    // The cut is at the last dot: "a.b.c" keeps "a.b", and a name without a dot is simply
    // extended. In ".hidden" the only dot comes first, so the whole name counts as extension and
    // ".frle" is left.
    const struct {
        const char* In;
        const char* Out;
    } rule[] = {{"Family.old", "Family.frle"}, {"Family", "Family.frle"}, {"a.b.c", "a.b.frle"}, {".hidden", ".frle"}};
    for (const auto& r : rule) EXPECT_EQ(ReplaceNameExtension(r.In, ".frle"), QString(r.Out)) << r.In;
}

TEST_F(NewFileTest, ShowNewFileWizardHandsOverTheDatabaseOrNothing)
{
    // Cancelled.
    WhenModal([](QWidget* w) { QTest::mouseClick(w->findChild<QPushButton*>("btnCancel"), Qt::LeftButton); });
    TCurFile rec;
    std::unique_ptr<TPassFile> db;
    EXPECT_FALSE(ShowNewFileWizard(rec, db, Local1));
    EXPECT_FALSE(db);
    // The registered form is cleared on return, so a later notification cannot reach a wizard that
    // is gone.
    EXPECT_EQ(NewFileWizardForm(), nullptr);
    EXPECT_EQ(ModalDialogCount(), 0);

    // Finished; a rebuild of the locations while it is open reaches it.
    bool sawForm = false;
    WhenModal([&](QWidget* w) {
        sawForm = w == NewFileWizardForm();
        // The list is rebuilt before anything is filled in, and Local1 must still be selected
        // afterwards: the file is expected in folder "one".
        NotifyLocationsChanged();
        w->findChild<QLineEdit*>("edbListName")->setText("Home");
        // Three clicks finish the wizard: from the name to the password, on to the last page,
        // which stays empty, and then Finish.
        auto click = [w] { QTest::mouseClick(w->findChild<QPushButton*>("btnNext"), Qt::LeftButton); };
        click();
        w->findChild<QLineEdit*>("edbEnterPassword")->setText("A long passphrase, 4 words");
        w->findChild<QLineEdit*>("edbRetypePassword")->setText("A long passphrase, 4 words");
        click();
        click();
    });
    EXPECT_TRUE(ShowNewFileWizard(rec, db, Local1));
    EXPECT_TRUE(sawForm);
    ASSERT_TRUE(db);
    EXPECT_EQ(rec.LocalFileName, Home.filePath("one/Home.frle"));
    EXPECT_EQ(NewFileWizardForm(), nullptr);
}

TEST_F(NewFileTest, TabGoesFromThePasswordToItsConfirmation)
{
    Open();
    TfrmNewFile& f = *Form;
    auto* password = Child<QLineEdit>(f, "edbEnterPassword");
    auto* retype = Child<QLineEdit>(f, "edbRetypePassword");
    // The confirmation must follow directly, without the buttons of the password row in between.
    EXPECT_EQ(password->nextInFocusChain(), retype);
    // The row buttons stay reachable after the two edits.
    QWidget* next = retype->nextInFocusChain();
    EXPECT_EQ(next, Child<QToolButton>(f, "sbnEnterPassword"));
}

// The strength text that appears while a password is typed wraps instead of widening the
// wizard, so Back and Next stay where the pointer is.
TEST_F(NewFileTest, StrengthTextKeepsTheWizardsWidth)
{
    Open();
    TfrmNewFile& f = *Form;
    // Stops on the password page with nothing typed, so width and button position are measured
    // before the strength text appears.
    ASSERT_EQ(Drive(TPages{}, 1), 1);
    auto* next = Child<QPushButton>(f, "btnNext");
    const int width = f.width();
    const QPoint nextAt = next->mapTo(&f, QPoint(0, 0));
    // From one letter to a long phrase, to cover strength texts of different lengths.
    for (const char* typed : {"a", "Tr0ub4dor&3x", "correct horse battery staple and a long tail of words 1234567890!"}) {
        Child<QLineEdit>(f, "edbEnterPassword")->setText(QString::fromLatin1(typed));
        QApplication::processEvents(); // the layout settles
        EXPECT_EQ(f.width(), width) << typed;
        // Measured relative to the form, so moving the window itself would not count.
        EXPECT_EQ(next->mapTo(&f, QPoint(0, 0)), nextAt) << typed;
        EXPECT_FALSE(Child<QLabel>(f, "lblSecsToCrack")->text().isEmpty()) << typed;
    }
}
