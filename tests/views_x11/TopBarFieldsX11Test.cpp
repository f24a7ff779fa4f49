// The top bar hands fields to a sign-in form of another process on a real X server: a field
// button dragged onto it types the value, a Shift-click on a custom field followed by a click
// into the form types the field, and Suggest picks the entry of a window by its title. The view's
// pick (F6, then a click into the form) under a window manager that switches in steps.
#include "../views/ViewTestEnv.h"

#include "model/flFields.h"
#include "platform/flWait.h"
#include "platform/flX11Windows.h"
#include "shell/flMainFrameClipboard.h"
#include "views/flMainViewAutoComplete.h"
#include "views/flViewPointerPick.h"
#include "views/topbar/flTopBar.h"
#include "views/topbar/flTopBarDrag.h"

#include "platform/flX11Foreground.h"
#include "shell/autotype/AutoCompleteModeUnit.h"

#include "../support/ActivateWindow.h"
#include "../support/AutoTypeTargetForm.h"
#include "../support/FakeWindowManager.h"
#include "../support/FakeKeyboard.h"
#include "../support/FakeMouse.h"
#include "../support/PumpEvents.h"

#include <QCursor>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QToolButton>
#include <QWindow>

namespace {

// Longer than the 48 characters a title is searched by.
const QString kLongTitle = QStringLiteral("Quarterly planning board for the northern region - Sign in");

// A view of a fresh database on a real X server with one entry to type from.
class X11EntryViewTest : public ViewTest {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("XDG_SESSION_TYPE");
        ViewTest::SetUp();
        ResetCopyAttempts();
    }
    // Opens FILE and adds the entry ID (fingerprint FINGERPRINT) with its user name and password.
    TInfo2Item* OpenWithEntry(const QString& file, const QString& id, const QString& fingerPrint,
                              const QString& login, const QString& pass)
    {
        const QString path = Write({file, atPasswordOnly, QStringLiteral("pw"), false, 0});
        Main().OpenFileObject(LocalRecord(path));
        Login(QStringLiteral("pw"));
        Pump();
        if (!View()) return nullptr;
        TInfo2Item* entry = View()->WorkingFile()->Passwords().AddEntry(icPassword);
        entry->SetID(id);
        entry->SetFingerPrint(fingerPrint);
        entry->SetLogin(login);
        entry->SetPass(pass);
        return entry;
    }
};

class TopBarFieldsX11 : public X11EntryViewTest {
protected:
    void SetUp() override
    {
        X11EntryViewTest::SetUp();
        if (IsSkipped()) return;
        Options().DragDelay = 40;
        Entry = OpenWithEntry(QStringLiteral("bar.frld"), QStringLiteral("Planning"), QStringLiteral("E-PLAN"),
                              QStringLiteral("anna.lindqvist"), QStringLiteral("pw-1"));
        ASSERT_NE(Entry, nullptr);
        TPassFile& db = *View()->WorkingFile();
        Entry->SetWndTitle(kLongTitle);
        TPswField* pin = Entry->Fields().Add();
        pin->SetName(QStringLiteral("PIN"));
        pin->SetValue(QStringLiteral("4711"));
        // Would match the whole title, not the 48 characters searched.
        Other = db.Passwords().AddEntry(icPassword);
        Other->SetID(QStringLiteral("Other"));
        Other->SetFingerPrint(QStringLiteral("E-OTHER"));
        Other->SetWndTitle(kLongTitle.mid(10));
        db.RebuildIndex();
        Bar = std::make_unique<TfrmTopBar>(nullptr);
        Bar->InitTopBar(&db);
        Bar->move(300, 600);
        Bar->show();
        PumpUntil([this] { return Bar->windowHandle() && Bar->windowHandle()->isExposed(); }, 3000);
        PumpUntil([] { return false; }, 200);
    }
    void TearDown() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
        EndDesktopDrag();
        Bar.reset();
        ViewAutoTypeHooks() = TViewAutoTypeHooks();
        if (View()) View()->SetModified(false);
        ViewTest::TearDown();
    }
    QPoint Centre(QWidget* w) const { return w->mapToGlobal(w->rect().center()); }

    std::unique_ptr<TfrmTopBar> Bar;
    TInfo2Item* Entry = nullptr;
    TInfo2Item* Other = nullptr;
    FakeMouse Mouse;
};

TEST_F(TopBarFieldsX11, DraggingTheUserNameButtonOntoTheFormTypesTheUserName)
{
    TargetForm form;
    ASSERT_NE(form.Window, 0u);
    Bar->DoLocateInfoItem(Entry);
    ASSERT_EQ(Bar->SelectedItem(), Entry);
    ASSERT_TRUE(Bar->tbUser->isVisible());
    Mouse.MoveTo(Centre(Bar->tbUser));
    Mouse.Button(1, true);
    PumpUntil([] { return false; }, 100);
    Mouse.MoveTo(form.ThirdField);
    // The drag begins once the pointer left the drag rectangle 200 ms after the press.
    PumpUntil([] { return DesktopDragWindow() != nullptr; }, 2000);
    ASSERT_NE(DesktopDragWindow(), nullptr);
    PumpUntil([] { return DesktopDragWindow()->pos() == QCursor::pos() + QPoint(6, 0); }, 1000);
    EXPECT_EQ(DesktopDragWindow()->pos(), QCursor::pos() + QPoint(6, 0)) << "field buttons: the pointer + (6, 0)";
    Mouse.Button(1, false);
    PumpUntil([this] { return !Bar->FDragging && DesktopDragWindow() == nullptr; }, 3000);
    const QJsonObject report = form.ReportWhen([](const QJsonObject& r) {
        return r.value(QStringLiteral("field")).toString() == QStringLiteral("anna.lindqvist");
    });
    EXPECT_EQ(report.value(QStringLiteral("field")).toString(), QStringLiteral("anna.lindqvist"));
    EXPECT_EQ(report.value(QStringLiteral("user")).toString(), QString());
}

TEST_F(TopBarFieldsX11, AShiftClickOnACustomFieldThenAClickIntoTheFormTypesTheField)
{
    TargetForm form;
    ASSERT_NE(form.Window, 0u);
    Bar->DoLocateInfoItem(Entry);
    Bar->pmCustomFieldsPopup();
    const QList<QAction*> items = Bar->pmCustomFields->actions();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->text(), QStringLiteral("PIN"));
    {
        FakeKeyboard keyboard;
        keyboard.Key(XK_Shift_L, true);
        items[0]->trigger();
        keyboard.Key(XK_Shift_L, false);
    }
    ASSERT_TRUE(TfrmTopBar::PickField) << "Shift: the value waits for the target";
    ASSERT_TRUE(Bar->FPointerPick->Active()) << "the pointer is grabbed";
    EXPECT_NE(DesktopDragWindow(), nullptr);
    Mouse.MoveTo(form.ThirdField);
    Mouse.Click(1);
    PumpUntil([] { return !TfrmTopBar::PickField; }, 3000);
    EXPECT_FALSE(TfrmTopBar::PickField);
    EXPECT_FALSE(Bar->FPointerPick->Active());
    EXPECT_EQ(DesktopDragWindow(), nullptr);
    const QJsonObject report = form.ReportWhen(
        [](const QJsonObject& r) { return r.value(QStringLiteral("field")).toString() == QStringLiteral("4711"); });
    PumpUntil([this] { return Bar->FSelectedText.isEmpty(); }, 3000);
    EXPECT_TRUE(Bar->FSelectedText.isEmpty()) << "the value is wiped";
    EXPECT_EQ(report.value(QStringLiteral("field")).toString(), QStringLiteral("4711"));
}

TEST_F(TopBarFieldsX11, SuggestSelectsTheEntryOfAWindowByItsFirst48Characters)
{
    TargetForm form({kLongTitle});
    ASSERT_NE(form.Window, 0u);
    ASSERT_EQ(fl::X11WindowTitle(form.Window), kLongTitle);
    Bar->DoLocateInfoItem(Other);
    ASSERT_EQ(Bar->SelectedItem(), Other);
    Bar->tbSuggestMouseDown();
    Bar->tbSuggestMouseUp();
    ASSERT_TRUE(TfrmTopBar::PickSuggest);
    Mouse.MoveTo(form.ThirdField);
    Mouse.Click(1);
    PumpUntil([] { return !TfrmTopBar::PickSuggest; }, 3000);
    EXPECT_FALSE(Bar->FPointerPick->Active());
    EXPECT_EQ(Bar->SelectedItem(), Entry) << "one match: selected without the chooser";
    form.Report();
}

TEST_F(TopBarFieldsX11, AClickOnTheBarEndsAPickWithoutASearch)
{
    TargetForm form({kLongTitle});
    ASSERT_NE(form.Window, 0u);
    int titlesRead = 0;
    ViewAutoTypeHooks().WindowTitle = [&titlesRead](uint32_t w) {
        ++titlesRead;
        return fl::X11WindowTitle(w);
    };
    Bar->DoLocateInfoItem(Other);
    Bar->tbSuggestMouseDown();
    Bar->tbSuggestMouseUp();
    ASSERT_TRUE(TfrmTopBar::PickSuggest);
    Mouse.MoveTo(Centre(Bar->cbEntry));
    Mouse.Click(1);
    PumpUntil([] { return !TfrmTopBar::PickSuggest; }, 3000);
    EXPECT_FALSE(TfrmTopBar::PickSuggest);
    EXPECT_FALSE(Bar->FPointerPick->Active());
    EXPECT_EQ(DesktopDragWindow(), nullptr);
    EXPECT_EQ(titlesRead, 0) << "no search";
    EXPECT_EQ(Bar->SelectedItem(), Other);
    form.Report();
}

// F6 in the view, then a click into another program's form: the entry's sequence goes there whole,
// and the main window comes back without taking the keyboard from the form. The window manager
// moves the focus before it names the new active window, as real ones do while they switch.
class ViewPickX11 : public X11EntryViewTest {
protected:
    void SetUp() override
    {
        X11EntryViewTest::SetUp();
        if (IsSkipped()) return;
        Options().DragDelay = 20;
        Options().OpenURLonAutoComplete = false;
        Entry = OpenWithEntry(QStringLiteral("pick.frld"), QStringLiteral("Mail"), QStringLiteral("E-MAIL"),
                              QStringLiteral("ines.lindqvist"), QStringLiteral("p4ss"));
        ASSERT_NE(Entry, nullptr);
        TPassFile& db = *View()->WorkingFile();
        // Clicked into the form's last field: the user name goes there, Enter ends it.
        Entry->SetTemplate(QStringLiteral("<USER><ENTER>"));
        db.RebuildIndex();
        View()->BuildTree();
    }
    TInfo2Item* Entry = nullptr;
    FakeMouse Mouse;
};

TEST_F(ViewPickX11, ThePickTypesIntoTheClickedWindowWholeAndLeavesItTheKeyboard)
{
    FakeWindowManager manager(100);
    Main().resize(800, 500);
    Main().move(0, 0);
    Main().show();
    const uint32_t mainWindow = uint32_t(Main().winId());
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE(round);
        TargetForm form;
        ASSERT_NE(form.Window, 0u);
        // The user starts in the client.
        ASSERT_TRUE(ActivateUntilActive(Main(), 10000));
        View()->LocateInfoItem(Entry);
        ASSERT_EQ(View()->ActiveEntry(), Entry);
        View()->UpdateActions();
        QAction* pick = View()->Action(QStringLiteral("acAutoCompletion"));
        ASSERT_TRUE(pick->isEnabled());
        const int mapsBefore = manager.MapsHandled(mainWindow);
        pick->trigger();
        PumpUntil([] { return AutoCompleteModeForm && AutoCompleteModeForm->isVisible(); }, 10000);
        ASSERT_FALSE(Main().isVisible()) << "the main window waits hidden";
        Mouse.MoveTo(form.ThirdField);
        Mouse.Click(1);
        // Back once the typing is over, and the manager has dealt with its showing.
        PumpUntil([&] { return Main().isVisible() && manager.MapsHandled(mainWindow) > mapsBefore; }, 20000);
        ASSERT_TRUE(Main().isVisible());
        ASSERT_GT(manager.MapsHandled(mainWindow), mapsBefore);
        const fl::TX11KeyboardTarget now = fl::X11KeyboardTarget();
        EXPECT_EQ(now.FocusTopLevel, fl::X11TopLevelOf(form.Window)) << "the form keeps the keyboard";
        EXPECT_EQ(now.Active, form.Window);
        const QJsonObject report = form.ReportWhen(
            [](const QJsonObject& r) { return r.value(QStringLiteral("enters")).toInt() > 0; }, 10000);
        EXPECT_EQ(report.value(QStringLiteral("user")).toString(), QString()) << "the click went into the third field";
        EXPECT_EQ(report.value(QStringLiteral("field")).toString(), QStringLiteral("ines.lindqvist"));
        EXPECT_EQ(report.value(QStringLiteral("enters")).toInt(), 1);
        if (HasFailure()) break;
    }
}

} // namespace
