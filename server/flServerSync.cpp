/*
 * Compares the changes recorded while offline with the server's database, lists them and posts the
 * ticked ones. ExecuteServerSync drives the dialog: the offline file is copied and loaded, the
 * journal's records become rows, and posting sends each row through the manager's requests. The
 * outcome is written into the journal record itself, so a new analysis drops what was posted and
 * tries the rest again. Rows point to journal records and to items of both databases, all of which
 * must stay alive as long as the rows do.
 */
#include "server/flServerSync.h"

#include "model/flDatabaseFiles.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "model/flPassFileIO.h"
#include "platform/flFileUtils.h"
#include "platform/flDateTime.h"
#include "platform/flExceptions.h"
#include "platform/flWipe.h"
#include "server/flManager.h"
#include "server/flOfflineRecorder.h"
#include "server/flServerForms.h"
#include "services/flProgress.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QScopeGuard>
#include <QTreeWidget>
#include <set>

namespace {

// The order is that of the columns. colDescription must stay 0, as the tick is set and read in
// column 0, and colStatus must stay last, as the column count is derived from it.
enum { colDescription, colLocalTime, colAction, colServerTime, colType, colUser, colURL, colStatus };

// Action, state and reason texts of the change rows.
QString IDS_0() { return LangText("TfrmServerSync", "IDS_0"); }
QString IDS_1() { return LangText("TfrmServerSync", "IDS_1"); }
QString IDS_2() { return LangText("TfrmServerSync", "IDS_2"); }
QString IDS_3() { return LangText("TfrmServerSync", "IDS_3"); }
QString IDS_4() { return LangText("TfrmServerSync", "IDS_4"); }
QString IDS_5() { return LangText("TfrmServerSync", "IDS_5"); }
QString IDS_6() { return LangText("TfrmServerSync", "IDS_6"); }
QString IDS_7() { return LangText("TfrmServerSync", "IDS_7"); }
QString IDS_8() { return LangText("TfrmServerSync", "IDS_8"); }

QString DateText(TDateTime t)
{
    // An entry imported without a date shows none.
    if (t < 1) return QString();
    return QLocale().toString(fl::DateTimeToQDateTime(t), QLocale::ShortFormat);
}

QString TypeText(const TInfo2Item& item)
{
    return item.IsGroup() ? IDS_3() : InfoClassToStr(item.InfoClass(), nullptr);
}

// The copy is written 0600 through a temporary file, so a kill leaves the old copy or the new one.
void CopySecret(const QString& from, const QString& to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) throw Exception(in.errorString());
    fl::AtomicFileWriter out(to, true);
    char buffer[65536];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0) throw Exception(in.errorString());
        if (n == 0) break;
        // A short write counts as a failure and leaves before the commit.
        if (out.device().write(buffer, n) != n) throw Exception(out.device().errorString());
    }
    fl::SecureZero(buffer, sizeof buffer);
    out.commit();
}

} // namespace

QString OfflineBackupFileName(const QString& offlineFile)
{
    const QFileInfo info(offlineFile);
    // Only the last suffix is replaced: "a.b.frle" becomes "a.b.bckd" in the same folder.
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".bckd");
}

TfrmServerSync::TfrmServerSync(TfrmManager& manager, TPassFile* serverFile, const TCurFile& curFile,
                               TOfflineRecorder& journal, bool silent, QWidget* owner)
    : TfrmDialogTemplate(owner), FManager(manager), FServerFile(serverFile), FCurFile(curFile), FJournal(journal),
      FSilent(silent)
{
    setObjectName(QStringLiteral("frmServerSync"));
    lvChanges = new QTreeWidget(this);
    lvChanges->setObjectName(QStringLiteral("lvChanges"));
    lvChanges->setRootIsDecorated(false);
    lvChanges->setColumnCount(colStatus + 1);
    auto* buttons = new QWidget(this);
    auto* row = new QHBoxLayout(buttons);
    btnRefresh = new QPushButton(buttons);
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    btnPost = new QPushButton(buttons);
    btnPost->setObjectName(QStringLiteral("btnPost"));
    btnClose = new QPushButton(buttons);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    row->addWidget(btnRefresh);
    row->addStretch();
    row->addWidget(btnPost);
    row->addWidget(btnClose);
    // Analyses again with the databases already loaded; nothing is fetched from the server.
    connect(btnRefresh, &QPushButton::clicked, this, [this] { AnalyzeChanges(); });
    connect(btnPost, &QPushButton::clicked, this, [this] { btnPostClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { reject(); });
    FormLayout()->addWidget(lvChanges);
    FormLayout()->addWidget(buttons);
    resize(820, 420);
    siLang.Attach(this);
}

TfrmServerSync::~TfrmServerSync() = default;

void TfrmServerSync::SetPresenter(std::function<int(TfrmServerSync&)> presenter)
{
    // One presenter serves all instances; setting an empty function brings back the real modal
    // loop.
    PresenterOf<TfrmServerSync>() = std::move(presenter);
}

int TfrmServerSync::RowCount() const { return int(FRows.size()); }

bool TfrmServerSync::LoadOfflineCopy()
{
    // Without recorded changes no copy is made, and ExecuteServerSync takes the false as success.
    if (FJournal.OfflineItems.Count() == 0) return false;
    const QString backup = OfflineBackupFileName(FCurFile.LocalFileName);
    // The database is loaded from the copy, not from the offline file itself.
    CopySecret(FCurFile.LocalFileName, backup);
    switch (DetectFileType(backup)) {
    case ftFRLD: FOfflineFile = LoadPassFileFromFile(backup, FCurFile.Key); break;
    case ftFRLE: FOfflineFile = LoadPassFileFromZipFile(backup, FCurFile.Key); break;
    default: throw Exception(IDS_0());
    }
    // Must follow the loading: without FOfflineFile every recorded creation would find no local
    // item and be marked failed.
    AnalyzeChanges();
    return true;
}

void TfrmServerSync::AnalyzeChanges()
{
    btnRefresh->setEnabled(false);
    auto enable = qScopeGuard([this] { btnRefresh->setEnabled(true); });
    // Clearing the tree deletes the nodes that FRows points to, so both are emptied together.
    lvChanges->clear();
    FRows.clear();
    std::set<QString> listed;
    // From the last record to the first, so the latest usable change of an entry gets the row. For
    // an entry created and then updated offline, the update comes first, finds no server item and
    // is marked failed without a row; the creation then gets the row and sends the item as it now
    // is.
    for (int i = FJournal.OfflineItems.Count() - 1; i >= 0; --i) {
        TOfflineItem& record = *FJournal.OfflineItems.Items(i);
        // Failed records are not skipped, so each analysis gives them another chance.
        if (record.Status == oiPosted || listed.count(record.GUID.toLower())) continue;
        const size_t before = FRows.size();
        AddChangeRow(record);
        // Only a GUID that got a row blocks its older records.
        if (FRows.size() > before) listed.insert(record.GUID.toLower());
    }
}

// Either adds one row for the record or settles its status without a row.
void TfrmServerSync::AddChangeRow(TOfflineItem& record)
{
    // A database that is not there counts as one without the item.
    TInfo2Item* local = FOfflineFile ? FOfflineFile->FindItem(record.GUID) : nullptr;
    TInfo2Item* server = FServerFile ? FServerFile->FindItem(record.GUID) : nullptr;
    TRow row;
    row.Record = &record;
    QString localTime, action, serverTime = QStringLiteral("-");
    bool checked = true;
    switch (record.Action) {
    case oaCreate:
        // The created entry is no longer in the offline copy, so there is nothing to send.
        if (!local) {
            record.Status = oiFailed;
            return;
        }
        if (server) {
            // A posting cut short after the entry leaves its document to send; the upload of the
            // same bytes again is harmless, a lost document is not.
            if (local->IsGroup() || local->InfoClass() != icDocument || !FCurFile.IsDocumentInDB(*local)) {
                record.Status = oiPosted;
                return;
            }
            row.DocumentOnly = true;
        }
        row.Item = local;
        localTime = DateText(local->CDate());
        action = IDS_1();
        break;
    case oaUpdate:
        // An update needs both sides: the local item to send and the server's item to change.
        if (!local || !server) {
            record.Status = oiFailed;
            return;
        }
        row.Item = local;
        localTime = DateText(local->CDate());
        action = IDS_4();
        // With the offline copy's ServerTime at 10:00 and a local change at 12:00, a server date
        // of 9:00 leaves the row ticked. One of 11:00 unticks it although the local change is
        // newer, and so do equal dates.
        serverTime = DateText(server->CDate());
        // A server item changed after the offline copy was taken is not overwritten unasked.
        checked = local->CDate() > server->CDate() && server->CDate() <= FOfflineFile->ServerTime;
        break;
    case oaDelete:
        // An entry still present in the offline copy contradicts its recorded deletion.
        if (local) {
            record.Status = oiFailed;
            return;
        }
        // Already gone from the server, so the deletion counts as done.
        if (!server) {
            record.Status = oiPosted;
            return;
        }
        // Only the server still has the item, so the row describes that one, and the local time is
        // that of the deletion.
        row.Item = server;
        localTime = DateText(record.Time);
        action = IDS_2();
        serverTime = DateText(server->CDate());
        break;
    }
    // The cases that get this far have set row.Item; a new action must do so too.
    TInfo2Item& item = *row.Item;
    // One cell for each column of the enum; the status cell stays empty until SetRowStatus fills
    // it.
    QStringList cells(8);
    cells[colDescription] = item.ID();
    cells[colLocalTime] = localTime;
    cells[colAction] = action;
    cells[colServerTime] = serverTime;
    cells[colType] = TypeText(item);
    cells[colUser] = item.IsGroup() ? QString() : item.GetLogin();
    cells[colURL] = item.IsGroup() ? QString() : item.GetURL();
    row.Node = new QTreeWidgetItem(lvChanges, cells);
    row.Node->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    FRows.push_back(row);
    SetRowStatus(FRows.back());
}

void TfrmServerSync::SetRowStatus(const TRow& row)
{
    const TOfflineItemStatus s = row.Record->Status;
    row.Node->setText(colStatus, s == oiPosted ? IDS_5() : s == oiFailed ? IDS_6() : IDS_7());
}

bool TfrmServerSync::PostRow(const TRow& row)
{
    TInfo2Item* item = row.Item;
    // Passes a failed result through and sends the document only once its entry was accepted; for
    // anything but a document held in the database the result is returned unchanged.
    auto uploadDocument = [&](bool ok) {
        if (!ok || item->IsGroup() || item->InfoClass() != icDocument || !FCurFile.IsDocumentInDB(*item)) return ok;
        QByteArray bytes;
        // Declared between the bytes and the buffer, so it runs after the buffer is gone and
        // before the array is freed.
        auto wipe = qScopeGuard([&] { fl::SecureClear(bytes); });
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadWrite);
        FCurFile.LoadDocumentFromDB(*item, buffer);
        return FManager.CreateDocument(FCurFile, item, buffer);
    };
    switch (row.Record->Action) {
    case oaCreate: {
        // The entry is on the server already; creating it again is left out.
        if (row.DocumentOnly) return uploadDocument(true);
        TInfo2Item* parent = item->Collection() ? item->Collection()->GetOwner() : nullptr;
        if (item->IsGroup()) return FManager.CreateFolder(FCurFile, parent, item);
        return uploadDocument(FManager.CreateItem(FCurFile, parent, item));
    }
    case oaUpdate:
        if (item->IsGroup()) return FManager.UpdateFolder(FCurFile, item);
        return uploadDocument(FManager.UpdateItem(FCurFile, item));
    // Goes by the record's GUID, as there is no local item any more.
    case oaDelete: return FManager.DeleteItems(FCurFile, {row.Record->GUID}, IDS_8());
    }
    return false;
}

void TfrmServerSync::btnPostClick()
{
    // Set before anything is sent: it tells that posting was started, not that every row
    // succeeded.
    FResult = true;
    if (!FSilent) ShowProgress(siLang.Tx("txtPleaseWait"), QString(), 0, 0);
    // Keeps the Refresh button from clearing FRows while the loop below walks through it.
    setEnabled(false);
    FManager.Client().SetSendingOffline(true);
    auto done = qScopeGuard([this] {
        FJournal.SetModified(true);
        // The statuses are kept at once: a posting cut short is not sent twice.
        try {
            // A journal without a file name is not saved. An error in saving must not leave this
            // guard, because an exception escaping its destructor would end the program.
            if (!FJournal.DatabaseFileName().isEmpty()) FJournal.Save();
        } catch (...) {
        }
        FManager.Client().SetSendingOffline(false);
        setEnabled(true);
        if (!FSilent) CloseProgress();
    });
    for (const TRow& row : FRows) {
        if (row.Node->checkState(0) != Qt::Checked || row.Record->Status == oiPosted) continue;
        bool ok = false;
        // An exception fails this row only; the remaining rows are still sent.
        try {
            ok = PostRow(row);
        } catch (...) {
            ok = false;
        }
        row.Record->Status = ok ? oiPosted : oiFailed;
        SetRowStatus(row);
        // Failed rows lose their tick too, so another posting sends them only when they are ticked
        // again.
        row.Node->setCheckState(0, Qt::Unchecked);
    }
}

bool TfrmManager::ExecuteServerSync(TPassFile* AServerFile, TCurFile& ACurFile, IOfflineJournal* AOfflineFile,
                                    bool ASilent)
{
    auto* journal = dynamic_cast<TOfflineRecorder*>(AOfflineFile);
    // No journal, or one of another class, leaves nothing to post and counts as success.
    if (!journal) return true;
    TModalDialogGuard modal;
    auto form = std::make_unique<TfrmServerSync>(*this, AServerFile, ACurFile, *journal, ASilent,
                                                 QApplication::activeWindow());
    try {
        if (!form->LoadOfflineCopy()) return true;
    } catch (const EAbort&) {
        return false;
    } catch (const std::exception& e) {
        // In a silent run the failure shows only in the returned false.
        if (!ASilent)
            MessageDlg(this, QApplication::applicationDisplayName(), QString::fromUtf8(e.what()), TDialogIcon::Warning,
                       tcbOk);
        return false;
    }
    if (form->RowCount() == 0) return true;
    if (ASilent) {
        form->btnPostClick();
        // Drops the rows just posted; failed ones, and those left unticked, are listed again.
        form->AnalyzeChanges();
        // Every change went through: nothing to show. A failed or unchecked one is shown.
        if (form->RowCount() == 0) return true;
    }
    RunPresented(*form, true);
    // The dialog's modal code is ignored, so closing it after a posting still reports that
    // posting.
    return form->Result();
}
