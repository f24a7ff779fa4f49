#pragma once
// The database display of a view: path box, quick search, folder tree, entry list and details
// panel, with their actions and menus. The view (TMainView) holds one inside pnlMainBG, hands it
// its database and current-file record, and forwards its tree and list operations to it.
#include "views/flViewImages.h"
#include "views/flViewModels.h"
#include "views/flViewNodes.h"

#include <QHeaderView>
#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTreeView>
#include <QWidget>
#include <array>
#include <cstdint>
#include <vector>
#include <functional>
#include <memory>

// Private messages of the display, posted to its MessageTarget.
constexpr uint32_t WM_VIEW_ENTRY_ACTIVATE = 0x1654;
constexpr uint32_t WM_VIEW_FOLDER_CLICKED = 0x1712;

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;
class QSplitter;
class QTextEdit;
class QTimer;
class QToolBar;
class QToolButton;
struct TCurFile;
class TPassFile;

// The entry list's header: the accent colour behind white captions, separators and sort arrows.
class TViewHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TViewHeader(QWidget* parent = nullptr);
    // RGB 13,78,136 in the light style, 3,10,20 in the dark one.
    static QColor BackgroundColor();
    static QColor LineColor(); // RGB 162,174,187
    // The column that takes the width the others leave; it keeps ReadableWidth even where that
    // means scrolling the list sideways.
    void SetStretchSection(int logicalIndex);
    // The width below which a column's title and values cannot be read.
    int ReadableWidth(int logicalIndex) const;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void KeepStretchReadable();
    int FStretch = -1;
    bool FKeeping = false;
};

// The tree control of the view: hands key presses and incremental search to the display.
class TViewTree : public QTreeView {
    Q_OBJECT
public:
    using QTreeView::sizeHintForColumn;
    using QTreeView::QTreeView;
    std::function<bool(QKeyEvent*)> OnKeyDown;
    // An in-place edit is open (the auto-save tick waits for its end).
    bool IsEditing() const { return state() == EditingState; }
    // Incremental search: the first row whose text starts with the typed text (no regard to case).
    std::function<QModelIndex(const QString&)> OnIncrementalSearch;
    void keyboardSearch(const QString& search) override;
    // Item drags: the view starts them and decides over every drag event on this tree (drop:
    // false for a drag-over). Without these the tree's own handling applies.
    std::function<void()> OnStartDrag;
    std::function<void(QDropEvent*, bool drop)> OnDragEvent;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
};

class TMainViewDisplay : public QWidget {
    Q_OBJECT
public:
    // With an action owner, the display binds to the owner's actions of its names (made by the
    // owner's catalogue) instead of making its own.
    explicit TMainViewDisplay(QWidget* parent = nullptr, QObject* actionOwner = nullptr);
    ~TMainViewDisplay() override;

    // ---- What the owning view hands over ----
    // The database shown (null while closed or locked) and the view's current-file record.
    void SetDatabase(TPassFile* database, TCurFile* curFile);
    TPassFile* WorkingFile() const { return FWorkingFile; }
    TCurFile* CurFile() const { return FCurFile; }
    // Id of the view in the registry of live views (entries record it in their Tag).
    void SetViewId(int id);
    // Private messages of the display go here; the display itself by default.
    QObject* MessageTarget = nullptr;
    // Actions of other parts of the view, looked up by name (null: the view has none of that name).
    std::function<QAction*(const QString&)> ActionLookup;

    // ---- Folder tree (tree and node lookups) ----
    void LoadImageLists();
    void BuildTree();
    void ShowFolderNode(const QModelIndex& node);
    void SelectItem(const QString& AGroupFingerPrint, const QString& AItemFingerPrint);
    void LocateInfoItem(TInfo2Item* AItem);
    void DoLocateInfoItem(TInfo2Item* AItem);
    void RefreshCurrentView();
    TInfo2Items* ActiveInfoItems() const;
    QModelIndex SelectedFolderNode() const;
    QString GetFolderCellText(const QModelIndex& node) const;
    int GetFolderImageIndex(const QModelIndex& node) const;
    // The width at which the folder tree shows its captions whole, frame and scroll bar included.
    int FolderCaptionsWidth() const;
    // Widens the folder panel for the captions of the active language (now, or when the view
    // shows next if it is out of sight).
    void FitFolderPanel();
    QModelIndex FindFolderNode(const TInfo2Items* collection) const;
    QModelIndex FindFolderNodeByFinger(const QString& fingerprint) const;
    QModelIndex FindModeNode(TViewMode mode) const;
    void SelectFavoritesNode();
    void DeleteNodeFolder(TInfo2Items* ACollection);
    void UpdateNodeFolder(TInfo2Items* ACollection);
    void CheckCategory(const QString& ACategory);
    // Children of a changed folder made again (the folder-changed message).
    void FolderChanged(TInfo2Items* collection);
    // A batch of change messages, each object once: the folders' children made again, the list
    // filled again once when any folder changed (else the changed entries' rows refreshed), the
    // details once when they show a changed entry.
    void ApplyChanges(const std::vector<TInfo2Item*>& entries, const std::vector<TInfo2Items*>& folders);
    void SortTree();
    void RefreshDetailsAndFavorites();
    // Before folders are moved: asks when they hold items (unless the user switched the warning
    // off); raises EAbort when not confirmed.
    void ConfirmMoveFolders(const QList<TInfo2Item*>& items);
    // The Yes/No question of ConfirmMoveFolders; tests answer instead.
    static std::function<bool(QWidget* owner, const QString& text)>& ConfirmProbe();
    // Empties tree, list and details (closing, locking).
    void ClearDisplay();

    // ---- Entry list ----
    TInfo2Item* ActiveInfoItem() const;
    int SelectedEntryCount() const;
    QList<TInfo2Item*> SelectedItems() const;
    QModelIndex FindEntryNode(const TInfo2Item* item) const;
    QModelIndex FindEntryNodeByFinger(const QString& fingerprint) const;
    QModelIndex FindNodeByEntry(const TInfo2Item* AItem) const { return FindEntryNode(AItem); }
    void UpdateNodeEntry(TInfo2Item* AInfoItem);
    void DeleteNodeEntry(TInfo2Item* AInfoItem);
    void UpdateSortActions();
    void UpdateLocationColumn();
    // After a change of language: column and group captions, the shown folder's caption, and a
    // folder panel grown to show its captions whole.
    void UpdateTexts();
    void UpdateGroupActions();
    // Back, Forward and Up follow the history and the selected folder.
    void UpdateNavigationActions();
    void SortList();
    // The selection-change handler (after the 100 ms delay, or called directly).
    void vtEntriesChange();
    // Path box: a text with an image, or the text and image of a folder node.
    // The image is the view's small list's, or with sharedImage the shared small images'.
    void SetViewCaption(const QString& text, int imageIndex, bool sharedImage = false);
    void SetViewCaption(const QModelIndex& node);
    // The shell-entry message: shows the entry with that fingerprint (true when found).
    bool ShowShellEntry(const QString& fingerprint);
    // The after-load message: details for the current selection.
    void AfterLoad();
    // Double click on a folder in the list: show its node (the folder case of 0x1654).
    bool ActivateFolderEntry();

    // ---- Quick search ----
    void edtSearchChange(QObject* Sender);
    // True when the key was consumed.
    bool edtSearchKeyUp(int key);
    void edtSearchRightButtonClick();
    void TimerSearchTimer();
    void PopulateSearchResults();
    bool SearchAborted() const { return FAbortSearch; }
    // Searches run so far (each PopulateSearchResults that walked).
    int SearchCount = 0;
    // Pending events run at most this often during a walk (milliseconds); 0 lets them run
    // after every folder, so a test meets the walk at a known point.
    int SearchPumpInterval = 25;

    // ---- Details panel ----
    void ShowDetails();
    void ClearDetails();
    QWidget* AddDetailRow(const QString& ACaption, const QString& AValue, int AKind);
    void TimerTOTPTimer(QLabel* valueLabel);
    void RevealDetailValue(QWidget* button);
    void HideDetailValue(QWidget* button);
    // Clock of the one-time-code rows (seconds since 1970); tests inject one.
    static std::function<int64_t()>& UnixTimeProbe();

    // Marks an entry used: through the view's UseItem when it gave one, else the local rule
    // (usage count + 1, last access now).
    void UseItem(TInfo2Item* AItem);
    std::function<void(TInfo2Item*)> OnUseItem;
    // The view marks its database modified (sorting the favourites).
    std::function<void()> OnSetModified;
    // Takes the nodes of many items out of the list at once (deleting); with dropEmptyHeaders
    // group headers left without children go too.
    void DeleteNodeEntries(const QList<TInfo2Item*>& items, bool dropEmptyHeaders);
    // Selected entries in list order.
    QList<TInfo2Item*> SelectedItemsInListOrder() const;
    // Every entry (not folder) of the list in list order, also below collapsed group headers.
    std::vector<TInfo2Item*> ListEntriesInOrder() const;
    // The advanced search over a collection; the view that makes the display runs the dialog.
    std::function<void(TInfo2Items*)> OnAdvancedSearch;

    // ---- State ----
    TViewMode CurrentListMode = vmNormal;
    std::array<int, kViewModeCount> SortColumns{1, 1, 12, 1, 1, 1, 1};
    int FGroupMode = 1;
    bool FFitFolderPanel = false;
    QList<TInfo2Items*> FHistoryBack;
    QList<TInfo2Items*> FHistoryForward;
    int FSelectionCount = -1;
    QPersistentModelIndex FCurrentNode;
    bool GroupIsEdited = false;
    bool FAbortSearch = false;
    int FTotal() const { return FEntries->Total(); }
    int FHidden() const { return FEntries->Hidden(); }
    // The list's sort direction (the header's).
    Qt::SortOrder ListSortOrder() const { return FListOrder; }

    // ---- Controls ----
    QComboBox* edtPath = nullptr;
    QLineEdit* edtSearch = nullptr;
    QAction* edtSearchLeft = nullptr;
    QAction* edtSearchClear = nullptr;
    QWidget* pnlNavigation = nullptr;
    TViewTree* vtFolders = nullptr;
    TViewTree* vtEntries = nullptr;
    TViewHeader* vtEntriesHeader = nullptr;
    QSplitter* Splitter1 = nullptr;
    QWidget* pnlDetails = nullptr;
    QWidget* pnlHeader = nullptr;
    QLabel* imgEntryIcon = nullptr;
    QToolButton* btnFavorite = nullptr;
    QLabel* lblDetailHeader = nullptr;
    QLabel* lblType = nullptr;
    QWidget* Panel1 = nullptr;
    QToolBar* tbSmall = nullptr;
    QScrollArea* ScrollBox1 = nullptr;
    QWidget* ScrollBoxContent = nullptr;
    QTextEdit* memComments = nullptr;
    QTimer* TimerSearch = nullptr;
    QTimer* ChangeDelay = nullptr;
    QMenu* pmGroups = nullptr;
    QMenu* pmTrashGroup = nullptr;
    QMenu* pmFavorites = nullptr;
    QMenu* pmHeader = nullptr;

    TFolderTreeModel* FolderModel() const { return FFolders; }
    TEntryListModel* EntryModel() const { return FEntries; }
    TViewImageList& imlMainSmall() { return FSmall; }
    TViewImageList& imlMainLarge() { return FLarge; }

    QAction* Action(const QString& name) const;

signals:
    // The list's selection was taken over (details, actions and status follow).
    void SelectionChanged();
    // Something that other parts of the view show changed (status bar, actions).
    void StateChanged();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void CreateControls();
    void CreateDetailsPanel();
    void CreateActions();
    void CreateMenus();
    QAction* FindCommand(const QString& name) const;
    void FillMenu(QMenu* menu, const QStringList& names);
    QAction* NewAction(const QString& name, int tag = 0);
    QAction* NewAction(const QString& name, const QString& caption, int tag = 0);

    // Tree handlers.
    void vtFoldersChange(const QModelIndex& current);
    void vtFoldersExpanding(const QModelIndex& index);
    bool vtFoldersKeyDown(QKeyEvent* e);
    void vtFoldersContextPopup(const QPoint& pos);
    void SelectFolderNode(const QModelIndex& node, bool show);
    void acBackGroupExecute();
    void acForwardGroupExecute();
    void acUpGroupExecute();
    void acGroupExecute(QAction* action);
    void acSortGroupExecute(QAction* action);
    void acSortFavExecute(bool ascending);
    void acFavoritesExecute();
    void acExitSearchExecute();
    void acSearchExecute();

    // List handlers.
    void vtEntriesHeaderClick(int column);
    void acSortByExecute(QAction* action);
    void acSortDirExecute(Qt::SortOrder order);
    bool vtEntriesKeyDown(QKeyEvent* e);
    void vtEntriesNodeDblClick(const QModelIndex& index);
    void pmHeaderPopup(const QPoint& pos);
    void ExpandGroupHeaders();
    void AfterFill();

    // Details rows.
    void AddEntryRows(TInfo2Item* entry);
    void AddTail(TInfo2Item* entry);
    void AddFieldRow(TInfo2Item* entry, int index, int kind, bool stored = false);
    void FillRemainingSpace(QWidget* memoRow);
    void UpdateFavoriteStar(const TInfo2Item* item);
    void CopyDetailValue(QWidget* button);
    void OpenDetailURL(QLabel* label);
    TInfo2Item* RowEntry(const QWidget* control) const;

    QObject* FActionOwner = nullptr;
    TPassFile* FWorkingFile = nullptr;
    TCurFile* FCurFile = nullptr;
    int FViewId = 0;
    TViewImageList FSmall{16};
    TViewImageList FLarge{32};
    TFolderTreeModel* FFolders = nullptr;
    TEntryListModel* FEntries = nullptr;
    Qt::SortOrder FListOrder = Qt::AscendingOrder;
    Qt::SortOrder FTreeOrder = Qt::AscendingOrder;
    bool FShowingFolder = false;
    int FSearchGeneration = 0;
    QHash<QString, QAction*> FActions;
    QActionGroup* FSortGroup = nullptr;
    QActionGroup* FSortDirGroup = nullptr;
    QActionGroup* FGroupGroup = nullptr;
    QActionGroup* FTreeSortGroup = nullptr;
    QActionGroup* FTreeDirGroup = nullptr;
    QList<QWidget*> FRows;
    int FCaptionWidth = 120; // the rows' shared caption width
    void FitDetailCaption(QLabel* caption);
};
