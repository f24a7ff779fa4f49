// The real client ends on SIGTERM (log-out, shutdown, kill) whatever window is open: it exits
// with 0, the options file holds the failed log-in count and a change made before is in the
// saved database. The client runs as its own process on the X server and is driven through XTest.
#include "tests/support/ClientUnderX11.h"
#include "tests/support/X11Atom.h"
#include "model/flCurFile.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "model/flPassFileIO.h"
#include "platform/flX11Typing.h"
#include "services/flIniFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

// Each case runs the client as a child process in a temporary home, types into it through the X
// server, sends SIGTERM at a chosen moment and judges its exit status and the files it leaves.
// SetUp writes the database first, since Start, the typed password and the final load all depend
// on it. Start then launches the client, and the test body brings up the window its case names.
// The two processes share no memory, so progress is read by polling: ClientWindows finds mapped
// windows by process id and WaitFor repeats a check until its bound.
constexpr uint32_t XK_Return = 0xff0d, XK_Control_L = 0xffe3, XK_Shift_L = 0xffe1;
const QString RightPassword = QStringLiteral("right1");

// The client's mapped top-level windows, read from the X server (no window manager needed).
class ClientWindows {
public:
    struct TWindow {
        uint32_t Id = 0;
        bool Modal = false;
    };
    // The null display name makes xcb read DISPLAY. The fixture holds this object as a member, so
    // the connection is tried before SetUp can skip; xcb_connect returns an object even on
    // failure.
    ClientWindows() : FConn(xcb_connect(nullptr, nullptr))
    {
        FPid = Atom("_NET_WM_PID");
        FState = Atom("_NET_WM_STATE");
        FModal = Atom("_NET_WM_STATE_MODAL");
    }
    ~ClientWindows() { xcb_disconnect(FConn); }
    ClientWindows(const ClientWindows&) = delete;
    ClientWindows& operator=(const ClientWindows&) = delete;

    // Looks only at the root's direct children, where top-level windows sit as long as no window
    // manager wraps them in frames.
    QList<TWindow> Of(qint64 pid)
    {
        QList<TWindow> out;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(FConn)).data->root;
        auto* tree = xcb_query_tree_reply(FConn, xcb_query_tree(FConn, root), nullptr);
        if (!tree) return out;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            const xcb_window_t w = children[i];
            // A window can vanish between the tree query and this request; its reply is then null
            // and it is passed over.
            auto* attrs = xcb_get_window_attributes_reply(FConn, xcb_get_window_attributes(FConn, w), nullptr);
            const bool viewable = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attrs);
            // Cardinal gives 0 for a window without the property, which no running process has as
            // its id.
            if (!viewable || Cardinal(w, FPid) != uint32_t(pid)) continue;
            out << TWindow{w, HasAtom(w, FState, FModal)};
        }
        std::free(tree);
        return out;
    }
    int ModalCount(qint64 pid)
    {
        int n = 0;
        for (const TWindow& w : Of(pid)) n += w.Modal;
        return n;
    }
    uint32_t ModalWindow(qint64 pid)
    {
        for (const TWindow& w : Of(pid))
            if (w.Modal) return w.Id;
        return 0;
    }
    uint32_t MainWindow(qint64 pid)
    {
        for (const TWindow& w : Of(pid))
            if (!w.Modal) return w.Id;
        return 0;
    }

private:
    xcb_atom_t Atom(const char* name) { return InternAtom(FConn, name); }
    uint32_t Cardinal(xcb_window_t w, xcb_atom_t property)
    {
        auto* r = xcb_get_property_reply(FConn, xcb_get_property(FConn, 0, w, property, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        uint32_t v = 0;
        // A missing property comes back with format 0 and ends as 0 here; only one full 32-bit
        // value is read.
        if (r && r->format == 32 && xcb_get_property_value_length(r) == 4)
            v = *static_cast<const uint32_t*>(xcb_get_property_value(r));
        std::free(r);
        return v;
    }
    bool HasAtom(xcb_window_t w, xcb_atom_t property, xcb_atom_t wanted)
    {
        auto* r = xcb_get_property_reply(FConn, xcb_get_property(FConn, 0, w, property, XCB_ATOM_ATOM, 0, 64), nullptr);
        bool found = false;
        if (r && r->format == 32) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
            // The length is in bytes and an atom takes four, so a reply of 12 bytes holds three
            // atoms.
            for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i) found = found || atoms[i] == wanted;
        }
        std::free(r);
        return found;
    }
    xcb_connection_t* FConn;
    xcb_atom_t FPid = 0, FState = 0, FModal = 0;
};

// Waits for a state of the other process, polling; false when the bound passed.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QElapsedTimer t;
    t.start();
    // The check comes before the clock, so a state already reached returns true even when the time
    // is up. The bound is only tested between rounds: a check that itself waits 2 s can carry the
    // whole wait past it by that much.
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QThread::msleep(50);
    }
    return true;
}

enum class TOpen { Nothing, WrongPasswordWarning, EntryEditor, FileDialog, QuestionBox };

// Name becomes the end of the test's name, so it must be unique and made of letters and digits.
// AutoSave goes into the options file before the client starts.
struct TCase {
    const char* Name;
    TOpen Open;
    bool AutoSave;
};

class SessionEndX11 : public ::testing::TestWithParam<TCase> {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X server";
        ASSERT_TRUE(Home.isValid());
        // Points the home and XDG folders into the temporary one, so the client's settings and
        // data stay apart from those of the user running the test.
        for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
            const QString path = Home.filePath(QString::fromLatin1(var));
            QDir().mkpath(path);
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            Env.insert(QString::fromLatin1(var), path);
        }
        SetClientUnderX11(Env);
        Env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        DataFolder = Env.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/Norvane/Ferrolock Keep 19");
        QDir().mkpath(DataFolder);
        WriteDatabase();
    }
    void TearDown() override
    {
        // A test that stopped before its SIGTERM leaves the client running; waiting for its end
        // keeps it from writing into Home while that is removed.
        if (Client.state() != QProcess::NotRunning) {
            Client.kill();
            Client.waitForFinished(10000);
        }
    }

    void WriteDatabase()
    {
        Path = Home.filePath(QStringLiteral("Team.frld"));
        TPassFile db;
        db.FingerPrint = NewFingerPrint();
        db.KDFType = kdfPBKDF2;
        db.KDFIterations = 1000;
        TInfo2Item* e = db.Passwords().AddEntry(icPassword);
        e->SetID(QStringLiteral("Mail"));
        e->SetPass(QStringLiteral("secret"));
        EntryFinger = e->FingerPrint();
        // Record takes the same type, salt and iteration count as the database, because the key is
        // derived from the password with them, here for saving and again after the run for
        // loading.
        Record.KDFType = db.KDFType;
        Record.KDFSalt = db.FingerPrint;
        Record.KDFIterations = db.KDFIterations;
        SavePassFileToFile(Path, Record.KeyFromPassword(RightPassword, nullptr), db);
    }

    QString OptionsFile() const { return DataFolder + QStringLiteral("/frlkeep.cfg"); }

    // Its ASSERT lines leave only this method, so the caller must look at HasFatalFailure before
    // going on.
    void Start(bool autoSave)
    {
        TFLIniFile options(OptionsFile());
        options.WriteBool(QStringLiteral("Options"), QStringLiteral("AutoSave"), autoSave);
        // The client reads the file as a separate process, so the setting has to be on disk before
        // it starts.
        options.UpdateFile();
        Client.setProcessEnvironment(Env);
        // Output goes to files, as a pipe nobody empties could fill up and block the client; Log
        // reads the error file back.
        Client.setStandardOutputFile(Home.filePath(QStringLiteral("client.out")));
        Client.setStandardErrorFile(Home.filePath(QStringLiteral("client.err")));
        Client.start(QStringLiteral(FL_CLIENT_PROGRAM), {Path, QStringLiteral("-entry:") + EntryFinger});
        ASSERT_TRUE(Client.waitForStarted(10000));
        ASSERT_TRUE(WaitFor([this] { return Windows.MainWindow(Client.processId()) != 0; })) << Log();
        ASSERT_TRUE(Typer.Available()) << Typer.Reason().toStdString();
        // The login frame holds the focus once the window has it.
        Typer.ActivateWindow(Windows.MainWindow(Client.processId()));
    }
    int Modal() { return Windows.ModalCount(Client.processId()); }
    // Presses the chord until a modal window of the client is up (the view may still be loading).
    bool OpenModal(std::initializer_list<uint32_t> modifiers, uint32_t keysym)
    {
        return WaitFor([&] {
            // Without a window manager nobody gives the focus back when a dialog closes.
            if (const uint32_t main = Windows.MainWindow(Client.processId())) Typer.ActivateWindow(main);
            Typer.Chord(modifiers, keysym);
            // Waits up to 2 s before the next press, so that a slow dialog does not get the chord
            // meant for the main window. Within the outer 30 s that leaves room for about 15
            // presses.
            return WaitFor([this] { return Modal() > 0; }, 2000);
        }) && FocusModal();
    }
    // The dialog gets the keys: Qt activates it only once it is mapped.
    bool FocusModal()
    {
        const uint32_t w = Windows.ModalWindow(Client.processId());
        return w && Typer.ActivateWindow(w);
    }
    // Logs in, then changes the entry in the editor and accepts it.
    void LogInAndChange()
    {
        ASSERT_TRUE(Typer.TypeText(RightPassword + QLatin1Char('\n')));
        ASSERT_TRUE(OpenModal({XK_Control_L}, 'm')) << "the entry editor did not open\n" << Log();
        // A busy machine may give the editor its focus late: typed again until it accepts.
        ASSERT_TRUE(WaitFor([this] {
            FocusModal();
            // A repeated round can type the letter more than once, so the test later looks for Z
            // with contains and does not compare the whole text.
            Typer.TypeText(QStringLiteral("Z"));
            Typer.PressKeysym(XK_Return);
            return WaitFor([this] { return Modal() == 0; }, 3000);
        })) << "the editor did not accept the change\n"
            << Log();
    }
    std::string Log() const
    {
        QFile err(Home.filePath(QStringLiteral("client.err")));
        err.open(QIODevice::ReadOnly);
        return err.readAll().right(4000).toStdString();
    }

    // Declared first and so destroyed last: the client's files lie in it, and Client must be gone
    // before.
    QTemporaryDir Home;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    QString DataFolder, Path, EntryFinger;
    TCurFile Record;
    QProcess Client;
    ClientWindows Windows;
    fl::TX11Typer Typer;
};

TEST_P(SessionEndX11, TerminationEndsCleanlyAndKeepsTheCountAndTheChange)
{
    const TCase& c = GetParam();
    const QByteArray original = [this] {
        QFile f(Path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    Start(c.AutoSave);
    if (HasFatalFailure()) return;
    if (c.Open == TOpen::WrongPasswordWarning) {
        ASSERT_TRUE(Typer.TypeText(QStringLiteral("wrong1\n")));
    } else {
        LogInAndChange();
        if (HasFatalFailure()) return;
    }
    switch (c.Open) {
    case TOpen::WrongPasswordWarning:
        ASSERT_TRUE(WaitFor([this] { return Modal() > 0; })) << "no warning\n" << Log();
        break;
    case TOpen::EntryEditor:
        ASSERT_TRUE(OpenModal({XK_Control_L}, 'm')) << Log();
        ASSERT_TRUE(Typer.TypeText(QStringLiteral("Q"))); // typed, never accepted
        break;
    case TOpen::FileDialog:
        ASSERT_TRUE(OpenModal({XK_Control_L, XK_Shift_L}, 's')) << "no \"Save as\" dialog\n" << Log();
        break;
    case TOpen::QuestionBox:
        // Closing the changed database asks whether to save it.
        ASSERT_TRUE(OpenModal({XK_Control_L}, 'w')) << "no question\n" << Log();
        break;
    case TOpen::Nothing:
        break;
    }

    // On Unix this sends SIGTERM. Left to its default action the signal would end the process as
    // CrashExit, so NormalExit with code 0 shows that the client closed by itself.
    Client.terminate();
    ASSERT_TRUE(Client.waitForFinished(30000)) << "still running 30 s after SIGTERM\n" << Log();
    EXPECT_EQ(Client.exitStatus(), QProcess::NormalExit) << Log();
    EXPECT_EQ(Client.exitCode(), 0) << Log();

    const TFLIniFile options(OptionsFile());
    // The count is kept under the database's path; a missing key reads as 0, the same as no failed
    // log-in.
    const int failed = options.ReadInteger(QStringLiteral("FailedLogins"), Path, 0);
    std::unique_ptr<TPassFile> saved = LoadPassFileFromFile(Path, Record.KeyFromPassword(RightPassword, nullptr));
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->Passwords().Count(), 1);
    const TInfo2Item* entry = saved->Passwords().GetItems(0);
    // Joined because the focused field decides where the letters land. Neither Mail nor secret
    // contains Z or Q, so finding one means it was typed.
    const QString fields = entry->ID() + QLatin1Char('|') + entry->GetPass();
    if (c.Open == TOpen::WrongPasswordWarning) {
        EXPECT_EQ(failed, 1) << "the failed log-in was not counted in the options file";
        QFile f(Path);
        f.open(QIODevice::ReadOnly);
        EXPECT_EQ(f.readAll(), original) << "nothing was opened, nothing may be written";
    } else {
        EXPECT_EQ(failed, 0);
        EXPECT_TRUE(fields.contains(QLatin1Char('Z'))) << "the accepted change is lost: " << fields.toStdString();
        EXPECT_FALSE(fields.contains(QLatin1Char('Q'))) << "the change typed in the open editor was not accepted";
    }
}

INSTANTIATE_TEST_SUITE_P(, SessionEndX11,
                         ::testing::Values(TCase{"WrongPasswordWarning", TOpen::WrongPasswordWarning, false},
                                           TCase{"EntryEditorAutoSaveOff", TOpen::EntryEditor, false},
                                           TCase{"EntryEditorAutoSaveOn", TOpen::EntryEditor, true},
                                           TCase{"FileDialog", TOpen::FileDialog, false},
                                           TCase{"QuestionBox", TOpen::QuestionBox, false},
                                           TCase{"NothingOpenAutoSaveOff", TOpen::Nothing, false},
                                           TCase{"NothingOpenAutoSaveOn", TOpen::Nothing, true}),
                         [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.Name); });

} // namespace
