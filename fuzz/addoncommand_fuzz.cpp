// Requests of the browser add-ons once decrypted, as the main window's dispatcher runs them: up to
// three requests (separated by NUL bytes) against the real main window with one unlocked database
// view. The database is small and kept in memory (its file lies in /dev/shm where the system has
// it): a folder in a folder, two log-ins that share an address and one with a one-time password, a
// site to ignore, and a passkey for https://example.com made by a "webauthn.create" of its own at
// the start. Every prompt answers at once in the direction that goes deepest (update, create in
// the proposed place, sign in with the first passkey); a dialog is closed as soon as it can be;
// the breached-password service is a loopback port that refuses. The reply is made and encrypted
// for a host that has gone. Nothing may raise out of the dispatcher; a database the requests
// changed must save and read back the same, and is put back as it was before the next input.
#include "FuzzGui.h"
#include "FuzzSupport.h"
#include "../tests/support/AddonEntries.h"
#include "../tests/support/PasswordKey.h"
#include "model/flCurFile.h"
#include "model/flModelUtils.h"
#include "model/flDictionary.h"
#include "model/flPassFileIO.h"
#include "server/flManager.h"
#include "services/XPStdCtrls.h"
#include "services/_langman.h"
#include "services/flBrowserLaunch.h"
#include "services/flOptions.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "shell/flEditingSeams.h"
#include "shell/flLastAddonFill.h"
#include "shell/flMainFrame.h"
#include "shell/flMainFrameTray.h"
#include "shell/flShellInterfaces.h"
#include "shell/flWebPromptSeams.h"
#include "shell/login/flLoginLocal.h"
#include "tools/flOptionsFile.h"
#include "views/flMainView.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QThread>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

// The client expands stored paths, which changes the working folder.
FL_FUZZ_ABSOLUTE_PATHS()

namespace {

const QString kPassword = QStringLiteral("addon-fuzz-pw");

// Closes every dialog as soon as it can be closed: nobody answers one while the fuzzer runs.
class TDialogCloser : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isWindow()) Close(dialog);
        return false;
    }

private:
    // A modal dialog is rejected once its own event loop runs: rejected while it is still being
    // shown (a dialog may pump events in its show event), its exec would wait for good.
    static void Close(QDialog* dialog)
    {
        const bool modal = dialog->testAttribute(Qt::WA_ShowModal);
        const int level = QThread::currentThread()->loopLevel();
        auto* timer = new QTimer(dialog);
        timer->setInterval(1);
        QObject::connect(timer, &QTimer::timeout, dialog, [dialog, timer, modal, level] {
            if (modal && dialog->isVisible() && QThread::currentThread()->loopLevel() <= level) return;
            timer->deleteLater();
            if (dialog->isVisible()) dialog->reject();
        });
        timer->start();
    }
};

class TAddonClient {
public:
    // The client with its database unlocked; null without widgets.
    static TAddonClient* Get()
    {
        static TAddonClient* client = Make();
        return client;
    }
    TMainView* View() const { return dynamic_cast<TMainView*>(ActiveView()); }
    TfrmMain& Main() { return *FMain; }

    // Each input starts from the same state: the database as written, no remembered entry.
    void Reset()
    {
        QCoreApplication::sendPostedEvents();
        TMainView* view = View();
        if (!view || !view->IsLoaded() || view->IsLocked()) fl::fuzz::Broken();
        if (view->Modified()) {
            fl::fuzz::CheckDatabaseRoundTrip(*view->WorkingFile());
            auto db = std::make_unique<TPassFile>();
            db->LoadFromBytes(FSnapshot, fl::fuzz::FixedKey());
            db->Loaded();
            view->LoadWorkingFile(view->CurrentFile(), db);
            view->SetModified(false);
            QCoreApplication::sendPostedEvents();
        }
        LaunchMemory() = TLaunchMemory();
        LastAddonFill() = TLastAddonFill();
    }

private:
    static TAddonClient* Make()
    {
        if (!fl::fuzz::OffscreenApplication()) return nullptr;
        return new TAddonClient; // for the whole run
    }

    TAddonClient()
        : FHome(QFileInfo(QStringLiteral("/dev/shm")).isDir() ? QStringLiteral("/dev/shm/fladdon-XXXXXX") : QString())
    {
        // A user of its own: data folder, settings and the add-on socket stay in the scratch folder.
        for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
            const QString path = FHome.filePath(QString::fromLatin1(var));
            QDir().mkpath(path);
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            qputenv(var, QFile::encodeName(path));
        }
        qApp->installEventFilter(&FCloser);
        TTaskDialog::SetPresenter([](TTaskDialog&) { return int(mrCancel); });
        TrayAvailableProbe() = [] { return true; };
        TfrmMain::WarningProbe() = [](const QString&) {};
        TfrmMain::PipeNotificationProbe() = [](const QString&) {};
        // Every request is more than a second after the one before it.
        AddonFillClock() = [] {
            static uint32_t tick = 0;
            return tick += 5000;
        };
        TBreachedPasswordService breaches;
        breaches.Scheme = QStringLiteral("http");
        breaches.Host = QStringLiteral("127.0.0.1:%1").arg(ClosedPort());
        breaches.ConnectTimeoutMs = breaches.TimeoutMs = 2000;
        SetBreachedPasswordService(breaches);
        SetPrompts();
        EntryEditorRegistry().Set(&TEntryEditors::ModifyEntry, [](QWidget*, IEntryEditingView*, TInfo2Item* item, bool) {
            item->SetComment(item->GetComment() + QStringLiteral(" edited"));
            return true;
        });

        MainFrameUnitInitialization();
        RegisterOptionsLoader();
        SetManagerFactory([](QWidget* parent) -> IManager* { return new TfrmManager(parent); });
        SetViewFactory([](const TCurFile& f, QWidget* parent) -> IDatabaseView* { return new TMainView(parent, f); });
        FDm = std::make_unique<TdmStorage>();
        Options().AutoSave = false;
        FMain = std::make_unique<TfrmMain>();
        Options().AutoSave = false;
        // Replies go through the bridge's cipher only while its server runs.
        fl::fuzz::Check(FMain->PipeServer() != nullptr);

        const QString file = WriteDatabase();
        Options().LastFile = file;
        FMain->OpenCommandLineFile();
        TMainView* view = View();
        if (!view || !view->LoginFrameLocal) fl::fuzz::Broken();
        view->LoginFrameLocal->edtPassword->SetText(kPassword);
        view->LoginFrameLocal->btnOKClick();
        QCoreApplication::sendPostedEvents();
        if (!view->IsLoaded()) fl::fuzz::Broken();
        // A passkey made the way a page makes one, so that sign-ins find it.
        FMain->DispatchPipeCommand(
            R"({"cmd":"webauthn.create","url":"https://example.com/sign-up","publicKey":{"rp":{"id":"example.com","name":"Example"},)"
            R"("user":{"id":"dXNlci0x","name":"dora","displayName":"Dora"},"challenge":"Y2hhbGxlbmdlLWNyZWF0ZQ",)"
            R"("pubKeyCredParams":[{"type":"public-key","alg":-7}]}})",
            0);
        FSnapshot = view->WorkingFile()->SaveToBytes(false, fl::fuzz::FixedKey());
        view->SetModified(false);
        Reset();
    }

    // A loopback port that is bound but never listens: a connection is refused at once.
    static int ClosedPort()
    {
        static int port = [] {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0); // kept for the whole run
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof a;
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
                fl::fuzz::Broken();
            return int(ntohs(a.sin_port));
        }();
        return port;
    }

    QString WriteDatabase()
    {
        TPassFile db;
        db.FingerPrint = NewFingerPrint();
        db.KDFType = kdfPBKDF2;
        db.KDFIterations = 1000;
        AddAddonEntries(db);
        AddAddonEntry(db.Passwords(), "{E3}", "Shop", "carl", "https://shop.example/")
            ->SetSecret(QStringLiteral("JBSWY3DPEHPK3PXP"));
        const QString path = FHome.filePath(QStringLiteral("addon.frld"));
        SavePassFileToFile(path, PasswordKeyOf(db, kPassword), db);
        return path;
    }

    void SetPrompts()
    {
        TWebCredentialPrompts prompts;
        prompts.AskAddPassword = [](uint32_t, TInfo2Item*, TInfo2Items*&) { return true; };
        prompts.AskUpdatePassword = [](QWidget*, TInfo2Item*, TInfo2Item*) { return true; };
        prompts.AskAddEntry = [](QWidget*, TInfo2Item*, QString& databaseFingerprint, QString& folderFingerprint) {
            IDatabaseView* view = ActiveView();
            if (!view) return 3;
            databaseFingerprint = view->DatabaseFingerprint();
            folderFingerprint = QStringLiteral("{F2}");
            return 1;
        };
        prompts.AskAddPasskey = [](QWidget*, TFLPasskeyClient&, QString&, QString&, QString& description) {
            description = QStringLiteral("Passkey");
            return 1;
        };
        prompts.AskSelectPasskey = [](QWidget*, TFLPasskeyClient&, const std::vector<TPasskeyChoice>&, int& chosen) {
            chosen = 0;
            return 1;
        };
        SetWebCredentialPrompts(prompts);
    }

    QTemporaryDir FHome;
    TDialogCloser FCloser;
    std::unique_ptr<TdmStorage> FDm;
    std::unique_ptr<TfrmMain> FMain;
    QByteArray FSnapshot;
};

} // namespace

FL_FUZZ_TARGET(addoncommand)
{
    TAddonClient* client = TAddonClient::Get();
    if (!client) return 0;
    const QList<QByteArray> requests = fl::fuzz::Bytes(data, size).split('\0');
    // A handle no host holds: the reply is made and encrypted as for a real host, then dropped.
    const fl::HPIPE pipe = 0x7FFFFFFFu;
    for (qsizetype i = 0; i < requests.size() && i < 3; ++i) {
        client->Main().DispatchPipeCommand(requests[i], pipe);
        // A posted web form is stored from the event loop.
        QCoreApplication::sendPostedEvents();
    }
    client->Reset();
    return 0;
}
