// The button layout of the top bar: its default order, the slot rules on loading and saving,
// and the options that lay the bar out.
#include "TopBarEnv.h"

#include "services/flIniFile.h"
#include "services/flUtilitiesForms.h"
#include "tools/flOptionsFile.h"

#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>

namespace {

const QStringList kLayoutDefaultShown = {"Modify Password", "Username", "Password", "Custom fields", "Open URL",
                                   "Auto-complete",   "Restore",  "Lock",     "Minimize",      "Close"};

// The options as the program start reads them from the file's text.
void LoadOptions(const char* text)
{
    TFLIniFile ini;
    ini.SetBytes(QByteArray(text));
    Options() = TOptionValues();
    LoadSettings(ini, Options());
}

// The options as a later start reads what this one wrote.
void SaveAndReload()
{
    TFLIniFile ini;
    SaveSettings(ini, Options());
    const QByteArray bytes = ini.Bytes();
    TFLIniFile again;
    again.SetBytes(bytes);
    Options() = TOptionValues();
    LoadSettings(again, Options());
}

TEST_F(TopBarTest, DefaultLayoutShowsTenButtonsInOrder)
{
    TfrmTopBar& bar = MakeBar();
    EXPECT_EQ(Shown(bar), kLayoutDefaultShown);
    EXPECT_EQ(bar.ToolBar1->ButtonCount(), 24);
    // Every button carries its Tag, and each Tag of 1 to 24 has exactly one button.
    for (int tag = 1; tag <= 24; ++tag) {
        QToolButton* b = bar.ButtonByTag(tag);
        ASSERT_NE(b, nullptr) << tag;
        EXPECT_EQ(b->property("Tag").toInt(), tag);
    }
    EXPECT_EQ(bar.ButtonByTag(25), nullptr) << "slot 25 names no button";
    EXPECT_EQ(bar.acLock->toolTip(), QStringLiteral("Lock Ferrolock Keep 19"));
    EXPECT_EQ(bar.acPartialPassword->toolTip(), QStringLiteral("Partial Password"));
    EXPECT_EQ(bar.windowTitle(), QStringLiteral("Top Bar"));
    // Saved from the bar (the shown buttons now after the hidden ones) and loaded again, the
    // bar shows the same buttons in the same order.
    bar.SaveToolbar();
    EXPECT_EQ(Options().TopBarLayout[0], (TTopBarButton{tagSearch, false}));
    EXPECT_EQ(Options().TopBarLayout[23], (TTopBarButton{tagClose, true}));
    EXPECT_EQ(Options().TopBarLayout[24], (TTopBarButton{tagClose, true})) << "the last slot as it was";
    TfrmTopBar again;
    EXPECT_EQ(Shown(again), kLayoutDefaultShown);
}

// The rules of the slots, each from the options file's text through the bar and back.
TEST_F(TopBarTest, SlotRulesOnLoadingAndSaving)
{
    const struct {
        const char* File;
        int Mode;
        QStringList Shown;
    } cases[] = {
        // The Database Manager button (3) stays hidden in whatever slot; what stands in slot 3 shows.
        {"[TopBar]\ni_1=3\nv_1=1\ni_3=1\nv_3=1\n", 0, QStringList{"Global Search"} + kLayoutDefaultShown},
        {"[TopBar]\nv_3=1\n", 0, kLayoutDefaultShown},
        // A button named by two slots takes the later slot's state and place; an unknown id is skipped.
        {"[TopBar]\ni_1=21\nv_1=1\ni_2=99\nv_2=1\n", 0, kLayoutDefaultShown},
        {"[TopBar]\ni_1=18\nv_1=1\ni_22=4\nv_22=1\n", 0,
         QStringList{"Restore", "Modify Password", "Username", "Password", "Custom fields", "Open URL",
                     "Auto-complete", "Save Database", "Lock", "Minimize", "Close"}},
        // Beginner mode hides the TAN button whatever the layout says.
        {"[TopBar]\nv_12=1\n", 0,
         QStringList{"Modify Password", "Username", "Password", "Custom fields", "TAN", "Open URL", "Auto-complete",
                     "Restore", "Lock", "Minimize", "Close"}},
        {"[TopBar]\nv_12=1\n[Options]\nMode=1\n", 1, kLayoutDefaultShown},
    };
    for (const auto& c : cases) {
        LoadOptions(c.File);
        EXPECT_EQ(Options().Mode, c.Mode) << c.File;
        TfrmTopBar& bar = MakeBar();
        EXPECT_EQ(Shown(bar), c.Shown) << c.File;
    }
}

// The stored last slot, as the options file holds it.
QByteArray StoredLastSlot()
{
    TFLIniFile ini;
    SaveSettings(ini, Options());
    QByteArrayList lines;
    for (const QByteArray& line : ini.Bytes().split('\n'))
        if (line.startsWith("i_25=") || line.startsWith("v_25=")) lines << line.trimmed();
    return lines.join(' ');
}

// Saving from the bar writes the slots of its 24 buttons and leaves the last slot as stored: a
// Close hidden on the bar is back at the end of the bar after the next start.
TEST_F(TopBarTest, SavingFromTheBarLeavesTheLastSlotAsItWas)
{
    const QByteArray stored = StoredLastSlot();
    EXPECT_EQ(stored, QByteArray("i_25=21 v_25=1"));
    MakeBar().SaveToolbar();
    EXPECT_EQ(StoredLastSlot(), stored) << "a save on defaults";
    {
        TfrmTopBar& bar = MakeBar();
        bar.tbClose->setVisible(false);
        bar.SaveToolbar();
    }
    EXPECT_EQ(Options().TopBarLayout[23], (TTopBarButton{tagClose, false}));
    EXPECT_EQ(StoredLastSlot(), stored);
    SaveAndReload();
    TfrmTopBar& bar = MakeBar();
    EXPECT_EQ(Shown(bar), kLayoutDefaultShown);

    // An order changed on the bar comes back in that order.
    bar.ToolBar1->MoveButton(bar.tbLock, 0);
    bar.SaveToolbar();
    SaveAndReload();
    TfrmTopBar& again = MakeBar();
    EXPECT_EQ(Shown(again), (QStringList{"Lock", "Modify Password", "Username", "Password", "Custom fields", "Open URL",
                                         "Auto-complete", "Restore", "Minimize", "Close"}));
}

// Stored values outside their ranges, as the bar uses them.
TEST_F(TopBarTest, StoredSizesOutsideTheirRangesAreClamped)
{
    const struct {
        const char* File;
        int Database, Folder, Entry, Search, GroupsHeight, GroupsWidth, TextLength;
    } cases[] = {
        {"[TopBar]\nTopBarDatabaseWidth=90\nTopBarFolderWidth=900\nTopBarPasswordWidth=100\nTopBarSearchWidth=800\n"
         "TopBarGroupsDropDownHeight=1500\nTopBarGroupsDropDownWidth=150\nTopBarLengthTextButton=3\n",
         250, 250, 100, 800, 1200, 200, 10},
        {"[TopBar]\nTopBarDatabaseWidth=801\nTopBarFolderWidth=99\nTopBarPasswordWidth=400\nTopBarSearchWidth=-5\n"
         "TopBarGroupsDropDownHeight=150\nTopBarGroupsDropDownWidth=1001\nTopBarLengthTextButton=21\n",
         250, 250, 400, 250, 200, 1000, 10},
        {"[TopBar]\nTopBarGroupsDropDownHeight=1200\nTopBarGroupsDropDownWidth=200\nTopBarLengthTextButton=4\n", 250,
         250, 250, 250, 1200, 200, 4},
        {"[TopBar]\nTopBarLengthTextButton=20\n", 250, 250, 250, 250, 480, 320, 20},
    };
    for (const auto& c : cases) {
        LoadOptions(c.File);
        TfrmTopBar& bar = MakeBar();
        EXPECT_EQ(Options().TopBarDatabaseWidth, c.Database) << c.File;
        EXPECT_EQ(Options().TopBarFolderWidth, c.Folder) << c.File;
        EXPECT_EQ(Options().TopBarPasswordWidth, c.Entry) << c.File;
        EXPECT_EQ(Options().TopBarSearchWidth, c.Search) << c.File;
        // The bar uses them as they are when it fits its screen.
        Options().LargeTopbarButtons = false;
        Options().TopBarShowCaptions = false;
        bar.resize(10, 10);
        bar.ApplyOptions();
        const int room = QGuiApplication::primaryScreen()->availableGeometry().width();
        if (bar.width() < room) {
            EXPECT_EQ(bar.cbDatabases->width(), c.Database) << c.File;
            EXPECT_EQ(bar.cbFolder->width(), c.Folder) << c.File;
        }
        EXPECT_EQ(Options().TopBarGroupsDropDownHeight, c.GroupsHeight) << c.File;
        EXPECT_EQ(Options().TopBarGroupsDropDownWidth, c.GroupsWidth) << c.File;
        EXPECT_EQ(Options().TopBarLengthTextButton, c.TextLength) << c.File;
    }
}

// A bar wider than its screen narrows its pickers evenly, none below 100, so that every shown
// button stays on the screen.
TEST_F(TopBarTest, WideBarNarrowsItsPickersToFitTheScreen)
{
    const int room = QGuiApplication::primaryScreen()->availableGeometry().width();
    // Without the captions the ten default buttons and four narrowest pickers fit the test screen.
    Options().TopBarShowCaptions = false;
    const struct {
        int Picker;
    } cases[] = {{250}, {800}, {100}};
    for (const auto& c : cases) {
        Options().TopBarDatabaseWidth = Options().TopBarFolderWidth = Options().TopBarPasswordWidth =
            Options().TopBarSearchWidth = c.Picker;
        TfrmTopBar& bar = MakeBar();
        EXPECT_LE(bar.width(), room) << c.Picker;
        for (QWidget* w : std::initializer_list<QWidget*>{bar.cbDatabases, bar.cbFolder, bar.cbEntry, bar.edtSearch}) {
            EXPECT_GE(w->width(), 100) << c.Picker;
            EXPECT_LE(w->width(), c.Picker) << c.Picker;
        }
        // Evenly: no two pickers differ by more than a pixel unless one stopped at 100.
        const int a = bar.cbDatabases->width(), b = bar.edtSearch->width();
        if (a > 100 && b > 100) {
            EXPECT_LE(std::abs(a - b), 1) << c.Picker;
        }
    }
    // With many more buttons than room the pickers stop at 100.
    for (TTopBarButton& slot : Options().TopBarLayout) slot.Visible = true;
    TfrmTopBar& full = MakeBar();
    EXPECT_EQ(full.cbDatabases->width(), 100);
    EXPECT_EQ(full.edtSearch->width(), 100);
}

// Captions, search box, icon size and transparency follow the options.
TEST_F(TopBarTest, OptionsLayTheBarOut)
{
    TfrmTopBar& bar = MakeBar();
    EXPECT_FALSE(bar.lblDatabase->isHidden());
    EXPECT_FALSE(bar.edtSearch->isHidden());
    const int largeHeight = bar.height();
    const int largeWidth = bar.width();
    EXPECT_EQ(bar.tbLock->iconSize(), QSize(dmStorage->svgMedium.Width, dmStorage->svgMedium.Width));
    EXPECT_EQ(bar.Panel1->width() + 4, bar.width()) << "the floating bar is its panel plus the padding";
    EXPECT_EQ(bar.DefaultBarHeight(), bar.height());

    Options().TopBarShowCaptions = false;
    Options().ShowSearchBox = false;
    Options().LargeTopbarButtons = false;
    Options().TopBarTransparency = 55;
    bar.ApplyOptions();
    EXPECT_TRUE(bar.lblDatabase->isHidden());
    EXPECT_TRUE(bar.lblFolder->isHidden());
    EXPECT_TRUE(bar.lblEntry->isHidden());
    EXPECT_TRUE(bar.edtSearch->isHidden());
    EXPECT_EQ(bar.tbLock->iconSize(), QSize(dmStorage->svgSmall.Width, dmStorage->svgSmall.Width));
    EXPECT_LE(bar.height(), largeHeight);
    EXPECT_LT(bar.width(), largeWidth);
    EXPECT_NEAR(bar.windowOpacity(), 200 / 255.0, 0.01);

    // The text buttons take the fixed-width caption; the others show only their images.
    Options().TopBarUserTextButton = true;
    bar.ApplyOptions();
    EXPECT_EQ(bar.tbUser->toolButtonStyle(), Qt::ToolButtonTextOnly);
    EXPECT_EQ(bar.tbPass->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_TRUE(bar.acUser->text().startsWith(QStringLiteral("<USER>")));
    EXPECT_EQ(bar.tbUser->font().family(), QStringLiteral("Courier New"));
    Options().TopBarUserTextButton = false;
    bar.ApplyOptions();
    EXPECT_EQ(bar.acUser->text(), QStringLiteral("Username"));
}

// The customize menu switches the icon size and shows which one is on.
TEST_F(TopBarTest, IconSizeFromTheCustomizeMenu)
{
    TfrmTopBar& bar = MakeBar();
    bar.pmCustomizePopup();
    EXPECT_TRUE(bar.acLargeIcons->isChecked());
    EXPECT_FALSE(bar.acSmallIcons->isChecked());
    bar.acSmallIcons->trigger();
    EXPECT_FALSE(Options().LargeTopbarButtons);
    EXPECT_EQ(bar.tbClose->iconSize().width(), dmStorage->svgSmall.Width);
    EXPECT_TRUE(bar.acSmallIcons->isChecked());
    EXPECT_FALSE(bar.acLargeIcons->isChecked());
    bar.acSmallIcons->trigger(); // again: nothing changes, the check stays
    EXPECT_TRUE(bar.acSmallIcons->isChecked());
    bar.acLargeIcons->trigger();
    EXPECT_TRUE(Options().LargeTopbarButtons);
    EXPECT_EQ(bar.tbClose->iconSize().width(), dmStorage->svgMedium.Width);
    EXPECT_EQ(bar.pmCustomize->actions().size(), 4) << "Customize, a separator, Large Icons, Small Icons";
}

// A floating bar dragged partly off the screen comes back within the screen height and the width
// of all monitors; a docked bar is left where it is.
TEST_F(TopBarTest, KeepOnScreenPullsAFloatingBarBack)
{
    // Narrow enough for the test screen.
    Options().TopBarDatabaseWidth = Options().TopBarFolderWidth = Options().TopBarPasswordWidth = 100;
    Options().ShowSearchBox = false;
    Options().TopBarShowCaptions = false;
    TfrmTopBar& bar = MakeBar();
    const int h = QGuiApplication::primaryScreen()->geometry().height();
    ASSERT_LT(bar.width(), GetTotalMonitorWidth() - 20);
    const int total = GetTotalMonitorWidth();
    const int w = bar.width(), bh = bar.height();
    const struct {
        QPoint At, Expected;
    } cases[] = {
        {{-40, -30}, {0, 0}},
        {{total - w / 2, h - bh / 2}, {total - w, h - bh}},
        {{10, 20}, {10, 20}},
        {{total, -1}, {total - w, 0}},
    };
    for (const auto& c : cases) {
        bar.move(c.At);
        bar.KeepOnScreen();
        EXPECT_EQ(bar.pos(), c.Expected) << c.At.x() << "," << c.At.y();
    }
    bar.FullScreen = true;
    bar.move(-40, -30);
    bar.KeepOnScreen();
    EXPECT_EQ(bar.pos(), QPoint(-40, -30));
}

// The panel drags a floating bar and pulls it back on release; a docked bar does not move.
TEST_F(TopBarTest, PanelDragMovesAFloatingBar)
{
    TfrmTopBar& bar = MakeBar();
    bar.move(100, 100);
    bar.Panel1MouseDown(Qt::LeftButton, QPoint(500, 500));
    EXPECT_TRUE(bar.InMove);
    bar.Panel1MouseMove(QPoint(530, 480));
    EXPECT_EQ(bar.pos(), QPoint(130, 80));
    bar.Panel1MouseMove(QPoint(300, 300));
    EXPECT_EQ(bar.pos(), QPoint(-100, -100));
    bar.Panel1MouseUp();
    EXPECT_FALSE(bar.InMove);
    EXPECT_EQ(bar.pos(), QPoint(0, 0));

    bar.Panel1MouseDown(Qt::RightButton, QPoint(10, 10));
    EXPECT_FALSE(bar.InMove) << "only the left button drags";
    bar.FullScreen = true;
    bar.Panel1MouseDown(Qt::LeftButton, QPoint(10, 10));
    bar.Panel1MouseMove(QPoint(50, 50));
    EXPECT_FALSE(bar.InMove);
    EXPECT_EQ(bar.pos(), QPoint(0, 0));
}

TEST_F(TopBarTest, ColoursFollowTheWindowOrTheOptions)
{
    TfrmTopBar& bar = MakeBar();
    EXPECT_EQ(bar.Panel1->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
    Options().DefaultColor = false;
    Options().TopBarColor1 = 0x0000FF; // red in the file's blue-green-red order
    Options().TopBarColor2 = 0xFF0000;
    bar.InitBackground();
    EXPECT_EQ(bar.Panel1->palette().color(QPalette::Window), QColor(255, 0, 0));
    EXPECT_EQ(bar.lblDatabase->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_TRUE(bar.Panel1->autoFillBackground());
}

} // namespace
