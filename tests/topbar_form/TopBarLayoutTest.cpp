// The button layout of the top bar: its default order, the slot rules on loading and saving,
// and the options that lay the bar out.
#include "TopBarEnv.h"

#include <QAction>

namespace {

const QStringList kDefaultShown = {"Modify Password", "Username", "Password", "Custom fields", "Open URL",
                                   "Auto-complete",   "Restore",  "Lock",     "Minimize",      "Close"};

TEST_F(TopBarTest, DefaultLayoutShowsTenButtonsInOrder)
{
    TfrmTopBar& bar = MakeBar();
    EXPECT_EQ(Shown(bar), kDefaultShown);
    EXPECT_EQ(bar.ToolBar1->ButtonCount(), 24);
}
} // namespace
