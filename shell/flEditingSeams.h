#pragma once
// How the shell and the database view reach the entry dialogs of the editing layer without
// linking it: the view implements IEntryEditingView, the editing layer registers its entry
// routines at program start, and the callers go through EntryEditors().
#include "shell/flRoutineRegistry.h"

#include "model/flCurFile.h"
#include "services/flStorageView.h"

#include <QIcon>
#include <QStringList>
#include <functional>
#include <vector>

class QWidget;
class TInfo2Item;
class TPassFile;
class IManager;

// What the entry dialogs use of a database view.
class IEntryEditingView : public IStorageView {
public:
    virtual const TCurFile& CurrentFile() const = 0;
    virtual bool IsLocked() const = 0;
    // Stamps the change time, restarts auto-save and tells the view; refused for a read-only
    // online database.
    virtual void SetModified(bool value) = 0;
    // Rebuilds the entry pictures after the database's custom icons changed.
    virtual void LoadImageLists() = 0;
    // Reports the use of an entry (server log) and counts it; may end the action by EAbort.
    virtual void UseItem(TInfo2Item* item) = 0;
    // The selected entry; null when none.
    virtual TInfo2Item* ActiveInfoItem() const = 0;
    // Pictures of the view's large and small entry image lists (standard then custom icons).
    virtual QIcon imlMainLarge(int index) const = 0;
    virtual QIcon imlMainSmall(int index) const = 0;
    // The view's window; dialogs centre over it when no owner is given.
    virtual QWidget* ViewWidget() = 0;
    // Selects and shows an entry in the view (the global search's chosen hit).
    virtual void LocateInfoItem(TInfo2Item* item) { (void)item; }
    // The view's delete for entries another dialog chose and confirmed (the question is the
    // caller's): per entry the delete right (read and delete, contents included; a refusal ends
    // the run), the recycle bin or for good, on a server database the collected fingerprints sent
    // with the reason, the bin trimmed to RecycleKeepNumber, the view marked modified and
    // refreshed. The entries removed are appended to deleted in order.
    virtual void DeleteEntries(const std::vector<TInfo2Item*>& items, const QString& reason,
                               std::vector<TInfo2Item*>& deleted);
    // The entries of the view's list, in display order (folders and group headers left out).
    virtual std::vector<TInfo2Item*> ViewListEntries() const { return {}; }

    bool IsServerDatabase() const override { return CurrentFile().Location == flFRDServer; }
};

// The entry routines of the editing layer, registered at start.
using TModifyEntryFunc = std::function<bool(QWidget* owner, IEntryEditingView* view, TInfo2Item* item, bool readOnly)>;
using TEditNewEntryFunc = std::function<bool(QWidget* owner, IEntryEditingView* view, TInfo2Item* item)>;
// The properties of a folder; true when confirmed (and accepted by the server).
using TGroupPropertiesFunc = std::function<bool(QWidget* owner, IEntryEditingView* view, TInfo2Item* folder)>;
// Converts entries (never folders or links) into another kind; true on "Convert".
using TChangeTypeFunc = std::function<bool(IEntryEditingView* view, const std::vector<TInfo2Item*>& items)>;
// The list editor (categories, ignored websites): list in and out, caption, label, the selected
// line out, help keyword. The global fields of a database. Both true on OK.
using TListEditorFunc = std::function<bool(QStringList& list, const QString& caption, const QString& label,
                                           QString& selected, const QString& helpKeyword)>;
using TGlobalFieldsFunc = std::function<bool(TPassFile* database)>;
// The version comparison of two entries, modal: the current entry with its database's small
// pictures, the remote one with its own; the database gives picture indexes and masking.
using TCompareDetailsFunc =
    std::function<void(const TInfo2Item* current, const TInfo2Item* remote, std::function<QIcon(int)> currentImages,
                       std::function<QIcon(int)> remoteImages, const TPassFile* database)>;
struct TEntryEditors {
    TModifyEntryFunc ModifyEntry;
    TEditNewEntryFunc EditNewEntry;
    TGroupPropertiesFunc ExecuteGroupProperties;
    TChangeTypeFunc ExecuteChangeType;
    TListEditorFunc ExecuteListEditor;
    TGlobalFieldsFunc ExecuteGlobalFields;
    TCompareDetailsFunc ShowCompareDetails;
};
// Each layer registers its routines one at a time here.
TRoutineRegistry<TEntryEditors>& EntryEditorRegistry();
// Tests: replaces the whole set.
void SetEntryEditors(TEntryEditors editors);
// Never empty: an unregistered member throws std::logic_error naming it.
const TEntryEditors& EntryEditors();

// The controller the entry dialogs send enterprise-server steps to: the one set here, else the
// main window's manager. Null when there is neither.
void SetEditingManager(IManager* manager);
IManager* EditingManager();
// The controller for a step that needs one; without one the step ends silently (EAbort).
IManager* RequireEditingManager();
// What a failed enterprise-server step says: the controller's account of its last request (the
// server's text, else its result's), or what failed when no request could be made (no controller,
// or one without a word).
QString ServerFailureText(const IManager* manager, const QString& failed);
