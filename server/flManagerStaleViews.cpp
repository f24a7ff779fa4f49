// Views read again after a sign-on: the changes the server pushed while the connection was down
// never arrived, so an open online view of the server shows old values until it is read again,
// and a change sent from it would carry them back. The reading waits until no dialog holds one of
// its items; meanwhile no change of such a database leaves.
#include "server/flManager.h"

#include "model/flPassFile.h"

#include "platform/flTlsClient.h"
#include "services/flUtilities.h"
#include "shell/flMainFrame.h"
#include "services/flModalDialogs.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

namespace {

QString StaleKey(const QString& databaseName) { return databaseName.toLower(); }

bool OnlineServerView(IDatabaseView* view)
{
    if (!view || !view->IsLoaded() || view->IsLocked()) return false;
    const TCurFile& file = view->CurrentFile();
    return file.Location == flFRDServer && !file.Offline;
}

} // namespace

void TfrmManager::MarkServerViewsStale()
{
    TfrmMain* main = MainWindow();
    if (!main) return;
    const QString host = FClient->TcpClient().Host;
    for (int i = 1; i < main->PageControl()->count(); ++i) {
        IDatabaseView* view = main->ViewOfTab(i);
        if (!OnlineServerView(view)) continue;
        const TCurFile& file = view->CurrentFile();
        // A view of another server keeps its own state.
        if (!file.FLServer.isEmpty() && file.FLServer.compare(host, Qt::CaseInsensitive) != 0) continue;
        const QString key = StaleKey(QFileInfo(file.LocalFileName).fileName());
        if (!key.isEmpty() && !FStaleDatabases.contains(key)) FStaleDatabases << key;
    }
    // What editors compared before is old again.
    FEntriesReadAgain.clear();
    if (!FStaleDatabases.isEmpty() && !TimerRefreshViews->isActive()) TimerRefreshViews->start();
}

void TfrmManager::MarkDatabaseStale(const QString& databaseName)
{
    const QString key = StaleKey(databaseName);
    if (key.isEmpty()) return;
    if (!FStaleDatabases.contains(key)) FStaleDatabases << key;
    FEntriesReadAgain.removeIf([&key](const QString& entry) { return entry.startsWith(key + QLatin1Char('|')); });
    if (fl::server::ServerSignedOn && !TimerRefreshViews->isActive()) TimerRefreshViews->start();
}

std::unique_ptr<TPassFile> TfrmManager::ReadServerCopyForEdit(const TCurFile& file, const QString& fingerprint)
{
    const QString key = StaleKey(QFileInfo(file.LocalFileName).fileName());
    if (file.Location != flFRDServer || file.Offline) return nullptr;
    // A link that dropped unnoticed is made again here, not by the update, so that the update
    // finds the reading done.
    try {
        CheckConnection(false);
    } catch (const EAbort&) {
        throw Exception(LastServerResponse());
    }
    if (!IsStaleDatabase(key)) return nullptr;
    TCurFile record = file;
    const bool read = RefreshFile(record);
    // The download is the editor's: the view itself still waits for its reading.
    MarkDatabaseStale(key);
    if (!read) throw Exception(LastServerResponse());
    std::unique_ptr<TPassFile> copy = ReadServerStream(record.Key);
    FEntriesReadAgain << key + QLatin1Char('|') + fingerprint.toLower();
    return copy;
}

bool TfrmManager::ChangeWasReadAgain(const TCurFile& file, const QString& fingerprint) const
{
    const QString key = StaleKey(QFileInfo(file.LocalFileName).fileName());
    return FEntriesReadAgain.contains(key + QLatin1Char('|') + fingerprint.toLower());
}

void TfrmManager::ScheduleServerViewRefresh(const QString& databaseName)
{
    const QString key = StaleKey(databaseName);
    if (key.isEmpty() || !fl::server::ServerSignedOn) return;
    if (!FStaleDatabases.contains(key)) FStaleDatabases << key;
    if (!TimerRefreshViews->isActive()) TimerRefreshViews->start();
}

bool TfrmManager::IsStaleDatabase(const QString& databaseName) const
{
    return !databaseName.isEmpty() && FStaleDatabases.contains(StaleKey(databaseName));
}

void TfrmManager::TimerRefreshViewsTimer()
{
    // A dialog may hold an item of the view, and a request may be waiting: try again later.
    if (ModalDialogCount() > 0 || FClient->ServerTransfer() || FClient->RequestPending() || FConnecting || FAutoReconnecting) return;
    // Without a session the marks stay: the next sign-on starts the reading again.
    if (!fl::server::ServerSignedOn || FStaleDatabases.isEmpty() || QCoreApplication::closingDown()) {
        TimerRefreshViews->stop();
        return;
    }
    const QString key = FStaleDatabases.first();
    IDatabaseView* view = FindServerFrame(key);
    if (OnlineServerView(view)) view->RefreshFromServer();
    // Read again (the download clears the mark) or failed: a failure that lost the session keeps
    // the mark for the next sign-on; any other leaves the view as it is.
    if (fl::server::ServerSignedOn) FStaleDatabases.removeAll(key);
}
