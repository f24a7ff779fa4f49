#pragma once
// How the main window and the database view reach the database tools (properties, security check,
// duplicates, search and replace, shares) without linking their layer: it registers its routines
// at program start, one at a time. An unregistered member throws std::logic_error naming it. The
// view calls the import, export and print dialogs and the synchronisation of two open databases
// itself.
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
