// Log-ins captured in web pages: stored as a new entry, or taken as an update of the entry they
// belong to; and the database's list of web sites to ignore.
#include "model/flInfoItems.h"
#include "model/flModelUtils.h"
#include "model/flPassFile.h"
#include "platform/flExceptions.h"
#include "platform/flWipe.h"
#include "services/flSettingsContainer.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "shell/flEntryDialogSeams.h"
#include "shell/flEntryFileSeams.h"
#include "shell/flLastAddonFill.h"
#include "shell/flMainFrame.h"
#include "shell/flWebPromptSeams.h"
#include "views/flMainView.h"
#include "views/flMainViewAutoComplete.h"
#include "views/flMainViewDisplay.h"

#include <QApplication>

namespace {

// A hot-key or add-on fill this recent makes its entry the one a captured log-in updates.
constexpr uint32_t kAddonFillValidity = 20000;

bool MatchesAny(const QStringList& patterns, const QString& url)
{
    for (const QString& pattern : patterns) {
        if (SameURL(pattern, url)) return true;
        if (pattern.contains(QLatin1Char('*')) && MatchesMask(url, pattern)) return true;
    }
    return false;
}

// The item lies in the database's folders (not in the recycle bin or among the templates).
bool InFolders(const TPassFile* database, const TInfo2Item* item)
{
    const TInfo2Item* top = item;
    while (top->ParentItem()) top = top->ParentItem();
    return top->Collection() == &database->Passwords();
}

// Both needed for any match with an existing entry; an incomplete log-in is only ever offered
// as a new entry.
bool IsComplete(const TInfo2Item& captured)
{
    QString password = captured.GetPass();
    fl::ScopedWipe<QString> wipe(password);
    return !captured.GetLogin().isEmpty() && !password.isEmpty();
}

// The entry a hot key or the add-on filled within the last 20 s with the same user name.
TInfo2Item* RecentlyFilled(TPassFile* database, const TInfo2Item& captured)
{
    try {
        const TLastAddonFill& fill = LastAddonFill();
        if (fill.EntryFingerPrint.isEmpty() || fill.DatabaseFingerPrint != database->FingerPrint ||
            uint32_t(AddonFillNow() - fill.Tick) >= kAddonFillValidity)
            return nullptr;
        TInfo2Item* entry = database->FindItem(fill.EntryFingerPrint);
        if (!entry || entry->IsGroup() || !InFolders(database, entry)) return nullptr;
        return entry->GetLogin().compare(captured.GetLogin(), Qt::CaseInsensitive) == 0 ? entry : nullptr;
    } catch (...) {
        return nullptr;
    }
}

} // namespace

bool TMainView::IsIgnoredURL(const QString& AURL) const
{
    if (AURL.isEmpty()) return false;
    const TPassFile* database = WorkingFile();
    if (!database) return false;
    // The database's sites to ignore; a server database also has the fixed list of its settings.
    if (MatchesAny(database->SitesToIgnore, AURL)) return true;
    return IsServerDatabase() && AppSettings && MatchesAny(AppSettings->SitesToIgnoreStatic, AURL);
}

bool TMainView::AddNewBrowserPassword(const QString& AURL, std::unique_ptr<TInfo2Item>& ANewItem)
{
    TPassFile* database = WorkingFile();
    if (!database || FIsLocked || !ANewItem) return false;
    // Its questions and the server's answers run events: the view stays until it has returned.
    const TViewWork work(this);
    // The browser window, read before a dialog comes to the front.
    const uint32_t foreground = ResolvedViewAutoTypeHooks().ForegroundWindow();

    // The entry the captured log-in belongs to: the one just filled, else one found for the address.
    TInfo2Item* candidate = nullptr;
    if (IsComplete(*ANewItem)) {
        candidate = RecentlyFilled(database, *ANewItem);
        if (!candidate) {
            int choice = 0;
            TInfo2Item* folder = nullptr;
            candidate = EntryDialogs().FindExistingBrowserEntry(window(), AURL, ANewItem.get(), choice, folder);
            // Only an entry of this view's database is changed here.
            if (candidate && (candidate->PassFile() != database || !InFolders(database, candidate))) candidate = nullptr;
        }
    }

    // None: the user may add the log-in as a new entry.
    if (!candidate) {
        TInfo2Items* folder = nullptr;
        if (!WebCredentialPrompts().AskAddPassword(foreground, ANewItem.get(), folder)) return false;
        if (!WorkingFile() || WorkingFile() != database) throw EAbort();
        if (!folder) folder = &database->Passwords();
        if (folder->PassFile() != database) throw EAbort();
        CanCreateNewEntry(folder, false);
        if (!(IsServerDatabase() && CurFile.Offline))
            if (EntryFileRoutines().AssignWebsiteIcon(this, ANewItem.get()) != -1) LoadImageLists();
        RenewFingerPrints(ANewItem.get());
        SetEntryAuthorAndDate(database, *ANewItem);
        TInfo2Item* added = DoCreateNewEntry(folder, std::move(ANewItem));
        Display->DoLocateInfoItem(added);
        return true;
    }

    // A known entry changes only when it may be read and modified.
    if (!candidate->CanRead(true) || !candidate->CanModify()) return false;

    // A changed password is taken when the user agrees to the update.
    struct TSaved {
        QString Password, LoginId, PassId;
        ~TSaved() { fl::SecureClear(Password); }
    } saved{candidate->GetPass(), candidate->LoginId(), candidate->PassId()};
    bool update = false;
    bool passwordChanged = false;
    {
        QString captured = ANewItem->GetPass();
        fl::ScopedWipe<QString> wipe(captured);
        if (!captured.isEmpty() && captured != saved.Password && SameURL(candidate->GetURL(), ANewItem->GetURL()) &&
            WebCredentialPrompts().AskUpdatePassword(window(), candidate, ANewItem.get())) {
            QString newPassword = ANewItem->GetPass();
            fl::ScopedWipe<QString> wipeNew(newPassword);
            candidate->SetPass(newPassword);
            update = passwordChanged = true;
        }
    }
    // Changed field names or window title update the entry without asking.
    if (candidate->LoginId() != ANewItem->LoginId() || candidate->PassId() != ANewItem->PassId() ||
        candidate->WndTitle() != ANewItem->WndTitle())
        update = true;
    if (!update) return false;

    // The captured field names replace the entry's, empty ones excepted.
    if (!ANewItem->LoginId().isEmpty()) candidate->SetLoginId(ANewItem->LoginId());
    if (!ANewItem->PassId().isEmpty()) candidate->SetPassId(ANewItem->PassId());
    // A refused server keeps nothing of the captured data.
    auto restore = [&] {
        if (passwordChanged) candidate->SetPass(saved.Password);
        candidate->SetLoginId(saved.LoginId);
        candidate->SetPassId(saved.PassId);
    };
    if (IsServerDatabase()) {
        IManager* manager = EditingManager();
        bool updated = false;
        // Read before the unlock, whose own outcome would replace it.
        QString refused;
        try {
            if (!manager) throw EAbort();
            manager->EnsureConnected(CurFile);
            if (!manager->LockItem(CurFile, candidate)) {
                MessageDlg(this, siLang.GetTextOrDefault(QStringLiteral("IDS_166")), manager->LastServerResponse(),
                           TDialogIcon::Warning);
                restore();
                return false;
            }
            try {
                updated = manager->UpdateItem(CurFile, candidate);
                if (!updated) refused = manager->LastServerResponse();
            } catch (...) {
                manager->UnlockItem(CurFile, candidate);
                throw;
            }
            manager->UnlockItem(CurFile, candidate);
        } catch (...) {
            restore();
            throw;
        }
        if (!updated) {
            MessageDlg(this, siLang.GetTextOrDefault(QStringLiteral("IDS_167")), refused, TDialogIcon::Warning);
            restore();
            return false;
        }
    }
    SetModified(true);
    RefreshCurrentView();
    // An update adds no entry.
    return false;
}
