#pragma once
// The built-in browser's page tabs: the main window's close buttons on every tab, the first one
// too. A click sends WM_CLOSE_TAB with the tab's index to the browser window; there index 0 is
// the first page, so the window must not read it as "the active tab" for these requests.
#include "shell/flPageControlMain.h"

class TTabControlStyleHookBrowser : public TTabControlStyleHookMain {
public:
    explicit TTabControlStyleHookBrowser(QWidget* parent = nullptr);
    // Every tab this wide (the window shares its width among the tabs); 0: as the caption needs.
    void SetTabWidth(int width);

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;

private:
    int FTabWidth = 0;
};

namespace flPageControlBrowser {
// The browser window's page control: its tabs are drawn by the browser hook.
class TPageControl : public flPageControlMain::TPageControl {
public:
    explicit TPageControl(QWidget* parent = nullptr);
    TTabControlStyleHookBrowser* BrowserHook() const;
};
} // namespace flPageControlBrowser
