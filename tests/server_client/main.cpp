// A client driven by commands on standard input, for tests with several users on one shared
// database: it signs on to the enterprise server as the given user, opens the database offscreen
// in a view and runs one command a line, answering each with "ok ..." or "error ...".
#include "CanonicalDump.h"
#include "../support/PrivateHome.h"

#include "editor/flDocumentEntry.h"
#include "editor/flNewModPasswordFiles.h"

#include "model/flCurFile.h"
#include "model/flModelUtils.h"
#include "server/flManager.h"
#include "services/_langman.h"
#include "services/flFileStorage.h"
#include "services/flOptions.h"
#include "services/flRegistry.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "shell/flMainFrame.h"
#include "shell/flMainFrameTray.h"
#include "shell/flShellInterfaces.h"
#include "tools/flOptionsFile.h"
#include "views/flMainView.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>

// The suites' sanitizer options hold for this program too.
extern "C" const char* __lsan_default_options()
{
    // The macro is pasted between two string literals, so the build must define it as a quoted
    // string itself.
    return "suppressions=" FL_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

namespace {

// The parser shows this text as the description in --help. Words are split at spaces, so an item
// name can't contain one.
const char* const kCommands = R"(Commands (one a line; names are the items' names, "/" the top level):
  entry NAME [FOLDER]        create an entry (password "pw")
  folder NAME [FOLDER]       create a folder
  update NAME PASSWORD       change an entry's password (a folder's category)
  tag NAME TAGS              change an entry's tags through the view, as its editor saves it
  import NAME FILE...        import FILE into a document entry through its dialog (a different
                             file name asks first: answer "yes")
  rename NAME NEWNAME        rename an entry or a folder
  move NAME FOLDER           move an entry or a folder
  trash NAME [REASON...]     move to the recycle bin
  restore NAME               bring back from the recycle bin
  delete NAME [REASON...]    delete for good
  lock NAME / unlock NAME    take or give back the edit lock
  authors NAME               who saved an entry, then who saved each of its versions ("ok AUTHOR|V1,V2")
  sync                       read what the server sent
  dump                       the database, canonically, then "end"
  quit)";

void Out(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    // Output to a pipe is buffered in blocks; without the flush the process waiting for this
    // answer would block until its time ran out.
    std::fflush(stdout);
}

// Searches depth first: a folder's contents come before its next sibling. With a folder A holding
// x, followed by a top-level x, the x inside A is returned. The pointer is borrowed from the list.
TInfo2Item* Find(const TInfo2Items& list, const QString& name)
{
    for (const auto& item : list) {
        if (item->ID() == name) return item.get();
        if (item->IsGroup())
            if (TInfo2Item* f = Find(item->SubItems(), name)) return f;
    }
    return nullptr;
}

class Client {
public:
    // Both references are borrowed and must outlive the client.
    Client(TfrmManager& manager, TMainView& view) : FManager(manager), FView(view) {}

    // Reads the frames waiting and lets posted messages arrive.
    void Sync()
    {
        // The rounds are bounded and don't wait, so a frame that arrives later is left for the
        // next call. Several rounds are run because handling one message can post another.
        for (int i = 0; i < 10; ++i) {
            FManager.TimerConnectionTimer();
            QCoreApplication::processEvents();
        }
    }

    // Runs one command and returns its one-line answer. A command with the wrong number of words
    // matches no branch and ends at "unknown command", provided its item was found. Dialogs opened
    // on the way may print "prompt" lines and read their answers before this returns.
    QString Run(const QStringList& w)
    {
        const QString cmd = w.value(0);
        TPassFile* db = FView.Database();
        if (!db) return QStringLiteral("error no database");
        const TCurFile& file = FView.CurrentFile();
        // The live tree is searched before the recycle bin, so a live item hides a binned one of
        // the same name. value() yields an empty string for a missing word, where w[i] would be
        // out of range.
        auto item = [&](int i) -> TInfo2Item* {
            TInfo2Item* f = Find(db->Passwords(), w.value(i));
            return f ? f : Find(db->TrashCan(), w.value(i));
        };
        // Success with a null out means the top level, given as "/" or by leaving the word out. On
        // false, out may still point to an entry that is no folder, so callers must check the
        // result first.
        auto folder = [&](int i, TInfo2Item*& out) {
            out = nullptr;
            if (w.size() <= i || w[i] == QLatin1String("/")) return true;
            out = Find(db->Passwords(), w[i]);
            return out && out->IsGroup();
        };
        // The request is an argument, so it has finished before the manager's last response is
        // read here. Call this before anything else talks to the server, or the error text may
        // belong to another request.
        auto result = [&](bool ok, const QString& extra = QString()) {
            return ok ? QStringLiteral("ok ") + extra : QStringLiteral("error ") + FManager.LastServerResponse();
        };
        // Words are rejoined with single spaces: "import a.txt my file.txt" gives "my file.txt".
        // It serves as the reason for trash and delete and as the path for import.
        const QString rest = w.mid(2).join(QLatin1Char(' '));

        if (cmd == QLatin1String("entry") || cmd == QLatin1String("folder")) {
            TInfo2Item* parent = nullptr;
            // The size test comes first because w[1] is read below without another check.
            if (w.size() < 2 || !folder(2, parent)) return QStringLiteral("error no such folder");
            TInfo2Items& list = parent ? parent->SubItems() : db->Passwords();
            TInfo2Item* made = list.AddEntry(icPassword);
            const bool isFolder = cmd == QLatin1String("folder");
            made->SetIsGroup(isFolder);
            made->SetID(w[1]);
            // A folder's name is held both by the item and by its list of sub-items; rename sets
            // the two together as well.
            if (isFolder) made->SubItems().SetID(w[1]);
            else made->SetPass(QStringLiteral("pw"));
            db->AddToIndex(made);
            const QString fp = made->FingerPrint();
            const bool ok = isFolder ? FManager.CreateFolder(file, parent, made) : FManager.CreateItem(file, parent, made);
            // The item was added locally before the request, so a refusal must take it out of both
            // index and list. Otherwise a dump would show an item the server had refused.
            if (!ok) {
                db->DeleteFromIndex(made);
                list.Extract(made);
            }
            return result(ok, fp);
        }
        if (cmd == QLatin1String("trash") || cmd == QLatin1String("delete") || cmd == QLatin1String("restore")) {
            TInfo2Item* it = item(1);
            if (!it) return QStringLiteral("error no such item");
            // The manager takes fingerprints in a list; here it holds just one.
            const QStringList fps{it->FingerPrint()};
            if (cmd == QLatin1String("restore")) return result(FManager.RestoreFromTrash(file, fps));
            return result(cmd == QLatin1String("trash") ? FManager.MoveToTrash(file, fps, rest)
                                                        : FManager.DeleteItems(file, fps, rest));
        }
        TInfo2Item* it = item(1);
        // Below this line the item is non-null except for "sync", which main answers itself and no
        // branch below handles.
        if (!it && cmd != QLatin1String("sync")) return QStringLiteral("error no such item");
        if (cmd == QLatin1String("update") && w.size() == 3) {
            if (it->IsGroup()) {
                it->SetCategory(w[2]);
                return result(FManager.UpdateFolder(file, it));
            }
            it->SetPass(w[2]);
            return result(FManager.UpdateItem(file, it));
        }
        if (cmd == QLatin1String("tag") && w.size() == 3 && !it->IsGroup()) {
            it->SetTags(w[2]);
            try {
                // This path reports failure by throwing, so the error text comes from the
                // exception and not from the manager's last response.
                FView.DoUpdateEntry(it);
            } catch (const std::exception& e) {
                return QStringLiteral("error ") + QString::fromUtf8(e.what());
            }
            return result(true);
        }
        if (cmd == QLatin1String("import") && w.size() >= 3 && it->InfoClass() == icDocument) {
            // The dialog's Import picks the file; its OK stores entry and content as the user's does.
            TEditorFileHooks hooks;
            hooks.OpenFiles = [file = rest](QWidget*, const QString&, const QString&, bool) { return QStringList{file}; };
            SetEditorFileHooks(hooks);
            bool imported = false;
            // The hook works the dialog while it is shown. It holds a reference to the local flag,
            // so it must be cleared before this branch returns.
            SetDocumentShownHook([&imported](TfrmDocumentEntry& f) {
                // If the file name differs, this click asks a question: the presenter prints
                // "prompt" and takes the next input line as the answer. The import then prints two
                // lines in all, the prompt and the final result.
                f.btnLoadFromDisk->click();
                imported = f.FModified;
                if (imported) f.btnOK->click();
                // A dialog left open here would keep waiting for a user who isn't there.
                if (f.isVisible()) f.reject();
            });
            const bool saved = ExecuteDocumentEntry(&FView, &FView, it, false);
            SetDocumentShownHook(nullptr);
            SetEditorFileHooks({});
            // Checked before the save result, because a cancelled import involves no server
            // response that could explain it.
            if (!imported) return QStringLiteral("error not imported");
            return result(saved);
        }
        if (cmd == QLatin1String("rename") && w.size() == 3) {
            if (it->IsGroup()) {
                // The server is asked first, so a refusal leaves both local names untouched.
                if (!FManager.RenameFolder(file, it, w[2])) return result(false);
                it->SetID(w[2]);
                it->SubItems().SetID(w[2]);
                return result(true);
            }
            const QString old = it->ID();
            // UpdateItem is handed the item itself, so the new name must be on it before the call;
            // the old one is put back on refusal.
            it->SetID(w[2]);
            if (FManager.UpdateItem(file, it)) return result(true);
            it->SetID(old);
            return result(false);
        }
        if (cmd == QLatin1String("move") && w.size() == 3) {
            TInfo2Item* target = nullptr;
            if (!folder(2, target)) return QStringLiteral("error no such folder");
            if (!FManager.MoveItem(file, it, target)) return result(false);
            // The local tree follows only after the server has agreed. A null target stands for
            // the top-level list.
            it->SetCollection(target ? &target->SubItems() : &db->Passwords());
            return result(true);
        }
        if (cmd == QLatin1String("authors")) {
            QStringList versions;
            for (const auto& version : it->HistoryItems()) versions << version->Author();
            // Answered from the open view without a request. An entry by anna with versions by
            // carl and then bert gives "ok anna|carl,bert"; with no versions it gives "ok anna|".
            return result(true, it->Author() + QLatin1Char('|') + versions.join(QLatin1Char(',')));
        }
        if (cmd == QLatin1String("lock")) return result(FManager.LockItem(file, it));
        if (cmd == QLatin1String("unlock")) return result(FManager.UnlockItem(file, it));
        return QStringLiteral("error unknown command (see --help)");
    }

private:
    TfrmManager& FManager;
    TMainView& FView;
};

} // namespace

// The first line printed after a valid start is "ready" with the database's fingerprint, or
// "error" with the reason; the test process waits for it before sending commands. Exit codes are 2
// for missing arguments, 1 when the private home, sign-on or opening fails, and 0 after "quit" or
// the end of input.
int main(int argc, char** argv)
{
    // Qt picks its platform plugin while constructing the application, so this must come first. A
    // value set by the caller is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kCommands));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"), QStringLiteral("The server's port on localhost."), QStringLiteral("port")});
    parser.addOption({QStringLiteral("user"), QStringLiteral("The user to sign on as."), QStringLiteral("name")});
    parser.addOption({QStringLiteral("password"), QStringLiteral("The user's password."), QStringLiteral("password")});
    parser.addOption({QStringLiteral("database"), QStringLiteral("The server database to open."), QStringLiteral("name")});
    parser.process(app);
    const int port = parser.value(QStringLiteral("port")).toInt();
    const QString user = parser.value(QStringLiteral("user"));
    const QString database = parser.value(QStringLiteral("database"));
    // toInt() gives 0 for a missing or non-numeric port, so one test covers both.
    if (port <= 0 || user.isEmpty() || database.isEmpty()) {
        std::fprintf(stderr, "fl_test_client: --port, --user and --database are needed (see --help)\n");
        return 2;
    }

    // A user of its own: nothing is read from or written to the real one's folders.
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    UsePrivateHome(home);
    TFLRegistry::SetDefaultFileName(QString());
    Options() = TOptionValues();
    MainFrameUnitInitialization();
    TrayAvailableProbe() = [] { return true; };
    RegisterOptionsLoader();
    auto dm = std::make_unique<TdmStorage>();
    // This factory is what makes the static_cast of main.Manager() below valid; change the two
    // together.
    SetManagerFactory([](QWidget* parent) -> IManager* { return new TfrmManager(parent); });
    SetViewFactory([](const TCurFile& f, QWidget* parent) -> IDatabaseView* { return new TMainView(parent, f); });
    // Dialogs are answered from standard input: "yes" or "ok" (the button of that name), anything
    // else cancels.
    TTaskDialog::SetPresenter([](TTaskDialog& d) {
        Out(QStringLiteral("prompt ") + (d.Title.isEmpty() ? d.Text : d.Title));
        std::string answer;
        // End of input cancels the dialog, so the program can finish once its parent closes the
        // pipe.
        if (!std::getline(std::cin, answer)) return int(mrCancel);
        // The int casts give the returns one type, which the lambda's deduced return type
        // requires.
        if (answer == "yes") return int(mrYes);
        return answer == "ok" ? int(mrOk) : int(mrCancel);
    });
    Options().ServerAddress = QStringLiteral("localhost");
    Options().ServerPort = port;
    Options().ServerLogin = user;
    Options().SignOnMode = 1;
    Options().ReconnectAuto = false;

    int rc = 0;
    {
        // The window has a block of its own so that it is destroyed before the storage and the
        // factories are taken down below.
        TfrmMain main;
        auto* manager = static_cast<TfrmManager*>(main.Manager());
        if (!manager->ConnectToServer(QStringLiteral("localhost"), port, user, parser.value(QStringLiteral("password")))) {
            Out(QStringLiteral("error sign-on: ") + manager->LastServerResponse());
            rc = 1;
        } else {
            TCurFile record;
            record.DisplayFileName = QStringLiteral("fl-server://localhost:%1/%2").arg(port).arg(database);
            record.LocalFileName = LocalCopyFolders().Network + QLatin1Char('/') + database;
            record.RemoteFileName = database;
            record.Location = flFRDServer;
            record.FileStorageUUID = ServerStorageUUID;
            record.ServerUser = user;
            // Pushes reach only a view of the signed-on server.
            record.FLServer = QStringLiteral("localhost");
            record.ServerPort = port;
            main.OpenFileObject(record);
            QCoreApplication::processEvents();
            auto* view = dynamic_cast<TMainView*>(ActiveView());
            // The cast gives null when no view became active; a view may also exist without a
            // database, so both are tested before use.
            if (!view || !view->Database()) {
                Out(QStringLiteral("error open: ") + manager->LastServerResponse());
                rc = 1;
            } else {
                Out(QStringLiteral("ready ") + view->Database()->FingerPrint);
                Client client(*manager, *view);
                std::string line;
                while (std::getline(std::cin, line)) {
                    const QStringList words =
                        QString::fromStdString(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
                    // A blank line gets no answer, so a sender must not wait for one.
                    if (words.isEmpty()) continue;
                    if (words[0] == QLatin1String("quit")) break;
                    // Reading pending frames before each command lets it act on what other users
                    // have already sent. For "sync" this is the whole work, and only the answer
                    // remains.
                    client.Sync();
                    if (words[0] == QLatin1String("dump")) {
                        // A dump has no fixed length; the reader collects lines until "end".
                        for (const QString& l : fltest::CanonicalDump(*view->Database())) Out(l);
                        Out(QStringLiteral("end"));
                    } else if (words[0] == QLatin1String("sync")) {
                        Out(QStringLiteral("ok"));
                    } else {
                        Out(client.Run(words));
                    }
                }
            }
        }
        // Cleared while the window still exists, on the failure paths too, so that the global
        // doesn't keep pointing to a view that goes away with it.
        SetActiveView(nullptr);
    }
    // Removed only after the window is gone, so a question asked while it closes is still answered
    // from standard input.
    TTaskDialog::SetPresenter(nullptr);
    dm.reset();
    MainFrameUnitFinalization();
    SetViewFactory({});
    SetManagerFactory({});
    return rc;
}
