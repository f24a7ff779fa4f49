// Cloud transfers of the manager: connecting a cloud location, downloading, uploading, looking up
// and deleting the files of its app folder.
#include "server/flManager.h"
#include "shell/flRequiredRoutine.h"
#include "server/flCloudCache.h"
#include "server/flManagerInternal.h"

#include "model/flModelUtils.h"
#include "platform/flDateTime.h"
#include "platform/flExceptions.h"
#include "platform/flFormat.h"
#include "platform/flSysError.h"
#include "services/flFileStorage.h"
#include "services/flProgress.h"
#include "services/flSettingsContainer.h"
#include "services/flUtilities.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <cerrno>

namespace {

// The progress window of a transfer of that file (none when silent) with only its Cancel usable
// meanwhile, and the connector reporting to it (when silent too if asked); the returned guard
// undoes all of it.
[[nodiscard]] auto BeginCloudTransfer(TfrmManager& manager, TStorageConnector& c, const QString& localFileName,
                                      bool silent, bool reportWhenSilent)
{
    // The main window is looked up once, and the guard below keeps that pointer and a reference to
    // the connector, so both must outlive the returned guard.
    QWidget* main = manager.window();
    // The guard exists before anything is shown or disabled, so an exception from the lines below
    // still enables the window again, detaches the event and closes the progress.
    auto end = qScopeGuard([&c, main, silent] {
        if (main) main->setEnabled(true);
        c.SetCloudTransferEvent({});
        if (!silent) CloseProgress();
    });
    if (!silent)
        ShowProgress(fl::Format(manager.Text("IDS_100"), {QFileInfo(localFileName).fileName()}), manager.Text("IDS_101"),
                     0, 100);
    // A silent download passes false for reportWhenSilent and reports to nobody, while a silent
    // upload passes true and still reaches CloudTransferProgress, which can stop it through abort.
    if (!silent || reportWhenSilent)
        c.SetCloudTransferEvent([&manager](int64_t total, int64_t done, bool& abort) {
            manager.CloudTransferProgress(total, done, abort);
        });
    // When the main window is itself the progress window it must stay enabled, or its Cancel could
    // not be clicked.
    if (!silent && main && main != ProgressWindow()) main->setEnabled(false);
    return end;
}

// The location's connector, made on first use with the stored tokens.
TStorageConnector& ConnectorOf(TFileStorageItem& location)
{
    // An existing connector keeps the tokens it holds now; the stored ones are handed only to a
    // newly made connector.
    if (TStorageConnector* c = location.Connector()) return *c;
    const TCloudConnectorFactory& factory = Registered<TCloudConnectorFactory>();
    std::unique_ptr<TStorageConnector> made = factory ? factory(location.LocationID) : nullptr;
    if (!made) throw Exception(LangText("TfrmManager", "txtUnsupportedCloud"));
    const QString cache = CloudCacheFolder(location.LocationID);
    if (!cache.isEmpty()) QDir().mkpath(cache);
    made->SetCloudTokens(location.AccessToken, location.RefreshToken, location.TokenExpires);
    // The location takes the connector over here and leaves made empty, so the reference returned
    // has to come from the location.
    location.SetConnector(std::move(made));
    return *location.Connector();
}

// Copies the connector's current tokens back to the location after a login or a refresh, because
// ConnectorOf starts a new connector from these fields.
void KeepTokens(TFileStorageItem& location, const TStorageConnector& c)
{
    location.AccessToken = c.CloudAccessToken();
    location.RefreshToken = c.CloudRefreshToken();
    location.TokenExpires = c.CloudTokenExpires();
}

// Names are compared without regard to case, so "Data.frld" is found when "data.frld" is asked
// for.
bool AppFolderHas(const TStorageConnector& c, const QString& name)
{
    QList<TCloudFileEntry> files;
    c.CloudAppFolderFiles(files);
    for (const TCloudFileEntry& f : files)
        if (f.Name.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

} // namespace

void SetCloudConnectorFactory(TCloudConnectorFactory factory)
{
    Registered<TCloudConnectorFactory>() = std::move(factory);
}

const TCloudConnectorFactory& CloudConnectorFactory()
{
    return Registered<TCloudConnectorFactory>();
}

// Runs the interactive login without trying the stored tokens first, unlike LoginStorageItem. A
// failed login throws before LoggedIn, the tokens or the title of the location are changed.
void SignInCloudLocation(TFileStorageItem& location)
{
    TStorageConnector& c = ConnectorOf(location);
    bool ok = false;
    {
        TModalDialogGuard modal;
        ok = c.CloudLogin();
    }
    if (!ok) throw Exception(c.CloudLastError());
    c.CloudRefreshAppFolder();
    location.LoggedIn = true;
    KeepTokens(location, c);
    location.Title = c.CloudDisplayName();
}

// Tries the cheapest way to a session first: an expired token is refreshed, a location already
// logged in is accepted as it is, otherwise the stored tokens are tested. Only when these fail
// does the interactive login run. A failed login gives false and does not throw, but a missing
// factory or an unsupported location does.
bool TfrmManager::LoginStorageItem(TFileStorageItem* location)
{
    if (!Registered<TCloudConnectorFactory>()) ThrowNotRegistered("CloudConnectorFactory");
    if (!location) return false;
    TStorageConnector& c = ConnectorOf(*location);
    const TDateTime expires = c.CloudTokenExpires();
    // Dates count in days, so an expiry of 0 means that none is known and is not taken for an
    // expired token. The expiry is checked before LoggedIn, since a location logged in earlier may
    // hold a token that has run out since.
    if (expires > 1.0 && expires < fl::Now()) {
        location->LoggedIn = c.CloudRefreshAccess();
        if (location->LoggedIn) KeepTokens(*location, c);
    } else if (location->LoggedIn) {
        return true;
    } else {
        location->LoggedIn = c.CloudTestTokens();
    }
    if (location->LoggedIn) {
        c.CloudRefreshAppFolder();
        return true;
    }
    // Reached only when an interactive login is about to start, so transfers with a working
    // session never cause this prompt.
    if (dmStorage) dmStorage->CheckAndPromptWebView2();
    {
        TModalDialogGuard modal;
        location->LoggedIn = c.CloudLogin();
    }
    if (location->LoggedIn) {
        c.CloudRefreshAppFolder();
        KeepTokens(*location, c);
    }
    return location->LoggedIn;
}

// False means that no sign-in came about; a missing remote file or a failed transfer throws
// instead.
bool TfrmManager::DownloadCloudFile(TFileStorageItem* location, const QString& remoteFileName,
                                    const QString& localFileName, bool silent)
{
    if (!LoginStorageItem(location)) return false;
    TStorageConnector& c = *location->Connector();
    // Checked before the transfer begins, so a missing file raises its error without a progress
    // window appearing first.
    if (!AppFolderHas(c, remoteFileName)) throw Exception(fl::SysErrorMessage(ENOENT));
    const auto end = BeginCloudTransfer(*this, c, localFileName, silent, false);
    if (!c.CloudDownload(remoteFileName, localFileName)) throw Exception(c.CloudLastError());
    return true;
}

bool TfrmManager::UploadCloudFile(TFileStorageItem* location, const QString& /*remoteFileName*/,
                                  const QString& localFileName, bool silent)
{
    if (!LoginStorageItem(location)) return false;
    TStorageConnector& c = *location->Connector();
    const auto end = BeginCloudTransfer(*this, c, localFileName, silent, true);
    if (!c.CloudUpload(localFileName)) throw Exception(c.CloudLastError());
    return true;
}

// Does not sign in: a location without a connector throws, so callers must have connected it
// before.
bool TfrmManager::CloudFileExists(TFileStorageItem* location, const QString& fileName)
{
    const TStorageConnector* c = location ? location->Connector() : nullptr;
    if (!c) throw Exception(Text("txtInvalidFolder"));
    return AppFolderHas(*c, fileName);
}

// A failed deletion comes back as false, as a failed sign-in does; only a file that is not in the
// app folder throws.
bool TfrmManager::DeleteCloudFile(TFileStorageItem* location, const QString& remoteFileName, bool /*silent*/)
{
    if (!LoginStorageItem(location)) return false;
    TStorageConnector& c = *location->Connector();
    if (!AppFolderHas(c, remoteFileName)) throw Exception(fl::SysErrorMessage(ENOENT));
    return c.CloudDelete(remoteFileName);
}

// For "docs/a.frld" the parts are "docs/", "a" and ".frld"; if a.frld and a(2).frld exist, the
// result is "docs/a(3).frld". Without a slash, lastIndexOf gives -1 and the folder is empty.
QString TfrmManager::GetUniqueExists(TFileStorageItem* location, const QString& fileName)
{
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const QString folder = fileName.left(slash + 1);
    const QString name = fileName.mid(slash + 1);
    // A dot at position 0 starts no extension, so ".frld" becomes ".frld(2)".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    QString candidate = name;
    // The bare name is looked up, without its folder, and the counter starts at 2 because the
    // unnumbered name counts as the first.
    for (int counter = 2; CloudFileExists(location, candidate); ++counter)
        candidate = base + fl::Format(QStringLiteral("(%d)"), {counter}) + ext;
    return folder + candidate;
}

// Turns the exceptions of DownloadCloudFile into false and an error text, while an abort passes
// through to the caller. On success error is left untouched.
bool TfrmManager::DownloadRemoteCloudFile(const TCurFile& file, QString& error)
{
    try {
        TFileStorageItem* location = FSettings.FindStorageLocation(file.FileStorageUUID);
        if (!location || location->LocationID < LocationIdDropbox || location->LocationID > LocationIdOneDrive4B) throw Exception(Text("IDS_70"));
        if (!DownloadCloudFile(location, file.RemoteFileName, file.LocalFileName, false)) {
            // DownloadCloudFile gives false only for a sign-in that did not succeed, so the
            // connector's last error is the one to show.
            const TStorageConnector* c = location->Connector();
            error = c ? c->CloudLastError() : QString();
            return false;
        }
        return true;
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
}
