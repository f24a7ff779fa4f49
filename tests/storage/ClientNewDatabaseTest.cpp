// New database in the real client: the wizard from the main window's command and from the
// manager, the new database in its own tab, and opened again from Recent.
#include "../tools/ModalHelper.h"
#include "../views/ViewTestEnv.h"
#include "storage/flNewFile.h"

#include <QLineEdit>
#include <QTest>

// Drives the new-database wizard from outside through its named widgets, once to the end and once
// to Cancel. SetUp installs the real wizard as the hook that the client's commands call, and
// WhenModal hands the open dialog to a callback. The first test then follows the created file from
// disk through its tab and the Recent list back to a log-in with the same password and key file.
class ClientNewDatabaseTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        SetNewFileWizard([](TCurFile& f, std::unique_ptr<TPassFile>& db, TFileStorageItem* l) {
            return ShowNewFileWizard(f, db, l);
        });
    }
    void TearDown() override
    {
        // An empty function takes the wizard out again, so tests that run later do not meet it.
        SetNewFileWizard({});
        ViewTest::TearDown();
    }
};

TEST_F(ClientNewDatabaseTest, NewDatabaseOpensInATabAndAgainFromRecent)
{
    TKey256 key{};
    for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(0xA0 + i);
    WriteKeyFileOrThrow(key, KeyFileName());
    TfrmMain& frm = Main();
    TfrmManager& m = Manager();
    TFileStorageItem* local = AppSettings->StorageLocations.FindByUuid(LocalFilesStorageUUID);
    ASSERT_NE(local, nullptr);
    local->Navigate(Dir + QLatin1Char('/'));
    m.SelectLocationByUuid(LocalFilesStorageUUID);
    ASSERT_TRUE(frm.Action("acNewList")->isEnabled());

    bool driven = false;
    // Registered before the command is triggered, since the trigger does not return while the
    // dialog is open. driven is set last and so shows that the callback got to its end.
    WhenModal([&](QWidget* w) {
        auto next = [w] { QTest::mouseClick(w->findChild<QPushButton*>("btnNext"), Qt::LeftButton); };
        // The typed extension is replaced: Family.old becomes Family.frle.
        w->findChild<QLineEdit*>("edbListName")->setText("Family.old");
        next();
        w->findChild<QComboBox*>("cbAuthenticationType")->setCurrentIndex(1);
        w->findChild<QLineEdit*>("edbEnterPassword")->setText("Staple-Horse-42");
        w->findChild<QLineEdit*>("edbRetypePassword")->setText("Staple-Horse-42");
        w->findChild<QComboBox*>("cbExtKeyFile")->setEditText(KeyFileName());
        next();
        next();
        driven = true;
    });
    // Through the manager's command, which hands over its active location.
    m.Action("acNewDatabase")->trigger();
    Pump();
    ASSERT_TRUE(driven);
    const QString path = Path("Family.frle");
    ASSERT_TRUE(QFileInfo::exists(path));
    ASSERT_EQ(Tabs(), 1);
    ASSERT_TRUE(View()->IsLoaded());
    EXPECT_EQ(View()->WorkingFile()->PasswordsCount(), 0);
    EXPECT_EQ(View()->TabCaption(), QStringLiteral("Family.frle"));
    EXPECT_EQ(frm.PageControl()->currentIndex(), 1);

    frm.CloseFrame(View());
    ASSERT_EQ(Tabs(), 0);
    m.SelectLocation(LocationIdRecent);
    m.vtRecent->setCurrentIndex(m.vtRecent->model()->index(0, 0));
    // Emitted by hand in place of a double click; the row must be made current first, as its index
    // is passed along.
    emit m.vtRecent->activated(m.vtRecent->currentIndex());
    ASSERT_EQ(Tabs(), 1);
    EXPECT_EQ(Frame()->cbAuthenticationType->currentIndex(), int(atPasswordAndExtKey));
    Login("Staple-Horse-42", true);
    ASSERT_TRUE(LoginWarnings.isEmpty()) << LoginWarnings.join('|').toStdString();
    EXPECT_TRUE(View()->IsLoaded());
}

TEST_F(ClientNewDatabaseTest, HomeCardButtonRunsTheWizardAndCancelOpensNoTab)
{
    Main();
    bool ran = false;
    WhenModal([&ran](QWidget* w) {
        // Stays false if some other dialog came up instead of the wizard.
        ran = w == NewFileWizardForm();
        QTest::mouseClick(w->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    });
    // The Home card's button runs the main window's command.
    QPushButton* home = Manager().findChild<QPushButton*>("btnNewDatabase");
    ASSERT_NE(home, nullptr);
    home->click();
    Pump();
    EXPECT_EQ(Tabs(), 0);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(Main().CurrentFileObject.DisplayFileName.isEmpty());
}
