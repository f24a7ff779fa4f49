#include "shell/flMainFrameEntry.h"

#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flExceptions.h"
#include "platform/flFormat.h"
#include "platform/flProductName.h"
#include "platform/flWait.h"
#include "services/flBrowserLaunch.h"
#include "services/flTaskDialog.h"
#include "services/flUtilitiesLaunch.h"
#include "shell/flEditingSeams.h"
#include "shell/flEntryFileSeams.h"
#include "shell/flMainFrame.h"
#include "shell/flMainFrameClipboard.h"
#include "shell/flSharedLinkSeams.h"

#include <QApplication>

namespace {

// The browser command for an entry: its own browser by name when it names one, else the
// primary browser's.
QString BrowserCommandFor(const TInfo2Item& item)
{
    const QString name = item.CustomBrowser();
    if (!name.isEmpty() && InstalledBrowsers)
        for (const QString& line : std::as_const(*InstalledBrowsers))
            if (line.section(QLatin1Char('='), 0, 0) == name) return line.section(QLatin1Char('='), 1);
    return PrimaryBrowserCommand;
}

// True when the entry lies anywhere below the database's recycle bin.
bool InRecycleBin(const TInfo2Item& item)
{
    const TPassFile* db = item.PassFile();
    for (const TInfo2Items* list = item.Collection(); list;) {
        if (list->IsTrash() || (db && list == &db->TrashCan())) return true;
        const TInfo2Item* owner = list->Owner();
        list = owner ? owner->Collection() : nullptr;
    }
    return false;
}

void StartConnection(bool (*start)(const TInfo2Item&, QString*), const TInfo2Item& item)
{
    QString error;
    if (!start(item, &error)) throw Exception(error);
}

} // namespace

bool OpenEntryURL(TInfo2Item* AItem, const QString& AURL, uint32_t AWaitMs)
{
    if (!AItem) return false;
    // The entry's own database answers for its rights and logs the use, whichever tab is
    // selected; an entry outside any database goes by the active view's.
    // A shared link's revealed entry belongs to none: no database's rules, no use logged.
    const bool revealed = IsRevealedSharedEntry(AItem);
    TPassFile* database = revealed ? nullptr : AItem->PassFile();
    IStorageView* storage = revealed ? nullptr : database ? ViewOfDatabase(database) : CurrentView();
    if (!database && storage) database = storage->WorkingFile();
    auto* view = dynamic_cast<IDatabaseView*>(storage);
    if (!view && !AItem->PassFile() && !revealed) view = ActiveView();
    // The waits below (a terminal window, the browser) run events: a lock asked meanwhile
    // follows once the entry is no longer read, also by the error message.
    const TViewWork work(view);
    try {
        CheckEntryUse(database, AItem);
        if (view) view->UseItem(AItem);
        // Remote-session entries (RDP, PuTTY, TeamViewer) start their session instead of a browser.
        switch (AItem->InfoClass()) {
        case icRDP:
            StartConnection(&StartRDPSession, *AItem);
            return false;
        case icPuTTy:
            StartConnection(&StartPuTTYSession, *AItem);
            return false;
        case icTeamViewer:
            StartConnection(&StartTeamViewerSession, *AItem);
            return false;
        default:
            break;
        }
        const QString url = AURL.isEmpty() ? AItem->GetURL() : AURL;
        if (url.isEmpty()) return false;
        const QString command = BrowserCommandFor(*AItem);
        // X11 has no foreground lock to take: the browser may come to the front.
        const uint32_t start = fl::GetTickCount32();
        QString error;
        if (!OpenURLInBrowser(AItem, command, error, url)) {
            // A refusal the user chose says nothing more.
            if (error.isEmpty()) return false;
            throw Exception(error);
        }
        // The rest of the wait, with the event loop running, at most 100 ms per sleep; a
        // start that took the whole wait still lets the queue run once.
        if (AWaitMs > 0) {
            QCoreApplication::processEvents();
            const uint32_t spent = fl::TicksSince(start);
            if (AWaitMs > spent)
                fl::WaitPumping([] { return QCoreApplication::closingDown(); }, AWaitMs - spent, nullptr, 100);
        }
        return true;
    } catch (const EAbort&) {
        return false;
    } catch (const std::exception& e) {
        MessageDlg(QApplication::activeWindow(), fl::kProgramTitle,
                   fl::Format(LangText("TfrmMain", "strSErrorOpening"), {AItem->GetURL(), QString::fromUtf8(e.what())}),
                   TDialogIcon::Warning);
        return false;
    }
}

bool EditEntry(QWidget* AParentWnd, IEntryEditingView* AView, TInfo2Item* AItem)
{
    if (!AItem) return false;
    // The editor holds the item across its dialog and its OK's server waits, whoever opened it:
    // a command of the item's view.
    const TViewCommand command(dynamic_cast<IDatabaseView*>(AView));
    if (AItem->IsGroup()) return EntryEditors().ExecuteGroupProperties(AParentWnd, AView, AItem);
    // Entries in the recycle bin, or without the right to change them, open read-only.
    const bool readOnly = InRecycleBin(*AItem) || !AItem->CanModify();
    if (AItem->InfoClass() == icDocument)
        return EntryFileRoutines().ExecuteDocumentEntry(AParentWnd, AView, AItem, readOnly);
    return EntryEditors().ModifyEntry(AParentWnd, AView, AItem, readOnly);
}
