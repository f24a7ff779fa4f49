/*
 * Gives the main window's sources a pointer to the selected database view, a few helpers for sizes
 * and texts, and two constant tables keyed by menu item name. One table leads from an item to the
 * view action it stands for, the other from an item to an entry kind. The items of the second
 * table all occur in the first as well, so a new kind of entry needs a row in both. The tables
 * hold only names and kinds; a row has no pointer to a live menu item or action.
 */
#pragma once
// What the files of the main window (flMainFrame*.cpp) share and no other unit uses.
#include "model/flInfoItems.h"

#include <QString>

// Forward declarations are enough here because these types appear only behind pointers and
// references. TInfoClass is held by value in a table row, so its full definition has to be
// included.
class IDatabaseView;
class QAction;
class QWidget;
class TLangTexts;

// The view of the selected tab; other units ask ActiveView().
extern IDatabaseView* GActiveView;

int Scaled(const QWidget* w, int pixels96);
// The caption of an action or menu item by its name.
QString CaptionOf(const TLangTexts& texts, const QString& name);
// The hint of a title-bar button: its command's caption and status text.
QString ButtonHint(const QAction* command);

// Menu items of the main menu that stand for an action of the selected database view.
struct TViewItem {
    // A plain string, so the compiler can't catch a misspelt name. Capitals follow no rule
    // ("miSelectall", "miAddtemplate"): copy the name exactly.
    const char* Item;
    // Can't be derived from the item's name: "miNewFolder" stands for "acAddGroup" and "miCleanup"
    // for "acCheckOldPasswords".
    const char* Action;
};
// Being inline, the table is one object shared by all sources that include it. Each item and each
// action occurs once, so a lookup in either direction has at most one match; keep that when adding
// rows.
inline constexpr TViewItem ViewItems[] = {
    {"miSave", "acSaveList"}, {"miSaveAs", "acSaveListAs"}, {"miBackup", "acBackup"}, {"miLock", "acLock"},
    {"miClose", "acClose"}, {"miProperties", "acFileProperties"}, {"miPrint", "acPrintList"},
    {"miAddPassword", "acAddPassword"}, {"miAddRDP", "acAddRDP"}, {"miAddTeamViewer", "acAddTeamViewer"},
    {"miAddCreditCard", "acAddCreditCard"}, {"miAddECCard", "acAddECCard"}, {"miAddLicense", "acAddLicense"},
    {"miAddIdentity", "acAddIdentity"}, {"miAddInformation", "acAddInformation"},
    {"miAddEncryptedFile", "acAddEncryptedFile"}, {"miAddDocument", "acAddDocument"},
    {"miAddPuTTy", "acAddPuTTy"}, {"miAddCertificate", "acAddCertificate"}, {"miModify", "acModify"},
    {"miDelete", "acDelete"}, {"miAddtemplate", "acAddTemplate"}, {"miCreateLink", "acCreateLink"},
    {"miCopy", "acCopy"}, {"miCut", "acCut"}, {"miPaste", "acPaste"}, {"miDuplicate", "acDuplicate"},
    {"miSelectall", "acSelectAll"}, {"miEditCategories", "acEditCategories"},
    {"miAutoSequences", "acAutoSequences"}, {"miGlobalFields", "acGlobalFields"}, {"miNewFolder", "acAddGroup"},
    {"miRenameFolder", "acRenameGroup"}, {"miDeleteFolder", "acDeleteGroup"},
    {"miFolderProperties", "acGroupProps"}, {"miAutocompletion", "acAutoCompletion"},
    {"miOpenURL", "acOpenURL"}, {"miCopyUsername", "acCopyUserToClip"}, {"miCopyPassword", "acCopyPassToClip"},
    {"miCopyURL", "acCopyURLToClip"}, {"miPartialPassword", "acPartialPassword"},
    {"miChangeType", "acChangeType"}, {"miRegeneratepassword", "acRegeneratePassword"},
    {"miGrantaccess", "acGrantAccess"}, {"miCreatesharedlink", "acCreateSharedLink"},
    {"miCreateShelllink", "acCreateShellLink"}, {"miCopyTANtoClipboard", "acCopyTAN"},
    {"miEditActiveTAN", "acEditTAN"}, {"miMarkactiveTANasUsed", "acMarkTANasUsed"},
    {"miSearchEntry", "acSearch"}, {"miSearchAdvanced", "acSearchAdvanced"},
    {"miSearchAndReplace", "acSearchAndReplace"}, {"miTopBar", "acTopBar"}, {"miFavorites", "acFavorites"},
    {"miRefresh", "acRefresh"}, {"miGroupNone", "acGroupNone"}, {"miGroupType", "acGroupType"},
    {"miGroupCategory", "acGroupCategory"}, {"miByImportance", "acByImportance"},
    {"miByDescription", "acByDescription"}, {"miByNumber", "acByNumber"}, {"miByURL", "acByURL"},
    {"miByUsername", "acByUsername"}, {"miBypassword", "acByPassword"}, {"miByType", "acByType"},
    {"miByModified", "acByModified"}, {"miByExpiring", "acByExpiring"}, {"miByCategory", "acByCategory"},
    {"miByComment", "acByComment"}, {"miByAccessed", "acByAccessed"}, {"miSortAsc", "acSortAsc"},
    {"miSortDesc", "acSortDesc"}, {"miAnalyze", "acAnalyzePasswords"}, {"miCleanup", "acCheckOldPasswords"},
    {"miSharedEntries", "acSharedEntries"}, {"miSearchDuplicates", "acSearchDuplicates"},
    {"miImportWizard", "acImportList"}, {"miExportWizard", "acExportList"}, {"miSynchronize", "acSynchronize"},
};

// The entry kinds of the "New Entry" items, for their pictures.
struct TAddItem {
    const char* Item;
    TInfoClass Kind;
};
// The order differs from ViewItems, so the two tables can be matched by name only, not by index:
// "miAddCreditCard" is at index 1 here and at index 10 there. "miAddtemplate" has an action but no
// entry kind, hence no row here.
inline constexpr TAddItem AddItems[] = {
    {"miAddPassword", icPassword},   {"miAddCreditCard", icCreditCard}, {"miAddLicense", icLicense},
    {"miAddIdentity", icIdentity},   {"miAddInformation", icInformation}, {"miAddECCard", icECCard},
    {"miAddEncryptedFile", icEncryptedFile}, {"miAddDocument", icDocument}, {"miAddRDP", icRDP},
    {"miAddPuTTy", icPuTTy},         {"miAddTeamViewer", icTeamViewer}, {"miAddCertificate", icCertificate},
};
