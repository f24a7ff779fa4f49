/*
 * Gives each test an isolated TfrmManager to drive: a private home, reset global options and
 * policy, a filled settings container, and a dialog presenter that answers in place of a user.
 * SetUp prepares these but opens no window, so a test can still alter Settings or Options before
 * it calls Create, which keeps the form in Manager. Dialog titles or texts gather in Shown, and
 * every dialog returns the current Answer, which a test can change midway. TearDown destroys the
 * form first, then removes the presenter and resets the globals.
 */
#pragma once
// A fresh user with a settings container of two local folders, two Dropbox locations, an
// internet server, a backup folder and recent and favourite databases, and the manager over it.
#include "../services/QtPrint.h"
#include "server/flManager.h"
#include "services/flIniFile.h"
#include "services/flLocalPolicy.h"
#include "services/flOptions.h"
#include "services/flSettingsContainer.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QComboBox>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "../support/PrivateHome.h"
#include <memory>

// Recent entries refer to their location by these texts in FileStorageUUID, so they must stay
// distinct; only the second group and the last digit tell them apart.
inline const QString kProjectsUuid = QStringLiteral("0B6E5B0C-1111-4A5D-9000-000000000001");
inline const QString kDropbox1Uuid = QStringLiteral("0B6E5B0C-2222-4A5D-9000-000000000002");
inline const QString kDropbox2Uuid = QStringLiteral("0B6E5B0C-3333-4A5D-9000-000000000003");
inline const QString kWebDavUuid = QStringLiteral("0B6E5B0C-4444-4A5D-9000-000000000004");
inline const QString kOldBackupUuid = QStringLiteral("0B6E5B0C-5555-4A5D-9000-000000000005");
// The built-in ones, spelt out: files and peers know them by these texts.
inline const QString kLocalUuid = QStringLiteral("ADA64915-FB41-4A5D-BAE9-8BC5A37785FE");
inline const QString kServerUuid = QStringLiteral("967475DC-3074-4221-B149-93080525B8F7");
inline const QString kBackupUuid = QStringLiteral("81491C30-7EB5-444B-9C83-47B2C0A76F47");

class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT returns from SetUp at once, so without a usable temporary directory no
        // global has been touched yet.
        ASSERT_TRUE(Home.isValid());
        UsePrivateHome(Home);
        // The options are process-wide. They are reset before the fields below are set, as a later
        // reset would wipe those again.
        Options() = TOptionValues();
        InitDataFolder();
        InitDocumentsFolder();
        Options().Passwords = Dir("dbs");
        Options().Backups = Dir("backups");
        Options().ServerAddress = QStringLiteral("vault.example");
        Options().ServerPort = 25019;
        LocalPolicy().Active = false;
        // The lambda captures this, so it must be taken out in TearDown, before the fixture object
        // dies. An empty title falls back to the text, so untitled message boxes are recorded too.
        TTaskDialog::SetPresenter([this](TTaskDialog& d) {
            Shown << (d.Title.isEmpty() ? d.Text : d.Title);
            return Answer;
        });
        MakeFixture(Settings);
        Ini = std::make_unique<TFLIniFile>(Home.filePath(QStringLiteral("frlkeep.cfg")));
    }
    void TearDown() override
    {
        // The form goes while its settings, ini file and the presenter still exist, so a dialog
        // raised during its destruction would still be answered.
        Manager.reset();
        TTaskDialog::SetPresenter(nullptr);
        SetCloudSignIn({});
        SetInternetProfileDialog({});
        LocalPolicy().Active = false;
        Options() = TOptionValues();
    }

    // Creates the folder under Home, parents included, and returns its path without a trailing
    // slash. Repeating a name does no harm, since mkpath succeeds on an existing folder;
    // MakeFixture asks for "projects" twice.
    QString Dir(const QString& name)
    {
        const QString path = Home.filePath(name);
        QDir().mkpath(path);
        return path;
    }

    static TFileStorageItem* AddLocation(TFileStorageItems& c, const QString& title, const QString& uuid, uint32_t id,
                                         const QString& path = QString())
    {
        TFileStorageItem* l = c.Add();
        l->Title = title;
        l->UUID = uuid;
        l->LocationID = id;
        l->Path = path;
        return l;
    }

    // The id is derived from the name, "team.frle" giving "team.frle-id", so two entries of one
    // name would share it. The storage text is not checked against the locations.
    static TMRUItem* AddRecent(TMRUItems& c, const QString& name, const QString& storage, const QString& path,
                               double opened, bool favorite)
    {
        TMRUItem* m = c.Add();
        m->UUID = name + QStringLiteral("-id");
        m->FileName = name;
        m->FileStorageUUID = storage;
        m->Path = path;
        m->Opened = opened;
        m->Size = 2048;
        m->IsFavorited = favorite;
        return m;
    }

    // Fills whichever container it is given, so a test can prepare a second one and pass it to
    // Create.
    void MakeFixture(TSettingsContainer& s)
    {
        AddLocation(s.StorageLocations, QStringLiteral("Projects"), kProjectsUuid, LocationIdLocal, Dir("projects") + "/");
        AddLocation(s.StorageLocations, QStringLiteral("Dropbox"), kDropbox1Uuid, LocationIdDropbox);
        // Both Dropbox locations have the same LocationID; only the UUID and the title separate
        // them.
        AddLocation(s.StorageLocations, QStringLiteral("Dropbox (2)"), kDropbox2Uuid, LocationIdDropbox);
        TFileStorageItem* web = AddLocation(s.StorageLocations, QStringLiteral("Office WebDAV"), kWebDavUuid, LocationIdInternet);
        web->Host = QStringLiteral("dav.example");
        web->ServerType = stWebDAVs;
        AddLocation(s.BackupLocations, QStringLiteral("Old backups"), kOldBackupUuid, LocationIdBackup, Dir("old") + "/");
        const QString projects = Dir("projects");
        AddRecent(s.MRUItems, QStringLiteral("team.frle"), kProjectsUuid, projects + "/team.frle", 46000.5, false);
        AddRecent(s.MRUItems, QStringLiteral("home.frle"), kProjectsUuid, projects + "/home.frle", 46001.5, true);
        AddRecent(s.MRUItems, QStringLiteral("cloud.frle"), kDropbox1Uuid, QStringLiteral("Dropbox://cloud.frle"), 46002.5, false);
        // No location has this storage UUID. One such entry is a favourite and one is not, so both
        // kinds of orphan are present.
        AddRecent(s.MRUItems, QStringLiteral("gone1.frle"), QStringLiteral("no-such-location"), QStringLiteral("/x/gone1.frle"), 46003.5, false);
        AddRecent(s.MRUItems, QStringLiteral("gone2.frle"), QStringLiteral("no-such-location"), QStringLiteral("/x/gone2.frle"), 46004.5, true);
        // Added last but with the smallest Opened value, so the order of insertion differs from
        // the order by time.
        AddRecent(s.MRUItems, QStringLiteral("old.frle"), kProjectsUuid, projects + "/old.frle", 45000.5, false);
    }

    // Null means the fixture's own Settings. On a second call the new form is built before the old
    // one is destroyed, so two exist for a moment.
    TfrmManager& Create(TSettingsContainer* settings = nullptr)
    {
        Manager = std::make_unique<TfrmManager>(nullptr, settings ? settings : &Settings, Ini.get());
        Manager->resize(1000, 640);
        Manager->show();
        QApplication::processEvents();
        return *Manager;
    }

    // Reads column 0 of the top-level rows only, without their children. Create must have run,
    // because Manager is null until then.
    QStringList Captions() const
    {
        QStringList out;
        QAbstractItemModel* m = Manager->vtLocations->model();
        for (int r = 0; r < m->rowCount(); ++r) out << m->index(r, 0).data().toString();
        return out;
    }

    static QStringList Names(const QTreeView* list)
    {
        QStringList out;
        for (int r = 0; r < list->model()->rowCount(); ++r) out << list->model()->index(r, 0).data().toString();
        return out;
    }

    // ASSERT_TRUE needs a void function and leaves only this helper, so after a failed open the
    // calling test carries on.
    static void WriteFile(const QString& path, int size)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
    }

    // Members are destroyed in reverse order, so Manager would go before the Ini and Settings it
    // holds by raw pointer, and the folder itself goes last.
    QTemporaryDir Home;
    TSettingsContainer Settings;
    std::unique_ptr<TFLIniFile> Ini;
    std::unique_ptr<TfrmManager> Manager;
    QStringList Shown; // texts of the dialogs and message boxes shown
    int Answer = mrYes;
};
