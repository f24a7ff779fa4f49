// Quick search: the search box with its delay, keys and clear button, and the walk that lists
// every match. The walk lets pending events run between folders, so Escape, Down or a focus
// change in the folder tree stop it.
#include "views/flMainViewDisplay.h"
#include "shell/flShellInterfaces.h"

#include "model/flPassFile.h"
#include "model/flSearchEntry.h"
#include "services/flOptions.h"
#include "views/flSearchBoxKeys.h"
#include "views/flViewTexts.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>

void TMainViewDisplay::edtSearchChange(QObject* Sender)
{
    CurrentListMode = vmSearch;
    const QString text = edtSearch->text();
    edtSearchClear->setVisible(!text.isEmpty());
    if (text.isEmpty()) {
        ++FSearchGeneration;
        ShowFolderNode(SelectedFolderNode());
    } else if (Sender) {
        TimerSearch->stop();
        if (Options().SearchDelay > 0) {
            TimerSearch->setInterval(Options().SearchDelay);
            TimerSearch->start();
        }
    } else {
        PopulateSearchResults();
    }
    UpdateLocationColumn();
}

void TMainViewDisplay::TimerSearchTimer()
{
    TimerSearch->stop();
    PopulateSearchResults();
}

void TMainViewDisplay::PopulateSearchResults()
{
    SetViewCaption(ViewText("IDS_SearchResults"), 69, true);
    const QString query = edtSearch->text().trimmed();
    if (query.isEmpty() || !FWorkingFile)
        return;
    // The search lets events run between folders: the tab stays until it has returned.
    const TViewWork work(ViewOfWidget(this));
    const int generation = ++FSearchGeneration;
    TPassFile* database = FWorkingFile;
    FAbortSearch = false;
    TSearchEntryEngine engine(query);
    CurrentListMode = vmSearch;
    ChangeDelay->stop();
    FEntries->Clear();
    FEntries->SetMode(vmSearch);
    FSelectionCount = -1;
    FCurrentNode = QPersistentModelIndex();
    ++SearchCount;

    const TNodeFolder* selected = FFolders->NodeData(SelectedFolderNode());
    TInfo2Items* scope = selected && selected->Mode == vmTrash ? &database->TrashCan() : &database->Passwords();
    const bool hideExpired = Options().HideExpiredSearch;
    std::vector<TInfo2Item*> found;
    std::vector<bool> hidden;
    QElapsedTimer sincePump;
    sincePump.start();
    auto stopped = [&] { return FAbortSearch || generation != FSearchGeneration || FWorkingFile != database; };
    // Lists the matches of one collection, then lets pending events run; false once stopped.
    std::function<bool(TInfo2Items&)> walk = [&](TInfo2Items& collection) {
        for (const auto& owned : collection) {
            if (stopped())
                return false;
            TInfo2Item* item = owned.get();
            if (item->IsGroup() && !walk(item->SubItems()))
                return false;
            if (item->CanUse() && engine.IsMatch(item)) {
                found.push_back(item);
                hidden.push_back(hideExpired && item->Expired());
            }
        }
        FEntries->AppendItems(found, hidden);
        found.clear();
        hidden.clear();
        if (sincePump.elapsed() >= SearchPumpInterval) {
            QCoreApplication::processEvents();
            sincePump.restart();
        }
        return !stopped();
    };
    if (!walk(*scope)) {
        emit SelectionChanged(); // the status bar counts the matches so far
        return;                  // stopped: they stay, unsorted
    }
    FEntries->sort(SortColumns[vmSearch], FListOrder);
    // The header shows the results' own sort, not the folder's, and the status bar and the
    // details count the results, not what was listed or selected before.
    UpdateSortActions();
    FSelectionCount = -1;
    vtEntriesChange();
}

bool TMainViewDisplay::edtSearchKeyUp(int key)
{
    return SearchBoxKey(key, {FAbortSearch, vtEntries, window(), [this] { edtSearchChange(nullptr); },
                              [this] { edtSearchRightButtonClick(); }});
}

void TMainViewDisplay::edtSearchRightButtonClick()
{
    edtSearch->clear();
    edtSearchChange(edtSearch);
    ShowFolderNode(SelectedFolderNode());
}

void TMainViewDisplay::acExitSearchExecute()
{
    FAbortSearch = true;
    edtSearch->clear();
    edtSearchClear->setVisible(false);
    ShowFolderNode(SelectedFolderNode());
    vtEntries->setFocus();
}

void TMainViewDisplay::acSearchExecute()
{
    edtSearch->setFocus();
}
