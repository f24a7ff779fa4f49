// The view's action catalogue: the table of its 132 commands and the making of their actions.
#include "views/flMainViewActions.h"

#include "services/flIconCatalogue.h"
#include "services/flTaskDialog.h"
#include "views/flMainView.h"
#include "views/flMainViewDisplay.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <cstring>
#include <iterator>

namespace {
using H = TActionHandler;
constexpr H V = H::View;
constexpr H N = H::None;
constexpr H L = H::Later;

// acCreateLink and acCreateSharedLink carry no key: they would share Shift+Ctrl+L with acLock and
// Shift+Ctrl+S with acSaveListAs, and Qt runs neither of two enabled actions on one key.
const TViewActionRow kRows[] = {
    // Entry (37)
    {"acOpenURL", "Entry", "Open URL", "F5", 0, 38, V, 0, 0},
    {"acCopyTAN", "Entry", "Copy TAN to clipboard", "", 0, -1, V, 0, 0},
    {"acAdd", "Entry", "Add", "Ctrl+Ins", 0, 9, V, 0, 0},
    {"acModify", "Entry", "Properties", "Ctrl+M", 0, 49, V, 0, 0},
    {"acDelete", "Entry", "Delete", "Ctrl+Del", 0, 8, V, 0, 0},
    {"acDeleteComplete", "Entry", "Delete", "Shift+Del", 0, -1, V, 0, 0},
    {"acCopyPassToClip", "Entry", "Password", "F2", 0, 60, V, 0, 0},
    {"acWordwrapComments", "Entry", "Word wrap", "", 0, -1, V, afCheckable | afChecked, 0},
    {"acCopyUserToClip", "Entry", "User name", "F3", 0, 61, V, 0, 0},
    {"acCopyURLToClip", "Entry", "URL", "F4", 0, 32, V, 0, 0},
    {"acAutoCompletion", "Entry", "Auto-completion", "F6", 0, 49, V, 0, 0},
    {"acAddPassword", "Entry", "Password", "", 0, -1, V, 0, 0},
    {"acAddCreditCard", "Entry", "Credit card", "", 1, -1, V, 0, 0},
    {"acAddLicense", "Entry", "Software license", "", 2, -1, V, 0, 0},
    {"acAddIdentity", "Entry", "Identity", "", 3, -1, V, 0, 0},
    {"acAddInformation", "Entry", "Information", "", 4, -1, V, 0, 0},
    {"acAddECCard", "Entry", "EC card", "", 5, -1, V, 0, 0},
    {"acAddEncryptedFile", "Entry", "Encrypted file", "", 6, -1, V, 0, 0},
    {"acAddDocument", "Entry", "Document", "", 7, -1, V, 0, 0},
    {"acAddRDP", "Entry", "Remote desktop", "", 8, -1, V, 0, 0},
    {"acAddPuTTy", "Entry", "PuTTY", "", 9, -1, V, 0, 0},
    {"acAddTeamViewer", "Entry", "TeamViewer", "", 10, -1, V, 0, 0},
    {"acAddCertificate", "Entry", "Certificate", "", 11, -1, V, 0, 0},
    {"acAddCustom", "Entry", "Custom", "", 12, -1, V, 0, 0},
    {"acCreateShellLink", "Entry", "Create shortcut", "Shift+Ctrl+K", 0, -1, V, 0, 0},
    {"acOpenPath", "Entry", "Open path", "", 0, 25, V, 0, 0},
    {"acPrintPassword", "Entry", "Print", "", 0, -1, V, 0, 0},
    {"acGeneratePassword", "Entry", "Generate password", "", 0, 48, N, 0, 0},
    {"acPartialPassword", "Entry", "Partial password", "Shift+Ctrl+P", 0, -1, V, 0, 0},
    {"acEditTAN", "Entry", "Edit TAN", "", 0, -1, V, 0, 0},
    {"acMarkTANasUsed", "Entry", "Mark TAN as used", "", 0, -1, V, 0, 0},
    {"acRegeneratePassword", "Entry", "Regenerate password", "Shift+Ctrl+R", 0, 48, V, 0, 0},
    {"acGrantAccess", "Entry", "Grant access", "Shift+Ctrl+G", 0, 27, V, 0, 0},
    {"acRevokeAccess", "Entry", "Revoke access", "Ctrl+Alt+G", 0, -1, V, 0, 0},
    {"acChangeType", "Entry", "Change type", "Shift+Ctrl+T", 0, -1, V, 0, 0},
    {"acAddTemplate", "Entry", "New template", "Shift+Ctrl+N", 0, -1, V, 0, 0},
    {"acCreateSharedLink", "Entry", "Create shared secret", "", 0, -1, V, 0, 0},
    // File (12)
    {"acSaveList", "File", "Save", "Ctrl+S", 0, 47, V, 0, 0},
    {"acSaveListAs", "File", "Save as", "Shift+Ctrl+S", 0, -1, V, 0, 0},
    {"acClose", "File", "Close", "Ctrl+W", 0, 8, V, 0, 0},
    {"acPrintList", "File", "Print", "Ctrl+P", 0, -1, V, 0, 0},
    {"acChangeListAccessKey", "File", "Change authentication", "", 0, 35, V, 0, 0},
    {"acBackup", "File", "Backup", "Ctrl+B", 0, -1, V, 0, 0},
    {"acLock", "File", "Lock", "Shift+Ctrl+L", 0, 1, V, 0, 0},
    {"acFileProperties", "File", "Properties", "Ctrl+I", 0, 64, V, 0, 0},
    {"acAdminSettings", "File", "Administrator settings", "", 0, -1, N, 0, 0},
    {"acAdminChangePassword", "File", "Change server password", "", 0, -1, N, 0, 0},
    {"acRemoteBackup", "File", "Remote backup", "", 0, -1, V, 0, 0},
    {"acOpenServerFile", "File", "Open server database", "", 0, -1, N, 0, 0},
    // Edit (11)
    {"acSelectAll", "Edit", "Select all", "Ctrl+A", 0, -1, V, 0, 0},
    {"acAutoSequences", "Edit", "Auto-complete sequences", "Ctrl+Q", 0, -1, V, 0, 0},
    {"acCopy", "Edit", "Copy", "Ctrl+C", 0, -1, V, 0, 0},
    {"acCut", "Edit", "Cut", "Ctrl+X", 0, -1, V, 0, 0},
    {"acPaste", "Edit", "Paste", "Ctrl+V", 0, -1, V, 0, 0},
    {"acDuplicate", "Edit", "Duplicate", "Shift+Ctrl+C", 0, -1, V, 0, 0},
    {"acEditCategories", "Edit", "Categories", "", 0, -1, V, 0, 0},
    {"acInternetServers", "Edit", "Internet servers", "", 0, -1, N, 0, 0},
    {"acGlobalFields", "Edit", "Global custom fields", "", 0, -1, V, 0, 0},
    {"acEntryTemplates", "Edit", "Entry templates", "", 0, -1, N, 0, 0},
    {"acCreateLink", "Edit", "New linked entry", "", 0, -1, V, 0, 0},
    // Search (9)
    {"acSearch", "Search", "Search database", "Ctrl+F", 0, 5, V, 0, 0},
    {"acStartSearch", "Search", "Start search", "", 0, -1, V, 0, 0},
    {"acSearchClear", "Search", "Clear search", "", 0, -1, N, 0, 0},
    {"acExitSearch", "Search", "Exit search", "", 0, -1, V, 0, 0},
    {"acCurrentFolder", "Search", "Current folder", "", 0, -1, N, afCheckable, 0},
    {"acAllSubfolders", "Search", "All subfolders", "", 0, -1, N, afCheckable | afHidden, 0},
    {"acPasswordFile", "Search", "Whole database", "", 0, -1, N, afCheckable | afChecked, 0},
    {"acSearchAdvanced", "Search", "Advanced Search", "Ctrl+Alt+F", 0, -1, V, 0, 0},
    {"acSearchAndReplace", "Search", "Search and replace", "Ctrl+R", 0, -1, V, 0, 0},
    // View (13)
    {"acTopBar", "View", "Top bar", "Ctrl+T", 0, 25, V, 0, 0},
    {"acGroupSubfolders", "View", "Subfolders", "", 6, -1, V, afCheckable | afHidden | afDisabled, 0},
    {"acRefresh", "View", "Refresh", "Ctrl+F5", 0, -1, V, 0, 0},
    {"acBeginnerMode", "View", "Beginner mode", "", 0, -1, N, afCheckable, 0},
    {"acExpertMode", "View", "Expert mode", "", 0, -1, N, afCheckable | afChecked, 0},
    {"acCustomMode", "View", "Custom mode", "", 0, -1, N, afCheckable, 0},
    {"acEditCustomMode", "View", "Edit custom mode", "", 0, -1, N, 0, 0},
    {"acShowCaptions", "View", "Show captions", "", 0, -1, N, afCheckable | afChecked, 0},
    {"acFavorites", "View", "Favorites", "Alt+C", 0, 51, V, 0, 0},
    {"acServerRefresh", "View", "Refresh from server", "", 0, -1, N, 0, 0},
    {"acGroupNone", "View", "(None)", "", 0, -1, V, afCheckable | afChecked, 0},
    {"acGroupType", "View", "Type", "", 1, -1, V, afCheckable, 0},
    {"acGroupCategory", "View", "Category", "", 2, -1, V, afCheckable, 0},
    // Tools (7)
    {"acImportList", "Tools", "Import", "", 0, -1, V, 0, 0},
    {"acExportList", "Tools", "Export", "", 0, -1, V, 0, 0},
    {"acAnalyzePasswords", "Tools", "Security check", "", 0, 35, V, 0, 0},
    {"acSynchronize", "Tools", "Synchronize", "", 0, -1, V, 0, 0},
    {"acCheckOldPasswords", "Tools", "Clean-up", "", 0, -1, V, 0, 0},
    {"acSearchDuplicates", "Tools", "Search for duplicates", "", 0, -1, V, 0, 0},
    {"acSharedEntries", "Tools", "Shared entries", "", 0, 27, V, 0, 0},
    // Folder (16)
    {"acAddGroup", "Folder", "New folder", "", 0, -1, V, 0, 0},
    {"acGroupProps", "Folder", "Properties", "", 0, -1, V, 0, 0},
    {"acDeleteGroup", "Folder", "Delete", "", 0, -1, V, 0, 0},
    {"acRenameGroup", "Folder", "Rename", "", 0, -1, V, 0, 0},
    {"acUpGroup", "Folder", "Up", "Alt+Up", 0, -1, V, 0, 0},
    {"acExpandAll", "Folder", "Expand", "", 0, -1, V, 0, 0},
    {"acCollapseAll", "Folder", "Collapse", "", 0, -1, V, 0, 0},
    {"acSortGroupNone", "Folder", "<None>", "", 0, -1, V, afCheckable, 65},
    {"acSortGroupName", "Folder", "Name", "", 1, -1, V, afCheckable | afChecked, 65},
    {"acSortGroupCategory", "Folder", "Category", "", 2, -1, V, afCheckable, 65},
    {"acSortGroupAsc", "Folder", "Ascending", "", 0, -1, V, afCheckable | afChecked, 66},
    {"acSortGroupDesc", "Folder", "Descending", "", 1, -1, V, afCheckable, 66},
    {"acBackGroup", "Folder", "Back", "Alt+Left", 0, -1, V, 0, 0},
    {"acForwardGroup", "Folder", "Forward", "Alt+Right", 0, -1, V, 0, 0},
    {"acPrintFolder", "Folder", "Print", "", 0, -1, V, 0, 0},
    {"acFolderSearch", "Folder", "Search", "", 0, 5, V, 0, 0},
    // Sort (16)
    {"acByImportance", "Sort", "Importance", "", 1, -1, V, afCheckable, 0},
    {"acByDescription", "Sort", "Description", "", 2, -1, V, afCheckable | afChecked, 0},
    {"acByNumber", "Sort", "Custom sort", "", 3, -1, V, afCheckable, 0},
    {"acByURL", "Sort", "URL", "", 4, -1, V, afCheckable, 0},
    {"acByUsername", "Sort", "User name", "", 5, -1, V, afCheckable, 0},
    {"acByPassword", "Sort", "Password", "", 6, -1, V, afCheckable, 0},
    {"acByType", "Sort", "Type", "", 7, -1, V, afCheckable, 0},
    {"acByModified", "Sort", "Modified", "", 8, -1, V, afCheckable, 0},
    {"acByExpiring", "Sort", "Expiry date", "", 9, -1, V, afCheckable, 0},
    {"acByCategory", "Sort", "Category", "", 10, -1, V, afCheckable, 0},
    {"acByComment", "Sort", "Comments", "", 11, -1, V, afCheckable, 0},
    {"acByAccessed", "Sort", "Last accessed", "", 12, -1, V, afCheckable, 0},
    {"acMoveUp", "Sort", "Move up", "Ctrl+Alt+Up", 0, -1, V, 0, 0},
    {"acMoveDown", "Sort", "Move down", "Ctrl+Alt+Down", 0, -1, V, 0, 0},
    {"acSortAsc", "Sort", "Ascending", "", 0, -1, V, afCheckable | afChecked, 3},
    {"acSortDesc", "Sort", "Descending", "", 1, -1, V, afCheckable, 3},
    // Recycle Bin (5)
    {"acEmptyRecyleBin", "Recycle Bin", "Empty Recycle Bin", "", 0, -1, V, 0, 0},
    {"acRestoreFromBin", "Recycle Bin", "Restore", "", 0, -1, V, 0, 0},
    {"acRestoreAll", "Recycle Bin", "Restore all", "", 0, -1, V, 0, 0},
    {"acRecycleBin", "Recycle Bin", "Recycle Bin", "", 0, -1, N, 0, 0},
    {"acRecycleBinSettings", "Recycle Bin", "Settings", "", 0, -1, V, 0, 0},
    // Favorites (6)
    {"acAddToFavorites", "Favorites", "Add to favorites", "Ctrl+D", 0, 50, V, 0, 0},
    {"acRemoveFromFavorites", "Favorites", "Remove from Favorites", "Shift+Ctrl+D", 0, -1, V, 0, 0},
    {"acFavoritesMoveUp", "Favorites", "Move up", "Shift+Ctrl+Up", 0, -1, V, 0, 0},
    {"acFavoritesMoveDown", "Favorites", "Move down", "Shift+Ctrl+Down", 0, -1, V, 0, 0},
    {"acSortFavAscending", "Favorites", "Ascending", "", 0, -1, V, 0, 0},
    {"acSortFavDescending", "Favorites", "Descending", "", 1, -1, V, 0, 0},
};
static_assert(std::size(kRows) == 132);
} // namespace

const TViewActionRow* ViewActionRows(std::size_t& count)
{
    count = std::size(kRows);
    return kRows;
}

const TViewActionRow* FindViewActionRow(const char* name)
{
    for (const TViewActionRow& r : kRows)
        if (std::strcmp(r.Name, name) == 0)
            return &r;
    return nullptr;
}

void TMainView::CreateActions()
{
    for (const TViewActionRow& r : kRows) {
        auto* a = new TViewAction(QString::fromUtf8(r.Caption), this);
        a->setObjectName(QString::fromLatin1(r.Name));
        a->setData(r.Tag);
        if (*r.Shortcut)
            a->setShortcut(QKeySequence(QString::fromLatin1(r.Shortcut), QKeySequence::PortableText));
        // The keys work while this view's tab is shown (other views keep theirs still).
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        if (r.Image >= 0)
            a->setIcon(CatalogueIcon(TIconSet::Main, r.Image));
        a->setCheckable(r.Flags & afCheckable);
        a->setChecked(r.Flags & afChecked);
        a->setVisible(!(r.Flags & afHidden));
        a->setProperty("Category", QString::fromLatin1(r.Category));
        addAction(a);
        FActionIndex.insert(a->objectName(), a);
        if (r.Handler == TActionHandler::Later)
            connect(a, &QAction::triggered, this, [this] { NotAvailableMessage(); });
    }
    // Radio groups of the catalogue (the display adds its own handlers to these actions).
    QHash<int, QActionGroup*> groups;
    for (const TViewActionRow& r : kRows)
        if (r.GroupIndex) {
            QActionGroup*& g = groups[r.GroupIndex];
            if (!g)
                g = new QActionGroup(this);
            g->addAction(FActionIndex.value(QString::fromLatin1(r.Name)));
        }
    // One update for any number of changes before the event loop comes round again.
    FUpdateTimer = new QTimer(this);
    FUpdateTimer->setObjectName(QStringLiteral("UpdateActionsTimer"));
    FUpdateTimer->setSingleShot(true);
    FUpdateTimer->setInterval(0);
    connect(FUpdateTimer, &QTimer::timeout, this, [this] { UpdateActions(); });
    // The view's own commands.
    connect(Action(QStringLiteral("acLock")), &QAction::triggered, this, [this] { acLockExecute(sender()); });
    connect(Action(QStringLiteral("acClose")), &QAction::triggered, this, [this] { acCloseExecute(); });
    connect(Action(QStringLiteral("acRefresh")), &QAction::triggered, this, [this] { acRefreshExecute(); });
    connect(Action(QStringLiteral("acStartSearch")), &QAction::triggered, this, [this] { acStartSearchExecute(); });
    connect(Action(QStringLiteral("acWordwrapComments")), &QAction::triggered, this,
            [this] { acWordwrapCommentsExecute(); });
}

QAction* TMainView::CatalogueAction(const char* name) const
{
    return FActionIndex.value(QString::fromLatin1(name));
}

void TMainView::NotAvailableMessage()
{
    MessageDlg(this, QApplication::applicationDisplayName(), siLang.GetTextOrDefault(QStringLiteral("NotAvailable")),
               TDialogIcon::Information);
}

void TMainView::acStartSearchExecute()
{
    // Runs the quick search again with the text in the search box (the results of a tool that
    // changed entries are brought up to date).
    if (WorkingFile_ && Display && !Display->edtSearch->text().trimmed().isEmpty())
        Display->PopulateSearchResults();
}
