#include "shell/flPageControlBrowser.h"

TTabControlStyleHookBrowser::TTabControlStyleHookBrowser(QWidget* parent) : TTabControlStyleHookMain(parent, true) {}

namespace flPageControlBrowser {
TPageControl::TPageControl(QWidget* parent) : flPageControlMain::TPageControl(parent, new TTabControlStyleHookBrowser) {}
} // namespace flPageControlBrowser
