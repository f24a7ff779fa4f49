/*
 * Gives each storage test a fresh home, default options and a known list of five locations before
 * its body runs. SetUp switches to the temporary home first, then resets the options, starts the
 * main frame unit and fills the list through AddLocation. A test queues its replies in Answers,
 * runs the code under test and reads the shown messages back from Told. TearDown clears the
 * presenter, policy, main frame unit and options, so that none of them carries into the next test.
 */
#pragma once
// A private user with a settings container of its own locations, message boxes answered from a
// queue (their texts kept), and a fixed key file.
#include "model/flKeyTypes.h"
#include "services/flKeyFiles.h"
#include "services/flFileStorage.h"
#include "services/flLocalPolicy.h"
#include "services/flOptions.h"
#include "services/flSettingsContainer.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "platform/flSysError.h"
#include "shell/flMainFrame.h"

#include <QDir>
#include <QTemporaryDir>
#include <deque>
#include <gtest/gtest.h>

#include "../support/PrivateHome.h"
#include "../support/SettingsGuard.h"

class StorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Home.isValid());
        UsePrivateHome(Home);
        Options() = TOptionValues();
        MainFrameUnitInitialization();
        // The lambda captures this, so TearDown has to unset it before the fixture is destroyed.
        // With Answers empty, a box returns mrOk.
        TTaskDialog::SetPresenter([this](TTaskDialog& d) {
            Told << (d.Text.isEmpty() ? d.Title : d.Text);
            if (Answers.empty()) return int(mrOk);
            const int a = Answers.front();
            Answers.pop_front();
            return a;
        });
        QDir().mkpath(Home.filePath("one"));
        QDir().mkpath(Home.filePath("two"));
        // Emptied first, so that the five locations below take indexes 0 to 4 in this order.
        auto& locations = AppSettings->StorageLocations;
        while (locations.Count() > 0) locations.Delete(0);
        Local1 = AddLocation("Documents", LocationIdLocal, Home.filePath("one") + "/");
        Local2 = AddLocation("Second", LocationIdLocal, Home.filePath("two")); // no trailing "/"
        Cloud = AddLocation("My Dropbox", LocationIdDropbox, QString());
        Internet = AddLocation("Web server", LocationIdInternet, QStringLiteral("/db"));
        Server = AddLocation("Enterprise", LocationIdServer, QString());
        KeyFile = Home.filePath("fixture.flk");
        // Gives 1, 8, 15 and so on; the cast keeps the low byte.
        for (size_t i = 0; i < FixtureKey.size(); ++i) FixtureKey[i] = uint8_t(i * 7 + 1);
        WriteKeyFileOrThrow(FixtureKey, KeyFile);
    }
    void TearDown() override
    {
        TTaskDialog::SetPresenter(nullptr);
        LocalPolicy().Assign(TPolicyContainer());
        MainFrameUnitFinalization();
        Options() = TOptionValues();
    }
    TFileStorageItem* AddLocation(const QString& title, uint32_t id, const QString& path)
    {
        TFileStorageItem* l = AppSettings->StorageLocations.Add();
        l->Title = title;
        l->LocationID = id;
        // The count already includes the new item, so the first UUID ends in 000000000001.
        l->UUID = QStringLiteral("00000000-0000-0000-0000-%1").arg(AppSettings->StorageLocations.Count(), 12, 10, QLatin1Char('0'));
        l->Path = path;
        return l;
    }

    QTemporaryDir Home;
    // Declared after Home, so it is destroyed before the temporary directory goes.
    TStorageLocationsGuard Locations; // restored after TearDown
    QStringList Told;
    std::deque<int> Answers;
    TFileStorageItem *Local1 = nullptr, *Local2 = nullptr, *Cloud = nullptr, *Internet = nullptr, *Server = nullptr;
    QString KeyFile;
    TKey256 FixtureKey{};
};
