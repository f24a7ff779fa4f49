#include "ManagerTestEnv.h"
#include "../support/HeaderNeed.h"
#include "../support/LanguageChecks.h"
#include "../support/SentMouse.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QSplitter>
#include <QTabWidget>

namespace {

TEST_F(ManagerTest, RecentAndFavoritesDropItemsOfRemovedLocations)
{
    TfrmManager& m = Create();
    // Favourites on top, then the most recently opened first.
    EXPECT_EQ(Names(m.vtRecent), (QStringList{"home.frle", "cloud.frle", "team.frle", "old.frle"}));
    EXPECT_EQ(Names(m.vtFavorites), QStringList{"home.frle"});
    EXPECT_EQ(m.vtRecent->model()->index(0, 1).data().toString(), QString("Projects"));
    EXPECT_EQ(m.vtRecent->model()->index(0, 3).data().toString(), QString("2.00 KB"));
    // Both orphans are gone from the list, also from the settings.
    EXPECT_EQ(Settings.MRUItems.Count(), 4);
    EXPECT_FALSE(Settings.MRUItems.FindByDisplayName("/x/gone1.frle"));

    // Favourites are set and cleared from the popup's actions; Remove frees the item.
    m.SelectLocation(LocationIdRecent);
    ASSERT_EQ(m.ActiveRecentList(), m.vtRecent);
    m.vtRecent->setCurrentIndex(m.vtRecent->model()->index(2, 0)); // team.frle
    m.Action("acAddToFavorites")->trigger();
    EXPECT_EQ(Names(m.vtFavorites), (QStringList{"home.frle", "team.frle"}));
    EXPECT_EQ(Names(m.vtRecent).mid(0, 2), (QStringList{"home.frle", "team.frle"}));
    m.vtRecent->setCurrentIndex(m.vtRecent->model()->index(3, 0)); // old.frle
    m.Action("acRemoveRecent")->trigger();
    EXPECT_FALSE(Names(m.vtRecent).contains("old.frle"));
    EXPECT_EQ(Settings.MRUItems.Count(), 3);

    // The Favorites page sorts by name; a second click on a header reverses.
    m.pcRecent->setCurrentWidget(m.tsFavorites);
    EXPECT_EQ(m.ActiveRecentList(), m.vtFavorites);
    EXPECT_EQ(m.SelectedNode()->ID, LocationIdHome);
    emit m.vtFavorites->header()->sectionClicked(0);
    EXPECT_EQ(Names(m.vtFavorites), (QStringList{"team.frle", "home.frle"}));
    m.vtFavorites->setCurrentIndex(m.vtFavorites->model()->index(0, 0));
    m.Action("acRemoveFromFavorites")->trigger();
    EXPECT_EQ(Names(m.vtFavorites), QStringList{"home.frle"});
}

TEST_F(ManagerTest, RecentShowsTheCurrentSizeOfALocalDatabase)
{
    QDir().mkpath(Dir("projects"));
    QFile file(Dir("projects") + "/home.frle");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(5120, 'x'));
    file.close();
    TfrmManager& m = Create();
    auto sizeOf = [&](const char* name) {
        const QStringList names = Names(m.vtRecent);
        return m.vtRecent->model()->index(int(names.indexOf(name)), 3).data().toString();
    };
    EXPECT_EQ(sizeOf("home.frle"), QString("5.00 KB"));
    EXPECT_EQ(sizeOf("team.frle"), QString("2.00 KB")); // no file: the size noted at opening
    // Saved meanwhile: the Home tab shows the new size when it comes back.
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(QByteArray(5120, 'y'));
    file.close();
    m.hide();
    m.show();
    EXPECT_EQ(sizeOf("home.frle"), QString("10.00 KB"));
}

TEST_F(ManagerTest, RecentItemsBecomeCurrentFileRecords)
{
    TfrmManager& m = Create();
    TMRUItem* item = Settings.MRUItems.FindByDisplayName(Home.filePath("projects/home.frle"));
    ASSERT_TRUE(item);
    item->LastNodeFinger = "N";
    item->LastItemFinger = "I";
    TCurFile file;
    EXPECT_EQ(m.MRUItemToCurFile(item, file), Settings.StorageLocations.FindByUuid(kProjectsUuid));
    EXPECT_EQ(file.DisplayFileName, Home.filePath("projects/home.frle"));
    EXPECT_EQ(file.LocalFileName, Home.filePath("projects/home.frle"));
    EXPECT_EQ(file.RemoteFileName, QString("home.frle"));
    EXPECT_EQ(file.FileStorageUUID, kProjectsUuid);
    EXPECT_EQ(file.CurrentNodeFinger, QString("N"));
    EXPECT_EQ(file.CurrentItemFinger, QString("I"));

    TCurFile tab;
    EXPECT_TRUE(m.MRUItemToTabFile(Home.filePath("projects/home.frle"), tab));
    EXPECT_EQ(tab.FileStorageUUID, kProjectsUuid);
    EXPECT_FALSE(m.MRUItemToTabFile("/nowhere.frle", tab));

    // Opening from Recent picks the record and hands it on; the record is emptied after.
    m.SelectLocation(LocationIdRecent);
    m.vtRecent->setCurrentIndex(m.vtRecent->model()->index(0, 0));
    emit m.vtRecent->activated(m.vtRecent->currentIndex());
    EXPECT_TRUE(Shown.isEmpty());
    EXPECT_TRUE(m.SelectedFile.DisplayFileName.isEmpty());
}

// Stored widths narrower than every header: each list's columns open at least as wide as their
// headers, in every language and after each change of it; the location tree grows to show its
// names whole.
TEST_F(ManagerTest, ColumnsAndTheTreeOpenWideEnoughForTheLanguagesTexts)
{
    for (const char* key : {"wr0", "wr1", "wr2", "wr3", "wf0", "wf1", "wf2", "wf3"}) Ini->WriteInteger("Manager", key, 24);
    Ini->WriteInteger("Manager", "lw", 60);
    for (int first : {langEnglish, langFrench}) {
        SCOPED_TRACE(first);
        const fl::test::TLanguageScope opened(first);
        TfrmManager& m = Create();
        for (int language : fl::test::kBuiltinLanguages) {
            SCOPED_TRACE(language);
            LangDispatcher().SetActiveLanguage(language);
            QApplication::processEvents();
            for (QTreeView* list : {m.vtRecent, m.vtFavorites, m.vtLocalFiles, m.vtCloudFiles, m.vtInternetFiles,
                                    m.vtServerFiles}) {
                QHeaderView* header = list->header();
                for (int c = 0; c + 1 < header->count(); ++c) {
                    if (header->isSectionHidden(c)) continue;
                    const QString text = list->model()->headerData(c, Qt::Horizontal).toString();
                    EXPECT_GE(header->sectionSize(c), header->fontMetrics().horizontalAdvance(text))
                        << text.toStdString();
                    EXPECT_GE(header->sectionSize(c), HeaderNeed(header, c)) << text.toStdString();
                }
            }
            // Every name of the tree's first level shows whole.
            QTreeView* tree = m.vtLocations;
            const QAbstractItemModel* model = tree->model();
            for (int r = 0; r < model->rowCount(); ++r) {
                const QModelIndex index = model->index(r, 0);
                const QString name = index.data().toString();
                EXPECT_LE(tree->visualRect(index).left() + tree->fontMetrics().horizontalAdvance(name),
                          tree->viewport()->width())
                    << name.toStdString();
            }
        }
        Manager.reset();
    }
}

TEST_F(ManagerTest, LayoutKeysAreInTheOptionsFileAfterClose)
{
    {
        TfrmManager& m = Create();
        DragSplitterHandle(m.splMain, 1, 300);
        m.vtRecent->header()->resizeSection(0, 210);
        m.vtFavorites->header()->resizeSection(2, 150);
        emit m.vtRecent->header()->sectionClicked(2); // Recent was descending by date: now ascending
        Manager.reset();
    }
    Ini->UpdateFile();
    TFLIniFile saved(Home.filePath("frlkeep.cfg"));
    const QString section = "Manager";
    const int dpi = QApplication::primaryScreen() ? QApplication::primaryScreen()->logicalDotsPerInchX() : 96;
    EXPECT_EQ(saved.ReadInteger(section, "lw", -1), qRound(300 * 96.0 / dpi));
    EXPECT_EQ(saved.ReadInteger(section, "wr0", -1), qRound(210 * 96.0 / dpi));
    EXPECT_EQ(saved.ReadInteger(section, "wf2", -1), qRound(150 * 96.0 / dpi));
    for (const char* key : {"wr1", "wr2", "wr3", "wf0", "wf1", "wf3"}) EXPECT_GT(saved.ReadInteger(section, key, -1), 0) << key;
    EXPECT_EQ(saved.ReadInteger(section, "sdr", -1), 0);
    EXPECT_EQ(saved.ReadInteger(section, "sdf", -1), 0);

    // A new manager starts with them.
    Ini = std::make_unique<TFLIniFile>(Home.filePath("frlkeep.cfg"));
    TfrmManager& m = Create();
    EXPECT_EQ(m.vtRecent->header()->sectionSize(0), 210);
    EXPECT_EQ(m.splMain->sizes().first(), 300);
    EXPECT_EQ(m.vtRecent->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(Names(m.vtRecent).last(), QString("home.frle")); // ascending: favourites last
}

} // namespace

namespace {

TEST_F(ManagerTest, ClosingTheMainWindowWritesTheLayoutBeforeTheOptionsAreSaved)
{
    QWidget main;
    auto* m = new TfrmManager(&main, &Settings, Ini.get());
    main.resize(900, 600);
    main.show();
    QApplication::processEvents();
    DragSplitterHandle(m->splMain, 1, 280);
    EXPECT_FALSE(Ini->ValueExists("Manager", "lw"));
    main.close();
    EXPECT_TRUE(Ini->ValueExists("Manager", "lw"));
    EXPECT_TRUE(Ini->ValueExists("Manager", "sdr"));
}

} // namespace

TEST_F(ManagerTest, RecentListsOnlyDatabasesOfStorageLocations)
{
    // A database opened from the backup location is not a recent database.
    const QString path = Home.path() + "/Backup/team_1.bckd";
    AddRecent(Settings.MRUItems, QStringLiteral("team_1.bckd"), BackupStorageUUID, path, 46005.5, false);
    TfrmManager& m = Create();
    EXPECT_FALSE(Names(m.vtRecent).contains("team_1.bckd"));
    EXPECT_FALSE(Settings.MRUItems.FindByDisplayName(path));
    EXPECT_TRUE(Names(m.vtRecent).contains("team.frle"));
}

TEST_F(ManagerTest, RecentListsKeepNoRowsOfFreedItems)
{
    AddRecent(Settings.MRUItems, QStringLiteral("shared.frle"), kDropbox1Uuid, QStringLiteral("Dropbox://shared.frle"),
              46006.5, true);
    TfrmManager& m = Create();
    ASSERT_TRUE(Names(m.vtFavorites).contains("shared.frle"));
    // Removing a location takes its databases off both lists at once.
    m.RemoveLocation(m.FindLocationNode(LocationIdDropbox));
    EXPECT_FALSE(Names(m.vtRecent).contains("cloud.frle"));
    EXPECT_FALSE(Names(m.vtFavorites).contains("shared.frle"));
    EXPECT_FALSE(Settings.MRUItems.FindByDisplayName("Dropbox://shared.frle"));

    // A location that leaves the settings elsewhere (the options, then a rebuild): rebuilding
    // Recent frees its items, and Favorites must not keep rows on them.
    AddRecent(Settings.MRUItems, QStringLiteral("dav.frle"), kWebDavUuid, QStringLiteral("davs://dav.example/dav.frle"),
              46007.5, true);
    m.BuildRecent();
    m.BuildFavorites();
    m.SelectLocation(LocationIdFavorites);
    ASSERT_TRUE(Names(m.vtFavorites).contains("dav.frle"));
    Settings.StorageLocations.Delete(Settings.StorageLocations.IndexOf(Settings.StorageLocations.FindByUuid(kWebDavUuid)));
    m.BuildLocations();
    m.BuildRecent();
    EXPECT_EQ(Names(m.vtFavorites), QStringList{"home.frle"});
    m.vtFavorites->setCurrentIndex(m.vtFavorites->model()->index(0, 0));
    m.Action("acRemoveFromFavorites")->trigger();
    EXPECT_FALSE(Settings.MRUItems.FindByDisplayName(Home.filePath("projects/home.frle"))->IsFavorited);

    // The main window's MRU routines free an item and rebuild Recent: Favorites follows.
    TMRUItem* team = Settings.MRUItems.FindByDisplayName(Home.filePath("projects/team.frle"));
    team->IsFavorited = true;
    m.BuildFavorites();
    ASSERT_EQ(Names(m.vtFavorites), QStringList{"team.frle"});
    Settings.MRUItems.Delete(Settings.MRUItems.IndexOf(team));
    m.BuildRecent();
    EXPECT_TRUE(Names(m.vtFavorites).isEmpty());
}
