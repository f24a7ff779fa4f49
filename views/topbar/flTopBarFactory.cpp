// The top bar as the main window's switch makes, shows, hides and frees it.
#include "views/topbar/flTopBar.h"

#include "shell/flMainFrame.h"

#include <QPointer>
#include <QTimer>

namespace {

// Owns the bar through a QPointer because Qt may destroy the bar first, for instance along with
// its parent. The calls then do nothing and Widget() returns null.
class TTopBarHandle final : public ITopBar {
public:
    explicit TTopBarHandle(bool asAppBar) : FBar(new TfrmTopBar(MainWindow(), asAppBar)) { SetTopBarForm(FBar); }
    ~TTopBarHandle() override
    {
        // Unregisters only its own bar, so a bar registered since by another handle stays in
        // place.
        if (TopBarForm() == FBar) SetTopBarForm(nullptr);
        delete FBar.data();
    }
    QWidget* Widget() override { return FBar; }
    void InitializeMonitor(int AMonitor) override
    {
        if (FBar) FBar->InitializeMonitor(AMonitor);
    }
    void InitTopBar(IDatabaseView* view) override
    {
        // A missing or not yet loaded view passes a null database to the bar.
        if (FBar) FBar->InitTopBar(view && view->IsLoaded() ? view->Database() : nullptr);
    }
    void ShowBar() override
    {
        if (!FBar) return;
        FBar->show();
        FBar->raise();
        FBar->activateWindow();
    }
    void HideBar() override
    {
        if (FBar) FBar->hide();
    }
    void SelectView(IDatabaseView* view) override
    {
        if (FBar) FBar->SelectView(view);
    }
    void SetRefreshPaused(bool paused) override
    {
        if (!FBar) return;
        // Calling start() on a running timer begins its interval anew.
        if (paused) FBar->RefreshTimer->stop();
        else FBar->RefreshTimer->start();
    }
    void DeleteEntry(TInfo2Item* AInfoItem) override
    {
        if (FBar) FBar->DeleteEntry(AInfoItem);
    }
    void DeleteFolderNode(TInfo2Items* ACollection) override
    {
        if (FBar) FBar->DeleteFolderNode(ACollection);
    }

private:
    QPointer<TfrmTopBar> FBar;
};

} // namespace

void RegisterTopBar()
{
    // Only registers the maker; a bar is created at each call of it, and the caller owns the
    // returned handle.
    SetTopBarFactory([](bool asAppBar) -> std::unique_ptr<ITopBar> { return std::make_unique<TTopBarHandle>(asAppBar); });
}
