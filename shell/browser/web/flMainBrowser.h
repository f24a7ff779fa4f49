#pragma once
// The built-in browser window: one top-level window per run with one tab per web page, created on
// first demand and freed when the user closes it. Its four settings live in section "Browser" of
// the options file and are shared by all tabs.
#include "services/flLangTexts.h"

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QPair>
#include <QString>
#include <QWidget>

class QAction;
class QLabel;
class QToolButton;
class QWebEnginePage;
class QWebEngineProfile;
class TBrowserView;
class TInfo2Item;
class TSvgImage;
namespace flPageControlBrowser {
class TPageControl;
}

struct TBrowserSettings {
    bool ShowSideBar = true;
    int SideBarWidth = 360; // at 96 dots per inch
    QString HomePage = QStringLiteral("about:blank");
    bool OfferToSave = true;
};

class TfrmBrowser : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmBrowser(QWidget* parent = nullptr);
    ~TfrmBrowser() override;

    flPageControlBrowser::TPageControl* PageControl1 = nullptr;
    QWidget* TitleBarPanel1 = nullptr;
    QToolButton* FNewTabButtonItem = nullptr;
    QAction* acNewTab = nullptr;
    QAction* acOfferToSave = nullptr;
    QAction* acGeneratePassword = nullptr;

    // A tab for the entry (nullptr: none). A tab opened for an address goes there at once instead
    // of loading the home page first.
    QWidget* InitializeTab(TInfo2Item* entry, const QString& address = QString());
    void CloseFrame(TBrowserView* view);
    QWidget* FindTabByEntry(TInfo2Item* entry) const;
    TBrowserView* ViewOfTab(int index) const;
    int TabCount() const;
    void PageControl1Change();
    // Makes the tab the active one and runs the page-change handling once.
    void SetActiveTab(QWidget* sheet);
    void acNewTabExecute();
    void acOfferToSaveExecute();
    void acGeneratePasswordExecute();

    // The tab icons by site name; image 0 is the program's icon under the empty name.
    int FindImage(const QString& name) const;
    int AddImage(const QString& name, const QIcon& icon);
    QIcon Image(int index) const;
    int ImageCount() const { return int(FImages.size()); }

    // The profile every tab browses with (cookies and site data shared by all tabs and runs);
    // nullptr when the engine refuses to run here.
    QWebEngineProfile* Profile() const;
    // Why the web engine refuses to run in this process (its tabs then show this text instead of
    // a page); empty when it runs.
    QString EngineRefusal() const { return FEngineRefusal; }
    // A page made ready for the next tab while the window was idle (its process started), or
    // nullptr; the caller owns it. A new one is made ready when the next page has been shown.
    QWebEnginePage* TakeSparePage();
    void PrepareSparePageLater();
    // The page the next tab would take (nullptr while none is ready); the window keeps it.
    QWebEnginePage* ReadySparePage() const;

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    TLangTexts siLang{QStringLiteral("TfrmBrowser"), &LangDispatcher()};
    void FormCreate();
    void InitTitleBar();
    void UpdateTabWidth();
    void PrepareSparePage();
    QList<QPair<QString, QIcon>> FImages;
    QWebEnginePage* FSparePage = nullptr;
    bool FSparePending = false;
    QLabel* FCaptionLabel = nullptr;
    TSvgImage* FSVGImage = nullptr;
    bool FPlacementRestored = false;
    QString FEngineRefusal;
};

namespace flMainBrowser {
// The unit's state for the whole run.
TBrowserSettings& BrowserSettings();
void LoadBrowserSettings();
void SaveBrowserSettings();
TfrmBrowser* BrowserWindow();
TBrowserView* ActiveBrowserView();
void SetActiveBrowserView(TBrowserView* view);

void ShowBrowser(TInfo2Item* entry);
void OpenBrowserUri(const QString& address);
void UpdateBrowserAssistant();
void CloseBrowserWindow();

// The window caption of a tab text.
QString WindowCaption(const QString& tabText);
} // namespace flMainBrowser
