#pragma once
// A local database protected by an OpenID Connect provider, opened through the log-in frame: the
// settings name one provider, the manager signs in for the frame, and the warnings the frame
// shows are recorded. Everything changed is put back when the scope ends.
#include "../fakes/FakeDatabaseTab.h"
#include "identity/flOidcKinds.h"
#include "identity/flOidcProviders.h"
#include "model/flPassFileIO.h"
#include "server/flManager.h"
#include "services/flIniFile.h"
#include "services/flOptions.h"
#include "services/flSettingsContainer.h"
#include "services/flUtilities.h"
#include "shell/login/flLoginCore.h"
#include "shell/login/flLoginLocal.h"

#include <QStringList>
#include <functional>
#include <memory>

// The view the frame hands the opened database to.
class OpeningTab : public FakeDatabaseTab {
public:
    explicit OpeningTab(const QString& name) : FakeDatabaseTab(name) {}
    bool LoadWorkingFile(const TCurFile& file, std::unique_ptr<TPassFile>& database) override
    {
        Opened = std::move(database);
        Record = file;
        return true;
    }
    std::unique_ptr<TPassFile> Opened;
    TCurFile Record;
};

// The provider the settings name; the claims are the ones the key is derived from.
struct OidcTestProvider {
    QString Id;
    QString DisplayName;
    QString Issuer;
    QString ClientId;
    QString RedirectURI;
};

class OidcLoginFrameEnv {
public:
    OidcLoginFrameEnv(const OidcTestProvider& provider, const QString& iniFile)
        : FSettings(SettingsContainer()), FSavedProviders(FSettings.OidcProviders), FSavedId(FSettings.OidcID),
          FSavedOptions(Options()), FSavedWarning(LoginWarningProbe())
    {
        LoginWarningProbe() = [this](QWidget*, const QString& text) { Warnings << text; };
        {
            TOidcProviders providers;
            TOidcProvider* p = providers.Add();
            p->Id = provider.Id;
            p->DisplayName = provider.DisplayName;
            p->ProviderName = QStringLiteral("OIDC");
            p->DiscoveryEndpoint = provider.Issuer + QStringLiteral("/.well-known/openid-configuration");
            p->ClientId = provider.ClientId;
            p->RedirectURI = provider.RedirectURI;
            p->UserIdClaim = QStringLiteral("sub");
            p->UserNameClaim = QStringLiteral("preferred_username");
            WriteOidcProviders(FSettings.OidcProviders, providers);
        }
        FSettings.OidcID = provider.Id;
        FIni = std::make_unique<TFLIniFile>(iniFile);
        Manager = std::make_unique<TfrmManager>(nullptr, &FSettings, FIni.get());
        SetIdentityLogin([this](int type, const QString& server) { return Manager->LoginWithIdentity(type, server); });
    }
    ~OidcLoginFrameEnv()
    {
        SetIdentityLogin({});
        Manager.reset();
        FSettings.OidcProviders = FSavedProviders;
        FSettings.OidcID = FSavedId;
        Options() = FSavedOptions;
        LoginWarningProbe() = FSavedWarning;
    }
    OidcLoginFrameEnv(const OidcLoginFrameEnv&) = delete;
    OidcLoginFrameEnv& operator=(const OidcLoginFrameEnv&) = delete;

    // Saves db at path under the key of the user's id followed by their name; the record the
    // frame opens it by.
    static TCurFile SaveDatabase(const QString& path, const QString& idAndName, TPassFile& db)
    {
        db.FingerPrint = NewFingerPrint();
        db.AuthType = atOidc;
        db.Passwords().AddEntry(icPassword)->SetID(QStringLiteral("mail"));
        SavePassFileToFile(path, MakeFileKey(idAndName, nullptr, kdfLMD, QString(), 4096), db);
        TCurFile record;
        record.LocalFileName = path;
        record.DisplayFileName = path;
        record.Location = flLocal;
        return record;
    }

    QStringList Warnings;
    std::unique_ptr<TfrmManager> Manager;

private:
    TSettingsContainer& FSettings;
    const TRawProperty FSavedProviders;
    const QString FSavedId;
    const TOptionValues FSavedOptions;
    const std::function<void(QWidget*, const QString&)> FSavedWarning;
    std::unique_ptr<TFLIniFile> FIni;
};
