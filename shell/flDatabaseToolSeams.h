#pragma once
// How the main window and the database view reach the database tools (properties, security check,
// duplicates, search and replace, shares) without linking their layer: it registers its routines
// at program start, one at a time. An unregistered member throws std::logic_error naming it. The
// view calls the import, export and print dialogs and the synchronisation of two open databases
// itself; tests put stand-ins for them here.
#include "shell/flRoutineRegistry.h"

#include <functional>
#include <vector>

class IEntryEditingView;
class QString;
class TInfo2Item;
class TPassFile;
class TInfo2Items;

struct TDatabaseTools {
    // The database properties on a page (0 General, 1 Content, 2 Advanced, 3 Notes, 4 Backup,
    // 5 Entries, 6 Security); true on OK (a server database has then got the changes).
    std::function<bool(IEntryEditingView* view, int page)> ExecuteFileProperties;
    std::function<void(IEntryEditingView* view, TInfo2Items* folder)> ExecuteSecurityCheck;
    // Each true when entries changed.
    std::function<bool(IEntryEditingView* view)> ExecuteSearchDuplicates;
    std::function<bool(IEntryEditingView* view)> ExecuteSearchAndReplace;
    std::function<void(IEntryEditingView* view)> ExecuteShares;
    // The common properties of several selected items; true on OK.
    std::function<bool(IEntryEditingView* view, const std::vector<TInfo2Item*>& items)> ExecuteMultipleObjects;
    // The dated copy of the database file to its backup places (fileName in: the database's file
    // name; out: the copy's name); true when every place set got it.
    std::function<bool(TPassFile* database, QString& fileName, QString& error, bool silent)> MakeBackupCopy;
    // Ends the tools' runs on the view's database (asks them to stop and waits, serving their
    // hand-backs) before the database goes. Unregistered it does nothing.
    std::function<void(IEntryEditingView* view)> StopDatabaseRuns;
};
TRoutineRegistry<TDatabaseTools>& DatabaseToolRegistry();
// Tests: replaces the whole set.
void SetDatabaseTools(TDatabaseTools tools);
// Never empty members.
const TDatabaseTools& DatabaseTools();

// Stand-ins for the exchange folder's dialogs (an empty member: the dialog itself).
struct TExchangeDialogs {
    // Imports into target (the wizard may change it); true when entries were imported.
    std::function<bool(IEntryEditingView* view, TInfo2Items*& target)> ExecuteImportWizard;
    std::function<void(IEntryEditingView* view, TInfo2Items* folder)> ExecuteExportWizard;
    // Asks and verifies the view's master password (tag 0 print, 1 export); true at once for a
    // database without one; false when refused or cancelled.
    std::function<bool(IEntryEditingView* view, int tag)> AskMasterPassword;
    std::function<void(TInfo2Items* entries)> ExecutePrintEntries;
    std::function<void(const std::vector<TInfo2Item*>& entries)> ExecutePrintSelectedEntries;
    // The favourites of the view's database.
    std::function<void(IEntryEditingView* view)> ExecutePrintFavorites;
};
TRoutineRegistry<TExchangeDialogs>& ExchangeDialogRegistry();

// Clear-text output of a database needs the user's proof (the master password, or the server's
// consent) right before it: the view issues a grant for one view and purpose after the proof, and
// the export wizard and the report open only by consuming it. A grant is used once; the view
// revokes one that nobody took.
enum class TExchangeGrant { Export, Print };
void IssueExchangeGrant(const IEntryEditingView* view, TExchangeGrant purpose);
// True once for a grant issued to that view and purpose; the grant is gone afterwards.
bool ConsumeExchangeGrant(const IEntryEditingView* view, TExchangeGrant purpose);
void RevokeExchangeGrant();
// Issues on construction, revokes what is left on destruction.
class TExchangeGrantScope {
public:
    TExchangeGrantScope(const IEntryEditingView* view, TExchangeGrant purpose) { IssueExchangeGrant(view, purpose); }
    ~TExchangeGrantScope() { RevokeExchangeGrant(); }
    TExchangeGrantScope(const TExchangeGrantScope&) = delete;
    TExchangeGrantScope& operator=(const TExchangeGrantScope&) = delete;
};
// Tests: replaces the whole set.
void SetExchangeDialogs(TExchangeDialogs dialogs);
// The stand-ins set (members may be empty).
const TExchangeDialogs& ExchangeDialogs();

// Stand-ins for the server folder's synchronisation (an empty member: the routine itself).
struct TSyncRoutines {
    // The other open database to synchronise with; null when none was chosen.
    std::function<IEntryEditingView*(IEntryEditingView* view)> SelectSyncPartner;
    // True when entries changed (in either database).
    std::function<bool(IEntryEditingView* view, IEntryEditingView* partner)> ExecuteSyncFiles;
};
TRoutineRegistry<TSyncRoutines>& SyncRoutineRegistry();
// Tests: replaces the whole set.
void SetSyncRoutines(TSyncRoutines routines);
// The stand-ins set (members may be empty).
const TSyncRoutines& SyncRoutines();

// The main window's switch into the top bar.
// Tests: replaces the main window's switch (null: the main window's again).
void SetTopBarModeRoutine(std::function<void()> routine);
// Never empty.
const std::function<void()>& TopBarModeRoutine();
