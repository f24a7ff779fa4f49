#pragma once
// The top bar: the one-row window that stands for the hidden main window in the compact mode. It
// docks across the top or bottom edge of a monitor (or floats), shows pickers for the database,
// folder and entry, a search box and a row of buttons that hand the chosen entry's fields to
// other programs and run common commands.
//
// Files: flTopBar.cpp (creation, showing, options, timers), flTopBarLayout.cpp (layout and the
// button layout), flTopBarActions.cpp (the commands), flTopBarFactory.cpp (the instance the main
// window switches to); the pickers and search live in flTopBarPickers.cpp and flTopBarPopup.*,
// the field transfer and target picking in flTopBarFields.cpp.
#include "services/flImageLists.h"
#include "services/flLangTexts.h"
#include "shell/flShellInterfaces.h"
#include "views/topbar/flAppBar.h"
#include "views/topbar/flTopBarPopup.h"

#include <QComboBox>
#include <QModelIndex>
#include <QPointer>
#include <QPoint>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class QColor;
class QPalette;
// A colour of the options file on that palette: a system colour (negative) or 0x00BBGGRR.
QColor OptionColor(int value, const QPalette& palette);

class QAction;
class QActionGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QTimer;
class QToolButton;
class QTreeView;
class QWidget;
class TInfo2Item;
class TInfo2Items;
class TPassFile;
class TTopBarPopupForm;
class TFolderTreeModel;
class TTopBarSearchModel;
class TViewImageList;
class TPointerPick;
struct TSvgImageList;
class TTopBarToolBar;


// Button Tags of the top bar (the ids of the layout slots).
enum TTopBarButtonTag : int {
    tagSearch = 1,
    tagOptions = 2,
    tagOpen = 3,
    tagSave = 4,
    tagNewPassword = 5,
    tagModify = 6,
    tagUser = 7,
    tagPass = 8,
    tagTAN = 9,
    tagPartial = 10,
    tagCustomFields = 11,
    tagInsertData = 12,
    tagSuggest = 13,
    tagOpenURL = 14,
    tagRandom = 15,
    tagURL = 16,
    tagAutocomplete = 17,
    tagRestore = 18,
    tagLock = 19,
    tagMinimize = 20,
    tagClose = 21,
    tagFavorites = 22,
    tagTOTP = 23,
    tagGlobalFields = 24,
    // A slot without a button.
    tagNone = 25,
};

class TfrmTopBar : public TAppDeskBar {
    Q_OBJECT
public:
    // Registered with the desktop and docked only when asked (the main window's switch); the plain
    // form (no owner) serves the customisation from the options and never docks.
    TfrmTopBar(QWidget* AOwner, bool AsAppBar);
    explicit TfrmTopBar(QWidget* AOwner = nullptr);
    ~TfrmTopBar() override;

    // ---- Controls ----
    QWidget* Panel1 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* lblDatabase = nullptr;
    TComboBoxEx* cbDatabases = nullptr;
    QLabel* lblFolder = nullptr;
    TComboBoxEx* cbFolder = nullptr;
    QLabel* lblEntry = nullptr;
    TComboBoxEx* cbEntry = nullptr;
    QLineEdit* edtSearch = nullptr;
    QAction* edtSearchRightButton = nullptr;
    TTopBarToolBar* ToolBar1 = nullptr;
    // Outside the panel: the trees the drop-downs host, and the button that only takes the focus.
    QTreeView* vtFolders = nullptr;
    QTreeView* vtSearch = nullptr;
    QToolButton* btnDummy = nullptr;
    QTimer* RefreshTimer = nullptr;
    QTimer* DragDetectTimer = nullptr;
    QMenu* pmFavorites = nullptr;
    QMenu* pmCustomFields = nullptr;
    QMenu* pmGlobalFields = nullptr;
    QMenu* pmTANs = nullptr;
    QMenu* pmCustomize = nullptr;

    // The buttons of ToolBar1, by Tag (24; the Tag is also the property "Tag").
    QToolButton *tbSearch = nullptr, *tbOptions = nullptr, *tbOpen = nullptr, *tbSave = nullptr,
                *tbNewPassword = nullptr, *tbModify = nullptr, *tbGlobalFields = nullptr, *tbFavorites = nullptr,
                *tbUser = nullptr, *tbPass = nullptr, *tbCustomFields = nullptr, *tbTAN = nullptr, *tbURL = nullptr,
                *tbPartial = nullptr, *tbInsertData = nullptr, *tbSuggest = nullptr, *tbOpenURL = nullptr,
                *tbRandom = nullptr, *tbAutocomlte = nullptr, *tbTOTP = nullptr, *tbRestore = nullptr,
                *tbLock = nullptr, *tbMinimize = nullptr, *tbClose = nullptr;

    // ---- ActionList1 ----
    QAction *acSearch = nullptr, *acOptions = nullptr, *acOpenList = nullptr, *acSaveList = nullptr,
            *acNewPassword = nullptr, *acModifyPassword = nullptr, *acUser = nullptr, *acPassword = nullptr,
            *acCopyURL = nullptr, *acPartialPassword = nullptr, *acInsertData = nullptr, *acOpenURL = nullptr,
            *acRandom = nullptr, *acAutocomplete = nullptr, *acTOTP = nullptr, *acRestore = nullptr,
            *acLock = nullptr, *acMinimize = nullptr, *acClose = nullptr, *acSmallIcons = nullptr,
            *acLargeIcons = nullptr, *acCustomize = nullptr, *acCopyTAN = nullptr, *acEditActiveTAN = nullptr,
            *acMarkTANasUsed = nullptr;
    // The form's texts by identifier ("IDS_1", "IDS_2", "ID_User", "ID_Pass", "ID_CardHolder",
    // "ID_CardNumber").
    TLangTexts& Texts() { return siLang; }
    // Each button and action carries its image index in the property "ImageIndex".
    // The actions by name ("acLock"); null when there is none.
    QAction* Action(const QString& name) const;
    // The button of a Tag; null when none.
    QToolButton* ButtonByTag(int tag) const;

    // ---- The window (flTopBar.cpp) ----
    void InitTopBar(TPassFile* APassFile);
    void ApplyOptions();
    void InitBackground();
    bool FormStorageActive() const { return FFormStorageActive; }
    void SetFormStorageActive(bool value);
    // Keeps a floating bar on the screen (nothing for a docked one).
    void KeepOnScreen();

    // ---- The button layout (flTopBarLayout.cpp) ----
    void LoadToolbar();
    void SaveToolbar();
    void ResetToolbar();

    // ---- Event handlers ----
    void FormCreate();
    void FormShow();
    void FormHide();
    void FormActivate();
    void FormDeactivate();
    bool FormCloseQuery();
    void FormDestroy();
    void FormAfterMonitorDpiChanged();
    void Panel1MouseDown(Qt::MouseButton button, const QPoint& pos);
    void Panel1MouseMove(const QPoint& pos);
    void Panel1MouseUp();
    void RefreshTimerTimer();
    void pmCustomizePopup();
    // A change of the display settings (docked bar only).
    void WMDisplayChange() override;

    // ---- Commands (flTopBarActions.cpp) ----
    void spbRestoreClick();
    void acLockExecute();
    void acOpenListExecute();
    void acSaveListExecute();
    void acNewPasswordExecute();
    void acModifyPasswordExecute();
    void acOptionsExecute();
    void tbSearchClick();
    void acMinimizeExecute();
    void tbCloseClick();
    void acLargeIconsExecute();
    void acSmallIconsExecute();
    void acCustomizeExecute();

    // ---- Fields (in declaration order) ----
    bool FullScreen = false;
    bool FDragging = false;
    QRect FDragRect;
    uint32_t FDragStartTick = 0;
    bool FDragStarted = false;
    bool FMustMinimize = false;
    bool FFirstTime = true;
    TInfo2Items* FCollection = nullptr;
    bool FLoading = false;
    bool FFormStorageActive = false;
    TInfo2Item* FSelectedItem = nullptr;
    QString FSelectedText;
    TTopBarPopupForm* FFolderForm = nullptr;
    TTopBarPopupForm* FSearchForm = nullptr;
    bool InMove = false;
    int startX = 0;
    int startY = 0;
    bool Customizing = false;
    TPassFile* WorkingFile = nullptr;

    // ---- Pickers, drop-downs and search ----
    // Called from FormCreate after the controls exist: models and signals of the pickers.
    void InitPickers();
    // The bar's database goes (its view locks, closes or reads it anew): nothing of it stays.
    void DatabaseGoes(TPassFile* database);
    // Its view read the database anew in place of the one that went: the pickers show it.
    void DatabaseReadAgain(TPassFile* database);
    void InitTrees();
    void FillDatabases();
    void cbEntryChange();
    // Selects the view's database in cbDatabases and switches to it (the main window's tab change).
    void SelectView(IDatabaseView* AView);
    // Closes a visible search drop-down (posted close).
    void CloseSearchDropDown();
    void cbDatabasesChange(bool AFromCombo = false);
    void cbDatabasesSelect();
    TInfo2Item* SelectedItem() const { return FSelectedItem; }
    TInfo2Items* SelectedCollection() const { return FCollection; }
    void PopulateEntries(TInfo2Items* ACollection);
    void DoLocateInfoItem(TInfo2Item* AItem);
    void SelectItem(const QString& AGroupFingerPrint, const QString& AItemFingerPrint);
    void SelectFavorites();
    void UpdateSelectedFolder();
    void DeleteEntry(TInfo2Item* AInfoItem);
    // Changes of the bar's database reported to its view: an entry's caption, a folder's name, or
    // folders whose content changed (the trees are built again).
    void EntryChanged(TInfo2Item* AItem);
    void FolderChanged();
    void DeleteFolderNode(TInfo2Items* ACollection);
    void ShowFolderEntries(const QModelIndex& ANode);
    void PopulateFavorites();
    void PopulateTypes(int AInfoClass);
    void PopulateCategories(const QString& ACategory);
    void PopulateSearchResults();
    QModelIndex FindNodeByData(const TInfo2Items* AData) const;
    QModelIndex FindFolderNode(const TInfo2Items* ACollection) const;
    int FindEntryIndex(const TInfo2Item* AInfoItem) const;
    void AdjustComboWidth(TComboBoxEx* ACombo);
    void ShowFolderDropDown();
    void CreateSearchDropDown();
    void FocusFolderPicker();
    void FavoriteMenuClick(TInfo2Item* AItem);
    // Ascending by the sort column the view keeps for its list mode.
    int CompareEntriesForList(const TInfo2Item* A, const TInfo2Item* B) const;
    void cbEntryDropDown();
    // Key handlers: true when the key was consumed.
    bool cbFolderKeyDown(int key);
    bool edtSearchKeyDown(int key);
    bool vtFoldersKeyUp(int key);
    void edtSearchChange();
    void edtSearchRightButtonClick();
    void vtFoldersNodeClick(const QModelIndex& ANode);
    void vtSearchClick();
    void pmFavoritesPopup();
    // The selected folder node (invalid: none); makes a node the only selected one.
    QModelIndex SelectedFolderNode() const;
    void SelectFolderNode(const QModelIndex& ANode);
    // The view of a database item; null for a server database not open yet.
    IDatabaseView* DatabaseItemView(int index) const;
    // Makes the item of the bar's own database the selected one in cbDatabases.
    void SelectWorkingDatabaseItem();
    TFolderTreeModel* FFolderModel = nullptr;
    TTopBarSearchModel* FSearchModel = nullptr;
    const TViewImageList* FImages = nullptr;
    // The view of each cbDatabases item (null: a server database not open yet).
    std::vector<QPointer<QWidget>> FDatabaseViews;
    // Sorts and lists entries in cbEntry (the first one selected when asked).
    void FillEntries(std::vector<TInfo2Item*> AItems, bool ASelectFirst);

    // ---- Field transfer and target picking ----
    // Called from FormCreate after the controls exist: handlers of the field buttons and menus.
    void InitFieldTransfer();
    void UpdateButtons();
    QString FitTextButtonCaption(const QString& AText) const;
    void DataMouseDown(QToolButton* AButton, Qt::MouseButton AMouseButton);
    void DataMouseMove();
    void DataMouseUp(QToolButton* AButton);
    void DragDetectTimerTimer();
    void tbSuggestMouseDown();
    void tbSuggestMouseUp();
    void acAutocompleteExecute();
    void acInsertDataExecute();
    void acCopyTANExecute();
    void acEditActiveTANExecute();
    void acMarkTANasUsedExecute();
    void miTANClick(int AIndex);
    void pmTANsPopup();
    void UpdateTANMenu();
    // The texts set by code (captions kept for text buttons, state-dependent hints and items).
    void UpdateTexts();
    void LanguageChanged();
    void pmCustomFieldsPopup();
    void pmGlobalFieldsPopup();
    // A custom field of the entry or a global field of the database (AGlobal), by its index;
    // with AShift the value waits for a click into the target window.
    void FieldMenuClick(bool AGlobal, int AIndex, bool AShift);
    void acRandomExecute();
    void acPartialPasswordExecute();
    void tbOpenURLClick();
    // Selects the entry that belongs to a window by its title.
    void ProcessSuggest(uint32_t ATargetWindow);
    // The picking click (screen point) and the end of a pick.
    void WMLButtonDown(const QPoint& APoint);
    void WMCaptureChanged();
    // Process-wide pick flags (at most one of the first four is set).
    static inline bool PickAutoComplete = false;
    static inline bool PickSuggest = false;
    static inline bool PickField = false;
    static inline bool PickInsertData = false;
    static inline bool SuggestPressed = false;
    QMenu* miActiveTAN = nullptr;
    // The pointer grab of the pick modes (the next left click anywhere).
    TPointerPick* FPointerPick = nullptr;
    QToolButton* FDragButton = nullptr;
    int FDragImageIndex = -1;

private:
    void StartPick(bool& AFlag, QToolButton* AImageButton);
    void BringToFront();
    // Runs a command; a failure other than the silent abort is shown.
    void RunFieldCommand(const std::function<void()>& ACommand);
    // The image list the tool bar shows (medium or small).
    const TSvgImageList* ToolBarImages() const;

public:

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void CreateControls();
    void CreateActions();
    void CreateButtons();
    // Shows an exception of FormCreate or FormShow as the Part's failure box.
    void ShowFormError(const QString& message);
    // acLargeIcons and acSmallIcons.
    void SetLargeIcons(bool large);
    // Runs FormAfterMonitorDpiChanged when the bar's monitor or its scale changes.
    void WatchMonitorDpi();
    qreal FMonitorDpi = 0;
    // Narrows the pickers of a bar wider than its monitor.
    void FitPickersToScreen();
    // Scale of the bar to the main window (current ÷ main-window pixels per inch).
    int ScaleToMain(int value) const;
    TLangTexts siLang{QStringLiteral("frmTopBar"), &LangDispatcher()};
};

// The tool bar of the top bar: the buttons in their order, each shown or hidden; the order of
// the visible buttons is the order on the bar.
class TTopBarToolBar : public QWidget {
    Q_OBJECT
public:
    explicit TTopBarToolBar(QWidget* parent);
    int ButtonCount() const { return int(FButtons.size()); }
    QToolButton* Button(int index) const { return FButtons.at(index); }
    int IndexOf(const QToolButton* button) const { return int(FButtons.indexOf(const_cast<QToolButton*>(button))); }
    void AddButton(QToolButton* button);
    // Takes the button out of the order and puts it at index (clamped to 0..count).
    void MoveButton(QToolButton* button, int index);
    // Shown on the bar (also while the bar itself is not on screen).
    static bool IsShown(const QToolButton* button);
    // Lays the buttons out again in their order.
    void Relayout();
    // Height of the buttons (the tallest image + frame), width of an image button.
    int ButtonHeight() const;
    QList<QToolButton*> VisibleButtons() const;

private:
    QList<QToolButton*> FButtons;
};

// Whether an automation client is connected (Close then ends the client without minimizing);
// the automation service answers unless a test sets it.
std::function<bool()>& TopBarAutomationProbe();

// The registration of the top bar for the main window's switch (apps call it at start).
void RegisterTopBar();

// The one top bar while it exists (the main window's, or the temporary one of the options'
// customisation); null otherwise.
TfrmTopBar* TopBarForm();
void SetTopBarForm(TfrmTopBar* bar);
