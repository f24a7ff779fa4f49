#pragma once
// What the shared-secret dialogs reach in other layers: the view's "Create shared secret" runs
// the wizard of the server client, and the reveal shows a document in the entry editor's viewer.
// Each layer registers its routine at program start.
#include <QByteArray>
#include <QString>
#include <functional>

class QWidget;
class TInfo2Item;
class IEntryEditingView;

struct TSharedLinkRoutines {
    // The wizard for an entry of the view after its checks; true when a link was registered.
    std::function<bool(IEntryEditingView* view, TInfo2Item* entry)> CreateSharedLink;
    // Shows a document held in memory (its name, its bytes) in the internal viewer.
    std::function<void(QWidget* owner, const QString& name, const QByteArray& data)> ShowDocument;
};
// The entry a shared link revealed: it belongs to no database, so the copy and open routines
// check it by its own allow flags instead of the active view's database (null: none).
void SetRevealedSharedEntry(const TInfo2Item* entry);
bool IsRevealedSharedEntry(const TInfo2Item* entry);
// Tests: replaces the whole set.
void SetSharedLinkRoutines(TSharedLinkRoutines routines);
const TSharedLinkRoutines& SharedLinkRoutines();
// The registered routines; an unregistered one throws std::logic_error naming it.
bool RunCreateSharedLink(IEntryEditingView* view, TInfo2Item* entry);
void ShowSharedDocument(QWidget* owner, const QString& name, const QByteArray& data);
