// Favourites of the view (add, remove, reorder, the details panel's star), linked entries and
// launcher files that start the client on one entry.
#include "views/flMainView.h"
#include "views/flMainViewHelpers.h"

#include "model/flAccessRights.h"
#include "model/flModelUtils.h"
#include "platform/flDesktopLauncher.h"
#include "platform/flExceptions.h"
#include "services/XPStdCtrls.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "shell/flMainFrame.h"
#include "views/flMainViewDisplay.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QToolButton>

namespace {
// Binds six named actions and the details panel's star to the view's handlers, all run through
// RunCommand. The favourites handlers change FFavorites, have Display refresh, and then record the
// change by marking the file modified, calling SaveApart, or both. Creating a link adds a copy of
// the selected entry to the same folder, lets the user edit it and takes it out again if anything
// fails. Creating a launcher asks for a file name and writes a desktop file whose arguments name
// the current file and one entry.
const char* const kFavoriteCommands[] = {"acAddToFavorites",    "acRemoveFromFavorites", "acFavoritesMoveUp",
                                         "acFavoritesMoveDown", "acCreateLink",          "acCreateShellLink"};

} // namespace

void TMainView::CreateFavoriteActions()
{
    // Paired with kFavoriteCommands by position alone: index 2 there is "acFavoritesMoveUp", so
    // index 2 here must call acFavoritesMoveUpExecute. A name added there needs a handler at the
    // same place here, or the loop reads past the end.
    const std::function<void()> handlers[] = {
        [this] { acAddToFavoritesExecute(); },    [this] { acRemoveFromFavoritesExecute(); },
        [this] { acFavoritesMoveUpExecute(); },   [this] { acFavoritesMoveDownExecute(); },
        [this] { acCreateLinkExecute(); },        [this] { acCreateShellLinkExecute(); },
    };
    int i = 0;
    for (const char* name : kFavoriteCommands) {
        // Copied, because the array is gone once this method returns while the connection lives
        // on.
        const std::function<void()> handler = handlers[i++];
        connect(CatalogueAction(name), &QAction::triggered, this, [this, handler] { RunCommand(handler); });
    }
    // The details panel's star toggles the shown item.
    connect(Display->btnFavorite, &QToolButton::clicked, this, [this] { RunCommand([this] { btnFavoriteClick(); }); });
}

// ---- favourites ----

void TMainView::acAddToFavoritesExecute()
{
    if (!WorkingFile_ || FIsLocked)
        return;
    // Stays false when FFavorites takes nothing new, and the file is then not marked modified.
    bool added = false;
    // Keyboard focus decides the target: the owner of the selected folder node, or else the
    // selected entries.
    if (Display->vtFolders->hasFocus()) {
        const QModelIndex node = Display->SelectedFolderNode();
        added = FFavorites.Add(TFolderTreeModel::OwnerOf(Display->FolderModel()->NodeData(node)));
    } else {
        // Add stands left of the || so that it runs for every item. With the operands swapped, the
        // first success would skip the rest of the selection.
        for (TInfo2Item* item : Display->SelectedItemsInListOrder())
            added = FFavorites.Add(item) || added;
    }
    if (!added)
        return;
    SetModified(true);
    Display->RefreshDetailsAndFavorites();
    FFavorites.SaveApart();
}

// Away from the folder tree this works only while the favourites list is shown; in other list
// modes nothing is removed.
void TMainView::acRemoveFromFavoritesExecute()
{
    if (!WorkingFile_ || FIsLocked)
        return;
    bool removed = false;
    if (Display->vtFolders->hasFocus()) {
        const QModelIndex node = Display->SelectedFolderNode();
        removed = FFavorites.Remove(TFolderTreeModel::OwnerOf(Display->FolderModel()->NodeData(node)));
    } else if (Display->CurrentListMode == vmFavorites) {
        for (TInfo2Item* item : Display->SelectedItemsInListOrder())
            removed = FFavorites.Remove(item) || removed;
    }
    if (!removed)
        return;
    Display->RefreshDetailsAndFavorites();
    SetModified(true);
    FFavorites.SaveApart();
}

void TMainView::acFavoritesMoveUpExecute() { MoveFavorite(-1); }

void TMainView::acFavoritesMoveDownExecute() { MoveFavorite(1); }

// Moves the first selected favourite by one row, up for -1 and down for 1. Further selected
// entries stay where they are.
void TMainView::MoveFavorite(int step)
{
    if (!WorkingFile_ || Display->CurrentListMode != vmFavorites)
        return;
    const QList<TInfo2Item*> selected = Display->SelectedItemsInListOrder();
    if (selected.isEmpty())
        return;
    TInfo2Item* item = selected.first();
    const QModelIndex node = Display->FindEntryNode(item);
    if (!node.isValid())
        return;
    // Row 0 with step -1 gives -1, and row 2 of 3 with step 1 gives 3; both fall outside the list
    // and leave the order alone.
    const int neighbour = node.row() + step;
    if (neighbour < 0 || neighbour >= Display->EntryModel()->rowCount(node.parent()))
        return;
    FFavorites.Swap(item, step);
    // The list follows the new order (it is sorted by it) and keeps the moved entry selected.
    Display->RefreshDetailsAndFavorites();
    // Looked up again by item, since the index found before the refresh may no longer be valid.
    const QModelIndex moved = Display->FindEntryNode(item);
    if (moved.isValid()) {
        Display->vtEntries->selectionModel()->setCurrentIndex(
            moved, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        Display->vtEntries->scrollTo(moved);
    }
    // When favourites are kept apart, a new order is saved there and the file itself is not marked
    // modified.
    if (FFavorites.KeptApart())
        FFavorites.SaveApart();
    else
        SetModified(true);
}

void TMainView::btnFavoriteClick()
{
    if (!WorkingFile_ || FIsLocked)
        return;
    // Without an active item the star applies to the owner of the active collection, if it has
    // one.
    TInfo2Item* item = Display->ActiveInfoItem();
    if (!item)
        if (TInfo2Items* items = ActiveInfoItems())
            item = items->Owner();
    if (!item)
        return;
    // A non-zero Tag on the button means the click removes the item; zero means it adds it.
    if (Display->btnFavorite->property("Tag").toInt() != 0)
        FFavorites.Remove(item);
    else
        FFavorites.Add(item);
    Display->RefreshDetailsAndFavorites();
    SetModified(true);
    FFavorites.SaveApart();
}

// ---- linked entries ----

void TMainView::acCreateLinkExecute()
{
    TPassFile* db = WorkingFile_.get();
    if (!db || FIsLocked || TopBarActive)
        return;
    const TViewMode mode = Display->CurrentListMode;
    if (mode != vmNormal && mode != vmSearch)
        return;
    const QList<TInfo2Item*> selected = Display->SelectedItemsInListOrder();
    // value(0) yields null for an empty selection, so the check below covers that case too.
    TInfo2Item* master = selected.value(0);
    // Groups and existing links are refused, so a link never points to another link.
    if (!master || master->IsGroup() || master->IsLink() ||
        (master->InfoClass() != icPassword && master->InfoClass() != icRDP && master->InfoClass() != icCustom))
        return;
    TInfo2Items* folder = master->Collection();
    if (!folder)
        return;
    // A folder with an owner is checked for modify rights on that owner; one without falls back to
    // the file's CanInsert. An EAbort here leaves before anything is added, so it reaches the
    // caller instead of the catch below.
    if (TInfo2Item* folderEntry = folder->Owner())
        dmStorage->CheckItemPolicy(db, folderEntry, arModify);
    else if (!db->CanInsert)
        throw EAbort();
    dmStorage->CheckItemPolicy(db, master, arRead);

    // The new entry is in the folder before it is filled in, so every failure from here on must
    // take it out again.
    TInfo2Item* link = folder->AddEntry(TInfoClass(0));
    try {
        const QString name = TInfo2Items::GetUniqueEntryName(folder, ArgS(EntryText("IDS_LinkName"), master->ID()));
        // Assign comes first so that the values set below replace whatever it copied from the
        // master.
        link->Assign(*master);
        link->SetID(name);
        link->SetFingerPrint(NewFingerPrint());
        link->SetIsLink(true);
        // The link refers to its master by fingerprint, not by pointer, and has a new fingerprint
        // of its own.
        link->SetLinkedItem(master->FingerPrint());
        link->HistoryItems().Clear();
        link->SetUsageCount(0);
        SetEntryAuthorAndDate(db, *link);
        // Cancelling the editor goes through the same clean-up as an error and never reaches
        // SetModified.
        if (!EditNewEntryCounted(link))
            throw EAbort();
        db->AddToIndex(link);
        Display->ShowFolderNode(Display->SelectedFolderNode());
        Display->LocateInfoItem(link);
        Display->CheckCategory(link->Category());
        SetModified(true);
    } catch (...) {
        // The link goes without a word, whatever went wrong.
        Display->DeleteNodeEntry(link);
        // Also runs when the failure came before AddToIndex, for example after a cancelled edit.
        db->DeleteFromIndex(link);
        if (TInfo2Items* list = link->Collection())
            list->Extract(link);
    }
}

// ---- launcher files ----

std::function<QString(QWidget*, const QString&)>& TMainView::ShellLinkDialogProbe()
{
    // Returned by reference, so a caller can replace the dialog for the whole process. An empty
    // result means no file was chosen.
    static std::function<QString(QWidget*, const QString&)> probe = [](QWidget* owner, const QString& proposed) {
        QFileDialog dialog(owner ? owner->window() : nullptr);
        dialog.setObjectName(QStringLiteral("ShellLinkDialog"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(QStringLiteral("Desktop Entries (*.desktop)"));
        dialog.setDefaultSuffix(QStringLiteral("desktop"));
        // The proposal is split: "/tmp/Bank.desktop" opens "/tmp" with "Bank.desktop" filled in.
        dialog.setDirectory(QFileInfo(proposed).path());
        dialog.selectFile(QFileInfo(proposed).fileName());
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        const QString chosen = dialog.selectedFiles().first();
        // The folder must exist; the dialog asked before overwriting.
        return QFileInfo(QFileInfo(chosen).path()).isDir() ? chosen : QString();
    };
    return probe;
}

void TMainView::acCreateShellLinkExecute()
{
    TInfo2Item* entry = WorkingFile_ ? ActiveEntry() : nullptr;
    if (!entry || entry->GetURL().isEmpty())
        return;
    BeginModalDialog();
    // Ends the modal state on every way out, including the early return and exceptions. It lives
    // outside the try block, so the warning below is still shown within that state.
    struct TEnd {
        ~TEnd() { EndModalDialog(); }
    } end;
    try {
        const QString fileName = ArgS(EntryText("IDS_749"), MakeValidFileName(entry->ID())) + QStringLiteral(".desktop");
        // The remembered folder is used only if it still exists; otherwise the desktop folder is
        // proposed.
        QString folder = FFileDialogFolder;
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        const QString chosen = ShellLinkDialogProbe()(this, folder + QLatin1Char('/') + fileName);
        if (chosen.isEmpty())
            return;
        TDesktopLauncher launcher;
        // Only the last suffix is dropped: "my.bank.desktop" gives "my.bank".
        launcher.Name = QFileInfo(chosen).completeBaseName();
        launcher.Comment = EntryText("IDS_751");
        // The inner call fills in the URL first, the outer one then the application name.
        launcher.Comment = ArgS(ArgS(launcher.Comment, entry->GetURL()), QApplication::applicationDisplayName());
        launcher.Program = QCoreApplication::applicationFilePath();
        launcher.WorkingFolder = QCoreApplication::applicationDirPath();
        // The entry is named by its fingerprint rather than its title.
        launcher.Arguments = {CurFile.DisplayFileName, QStringLiteral("-entry:") + entry->FingerPrint(),
                              QStringLiteral("-fsuuid:") + CurFile.FileStorageUUID};
        WriteDesktopLauncher(chosen, launcher);
    } catch (const EAbort&) {
        // Passed on to the caller without a message; other standard exceptions end here with a
        // warning.
        throw;
    } catch (const std::exception& e) {
        MessageDlg(this, QApplication::applicationDisplayName(), QString::fromUtf8(e.what()), TDialogIcon::Warning,
                   tcbClose);
    }
}
