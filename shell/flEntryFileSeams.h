#pragma once
// How the shell and the database view reach the document dialog and the icon routines of the
// editing layer without linking it. An unregistered dialog throws std::logic_error naming it (the
// icon routines quietly give -1 or an empty file name).
#include "shell/flRoutineRegistry.h"

#include <QString>
#include <atomic>
#include <functional>

class QWidget;
class TInfo2Item;
class IEntryEditingView;

struct TEntryFileRoutines {
    // The document dialog for an existing entry; true when the entry changed.
    std::function<bool(QWidget* owner, IEntryEditingView* view, TInfo2Item* item, bool readOnly)> ExecuteDocumentEntry;
    // The document dialog for an entry the caller has just added; on false the caller frees it.
    std::function<bool(QWidget* owner, IEntryEditingView* view, TInfo2Item* item)> EditNewDocumentEntry;
    // Gives the entry its web site's icon; the custom icon's index or -1.
    std::function<int(IEntryEditingView* view, TInfo2Item* entry)> AssignWebsiteIcon;
    // Its two steps, for callers that must not wait for the download: the cache file of the
    // site's icon (any thread; abort ends a running download; empty on failure), then that icon
    // given to the entry (GUI thread; the custom icon's index or -1).
    std::function<QString(const QString& url, const std::atomic_bool* abort)> FetchWebsiteIcon;
    std::function<int(IEntryEditingView* view, TInfo2Item* entry, const QString& cacheFile)> ApplyWebsiteIcon;
};
// Each layer registers its routines one at a time here.
TRoutineRegistry<TEntryFileRoutines>& EntryFileRoutineRegistry();
// Tests: replaces the whole set.
void SetEntryFileRoutines(TEntryFileRoutines routines);
// Never empty members.
const TEntryFileRoutines& EntryFileRoutines();
