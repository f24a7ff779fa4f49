/*
 * Keeps passkeys as database entries, finds those that fit a site, loads one into the passkey
 * client for signing, and fetches site icons in the background. SavePasskey writes seven fields in
 * a fixed order, and FindPasskeys and UpdatePasskey read them back by index. A found passkey
 * travels as fingerprints, not pointers, so UpdatePasskey looks view and entry up afresh. Each
 * icon fetch is a job in a shared list: the worker thread only fills in its result, and whoever
 * takes the job off the list waits for the thread and deletes it.
 */
#include "shell/addon/flPasskeyRoutines.h"
#include "shell/addon/flAddonCommands.h"

#include "model/flAccessRights.h"
#include "model/flFields.h"
#include "model/flInfoItems.h"
#include "model/flModelUtils.h"
#include "model/flPassFile.h"
#include "passkeys/flPasskeyClient.h"
#include "platform/flDateTime.h"
#include "platform/flWinErrors.h"
#include "services/flUtilities.h"
#include "shell/flEditingSeams.h"
#include "shell/flEntryFileSeams.h"
#include "shell/flMainFrame.h"
#include "shell/flShellInterfaces.h"

#include <QTabWidget>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <functional>
#include <list>
#include <memory>

namespace {

// Null in gives null out, so the result of a view lookup can be passed straight in.
IDatabaseView* UsablePasskeyView(IDatabaseView* v)
{
    return v && v->IsLoaded() && !v->IsLocked() && v->Database() ? v : nullptr;
}

// An entry with too few fields reads as empty text instead of failing; the index must not be
// negative.
QString FieldText(const TInfo2Item* entry, int index)
{
    const TPswFields& fields = entry->GetFields();
    return index < fields.Count() ? fields[index]->GetValue() : QString();
}

// Depth first; groups are entered but not visited themselves. The visitor must not add or remove
// entries, because the lists are being iterated.
void WalkEntries(const TInfo2Items& items, const std::function<void(TInfo2Item*)>& visit)
{
    for (const auto& item : items) {
        if (item->IsGroup()) WalkEntries(item->SubItems(), visit);
        else visit(item.get());
    }
}

} // namespace

std::vector<TPasskeyChoice> FindPasskeys(TfrmMain& main, TFLPasskeyClient& client)
{
    std::vector<TPasskeyChoice> found;
    const QString rpId = client.RelyingPartyId();
    const TFLCredentials& allowed = client.AllowCredentials();
    for (int i = 1; i < main.PageControl()->count(); ++i) {
        IDatabaseView* view = UsablePasskeyView(main.ViewOfTab(i));
        if (!view) continue;
        TPassFile* db = view->Database();
        // A database that may not fill, or that ignores this origin, is passed over silently and
        // the other tabs still count.
        if (!db->CanAddonFill || !AddonPolicyAllows(db, arAddonFill) || view->IsIgnoredURL(client.Origin())) continue;
        WalkEntries(db->Passwords(), [&](TInfo2Item* e) {
            if (e->InfoClass() != icPasskey) return;
            if (FieldText(e, 3).compare(rpId, Qt::CaseInsensitive) != 0) return;
            const QString credentialId = FieldText(e, 2);
            // An empty allow list admits every passkey of the site; otherwise the credential must
            // be listed.
            if (allowed.Count() > 0 && !allowed.FindById(credentialId)) return;
            found.push_back({view->DatabaseFingerprint(), e->FingerPrint(), e->ID(), e->GetLogin(), credentialId,
                             GetEntryImageIndex(db, *e)});
        });
    }
    return found;
}

// Ownership of the new entry passes to the frame.
TInfo2Item* SavePasskey(TfrmMain& main, TFLPasskeyClient& client, IDatabaseView* frame, TInfo2Items* target,
                        const QString& entryName)
{
    (void)main;
    try {
        if (!UsablePasskeyView(frame) || !target)
            throw EArgumentException(fl::WinErrorText(fl::WinErrorPathNotFound));
        TPassFile* db = frame->Database();
        frame->CanCreateNewEntry(target, true);
        auto entry = std::make_unique<TInfo2Item>();
        entry->SetInfoClass(icPasskey);
        entry->SetCDate(fl::Now());
        entry->SetFingerPrint(NewFingerPrint());
        entry->SetID(entryName);
        entry->SetLogin(client.UserName());
        const QString url = QStringLiteral("https://") + client.RelyingPartyId();
        entry->SetURL(url);
        entry->AddURL(MakeDomainWildcard(url));
        TPswFields& fields = entry->Fields();
        // This order is the stored format: 0 algorithm, 1 counter, 2 credential id, 3 site id, 5
        // user id, 6 private key are read by these indexes elsewhere. Reordering would make saved
        // passkeys unreadable.
        QString values[] = {QString::number(client.CoseAlgorithm()), QString::number(client.SignCounter()),
                            client.CredentialId(),                   client.RelyingPartyId(),
                            client.RelyingPartyName(),               client.UserId(),
                            client.PrivateKeyString()};
        for (int i = 0; i < 7 && i < fields.Count(); ++i) fields[i]->SetValue(values[i]);
        // Our copy of the key text goes; the field keeps its own.
        QString& key = values[6];
        if (!key.isEmpty()) std::fill(key.data(), key.data() + key.size(), QChar(u'\0'));
        SetEntryAuthorAndDate(db, *entry);
        // Taken before the move below, after which the local pointer is null.
        const QString fingerPrint = entry->FingerPrint();
        TInfo2Item* created = frame->DoCreateNewEntry(target, std::move(entry));
        // An offline copy of a server database reaches no site either.
        if (!(frame->Location() == flFRDServer && frame->CurrentFile().Offline))
            FetchPasskeyIcon(frame->DatabaseFingerprint(), fingerPrint, url);
        return created;
    } catch (const EFLOperationError&) {
        // Passed on as it is; the handlers below turn other standard failures into the same type,
        // keeping their text.
        throw;
    } catch (const Exception& e) {
        throw EFLOperationError(e.Message());
    } catch (const std::exception& e) {
        throw EFLOperationError(QString::fromUtf8(e.what()));
    }
}

void UpdatePasskey(TfrmMain& main, TFLPasskeyClient& client, const TPasskeyChoice& choice)
{
    IDatabaseView* view = UsablePasskeyView(main.FindFrameByFingerprint(choice.DatabaseFingerprint));
    TInfo2Item* entry = view ? view->Database()->FindItem(choice.EntryFingerprint) : nullptr;
    // The database may have been closed or locked, or the entry deleted, since the choice was
    // made.
    if (!entry || entry->InfoClass() != icPasskey) throw EFLOperationError(QStringLiteral("No frame"));
    bool ok = false;
    const int alg = FieldText(entry, 0).toInt(&ok);
    // Text that is no number falls back to -7, which is ES256 in COSE.
    client.SetCoseAlgorithm(ok ? alg : -7);
    const uint32_t counter = FieldText(entry, 1).toUInt(&ok);
    client.SetSignCounter(ok ? counter : 0);
    client.SetCredentialId(FieldText(entry, 2));
    client.SetUserId(FieldText(entry, 5));
    const TPswFields& fields = entry->GetFields();
    if (fields.Count() > 6) client.SetPrivateKeyString(fields[6]->GetValue());
    // The raised counter is stored before the signature is made: a crash in between never lets
    // a counter be used twice.
    entry->GetFields()[1]->SetValue(QString::number(client.SignCounter() + 1));
    view->DoUpdateEntry(entry);
}

namespace {

// Cache belongs to the worker until the thread has ended; Abort is touched by both sides
// meanwhile, hence atomic.
struct TIconFetch {
    QThread* Worker = nullptr;
    std::atomic_bool Abort{false};
    QString Cache;
    QString Database, Entry;
};

std::list<std::shared_ptr<TIconFetch>>& IconFetches()
{
    static std::list<std::shared_ptr<TIconFetch>> fetches;
    return fetches;
}

// Receives the workers' ends on the GUI thread.
QObject* IconFetchContext()
{
    // Lives on the thread that calls this first, so that must be the GUI thread.
    static QObject* context = new QObject;
    return context;
}

void FinishIconFetch(const std::shared_ptr<TIconFetch>& job)
{
    auto& fetches = IconFetches();
    const auto it = std::find(fetches.begin(), fetches.end(), job);
    if (it == fetches.end()) return; // stopped and waited for already
    fetches.erase(it);
    // The finished signal comes from the thread while it is still winding down, and destroying a
    // running QThread is fatal.
    job->Worker->wait();
    delete job->Worker;
    job->Worker = nullptr;
    if (job->Abort || job->Cache.isEmpty()) return;
    TfrmMain* main = MainWindow();
    IDatabaseView* view = main ? UsablePasskeyView(main->FindFrameByFingerprint(job->Database)) : nullptr;
    TInfo2Item* entry = view ? view->Database()->FindItem(job->Entry) : nullptr;
    // A null view casts to null, so the one check below covers both.
    auto* editing = dynamic_cast<IEntryEditingView*>(view);
    if (!entry || !editing) return;
    try {
        if (EntryFileRoutines().ApplyWebsiteIcon(editing, entry, job->Cache) < 0) return;
        view->DoUpdateEntry(entry);
        view->LoadImageLists();
    } catch (...) {
        // The passkey is stored; only its picture is missing.
    }
}

} // namespace

void FetchPasskeyIcon(const QString& databaseFingerprint, const QString& entryFingerprint, const QString& url)
{
    auto job = std::make_shared<TIconFetch>();
    job->Database = databaseFingerprint;
    job->Entry = entryFingerprint;
    // The routine is taken here: the registry belongs to the GUI thread.
    const auto fetch = EntryFileRoutines().FetchWebsiteIcon;
    // The raw pointer suffices: the list and the connection below hold the job until the thread
    // was waited for.
    job->Worker = QThread::create([job = job.get(), fetch, url] {
        try {
            job->Cache = fetch(url, &job->Abort);
        } catch (...) {
            // An exception must not leave the thread function; an empty result makes
            // FinishIconFetch do nothing.
            job->Cache.clear();
        }
    });
    job->Worker->setObjectName(QStringLiteral("PasskeyIcon"));
    QObject::connect(job->Worker, &QThread::finished, IconFetchContext(), [job] { FinishIconFetch(job); },
                     Qt::QueuedConnection);
    // Listed before the start, since FinishIconFetch ignores a job it cannot find.
    IconFetches().push_back(job);
    job->Worker->start();
}

// Includes fetches that have ended but whose end is not handled yet.
int PasskeyIconFetchesRunning() { return int(IconFetches().size()); }

void StopPasskeyIconFetches()
{
    std::list<std::shared_ptr<TIconFetch>> running;
    // Emptying the list first makes end notices still queued find nothing, so no thread is deleted
    // twice.
    running.swap(IconFetches());
    // All are flagged before the first wait, so they wind down side by side rather than one after
    // another.
    for (const auto& job : running) job->Abort = true;
    for (const auto& job : running) {
        job->Worker->wait();
        delete job->Worker;
        job->Worker = nullptr;
    }
}

namespace {
std::unique_ptr<TFLPasskeyClient>& MainClientSlot()
{
    static std::unique_ptr<TFLPasskeyClient> client;
    return client;
}
} // namespace

// A repeated call destroys the previous client, so pointers to it must not be kept.
void CreateMainPasskeyClient() { MainClientSlot() = std::make_unique<TFLPasskeyClient>(); }
void FreeMainPasskeyClient() { MainClientSlot().reset(); }
