// "Start in the locked state" holds in the next run of the client: a second client process, started
// on the options file the dialog wrote and with a database named on its command line, keeps its
// main window hidden until a later start's "-unlock" restores it; without the option the window
// comes up at once. The desktop has a notification area (the test owns its selection), so a lock
// hides the window instead of minimizing it.
#include "tests/support/ClientUnderX11.h"
#include "tests/support/X11Atom.h"
#include "../tooldialogs/OptionsTestEnv.h"

#include "model/flCurFile.h"
#include "model/flModelUtils.h"
#include "model/flPassFile.h"
#include "model/flPassFileIO.h"
#include "platform/flWait.h"
#include "services/flMutex.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>

#include <cstdlib>

namespace {

// The test's own X connection: it owns the notification area and looks at the client's windows.
class TrayDesktop {
public:
    TrayDesktop() : FConn(xcb_connect(nullptr, nullptr))
    {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(FConn)).data;
        FRoot = screen->root;
        FTray = xcb_generate_id(FConn);
        xcb_create_window(FConn, XCB_COPY_FROM_PARENT, FTray, FRoot, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        xcb_set_selection_owner(FConn, FTray, InternAtom(FConn, "_NET_SYSTEM_TRAY_S0"), XCB_CURRENT_TIME);
        FPid = InternAtom(FConn, "_NET_WM_PID");
        // Every window mapped on the desktop is seen, also one that is hidden again at once.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(FConn, FRoot, XCB_CW_EVENT_MASK, &mask);
        Sync();
    }
    ~TrayDesktop()
    {
        xcb_destroy_window(FConn, FTray);
        Sync();
        xcb_disconnect(FConn);
    }

    // A top-level window of the process larger than a tray icon.
    bool IsMainWindowOf(xcb_window_t w, qint64 pid)
    {
        xcb_get_property_reply_t* p =
            xcb_get_property_reply(FConn, xcb_get_property(FConn, 0, w, FPid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        const bool ours = p && xcb_get_property_value_length(p) == 4 &&
                          *static_cast<const uint32_t*>(xcb_get_property_value(p)) == uint32_t(pid);
        std::free(p);
        if (!ours) return false;
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(FConn, xcb_get_geometry(FConn, w), nullptr);
        const bool large = g && g->width > 200 && g->height > 200;
        std::free(g);
        return large;
    }

    // Whether the process's main window was mapped since the last call (what the X server has
    // done up to now).
    bool MainWindowMapped(qint64 pid)
    {
        Sync();
        bool mapped = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(FConn)) {
            if ((e->response_type & 0x7F) == XCB_MAP_NOTIFY &&
                IsMainWindowOf(reinterpret_cast<xcb_map_notify_event_t*>(e)->window, pid))
                mapped = true;
            std::free(e);
        }
        return mapped;
    }

    // A viewable main window of the process.
    bool MainWindowShown(qint64 pid)
    {
        bool shown = false;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(FConn, xcb_query_tree(FConn, FRoot), nullptr);
        if (!tree) return false;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !shown; ++i) {
            if (!IsMainWindowOf(children[i], pid)) continue;
            xcb_get_window_attributes_reply_t* a =
                xcb_get_window_attributes_reply(FConn, xcb_get_window_attributes(FConn, children[i]), nullptr);
            shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(a);
        }
        std::free(tree);
        return shown;
    }

private:
    void Sync() { std::free(xcb_get_input_focus_reply(FConn, xcb_get_input_focus(FConn), nullptr)); }

    xcb_connection_t* FConn;
    xcb_window_t FRoot = 0;
    xcb_window_t FTray = 0;
    xcb_atom_t FPid = XCB_ATOM_NONE;
};

class OptionsStartLockedX11 : public OptionsTest {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
        FStarted = true;
        OptionsTest::SetUp();
    }
    void TearDown() override
    {
        if (FStarted) OptionsTest::TearDown();
    }

    void ChooseLocked(bool locked)
    {
        TfrmOptions form;
        form.LoadFromSettings();
        form.cbStartState->setCurrentIndex(0); // the normal window
        form.ckbStartLocked->setChecked(locked);
        form.SaveToSettings();
        TFLIniFile& ini = *Dm->IniFileObject();
        SaveSettings(ini);
        ini.UpdateFile();
    }

    QString WriteDatabase()
    {
        TPassFile db;
        db.FingerPrint = NewFingerPrint();
        db.AuthType = atPasswordOnly;
        db.KDFIterations = 1000;
        db.Passwords().AddEntry(icPassword)->SetID(QStringLiteral("Entry"));
        TCurFile record;
        record.KDFType = db.KDFType;
        record.KDFSalt = db.FingerPrint;
        record.KDFIterations = db.KDFIterations;
        const QString path = Home.filePath(QStringLiteral("Start.frld"));
        SavePassFileToFile(path, record.KeyFromPassword(QStringLiteral("pw"), nullptr), db);
        return path;
    }

    bool FStarted = false;
};

bool PumpUntilDone(const std::function<bool()>& done, uint32_t ms)
{
    return fl::WaitPumping(done, ms) == fl::TWaitResult::Done;
}

} // namespace

TEST_F(OptionsStartLockedX11, SecondClientWithADatabaseComesUpLocked)
{
    TrayDesktop desktop;
    const QString database = WriteDatabase();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    SetClientUnderX11(env);
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "not locked");
        ChooseLocked(locked);
        QProcess client;
        client.setProcessEnvironment(env);
        client.start(QStringLiteral(FL_CLIENT_PROGRAM), {database});
        ASSERT_TRUE(client.waitForStarted(10000));
        const QString socket = InstanceSocketPath();
        PumpUntilDone([&] { return QFileInfo::exists(socket) || client.state() == QProcess::NotRunning; }, 120000);
        ASSERT_TRUE(QFileInfo::exists(socket)) << client.readAllStandardError().toStdString();
        const qint64 pid = client.processId();
        QProcess later;
        later.setProcessEnvironment(env);
        if (!locked) {
            EXPECT_TRUE(PumpUntilDone([&] { return desktop.MainWindowShown(pid); }, 60000));
            // Answered from the event loop: the client now ends on the signal as at the session's end.
            later.start(QStringLiteral(FL_CLIENT_PROGRAM), {QStringLiteral("-unlock")});
            EXPECT_TRUE(later.waitForFinished(120000));
        } else {
            // A later start's "-lock" is answered by the main window from its event loop: the
            // start has ended by then, and the window was never mapped.
            later.start(QStringLiteral(FL_CLIENT_PROGRAM), {QStringLiteral("-lock")});
            EXPECT_TRUE(later.waitForFinished(120000));
            EXPECT_FALSE(desktop.MainWindowMapped(pid)) << "the locked client showed its window";
            EXPECT_FALSE(desktop.MainWindowShown(pid));
            later.start(QStringLiteral(FL_CLIENT_PROGRAM), {QStringLiteral("-unlock")});
            EXPECT_TRUE(later.waitForFinished(120000));
            EXPECT_TRUE(PumpUntilDone([&] { return desktop.MainWindowShown(pid); }, 60000)) << "the restore showed nothing";
        }
        client.terminate();
        EXPECT_TRUE(client.waitForFinished(60000));
        EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    }
}
