#pragma once
// The OK of a dialog that changes one item of a server database whose view may hold old values
// (after a reconnect): the server's copy is read first, with the dialog still open, so that
// neither the user's typing nor another user's change is lost.
#include <QString>

#include <functional>
#include <memory>

class IManager;
class QWidget;
class TCurFile;
class TInfo2Item;
class TPassFile;

// What the OK does next.
enum class TServerCopyStep {
    Send,       // the typed values go to the server
    Done,       // the server holds them already (an earlier OK whose reply was lost)
    TheirsKept, // the user kept another user's version; it is now in the typed copy
    StayOpen    // back to the dialog, everything typed still in it
};

// The server's copy of the database, read for that item when its view waits to be read again;
// null when it waits for nothing. False when it cannot be read (the reason was shown, or the
// user aborted): the dialog stays open.
bool ReadServerCopy(QWidget* owner, IManager* manager, const TCurFile& cur, const QString& fingerprint,
                    std::unique_ptr<TPassFile>& copy);

// Compares the server's copy of the item (as the dialog opened it) with the typed one. Unchanged
// there: Send. Changed by another user: the user keeps that version (takeTheirs puts it into the
// typed copy; by default the whole item) or saves the typed one over it (saveOver prepares the
// typed copy for that; by default nothing); closing the question stays in the dialog.
TServerCopyStep ReadServerCopyFirst(QWidget* owner, IManager* manager, const TCurFile& cur, const TInfo2Item& item,
                                    TInfo2Item& typed,
                                    const std::function<void(const TInfo2Item& theirs)>& takeTheirs = {},
                                    const std::function<void(const TInfo2Item& theirs, TInfo2Item& typed)>& saveOver = {});

// For saveOver of an entry that keeps versions: its history becomes the server's, and the other
// user's version is added to it, as a save made on the server's copy would have added it.
void KeepTheirsAsVersion(const TInfo2Item& theirs, TInfo2Item& typed);
