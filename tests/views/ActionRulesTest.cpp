// The view's command catalogue against the specified tables, the enabling rules over a table of
// view states on one fixture database, the entry list's menu with its TAN items, and the view's
// status-bar texts.
#include "EntryOpsEnv.h"

#include "model/flAccessRights.h"
#include "views/flMainViewActions.h"
#include "tests/support/LanguageChecks.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/ShownMenuItems.h"

#include <QActionGroup>
#include <QLabel>
#include <QLineEdit>
#include <QHeaderView>
#include <QScopeGuard>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <map>
#include <set>

namespace {

// ---- the specified catalogue, as data ----
const std::map<std::string, std::vector<std::string>> kCategories = {
    {"Entry",
     {"acOpenURL",          "acCopyTAN",         "acAdd",             "acModify",        "acDelete",
      "acDeleteComplete",   "acCopyPassToClip",  "acWordwrapComments", "acCopyUserToClip", "acCopyURLToClip",
      "acAutoCompletion",   "acAddPassword",     "acAddCreditCard",   "acAddLicense",    "acAddIdentity",
      "acAddInformation",   "acAddECCard",       "acAddEncryptedFile", "acAddDocument",  "acAddRDP",
      "acAddPuTTy",         "acAddTeamViewer",   "acAddCertificate",  "acAddCustom",     "acCreateShellLink",
      "acOpenPath",         "acPrintPassword",   "acGeneratePassword", "acPartialPassword", "acEditTAN",
      "acMarkTANasUsed",    "acRegeneratePassword", "acGrantAccess",  "acRevokeAccess",  "acChangeType",
      "acAddTemplate",      "acCreateSharedLink"}},
    {"File",
     {"acSaveList", "acSaveListAs", "acClose", "acPrintList", "acChangeListAccessKey", "acBackup", "acLock",
      "acFileProperties", "acAdminSettings", "acAdminChangePassword", "acRemoteBackup", "acOpenServerFile"}},
    {"Edit",
     {"acSelectAll", "acAutoSequences", "acCopy", "acCut", "acPaste", "acDuplicate", "acEditCategories",
      "acInternetServers", "acGlobalFields", "acEntryTemplates", "acCreateLink"}},
    {"Search",
     {"acSearch", "acStartSearch", "acSearchClear", "acExitSearch", "acCurrentFolder", "acAllSubfolders",
      "acPasswordFile", "acSearchAdvanced", "acSearchAndReplace"}},
    {"View",
     {"acTopBar", "acGroupSubfolders", "acRefresh", "acBeginnerMode", "acExpertMode", "acCustomMode",
      "acEditCustomMode", "acShowCaptions", "acFavorites", "acServerRefresh", "acGroupNone", "acGroupType",
      "acGroupCategory"}},
    {"Tools",
     {"acImportList", "acExportList", "acAnalyzePasswords", "acSynchronize", "acCheckOldPasswords",
      "acSearchDuplicates", "acSharedEntries"}},
    {"Folder",
     {"acAddGroup", "acGroupProps", "acDeleteGroup", "acRenameGroup", "acUpGroup", "acExpandAll", "acCollapseAll",
      "acSortGroupNone", "acSortGroupName", "acSortGroupCategory", "acSortGroupAsc", "acSortGroupDesc",
      "acBackGroup", "acForwardGroup", "acPrintFolder", "acFolderSearch"}},
    {"Sort",
     {"acByImportance", "acByDescription", "acByNumber", "acByURL", "acByUsername", "acByPassword", "acByType",
      "acByModified", "acByExpiring", "acByCategory", "acByComment", "acByAccessed", "acMoveUp", "acMoveDown",
      "acSortAsc", "acSortDesc"}},
    {"Recycle Bin", {"acEmptyRecyleBin", "acRestoreFromBin", "acRestoreAll", "acRecycleBin", "acRecycleBinSettings"}},
    {"Favorites",
     {"acAddToFavorites", "acRemoveFromFavorites", "acFavoritesMoveUp", "acFavoritesMoveDown", "acSortFavAscending",
      "acSortFavDescending"}},
};

// Shortcut is key text that QKeySequence can read, and an empty string means the command must have
// no key. A command without a row must have no key either, but then its caption is not checked.
struct TShortcutRow {
    const char* Name;
    const char* Caption;
    const char* Shortcut;
};
// The shortcut table; the last two rows lose their keys by decision (they would share one).
const TShortcutRow kShortcuts[] = {
    {"acOpenURL", "Open URL", "F5"},
    {"acSaveList", "Save", "Ctrl+S"},
    {"acSaveListAs", "Save as", "Shift+Ctrl+S"},
    {"acClose", "Close", "Ctrl+W"},
    {"acPrintList", "Print", "Ctrl+P"},
    {"acBackup", "Backup", "Ctrl+B"},
    {"acLock", "Lock", "Shift+Ctrl+L"},
    {"acAdd", "Add", "Ctrl+Ins"},
    {"acModify", "Properties", "Ctrl+M"},
    {"acDelete", "Delete", "Ctrl+Del"},
    {"acDeleteComplete", "Delete", "Shift+Del"},
    {"acCopyPassToClip", "Password", "F2"},
    {"acCopyUserToClip", "User name", "F3"},
    {"acCopyURLToClip", "URL", "F4"},
    {"acAutoCompletion", "Auto-completion", "F6"},
    {"acSelectAll", "Select all", "Ctrl+A"},
    {"acAutoSequences", "Auto-complete sequences", "Ctrl+Q"},
    {"acSearch", "Search database", "Ctrl+F"},
    {"acTopBar", "Top bar", "Ctrl+T"},
    {"acCopy", "Copy", "Ctrl+C"},
    {"acCut", "Cut", "Ctrl+X"},
    {"acPaste", "Paste", "Ctrl+V"},
    {"acDuplicate", "Duplicate", "Shift+Ctrl+C"},
    {"acFileProperties", "Properties", "Ctrl+I"},
    {"acUpGroup", "Up", "Alt+Up"},
    {"acRefresh", "Refresh", "Ctrl+F5"},
    {"acCreateShellLink", "Create shortcut", "Shift+Ctrl+K"},
    {"acMoveUp", "Move up", "Ctrl+Alt+Up"},
    {"acMoveDown", "Move down", "Ctrl+Alt+Down"},
    {"acAddToFavorites", "Add to favorites", "Ctrl+D"},
    {"acRemoveFromFavorites", "Remove from Favorites", "Shift+Ctrl+D"},
    {"acFavoritesMoveUp", "Move up", "Shift+Ctrl+Up"},
    {"acFavoritesMoveDown", "Move down", "Shift+Ctrl+Down"},
    {"acPartialPassword", "Partial password", "Shift+Ctrl+P"},
    {"acSearchAdvanced", "Advanced Search", "Ctrl+Alt+F"},
    {"acSearchAndReplace", "Search and replace", "Ctrl+R"},
    {"acBackGroup", "Back", "Alt+Left"},
    {"acForwardGroup", "Forward", "Alt+Right"},
    {"acFavorites", "Favorites", "Alt+C"},
    {"acRegeneratePassword", "Regenerate password", "Shift+Ctrl+R"},
    {"acGrantAccess", "Grant access", "Shift+Ctrl+G"},
    {"acRevokeAccess", "Revoke access", "Ctrl+Alt+G"},
    {"acChangeType", "Change type", "Shift+Ctrl+T"},
    {"acAddTemplate", "New template", "Shift+Ctrl+N"},
    {"acCreateLink", "New linked entry", ""},
    {"acCreateSharedLink", "Create shared secret", ""},
};

// The number each action must carry in its data(). The series overlap: the add commands run from 0
// to 12, the sort columns from 1 to 12 and the grouping from 0 to 2, so a tag says something only
// together with its command. Commands missing here are not checked for a tag.
const std::map<std::string, int> kTags = {
    {"acAddPassword", 0},  {"acAddCreditCard", 1}, {"acAddLicense", 2},     {"acAddIdentity", 3},
    {"acAddInformation", 4}, {"acAddECCard", 5},   {"acAddEncryptedFile", 6}, {"acAddDocument", 7},
    {"acAddRDP", 8},       {"acAddPuTTy", 9},      {"acAddTeamViewer", 10}, {"acAddCertificate", 11},
    {"acAddCustom", 12},   {"acByImportance", 1},  {"acByDescription", 2},  {"acByNumber", 3},
    {"acByURL", 4},        {"acByUsername", 5},    {"acByPassword", 6},     {"acByType", 7},
    {"acByModified", 8},   {"acByExpiring", 9},    {"acByCategory", 10},    {"acByComment", 11},
    {"acByAccessed", 12},  {"acGroupNone", 0},     {"acGroupType", 1},      {"acGroupCategory", 2},
};

// These rows must have the afChecked flag in the table. The check goes one way: a row that is
// flagged but missing here would not be noticed.
const std::set<std::string> kCheckedAtDesign = {"acWordwrapComments", "acByDescription", "acExpertMode",
                                                "acSortAsc",          "acSortGroupName", "acSortGroupAsc",
                                                "acPasswordFile",     "acShowCaptions",  "acGroupNone"};

// acStartSearch is listed without a handler too; by decision it runs the quick search again.
const std::set<std::string> kWithoutHandler = {
    "acInternetServers", "acAdminSettings", "acAdminChangePassword", "acSearchClear",
    "acBeginnerMode",    "acExpertMode",    "acCustomMode",          "acEditCustomMode", "acGeneratePassword",
    "acOpenServerFile",  "acCurrentFolder", "acAllSubfolders",       "acPasswordFile", "acShowCaptions",
    "acServerRefresh",   "acRecycleBin",    "acEntryTemplates"};

// Joins a set into one line for failure messages, in alphabetical order because std::set keeps it
// so. An empty set gives an empty string.
std::string Names(const std::set<std::string>& s)
{
    std::string out;
    for (const std::string& n : s)
        out += n + " ";
    return out;
}

// Turns a blank-separated list into a set. Empty parts are skipped, so the trailing blanks left by
// joined literals never yield an empty name, and code that looks at the first character of a name
// can rely on there being one. Repeated names collapse into one.
std::set<std::string> Split(const char* text)
{
    std::set<std::string> out;
    for (const QString& n : QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.insert(n.toStdString());
    return out;
}
} // namespace

// Keeps two readings of the same catalogue apart: what the rules allow (RuleSet) and what can
// really be triggered (EnabledSet). A test builds the database, puts the view into a state, calls
// Settle and then reads the sets; without Settle they may still describe the state before.
class ActionRulesTest : public EntryOpsTest {
protected:
    // The fixture: two folders (one without insert, modify and delete rights), readable, sealed,
    // linked and document entries, entries with and without user name, URL and TANs, the recycle
    // bin, a template, a favourite.
    struct TDb {
        // The pointers are borrowed from the database's own lists, so they are of use only as long
        // as the database that Build opened. Each call of Build hands out a new set.
        TInfo2Item* Open = nullptr;
        TInfo2Item* Closed = nullptr;
        TInfo2Item* Login = nullptr;
        TInfo2Item* Bare = nullptr;
        TInfo2Item* Inside = nullptr;
        TInfo2Item* Doc = nullptr;
        TInfo2Item* Link = nullptr;
        TInfo2Item* Sealed = nullptr;
        TInfo2Item* Trashed = nullptr;
        TInfo2Item* Template = nullptr;
    };
    TDb Build()
    {
        // EXPECT rather than ASSERT, because an ASSERT leaves with a plain return and does not
        // compile in a function that returns a value.
        EXPECT_NE(Open(QStringLiteral("rules.frld"), 0), nullptr);
        TPassFile* db = Db();
        TDb f;
        auto entry = [](TInfo2Items& list, TInfoClass kind, const char* name) {
            TInfo2Item* e = list.AddEntry(kind);
            e->SetID(QString::fromLatin1(name));
            return e;
        };
        f.Open = AddFolder(db->Passwords(), QStringLiteral("Open"));
        f.Closed = AddFolder(db->Passwords(), QStringLiteral("Closed"));
        // The denial is set on the folder, not on the entry Inside, so the test can tell which
        // commands look at the folder's rights.
        f.Closed->SetAccessDenyFlag(arInsert | arModify | arDelete);
        f.Login = entry(f.Open->SubItems(), icPassword, "Login");
        f.Login->SetLogin(QStringLiteral("anna"));
        f.Login->SetPass(QStringLiteral("secret"));
        f.Login->SetURL(QStringLiteral("https://a.example"));
        // Two TANs are enough to make the TAN commands available on Login. The menu test clears
        // them and fills in its own.
        for (int i = 0; i < 2; ++i)
            f.Login->TANs().Add()->SetValue(QStringLiteral("tan%1").arg(i));
        // Bare is the counterpart of Login: no user name, password, URL or TANs, so any command
        // that needs one of these must drop out.
        f.Bare = entry(f.Open->SubItems(), icPassword, "Bare");
        f.Inside = entry(f.Closed->SubItems(), icPassword, "Inside");
        f.Inside->SetLogin(QStringLiteral("bob"));
        f.Inside->SetPass(QStringLiteral("secret"));
        f.Doc = entry(f.Open->SubItems(), icDocument, "Doc");
        f.Link = entry(f.Open->SubItems(), icPassword, "Link");
        f.Link->SetIsLink(true);
        // The link names its master by fingerprint and gets no user name, password or URL of its
        // own. Whatever the link offers of these must therefore come from Login.
        f.Link->SetLinkedItem(f.Login->FingerPrint());
        f.Sealed = entry(f.Open->SubItems(), icPassword, "Sealed");
        f.Sealed->SetLogin(QStringLiteral("cid"));
        f.Sealed->SetPass(QStringLiteral("secret"));
        db->AccessPolicy = true;
        db->UserID = QStringLiteral("me");
        // The seal is a permission record issued by somebody other than the current user ("boss",
        // not "me") with approval still requested. It names the entry by text in the form
        // "fingerprint=number", so the fingerprint must be the one of Sealed for the rule to reach
        // it.
        TFRDAccessRights* seal = db->AccessPermissions().Add();
        seal->Issuer = QStringLiteral("boss");
        seal->SealStatus = ssApprovalRequested;
        seal->ItemAllowRights << f.Sealed->FingerPrint() + QStringLiteral("=8192");
        f.Trashed = entry(db->TrashCan(), icPassword, "Trashed");
        f.Trashed->SetURL(QStringLiteral("https://t.example"));
        f.Template = entry(db->InfoTemplates(), icCustom, "Template");
        // Favourites are kept as fingerprints, not as pointers. Login and Bare are both in the
        // list, which matters for the rule of acAddToFavorites in the tests below.
        db->Favorites = {f.Login->FingerPrint(), f.Bare->FingerPrint()};
        // The entries went straight into the lists, past the view, so the index and the tree are
        // brought up to date by hand, index first. Tests that add entries after Build repeat both
        // calls.
        db->RebuildIndex();
        View()->BuildTree();
        Pump();
        return f;
    }
    // Pumping first lets queued selection and change events arrive; the two direct calls then work
    // out the actions and the menus from the final state, with no need to wait for the view's
    // timer.
    void Settle()
    {
        Pump();
        View()->UpdateActions();
        View()->UpdateMenuItems();
    }
    // The actions whose rules allow them now (their handler aside), and those enabled.
    std::set<std::string> RuleSet()
    {
        std::set<std::string> out;
        // The verdict of the rules is read from the "Rule" property, because isEnabled() is also
        // false for a command that is allowed but has no handler. An action without the property
        // counts as not allowed, since an invalid QVariant converts to false.
        for (QAction* a : Catalogue())
            if (a->property("Rule").toBool())
                out.insert(a->objectName().toStdString());
        return out;
    }
    std::set<std::string> EnabledSet()
    {
        std::set<std::string> out;
        for (QAction* a : Catalogue())
            if (a->isEnabled())
                out.insert(a->objectName().toStdString());
        return out;
    }
    // Walks the row table and looks up each action by name, so the list has the table's order and
    // length. The callers use the pointers without a check and so rely on every row having its
    // action, which the catalogue test asserts.
    QList<QAction*> Catalogue()
    {
        QList<QAction*> out;
        std::size_t count = 0;
        const TViewActionRow* rows = ViewActionRows(count);
        for (std::size_t i = 0; i < count; ++i)
            out << View()->CatalogueAction(rows[i].Name);
        return out;
    }
};

TEST_F(ActionRulesTest, CatalogueMatchesTheSpecifiedTables)
{
    std::size_t count = 0;
    const TViewActionRow* rows = ViewActionRows(count);
    // The ten category lists add up to this number: 37 + 12 + 11 + 9 + 13 + 7 + 16 + 16 + 5 + 6 =
    // 132. A new command needs its name in kCategories and a new total here. ASSERT stops early,
    // as the rest makes little sense on another table.
    ASSERT_EQ(count, 132u);
    // Categories: members and form order.
    std::map<std::string, std::vector<std::string>> actual;
    for (std::size_t i = 0; i < count; ++i)
        actual[rows[i].Category].push_back(rows[i].Name);
    // The maps compare each category's members in their order. They say nothing about how the
    // categories follow one another in the table, because a map sorts its keys; the next check
    // covers that.
    EXPECT_EQ(actual, kCategories);
    // Form order overall: the categories follow one another.
    std::vector<std::string> order;
    // A category is noted only where it differs from the one before. A table with unbroken blocks
    // gives ten entries; if one "Edit" row stood among the "File" rows, both names would turn up
    // again and the size would no longer match.
    for (std::size_t i = 0; i < count; ++i)
        if (order.empty() || order.back() != rows[i].Category)
            order.push_back(rows[i].Category);
    EXPECT_EQ(order.size(), kCategories.size());

    ASSERT_NE(Open(QStringLiteral("catalogue.frld"), 1), nullptr);
    // One action per row, a direct child of the view, with the row's name, caption, key and Tag.
    std::map<std::string, std::string> keys;
    for (const TShortcutRow& s : kShortcuts)
        keys[s.Name] = s.Shortcut;
    for (std::size_t i = 0; i < count; ++i) {
        const TViewActionRow& r = rows[i];
        SCOPED_TRACE(r.Name);
        // All direct children of that name are collected instead of taking the first match, so a
        // second action with the same name fails the test as well.
        const auto found = View()->findChildren<QAction*>(QString::fromLatin1(r.Name), Qt::FindDirectChildrenOnly);
        ASSERT_EQ(found.size(), 1);
        QAction* a = found.first();
        EXPECT_EQ(a, View()->Action(QString::fromLatin1(r.Name)));
        const auto key = keys.find(r.Name);
        // A command without a row and a row with an empty key both end in an empty QKeySequence,
        // which equals the shortcut of an action that has none. acCreateLink takes the second way,
        // acPrintFolder the first.
        const QKeySequence expected(key == keys.end() ? QString() : QString::fromLatin1(key->second.c_str()));
        EXPECT_EQ(a->shortcut(), expected);
        if (kTags.count(r.Name)) {
            EXPECT_EQ(a->data().toInt(), kTags.at(r.Name));
        }
        // Compares two truth values, so it fails both ways: for a listed command that has gained a
        // handler and for an unlisted one that has lost its own.
        EXPECT_EQ(r.Handler == TActionHandler::None, kWithoutHandler.count(r.Name) > 0);
        // An action that cannot be checked must not be in the design list, since its mark could
        // never show.
        if (!a->isCheckable()) {
            EXPECT_FALSE(kCheckedAtDesign.count(r.Name));
        }
    }
    for (const TShortcutRow& s : kShortcuts) {
        SCOPED_TRACE(s.Name);
        EXPECT_EQ(View()->CatalogueAction(s.Name)->text(), QString::fromUtf8(s.Caption));
    }
    // Checked at design (in a fresh view; the display sets the sort and group marks it starts with).
    for (const std::string& n : kCheckedAtDesign) {
        // The flag is read from the row and not from the action, whose mark the view may have
        // changed by now.
        const TViewActionRow* r = FindViewActionRow(n.c_str());
        ASSERT_NE(r, nullptr) << n;
        EXPECT_TRUE(r->Flags & afChecked) << n;
    }
    EXPECT_FALSE(View()->CatalogueAction("acGroupSubfolders")->isVisible());
    EXPECT_FALSE(View()->CatalogueAction("acGroupSubfolders")->isEnabled());
    EXPECT_FALSE(View()->CatalogueAction("acAllSubfolders")->isVisible());
    EXPECT_EQ(FindViewActionRow("acSortAsc")->GroupIndex, 3);
    EXPECT_EQ(FindViewActionRow("acSortGroupCategory")->GroupIndex, 65);
    EXPECT_EQ(FindViewActionRow("acSortGroupDesc")->GroupIndex, 66);
    // The catalogue gives no key twice.
    std::map<QString, QString> byKey;
    for (QAction* a : Catalogue())
        if (!a->shortcut().isEmpty()) {
            // The text form of the key serves as the map key. Actions without a key are left out
            // above, or they would all clash on the empty text.
            const QString k = a->shortcut().toString();
            EXPECT_FALSE(byKey.count(k)) << k.toStdString() << " " << a->objectName().toStdString();
            byKey[k] = a->objectName();
        }
    // The main window's menu items show the view's commands: their state and their keys (the
    // captions are the items' own, with their access keys).
    Pump();
    // The items are compared with the actions for their enabled state, so the actions must be up
    // to date first.
    View()->UpdateActions();
    // Each item is shown once in its menu; its key is the one of the shortcut table, shown, or
    // none at all for a command the table gives none.
    for (const auto& [item, action] : std::vector<std::pair<const char*, const char*>>{
             {"miSave", "acSaveList"}, {"miLock", "acLock"}, {"miCopy", "acCopy"}, {"miAnalyze", "acAnalyzePasswords"}}) {
        SCOPED_TRACE(item);
        QAction* mi = Main().MenuItem(QString::fromLatin1(item));
        ASSERT_NE(mi, nullptr);
        EXPECT_EQ(mi->isEnabled(), View()->CatalogueAction(action)->isEnabled());
        // value(0) gives a null pointer when the item belongs to nothing, and the cast gives one
        // when its first owner is not a menu. Both cases end at the ASSERT instead of in a crash.
        auto* menu = qobject_cast<QMenu*>(mi->associatedObjects().value(0));
        ASSERT_NE(menu, nullptr);
        QList<fl::test::TShownMenuItem> found;
        for (const fl::test::TShownMenuItem& shown : fl::test::ShownMenuItems(menu))
            if (shown.Action == mi)
                found << shown;
        ASSERT_EQ(found.size(), 1) << "the item is shown in its menu";
        const auto key = keys.find(action);
        // Of the four pairs only acAnalyzePasswords has no row in the shortcut table, so miAnalyze
        // takes this branch and must show no key text at all.
        if (key == keys.end()) {
            EXPECT_TRUE(found[0].Key.isEmpty()) << found[0].Key.toStdString();
            continue;
        }
        // Menus show keys in the platform's own spelling, hence NativeText. The ASSERT that
        // follows keeps a key that could not be read from passing as an empty text that matches an
        // empty display.
        const QString expected = QKeySequence(QString::fromLatin1(key->second.c_str())).toString(QKeySequence::NativeText);
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(found[0].Key, expected);
    }
}

TEST_F(ActionRulesTest, CommandsOfOtherPartsStayDisabledInTheView)
{
    ASSERT_NE(Open(QStringLiteral("others.frld"), 2), nullptr);
    // An entry is selected so that commands needing one are not disabled merely for want of a
    // selection.
    SelectEntries({Top(QStringLiteral("Entry 0"))});
    Settle();
    std::size_t count = 0;
    const TViewActionRow* rows = ViewActionRows(count);
    for (std::size_t i = 0; i < count; ++i) {
        QAction* a = View()->CatalogueAction(rows[i].Name);
        // The commands that the view handles itself are passed over. The others must stay disabled
        // here, even where their rule would allow them.
        if (rows[i].Handler == TActionHandler::View)
            continue;
        EXPECT_FALSE(a->isEnabled()) << rows[i].Name;
    }
    // Every command of the view's own has its handler, menus and tool bars aside.
    for (const char* n : {"acSaveList", "acAdd", "acDelete", "acRefresh", "acLock", "acStartSearch", "acMoveUp"})
        EXPECT_TRUE(View()->HasHandler(View()->CatalogueAction(n))) << n;
    // Menus, tool buttons and a radio group listen to an action too; they are no handler.
    auto* probe = new TViewAction(QStringLiteral("probe"), View());
    auto* menu = new QMenu(View());
    menu->addAction(probe);
    auto* bar = new QToolBar(View());
    bar->addAction(probe);
    auto* group = new QActionGroup(View());
    group->addAction(probe);
    // The probe now has a menu, a tool bar and an action group attached and must still count as
    // having no handler. Adding one plain connection to the same probe turns the answer, which
    // also shows that the other listeners do not hide a real handler.
    EXPECT_FALSE(View()->HasHandler(probe));
    QObject::connect(probe, &QAction::triggered, View(), [] {});
    EXPECT_TRUE(View()->HasHandler(probe));
}

TEST_F(ActionRulesTest, EnablingRulesOverTheViewStates)
{
    // Enabled in every state with a database, whatever is selected (the rules do not touch them).
    const std::set<std::string> base = Split(
        "acSaveListAs acBackup acGlobalFields acEditCategories acAutoSequences acCheckOldPasswords "
        "acSearchDuplicates acFileProperties acRefresh acFavorites acSearch acSearchAdvanced acSearchAndReplace "
        "acExpandAll acCollapseAll acSortGroupNone acSortGroupName acSortGroupCategory acSortGroupAsc acSortGroupDesc "
        "acFolderSearch acByImportance acByDescription acByNumber acByURL acByUsername acByPassword acByType "
        "acByModified acByExpiring acByCategory acByComment acByAccessed acSortAsc acSortDesc acGroupNone "
        "acGroupType acGroupCategory acExitSearch acStartSearch acRevokeAccess acRecycleBinSettings "
        "acSortFavAscending acSortFavDescending acWordwrapComments "
        // the custom-order moves: their rule is the entry list menu's (EntryMenu test)
        "acMoveUp acMoveDown "
        // the database as a whole
        "acAnalyzePasswords acExportList acPrintList acLock acChangeListAccessKey acSynchronize acAddTemplate "
        "acClose acTopBar acEmptyRecyleBin acRestoreAll "
        // a local database: its dated copies go to a storage location as well
        "acRemoteBackup");
    // The commands that need the right to insert into the current place. Each of these strings
    // ends with a blank so that it can be joined with the next one.
    const char* const add = "acAdd acAddGroup acImportList acAddPassword acAddCreditCard acAddLicense acAddIdentity "
                            "acAddInformation acAddECCard acAddEncryptedFile acAddDocument acAddRDP acAddPuTTy "
                            "acAddTeamViewer acAddCertificate acAddCustom ";
    // A std::string copy, because the rows join it with literals by +, which two plain character
    // pointers do not support.
    const std::string addS = add;
    // The commands on one readable entry with everything (user name, password, URL, TANs).
    const std::string full = "acSelectAll acModify acDelete acDeleteComplete acCopy acCut acDuplicate acCreateLink "
                             "acRegeneratePassword acChangeType acPrintPassword acCopyUserToClip acCopyPassToClip "
                             "acPartialPassword acCopyURLToClip acOpenURL acCreateShellLink acCopyTAN acEditTAN "
                             "acMarkTANasUsed ";

    // Setup runs after Build and may use the entries of that database. Rules names what is allowed
    // on top of the base set; a name with a leading minus is taken out of it. With Loaded false
    // the base set is not used at all and Rules is the whole expectation.
    struct TRow {
        const char* State;
        std::function<void(TDb&)> Setup;
        std::string Rules; // beyond the base set
        bool Loaded = true;
    };
    // Takes a pointer to a member of TDb, because the rows are made before any database exists.
    // The member is looked up only when the row's Setup runs, so each row gets the folder of its
    // own fresh database.
    auto folder = [this](TInfo2Item* TDb::*f) {
        return [this, f](TDb& d) { SelectFolder(&(d.*f)->SubItems()); };
    };
    const std::vector<TRow> rows = {
        {"root, nothing selected",
         [this](TDb&) {
             // At the root there is no folder to rename, delete, show or leave, so those commands
             // are missing, while acAddGroup stays allowed through the add list.
             this->SelectFolder(&this->Db()->Passwords());
             this->SelectEntries({});
         },
         addS + "acSelectAll"},
        {"folder with rights, nothing selected",
         [this, folder](TDb& d) {
             // Moving from the root into a folder also leaves something to go back to, hence
             // acBackGroup beside the folder commands.
             folder(&TDb::Open)(d);
             this->SelectEntries({});
         },
         addS + "acSelectAll acRenameGroup acDeleteGroup acGroupProps acUpGroup acBackGroup"},
        {"one entry with user name, password, URL and TANs",
         [this, folder](TDb& d) {
             // Login is already among the favourites, yet acAddToFavorites is expected: the rule
             // does not look at whether the entry is in the list.
             folder(&TDb::Open)(d);
             this->SelectEntries({d.Login});
         },
         addS + full + "acRenameGroup acDeleteGroup acGroupProps acUpGroup acBackGroup acAddToFavorites"},
        {"one entry without user name, password, URL and TANs",
         [this, folder](TDb& d) {
             // The empty password rules out acCopyPassToClip and acPartialPassword but not
             // acRegeneratePassword. The missing URL takes away acOpenURL, acCopyURLToClip and
             // acCreateShellLink, and the missing TANs the three TAN commands.
             folder(&TDb::Open)(d);
             this->SelectEntries({d.Bare});
         },
         addS + "acSelectAll acModify acDelete acDeleteComplete acCopy acCut acDuplicate acCreateLink "
                "acRegeneratePassword acChangeType acPrintPassword acRenameGroup acDeleteGroup acGroupProps "
                "acUpGroup acBackGroup acAddToFavorites"},
        {"several entries: no single-entry copies",
         [this, folder](TDb& d) {
             // With two entries acDuplicate and acCreateLink go as well, while copying, cutting
             // and regenerating work on the whole selection. That Login alone has a user name and
             // a URL makes no difference.
             folder(&TDb::Open)(d);
             this->SelectEntries({d.Login, d.Bare});
         },
         addS + "acSelectAll acModify acDelete acDeleteComplete acCopy acCut acRegeneratePassword acChangeType "
                "acPrintPassword acRenameGroup acDeleteGroup acGroupProps acUpGroup acBackGroup acAddToFavorites"},
        {"folder without rights, its entry selected",
         [this, folder](TDb& d) {
             // The folder's denial removes the add commands, delete, cut, duplicate and regenerate
             // for the entry inside. acModify and acCopy remain, and so do the commands that read
             // the user name and the password.
             folder(&TDb::Closed)(d);
             this->SelectEntries({d.Inside});
         },
         "acSelectAll acModify acCopy acPrintPassword acCopyUserToClip acCopyPassToClip acPartialPassword "
         "acUpGroup acBackGroup acAddToFavorites"},
        {"document entry: no copy, duplicate or regenerate",
         [this, folder](TDb& d) {
             // Cutting a document stays possible although copying it does not. acCreateLink is
             // missing together with acDuplicate.
             folder(&TDb::Open)(d);
             this->SelectEntries({d.Doc});
         },
         addS + "acSelectAll acModify acDelete acDeleteComplete acCut acChangeType acPrintPassword acRenameGroup "
                "acDeleteGroup acGroupProps acUpGroup acBackGroup acAddToFavorites"},
        {"linked entry: user name and password of its master, its own (empty) URL",
         [this, folder](TDb& d) {
             // The link gets no TAN commands although its master has two TANs, and
             // acRegeneratePassword, acChangeType and acCreateLink are not offered on it either.
             folder(&TDb::Open)(d);
             this->SelectEntries({d.Link});
         },
         addS + "acSelectAll acModify acDelete acDeleteComplete acCopy acCut acDuplicate acPrintPassword "
                "acCopyUserToClip acCopyPassToClip acPartialPassword acRenameGroup acDeleteGroup acGroupProps "
                "acUpGroup acBackGroup acAddToFavorites"},
        {"sealed entry",
         [this, folder](TDb& d) {
             // The seal takes away what would reveal or multiply the password: acCopyPassToClip,
             // acPartialPassword, acCopy, acDuplicate, acCreateLink and acRegeneratePassword. The
             // user name can still be copied.
             folder(&TDb::Open)(d);
             this->SelectEntries({d.Sealed});
         },
         addS + "acSelectAll acModify acDelete acDeleteComplete acCut acChangeType acPrintPassword "
                "acCopyUserToClip acRenameGroup acDeleteGroup acGroupProps acUpGroup acBackGroup acAddToFavorites"},
        {"favourites: no delete, remove instead",
         [this](TDb& d) {
             // The favourites list is no folder, so the add and folder commands are missing.
             // Copying, cutting and printing the entry are out too, but its single fields can be
             // copied as usual.
             this->SelectMode(vmFavorites);
             this->SelectEntries({d.Login});
         },
         "acSelectAll acModify acCopyUserToClip acCopyPassToClip acPartialPassword acCopyURLToClip acOpenURL "
         "acCreateShellLink acCopyTAN acEditTAN acMarkTANasUsed acRemoveFromFavorites"},
        {"recycle bin",
         [this](TDb& d) {
             // Trashed has a URL but no user name or password, so acCopyURLToClip is the only
             // field copy left. acCreateShellLink is not offered although the URL can be opened.
             this->SelectMode(vmTrash);
             this->SelectEntries({d.Trashed});
         },
         "acSelectAll acModify acDelete acDeleteComplete acRestoreFromBin acCopyURLToClip acOpenURL acBackGroup"},
        {"search results from the root: no copy (only the normal list copies without a folder)",
         [this](TDb& d) {
             // Searching for "Login" puts the entry into the result list, where it is selected
             // next. acOpenPath is expected in this row and in no other.
             this->D()->edtSearch->setText(QStringLiteral("Login"));
             this->D()->edtSearchChange(nullptr);
             this->SelectEntries({d.Login});
         },
         "acSelectAll acModify acDelete acDeleteComplete acDuplicate acCreateLink acRegeneratePassword "
         "acChangeType acPrintPassword acCopyUserToClip acCopyPassToClip acPartialPassword acCopyURLToClip "
         "acOpenURL acCreateShellLink acCopyTAN acEditTAN acMarkTANasUsed acOpenPath"},
        {"templates",
         [this](TDb& d) {
             this->SelectMode(vmTemplates);
             this->SelectEntries({d.Template});
         },
         "acSelectAll acModify acDelete acDeleteComplete acBackGroup"},
        {"modified: save",
         [this](TDb&) {
             // The mark is set after the folder has been chosen. Compared with the first row,
             // acSaveList is the single difference.
             this->SelectFolder(&this->Db()->Passwords());
             this->View()->SetModified(true);
         },
         addS + "acSelectAll acSaveList"},
        {"no save right: never save",
         [this](TDb&) {
             this->SelectFolder(&this->Db()->Passwords());
             // Clears one bit and leaves the other rights as they were. Everything else is as in
             // the row before, so the absence of acSaveList is down to this right.
             this->Db()->AccessRights &= ~arRightS;
             this->View()->SetModified(true);
         },
         addS + "acSelectAll"},
        {"database without insert right",
         [this](TDb&) {
             this->SelectFolder(&this->Db()->Passwords());
             // The add list is left out of the expectation, and acAddTemplate, which is part of
             // the base set, has to be taken out by its minus sign.
             this->Db()->CanInsert = false;
         },
         "acSelectAll -acAddTemplate"},
        {"locked: close only",
         [this](TDb&) {
             // The database is unmodified when it is locked, so no unsaved change plays into the
             // result. After locking, not even acLock or acSaveListAs is allowed.
             this->View()->SetModified(false);
             this->View()->acLockExecute(nullptr);
         },
         "acClose", false},
    };
    // A read-only file: the authentication cannot change (its command comes later, its rule is here).
    const std::string readOnlyRow = "read-only file";

    for (const TRow& row : rows) {
        SCOPED_TRACE(row.State);
        // A fresh database for each row: several setups change rights or marks, and these must not
        // reach the next row.
        TDb d = Build();
        row.Setup(d);
        Settle();
        std::set<std::string> expected = row.Loaded ? base : std::set<std::string>{};
        for (const std::string& n : Split(row.Rules.c_str())) {
            // "-acAddTemplate" erases acAddTemplate; a name without the sign is inserted. Names
            // that are in the set already change nothing.
            if (n[0] == '-')
                expected.erase(n.substr(1));
            else
                expected.insert(n);
        }
        const std::set<std::string> rules = RuleSet();
        std::set<std::string> missing, extra;
        // The difference is taken both ways so that a failure names both kinds of error. If {a, b}
        // is expected and {b, c} is found, a is missing and c is extra. The algorithm needs sorted
        // input, which std::set provides.
        std::set_difference(expected.begin(), expected.end(), rules.begin(), rules.end(),
                            std::inserter(missing, missing.end()));
        std::set_difference(rules.begin(), rules.end(), expected.begin(), expected.end(),
                            std::inserter(extra, extra.end()));
        EXPECT_TRUE(missing.empty() && extra.empty())
            << "missing: " << Names(missing) << "\nextra: " << Names(extra);
        // Enabled: what the rules allow and has its handler now.
        std::set<std::string> enabled = EnabledSet();
        // Whatever is enabled must be allowed by its rule and belong to the view. The loop after
        // this checks the other direction, so a command cannot stay disabled once it is allowed,
        // belongs to the view and has its handler.
        for (const std::string& n : enabled) {
            EXPECT_TRUE(rules.count(n)) << n;
            EXPECT_EQ(FindViewActionRow(n.c_str())->Handler, TActionHandler::View) << n;
        }
        for (const std::string& n : rules) {
            if (!enabled.count(n)) {
                EXPECT_FALSE(FindViewActionRow(n.c_str())->Handler == TActionHandler::View &&
                             View()->HasHandler(View()->CatalogueAction(n.c_str())))
                    << n;
            }
        }
        // No key belongs to two commands the rules allow at once.
        std::map<QString, std::string> keys;
        // Unlike the check over the whole catalogue, this one runs in every state and reads the
        // keys the actions carry at that moment.
        for (const std::string& n : rules) {
            const QKeySequence k = View()->CatalogueAction(n.c_str())->shortcut();
            if (k.isEmpty())
                continue;
            EXPECT_FALSE(keys.count(k.toString())) << k.toString().toStdString() << " " << n;
            keys[k.toString()] = n;
        }
        // Some setups leave the database marked as modified; the mark is cleared before the window
        // goes. Frm.reset() then ends this row's window, and the next Build opens the database
        // anew.
        View()->SetModified(false);
        Frm.reset();
    }
    {
        SCOPED_TRACE(readOnlyRow);
        Build();
        // The flag is set in the view's record of the file; no file on disk is changed. Setting it
        // back on the same view afterwards shows that the flag alone decides the rule.
        View()->CurFile.IsReadOnly = true;
        Settle();
        EXPECT_FALSE(View()->CatalogueAction("acChangeListAccessKey")->property("Rule").toBool());
        View()->CurFile.IsReadOnly = false;
        Settle();
        EXPECT_TRUE(View()->CatalogueAction("acChangeListAccessKey")->property("Rule").toBool());
    }
}

TEST_F(ActionRulesTest, EntryMenuShowsOnlyWhatMayRunAndTheTANsBySubmenusOfTwenty)
{
    TDb d = Build();
    // 45 TANs not used (and 2 used ones before them: the columns go by the position in the list).
    TTANItems& tans = d.Login->TANs();
    tans.Clear();
    // The positions run from 0 to 46. Using up the first two leaves 45 TANs, more than the twenty
    // that fit without sub-menus.
    for (int i = 0; i < 47; ++i)
        tans.Add()->SetValue(QStringLiteral("v%1").arg(i));
    tans[0]->Used = fl::Now();
    tans[1]->Used = fl::Now();
    tans.SetActiveTAN(tans[24]);
    SelectFolder(&d.Open->SubItems());
    SelectEntries({d.Login});
    Pump();
    // Prepares the menu for the current selection. It is called again after every later change of
    // selection, before the menu's items are read.
    View()->pmMainPopup();

    // Top level: every action item may run; separators and the dynamic sub-menus aside.
    int actions = 0;
    for (QAction* a : View()->pmMain->actions()) {
        if (a->isSeparator() || a->menu() || !a->isVisible())
            continue;
        // CatalogueAction gives null for a name that is not in the catalogue, so items that are no
        // commands are passed over. The count checked after the loop keeps an almost empty menu
        // from passing.
        if (View()->CatalogueAction(a->objectName().toLatin1().constData())) {
            ++actions;
            EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
        }
    }
    EXPECT_GT(actions, 5);
    // Membership is tested, not visibility: a command that does not apply must be absent from the
    // menu, not merely hidden in it.
    const QList<QAction*> top = View()->pmMain->actions();
    EXPECT_TRUE(top.contains(View()->CatalogueAction("acModify")));
    EXPECT_FALSE(top.contains(View()->CatalogueAction("acRestoreFromBin"))); // not in the recycle bin
    EXPECT_FALSE(top.contains(View()->CatalogueAction("acRemoveFromFavorites")));
    EXPECT_FALSE(top.contains(View()->CatalogueAction("acCreateSharedLink"))); // a local database shares nothing

    // TAN captions with the active TAN's number.
    const QString number = tans[24]->SNumber;
    EXPECT_EQ(View()->CatalogueAction("acCopyTAN")->text(), QStringLiteral("Copy TAN #%1 to clipboard").arg(number));
    EXPECT_EQ(View()->CatalogueAction("acEditTAN")->text(), QStringLiteral("Edit TAN #%1").arg(number));
    EXPECT_EQ(View()->CatalogueAction("acMarkTANasUsed")->text(), QStringLiteral("Mark TAN #%1 as used").arg(number));
    EXPECT_EQ(View()->miActiveTAN2->title(), QStringLiteral("Active TAN (#%1)").arg(number));
    EXPECT_TRUE(View()->miTANs2->menuAction()->isVisible());

    // Positions 2-19, 20-39, 40-46: three sub-menus; the one with the active TAN is checked.
    const QList<QAction*> groups = View()->miActiveTAN2->actions();
    ASSERT_EQ(groups.size(), 3);
    QList<int> sizes;
    QStringList checked;
    for (QAction* g : groups) {
        ASSERT_NE(g->menu(), nullptr);
        sizes << g->menu()->actions().size();
        for (QAction* t : g->menu()->actions()) {
            EXPECT_EQ(t->text(), QStringLiteral("TAN #") + t->property("TANNumber").toString());
            if (t->isChecked())
                checked << t->text();
        }
        // The active TAN stands at position 24, and 24 / 20 = 1, so the second group carries the
        // mark and the other two must not.
        EXPECT_EQ(g->isChecked(), g == groups[1]);
    }
    // The groups break at every twentieth position and used TANs keep their places: 2 to 19 are
    // 18, 20 to 39 are 20, 40 to 46 are 7, together 45. Counting only the unused ones would give
    // 20, 20 and 5.
    EXPECT_EQ(sizes, (QList<int>{18, 20, 7}));
    // The list was gathered over all three sub-menus, so this also proves that no second TAN is
    // marked.
    EXPECT_EQ(checked, QStringList{QStringLiteral("TAN #") + number});
    // The caption runs from the first to the last unused TAN of the group. The first group
    // therefore starts with position 2, not 0.
    EXPECT_EQ(groups[0]->text(), QStringLiteral("TAN #%1 \u2013 #%2").arg(tans[2]->SNumber, tans[19]->SNumber));

    // The main window's menu has the same items while this view is selected.
    QAction* mainActive = Main().MenuItem(QStringLiteral("miActiveTAN"));
    ASSERT_NE(mainActive, nullptr);
    EXPECT_EQ(mainActive->menu()->actions().size(), 3);
    EXPECT_TRUE(Main().MenuItem(QStringLiteral("miTANs"))->isEnabled());

    // Another TAN made active by its item: the marks follow.
    QAction* other = groups[2]->menu()->actions().first();
    // The first item of the third group is position 40. Triggering it goes the way a click would,
    // through the item's own handler.
    other->trigger();
    EXPECT_EQ(tans.GetActiveTAN(), tans[40]);
    // The sub-menus are asked for again instead of using the list from above, so the check holds
    // even if the update has built new ones.
    EXPECT_TRUE(View()->miActiveTAN2->actions()[2]->isChecked());
    EXPECT_EQ(View()->CatalogueAction("acCopyTAN")->text(),
              QStringLiteral("Copy TAN #%1 to clipboard").arg(tans[40]->SNumber));

    // Twenty or fewer: the items directly.
    for (int i = 0; i < 40; ++i)
        tans[i]->Used = fl::Now();
    // Positions 0 to 39 are now used, which leaves 40 to 46. Seven TANs fit without sub-menus, and
    // the active one, position 40, is still among them.
    View()->UpdateMenuItems();
    EXPECT_EQ(View()->miActiveTAN2->actions().size(), 7);
    EXPECT_EQ(View()->miActiveTAN2->actions().first()->menu(), nullptr);

    // Several entries: no TAN menu, no single-entry copies in the menu.
    SelectEntries({d.Login, d.Bare});
    Pump();
    View()->pmMainPopup();
    EXPECT_FALSE(View()->miTANs2->menuAction()->isVisible());
    // Login has a user name, but with two entries selected the single-entry copy leaves the menu,
    // while acCut, which takes several entries, stays.
    EXPECT_FALSE(View()->pmMain->actions().contains(View()->CatalogueAction("acCopyUserToClip")));
    EXPECT_TRUE(View()->pmMain->actions().contains(View()->CatalogueAction("acCut")));
    // The custom order moves only in a list without groups sorted by number.
    SelectEntries({d.Login});
    Pump();
    // First the grouped list, where moving is not possible; then grouping is switched off and the
    // sort is set to number, so that only the entry's place in the list decides.
    View()->FGroupMode = 1;
    View()->pmMainPopup();
    EXPECT_FALSE(View()->CatalogueAction("acMoveUp")->isEnabled());
    View()->FGroupMode = 0;
    // setChecked() changes the mark without emitting triggered(), so the rule sees the sort by
    // number while no sort command is run.
    View()->CatalogueAction("acByNumber")->setChecked(true);
    View()->pmMainPopup();
    EXPECT_FALSE(View()->CatalogueAction("acMoveUp")->isEnabled()); // Login is the first in Open
    EXPECT_TRUE(View()->CatalogueAction("acMoveDown")->isEnabled());
    SelectEntries({d.Bare});
    Pump();
    View()->pmMainPopup();
    // Bare is second of the five entries in Open, with Login above and Doc below, so it can move
    // both ways.
    EXPECT_TRUE(View()->CatalogueAction("acMoveUp")->isEnabled());
    EXPECT_TRUE(View()->CatalogueAction("acMoveDown")->isEnabled());
    View()->FGroupMode = 1;
    // Nothing selected: sorting, grouping and refresh show.
    SelectEntries({});
    Pump();
    View()->pmMainPopup();
    EXPECT_TRUE(View()->miSort2->menuAction()->isVisible());
    EXPECT_TRUE(View()->miRefresh2->isVisible());
}

TEST_F(ActionRulesTest, StatusBarCountsTakeEachLanguagesSingularOrPlural)
{
    TDb d = Build();
    SelectFolder(&d.Closed->SubItems()); // one entry: Inside
    // One item and one selected item ask for the singular, the totals for the plural. The totals
    // are the folders Open and Closed and the six entries Login, Bare, Doc, Link, Sealed and
    // Inside; Trashed and Template do not count.
    const struct {
        int Language;
        const char* Items;
        const char* Selected;
        const char* Totals;
    } cases[] = {
        {langEnglish, "1 item", "1 item selected", "Total: 2 Folders; 6 Entries"},
        {langGerman, "1 Element", "1 Element ausgewählt", "Gesamt: 2 Ordner; 6 Einträge"},
        {langFrench, "1 élément", "1 élément sélectionné", "Total\u00A0: 2 dossiers\u00A0; 6 entrées"},
        {langSpanish, "1 elemento", "1 elemento seleccionado", "Total: 2 carpetas; 6 entradas"},
        {langDutch, "1 item", "1 item geselecteerd", "Totaal: 2 mappen; 6 items"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Language);
        // The scope lives for one pass of the loop, so each case is read in its own language.
        fl::test::TLanguageScope scope(c.Language);
        // Panel 2 shows the number of items or, once something is selected, the selection. It is
        // therefore read twice, first with nothing selected.
        SelectEntries({});
        Pump();
        // Called directly, so that the texts are made again in the new language. After the
        // selection below, pumping is enough because the selection brings its own update.
        View()->UpdateStatusBar();
        EXPECT_EQ(Main().StatusPanel(2)->text(), QString::fromUtf8(c.Items));
        EXPECT_EQ(Main().StatusPanel(3)->text(), QString::fromUtf8(c.Totals));
        SelectEntries({d.Inside});
        Pump();
        EXPECT_EQ(Main().StatusPanel(2)->text(), QString::fromUtf8(c.Selected));
    }
}

TEST_F(ActionRulesTest, StatusBarTellsTheSelectionTheHiddenExpiredEntriesAndTheTotals)
{
    Options().HideExpiredList = true;
    TDb d = Build();
    TInfo2Item* old = d.Open->SubItems().AddEntry(icPassword);
    old->SetID(QStringLiteral("Old"));
    // An expiry date three days back makes the entry expired. With HideExpiredList on it is the
    // one reported as hidden, and it is still part of the six.
    old->SetEDate(fl::Date() - 3);
    Db()->RebuildIndex();
    View()->BuildTree();
    SelectFolder(&d.Open->SubItems());
    SelectEntries({});
    Pump();
    View()->UpdateStatusBar();
    // Open holds Login, Bare, Doc, Link, Sealed and the expired one.
    EXPECT_EQ(Main().StatusPanel(2)->text(), QStringLiteral("6 items (1 hidden)"));
    // Two folders; seven entries (the recycle bin and the templates are not counted).
    EXPECT_EQ(Main().StatusPanel(3)->text(), QStringLiteral("Total: 2 Folders; 7 Entries"));
    EXPECT_EQ(Main().StatusPanel(0)->text(), QApplication::applicationDisplayName());

    SelectEntries({d.Login, d.Bare});
    Pump(); // the selection's update runs after the event
    EXPECT_EQ(Main().StatusPanel(2)->text(), QStringLiteral("2 items selected"));

    Options().HideExpiredList = false;
    // Changing the option does not redraw the list by itself; the refresh applies it. The count
    // stays at six, and only the note about the hidden entry goes.
    View()->RefreshCurrentView();
    SelectEntries({});
    Pump();
    View()->UpdateStatusBar();
    EXPECT_EQ(Main().StatusPanel(2)->text(), QStringLiteral("6 items"));

    // Locked: the view's panels are empty.
    View()->acLockExecute(nullptr);
    View()->UpdateStatusBar();
    EXPECT_TRUE(Main().StatusPanel(2)->text().isEmpty());
    EXPECT_TRUE(Main().StatusPanel(3)->text().isEmpty());
}

// The quick search's results replace what the folder showed: the status bar counts them, not the
// folder's entries or a selection the search emptied, and they stand in the order the header
// shows (the search results keep a sort column of their own).
TEST_F(ActionRulesTest, QuickSearchResultsAreCountedAndSortedAsTheHeaderShows)
{
    TDb d = Build();
    // Stored, by description and by address, three different orders.
    const std::pair<const char*, const char*> hits[] = {
        {"Zulu key", "https://b.example"}, {"Alpha key", "https://c.example"}, {"Mike key", "https://a.example"}};
    for (const auto& [name, url] : hits) {
        // The hits go to the root, not into Open. The folder's five entries and the three results
        // are thus different entries, and a count left over from the folder cannot pass for the
        // result.
        TInfo2Item* e = Db()->Passwords().AddEntry(icPassword);
        e->SetID(QString::fromLatin1(name));
        e->SetURL(QString::fromLatin1(url));
    }
    Db()->RebuildIndex();
    View()->BuildTree();
    View()->Action(QStringLiteral("acSortAsc"))->trigger();
    // The normal list and the search list get different columns, so the header tells which of the
    // two settings is in force.
    D()->SortColumns[vmNormal] = colDescription;
    D()->SortColumns[vmSearch] = colURL;
    const int savedDelay = Options().SearchDelay;
    Options().SearchDelay = 0; // only the call below searches
    // The guard puts the delay back even when an ASSERT leaves the test early.
    const auto restore = qScopeGuard([savedDelay] { Options().SearchDelay = savedDelay; });
    auto status = [this] { return Main().StatusPanel(2)->text(); };
    // The search starts once from a folder with Login selected and once with nothing selected,
    // where the five entries are Login, Bare, Doc, Link and Sealed. Both must end with the same
    // three results.
    const struct {
        bool Selected;
        const char* Before;
    } cases[] = {{true, "1 item selected"}, {false, "5 items"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Before);
        // Empties the field from the pass before, so that the second case also starts from the
        // folder and not from old results.
        D()->edtSearch->clear();
        SelectFolder(&d.Open->SubItems());
        SelectEntries(c.Selected ? QList<TInfo2Item*>{d.Login} : QList<TInfo2Item*>{});
        // Waits up to ten seconds for the text and goes on as soon as it appears. Its result is
        // not used; the ASSERT after it decides.
        PumpUntil([&] { return status() == QString::fromLatin1(c.Before); }, 10000);
        ASSERT_EQ(status(), QString::fromLatin1(c.Before));
        // Fixes the starting point: the header still shows the normal list's column, so colURL
        // further down is a change made by the search.
        ASSERT_EQ(D()->vtEntriesHeader->sortIndicatorSection(), int(colDescription));

        D()->edtSearch->setText(QStringLiteral("key"));
        D()->PopulateSearchResults();
        PumpUntil([&] { return status() == QStringLiteral("3 items"); }, 10000);
        EXPECT_EQ(status(), QStringLiteral("3 items"));
        EXPECT_EQ(D()->vtEntriesHeader->sortIndicatorSection(), int(colURL));
        EXPECT_EQ(D()->vtEntriesHeader->sortIndicatorOrder(), Qt::AscendingOrder);
        QStringList shown;
        const QAbstractItemModel* list = D()->vtEntries->model();
        for (int r = 0; r < list->rowCount(); ++r)
            shown << list->index(r, colDescription).data().toString();
        // Rising by address, a.example, b.example and c.example give Mike, Zulu, Alpha. By
        // description it would be Alpha, Mike, Zulu, and as stored Zulu, Alpha, Mike, so a wrong
        // sort column cannot pass unnoticed.
        EXPECT_EQ(J(shown), "Mike key\nZulu key\nAlpha key");
    }
}

TEST_F(ActionRulesTest, OneUpdateForManyChangesAfterTheEvent)
{
    TDb d = Build();
    SelectFolder(&d.Open->SubItems());
    Pump();
    QAction* del = View()->CatalogueAction("acDelete");
    // Nothing is selected yet, so the later change to enabled comes from the selection made below.
    EXPECT_FALSE(del->isEnabled());
    // The focus goes first: the platform may deliver its event late, and it queues an update of
    // its own. What that and opening queued runs before counting.
    D()->vtEntries->setFocus();
    QTimer* updates = View()->findChild<QTimer*>(QStringLiteral("UpdateActionsTimer"));
    ASSERT_NE(updates, nullptr);
    PumpUntil([&] { return D()->vtEntries->hasFocus() && !updates->isActive(); }, 30000);
    ASSERT_TRUE(D()->vtEntries->hasFocus());
    int runs = 0;
    // Connected only after the earlier updates have run out, so the counter starts with the
    // changes made here.
    QObject::connect(updates, &QTimer::timeout, View(), [&runs] { ++runs; });
    // A selection and a change mark: queued, one update when the loop comes round.
    SelectEntries({d.Login});
    // The list's own delayed selection handler (100 ms, late under load) is another trigger.
    D()->ChangeDelay->stop();
    View()->SetModified(true);
    // Still disabled: neither the selection nor the change mark updates the actions on the spot.
    EXPECT_FALSE(del->isEnabled());
    Pump();
    EXPECT_TRUE(del->isEnabled());
    EXPECT_TRUE(View()->CatalogueAction("acSaveList")->isEnabled());
    // The delete command follows from the selection and the save command from the mark. Both are
    // right after a single timeout, so the two triggers were merged into one update.
    EXPECT_EQ(runs, 1);
    View()->SetModified(false);
}
