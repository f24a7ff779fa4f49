// The view's action catalogue: the table of its 132 commands and the making of their actions.
#include "views/flMainViewActions.h"

#include "services/flIconCatalogue.h"
#include "views/flMainView.h"
#include "views/flMainViewDisplay.h"

#include <QAction>
#include <QActionGroup>
#include <QLineEdit>
#include <QTimer>
#include <cstring>
#include <iterator>

namespace {
using H = TActionHandler;
// One-letter short forms keep each table row on one line. A row reads: name, category, key, tag,
// image index, handler kind, flags, radio group; so acOpenURL has key F5, tag 0, image 38, no
// flags and no group.
constexpr H V = H::View;
// Marks a command for which the view has no handler by design, such as acSearchClear.
// CreateActions makes an action for such a row too, and does not look at this column.
constexpr H N = H::None;

// acCreateLink and acCreateSharedLink carry no key: they would share Shift+Ctrl+L with acLock and
// Shift+Ctrl+S with acSaveListAs, and Qt runs neither of two enabled actions on one key.
const TViewActionRow kRows[] = {
    // Entry (37)
    {"acOpenURL", "Entry", "F5", 0, 38, V, 0, 0},
    {"acCopyTAN", "Entry", "", 0, -1, V, 0, 0},
    {"acAdd", "Entry", "Ctrl+Ins", 0, 9, V, 0, 0},
    {"acModify", "Entry", "Ctrl+M", 0, 49, V, 0, 0},
    {"acDelete", "Entry", "Ctrl+Del", 0, 8, V, 0, 0},
    {"acDeleteComplete", "Entry", "Shift+Del", 0, -1, V, 0, 0},
    {"acCopyPassToClip", "Entry", "F2", 0, 60, V, 0, 0},
    {"acWordwrapComments", "Entry", "", 0, -1, V, afCheckable | afChecked, 0},
    {"acCopyUserToClip", "Entry", "F3", 0, 61, V, 0, 0},
    {"acCopyURLToClip", "Entry", "F4", 0, 32, V, 0, 0},
    {"acAutoCompletion", "Entry", "F6", 0, 49, V, 0, 0},
    {"acAddPassword", "Entry", "", 0, -1, V, 0, 0},
    {"acAddCreditCard", "Entry", "", 1, -1, V, 0, 0},
    {"acAddLicense", "Entry", "", 2, -1, V, 0, 0},
    {"acAddIdentity", "Entry", "", 3, -1, V, 0, 0},
    {"acAddInformation", "Entry", "", 4, -1, V, 0, 0},
    {"acAddECCard", "Entry", "", 5, -1, V, 0, 0},
    {"acAddEncryptedFile", "Entry", "", 6, -1, V, 0, 0},
    {"acAddDocument", "Entry", "", 7, -1, V, 0, 0},
    {"acAddRDP", "Entry", "", 8, -1, V, 0, 0},
    {"acAddPuTTy", "Entry", "", 9, -1, V, 0, 0},
    {"acAddTeamViewer", "Entry", "", 10, -1, V, 0, 0},
    {"acAddCertificate", "Entry", "", 11, -1, V, 0, 0},
    {"acAddCustom", "Entry", "", 12, -1, V, 0, 0},
    {"acCreateShellLink", "Entry", "Shift+Ctrl+K", 0, -1, V, 0, 0},
    {"acOpenPath", "Entry", "", 0, 25, V, 0, 0},
    {"acPrintPassword", "Entry", "", 0, -1, V, 0, 0},
    {"acGeneratePassword", "Entry", "", 0, 48, N, 0, 0},
    {"acPartialPassword", "Entry", "Shift+Ctrl+P", 0, -1, V, 0, 0},
    {"acEditTAN", "Entry", "", 0, -1, V, 0, 0},
    {"acMarkTANasUsed", "Entry", "", 0, -1, V, 0, 0},
    {"acRegeneratePassword", "Entry", "Shift+Ctrl+R", 0, 48, V, 0, 0},
    {"acGrantAccess", "Entry", "Shift+Ctrl+G", 0, 27, V, 0, 0},
    {"acRevokeAccess", "Entry", "Ctrl+Alt+G", 0, -1, V, 0, 0},
    {"acChangeType", "Entry", "Shift+Ctrl+T", 0, -1, V, 0, 0},
    {"acAddTemplate", "Entry", "Shift+Ctrl+N", 0, -1, V, 0, 0},
    {"acCreateSharedLink", "Entry", "", 0, -1, V, 0, 0},
    // File (12)
    {"acSaveList", "File", "Ctrl+S", 0, 47, V, 0, 0},
    {"acSaveListAs", "File", "Shift+Ctrl+S", 0, -1, V, 0, 0},
    {"acClose", "File", "Ctrl+W", 0, 8, V, 0, 0},
    {"acPrintList", "File", "Ctrl+P", 0, -1, V, 0, 0},
    {"acChangeListAccessKey", "File", "", 0, 35, V, 0, 0},
    {"acBackup", "File", "Ctrl+B", 0, -1, V, 0, 0},
    {"acLock", "File", "Shift+Ctrl+L", 0, 1, V, 0, 0},
    {"acFileProperties", "File", "Ctrl+I", 0, 64, V, 0, 0},
    {"acAdminSettings", "File", "", 0, -1, N, 0, 0},
    {"acAdminChangePassword", "File", "", 0, -1, N, 0, 0},
    {"acRemoteBackup", "File", "", 0, -1, V, 0, 0},
    {"acOpenServerFile", "File", "", 0, -1, N, 0, 0},
    // Edit (11)
    {"acSelectAll", "Edit", "Ctrl+A", 0, -1, V, 0, 0},
    {"acAutoSequences", "Edit", "Ctrl+Q", 0, -1, V, 0, 0},
    {"acCopy", "Edit", "Ctrl+C", 0, -1, V, 0, 0},
    {"acCut", "Edit", "Ctrl+X", 0, -1, V, 0, 0},
    {"acPaste", "Edit", "Ctrl+V", 0, -1, V, 0, 0},
    {"acDuplicate", "Edit", "Shift+Ctrl+C", 0, -1, V, 0, 0},
    {"acEditCategories", "Edit", "", 0, -1, V, 0, 0},
    {"acInternetServers", "Edit", "", 0, -1, N, 0, 0},
    {"acGlobalFields", "Edit", "", 0, -1, V, 0, 0},
    {"acEntryTemplates", "Edit", "", 0, -1, N, 0, 0},
    {"acCreateLink", "Edit", "", 0, -1, V, 0, 0},
    // Search (9)
    {"acSearch", "Search", "Ctrl+F", 0, 5, V, 0, 0},
    {"acStartSearch", "Search", "", 0, -1, V, 0, 0},
    {"acSearchClear", "Search", "", 0, -1, N, 0, 0},
    {"acExitSearch", "Search", "", 0, -1, V, 0, 0},
    {"acCurrentFolder", "Search", "", 0, -1, N, afCheckable, 0},
    {"acAllSubfolders", "Search", "", 0, -1, N, afCheckable | afHidden, 0},
    {"acPasswordFile", "Search", "", 0, -1, N, afCheckable | afChecked, 0},
    {"acSearchAdvanced", "Search", "Ctrl+Alt+F", 0, -1, V, 0, 0},
    {"acSearchAndReplace", "Search", "Ctrl+R", 0, -1, V, 0, 0},
    // View (13)
    {"acTopBar", "View", "Ctrl+T", 0, 25, V, 0, 0},
    {"acGroupSubfolders", "View", "", 6, -1, V, afCheckable | afHidden | afDisabled, 0},
    {"acRefresh", "View", "Ctrl+F5", 0, -1, V, 0, 0},
    {"acBeginnerMode", "View", "", 0, -1, N, afCheckable, 0},
    {"acExpertMode", "View", "", 0, -1, N, afCheckable | afChecked, 0},
    {"acCustomMode", "View", "", 0, -1, N, afCheckable, 0},
    {"acEditCustomMode", "View", "", 0, -1, N, 0, 0},
    {"acShowCaptions", "View", "", 0, -1, N, afCheckable | afChecked, 0},
    {"acFavorites", "View", "Alt+C", 0, 51, V, 0, 0},
    {"acServerRefresh", "View", "", 0, -1, N, 0, 0},
    {"acGroupNone", "View", "", 0, -1, V, afCheckable | afChecked, 0},
    {"acGroupType", "View", "", 1, -1, V, afCheckable, 0},
    {"acGroupCategory", "View", "", 2, -1, V, afCheckable, 0},
    // Tools (7)
    {"acImportList", "Tools", "", 0, -1, V, 0, 0},
    {"acExportList", "Tools", "", 0, -1, V, 0, 0},
    {"acAnalyzePasswords", "Tools", "", 0, 35, V, 0, 0},
    {"acSynchronize", "Tools", "", 0, -1, V, 0, 0},
    {"acCheckOldPasswords", "Tools", "", 0, -1, V, 0, 0},
    {"acSearchDuplicates", "Tools", "", 0, -1, V, 0, 0},
    {"acSharedEntries", "Tools", "", 0, 27, V, 0, 0},
    // Folder (16)
    {"acAddGroup", "Folder", "", 0, -1, V, 0, 0},
    {"acGroupProps", "Folder", "", 0, -1, V, 0, 0},
    {"acDeleteGroup", "Folder", "", 0, -1, V, 0, 0},
    {"acRenameGroup", "Folder", "", 0, -1, V, 0, 0},
    {"acUpGroup", "Folder", "Alt+Up", 0, -1, V, 0, 0},
    {"acExpandAll", "Folder", "", 0, -1, V, 0, 0},
    {"acCollapseAll", "Folder", "", 0, -1, V, 0, 0},
    {"acSortGroupNone", "Folder", "", 0, -1, V, afCheckable, 65},
    {"acSortGroupName", "Folder", "", 1, -1, V, afCheckable | afChecked, 65},
    {"acSortGroupCategory", "Folder", "", 2, -1, V, afCheckable, 65},
    {"acSortGroupAsc", "Folder", "", 0, -1, V, afCheckable | afChecked, 66},
    {"acSortGroupDesc", "Folder", "", 1, -1, V, afCheckable, 66},
    {"acBackGroup", "Folder", "Alt+Left", 0, -1, V, 0, 0},
    {"acForwardGroup", "Folder", "Alt+Right", 0, -1, V, 0, 0},
    {"acPrintFolder", "Folder", "", 0, -1, V, 0, 0},
    {"acFolderSearch", "Folder", "", 0, 5, V, 0, 0},
    // Sort (16)
    {"acByImportance", "Sort", "", 1, -1, V, afCheckable, 0},
    {"acByDescription", "Sort", "", 2, -1, V, afCheckable | afChecked, 0},
    {"acByNumber", "Sort", "", 3, -1, V, afCheckable, 0},
    {"acByURL", "Sort", "", 4, -1, V, afCheckable, 0},
    {"acByUsername", "Sort", "", 5, -1, V, afCheckable, 0},
    {"acByPassword", "Sort", "", 6, -1, V, afCheckable, 0},
    {"acByType", "Sort", "", 7, -1, V, afCheckable, 0},
    {"acByModified", "Sort", "", 8, -1, V, afCheckable, 0},
    {"acByExpiring", "Sort", "", 9, -1, V, afCheckable, 0},
    {"acByCategory", "Sort", "", 10, -1, V, afCheckable, 0},
    {"acByComment", "Sort", "", 11, -1, V, afCheckable, 0},
    {"acByAccessed", "Sort", "", 12, -1, V, afCheckable, 0},
    {"acMoveUp", "Sort", "Ctrl+Alt+Up", 0, -1, V, 0, 0},
    {"acMoveDown", "Sort", "Ctrl+Alt+Down", 0, -1, V, 0, 0},
    {"acSortAsc", "Sort", "", 0, -1, V, afCheckable | afChecked, 3},
    {"acSortDesc", "Sort", "", 1, -1, V, afCheckable, 3},
    // Recycle Bin (5)
    {"acEmptyRecyleBin", "Recycle Bin", "", 0, -1, V, 0, 0},
    {"acRestoreFromBin", "Recycle Bin", "", 0, -1, V, 0, 0},
    {"acRestoreAll", "Recycle Bin", "", 0, -1, V, 0, 0},
    {"acRecycleBin", "Recycle Bin", "", 0, -1, N, 0, 0},
    {"acRecycleBinSettings", "Recycle Bin", "", 0, -1, V, 0, 0},
    // Favorites (6)
    {"acAddToFavorites", "Favorites", "Ctrl+D", 0, 50, V, 0, 0},
    {"acRemoveFromFavorites", "Favorites", "Shift+Ctrl+D", 0, -1, V, 0, 0},
    {"acFavoritesMoveUp", "Favorites", "Shift+Ctrl+Up", 0, -1, V, 0, 0},
    {"acFavoritesMoveDown", "Favorites", "Shift+Ctrl+Down", 0, -1, V, 0, 0},
    {"acSortFavAscending", "Favorites", "", 0, -1, V, 0, 0},
    {"acSortFavDescending", "Favorites", "", 1, -1, V, 0, 0},
};
// Adding or removing a row stops the build until this number is changed as well. It checks the
// count only: names must also be unique, because a second row of the same name would replace the
// first one's action in FActionIndex, while FindViewActionRow would still return the first row.
static_assert(std::size(kRows) == 132);
} // namespace

// Hands out the table itself, not a copy: the rows are constant and live as long as the program,
// so the caller frees nothing and must stay below count.
const TViewActionRow* ViewActionRows(std::size_t& count)
{
    count = std::size(kRows);
    return kRows;
}

// Compares whole names with regard to case, row by row, so "acCopy" finds its own row and not
// acCopyTAN, which stands earlier. The name must not be null, since strcmp reads it.
const TViewActionRow* FindViewActionRow(const char* name)
{
    for (const TViewActionRow& r : kRows)
        if (std::strcmp(r.Name, name) == 0)
            return &r;
    // An unknown name is an ordinary result here, so callers have to check for null.
    return nullptr;
}

// Works in passes that depend on each other: first an action per row, entered in FActionIndex,
// then the radio groups, which look the actions up there, then the update timer and the view's own
// connections. It is meant to run once per view; a second run would make a second set of actions
// with the same keys.
void TMainView::CreateActions()
{
    for (const TViewActionRow& r : kRows) {
        auto* a = new TViewAction(QString(), this); // its caption comes from the language data
        // The object name is the key of FActionIndex, so renaming a row also means changing the
        // places that ask for the command by name.
        a->setObjectName(QString::fromLatin1(r.Name));
        // The tag tells apart commands of one family, such as acSortAsc with 0 and acSortDesc with
        // 1. It does not identify a command by itself, as most rows carry 0.
        a->setData(r.Tag);
        // An empty string means no key; the pointer itself must not be null. PortableText reads
        // "Ctrl+Ins" the same way on every platform and in every interface language.
        if (*r.Shortcut)
            a->setShortcut(QKeySequence(QString::fromLatin1(r.Shortcut), QKeySequence::PortableText));
        // The keys work while this view's tab is shown (other views keep theirs still).
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // -1 stands for no image; 0 would already be a valid index.
        if (r.Image >= 0)
            a->setIcon(CatalogueIcon(TIconSet::Main, r.Image));
        // Checkable has to come before checked, because only a checkable action can hold a check.
        // acWordwrapComments has both flags and starts checked; acBeginnerMode has only the first
        // and starts unchecked.
        a->setCheckable(r.Flags & afCheckable);
        a->setChecked(r.Flags & afChecked);
        // The flag says hidden while Qt asks for visible, hence the negation: a row with flags 0
        // is shown.
        a->setVisible(!(r.Flags & afHidden));
        a->setProperty("Category", QString::fromLatin1(r.Category));
        // Being a child of the view is not enough for the key: Qt ties a widget shortcut to the
        // widgets the action was added to, so without this call a command that is in no menu or
        // bar would not react to its key.
        addAction(a);
        FActionIndex.insert(a->objectName(), a);
    }
    // Radio groups of the catalogue (the display adds its own handlers to these actions).
    QHash<int, QActionGroup*> groups;
    // Group index 0 means no group. The table yields three: 65 for the folder sort field, 66 for
    // the folder sort direction and 3 for the entry sort direction. The acBy and acGroup rows
    // carry 0, so Qt does not uncheck their neighbours.
    for (const TViewActionRow& r : kRows)
        if (r.GroupIndex) {
            // The hash creates a null pointer at the first access, and the reference lets the new
            // group be stored in place. For 65, acSortGroupNone creates the group and the next two
            // rows join it.
            QActionGroup*& g = groups[r.GroupIndex];
            if (!g)
                g = new QActionGroup(this);
            // A QActionGroup is exclusive by default, so checking acSortDesc unchecks acSortAsc.
            // Each group has exactly one row with afChecked, which gives it a defined start.
            g->addAction(FActionIndex.value(QString::fromLatin1(r.Name)));
        }
    // One update for any number of changes before the event loop comes round again.
    FUpdateTimer = new QTimer(this);
    FUpdateTimer->setObjectName(QStringLiteral("UpdateActionsTimer"));
    // Without single shot, an interval of 0 would run the update again in every round of the event
    // loop.
    FUpdateTimer->setSingleShot(true);
    FUpdateTimer->setInterval(0);
    // With the view as context, the connection ends when the view is destroyed.
    connect(FUpdateTimer, &QTimer::timeout, this, [this] { UpdateActions(); });
    // The view's own commands.
    connect(Action(QStringLiteral("acLock")), &QAction::triggered, this, [this] { acLockExecute(sender()); });
    // The name must match a table row, and the action must exist by now. The lambda also drops the
    // checked argument that triggered brings along.
    connect(Action(QStringLiteral("acClose")), &QAction::triggered, this, [this] { acCloseExecute(); });
    connect(Action(QStringLiteral("acRefresh")), &QAction::triggered, this, [this] { acRefreshExecute(); });
    connect(Action(QStringLiteral("acStartSearch")), &QAction::triggered, this, [this] { acStartSearchExecute(); });
    // Listens to triggered, not toggled: setChecked in code does not run the command. On a click
    // the action has already changed its check when the handler runs.
    connect(Action(QStringLiteral("acWordwrapComments")), &QAction::triggered, this,
            [this] { acWordwrapCommentsExecute(); });
}

// Gives this view's live action, where FindViewActionRow gives the constant row shared by all
// views.
QAction* TMainView::CatalogueAction(const char* name) const
{
    return FActionIndex.value(QString::fromLatin1(name));
}

// Does nothing before a database and the display exist; the order of the checks matters, since the
// last one goes through Display. Text made only of blanks counts as empty, so "  " starts no
// search.
void TMainView::acStartSearchExecute()
{
    // Runs the quick search again with the text in the search box (the results of a tool that
    // changed entries are brought up to date).
    if (WorkingFile_ && Display && !Display->edtSearch->text().trimmed().isEmpty())
        Display->PopulateSearchResults();
}
