/*
 * Checks which files the manager window lists, in what order, and how typing, header clicks,
 * navigation, deletion and a missing folder change that. A test prepares files and settings,
 * builds the window with Create(), selects a location, which fills the list, and reads the rows
 * back with Names(). Questions and errors are collected in Shown and questions are answered from
 * Answer, so Answer has to be set before the action that asks. Sort state and last file are kept
 * in the location's settings item and have to survive a refill. The last tests use the same window
 * for transfer progress and for a sign-on answer.
 */
#include "ManagerTestEnv.h"
#include "model/flCSDataPacket.h"
#include "server/flServerCodes.h"
#include "services/flOptions.h"
#include "server/flManagerLists.h"
#include "platform/flDateTime.h"
#include "../support/LanguageChecks.h"
#include "../support/PumpEvents.h"

#include <QHeaderView>
#include <QLineEdit>

namespace {

// Mode 0 takes .frle; mode 1 adds .frld; mode 2 takes .frl and its variants other than those two;
// mode 3 takes the .bck family. For an unknown mode such as 4 or -1 even a.frle does not pass.
TEST(FileNameFilter, ModesByExtension)
{
    struct Case {
        const char* Name;
        int Mode;
        bool Passes;
    };
    // Case is ignored and only the last extension of the file name counts: x.frld.bak fails, a
    // bare "frle" has no extension, and the dot in dir.frle/b.txt belongs to the folder.
    const Case cases[] = {
        {"a.frle", 0, true},    {"a.FRLE", 0, true},     {"a.frld", 0, false},   {"frle", 0, false},
        {"a.frld", 1, true},    {"a.frle", 1, true},     {"a.frl", 1, false},    {"a.frl8", 2, true},
        {"a.FRL", 2, true},     {"a.frlx", 2, true},     {"a.frl7", 2, true},    {"a.frld", 2, false},
        {"a.frle", 2, false},   {"x.frld.bak", 1, false}, {"a.bckd", 3, true},   {"a.bck", 3, true},
        {"a.BCKX", 3, true},    {"a.frle", 3, false},    {"a.frle", 4, false},   {"a.frle", -1, false},
        {"dir.frle/b.txt", 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileNameFilterMatch(QString::fromLatin1(c.Name), c.Mode), c.Passes) << c.Name << " mode " << c.Mode;
}

// The Home tab's "Opened" column of one moment in each language: its date and its time with
// seconds, never the time zone's empty brackets.
TEST(RecentFileList, OpenedReadsAsEachLanguageWritesIt)
{
    TFileListModel recent(TFileListModel::lkRecent);
    TNodeFile node;
    node.Name = "team.frle";
    node.Location = "/data/";
    node.Date = fl::EncodeDateTime(2026, 12, 16, 20, 55, 23);
    recent.Add(node);
    // Indexed by language number minus one, so the first text belongs to language 1. The order
    // must follow the language numbers.
    const char* const expected[] = {"16 Dec 2026 20:55:23", "16.12.26 20:55:23", "16/12/2026 20:55:23",
                                    "16/12/26 20:55:23", "16-12-2026 20:55:23"};
    for (int language : fl::test::kBuiltinLanguages) {
        const fl::test::TLanguageScope scope(language);
        const QString opened = recent.index(0, 2).data().toString();
        // The English text is compared only where the system locale is C. On other systems just
        // the check for brackets and trailing blanks below applies to it.
        if (language != langEnglish || QLocale::system().language() == QLocale::C) {
            EXPECT_EQ(opened, QString::fromUtf8(expected[language - 1])) << language;
        }
        EXPECT_FALSE(opened.contains('(') || opened.endsWith(' ')) << opened.toStdString();
    }
}

// Fills one folder with two subfolders and seven files. Three of the files pass filter mode 0, so
// the unfiltered list has five rows.
class LocalListTest : public ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        Folder = Dir("projects");
        QDir().mkpath(Folder + "/alpha");
        QDir().mkpath(Folder + "/sub");
        // The three listed files have different sizes (300, 100, 200), which gives sorting by size
        // one definite order that differs from the order of creation.
        WriteFile(Folder + "/zeta.frle", 300);
        WriteFile(Folder + "/alpine.frle", 100);
        WriteFile(Folder + "/beta.FRLE", 200);
        WriteFile(Folder + "/plain.frld", 10);
        WriteFile(Folder + "/old.frl8", 10);
        WriteFile(Folder + "/notes.txt", 10);
        WriteFile(Folder + "/copy.bckd", 10);
    }
    QString Folder;
};

TEST_F(LocalListTest, ListsDatabasesWithFoldersFirstAndFiltersAfterTheTimer)
{
    // Written in another case than the file beta.FRLE on disk: the last file is found regardless
    // of case. It is set before the window exists, so the first fill can select it.
    Settings.StorageLocations.FindByUuid(kProjectsUuid)->LastFile = "BETA.frle";
    TfrmManager& m = Create();
    m.SelectLocationByUuid(kProjectsUuid);
    EXPECT_EQ(Names(m.vtLocalFiles), (QStringList{"alpha", "sub", "alpine.frle", "beta.FRLE", "zeta.frle"}));
    EXPECT_EQ(QDir::fromNativeSeparators(m.cbLocalPath->currentText()), Folder + "/");
    // The location's last file is selected.
    const QModelIndexList selected = m.vtLocalFiles->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().data().toString(), QString("beta.FRLE"));
    EXPECT_TRUE(m.Action("acOpen")->isEnabled());
    EXPECT_TRUE(m.Action("acNewDatabase")->isEnabled());

    // Three changes within the delay refresh once, after it.
    m.edtFilterLocal->setText("a");
    m.edtFilterLocal->setText("al");
    m.edtFilterLocal->setText("ALP");
    // Still all five rows, since typing only starts the timer and the list is not touched until it
    // fires.
    EXPECT_EQ(Names(m.vtLocalFiles).size(), 5);
    EXPECT_TRUE(m.TimerFilter->isActive());
    // Runs the event loop so that the timer can fire. The check after it tells a wait that ran out
    // from a refresh that happened.
    PumpUntil([&m] { return !m.TimerFilter->isActive(); }, 30000);
    EXPECT_FALSE(m.TimerFilter->isActive());
    // "ALP" matches without regard to case, and folders are filtered like files: sub disappears
    // and alpha stays.
    EXPECT_EQ(Names(m.vtLocalFiles), (QStringList{"alpha", "alpine.frle"}));

    // Other file types by the filter menu's mode; selecting a location resets it and the box.
    m.SetFileFilterMode(2);
    // The text "ALP" is still in force. The only file of this type is old.frl8, which does not
    // match it, so just the folder alpha is left. A change of mode refreshes at once, without the
    // timer.
    EXPECT_EQ(Names(m.vtLocalFiles), QStringList{"alpha"});
    m.edtFilterLocal->clear();
    PumpUntil([&m] { return !m.TimerFilter->isActive(); }, 30000);
    EXPECT_EQ(Names(m.vtLocalFiles), (QStringList{"alpha", "sub", "old.frl8"}));
    m.SetFileFilterMode(1);
    EXPECT_TRUE(Names(m.vtLocalFiles).contains("plain.frld"));
    // Leaves a refresh pending while the location changes. Selecting has to empty the box and also
    // stop the timer.
    m.edtFilterLocal->setText("zzz");
    m.SelectLocationByUuid(kOldBackupUuid);
    EXPECT_TRUE(m.edtFilterLocal->text().isEmpty());
    EXPECT_FALSE(m.TimerFilter->isActive());
    // The backup location starts in mode 3, the one for backup files, not in mode 0.
    EXPECT_EQ(m.FileFilterMode(), 3);
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('|').toStdString();
}

TEST_F(LocalListTest, HeaderClicksSortAndAreKeptInTheLocation)
{
    TfrmManager& m = Create();
    m.SelectLocationByUuid(kProjectsUuid);
    TFileStorageItem* projects = Settings.StorageLocations.FindByUuid(kProjectsUuid);
    QHeaderView* header = m.vtLocalFiles->header();
    // Folders (both of size 0, in any order) before the files, then descending with the folders last.
    const QStringList folders{"alpha", "sub"};
    // The two folders tie at size 0, so their order is not defined and they are sorted before the
    // comparison.
    auto sorted = [](QStringList l) { l.sort(); return l; };
    // Column 3 is the size. The first click sorts ascending: 0, 0, 100, 200, 300.
    emit header->sectionClicked(3);
    QStringList names = Names(m.vtLocalFiles);
    EXPECT_EQ(sorted(names.mid(0, 2)), folders);
    EXPECT_EQ(names.mid(2), (QStringList{"alpine.frle", "beta.FRLE", "zeta.frle"}));
    // A second click on the same column reverses it: 300, 200, 100, then the folders. The location
    // stores this as column 3 with direction 1; a third click brings direction 0 back.
    emit header->sectionClicked(3);
    names = Names(m.vtLocalFiles);
    EXPECT_EQ(names.mid(0, 3), (QStringList{"zeta.frle", "beta.FRLE", "alpine.frle"}));
    EXPECT_EQ(sorted(names.mid(3)), folders);
    EXPECT_EQ(projects->SortColumn, 3);
    EXPECT_EQ(projects->SortDirection, 1);
    emit header->sectionClicked(3);
    EXPECT_TRUE(folders.contains(Names(m.vtLocalFiles).first()));
    EXPECT_EQ(projects->SortDirection, 0);
    // By name, case-sensitively by the locale, folders first.
    emit header->sectionClicked(0);
    EXPECT_EQ(Names(m.vtLocalFiles), (QStringList{"alpha", "sub", "alpine.frle", "beta.FRLE", "zeta.frle"}));
    // Coming from the name column, this click sorts by size ascending and the next one turns it to
    // descending, the state the refill has to keep.
    emit header->sectionClicked(3);
    // The next fill starts with the location's sort state.
    emit header->sectionClicked(3);
    m.RefreshLocationStorage(projects, true);
    EXPECT_EQ(Names(m.vtLocalFiles).first(), QString("zeta.frle"));
    // The arrow in the header has to agree with the order of the rows after a refill.
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST_F(LocalListTest, FoldersNavigateAFileOpenedIsRememberedAndDeleteAsks)
{
    TfrmManager& m = Create();
    m.SelectLocationByUuid(kProjectsUuid);
    TFileStorageItem* projects = Settings.StorageLocations.FindByUuid(kProjectsUuid);
    // Looks the row up by name at each use, because rows move whenever the list is filled again.
    auto rowOf = [&](const QString& name) { return m.vtLocalFiles->model()->index(int(Names(m.vtLocalFiles).indexOf(name)), 0); };
    // Written after the list was filled, but found all the same because the subfolder is read when
    // it is entered.
    WriteFile(Folder + "/alpha/inner.frle", 5);
    m.vtLocalFiles->setCurrentIndex(rowOf("alpha"));
    // The open action is for files and stays off on a folder, while OpenSelectedFile enters the
    // folder.
    EXPECT_FALSE(m.Action("acOpen")->isEnabled());
    m.OpenSelectedFile(m.vtLocalFiles);
    EXPECT_EQ(Names(m.vtLocalFiles), QStringList{"inner.frle"});
    EXPECT_TRUE(m.Action("acBack")->isEnabled());
    m.Action("acBack")->trigger();
    EXPECT_EQ(Names(m.vtLocalFiles).size(), 5);

    m.vtLocalFiles->setCurrentIndex(rowOf("zeta.frle"));
    m.OpenSelectedFile(m.vtLocalFiles);
    EXPECT_TRUE(Shown.isEmpty());
    // Opening a file stores its name in the location, from which a later fill selects it.
    EXPECT_EQ(projects->LastFile, QString("zeta.frle"));
    EXPECT_TRUE(m.SelectedFile.LocalFileName.isEmpty()); // emptied again

    // Delete asks, then removes the file and its row.
    Shown.clear();
    m.vtLocalFiles->setCurrentIndex(rowOf("zeta.frle"));
    // Answering no must leave the file in place. The question is asked again for the second try,
    // hence two entries in Shown.
    Answer = mrNo;
    m.Action("acDelete")->trigger();
    EXPECT_TRUE(QFile::exists(Folder + "/zeta.frle"));
    Answer = mrYes;
    m.Action("acDelete")->trigger();
    EXPECT_EQ(Shown, (QStringList{"Delete the selected database?", "Delete the selected database?"}));
    EXPECT_FALSE(QFile::exists(Folder + "/zeta.frle"));
    EXPECT_FALSE(Names(m.vtLocalFiles).contains("zeta.frle"));
}

TEST_F(LocalListTest, AMissingFolderShowsTheErrorAndAnEmptyList)
{
    TfrmManager& m = Create();
    m.SelectLocationByUuid(kProjectsUuid);
    ASSERT_FALSE(Names(m.vtLocalFiles).isEmpty());
    // Moves to another location first, so that the folder vanishes while it is not shown and the
    // next selection has to read it anew.
    m.SelectLocation(LocationIdHome);
    ASSERT_TRUE(QDir(Folder).removeRecursively());
    m.SelectLocationByUuid(kProjectsUuid);
    ASSERT_EQ(Shown.size(), 1);
    // Only the end of the message is checked, the folder's path after a colon, as the text before
    // it is not fixed here.
    EXPECT_TRUE(Shown[0].endsWith(": " + Folder + "/")) << Shown[0].toStdString();
    EXPECT_EQ(m.vtLocalFiles->model()->rowCount(), 0);
    // The local list stays the visible card, empty, even though reading the folder failed.
    EXPECT_EQ(m.pcCards->currentWidget(), m.tsLocalFiles);

    // A typed folder that does not exist restores the box.
    QDir().mkpath(Folder);
    // With the folder back, this fill shows no error, so the second entry in Shown below comes
    // from the typed path alone.
    m.RefreshLocationStorage(Settings.StorageLocations.FindByUuid(kProjectsUuid), true);
    m.cbLocalPath->setEditText(Folder + "/none");
    emit m.cbLocalPath->lineEdit()->returnPressed();
    EXPECT_EQ(QDir::fromNativeSeparators(m.cbLocalPath->currentText()), Folder + "/");
    EXPECT_EQ(Shown.size(), 2);
}

TEST_F(ManagerTest, OfflineServerListShowsTheLocalCopies)
{
    TfrmManager& m = Create();
    const QString offline = m.OfflineFolder();
    EXPECT_EQ(offline, Options().Passwords + "/Network/");
    QDir().mkpath(offline);
    // Made open to all by an older run: the list takes group and others out.
    QFile::setPermissions(offline, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                       QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                       QFileDevice::ExeOther);
    WriteFile(offline + "shared.frle", 10);
    WriteFile(offline + "other.txt", 10);
    // Set before the location is selected, so that the fill lists the copies in the offline
    // folder.
    m.SetServerOffline(true);
    m.SelectLocationByUuid(kServerUuid);
    // The owner keeps full access, since without the execute right the folder could not be entered
    // to list it.
    const QFileDevice::Permissions mode = QFile::permissions(offline);
    EXPECT_TRUE(mode.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    EXPECT_FALSE(mode & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                         QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
    EXPECT_EQ(m.HeaderCaption(), QString("OFFLINE - FL Enterprise Server [vault.example:25019]"));
    EXPECT_EQ(m.HeaderColor(), QColor(178, 34, 34));
    EXPECT_EQ(Names(m.vtServerFiles), QStringList{"shared.frle"});
    // Offline, the server list shows columns 0, 4 and 5 and hides 1 to 3. The local list shows 0,
    // 2 and 3.
    for (int c = 0; c < 6; ++c) EXPECT_EQ(m.vtServerFiles->isColumnHidden(c), c >= 1 && c <= 3) << c;
    for (int c = 0; c < 6; ++c) EXPECT_EQ(m.vtLocalFiles->isColumnHidden(c), c == 1 || c >= 4) << c;
    EXPECT_FALSE(m.Action("acDelete")->isEnabled()); // nothing selected yet
    m.vtServerFiles->setCurrentIndex(m.vtServerFiles->model()->index(0, 0));
    EXPECT_TRUE(m.Action("acDelete")->isEnabled()); // offline copies can be deleted
    // The row stays selected, but back online the same selection must no longer allow deleting.
    // UpdateActions is called here because the test does not wait for the window to do it.
    m.SetServerOffline(false);
    m.UpdateActions();
    EXPECT_FALSE(m.Action("acDelete")->isEnabled());
}

TEST_F(LocalListTest, ReselectingTheLocationListsByTheResetFileTypeFilter)
{
    TfrmManager& m = Create();
    m.SelectLocationByUuid(kProjectsUuid);
    m.SetFileFilterMode(1);
    ASSERT_TRUE(Names(m.vtLocalFiles).contains("plain.frld"));
    // Selecting the location again puts the mode back to 0, and the list must be filled after that
    // reset, or plain.frld would still be in it.
    m.BuildLocations(); // the options changed: the same location is selected again
    EXPECT_EQ(m.FileFilterMode(), 0);
    EXPECT_EQ(Names(m.vtLocalFiles), (QStringList{"alpha", "sub", "alpine.frle", "beta.FRLE", "zeta.frle"}));
}

TEST_F(ManagerTest, DeletingAnOfflineCopyDeletesTheListedFile)
{
    LocalCopyFolders() = TLocalCopyFolders(); // no cache folders set up by a main window
    TfrmManager& m = Create();
    const QString offline = m.OfflineFolder();
    QDir().mkpath(offline);
    WriteFile(offline + "shared.frle", 10);
    m.SetServerOffline(true);
    m.SelectLocationByUuid(kServerUuid);
    ASSERT_EQ(Names(m.vtServerFiles), QStringList{"shared.frle"});
    m.vtServerFiles->setCurrentIndex(m.vtServerFiles->model()->index(0, 0));
    // Answer is not set in this test, so the fixture's starting value has to confirm the question.
    m.Action("acDelete")->trigger();
    EXPECT_EQ(Shown, QStringList{"Delete the selected database?"});
    EXPECT_FALSE(QFile::exists(offline + "shared.frle"));
    EXPECT_TRUE(Names(m.vtServerFiles).isEmpty());
}

TEST_F(LocalListTest, TheMainWindowsRefreshLeavesTheListOfAnotherLocationAlone)
{
    WriteFile(Dir("old") + "/team.bckd", 10);
    TfrmManager& m = Create();
    m.SelectLocationByUuid(kOldBackupUuid);
    ASSERT_EQ(Names(m.vtLocalFiles), QStringList{"team.bckd"});
    // This overload takes the uuid of any location and must refill the list only if that location
    // is the one on show.
    m.RefreshLocationStorage(kProjectsUuid); // the location of a database tab, not the shown one
    EXPECT_EQ(Names(m.vtLocalFiles), QStringList{"team.bckd"});
    EXPECT_EQ(m.HeaderCaption(), QString("Old backups"));
    // The counterpart: for the location on show a refresh does read the folder again, and the rows
    // go from one to two.
    WriteFile(Dir("old") + "/more.bckd", 10);
    m.RefreshLocationStorage(kOldBackupUuid);
    EXPECT_EQ(Names(m.vtLocalFiles).size(), 2);
}

} // namespace

#include "services/flProgress.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {

TEST_F(ManagerTest, CloudTransferProgressShowsTheBytesAndPassesCancelOn)
{
    TfrmManager& m = Create();
    // Opened with empty texts and a zero range, so the 5000 and 1200 checked below can only come
    // from the transfer callback.
    ShowProgress("", "", 0, 0);
    bool abort = false;
    m.CloudTransferProgress(5000, 1200, abort);
    EXPECT_FALSE(abort);
    ASSERT_TRUE(ProgressWindow());
    EXPECT_EQ(ProgressWindow()->ProgressBar1->maximum(), 5000);
    EXPECT_EQ(ProgressWindow()->ProgressBar1->value(), 1200);
    EXPECT_EQ(ProgressWindow()->Label1->text(), QString("Please wait..."));
    // The click alone does not change abort. The request is passed on by the next progress call,
    // so a transfer stops only when it reports again.
    ProgressWindow()->btnCancel->click();
    m.CloudTransferProgress(5000, 1300, abort);
    EXPECT_TRUE(abort);
    // The progress window is reached through a global function, so it is closed here and not left
    // for the next test.
    CloseProgress();
}

} // namespace

// Numbers in a sign-on's user record beyond what their fields hold are left out, the rest taken.
TEST_F(ManagerTest, UserRecordNumbersBeyondTheirFieldsAreLeftOut)
{
    TfrmManager& m = Create();
    // Kept for comparison, as a port that is left out must not change the option.
    const int port = Options().ServerPort;
    TCSDataPacket packet;
    packet.dwRequestType = fl::server::csSignOnPassword;
    packet.dwResult = fl::server::csrOk;
    // roles, authtype and serverport are too large or too small for integer fields: the first two
    // stay 0 and the port keeps its old value. authmode 3 and the name are taken from the same
    // record.
    packet.SetPacketData(R"({"name":"ann","roles":1e300,"authtype":-1e300,"authmode":3,"serverport":1e20})");
    m.Client().DispatchServerResponse(packet);
    EXPECT_EQ(m.Client().ServerUser().Name, QStringLiteral("ann"));
    EXPECT_EQ(m.Client().ServerUser().Roles, 0u);
    EXPECT_EQ(m.Client().ServerUser().AuthType, 0);
    EXPECT_EQ(m.Client().ServerUser().AuthMode, 3u);
    EXPECT_EQ(Options().ServerPort, port);
    // The flag is global and outlives the window, so it is reset for the tests that follow.
    fl::server::ServerSignedOn = false;
}
