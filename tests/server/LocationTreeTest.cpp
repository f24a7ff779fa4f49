/*
 * Builds the manager's location tree from test settings and checks its rows, the card each row
 * opens and what changes leave behind in the settings. The rows are derived from the settings:
 * `BuildLocations` makes them anew, adds the built-in locations and finds the selected one again
 * by its UUID, because several rows can share one location id. Selecting a row switches the card
 * and the header, so most tests select first and then compare tree, card and settings. Messages
 * and questions collect in `Shown`, `Answer` holds the reply to a question, and lambdas stand in
 * for the cloud sign-in and the internet dialog.
 */
#include "ManagerTestEnv.h"
#include "../support/LanguageChecks.h"
#include "../support/PumpEvents.h"
#include "server/flLoginServer.h"
#include "platform/flMessages.h"
#include "shell/flMessageIds.h"
#include "services/_langman.h"

#include <QAction>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QLabel>
#include <QStackedWidget>

namespace {

// Reads the location id the model keeps under the user role. The id tells the kind of a row and
// not the single row: both Dropbox rows return 277.
uint32_t IdOfRow(TfrmManager& m, int row)
{
    return m.vtLocations->model()->index(row, 0).data(Qt::UserRole).toUInt();
}

TEST_F(ManagerTest, TreeListsTheLocationsInOrderWithTheBuiltInOnesRefreshed)
{
    Settings.StorageLocations.Items(0)->SortColumn = 3;
    TfrmManager& m = Create();
    EXPECT_EQ(Captions(), (QStringList{"Home", "Location Storage", "Projects", "Dropbox", "Dropbox (2)", "Office WebDAV",
                                       "Local system", "FL Enterprise Server", "Add storage location", "Backups",
                                       "Local backup", "Old backups"}));
    // Runs parallel to the captions above. Rows 2 and 6 are both local (273), rows 3 and 4 both
    // Dropbox (277), rows 10 and 11 both backups (513), which is why single locations are looked
    // up by UUID.
    const std::vector<uint32_t> ids{1, 256, 273, 277, 277, 276, 273, 274, 511, 512, 513, 513};
    for (int row = 0; row < int(ids.size()); ++row) EXPECT_EQ(IdOfRow(m, row), ids[size_t(row)]) << row;

    // The built-in locations are appended (and the backup put first) with their fixed ids and
    // the folders of the options.
    const TFileStorageItem* local = Settings.StorageLocations.FindByUuid(kLocalUuid);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->Path, Options().Passwords + "/");
    // The four stored locations take the indexes 0 to 3 and the built-in local one 4, so the
    // server is at 5.
    const TFileStorageItem* server = Settings.StorageLocations.Items(5);
    EXPECT_EQ(server->UUID, kServerUuid);
    EXPECT_EQ(server->Host, QString("vault.example"));
    // Index 0 although the settings already had "Old backups": the built-in backup is put in front
    // of the stored ones.
    const TFileStorageItem* backup = Settings.BackupLocations.Items(0);
    EXPECT_EQ(backup->UUID, kBackupUuid);
    EXPECT_EQ(backup->Path, Options().Backups + "/");
    EXPECT_EQ(backup->SortColumn, 2);
    EXPECT_EQ(backup->SortDirection, 1);

    // A rebuild neither duplicates them nor loses a changed option.
    Options().Passwords = Dir("elsewhere");
    // Twelve rows as before show that the built-in entries were found again and updated. The local
    // one has to take the new folder from the options.
    m.BuildLocations();
    EXPECT_EQ(Captions().size(), 12);
    EXPECT_EQ(Settings.StorageLocations.FindByUuid(kLocalUuid)->Path, Options().Passwords + "/");
}

TEST_F(ManagerTest, WithoutLocationsOnlyTheBuiltInOnesAreThere)
{
    TSettingsContainer empty;
    Create(&empty);
    EXPECT_EQ(Captions(), (QStringList{"Home", "Location Storage", "Local system", "FL Enterprise Server",
                                       "Add storage location", "Backups", "Local backup"}));
    // The built-in locations are written into the settings object given to `Create`, so the empty
    // container ends with two storage locations and one backup. Headers, Home and "Add storage
    // location" are rows without an entry there.
    EXPECT_EQ(empty.StorageLocations.Count(), 2);
    EXPECT_EQ(empty.BackupLocations.Count(), 1);
}

// Walks over the stored and built-in locations and compares the card, the file filter and the
// active location, then looks at the rows that stand for no location.
TEST_F(ManagerTest, EachNodeShowsItsCard)
{
    TfrmManager& m = Create();
    EXPECT_EQ(m.pcCards->currentWidget(), m.tsWelcome);
    EXPECT_TRUE(m.HeaderCaption().startsWith("Welcome to ")) << m.HeaderCaption().toStdString();
    struct Case {
        QString Uuid;
        QWidget* Card;
        int FilterMode;
    };
    // Backups share the local files card with ordinary local folders and differ from them in the
    // filter mode, 3 instead of 0.
    const Case cases[] = {
        {kProjectsUuid, m.tsLocalFiles, 0}, {kDropbox1Uuid, m.tsCloudFiles, 0}, {kDropbox2Uuid, m.tsCloudFiles, 0},
        {kWebDavUuid, m.tsInternet, 0},     {kLocalUuid, m.tsLocalFiles, 0},    {kServerUuid, m.tsFLServer, 0},
        {kOldBackupUuid, m.tsLocalFiles, 3}, {kBackupUuid, m.tsLocalFiles, 3},
    };
    for (const Case& c : cases) {
        m.SelectLocationByUuid(c.Uuid);
        ASSERT_TRUE(m.SelectedNode());
        EXPECT_EQ(m.SelectedNode()->UUID, c.Uuid);
        EXPECT_EQ(m.pcCards->currentWidget(), c.Card) << c.Uuid.toStdString();
        EXPECT_EQ(m.FileFilterMode(), c.FilterMode);
        // Compares pointers: the active location is the settings' own item, not a copy, so a
        // change to one is a change to the other.
        EXPECT_EQ(m.ActiveLocation(), Settings.FindStorageLocation(c.Uuid));
    }
    // The header carries the card's caption: the location's title, the server's state.
    m.SelectLocationByUuid(kProjectsUuid);
    EXPECT_EQ(m.HeaderCaption(), QString("Projects"));
    m.SelectLocationByUuid(kServerUuid);
    EXPECT_EQ(m.HeaderCaption(), QString("ONLINE - FL Enterprise Server [vault.example:25019]"));
    // Not signed on: the sign-in frame covers the card.
    EXPECT_TRUE(m.LoginFrameServer->isVisible());

    // Cloud and internet locations list through the storage layer, which the client registers at
    // start: without it the card names what is missing and lists nothing.
    Shown.clear();
    m.SelectLocationByUuid(kDropbox2Uuid);
    EXPECT_EQ(m.HeaderCaption(), QString("Dropbox (2)"));
    EXPECT_EQ(Shown, QStringList{"CloudConnectorFactory is not registered"});
    EXPECT_EQ(m.vtCloudFiles->model()->rowCount(), 0);
    m.SelectLocationByUuid(kWebDavUuid);
    EXPECT_EQ(m.HeaderCaption(), QString("Office WebDAV"));
    EXPECT_EQ(Shown.last(), QString("InternetRoutines is not registered"));
    EXPECT_EQ(m.vtInternetFiles->model()->rowCount(), 0);
    Shown.clear();

    m.SelectLocation(LocationIdAddStorage);
    EXPECT_EQ(m.pcCards->currentWidget(), m.tsAddStorage);
    // "Add storage location" has a card but no entry in the settings, so code that uses the active
    // location has to expect null.
    EXPECT_EQ(m.ActiveLocation(), nullptr);
    m.SelectLocation(LocationIdFavorites);
    EXPECT_EQ(m.pcCards->currentWidget(), m.tsWelcome);
    EXPECT_EQ(m.pcRecent->currentWidget(), m.tsFavorites);
    // Favorites has no row of its own. Its id selects Home and opens the favorites page on the
    // welcome card.
    EXPECT_EQ(m.SelectedNode()->ID, LocationIdHome);
    // Headers are never selected.
    m.SelectLocation(LocationIdHeaderStorage);
    EXPECT_EQ(m.SelectedNode()->ID, LocationIdHome);
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('|').toStdString();
}

TEST_F(ManagerTest, FocusSkipsTheHeaders)
{
    TfrmManager& m = Create();
    // Sends the key directly to the tree and returns the id selected afterwards, or 0 when no row
    // is selected.
    auto key = [&](int k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(m.vtLocations, &press);
        return m.SelectedNode() ? m.SelectedNode()->ID : 0u;
    };
    m.SelectLocation(LocationIdHome);
    m.vtLocations->setFocus();
    EXPECT_EQ(key(Qt::Key_Down), LocationIdLocal); // Home -> Projects, over "Location Storage"
    EXPECT_EQ(m.SelectedNode()->UUID, kProjectsUuid);
    EXPECT_EQ(m.pcCards->currentWidget(), m.tsLocalFiles);
    EXPECT_EQ(key(Qt::Key_Up), LocationIdHome);
    m.SelectLocation(LocationIdAddStorage);
    // Two rows down in the tree, since the "Backups" header lies between. Up has to jump over the
    // same header, or the selection would stick below it.
    EXPECT_EQ(key(Qt::Key_Down), LocationIdBackup); // over "Backups"
    EXPECT_EQ(m.SelectedNode()->UUID, kBackupUuid);
    EXPECT_EQ(key(Qt::Key_Up), LocationIdAddStorage);
    // A click on a header coming from above goes on to the node below it.
    m.SelectLocation(LocationIdHome);
    // Makes the header the current row without a mouse event. The pending events run before the
    // check, so a move that is put off until after the change has taken place by then.
    m.vtLocations->setCurrentIndex(m.vtLocations->model()->index(m.FindLocationNode(LocationIdHeaderBackup), 0));
    QApplication::processEvents();
    EXPECT_EQ(m.SelectedNode()->ID, LocationIdBackup);
}

TEST_F(ManagerTest, AClickBelowTheNodesKeepsTheSelectedLocation)
{
    TfrmManager& m = Create();
    m.SelectLocationByUuid(kProjectsUuid);
    QWidget* viewport = m.vtLocations->viewport();
    const QPoint below(10, viewport->height() - 5);
    // Makes sure the point lies below the last row. If the rows filled the viewport, the click
    // would hit one of them and the test would prove something else.
    ASSERT_FALSE(m.vtLocations->indexAt(below).isValid());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(below), viewport->mapToGlobal(QPointF(below)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // The view handles the mouse on its viewport, so the events go there and not to the tree
    // widget. The release names the left button as its cause but no longer lists it as held down.
    QApplication::sendEvent(viewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(below), viewport->mapToGlobal(QPointF(below)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
    ASSERT_TRUE(m.SelectedNode());
    EXPECT_EQ(m.SelectedNode()->UUID, kProjectsUuid);
    // So a rebuild (after the options) shows the same location again.
    m.BuildLocations();
    ASSERT_TRUE(m.SelectedNode());
    EXPECT_EQ(m.SelectedNode()->UUID, kProjectsUuid);
}

TEST_F(ManagerTest, ClickingTheServerNodeWhileSignedOutShowsTheSignInFrame)
{
    TfrmManager& m = Create();
    QWidget* viewport = m.vtLocations->viewport();
    // Clicks the middle of the row with this UUID. A failed `ASSERT` in here leaves the lambda and
    // not the test, so the checks after a call still run.
    auto click = [&](const QString& uuid) {
        const int row = m.FindLocationNodeByUuid(uuid);
        ASSERT_GE(row, 0);
        const QPoint at = m.vtLocations->visualRect(m.vtLocations->model()->index(row, 0)).center();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), viewport->mapToGlobal(QPointF(at)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), viewport->mapToGlobal(QPointF(at)), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &release);
        QApplication::processEvents();
    };
    // From the Home node and from another location, by the mouse as a user does.
    for (const QString& from : {QString(), kProjectsUuid}) {
        SCOPED_TRACE(from.toStdString());
        if (from.isEmpty())
            m.SelectLocation(LocationIdHome);
        else
            m.SelectLocationByUuid(from);
        // The frame has to be hidden beforehand, otherwise its being visible below would say
        // nothing about the click.
        ASSERT_FALSE(m.LoginFrameServer->isVisible());
        click(kServerUuid);
        ASSERT_TRUE(m.SelectedNode());
        EXPECT_EQ(m.SelectedNode()->UUID, kServerUuid);
        EXPECT_EQ(m.pcCards->currentWidget(), m.tsFLServer);
        EXPECT_TRUE(m.LoginFrameServer->isVisible()) << "the sign-in frame covers the database list";
        // Covering the card means the whole of it: the frame's geometry equals the card's
        // rectangle.
        EXPECT_EQ(m.LoginFrameServer->geometry(), m.tsFLServer->rect());
        // Away again by a click: the frame goes with the card.
        click(kLocalUuid);
        EXPECT_FALSE(m.LoginFrameServer->isVisible());
    }
}

TEST_F(ManagerTest, RebuildKeepsTheSameLocationByItsId)
{
    TfrmManager& m = Create();
    // The second Dropbox is chosen on purpose. It shares its id 277 with the first, so a rebuild
    // that looked for the id would end on "Dropbox".
    m.SelectLocationByUuid(kDropbox2Uuid);
    m.BuildLocations();
    ASSERT_TRUE(m.SelectedNode());
    EXPECT_EQ(m.SelectedNode()->UUID, kDropbox2Uuid);
    EXPECT_EQ(m.ActiveLocation(), Settings.StorageLocations.FindByUuid(kDropbox2Uuid));

    // The same for backups: both have the id 513, and the built-in one comes first.
    m.SelectLocationByUuid(kOldBackupUuid);
    m.BuildLocations();
    EXPECT_EQ(m.SelectedNode()->UUID, kOldBackupUuid);
}

TEST_F(ManagerTest, StateChangeMessageRebuildsTheTreeOnTheSameLocation)
{
    TfrmManager& m = Create();
    m.SelectLocationByUuid(kWebDavUuid);
    // Changes the settings alone. The tree does not watch them and shows the new location after a
    // rebuild.
    AddLocation(Settings.StorageLocations, QStringLiteral("Team FTP"), QStringLiteral("0B6E5B0C-6666-4A5D-9000-000000000006"),
                LocationIdInternet);
    fl::PostPrivateMessage(&m, WM_MANAGER_STATE_CHANGED);
    EXPECT_FALSE(Captions().contains("Team FTP")); // posted: after the current event
    QCoreApplication::processEvents();
    EXPECT_TRUE(Captions().contains("Team FTP"));
    EXPECT_EQ(m.SelectedNode()->UUID, kWebDavUuid);
}

TEST_F(ManagerTest, RenameAndRemovePersistThroughARestart)
{
    const QString file = Home.filePath("frlkeep.appdata");
    {
        TfrmManager& m = Create();
        QAbstractItemModel* model = m.vtLocations->model();
        // `FindLocationNode` returns the first row of a kind, and the second Dropbox stands
        // directly below it.
        const QModelIndex second = model->index(m.FindLocationNode(LocationIdDropbox) + 1, 0);
        const QModelIndex local = model->index(m.FindLocationNode(LocationIdLocal), 0);
        EXPECT_FALSE(model->flags(local) & Qt::ItemIsEditable);
        // The flag keeps the view from opening an editor, but `setData` can be called without one
        // and therefore has to refuse by itself.
        EXPECT_FALSE(model->setData(local, "Mine", Qt::EditRole));
        EXPECT_FALSE(model->setData(second, "   ", Qt::EditRole)); // blanks keep the old name
        EXPECT_EQ(second.data().toString(), QString("Dropbox (2)"));
        // The blanks around the name stay in memory and are gone after saving and loading: " Team
        // share " comes back as "Team share".
        EXPECT_TRUE(model->setData(second, " Team share ", Qt::EditRole)); // taken as typed
        EXPECT_EQ(Settings.StorageLocations.FindByUuid(kDropbox2Uuid)->Title, QString(" Team share "));
        // Makes the location to be removed the active one, so that its removal also has to find a
        // new selection.
        m.SelectLocationByUuid(kDropbox1Uuid);

        // "No" keeps the location; "Yes" removes it.
        Answer = mrNo;
        m.RemoveLocation(m.FindLocationNode(LocationIdDropbox));
        EXPECT_TRUE(Settings.StorageLocations.FindByUuid(kDropbox1Uuid));
        Answer = mrYes;
        m.RemoveLocation(m.FindLocationNode(LocationIdDropbox));
        // Without the storage layer the cloud cards name the missing connectors: not asked here.
        Shown.removeAll(QStringLiteral("CloudConnectorFactory is not registered"));
        // One question for "No" and one for "Yes", which makes `Shown[1]` the question that was
        // confirmed.
        ASSERT_EQ(Shown.size(), 2);
        EXPECT_EQ(Shown[1], QString("Are you sure you want to remove the storage location \"Dropbox\"?"));
        EXPECT_FALSE(Settings.StorageLocations.FindByUuid(kDropbox1Uuid));
        EXPECT_EQ(m.ActiveLocation(), Settings.StorageLocations.FindByUuid(kDropbox2Uuid)); // same kind is left
        // The built-in locations cannot be removed.
        m.RemoveLocation(m.FindLocationNode(LocationIdServer));
        // Still two: for a built-in location the removal ends before it asks.
        EXPECT_EQ(Shown.size(), 2);
        Settings.SaveToFile(file);
        // Ends the first manager after the save, so that the second one below starts from the file
        // alone. `m`, `model` and the indexes are not valid after this.
        Manager.reset();
    }
    TSettingsContainer reloaded;
    ASSERT_TRUE(reloaded.LoadFromFile(file));
    TfrmManager& m = Create(&reloaded);
    // (the settings file trims its texts)
    EXPECT_EQ(Captions(), (QStringList{"Home", "Location Storage", "Projects", "Team share", "Office WebDAV",
                                       "Local system", "FL Enterprise Server", "Add storage location", "Backups",
                                       "Local backup", "Old backups"}));
    // The recent file of the removed location went with it.
    EXPECT_FALSE(Names(m.vtRecent).contains("cloud.frle"));
}

TEST_F(ManagerTest, HomeButtonsRunTheMainWindowsActions)
{
    // A plain widget plays the main window. The manager finds the actions by their object names,
    // so they exist before it is created. `acConnectToServer` starts disabled, and there is no
    // action at all for opening a database.
    QWidget main;
    auto* newList = new QAction(&main);
    newList->setObjectName("acNewList");
    auto* connect = new QAction(&main);
    connect->setObjectName("acConnectToServer");
    connect->setEnabled(false);
    int created = 0, connected = 0;
    QObject::connect(newList, &QAction::triggered, [&] { ++created; });
    QObject::connect(connect, &QAction::triggered, [&] { ++connected; });
    // Declared after its parent `main` and so destroyed before it. In the other order `main` would
    // delete a child that lives on the stack.
    TfrmManager m(&main, &Settings, Ini.get());
    main.show();
    QApplication::processEvents();
    auto* server = m.findChild<QPushButton*>("btnEnterpriseServer");
    auto* open = m.findChild<QPushButton*>("btnOpenDatabase");
    m.findChild<QPushButton*>("btnNewDatabase")->click();
    server->click(); // disabled: not run
    open->click();   // missing: nothing
    EXPECT_EQ(created, 1);
    EXPECT_EQ(connected, 0);
    // The buttons show whether their action can run.
    EXPECT_TRUE(m.findChild<QPushButton*>("btnNewDatabase")->isEnabled());
    EXPECT_FALSE(server->isEnabled());
    EXPECT_FALSE(open->isEnabled());
    // The button follows its action at run time, without a rebuild of the manager.
    connect->setEnabled(true);
    EXPECT_TRUE(server->isEnabled());
    server->click();
    EXPECT_EQ(connected, 1);
}

TEST_F(ManagerTest, PolicyHidesForbiddenKindsButNeverTheServer)
{
    // Set before `Create`, which builds the tree and the actions according to the policy.
    LocalPolicy().Active = true;
    LocalPolicy().AllowedLocations->local = true;
    LocalPolicy().AllowedLocations->Dropbox = false;
    LocalPolicy().AllowedLocations->Internet = true;
    LocalPolicy().AllowedLocations->Box = false;
    LocalPolicy().AllowedLocations->GDrive = true;
    TfrmManager& m = Create();
    EXPECT_FALSE(Captions().contains("Dropbox"));
    EXPECT_FALSE(Captions().contains("Dropbox (2)"));
    // The policy has no say over the server row: it stays although an active policy forbids other
    // kinds.
    EXPECT_TRUE(Captions().contains("FL Enterprise Server"));
    EXPECT_TRUE(Settings.StorageLocations.FindByUuid(kDropbox1Uuid)); // kept in the settings
    EXPECT_FALSE(m.Action("acAddDropbox")->isVisible());
    EXPECT_FALSE(m.Action("acAddBox")->isEnabled());
    EXPECT_TRUE(m.Action("acAddGoogleDrive")->isVisible());
    EXPECT_TRUE(m.Action("acAddInternet")->isVisible());
}

TEST_F(ManagerTest, AddingLocations)
{
    TfrmManager& m = Create();
    // Without the storage layer's sign-in and dialog (registered by the client at start) the
    // entry points name what is missing and add nothing.
    m.AddCloudLocation(LocationIdDropbox);
    m.Action("acAddInternet")->trigger();
    EXPECT_EQ(Shown, (QStringList{"CloudConnectorFactory is not registered",
                                  "InternetProfileDialog is not registered"}));
    // Four stored locations and the two built-in ones, so neither attempt added anything.
    EXPECT_EQ(Settings.StorageLocations.Count(), 6);
    Shown.clear();
    // The internet kind is not a cloud kind. The call reports that and returns nothing.
    EXPECT_FALSE(m.CreateCloudLocation(LocationIdInternet));
    EXPECT_EQ(Shown, QStringList{"Undefined cloud storage."});

    // With them: a unique title, added, rebuilt and selected.
    int signIns = 0;
    // Plays a successful sign-in, which fills in the title and the token. The title is already
    // taken, as is "Dropbox (2)", so the new location becomes "Dropbox (3)".
    SetCloudSignIn([&](TFileStorageItem& l) {
        ++signIns;
        l.Title = "Dropbox";
        l.AccessToken = "token";
    });
    m.AddCloudLocation(LocationIdDropbox);
    ASSERT_TRUE(m.SelectedNode());
    EXPECT_EQ(m.SelectedNode()->Caption, QString("Dropbox (3)"));
    EXPECT_EQ(m.SelectedNode()->Data->AccessToken, QString("token"));
    EXPECT_EQ(m.pcCards->currentWidget(), m.tsCloudFiles);
    // A sign-in that throws must end as a message. The count stays at 7, the six from the start
    // and the Dropbox just added, so no half-made Box location is left.
    SetCloudSignIn([](TFileStorageItem&) { throw Exception("Sign-in failed."); });
    Shown.clear();
    m.AddCloudLocation(LocationIdBox);
    EXPECT_EQ(Shown, QStringList{"Sign-in failed."});
    EXPECT_EQ(Settings.StorageLocations.Count(), 7);

    bool confirm = false;
    // Sets the title whether or not the dialog is confirmed. `confirm` is captured by reference,
    // so the same lambda plays both the cancelled and the confirmed call.
    SetInternetProfileDialog([&](TFileStorageItem& l, bool isNew) {
        EXPECT_TRUE(isNew);
        EXPECT_EQ(l.LocationID, uint32_t(LocationIdInternet));
        l.Title = "FTP at home";
        return confirm;
    });
    m.AddInternetLocation();
    EXPECT_EQ(Settings.StorageLocations.Count(), 7); // cancelled
    confirm = true;
    m.AddInternetLocation();
    EXPECT_EQ(m.SelectedNode()->Caption, QString("FTP at home"));
    EXPECT_EQ(m.pcCards->currentWidget(), m.tsInternet);

    // Properties of an existing location: the node takes the new title when confirmed.
    SetInternetProfileDialog([&](TFileStorageItem& l, bool isNew) {
        EXPECT_FALSE(isNew);
        l.Title = "FTP in the attic";
        return confirm;
    });
    confirm = false;
    m.EditLocation();
    // The dialog has written the new title here too, but the node must not show it, since the
    // dialog was cancelled.
    EXPECT_EQ(m.SelectedNode()->Caption, QString("FTP at home"));
    confirm = true;
    m.EditLocation();
    EXPECT_EQ(m.SelectedNode()->Caption, QString("FTP in the attic"));
}

TEST_F(ManagerTest, RenamingTheActiveLocationRenamesItsCardAndItsRecentRows)
{
    TfrmManager& m = Create();
    m.SelectLocationByUuid(kDropbox1Uuid);
    QAbstractItemModel* model = m.vtLocations->model();
    // Goes through the model as editing in the tree does. Header and recent list have to follow
    // without a rebuild by the test.
    ASSERT_TRUE(model->setData(model->index(m.FindLocationNode(LocationIdDropbox), 0), "Photos", Qt::EditRole));
    EXPECT_EQ(m.HeaderCaption(), QString("Photos"));
    const int row = int(Names(m.vtRecent).indexOf("cloud.frle"));
    // `indexOf` gives -1 for a missing file, which would make the index below invalid.
    ASSERT_GE(row, 0);
    EXPECT_EQ(m.vtRecent->model()->index(row, 1).data().toString(), QString("Photos"));
}

TEST_F(ManagerTest, PropertiesRenameTheirLocationAlsoAfterARebuildDuringTheDialog)
{
    TfrmManager& m = Create();
    m.SelectLocationByUuid(kWebDavUuid);
    // The dialog changes the tree under the running edit. "Office WebDAV" moves from row 5 to row
    // 4, and row 5 becomes "Local system". A row number remembered from before the dialog would
    // thus rename the wrong node.
    SetInternetProfileDialog([&](TFileStorageItem& l, bool) {
        // Meanwhile another location leaves the settings and the tree is rebuilt.
        TFileStorageItems& c = Settings.StorageLocations;
        c.Delete(c.IndexOf(c.FindByUuid(kDropbox1Uuid)));
        m.BuildLocations();
        l.Title = "FTP in the attic";
        return true;
    });
    m.EditLocation();
    // Eleven rows: the first Dropbox is gone, and the new title stands in the place of "Office
    // WebDAV" with its neighbours unchanged.
    EXPECT_EQ(Captions(), (QStringList{"Home", "Location Storage", "Projects", "Dropbox (2)", "FTP in the attic",
                                       "Local system", "FL Enterprise Server", "Add storage location", "Backups",
                                       "Local backup", "Old backups"}));
    EXPECT_EQ(m.HeaderCaption(), QString("FTP in the attic"));
}

TEST_F(ManagerTest, CloudButtonsNameAMissingConnectorBeforeAskingForTheWebEngine)
{
    TfrmManager& m = Create();
    {
        // The inner block ends the module's life before the checks, so they see what the action
        // left and nothing of the module remains for other tests.
        TdmStorage module; // its web-engine check would abort silently after its own prompt
        Shown.clear();
        m.Action("acAddDropbox")->trigger();
    }
    EXPECT_EQ(Shown, QStringList{"CloudConnectorFactory is not registered"});
    EXPECT_EQ(Settings.StorageLocations.Count(), 6);
}

} // namespace

TEST_F(ManagerTest, TreeAndCardsFollowTheLanguage)
{
    TfrmManager& m = Create();
    ASSERT_TRUE(LangDispatcher().SetActiveLanguage(langGerman));
    // Copied while German is active and checked after the switch back, so a failing check does not
    // leave the language changed.
    const QStringList german = Captions();
    LangDispatcher().SetActiveLanguage(langEnglish);
    EXPECT_EQ(german.value(1), QString("Speicherorte"));
    for (const char* text : {"Lokales System", "Speicherort hinzufügen", "Sicherungen", "Lokale Sicherung"})
        EXPECT_TRUE(german.contains(QString::fromUtf8(text))) << text;
    EXPECT_TRUE(Captions().contains("Local system"));
    // The title of a built-in location is stored in the settings and changes with the language, so
    // it has to return to English together with the tree.
    EXPECT_EQ(Settings.StorageLocations.FindByUuid(kLocalUuid)->Title, QString("Local system"));
    EXPECT_EQ(m.SelectedNode()->ID, LocationIdHome);
}

// In every language the Home tab's three buttons show their texts whole and stay inside the
// window, at the first-use size and in a narrow window, where they stand one below the other.
TEST_F(ManagerTest, HomeButtonsStayInsideTheWindowInEveryLanguage)
{
    for (const int language : fl::test::kBuiltinLanguages) {
        // Holds the language for one pass. The manager is created inside it and reset at its end,
        // so it does not outlive its language.
        fl::test::TLanguageScope scope(language);
        TfrmManager& m = Create();
        for (const int width : {1000, 640}) {
            SCOPED_TRACE(std::to_string(language) + " at " + std::to_string(width));
            m.resize(width, 640);
            // A resize may take effect later, depending on the window system. The test waits up to
            // five seconds for the width and then lets the layout events run before it measures.
            PumpUntil([&] { return m.width() == width; }, 5000);
            QApplication::processEvents();
            for (const char* name : {"btnEnterpriseServer", "btnNewDatabase", "btnOpenDatabase"}) {
                auto* b = m.findChild<QPushButton*>(QString::fromLatin1(name));
                ASSERT_NE(b, nullptr);
                ASSERT_TRUE(b->isVisible()) << name;
                // The button sits inside nested cards, so its position is mapped to the manager's
                // coordinates before it is compared with the window.
                const QRect box(b->mapTo(&m, QPoint(0, 0)), b->size());
                // `QRect::right()` is the last column inside the rectangle. In a window 640 wide
                // the greatest allowed value is 639.
                EXPECT_LE(box.right(), m.width() - 1) << name;
                // The size hint has room for the whole text, so a narrower button would cut it
                // off.
                EXPECT_GE(b->width(), b->sizeHint().width()) << name << " " << b->text().toStdString();
            }
        }
        Manager.reset();
    }
}
