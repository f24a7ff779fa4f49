// "Customize Top Bar" on a bar that is never shown: adding, removing, moving past hidden
// buttons, Reset and the text-button options, each applied to the bar at once.
#include "TopBarEnv.h"
#include "services/flModalDialogs.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>

namespace {

class CustomizeTest : public TopBarTest {
protected:
    void SetUp() override
    {
        TopBarTest::SetUp();
        MakeBar();
        SetTopBarForm(Bar.get());
        Dialog = std::make_unique<TfrmCustomizeTopBar>();
        Dialog->LoadButtons(Bar->ToolBar1);
    }
    void TearDown() override
    {
        Dialog.reset();
        SetTopBarForm(nullptr);
        TopBarTest::TearDown();
    }
    int Row(const QListWidget* list, const char* caption) const
    {
        return Items(list).indexOf(QString::fromLatin1(caption));
    }
    std::unique_ptr<TfrmCustomizeTopBar> Dialog;
};

const QStringList kDefaultShown = {"Modify Password", "Username", "Password", "Custom fields", "Open URL",
                                   "Auto-complete",   "Restore",  "Lock",     "Minimize",      "Close"};

TEST_F(CustomizeTest, ListsFollowTheBarAndTheButtonsFollowTheLists)
{
    EXPECT_EQ(Items(Dialog->lbCurrent), kDefaultShown);
    EXPECT_EQ(Dialog->lbAvailable->count(), 14);
    // Hidden buttons in the bar's order (they keep the order of the form).
    EXPECT_EQ(Items(Dialog->lbAvailable).mid(0, 3),
              (QStringList{"Global Search", "Program Options", "Database Manager"}));
    EXPECT_FALSE(Dialog->btnAdd->isEnabled());
    EXPECT_FALSE(Dialog->btnRemove->isEnabled());

    // Add: the TAN button joins the shown ones at its place in the bar's order.
    Dialog->lbAvailable->setCurrentRow(Row(Dialog->lbAvailable, "TAN"));
    const int tanRow = Dialog->lbAvailable->currentRow();
    EXPECT_TRUE(Dialog->btnAdd->isEnabled());
    Dialog->btnAddClick();
    EXPECT_EQ(Shown(*Bar), Items(Dialog->lbCurrent));
    EXPECT_TRUE(TTopBarToolBar::IsShown(Bar->tbTAN));
    const int barPlace = Bar->ToolBar1->IndexOf(Bar->tbTAN);
    const int current = Dialog->lbCurrent->currentRow();
    EXPECT_EQ(Dialog->lbCurrent->currentItem()->text(), QStringLiteral("TAN"));
    for (int k = 0; k < Dialog->lbCurrent->count(); ++k) {
        const int place = Bar->ToolBar1->IndexOf(TfrmCustomizeTopBar::ItemButton(Dialog->lbCurrent->item(k)));
        EXPECT_EQ(place < barPlace, k < current) << k;
    }
    EXPECT_EQ(Dialog->lbAvailable->currentRow(), tanRow - 1) << "the item before it is selected";

    // Remove: back among the hidden buttons at its place in the bar's order.
    Dialog->btnRemoveClick();
    EXPECT_FALSE(TTopBarToolBar::IsShown(Bar->tbTAN));
    EXPECT_EQ(Items(Dialog->lbCurrent), kDefaultShown);
    EXPECT_EQ(Dialog->lbAvailable->currentItem()->text(), QStringLiteral("TAN"));
    EXPECT_EQ(Dialog->lbAvailable->currentRow(), tanRow);
    // The item before it is selected, or the last one when it was the first (the hidden TAN
    // stands before the shown buttons in the bar's order after the default load).
    EXPECT_EQ(Dialog->lbCurrent->currentRow(), current > 0 ? current - 1 : Dialog->lbCurrent->count() - 1);

    // Removing the first shown button selects the last one.
    Dialog->lbCurrent->setCurrentRow(0);
    Dialog->btnRemoveClick();
    EXPECT_EQ(Dialog->lbCurrent->currentRow(), Dialog->lbCurrent->count() - 1);
    EXPECT_EQ(Shown(*Bar), kDefaultShown.mid(1));
    // Adding the first available button selects the last one.
    Dialog->lbAvailable->setCurrentRow(0);
    Dialog->btnAddClick();
    EXPECT_EQ(Dialog->lbAvailable->currentRow(), Dialog->lbAvailable->count() - 1);
}

// The bar's order after the default load: hidden buttons first, so moves pass over hidden
// buttons between shown ones. Here the hidden Partial Password sits between Username and Password.
TEST_F(CustomizeTest, MovesPassHiddenButtons)
{
    // Put two hidden buttons between Username and Password in the bar's order.
    auto before = [this](QToolButton* b, QToolButton* target) {
        Bar->ToolBar1->MoveButton(b, Bar->ToolBar1->ButtonCount());
        Bar->ToolBar1->MoveButton(b, Bar->ToolBar1->IndexOf(target));
    };
    before(Bar->tbPartial, Bar->tbPass);
    before(Bar->tbRandom, Bar->tbPass);
    Dialog->LoadButtons(Bar->ToolBar1);
    const int user = Bar->ToolBar1->IndexOf(Bar->tbUser);
    ASSERT_EQ(Bar->ToolBar1->IndexOf(Bar->tbPass), user + 3);

    // Up: directly before the nearest shown button above it.
    Dialog->lbCurrent->setCurrentRow(Row(Dialog->lbCurrent, "Password"));
    Dialog->btnMoveUpClick();
    EXPECT_EQ(Bar->ToolBar1->IndexOf(Bar->tbPass), user);
    EXPECT_EQ(Bar->ToolBar1->IndexOf(Bar->tbUser), user + 1);
    EXPECT_EQ(Items(Dialog->lbCurrent).mid(0, 3), (QStringList{"Modify Password", "Password", "Username"}));
    EXPECT_EQ(Shown(*Bar), Items(Dialog->lbCurrent));
    EXPECT_EQ(Dialog->lbCurrent->currentRow(), 1);

    // Down: directly after the nearest shown button below it (over the two hidden ones).
    Dialog->lbCurrent->setCurrentRow(Row(Dialog->lbCurrent, "Username"));
    Dialog->btnMoveDownClick();
    EXPECT_EQ(Bar->ToolBar1->IndexOf(Bar->tbUser), Bar->ToolBar1->IndexOf(Bar->tbCustomFields) + 1);
    EXPECT_EQ(Items(Dialog->lbCurrent).mid(0, 4),
              (QStringList{"Modify Password", "Password", "Custom fields", "Username"}));
    EXPECT_EQ(Shown(*Bar), Items(Dialog->lbCurrent));

    // The ends: the first cannot go up, the last not down.
    Dialog->lbCurrent->setCurrentRow(0);
    EXPECT_FALSE(Dialog->btnMoveUp->isEnabled());
    EXPECT_TRUE(Dialog->btnMoveDown->isEnabled());
    Dialog->lbCurrent->setCurrentRow(Dialog->lbCurrent->count() - 1);
    EXPECT_TRUE(Dialog->btnMoveUp->isEnabled());
    EXPECT_FALSE(Dialog->btnMoveDown->isEnabled());
}

TEST_F(CustomizeTest, ResetRestoresTheDefaultLayoutAndTextOptions)
{
    Dialog->lbCurrent->setCurrentRow(0);
    Dialog->btnRemoveClick();
    Dialog->lbAvailable->setCurrentRow(0);
    Dialog->btnAddClick();
    Dialog->chkTopBarUserTextButton->setChecked(true);
    Dialog->chkTopBarPasswordTextButton->setChecked(true);
    Dialog->seTopBarLengthTextButton->setValue(15);
    EXPECT_TRUE(Options().TopBarUserTextButton);
    EXPECT_TRUE(Options().TopBarPasswordTextButton);
    EXPECT_EQ(Options().TopBarLengthTextButton, 15);
    EXPECT_EQ(Bar->tbUser->toolButtonStyle(), Qt::ToolButtonTextOnly) << "applied to the bar at once";
    EXPECT_EQ(Bar->acUser->text().size(), 15);

    Dialog->btnResetClick();
    EXPECT_EQ(Shown(*Bar), kDefaultShown);
    EXPECT_EQ(Items(Dialog->lbCurrent), kDefaultShown);
    EXPECT_EQ(Options().TopBarLayout, DefaultTopBarLayout());
    EXPECT_FALSE(Dialog->chkTopBarUserTextButton->isChecked());
    EXPECT_FALSE(Dialog->chkTopBarPasswordTextButton->isChecked());
    EXPECT_EQ(Dialog->seTopBarLengthTextButton->value(), 10);
    EXPECT_FALSE(Options().TopBarUserTextButton);
    EXPECT_EQ(Options().TopBarLengthTextButton, 10);
    EXPECT_EQ(Bar->tbUser->toolButtonStyle(), Qt::ToolButtonIconOnly);
}

TEST_F(CustomizeTest, LengthBoxAcceptsFourToTwenty)
{
    for (auto [typed, kept] : {std::pair{3, 4}, {4, 4}, {20, 20}, {21, 20}, {12, 12}}) {
        Dialog->seTopBarLengthTextButton->setValue(typed);
        EXPECT_EQ(Options().TopBarLengthTextButton, kept) << typed;
    }
}

// The dialog runs modally through its presenter; only Save answers true, and the changes stay
// on the bar either way.
TEST_F(CustomizeTest, OnlySaveAnswersTrue)
{
    Dialog.reset();
    int shownRows = -1;
    CustomizeTopBarPresenter() = [&](TfrmCustomizeTopBar& d) {
        shownRows = d.lbCurrent->count();
        d.lbCurrent->setCurrentRow(0);
        d.btnRemoveClick();
        return int(QDialog::Rejected);
    };
    EXPECT_FALSE(ExecuteCustomizeTopBar(Bar->ToolBar1));
    EXPECT_EQ(shownRows, kDefaultShown.size());
    EXPECT_EQ(Shown(*Bar), kDefaultShown.mid(1));
    EXPECT_EQ(ModalDialogCount(), 0);
    CustomizeTopBarPresenter() = [](TfrmCustomizeTopBar& d) {
        d.btnClose->click();
        return d.result();
    };
    EXPECT_TRUE(ExecuteCustomizeTopBar(Bar->ToolBar1));
}

// From the options without the top bar: a temporary bar that is never shown; Save stores its
// layout, and nothing of it stays.
TEST_F(TopBarTest, CustomizeFromTheOptionsUsesATemporaryBar)
{
    TfrmTopBar* seen = nullptr;
    bool shown = true, customizing = false;
    CustomizeTopBarPresenter() = [&](TfrmCustomizeTopBar& d) {
        seen = TopBarForm();
        shown = seen && seen->isVisible();
        customizing = seen && seen->Customizing;
        d.lbCurrent->setCurrentRow(d.lbCurrent->count() - 1); // Close
        d.btnRemoveClick();
        return int(QDialog::Accepted);
    };
    CustomizeTopBarFromOptions();
    ASSERT_NE(seen, nullptr);
    EXPECT_FALSE(shown);
    EXPECT_TRUE(customizing);
    EXPECT_EQ(TopBarForm(), nullptr);
    // The bar's own slots hide Close; the last slot, which no button fills, is left as it was.
    bool closeShown = true;
    for (int i = 0; i < kTopBarButtonCount - 1; ++i)
        if (Options().TopBarLayout[i].Id == tagClose) closeShown = Options().TopBarLayout[i].Visible;
    EXPECT_FALSE(closeShown);
    EXPECT_EQ(Options().TopBarLayout[kTopBarButtonCount - 1], DefaultTopBarLayout()[kTopBarButtonCount - 1]);

    // Cancelled: the stored layout stays.
    const TTopBarLayout before = Options().TopBarLayout;
    CustomizeTopBarPresenter() = [](TfrmCustomizeTopBar& d) {
        d.lbCurrent->setCurrentRow(0);
        d.btnRemoveClick();
        return int(QDialog::Rejected);
    };
    CustomizeTopBarFromOptions();
    EXPECT_EQ(Options().TopBarLayout, before);
}

} // namespace
