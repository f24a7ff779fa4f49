// Auto-type on a real X server into a sign-in form of another process: the characters the
// keymap lacks, values that look like sequence commands, every delivery method, Caps Lock, the
// clipboard afterwards, and the hot keys that type the selected entry or fill the active window.
#include "../shell/ShellTestEnv.h"

#include "../fakes/FakeHotKeyPeers.h"
#include "model/flFields.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flWait.h"
#include "platform/flX11Windows.h"
#include "shell/flMainFrameAutoType.h"
#include "shell/flMainFrameClipboard.h"
#include "shell/flMainFrameHotKeys.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "../support/AutoTypeTargetForm.h"
#include "../support/FakeKeyboard.h"

#include <cstdlib>

namespace {

const QString kUser = QStringLiteral("jürgen.ß");
const QString kPass = QStringLiteral("p<ENTER>x<TAB>€Ж\"\\");
const QString kField = QStringLiteral("<DELAY=500>");
const QString kSequence = QStringLiteral("<USER><TAB><PASS><TAB><fieldname><ENTER>");
// The sequence ends with Enter: once it arrived, everything before it has.
bool EnterArrived(const QJsonObject& report)
{
    return report.value(QStringLiteral("enters")).toInt() > 0;
}

bool CapsLockOn()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto* r = xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr);
    const bool on = r && (r->mask & XCB_MOD_MASK_LOCK);
    std::free(r);
    xcb_disconnect(c);
    return on;
}

class AutoTypeX11 : public ShellTest {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("XDG_SESSION_TYPE");
        ShellTest::SetUp();
        Options().DragDelay = 40;
    }
    void TearDown() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
        if (CapsLockOn()) Keyboard.Tap(XK_Caps_Lock);
        SetAutoTypeService(nullptr);
        ShellTest::TearDown();
    }
    static TInfo2Item* AddEntry(TPassFile& db, TAutoCompleteMethod method)
    {
        TInfo2Item* e = db.Passwords().AddEntry(icPassword);
        e->SetID(QStringLiteral("Target"));
        e->SetLogin(kUser);
        e->SetPass(kPass);
        TPswField* f = e->Fields().Add();
        f->SetName(QStringLiteral("fieldname"));
        f->SetValue(kField);
        e->SetTemplate(kSequence);
        e->SetACM(method);
        return e;
    }
    FakeKeyboard Keyboard;
};

TEST_F(AutoTypeX11, SequenceFillsTheFormByEveryMethod)
{
    const struct {
        const char* Name;
        TAutoCompleteMethod Method;
        bool CapsLock;
    } cases[] = {{"keystrokes", acKbd, false},
                 {"paste with Ctrl+V", acCP2, false},
                 {"paste with Shift+Insert", acCP1, false},
                 {"unicode input", acWM1, false},
                 {"keystrokes with Caps Lock on", acKbd, true},
                 {"paste with Caps Lock on", acCP2, true},
                 {"unicode input with Caps Lock on", acWM1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (CapsLockOn() != c.CapsLock) Keyboard.Tap(XK_Caps_Lock);
        ASSERT_EQ(CapsLockOn(), c.CapsLock);
        // The user's own text on the clipboard before.
        QGuiApplication::clipboard()->setText(QStringLiteral("the user's own text"));
        TPassFile db;
        TInfo2Item* entry = AddEntry(db, c.Method);
        TargetForm form;
        ASSERT_NE(form.Window, 0u);
        form.Activate();
        RunAutoCompleteSequence(entry);
        const QJsonObject report = form.ReportWhen(EnterArrived);
        EXPECT_EQ(CapsLockOn(), c.CapsLock) << "Caps Lock as before";
        EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty()) << "the clipboard is empty afterwards";
        EXPECT_EQ(report.value(QStringLiteral("user")).toString(), kUser);
        EXPECT_EQ(report.value(QStringLiteral("pass")).toString(), kPass);
        EXPECT_EQ(report.value(QStringLiteral("field")).toString(), kField);
        EXPECT_EQ(report.value(QStringLiteral("enters")).toInt(), 1) << "one Enter";
    }
}

TEST_F(AutoTypeX11, ClickAndTypeLandsInTheClickedField)
{
    // A busy target comes to the lent key code's change only after the typing.
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "busy target" : "target at rest");
        TPassFile db;
        TInfo2Item* entry = AddEntry(db, acKbd);
        TargetForm form;
        ASSERT_NE(form.Window, 0u);
        form.Activate();
        if (busy) form.Stall(1500);
        ClickAndTypeAtPoint(entry, form.ThirdField, QStringLiteral("x€"));
        const QJsonObject report = form.ReportWhen(
            [](const QJsonObject& r) { return r.value(QStringLiteral("field")).toString() == QStringLiteral("x€"); });
        EXPECT_EQ(report.value(QStringLiteral("field")).toString(), QStringLiteral("x€"));
        EXPECT_EQ(report.value(QStringLiteral("user")).toString(), QString());
    }
}

// A view whose find-and-fill picks the entry whose description is in the window title.
class TitleFillTab : public HotKeyTab {
public:
    using HotKeyTab::HotKeyTab;
    void ProcessFindAndFill(uint32_t window, int id, const QPoint&) override
    {
        FindAndFill << QStringLiteral("%1 %2").arg(window).arg(id);
        const QString title = fl::X11WindowTitle(window);
        for (int i = 0; i < Db.Passwords().Count(); ++i) {
            TInfo2Item* e = Db.Passwords().GetItems(i);
            if (id == hkFindAuto && title.contains(e->ID())) RunAutoCompleteSequence(e);
        }
    }
};

TEST_F(AutoTypeX11, HotKeysTypeTheSelectedPasswordAndFillTheActiveWindow)
{
    StartDataModule();
    ResetCopyAttempts();
    SetAutoTypeService(nullptr); // the shell's own X11 service
    TitleFillTab* tab = nullptr;
    TInfo2Item* entry = nullptr;
    SetViewFactory([&](const TCurFile&, QWidget* parent) {
        tab = new TitleFillTab(parent);
        entry = AddEntry(tab->Db, acKbd);
        tab->Selected = entry;
        return tab;
    });
    TfrmMain frm;
    frm.InitializeTab(TCurFile());
    frm.PageControl()->setCurrentIndex(1);
    ASSERT_TRUE(entry);

    uint32_t foreground = 0;
    HotKeyHooks().ForegroundWindow = [&foreground] { return foreground; };
    {
        // 227: Shift+Ctrl+Alt+P types the selected entry's password into the focused field.
        TargetForm form;
        ASSERT_NE(form.Window, 0u);
        foreground = form.Window;
        form.Activate();
        Keyboard.Chord({XK_Shift_L, XK_Control_L, XK_Alt_L}, 'p');
        const QJsonObject report = form.ReportWhen(
            [](const QJsonObject& r) { return r.value(QStringLiteral("user")).toString() == kPass; });
        EXPECT_TRUE(tab->Used.contains(entry->FingerPrint()));
        EXPECT_EQ(report.value(QStringLiteral("user")).toString(), kPass);
        EXPECT_EQ(report.value(QStringLiteral("pass")).toString(), QString());
        EXPECT_EQ(report.value(QStringLiteral("enters")).toInt(), 0);
    }
    {
        // 218: Ctrl+Alt+A fills the active window by its title with the whole sequence.
        TargetForm form;
        ASSERT_NE(form.Window, 0u);
        foreground = form.Window;
        form.Activate();
        Keyboard.Chord({XK_Control_L, XK_Alt_L}, 'a');
        ASSERT_TRUE(fl::WaitPumping([&] { return !tab->FindAndFill.isEmpty(); }, 3000) == fl::TWaitResult::Done);
        EXPECT_EQ(tab->FindAndFill, QStringList{QStringLiteral("%1 %2").arg(form.Window).arg(hkFindAuto)});
        const QJsonObject report = form.ReportWhen(EnterArrived);
        EXPECT_EQ(report.value(QStringLiteral("user")).toString(), kUser);
        EXPECT_EQ(report.value(QStringLiteral("pass")).toString(), kPass);
        EXPECT_EQ(report.value(QStringLiteral("field")).toString(), kField);
        EXPECT_EQ(report.value(QStringLiteral("enters")).toInt(), 1);
    }
    HotKeyHooks() = THotKeyHooks();
}

} // namespace
