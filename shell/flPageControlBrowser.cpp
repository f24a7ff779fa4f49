/*
 * Gives the browser's tabs one shared width in place of the width their captions need, and
 * installs that tab bar in its page control.
 */
#include "shell/flPageControlBrowser.h"

TTabControlStyleHookBrowser::TTabControlStyleHookBrowser(QWidget* parent) : TTabControlStyleHookMain(parent, true) {}

void TTabControlStyleHookBrowser::SetTabWidth(int width)
{
    if (width == FTabWidth) return;
    FTabWidth = width;
    // Setting a caption lays every tab out again from the new hints.
    if (count() > 0) setTabText(0, tabText(0));
    updateGeometry();
}

QSize TTabControlStyleHookBrowser::tabSizeHint(int index) const
{
    QSize hint = TTabControlStyleHookMain::tabSizeHint(index);
    // Only the width is replaced; the height still comes from the main hook.
    if (FTabWidth > 0) hint.setWidth(FTabWidth);
    return hint;
}

QSize TTabControlStyleHookBrowser::minimumTabSizeHint(int index) const
{
    // Without this the bar could squeeze tabs below the set width.
    if (FTabWidth > 0) return tabSizeHint(index);
    return TTabControlStyleHookMain::minimumTabSizeHint(index);
}

namespace flPageControlBrowser {
TPageControl::TPageControl(QWidget* parent) : flPageControlMain::TPageControl(parent, new TTabControlStyleHookBrowser) {}

TTabControlStyleHookBrowser* TPageControl::BrowserHook() const
{
    // The cast holds because the constructor installs this hook type.
    return static_cast<TTabControlStyleHookBrowser*>(StyleHook());
}
} // namespace flPageControlBrowser
