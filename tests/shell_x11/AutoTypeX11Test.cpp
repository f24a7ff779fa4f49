// Auto-type on a real X server into a sign-in form of another process: the characters the
// keymap lacks, values that look like sequence commands, every delivery method, Caps Lock, the
// clipboard afterwards, and the hot keys that type the selected entry or fill the active window.
#include "../shell/ShellTestEnv.h"

#include "../fakes/FakeHotKeyPeers.h"
#include "model/flFields.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flLanguageData.h"
#include "platform/flWait.h"
#include "platform/flX11Session.h"
#include "platform/flX11Windows.h"
#include "shell/flMainFrameAutoType.h"
#include "shell/flMainFrameClipboard.h"
#include "shell/flMainFrameHotKeys.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QWindow>

#include "../support/AutoTypeTargetForm.h"
#include "../support/FakeKeyboard.h"
#include "../support/X11Focus.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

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

// Whether the window lists _NET_WM_PING among its protocols.
bool TakesPings(uint32_t window)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const uint32_t ping = fl::X11ExistingAtom(c, "_NET_WM_PING");
    const std::vector<uint32_t> protocols = fl::X11Values32(
        fl::X11ReadProperty(c, window, fl::X11ExistingAtom(c, "WM_PROTOCOLS"), XCB_ATOM_ATOM).get());
    xcb_disconnect(c);
    return ping && std::find(protocols.begin(), protocols.end(), ping) != protocols.end();
}

// All key codes without a keysym but a few get one (a private-use character nobody types) for the
// lifetime: a keyboard with few spare codes. They are blank again afterwards.
class FewSpareKeycodes {
public:
    explicit FewSpareKeycodes(int left) : FConn(xcb_connect(nullptr, nullptr))
    {
        const xcb_setup_t* setup = xcb_get_setup(FConn);
        const int first = setup->min_keycode, count = setup->max_keycode - first + 1;
        auto* map = xcb_get_keyboard_mapping_reply(FConn, xcb_get_keyboard_mapping(FConn, first, count), nullptr);
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        for (int k = 0; k < count; ++k)
            if (std::all_of(syms + k * map->keysyms_per_keycode, syms + (k + 1) * map->keysyms_per_keycode,
                            [](xcb_keysym_t s) { return s == 0; }))
                FTaken.push_back(uint8_t(first + k));
        std::free(map);
        FTaken.erase(FTaken.begin(), FTaken.begin() + std::min<size_t>(size_t(left), FTaken.size()));
        Map(kPrivateUse);
    }
    ~FewSpareKeycodes()
    {
        Map(0);
        xcb_disconnect(FConn);
    }
    FewSpareKeycodes(const FewSpareKeycodes&) = delete;
    FewSpareKeycodes& operator=(const FewSpareKeycodes&) = delete;

private:
    static constexpr xcb_keysym_t kPrivateUse = 0x0100E000;
    // A request per stretch of neighbouring codes: every change makes each client read the keymap.
    void Map(xcb_keysym_t keysym)
    {
        for (size_t i = 0; i < FTaken.size();) {
            size_t j = i + 1;
            while (j < FTaken.size() && FTaken[j] == FTaken[j - 1] + 1) ++j;
            const std::vector<xcb_keysym_t> syms(2 * (j - i), keysym);
            xcb_change_keyboard_mapping(FConn, uint8_t(j - i), FTaken[i], 2, syms.data());
            i = j;
        }
        std::free(xcb_get_input_focus_reply(FConn, xcb_get_input_focus(FConn), nullptr));
    }
    xcb_connection_t* FConn;
    std::vector<uint8_t> FTaken;
};

class TitleFillTab;

class AutoTypeX11 : public ShellTest {
protected:
    // The main window over one tab whose selected entry the hot keys type, through the shell's
    // own X11 service.
    std::unique_ptr<TfrmMain> StartHotKeyClient(TitleFillTab*& tab, TInfo2Item*& entry);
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

TEST_F(AutoTypeX11, CharactersTheLayoutLacksArriveWholeInATargetBusyUntilTheTypingIsOver)
{
    // Each line of the sequence is a typing of its own, and the form reads the key codes' changes
    // only once the whole sequence is out: the codes the user name borrowed must still hold its
    // characters then, and the password's new characters must not have taken them over.
    const QString user = QStringLiteral("usér Ж€");
    const QString pass = QStringLiteral("ñ漢€øé¿ß2");
    const struct {
        const char* Name;
        bool Pings;
        TAutoCompleteMethod Method;
    } cases[] = {{"a target that takes no pings", false, acKbd},
                 {"a target that answers pings", true, acKbd},
                 {"unicode input into a target that takes no pings", false, acWM1},
                 {"unicode input into a target that answers pings", true, acWM1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPassFile db;
        TInfo2Item* entry = AddEntry(db, c.Method);
        entry->SetLogin(user);
        entry->SetPass(pass);
        entry->SetTemplate(QStringLiteral("<USER><TAB><PASS><ENTER>"));
        TargetForm form(c.Pings ? QStringList() : QStringList{QStringLiteral("--no-ping")});
        ASSERT_NE(form.Window, 0u);
        ASSERT_EQ(TakesPings(form.Window), c.Pings);
        form.Activate();
        form.Hold();
        RunAutoCompleteSequence(entry);
        form.Resume();
        const QJsonObject report = form.ReportWhen(EnterArrived);
        EXPECT_EQ(report.value(QStringLiteral("user")).toString(), user);
        EXPECT_EQ(report.value(QStringLiteral("pass")).toString(), pass);
        EXPECT_EQ(report.value(QStringLiteral("enters")).toInt(), 1);
    }
}

TEST_F(AutoTypeX11, MoreMissingCharactersThanSpareKeyCodesArriveWhole)
{
    // Three spare codes for the user name's four characters and the password's five: the codes
    // take other characters only once the form has reached the keys typed with them, told by a
    // ping where the form answers pings (it is busy when the typing starts), else after a round
    // trip and a pause.
    const struct {
        const char* Name;
        bool Pings;
        QString User, Pass; // each case its own characters: the codes of the one before stay lent
    } cases[] = {{"a busy target that answers pings", true, QStringLiteral("ąćęłą"), QStringLiteral("ńóśźżń")},
                 {"a target at rest that takes no pings", false, QStringLiteral("řšťůř"), QStringLiteral("ýžčďěý")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FewSpareKeycodes fewCodes(3);
        TPassFile db;
        TInfo2Item* entry = AddEntry(db, acKbd);
        entry->SetLogin(c.User);
        entry->SetPass(c.Pass);
        entry->SetTemplate(QStringLiteral("<USER><TAB><PASS><ENTER>"));
        TargetForm form(c.Pings ? QStringList() : QStringList{QStringLiteral("--no-ping")});
        ASSERT_NE(form.Window, 0u);
        form.Activate();
        if (c.Pings) form.Stall(1500);
        RunAutoCompleteSequence(entry);
        const QJsonObject report = form.ReportWhen(EnterArrived);
        EXPECT_EQ(report.value(QStringLiteral("user")).toString(), c.User);
        EXPECT_EQ(report.value(QStringLiteral("pass")).toString(), c.Pass);
        EXPECT_EQ(report.value(QStringLiteral("enters")).toInt(), 1);
    }
}

// The visible message box that shows the text; null while there is none.
QMessageBox* ShownNotice(const QString& text)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text() == text) return box;
    return nullptr;
}

// Whether the server stacks the first window above the second (the root's children, bottom first).
bool StackedAbove(uint32_t upper, uint32_t lower)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t up = fl::X11TopLevelOf(upper), low = fl::X11TopLevelOf(lower);
    int upAt = -1, lowAt = -1;
    if (auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            if (children[i] == up) upAt = i;
            if (children[i] == low) lowAt = i;
        }
        std::free(tree);
    }
    xcb_disconnect(c);
    return upAt >= 0 && lowAt >= 0 && upAt > lowAt;
}

// The keys that reach one of our windows, as text.
class KeysInto : public QObject {
public:
    explicit KeysInto(QWidget* window) : FWindow(window) { qApp->installEventFilter(this); }
    ~KeysInto() override { qApp->removeEventFilter(this); }
    QString Text;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress || !watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != FWindow)
            return false;
        // A key not taken goes on to the parents: counted once.
        const auto* key = static_cast<QKeyEvent*>(e);
        const QPair<quint64, quint32> id(key->timestamp(), key->nativeScanCode());
        if (id == FLast) return false;
        FLast = id;
        Text += key->text();
        return false;
    }

private:
    QWidget* FWindow;
    QPair<quint64, quint32> FLast;
};

// Taps a key of our own into the form that has the focus: once it is in, whatever a typing sent
// before is too. Only that key may have arrived.
void ExpectOnlyOurKey(FakeKeyboard& keyboard, TargetForm& form)
{
    keyboard.Tap('z');
    const QJsonObject report = form.ReportWhen(
        [](const QJsonObject& r) { return r.value(QStringLiteral("user")).toString().endsWith(QLatin1Char('z')); });
    EXPECT_EQ(report.value(QStringLiteral("user")).toString(), QStringLiteral("z")) << "nothing but our own key";
    EXPECT_EQ(report.value(QStringLiteral("pass")).toString(), QString());
    EXPECT_EQ(report.value(QStringLiteral("enters")).toInt(), 0);
}

TEST_F(AutoTypeX11, FocusMovedToAnotherWindowStopsTheSequence)
{
    // The user name arrives, then the first form hands the focus to the second one during the
    // pause; the password and the Enter must reach neither.
    const struct {
        const char* Name;
        TAutoCompleteMethod Method;
    } cases[] = {{"keystrokes", acKbd}, {"paste with Ctrl+V", acCP2}, {"unicode input", acWM1}};
    const QString notice = LangText("flMainFrameAutoType", "txtFocusLeft");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPassFile db;
        TInfo2Item* entry = AddEntry(db, c.Method);
        // The delay stands for the typing of a long password: the move comes in the middle.
        entry->SetTemplate(QStringLiteral("<USER><DELAY=30000><PASS><ENTER>"));
        TargetForm first, second(QStringList{QStringLiteral("Second")});
        ASSERT_NE(first.Window, 0u);
        ASSERT_NE(second.Window, 0u);
        first.Activate();
        first.HandOverFocusAt(int(kUser.size()), second.Window);
        RunAutoCompleteSequence(entry);
        QMessageBox* box = nullptr;
        fl::WaitPumping([&] { return (box = ShownNotice(notice)) != nullptr; }, 10000);
        ASSERT_TRUE(box) << "the user is told";
        EXPECT_FALSE(box->isModal()) << "keys typed into the client meanwhile still reach it";
        box->close();
        EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty()) << "the clipboard is empty afterwards";
        ExpectOnlyOurKey(Keyboard, second);
        const QJsonObject report = first.Report();
        EXPECT_EQ(report.value(QStringLiteral("user")).toString(), kUser);
        EXPECT_EQ(report.value(QStringLiteral("pass")).toString(), QString());
        EXPECT_EQ(report.value(QStringLiteral("enters")).toInt(), 0);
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

std::unique_ptr<TfrmMain> AutoTypeX11::StartHotKeyClient(TitleFillTab*& tab, TInfo2Item*& entry)
{
    StartDataModule();
    ResetCopyAttempts();
    SetAutoTypeService(nullptr);
    SetViewFactory([&tab, &entry](const TCurFile&, QWidget* parent) {
        tab = new TitleFillTab(parent);
        entry = AddEntry(tab->Db, acKbd);
        tab->Selected = entry;
        return tab;
    });
    auto frm = std::make_unique<TfrmMain>();
    frm->InitializeTab(TCurFile());
    frm->PageControl()->setCurrentIndex(1);
    return frm;
}

TEST_F(AutoTypeX11, HotKeysTypeTheSelectedPasswordAndFillTheActiveWindow)
{
    TitleFillTab* tab = nullptr;
    TInfo2Item* entry = nullptr;
    const std::unique_ptr<TfrmMain> client = StartHotKeyClient(tab, entry);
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

TEST_F(AutoTypeX11, FocusMovedAfterTheHotKeyTypesNothingAndTheNoticeShowsAboveWhereItWent)
{
    // The user presses a typing hot key in a sign-in form and clicks elsewhere before the first
    // key goes out (here while the client waits for the hot key's modifiers to go up): nothing
    // reaches either window, and the notice stands above the window that took the focus on the
    // server, also when that is the client's own main window and it comes to the front again.
    StartDataModule();
    ResetCopyAttempts();
    SetAutoTypeService(nullptr);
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
    frm.ShowMainWindow();
    ASSERT_EQ(fl::WaitPumping([&] { return frm.windowHandle() && frm.windowHandle()->isExposed(); }, 5000),
              fl::TWaitResult::Done);
    const uint32_t mainWindow = uint32_t(frm.winId());
    const QString notice = LangText("flMainFrameAutoType", "txtFocusLeft");

    const struct {
        const char* Name;
        uint32_t Key; // with Shift+Ctrl+Alt
        bool ToMainWindow;
    } cases[] = {{"the selected password, the focus to another program", 'p', false},
                 {"the selected entry's sequence, the focus to another program", 'a', false},
                 {"the selected entry's sequence, the focus to the client's main window", 'a', true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TargetForm first, second(QStringList{QStringLiteral("Second")});
        ASSERT_NE(first.Window, 0u);
        ASSERT_NE(second.Window, 0u);
        first.Activate();
        const uint32_t tookFocus = c.ToMainWindow ? mainWindow : second.Window;
        bool moved = false;
        HotKeyHooks().ModifiersDown = [&] {
            if (!moved) RaiseAndFocus(tookFocus);
            moved = true;
            return false;
        };
        KeysInto mainKeys(&frm);
        Keyboard.Chord({XK_Shift_L, XK_Control_L, XK_Alt_L}, c.Key);
        QMessageBox* box = nullptr;
        fl::WaitPumping([&] { return (box = ShownNotice(notice)) != nullptr; }, 10000);
        ASSERT_TRUE(box) << "the user is told";
        EXPECT_TRUE(moved);
        const uint32_t boxWindow = uint32_t(box->winId());
        EXPECT_EQ(fl::WaitPumping([&] { return StackedAbove(boxWindow, tookFocus); }, 5000), fl::TWaitResult::Done)
            << "the notice stands above the window that took the focus";
        if (c.ToMainWindow) {
            // The user goes on: into the form, then back into the client, which comes to the front.
            RaiseAndFocus(first.Window);
            ASSERT_EQ(fl::WaitPumping([&] { return !frm.isActiveWindow(); }, 5000), fl::TWaitResult::Done);
            RaiseAndFocus(mainWindow);
            EXPECT_EQ(fl::WaitPumping([&] { return StackedAbove(boxWindow, mainWindow); }, 5000), fl::TWaitResult::Done)
                << "the notice comes back above the main window";
        }
        // A key of our own where the focus is: once it is in, whatever the typing sent is too.
        if (c.ToMainWindow) {
            Keyboard.Tap('z');
            fl::WaitPumping([&] { return mainKeys.Text.endsWith(QLatin1Char('z')); }, 10000);
            EXPECT_EQ(mainKeys.Text, QStringLiteral("z")) << "nothing but our own key in the main window";
        } else {
            ExpectOnlyOurKey(Keyboard, second);
        }
        const QJsonObject report = first.Report();
        EXPECT_EQ(report.value(QStringLiteral("user")).toString(), QString());
        EXPECT_EQ(report.value(QStringLiteral("pass")).toString(), QString());
        EXPECT_EQ(report.value(QStringLiteral("enters")).toInt(), 0);
        box->close();
        HotKeyHooks() = THotKeyHooks();
    }
}

TEST_F(AutoTypeX11, ACommandTypesIntoTheWindowItActivatesOrNowhere)
{
    // A command that activates its target itself (find-and-fill, the picked target) types there
    // wherever the focus was before; a click elsewhere after the activation and before the first
    // key stops it with nothing typed.
    ShellTest::StartDataModule();
    TfrmMain frm;
    frm.ShowMainWindow();
    ASSERT_EQ(fl::WaitPumping([&] { return frm.windowHandle() && frm.windowHandle()->isExposed(); }, 5000),
              fl::TWaitResult::Done);
    const QString notice = LangText("flMainFrameAutoType", "txtFocusLeft");
    const struct {
        const char* Name;
        bool FocusBeforeOnMainWindow;
        bool MovedAfterActivation;
    } cases[] = {{"the focus in another program before", false, false},
                 {"the focus in the client's main window before", true, false},
                 {"a click into another program after the activation", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPassFile db;
        TInfo2Item* entry = AddEntry(db, acKbd);
        TargetForm first, second(QStringList{QStringLiteral("Second")});
        ASSERT_NE(first.Window, 0u);
        ASSERT_NE(second.Window, 0u);
        if (c.FocusBeforeOnMainWindow) RaiseAndFocus(uint32_t(frm.winId()));
        else second.Activate();
        {
            fl::X11RequestActivation(first.Window);
            TAutoTypeTargetScope scope(TAutoTypeTarget::ActivatedWindow(first.Window));
            if (c.MovedAfterActivation) RaiseAndFocus(second.Window);
            RunAutoCompleteSequence(entry);
            EXPECT_EQ(scope.FocusLeft(), c.MovedAfterActivation);
        }
        if (!c.MovedAfterActivation) {
            const QJsonObject report = first.ReportWhen(EnterArrived);
            EXPECT_EQ(report.value(QStringLiteral("user")).toString(), kUser);
            EXPECT_EQ(report.value(QStringLiteral("pass")).toString(), kPass);
            EXPECT_EQ(report.value(QStringLiteral("field")).toString(), kField);
            EXPECT_EQ(report.value(QStringLiteral("enters")).toInt(), 1);
            EXPECT_FALSE(ShownNotice(notice)) << "no stop";
            continue;
        }
        QMessageBox* box = nullptr;
        fl::WaitPumping([&] { return (box = ShownNotice(notice)) != nullptr; }, 10000);
        ASSERT_TRUE(box) << "the user is told";
        const uint32_t boxWindow = uint32_t(box->winId());
        EXPECT_EQ(fl::WaitPumping([&] { return StackedAbove(boxWindow, second.Window); }, 5000), fl::TWaitResult::Done);
        ExpectOnlyOurKey(Keyboard, second);
        const QJsonObject report = first.Report();
        EXPECT_EQ(report.value(QStringLiteral("user")).toString(), QString());
        EXPECT_EQ(report.value(QStringLiteral("enters")).toInt(), 0);
        box->close();
    }
}

} // namespace
