/*
 * Test fixture that runs the client's main window in-process and prepares database files for it to
 * open. SetUp installs the factories and the warning hook, and the window is built on the first
 * call of Main. A test writes a file with Write, opens it, and unlocks it through Login, which
 * drives the login frame of the active view. TearDown destroys the window before it puts the old
 * hook back.
 */
#pragma once
// A fresh user with the real client parts: data module, main window, manager and database views;
// fixtures are databases written by the model.
#include "model/flCurFile.h"
#include "model/flLegacyFile.h"
#include "model/flModelUtils.h"
#include "model/flPassFile.h"
#include "model/flPassFileIO.h"
#include "server/flManager.h"
#include "services/flKeyFiles.h"
#include "services/flFileStorage.h"
#include "services/flIniFile.h"
#include "services/flOptions.h"
#include "services/flRegistry.h"
#include "services/flSettingsContainer.h"
#include "services/flUtilities.h"
#include "shell/flMainFrame.h"
#include "shell/login/flLoginCore.h"
#include "shell/login/flLoginLocal.h"
#include "services/XPStdCtrls.h"
#include "tools/flOptionsFile.h"
#include "views/flMainView.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "../shell/ShellTestEnv.h"

struct TFixture {
    QString Name;       // file name in the fixture folder
    int Auth = 0;       // TAuthenticationType
    QString Password;
    bool KeyFile = false;
    int Entries = 3;
    TKDFType Kdf = kdfPBKDF2;
};

class ViewTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        StartDataModule();
        SetManagerFactory([](QWidget* parent) -> IManager* { return new TfrmManager(parent); });
        SetViewFactory([](const TCurFile& f, QWidget* parent) -> IDatabaseView* { return new TMainView(parent, f); });
        SavedLoginWarning = LoginWarningProbe();
        // The lambda holds this fixture's address, so the saved hook must be back in place before
        // the fixture is destroyed.
        LoginWarningProbe() = [this](QWidget*, const QString& text) { LoginWarnings << text; };
        Dir = Home.filePath(QStringLiteral("dbs"));
        QDir().mkpath(Dir);
    }
    void TearDown() override
    {
        // The window goes first, while the hook and the base environment it was built on are still
        // there.
        Frm.reset();
        LoginWarningProbe() = SavedLoginWarning;
        SetUserSidOverride(QString());
        ShellTest::TearDown();
    }
    TfrmMain& Main()
    {
        // Built on first use, so a test that resets Frm gets a new window from its next call.
        if (!Frm) Frm = std::make_unique<TfrmMain>();
        return *Frm;
    }
    // The unchecked cast relies on the manager factory installed in SetUp.
    TfrmManager& Manager() { return *static_cast<TfrmManager*>(Main().Manager()); }
    QString Path(const QString& name) const { return Dir + QLatin1Char('/') + name; }
    QString KeyFileName() const { return Dir + QStringLiteral("/team.flk"); }

    // Writes the fixture with the model: header by type, key by password and key file.
    QString Write(const TFixture& f)
    {
        TKey256 keyFile{};
        // Fixed bytes (0xA0, 0xA1 and so on), so fixtures that share the one key file name rewrite
        // it with the same content.
        for (size_t i = 0; i < keyFile.size(); ++i) keyFile[i] = uint8_t(0xA0 + i);
        if (f.KeyFile) WriteKeyFile(keyFile, KeyFileName());
        TPassFile db;
        db.FingerPrint = NewFingerPrint();
        db.AuthType = TAuthenticationType(f.Auth);
        db.KDFType = f.Kdf;
        db.KDFIterations = 1000;
        db.Hint = QStringLiteral("the usual one");
        db.Compressed = true;
        for (int i = 0; i < f.Entries; ++i) {
            TInfo2Item* e = db.Passwords().AddEntry(icPassword);
            e->SetID(QStringLiteral("Entry %1").arg(i));
            e->SetPass(QStringLiteral("secret %1").arg(i));
        }
        // The key must come from the same KDF type, salt and iterations that the database carries,
        // so they are copied before the derivation.
        TCurFile rec;
        rec.KDFType = db.KDFType;
        rec.KDFSalt = db.FingerPrint;
        rec.KDFIterations = db.KDFIterations;
        TKey256 key{};
        // Integrated authentication ignores both password and key file; key-only drops the
        // password even if the fixture sets one.
        if (f.Auth == atIntegrated) key = BuildWindowsAuthKey();
        else key = rec.KeyFromPassword(f.Auth == atExtKeyOnly ? QString() : f.Password, f.KeyFile ? &keyFile : nullptr);
        const QString path = Path(f.Name);
        // The suffix picks the format: "team.frld" ends in neither ".frle" nor ".frl" and reaches
        // the last branch.
        if (f.Name.endsWith(QStringLiteral(".frle"))) SavePassFileToZip(path, key, db);
        else if (f.Name.endsWith(QStringLiteral(".frl"))) SaveLegacyPassFileToFile(path, key, db);
        else SavePassFileToFile(path, key, db);
        return path;
    }
    static TCurFile LocalRecord(const QString& path)
    {
        TCurFile f;
        f.DisplayFileName = f.LocalFileName = path;
        f.Location = flLocal;
        f.FileStorageUUID = LocalFilesStorageUUID;
        return f;
    }
    TMainView* View() { return dynamic_cast<TMainView*>(ActiveView()); }
    TLoginLocalFrame* Frame() { return View() ? View()->LoginFrameLocal : nullptr; }
    // Types the credentials into the shown frame and presses LOGIN.
    void Login(const QString& password, bool keyFile = false)
    {
        // A failed assertion leaves only this method; the calling test runs on.
        ASSERT_NE(Frame(), nullptr);
        Frame()->edtPassword->SetText(password);
        if (keyFile) Frame()->cbExtKeyFile->setEditText(KeyFileName());
        Frame()->btnOKClick();
    }
    // One page is left out of the count: three pages give 2.
    int Tabs() { return Main().PageControl()->count() - 1; }
    // Lets posted messages (tab closes, state changes) arrive.
    static void Pump()
    {
        // Handling one event can post another, hence several rounds.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    QString Dir;
    std::unique_ptr<TfrmMain> Frm;
    QStringList LoginWarnings;
    QStringList& Warnings = Warned; // warnings of the command-line open
    std::function<void(QWidget*, const QString&)> SavedLoginWarning;
};
