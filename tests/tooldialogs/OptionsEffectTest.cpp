// Options changed in the dialog take effect where the program reads them: the database view's
// expired entries, quick-search delay and folder search depth, the default expiry of new
// entries, and the theme.
#include "OptionsTestEnv.h"

#include "../support/FileBytes.h"
#include "../tools/ModalHelper.h"
#include "../views/ViewFixture.h"
#include "model/flModelUtils.h"
#include "platform/flDateTime.h"
#include "services/flTheme.h"
#include "services/flUtilitiesClipboard.h"
#include "shell/flMainFrameClipboard.h"
#include "views/flMainViewDisplay.h"
#include "views/topbar/flTopBar.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTimer>

namespace {

// Each test changes options through the dialog's controls and then looks at the part of the
// program that reads them. Most use Ok, which loads and saves a form without showing it; the theme
// and top-bar tests open the real modal dialog and click its button. SetUp builds a database
// display over the fixture's data for the view tests. Options, theme, clipboard hooks and
// registrations are shared by the whole process, so tests put back what they replace.
class OptionsEffect : public OptionsTest {
protected:
    void SetUp() override
    {
        OptionsTest::SetUp();
        viewtest::LoadSharedTextsForTests();
        Options().GroupMode = 0;
        D = std::make_unique<TMainViewDisplay>();
        D->resize(1200, 800);
        D->SetDatabase(F->Db.get(), &Cur);
        D->LoadImageLists();
        D->BuildTree();
    }
    void TearDown() override
    {
        // The display goes first, while the database and options it works with still exist.
        D.reset();
        // The theme belongs to the whole application, so a dark one would carry over into the next
        // test.
        ApplyTheme(0);
        OptionsTest::TearDown();
    }
    // Sets controls and presses OK.
    void Ok(const std::function<void(TfrmOptions&)>& set)
    {
        // Loading first fills the controls from the current options, so saving changes just what
        // the callback set.
        TfrmOptions form;
        form.LoadFromSettings();
        set(form);
        form.SaveToSettings();
    }
    QStringList Listed()
    {
        QStringList names;
        // Returning true keeps the walk going to the next row. Rows without an item are skipped.
        D->EntryModel()->Walk([&](const QModelIndex& index) {
            if (const TInfo2Item* item = D->EntryModel()->ItemAt(index)) names << item->ID();
            return true;
        });
        return names;
    }
    // Declared before D because members are destroyed in reverse order: the display receives a
    // plain pointer to this database and must not outlive it.
    std::unique_ptr<viewtest::TFixtureDb> F = viewtest::BuildFixture();
    TCurFile Cur;
    std::unique_ptr<TMainViewDisplay> D;
};

} // namespace

TEST_F(OptionsEffect, HideExpiredList)
{
    D->SelectItem("", "");
    ASSERT_TRUE(Listed().contains(QStringLiteral("Old")));
    Ok([](TfrmOptions& f) { f.chkHideExpiredList->setChecked(true); });
    // Selecting again fills the list under the new option. The earlier check that "Old" was listed
    // shows that the option is what removed it.
    D->SelectItem("", "");
    EXPECT_FALSE(Listed().contains(QStringLiteral("Old")));
    EXPECT_TRUE(Listed().contains(QStringLiteral("Mail")));
}

TEST_F(OptionsEffect, SearchDelay)
{
    Ok([](TfrmOptions& f) {
        f.chkSearchDelay->setChecked(true);
        f.seSearchDelay->setValue(700);
    });
    D->edtSearch->setText(QStringLiteral("Deep"));
    D->edtSearchChange(D->edtSearch);
    EXPECT_TRUE(D->TimerSearch->isActive());
    EXPECT_EQ(D->TimerSearch->interval(), 700);
    // Stopped by hand so that no search runs and the timer is idle before the second half, which
    // expects it to stay idle.
    D->TimerSearch->stop();
    // Off: typing alone starts no search.
    Ok([](TfrmOptions& f) { f.chkSearchDelay->setChecked(false); });
    D->edtSearch->setText(QStringLiteral("Mail"));
    D->edtSearchChange(D->edtSearch);
    EXPECT_FALSE(D->TimerSearch->isActive());
}

TEST_F(OptionsEffect, DepthLimitedSearch)
{
    // Found without a limit, so the failed search below is due to the depth of 1, which still
    // reaches "Work".
    ASSERT_TRUE(D->vtFolders->OnIncrementalSearch(QStringLiteral("Projects")).isValid());
    Ok([](TfrmOptions& f) {
        f.chkDepthLimitedSearch->setChecked(true);
        f.seDepthLimitedSearch->setValue(1);
    });
    EXPECT_FALSE(D->vtFolders->OnIncrementalSearch(QStringLiteral("Projects")).isValid());
    EXPECT_TRUE(D->vtFolders->OnIncrementalSearch(QStringLiteral("Work")).isValid());
}

TEST_F(OptionsEffect, ExpiryModeOfNewEntries)
{
    Ok([](TfrmOptions& f) { f.cbExpiration->setCurrentIndex(3); }); // 1 week
    EXPECT_EQ(DefaultExpiryDate(), DefaultExpiryDate(fl::Date(), 3));
    // If both modes gave the same date, the check above would pass even with the choice ignored.
    EXPECT_NE(DefaultExpiryDate(fl::Date(), 3), DefaultExpiryDate(fl::Date(), 0));
}

TEST_F(OptionsEffect, DarkTheme)
{
    // Starts from a theme checked to be light, so the dark style at the end can come only from the
    // dialog.
    ApplyTheme(1);
    ASSERT_FALSE(DarkStyle());
    RegisterOptionsDialog();
    TfrmMain frm;
    // Arranged before the trigger, because the action does not return until the modal dialog is
    // closed.
    WhenModalOf<TfrmOptions>([](TfrmOptions* f) {
        f->cbTheme->setCurrentIndex(2);
        f->OkBitBtn->click();
    });
    frm.Action(QStringLiteral("acOptions"))->trigger();
    UnregisterOptionsDialog();
    EXPECT_TRUE(DarkStyle());
    // Gray values run from 0 to 255, so below 128 the window colour itself is dark, not just the
    // flag.
    EXPECT_LT(qGray(QApplication::palette().color(QPalette::Window).rgb()), 128);
    EXPECT_TRUE(QString::fromUtf8(ReadAll(OptionsIniFile()->FileName())).contains(QStringLiteral("ColorTheme=2")));
}

// The next copy is cleared after the time picked in the dialog (the clearing timer fires by hand).
TEST_F(OptionsEffect, ClipboardClearingTime)
{
    uint32_t tick = 100000;
    ResetCopyAttempts();
    // The hook refers to the local tick, so the hooks must be replaced before this test returns.
    ClipboardCopyHooks().Tick = [&tick] { return tick; };
    ClipboardCopyHooks().Notification = [](const QString&) {};
    ClipboardCopyHooks().Sound = [] {};
    TTaskDialog::SetPresenter([](TTaskDialog&) { return int(mrOk); });
    Ok([](TfrmOptions& f) {
        f.chkDelFromClip->setChecked(true);
        // One minute 15 seconds is stored as 75 seconds, and the timer then runs for 75000
        // milliseconds.
        f.dtDeleteClipbroad->setTime(QTime(0, 1, 15));
    });
    EXPECT_EQ(Options().ClipDel, 75);
    F->Mail->SetPass(QStringLiteral("pa55-word"));
    CopyFieldToClipboard(F->Mail, cfkPassword, QString());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("pa55-word"));
    ASSERT_TRUE(ClipboardTimer()->isActive());
    EXPECT_EQ(ClipboardTimer()->interval(), 75000);
    ClipboardTimerTimer();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
    ClearClipboardOnExit();
    ClipboardCopyHooks() = TClipboardCopyHooks();
    ResetCopyAttempts();
}

// A top-bar option reaches the bar on the screen when the dialog closes with OK.
TEST_F(OptionsEffect, TopBarOptionOnAShownBar)
{
    RegisterTopBar();
    RegisterOptionsDialog();
    {
        TfrmMain frm;
        frm.TopBarMode();
        TfrmTopBar* bar = TopBarForm();
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(bar->isVisible());
        // Visible before the change, so its absence afterwards is the work of the option.
        ASSERT_TRUE(bar->edtSearch->isVisible());
        WhenModalOf<TfrmOptions>([](TfrmOptions* f) {
            f->chkShowSearchBox->setChecked(false);
            f->chkShowBarCaptions->setChecked(false);
            f->OkBitBtn->click();
        });
        // Returns true after the handler above has clicked OK. The bar is then checked without
        // being rebuilt by the test.
        ASSERT_TRUE(ExecuteOptions(3));
        EXPECT_FALSE(bar->edtSearch->isVisible());
        EXPECT_FALSE(bar->lblDatabase->isVisible());
        frm.FreeTopBar();
    }
    UnregisterOptionsDialog();
    // The factory and the active flag are global and would otherwise reach later tests.
    SetTopBarFactory({});
    TopBarActive = false;
}
