#pragma once
// One tab of the built-in browser: the web page, the address bar, and the assistant side bar with
// the entries of the open databases that belong to the page or match a search. Entries are kept
// by fingerprint (database and entry) and looked up again whenever they are used.
#include "services/flIconCatalogue.h"
#include "services/flLangTexts.h"
#include "shell/browser/flBrowserPage.h"

#include <QAbstractItemModel>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeView;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class IDatabaseView;
class TfrmBrowser;
class TInfo2Item;

// The open databases the side bar lists, in tab order: the main window's database tabs by default.
using TBrowserViewsSource = std::function<std::vector<IDatabaseView*>()>;
TBrowserViewsSource& BrowserDatabaseViews();
// The usable ones: unlocked and with a loaded database.
std::vector<IDatabaseView*> UsableBrowserDatabaseViews();

// The side bar's list: level 0 one node per database, level 1 its entries (flat).
class TSideBarModel : public QAbstractItemModel {
public:
    struct TDatabaseNode {
        QString DatabaseFingerprint;
        std::vector<QString> Entries; // fingerprints
    };
    using QAbstractItemModel::QAbstractItemModel;
    void SetNodes(std::vector<TDatabaseNode> nodes);
    const std::vector<TDatabaseNode>& Nodes() const { return FNodes; }
    int EntryCount() const;
    // The database and entry fingerprints of a node (the entry empty on a database node).
    bool NodeData(const QModelIndex& index, QString& database, QString& entry) const;
    QModelIndex EntryIndex(const QString& database, const QString& entry) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<TDatabaseNode> FNodes;
};

class TBrowserView : public QWidget, public IBrowserTab {
    Q_OBJECT
public:
    TBrowserView(QWidget* sheet, TInfo2Item* entry, TfrmBrowser* window);
    ~TBrowserView() override;

    // Components, named as the window's users know them.
    // nullptr when the web engine refuses to run here: lblNoPage then says why in its place.
    QWebEngineView* Browser = nullptr;
    QLabel* lblNoPage = nullptr;
    QSplitter* Splitter1 = nullptr;
    QWidget* pnlDetails = nullptr;
    QLabel* pnlSmallHeader = nullptr;
    QTreeView* vtEntries = nullptr;
    QWidget* Panel2 = nullptr;
    QToolBar* ToolBarNavigate3 = nullptr;
    QLineEdit* edtSearch = nullptr;
    QWidget* pnlMainToolbar = nullptr;
    QToolBar* ToolBarNavigate2 = nullptr;
    QToolButton* tbRefresh = nullptr;
    QLineEdit* cbAddress = nullptr;
    QAction* FSecurityButton = nullptr;
    QToolBar* ToolBarNavigate1 = nullptr;
    QTimer* TimerSearch = nullptr;
    QMenu* pmMainMenu = nullptr;
    QMenu* pmEntries = nullptr;
    QMenu* pmLeftButton = nullptr;
    QWidget* ParentTab = nullptr;

    QAction *acBack, *acForward, *acStop, *acRefresh, *acHome, *acGo, *acClearCookies, *acOpenURL, *acUsernameFill,
        *acPasswordFill, *acTOTPFill, *acAutocomplete, *acModifyEntry, *acUsernameCopy, *acPasswordCopy, *acTotpCopy,
        *acSideBar, *acSearch;

    // After the view went into its sheet: side bar, then the address given, else the entry's
    // address, else the home page.
    void FormShow(const QString& address = QString());
    void UpdateAssistant();
    void ListMatchingEntries() override;
    void PopulateSearchResults();
    void UpdateCommands();
    void UpdateParentCaption();
    void SetDocumentTitle(const QString& title);
    void ApplySideBar();
    void SelectCurrentEntry();
    void Navigate(const QString& address);
    void acGoExecute();
    void ClearCookiesAndData();
    // Only the active tab's shortcuts act.
    void SetActionsSuspended(bool suspended);
    bool ActionsSuspended() const { return FSuspended; }

    QWebEnginePage* Page() const;
    // A page for a tab: the page's own dialogs are not shown and count as not accepted.
    static QWebEnginePage* NewPage(QWebEngineProfile* profile, QObject* parent);
    TSideBarModel* SideBarModel() const { return FModel; }
    // The entry the view shows (looked up again; nullptr when it is gone).
    TInfo2Item* CurrentEntry(IDatabaseView** view = nullptr) const;
    bool IsNavigating() const { return FNavigating; }
    // The address of the last navigation that ended (loaded or failed).
    QUrl LastLoaded() const { return FLastLoaded; }
    // Image of the program's small list shown at the address box: 32, 35 or 64.
    int SecurityImage() const { return FSecurityImage; }
    int IconIndex() const { return FIconIndex; }
    QString IconName() const { return FIconName; }
    QString DocumentTitle() const { return FDocumentTitle; }
    // The tab text as UpdateParentCaption makes it.
    QString TabText() const;
    static QString TabTextOf(const QString& documentTitle);
    // A value inside double quotes of a script: escaped as a JSON string, every character below 32
    // and above 127 as \u, so that any value reaches the page unchanged.
    static QString JsonString(const QString& value);
    // The data of "Fill out": user, password, custom fields (password and custom entries), code.
    static QString FillOutData(const TInfo2Item& entry);
    static QString WebFieldTypeName(int fieldType);

    // IBrowserTab
    QUrl Address() const override;
    QString Origin() const override;
    void PostWebMessageAsJson(const QString& json) override;
    QString EntryFingerprint() const override { return FEntryFinger; }
    QString EntryDatabaseFingerprint() const override { return FEntryDatabase; }
    void SetCurrentEntry(const QString& entryFingerprint, const QString& databaseFingerprint) override;
    QWidget* OwnerWindow() const override;
    bool OfferToSave() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void CreateComponents();
    QAction* NewAction(const char* name, const QString& category, const QKeySequence& shortcut);
    void UpdateSecurityIcon();
    void NavigationStarting(const QUrl& url);
    void NavigationCompleted(bool success);
    void FaviconUrlChanged(const QUrl& url);
    void FaviconChanged(const QIcon& icon);
    void WalkDatabases(const std::function<bool(IDatabaseView*, TInfo2Item*)>& accept, bool selectCurrent);
    // Rights and conditions before a value leaves the entry; the entry on success.
    TInfo2Item* CheckedEntry(uint32_t right, IDatabaseView** view);
    void RunFillScript(QString& script);
    void FillCommand(int kind);
    void CopyCommand(int kind);
    void acModifyEntryExecute();
    void SearchKey(QKeyEvent* e, bool& handled);
    void UpdateEntryActions();
    void FitEntryColumns();

    TfrmBrowser* FWindow;
    TSideBarModel* FModel = nullptr;
    std::unique_ptr<IBrowserPageHandler> FHandler;
    QString FDocumentTitle;
    bool FDefaultTitle = false; // the title says "New Tab" in the language of the day
    TLangTexts siLang{QStringLiteral("TBrowserView"), &LangDispatcher()};
    bool FNavigating = false;
    bool FAbortSearch = false;
    QString FIconName;
    int FIconIndex = 0;
    bool FNavigationErrorOccurred = false;
    bool FCertErrorOccurred = false;
    bool FPageSecure = false;
    int FSecurityImage = 32;
    QUrl FAddressUrl, FLastLoaded, FCertErrorOrigin;
    QString FEntryFinger, FEntryDatabase;
    QString FEntryURL;
    bool FSuspended = false;
    bool FApplyingSideBar = false;
    // The page came made ready with a blank document, which goes from the history once the
    // first address is shown.
    bool FDropSpareHistory = false;
};
