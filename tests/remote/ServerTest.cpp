// Internet-server locations against real servers on loopback: ProFTPD (FTP with explicit TLS,
// implicit TLS, a client-certificate port, SFTP with password or key and SFTP demanding both) and
// lighttpd (WebDAV over http and https), all with a per-run test authority and host keys. The
// servers start once per suite.
#include "../views/ViewTestEnv.h"
#include "../support/RemoteServers.h"
#include "../support/FileBytes.h"
#include "../support/SettingsGuard.h"
#include "shell/flEditingSeams.h"
#include "tooldialogs/flBackupCopy.h"

#include "services/flProgress.h"
#include "services/flTaskDialog.h"
#include "server/flManagerLists.h"
#include "storage/flIntProfile.h"
#include "storage/flInternetProgress.h"
#include "storage/flNewFile.h"
#include "storage/flWebDAVAPI.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <signal.h>
#include <sys/stat.h>
#include <utime.h>

using namespace remote_test;

namespace {

// Child processes of a process (a server's sessions).
QList<pid_t> ChildrenOf(pid_t pid)
{
    QList<pid_t> out;
    QDirIterator it(QStringLiteral("/proc/%1/task").arg(pid), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QByteArray text = ReadFile(it.next() + QStringLiteral("/children"));
        for (const QByteArray& p : text.simplified().split(' '))
            if (!p.isEmpty()) out << pid_t(p.toInt());
    }
    return out;
}

// Waits (generously) for a condition while the event loop runs.
template <class F>
bool WaitFor(F done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 60000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

enum class Proto { Ftp, Ftpes, Ftps, Sftp, WebDav, WebDavs };

const char* ProtoName(Proto p)
{
    switch (p) {
    case Proto::Ftp: return "FTP";
    case Proto::Ftpes: return "FTPES";
    case Proto::Ftps: return "FTPS";
    case Proto::Sftp: return "SFTP";
    case Proto::WebDav: return "WebDAV";
    case Proto::WebDavs: return "WebDAVs";
    }
    return "";
}

class RemoteTest : public ViewTest {
public:
    static void SetUpTestSuite()
    {
        // A fixed template: the application name of a test may hold blanks, which server
        // configurations do not take.
        SuiteDir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/remote_tests-XXXXXX"));
        QDir().mkpath(SuiteDir->filePath(QStringLiteral("pki")));
        QDir().mkpath(SuiteDir->filePath(QStringLiteral("ftp")));
        QDir().mkpath(SuiteDir->filePath(QStringLiteral("dav")));
        Pki = new TestPki(SuiteDir->filePath(QStringLiteral("pki")));
        Ftp = new FtpServer(SuiteDir->filePath(QStringLiteral("ftp")), *Pki);
        Dav = new WebDavServer(SuiteDir->filePath(QStringLiteral("dav")), *Pki);
    }
    static void TearDownTestSuite()
    {
        delete Dav;
        delete Ftp;
        delete Pki;
        delete SuiteDir;
        Dav = nullptr;
        Ftp = nullptr;
        Pki = nullptr;
        SuiteDir = nullptr;
    }

protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        ASSERT_TRUE(Ftp->Started) << "ProFTPD did not start";
        ASSERT_TRUE(Dav->Started) << "lighttpd did not start";
        RemoteExtraCaPem() = Pki->CaPem;
        RemoteTimeouts() = TRemoteTimeouts{20000, 3};
        SetInternetRoutines(InternetProgressRoutines());
        TTaskDialog::SetPresenter([this](TTaskDialog& d) {
            Shown << (d.Title.isEmpty() ? d.Text : d.Title + QLatin1Char('|') + d.Text);
            return Answer;
        });
        // The servers' folders start empty for every test.
        for (const QString& f : {Ftp->Home, Dav->DavFolder()}) {
            QDir(f).removeRecursively();
            QDir().mkpath(f + QStringLiteral("/dbs"));
        }
    }
    void TearDown() override
    {
        Frm.reset();
        SetInternetRoutines({});
        SetInternetProfileDialog({});
        SetCertificateTrustPrompt({});
        TTaskDialog::SetPresenter(nullptr);
        RemoteExtraCaPem().clear();
        RemoteTimeouts() = TRemoteTimeouts();
        GAbort = false;
        ViewTest::TearDown();
    }

    // A location of the protocol in the folder "/dbs/".
    static void Fill(TFileStorageItem& l, Proto p)
    {
        l.LocationID = LocationIdInternet;
        l.Title = QString::fromLatin1(ProtoName(p));
        l.Host = QStringLiteral("127.0.0.1");
        l.Username = Ftp->User;
        l.Password = Ftp->Password;
        l.Path = QStringLiteral("/dbs/");
        l.Passive = true;
        switch (p) {
        case Proto::Ftp: l.ServerType = stFTP; l.Port = Ftp->FtpPort; break;
        case Proto::Ftpes: l.ServerType = stFTPES; l.Port = Ftp->FtpPort; break;
        case Proto::Ftps: l.ServerType = stFTPS; l.Port = Ftp->ImplicitPort; break;
        case Proto::Sftp: l.ServerType = stSFTP; l.Port = Ftp->SftpPort; break;
        case Proto::WebDav:
        case Proto::WebDavs:
            l.ServerType = p == Proto::WebDav ? stWebDAV : stWebDAVs;
            l.Host = QStringLiteral("127.0.0.1/dav");
            l.Port = p == Proto::WebDav ? Dav->HttpPort : Dav->HttpsPort;
            l.Username = Dav->User;
            l.Password = Dav->Password;
            break;
        }
    }
    static QString ServerFolder(Proto p)
    {
        return (p == Proto::WebDav || p == Proto::WebDavs ? Dav->DavFolder() : Ftp->Home) + QStringLiteral("/dbs/");
    }
    std::unique_ptr<TFileStorageItem> Location(Proto p)
    {
        auto l = std::make_unique<TFileStorageItem>();
        l->UUID = NewFingerPrint();
        Fill(*l, p);
        return l;
    }
    QString LocalCopy(const QString& name) const { return LocalCopyFolders().Internet + QLatin1Char('/') + name; }

    static QTemporaryDir* SuiteDir;
    static TestPki* Pki;
    static FtpServer* Ftp;
    static WebDavServer* Dav;
    QStringList Shown;
    int Answer = mrYes;
};

QTemporaryDir* RemoteTest::SuiteDir = nullptr;
TestPki* RemoteTest::Pki = nullptr;
FtpServer* RemoteTest::Ftp = nullptr;
WebDavServer* RemoteTest::Dav = nullptr;

} // namespace

// Add a location through the Home tab, list it, open a database (the local copy is the server's),
// save it (the server's file is the local one), delete another one, and make a new database with
// the wizard's listing of the folder; for every protocol.
class RemoteRoundTrip : public RemoteTest, public ::testing::WithParamInterface<Proto> {};

TEST_P(RemoteRoundTrip, ThroughTheHomeTab)
{
    {
        const Proto p = GetParam();
        const QString server = ServerFolder(p);
        const QByteArray original = ReadFile(Write({QStringLiteral("Family.frle"), atPasswordOnly, QStringLiteral("pw-1234")}));
        WriteFile(server + QStringLiteral("Family.frle"), original);
        WriteFile(server + QStringLiteral("Old.frle"), "old database");
        WriteFile(server + QStringLiteral("notes.txt"), "not a database");
        QDir().mkpath(server + QStringLiteral("folder.frle"));

        TfrmManager& m = Manager();
        SetInternetProfileDialog([p](TFileStorageItem& l, bool isNew) {
            EXPECT_TRUE(isNew);
            Fill(l, p);
            return true;
        });
        const qsizetype before = AppSettings->StorageLocations.Count();
        m.Action(QStringLiteral("acAddInternet"))->trigger();
        ASSERT_EQ(AppSettings->StorageLocations.Count(), before + 1);
        TFileStorageItem* loc = AppSettings->StorageLocations.Items(AppSettings->StorageLocations.Count() - 1);
        ASSERT_EQ(m.pcCards->currentWidget(), m.tsInternet) << Shown.join('\n').toStdString();
        QStringList listed;
        for (int r = 0; r < m.vtInternetFiles->model()->rowCount(); ++r)
            listed << m.vtInternetFiles->model()->index(r, 0).data().toString();
        listed.sort();
        ASSERT_EQ(listed, (QStringList{"Family.frle", "Old.frle"})) << Shown.join('\n').toStdString();

        // Open: the local copy is the server's file.
        for (int r = 0; r < m.vtInternetFiles->model()->rowCount(); ++r)
            if (m.vtInternetFiles->model()->index(r, 0).data().toString() == u"Family.frle")
                m.vtInternetFiles->setCurrentIndex(m.vtInternetFiles->model()->index(r, 0));
        m.OpenSelectedFile(m.vtInternetFiles);
        Pump();
        ASSERT_EQ(Tabs(), 1) << Shown.join('\n').toStdString();
        EXPECT_EQ(ReadFile(LocalCopy(QStringLiteral("Family.frle"))), original);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(LocalCopy(QStringLiteral("Family.frle"))).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_TRUE(Main().isEnabled());
        Login(QStringLiteral("pw-1234"));
        ASSERT_TRUE(View()->IsLoaded()) << LoginWarnings.join('|').toStdString();
        // The view's address says how the file travels, with the location's port.
        const QString address = View()->CurrentFile().DisplayFileName;
        const char* scheme = p == Proto::Ftp ? "ftp://" : p == Proto::Ftpes ? "ftpes://" : p == Proto::Ftps ? "ftps://"
                             : p == Proto::Sftp ? "sftp://" : p == Proto::WebDav ? "dav://" : "davs://";
        EXPECT_TRUE(address.startsWith(QLatin1String(scheme))) << address.toStdString();
        EXPECT_TRUE(address.contains(QStringLiteral(":%1/").arg(loc->Port))) << address.toStdString();

        // Save: the server's file is the local one, and no temporary file stays on either side.
        auto* files = static_cast<TFileListModel*>(m.vtInternetFiles->model());
        auto rowSize = [files] {
            for (int r = 0; r < files->Count(); ++r)
                if (files->Node(r)->Name == u"Family.frle") return qint64(files->Node(r)->Size);
            return qint64(-1);
        };
        EXPECT_EQ(rowSize(), original.size());
        // A new entry: the saved file differs in size from the listed one.
        View()->WorkingFile()->Passwords().AddEntry(icPassword)->SetID(QStringLiteral("grown"));
        View()->SetModified(true);
        ASSERT_TRUE(View()->SaveForSessionEnd()) << Shown.join('\n').toStdString();
        const QByteArray saved = ReadFile(LocalCopy(QStringLiteral("Family.frle")));
        EXPECT_NE(saved, original);
        EXPECT_EQ(ReadFile(server + QStringLiteral("Family.frle")), saved);
        EXPECT_EQ(FilesIn(server), (QStringList{"Family.frle", "Old.frle", "notes.txt"}));
        // The location's list shows the saved file's size without a Refresh.
        ASSERT_NE(saved.size(), original.size());
        EXPECT_EQ(rowSize(), saved.size());
        // Reopened from the recent list after the location's port changed: the address follows.
        const int port = loc->Port;
        loc->Port = port + 1;
        TCurFile again;
        ASSERT_TRUE(m.MRUItemToTabFile(address, again));
        EXPECT_EQ(again.DisplayFileName, loc->CombineURL(QStringLiteral("Family.frle")));
        EXPECT_TRUE(again.DisplayFileName.contains(QStringLiteral(":%1/").arg(port + 1))) << again.DisplayFileName.toStdString();
        loc->Port = port;

        // Delete: FTP and SFTP delete, WebDAV has no delete.
        QString error;
        const bool deleted = m.DeleteInternetFile(loc, QStringLiteral("Old.frle"), error);
        if (p == Proto::WebDav || p == Proto::WebDavs) {
            EXPECT_FALSE(deleted);
            EXPECT_EQ(error, QStringLiteral("Not supported"));
            EXPECT_TRUE(QFile::exists(server + QStringLiteral("Old.frle")));
        } else {
            EXPECT_TRUE(deleted) << error.toStdString();
            EXPECT_FALSE(QFile::exists(server + QStringLiteral("Old.frle")));
        }

        // A new database in the location: the wizard lists the folder, the save uploads it.
        TCurFile file;
        std::unique_ptr<TPassFile> db;
        bool created = false;
        QTimer drive;
        drive.setInterval(20);
        QObject::connect(&drive, &QTimer::timeout, [&] {
            auto* w = qobject_cast<TfrmNewFile*>(QApplication::activeModalWidget());
            if (!w) return;
            drive.stop();
            w->edbListName->setText(QStringLiteral("Fresh"));
            w->cbLocation->setCurrentIndex(w->cbLocation->findText(loc->Title));
            w->btnNext->click();
            w->edbEnterPassword->setText(QStringLiteral("Fresh-pw-1"));
            w->edbRetypePassword->setText(QStringLiteral("Fresh-pw-1"));
            w->btnNext->click();
            w->btnNext->click();
        });
        drive.start();
        created = ShowNewFileWizard(file, db, loc);
        drive.stop();
        ASSERT_TRUE(created) << Shown.join('\n').toStdString();
        EXPECT_EQ(file.Location, flInternet);
        EXPECT_EQ(file.RemoteFileName, QStringLiteral("Fresh.frle"));
        EXPECT_EQ(ReadFile(server + QStringLiteral("Fresh.frle")), ReadFile(file.LocalFileName));
        EXPECT_FALSE(ReadFile(file.LocalFileName).isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Protocols, RemoteRoundTrip,
                         ::testing::Values(Proto::Ftp, Proto::Ftpes, Proto::Ftps, Proto::Sftp, Proto::WebDav,
                                           Proto::WebDavs),
                         [](const ::testing::TestParamInfo<Proto>& i) { return std::string(ProtoName(i.param)); });

TEST_F(RemoteTest, HttpLocationsAreNotServed)
{
    TfrmManager& m = Manager();
    auto loc = Location(Proto::WebDav);
    loc->ServerType = stHTTP;
    QString error;
    try {
        m.DownloadInternetFile(loc.get(), QStringLiteral("a.frle"), LocalCopy(QStringLiteral("a.frle")), true, error);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unsupported server type."));
    }
    loc->ServerType = stHTTPS;
    EXPECT_THROW(m.UploadInternetFile(loc.get(), QStringLiteral("a.frle"), Path("x"), error, true), Exception);
    TfrmInternetDlg dlg;
    QList<TRemoteFileItem>* list = nullptr;
    try {
        dlg.ListDirOnServer(*loc, list);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid server type."));
    }
}

TEST_F(RemoteTest, WebDavMakesMissingFoldersRefusesWrongPasswordsAndEndsLate)
{
    TWebDAVStorage dav;
    dav.UseSSL = false;
    dav.Host = QStringLiteral("http://127.0.0.1:%1/dav").arg(Dav->HttpPort);
    dav.UserName = Dav->User;
    dav.Password = Dav->Password;
    dav.Connect();
    ASSERT_TRUE(dav.Connected());
    dav.ForceDirectories(QStringLiteral("/a/b/"));
    EXPECT_EQ(dav.FolderPath(), QStringLiteral("a/b"));
    EXPECT_TRUE(QFileInfo(Dav->DavFolder() + QStringLiteral("/a/b")).isDir());
    // A path "/" right after the connect stays at the base URL.
    dav.Connect();
    dav.ForceDirectories(QStringLiteral("/"));
    EXPECT_EQ(dav.GetUrlPath(), dav.Host + QLatin1Char('/'));

    // Transfers: the end event comes from the message loop about a second later.
    WriteFile(Path("up.bin"), QByteArray(300000, 'u'));
    dav.ForceDirectories(QStringLiteral("a/b"));
    int ends = 0;
    QElapsedTimer sinceEnd;
    dav.OnTransferEnd = [&](QObject*, TWorkMode) { ++ends; };
    dav.Upload(Path("up.bin"), QStringLiteral("up name.bin"));
    sinceEnd.start();
    EXPECT_EQ(ends, 0);
    ASSERT_TRUE(WaitFor([&] { return ends == 1; }));
    EXPECT_GE(sinceEnd.elapsed(), 900);
    EXPECT_EQ(ReadFile(Dav->DavFolder() + QStringLiteral("/a/b/up name.bin")), ReadFile(Path("up.bin")));

    // The listing of a location holds files only.
    auto loc = Location(Proto::WebDav);
    loc->Path = QStringLiteral("/a/");
    WriteFile(Dav->DavFolder() + QStringLiteral("/a/file.frle"), "x");
    TfrmInternetDlg dlg;
    QList<TRemoteFileItem>* list = nullptr;
    ASSERT_TRUE(dlg.ListDirOnServer(*loc, list));
    ASSERT_EQ(list->size(), 1);
    EXPECT_EQ(list->at(0).Name, QStringLiteral("file.frle"));

    // A wrong password stops with the status line.
    loc->Password = QStringLiteral("wrong");
    QString error;
    EXPECT_FALSE(WebDavDownloadFile(loc.get(), Path("d.frle"), QStringLiteral("file.frle"), true, error));
    EXPECT_EQ(error, QStringLiteral("Could not download \"file.frle\" from 127.0.0.1:%1: the server refused the user "
                                    "name or password.\nThe server answered: HTTP/1.1 401 Unauthorized")
                         .arg(loc->Port));
    EXPECT_FALSE(QFile::exists(Path("d.frle")));
}

// A listing names the folder whose listing failed with the server's own answer: the base address
// is listed before the location's path, so a failure there is not the path's folder missing.
TEST_F(RemoteTest, AFailedListingNamesTheFolderItFailedOn)
{
    struct Case {
        const char* Name;
        const char* Host;
        const char* Password; // empty: the right one
        const char* Says;     // after "Could not list the folder "
    } cases[] = {
        {"the server's root is no WebDAV folder", "127.0.0.1", "",
         "\"/\" on 127.0.0.1:%1: the server does not allow this at that address (is it a WebDAV folder?).\n"
         "The server answered: HTTP/1.1 501 Not Implemented"},
        {"the base address refuses the password", "127.0.0.1/dav", "wrong",
         "\"/dav/\" on 127.0.0.1:%1: the server refused the user name or password.\n"
         "The server answered: HTTP/1.1 401 Unauthorized"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto loc = Location(Proto::WebDav);
        loc->Host = QString::fromLatin1(c.Host);
        loc->Path = QStringLiteral("/dav/dbs/");
        if (*c.Password) loc->Password = QString::fromLatin1(c.Password);
        TfrmInternetDlg dlg;
        QList<TRemoteFileItem>* list = nullptr;
        QString message;
        try {
            dlg.ListDirOnServer(*loc, list);
        } catch (const Exception& e) {
            message = e.Message();
        }
        EXPECT_EQ(message, QStringLiteral("Could not list the folder ") + QString::fromLatin1(c.Says).arg(loc->Port));
    }
}

// Requests after a connect share one connection, but only under the TLS terms it was checked with.
TEST_F(RemoteTest, WebDavKeepsItsConnectionOnlyUnderTheSameCertificateTerms)
{
    const QByteArray serverSha = fl::CertificateSha256Hex(
        QByteArray::fromBase64(ReadFile(Pki->ServerCert).replace("-----BEGIN CERTIFICATE-----", "")
                                   .replace("-----END CERTIFICATE-----", "").replace("\n", "")));
    WriteFile(Dav->DavFolder() + QStringLiteral("/k.frle"), "kept");
    TWebDAVStorage dav;
    dav.UseSSL = true;
    dav.Host = QStringLiteral("https://127.0.0.1:%1/dav").arg(Dav->HttpsPort);
    dav.UserName = Dav->User;
    dav.Password = Dav->Password;
    dav.Tls.PinnedSha256 = serverSha;
    dav.Connect();
    ASSERT_TRUE(dav.Connected());
    dav.Download(QStringLiteral("k.frle"), Path("k1.frle"));
    EXPECT_EQ(ReadFile(Path("k1.frle")), QByteArray("kept"));
    // Another pin: the open connection must not stand for the new one.
    dav.Tls.PinnedSha256 = QByteArray(64, 'a');
    EXPECT_THROW(dav.Download(QStringLiteral("k.frle"), Path("k2.frle")), std::exception);
    EXPECT_TRUE(dav.LastFailureWasTls());
    EXPECT_TRUE(dav.Tls.PinMismatch);
    EXPECT_FALSE(QFile::exists(Path("k2.frle")));
    dav.Tls.PinnedSha256 = serverSha;
    dav.Download(QStringLiteral("k.frle"), Path("k2.frle"));
    EXPECT_EQ(ReadFile(Path("k2.frle")), QByteArray("kept"));
}

TEST_F(RemoteTest, SftpHostKeysKeysAndPassPhrases)
{
    WriteFile(ServerFolder(Proto::Sftp) + QStringLiteral("k.frle"), "sftp data");
    auto loc = Location(Proto::Sftp);
    QString error;
    // The first connect stores the fingerprint as OpenSSH prints it.
    ASSERT_TRUE(SftpDownloadFile(loc.get(), Path("k.frle"), QStringLiteral("k.frle"), true, error)) << error.toStdString();
    EXPECT_EQ(ReadFile(Path("k.frle")), QByteArray("sftp data"));
    const QString expected = QString::fromLatin1(
        remote_test::Run("ssh-keygen", {"-l", "-E", "sha256", "-f", Ftp->HostKeyPub}).split(' ').value(1));
    EXPECT_EQ(loc->HostFingerprint, expected);
    EXPECT_TRUE(Shown.isEmpty());

    // The path "/" gives no doubled slash.
    WriteFile(Ftp->Home + QStringLiteral("/top.frle"), "top");
    loc->Path = QStringLiteral("/");
    ASSERT_TRUE(SftpDownloadFile(loc.get(), Path("top.frle"), QStringLiteral("top.frle"), true, error)) << error.toStdString();
    EXPECT_EQ(ReadFile(Path("top.frle")), QByteArray("top"));
    loc->Path = QStringLiteral("/dbs/");

    struct Case {
        const char* Name;
        int Port; // 0: the password-or-key port
        uint8_t Authentication;
        bool WithKey, PlainKey, RightPhrase, RightPassword;
        bool Ok;
    } cases[] = {
        {"key only", 0, 2, true, false, true, false, true},
        {"key only, unencrypted key", 0, 2, true, true, false, false, true},
        {"both demanded, both given", 1, 0, true, false, true, true, true},
        {"both demanded, password only", 1, 1, false, false, true, true, false},
        {"wrong pass phrase goes on without the key: key only fails", 0, 2, true, false, false, true, false},
        {"wrong pass phrase goes on without the key: the password works", 0, 0, true, false, false, true, true},
        {"password only", 0, 1, false, false, true, true, true},
        {"wrong password", 0, 1, false, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto l = Location(Proto::Sftp);
        l->Port = c.Port ? Ftp->SftpBothPort : Ftp->SftpPort;
        l->Authentication = c.Authentication;
        l->PrivateKey = c.WithKey ? (c.PlainKey ? Ftp->PlainUserKey : Ftp->UserKey) : QString();
        l->KeyPassword = c.RightPhrase && !c.PlainKey ? Ftp->UserKeyPassphrase : QStringLiteral("nope");
        if (c.PlainKey) l->KeyPassword.clear();
        l->Password = c.RightPassword ? Ftp->Password : QStringLiteral("wrong");
        l->HostFingerprint = loc->HostFingerprint;
        QFile::remove(Path("c.frle"));
        QString e;
        EXPECT_EQ(SftpDownloadFile(l.get(), Path("c.frle"), QStringLiteral("k.frle"), true, e), c.Ok) << e.toStdString();
        if (!c.Ok) {
            EXPECT_FALSE(e.isEmpty());
            EXPECT_FALSE(e.contains(Ftp->Password) || e.contains(Ftp->UserKeyPassphrase));
            EXPECT_FALSE(QFile::exists(Path("c.frle")));
        }
    }

    // A refused log-in is a reason like the others, in the active language, after what failed.
    {
        auto l = Location(Proto::Sftp);
        l->Authentication = 1;
        l->Password = QStringLiteral("wrong");
        l->HostFingerprint = loc->HostFingerprint;
        ASSERT_TRUE(LanguageData().SetActiveLanguage(langGerman));
        QString e;
        EXPECT_FALSE(SftpDownloadFile(l.get(), Path("c.frle"), QStringLiteral("k.frle"), true, e));
        LanguageData().SetActiveLanguage(langEnglish);
        EXPECT_TRUE(e.contains(QStringLiteral(": der Server hat die Anmeldung von \u201E%1\u201C abgelehnt.").arg(Ftp->User)))
            << e.toStdString();
        EXPECT_FALSE(e.contains(QLatin1String("log-in"))) << e.toStdString();
    }

    // A new host key asks; No fails with nothing written, Yes stores the new fingerprint.
    ASSERT_TRUE(Ftp->RestartWithHostKey(Ftp->OtherHostKey));
    WriteFile(Path("k.frle"), "old copy");
    Answer = mrNo;
    EXPECT_FALSE(SftpDownloadFile(loc.get(), Path("k.frle"), QStringLiteral("k.frle"), true, error));
    ASSERT_EQ(Shown.size(), 1);
    EXPECT_EQ(Shown[0], QStringLiteral("Host fingerprint has changed! Do you still want to connect?"));
    EXPECT_EQ(loc->HostFingerprint, expected);
    EXPECT_EQ(ReadFile(Path("k.frle")), QByteArray("old copy"));
    Answer = mrYes;
    EXPECT_TRUE(SftpDownloadFile(loc.get(), Path("k.frle"), QStringLiteral("k.frle"), true, error)) << error.toStdString();
    EXPECT_NE(loc->HostFingerprint, expected);
    EXPECT_TRUE(loc->HostFingerprint.startsWith(QLatin1String("SHA256:")));
    // A stored fingerprint of another form asks once, then the new one is kept.
    Shown.clear();
    loc->HostFingerprint = QStringLiteral("ssh-rsa 2048 aa:bb");
    EXPECT_TRUE(SftpDownloadFile(loc.get(), Path("k.frle"), QStringLiteral("k.frle"), true, error));
    EXPECT_TRUE(SftpDownloadFile(loc.get(), Path("k.frle"), QStringLiteral("k.frle"), true, error));
    EXPECT_EQ(Shown.size(), 1);
    ASSERT_TRUE(Ftp->RestartWithHostKey(Ftp->HostKey));
}

// An untrusted server certificate asks; No writes nothing, Yes pins it, a new certificate asks
// again; a wrong host name is refused; a server demanding a client certificate gets the
// location's.
TEST_F(RemoteTest, TlsCertificatesAreVerifiedAndPinned)
{
    RemoteExtraCaPem().clear(); // the test authority is unknown now
    QStringList asked;
    bool trust = false;
    SetCertificateTrustPrompt([&](const QString& host, const QByteArray& der) {
        asked << host + QLatin1Char(' ') + QString::fromLatin1(fl::CertificateSha256Hex(der));
        return trust;
    });
    const QByteArray serverSha = fl::CertificateSha256Hex(
        QByteArray::fromBase64(ReadFile(Pki->ServerCert).replace("-----BEGIN CERTIFICATE-----", "")
                                   .replace("-----END CERTIFICATE-----", "").replace("\n", "")));
    for (Proto p : {Proto::Ftpes, Proto::Ftps, Proto::WebDavs}) {
        SCOPED_TRACE(ProtoName(p));
        asked.clear();
        WriteFile(ServerFolder(p) + QStringLiteral("t.frle"), "tls data");
        WriteFile(Path("t.frle"), "old copy");
        auto loc = Location(p);
        auto download = [&](QString& error) {
            return p == Proto::WebDavs ? WebDavDownloadFile(loc.get(), Path("t.frle"), QStringLiteral("t.frle"), true, error)
                                       : FtpDownloadFile(loc.get(), Path("t.frle"), QStringLiteral("t.frle"), true, error);
        };
        QString error;
        trust = false;
        EXPECT_FALSE(download(error));
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked[0], QStringLiteral("127.0.0.1 ") + QString::fromLatin1(serverSha));
        EXPECT_TRUE(loc->HostFingerprint.isEmpty());
        EXPECT_EQ(ReadFile(Path("t.frle")), QByteArray("old copy"));
        trust = true;
        EXPECT_TRUE(download(error)) << error.toStdString();
        EXPECT_EQ(loc->HostFingerprint, QStringLiteral("sha256:") + QString::fromLatin1(serverSha));
        EXPECT_EQ(ReadFile(Path("t.frle")), QByteArray("tls data"));
        // Pinned: no question.
        EXPECT_TRUE(download(error)) << error.toStdString();
        EXPECT_EQ(asked.size(), 2);
        // Another certificate asks again.
        loc->HostFingerprint = QStringLiteral("sha256:") + QString(64, QLatin1Char('0'));
        trust = false;
        EXPECT_FALSE(download(error));
        EXPECT_EQ(asked.size(), 3);
    }

    // Trusted authority, wrong host name: refused without a question.
    RemoteExtraCaPem() = Pki->CaPem;
    asked.clear();
    for (Proto p : {Proto::Ftpes, Proto::WebDavs}) {
        auto loc = Location(p);
        loc->Host = p == Proto::WebDavs ? QStringLiteral("localhost/dav") : QStringLiteral("localhost");
        QString error;
        const bool ok = p == Proto::WebDavs
                            ? WebDavDownloadFile(loc.get(), Path("h.frle"), QStringLiteral("t.frle"), true, error)
                            : FtpDownloadFile(loc.get(), Path("h.frle"), QStringLiteral("t.frle"), true, error);
        EXPECT_FALSE(ok) << ProtoName(p);
        EXPECT_TRUE(error.contains(QStringLiteral("Could not download \"t.frle\" from localhost:"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("issued for another name"))) << error.toStdString();
        EXPECT_FALSE(QFile::exists(Path("h.frle")));
    }
    EXPECT_TRUE(asked.isEmpty());
    // A certificate the user is asked about says when it names another server.
    const QByteArray serverDer = QByteArray::fromBase64(ReadFile(Pki->ServerCert).replace("-----BEGIN CERTIFICATE-----", "")
                                                            .replace("-----END CERTIFICATE-----", "").replace("\n", ""));
    EXPECT_EQ(CertificateTrustTitle(QStringLiteral("127.0.0.1"), serverDer),
              QStringLiteral("The server certificate of 127.0.0.1 cannot be verified."));
    EXPECT_EQ(CertificateTrustTitle(QStringLiteral("files.example"), serverDer),
              QStringLiteral("The server certificate of files.example cannot be verified. Its name does not match: it "
                             "was issued for 127.0.0.1, not for files.example."));

    // A server that demands a client certificate: refused without one, served with the location's.
    auto loc = Location(Proto::Ftpes);
    loc->Port = Ftp->ClientCertPort;
    QString error;
    EXPECT_FALSE(FtpDownloadFile(loc.get(), Path("c.frle"), QStringLiteral("t.frle"), true, error));
    loc->SSLCertFile = Pki->ClientCert;
    loc->SSLCertKey = Pki->ClientKey;
    EXPECT_TRUE(FtpDownloadFile(loc.get(), Path("c.frle"), QStringLiteral("t.frle"), true, error)) << error.toStdString();
    EXPECT_EQ(ReadFile(Path("c.frle")), QByteArray("tls data"));
}

// A stopped server, a cut connection, a cut WebDAV body and damaged XML: a clear error in time,
// the local copy and the server's database unchanged, and no partial file on either side.
// Servers of their own, sending at 1 MiB/s, in place of the suite's for a test: a stop or cut
// always falls mid-transfer however fast or loaded the machine is.
class SlowServers {
public:
    explicit SlowServers(const QTemporaryDir& dir, const TestPki& pki)
        : FFtp(MakeDir(dir, "slowftp"), pki, QStringLiteral("  TransferRate RETR,STOR 1024\n")),
          FDav(MakeDir(dir, "slowdav"), pki, {}, QStringLiteral("connection.kbytes-per-second = 1024\n"))
    {
    }
    bool Started() const { return FFtp.Started && FDav.Started; }
    void Swap(FtpServer*& ftp, WebDavServer*& dav)
    {
        FOldFtp = std::exchange(ftp, &FFtp);
        FOldDav = std::exchange(dav, &FDav);
        for (const QString& f : {FFtp.Home, FDav.DavFolder()}) QDir().mkpath(f + QStringLiteral("/dbs"));
    }
    void Restore(FtpServer*& ftp, WebDavServer*& dav)
    {
        if (FOldFtp) ftp = FOldFtp;
        if (FOldDav) dav = FOldDav;
    }

private:
    static QString MakeDir(const QTemporaryDir& dir, const char* name)
    {
        const QString path = dir.filePath(QLatin1String(name));
        QDir().mkpath(path);
        return path;
    }
    FtpServer FFtp;
    WebDavServer FDav;
    FtpServer* FOldFtp = nullptr;
    WebDavServer* FOldDav = nullptr;
};

TEST_F(RemoteTest, BadServersLeaveBothSidesWhole)
{
    const QTemporaryDir slowDir(SuiteDir->filePath(QStringLiteral("slow-XXXXXX")));
    SlowServers slow(slowDir, *Pki);
    ASSERT_TRUE(slow.Started());
    slow.Swap(Ftp, Dav);
    auto restore = qScopeGuard([&] { slow.Restore(Ftp, Dav); });
    // Larger than the socket buffers on both sides can hold (loopback receive buffers grow to 32 MB):
    // a client starved on a busy machine must not find the whole file already sent when the
    // server stops.
    const QByteArray big(64 << 20, 'b');
    // A server stopped mid-download (FTP: its session; WebDAV: the server).
    for (Proto p : {Proto::Ftp, Proto::Sftp, Proto::WebDav}) {
        SCOPED_TRACE(ProtoName(p));
        WriteFile(ServerFolder(p) + QStringLiteral("big.frle"), big);
        WriteFile(Path("big.frle"), "old copy");
        auto loc = Location(p);
        QList<pid_t> stopped;
        const pid_t serverPid = p == Proto::WebDav ? Dav->Pid() : Ftp->Pid();
        // Stop the server's side once the first bytes arrived.
        QTimer stopper;
        stopper.setInterval(5);
        QObject::connect(&stopper, &QTimer::timeout, [&] {
            if (!stopped.isEmpty()) return;
            QDirIterator it(Dir, QDir::Files | QDir::Hidden);
            bool partial = false;
            while (it.hasNext()) {
                const QFileInfo f(it.next());
                partial = partial || (f.fileName() != u"big.frle" && f.size() > 0);
            }
            if (!partial) return;
            const QList<pid_t> targets = p == Proto::WebDav ? QList<pid_t>{serverPid} : ChildrenOf(serverPid);
            for (pid_t t : targets) ::kill(t, SIGSTOP);
            stopped = targets;
        });
        stopper.start();
        QString error;
        // The call must come back on its own while the server stays stopped (its read wait
        // ends it); a transfer that hangs runs into the suite's time limit.
        bool ok = true;
        if (p == Proto::Ftp) ok = FtpDownloadFile(loc.get(), Path("big.frle"), QStringLiteral("big.frle"), true, error);
        if (p == Proto::Sftp) ok = SftpDownloadFile(loc.get(), Path("big.frle"), QStringLiteral("big.frle"), true, error);
        if (p == Proto::WebDav) ok = WebDavDownloadFile(loc.get(), Path("big.frle"), QStringLiteral("big.frle"), true, error);
        stopper.stop();
        for (pid_t s : stopped) ::kill(s, SIGCONT);
        ASSERT_FALSE(stopped.isEmpty()) << "the transfer ended before the server was stopped";
        EXPECT_FALSE(ok);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(ReadFile(Path("big.frle")), QByteArray("old copy"));
        EXPECT_EQ(FilesIn(Dir), QStringList{QStringLiteral("big.frle")});
        for (pid_t s : stopped)
            if (p != Proto::WebDav) ::kill(s, SIGTERM);
    }
}

namespace {

// A one-shot WebDAV stand-in that answers PROPFIND with a listing (or damaged XML) and GET with a
// body cut short, to show what a misbehaving server does to the client.
class BrokenDav : public QTcpServer {
public:
    QByteArray PropfindBody;
    bool CutGet = true;
    BrokenDav()
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    FBuffers[s] += s->readAll();
                    const QByteArray& b = FBuffers[s];
                    if (!b.contains("\r\n\r\n")) return;
                    const QByteArray method = b.left(b.indexOf(' '));
                    FBuffers.remove(s);
                    if (method == "PROPFIND") {
                        s->write("HTTP/1.1 207 Multi-Status\r\nContent-Type: text/xml\r\nContent-Length: " +
                                 QByteArray::number(PropfindBody.size()) + "\r\n\r\n" + PropfindBody);
                    } else {
                        s->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + QByteArray(1000, 'x'));
                        s->flush();
                        s->disconnectFromHost();
                    }
                });
            }
        });
    }

private:
    QHash<QTcpSocket*, QByteArray> FBuffers;
};

} // namespace

TEST_F(RemoteTest, CutBodiesAndDamagedRepliesChangeNothing)
{
    BrokenDav fake;
    fake.PropfindBody = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/dav/</D:href>"
                        "</D:response><D:response><D:href>/dav/a.frle</D:href></D:response></D:multistatus>";
    auto loc = Location(Proto::WebDav);
    loc->Host = QStringLiteral("127.0.0.1/dav");
    loc->Port = fake.serverPort();
    loc->Path = QString();
    WriteFile(Path("a.frle"), "old copy");
    QString error;
    EXPECT_FALSE(WebDavDownloadFile(loc.get(), Path("a.frle"), QStringLiteral("a.frle"), true, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadFile(Path("a.frle")), QByteArray("old copy"));
    EXPECT_EQ(FilesIn(Dir), QStringList{QStringLiteral("a.frle")});

    fake.PropfindBody = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/dav/";
    EXPECT_FALSE(WebDavDownloadFile(loc.get(), Path("a.frle"), QStringLiteral("a.frle"), true, error));
    EXPECT_EQ(error, QStringLiteral("Could not download \"a.frle\" from 127.0.0.1:%1: The server's reply is not valid XML.")
                         .arg(loc->Port));
    EXPECT_EQ(ReadFile(Path("a.frle")), QByteArray("old copy"));
}

// Cancel in the progress window and a connection cut mid-upload: the database on the server and
// the local copy stay as they were, and no partial file is left on either side.
namespace {
// Stops a server (SIGSTOP) the moment a transfer window shows, that is after the connect and
// before the transfer: an upload then can send no more than the socket buffers take. Continue()
// (or the end) lets it go on.
class StopAtTransferWindow : public QObject {
public:
    explicit StopAtTransferWindow(pid_t pid) : FPid(pid) { qApp->installEventFilter(this); }
    ~StopAtTransferWindow() override
    {
        qApp->removeEventFilter(this);
        Continue();
    }
    void Continue()
    {
        if (Stopped) ::kill(FPid, SIGCONT);
        Stopped = false;
    }
    bool Stopped = false;
    QPointer<TfrmInternetDlg> Window; // the window that showed

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<TfrmInternetDlg*>(watched) && !Stopped && !Done) {
            Window = qobject_cast<TfrmInternetDlg*>(watched);
            Stopped = Done = ::kill(FPid, SIGSTOP) == 0;
        }
        return false;
    }

private:
    pid_t FPid;
    bool Done = false;
};
} // namespace

TEST_F(RemoteTest, CancelAndCutUploadsLeaveNoPartialFiles)
{
    // Downloads come from slow servers: from a fast one the file could arrive between two looks
    // at Cancel.
    const QTemporaryDir slowDir(SuiteDir->filePath(QStringLiteral("slow-XXXXXX")));
    SlowServers slow(slowDir, *Pki);
    ASSERT_TRUE(slow.Started());
    const QByteArray big(32 << 20, 'c');
    WriteFile(Path("up.frle"), big);
    for (Proto p : {Proto::Ftp, Proto::Sftp, Proto::WebDav}) {
        SCOPED_TRACE(ProtoName(p));
        const QString server = ServerFolder(p);
        WriteFile(server + QStringLiteral("up.frle"), "server database");
        WriteFile(server + QStringLiteral("down.frle"), big);
        WriteFile(Path("down.frle"), "old copy");
        auto loc = Location(p);
        bool pressed = false, mainDisabled = false;
        // A WebDAV upload is stopped with its server until Cancel, so that Cancel falls mid-body
        // (once the body is all sent, the server's answer counts).
        std::unique_ptr<StopAtTransferWindow> stop;
        QTimer press;
        press.setInterval(5);
        QObject::connect(&press, &QTimer::timeout, [&] {
            auto* w = Main().findChild<TfrmInternetDlg*>();
            // Pressed once the transfer has begun: a fast upload may end within one look at Cancel.
            if (!w || !w->isVisible() || pressed || w->ProgressBar1->maximum() <= 0) return;
            mainDisabled = !Main().isEnabled();
            pressed = true;
            w->btnCancel->click();
            if (stop) stop->Continue();
        });
        Main();
        for (bool upload : {true, false}) {
            pressed = false;
            if (upload && p == Proto::WebDav) stop = std::make_unique<StopAtTransferWindow>(Dav->Pid());
            press.start();
            QString error;
            bool ok = true;
            if (upload) {
                if (p == Proto::Ftp) ok = FtpUploadFile(loc.get(), Path("up.frle"), QStringLiteral("up.frle"), error, false);
                if (p == Proto::Sftp) ok = SftpUploadFile(loc.get(), Path("up.frle"), QStringLiteral("up.frle"), error, false);
                if (p == Proto::WebDav) ok = WebDavUploadFile(loc.get(), Path("up.frle"), QStringLiteral("up.frle"), error, false);
            } else {
                slow.Swap(Ftp, Dav);
                auto back = qScopeGuard([&] { slow.Restore(Ftp, Dav); });
                WriteFile(ServerFolder(p) + QStringLiteral("down.frle"), big);
                auto from = Location(p);
                if (p == Proto::Ftp) ok = FtpDownloadFile(from.get(), Path("down.frle"), QStringLiteral("down.frle"), false, error);
                if (p == Proto::Sftp) ok = SftpDownloadFile(from.get(), Path("down.frle"), QStringLiteral("down.frle"), false, error);
                if (p == Proto::WebDav) ok = WebDavDownloadFile(from.get(), Path("down.frle"), QStringLiteral("down.frle"), false, error);
            }
            press.stop();
            stop.reset();
            ASSERT_TRUE(pressed) << (upload ? "upload" : "download");
            EXPECT_TRUE(mainDisabled);
            EXPECT_TRUE(Main().isEnabled());
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, QStringLiteral("Operation aborted"));
        }
        EXPECT_EQ(ReadFile(server + QStringLiteral("up.frle")), QByteArray("server database"));
        EXPECT_EQ(ReadFile(Path("down.frle")), QByteArray("old copy"));
        EXPECT_EQ(FilesIn(server), (QStringList{"down.frle", "up.frle"}));
        EXPECT_EQ(FilesIn(Dir), (QStringList{"down.frle", "up.frle"}));
    }

    // The FTP or SFTP session killed mid-upload: the partial file is removed over a new connection.
    for (Proto p : {Proto::Ftp, Proto::Sftp}) {
        SCOPED_TRACE(ProtoName(p));
        auto loc = Location(p);
        const QString server = ServerFolder(p);
        bool killed = false;
        QTimer cut;
        cut.setInterval(5);
        QObject::connect(&cut, &QTimer::timeout, [&] {
            if (killed) return;
            for (const QString& f : FilesIn(server))
                if (f.endsWith(QLatin1String(".part")) && QFileInfo(server + f).size() > 0) {
                    for (pid_t child : ChildrenOf(Ftp->Pid())) ::kill(child, SIGKILL);
                    killed = true;
                }
        });
        cut.start();
        QString error;
        EXPECT_FALSE(p == Proto::Ftp ? FtpUploadFile(loc.get(), Path("up.frle"), QStringLiteral("up.frle"), error, true)
                                     : SftpUploadFile(loc.get(), Path("up.frle"), QStringLiteral("up.frle"), error, true));
        cut.stop();
        ASSERT_TRUE(killed);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(ReadFile(server + QStringLiteral("up.frle")), QByteArray("server database"));
        EXPECT_EQ(FilesIn(server), (QStringList{"down.frle", "up.frle"}));
    }
}

// Cancel pressed when the whole body of a WebDAV upload has been sent but the server has not yet
// answered: the server stores the file all the same, so the client waits and reports what it said.
TEST_F(RemoteTest, CancelAfterTheWholeWebDavBodyWasSentReportsTheServersAnswer)
{
    // Small enough for the socket buffers of a stopped server; a whole number of kilobytes, so
    // the bar's last step means every byte went.
    const QByteArray body(32 << 10, 'w');
    WriteFile(Path("whole.frle"), body);
    const QString stored = ServerFolder(Proto::WebDav) + QStringLiteral("whole.frle");
    WriteFile(stored, "server database");
    auto loc = Location(Proto::WebDav);
    bool pressed = false, wholeBar = false;
    QString seen; // what the last look found, for a failure's message
    StopAtTransferWindow stop(Dav->Pid());
    QTimer press;
    press.setInterval(5);
    QObject::connect(&press, &QTimer::timeout, [&] {
        TfrmInternetDlg* w = stop.Window;
        seen = w ? QStringLiteral("visible %1 stopped %2 bar %3 of %4")
                       .arg(w->isVisible())
                       .arg(stop.Stopped)
                       .arg(w->ProgressBar1->value())
                       .arg(w->ProgressBar1->maximum())
                 : QStringLiteral("no window");
        if (!w || !w->isVisible() || pressed || !stop.Stopped) return;
        if (w->ProgressBar1->maximum() <= 0 || w->ProgressBar1->value() < int(body.size() / 1024)) return;
        wholeBar = true;
        pressed = true;
        w->btnCancel->click();
        // The client has seen Cancel (it reads the flag right after serving events); only now
        // may the server answer.
        stop.Continue();
    });
    Main();
    press.start();
    QString error;
    const bool ok = WebDavUploadFile(loc.get(), Path("whole.frle"), QStringLiteral("whole.frle"), error, false);
    press.stop();
    stop.Continue();
    ASSERT_TRUE(pressed) << seen.toStdString() << " | " << error.toStdString();
    EXPECT_TRUE(wholeBar);
    EXPECT_TRUE(ok) << error.toStdString();
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(ReadFile(stored), body);
    EXPECT_TRUE(Main().isEnabled());
}

// An FTP location added from the Home tab through the properties dialog the client registers,
// filled as a user would: stored as typed, listed and a database opened from it.
TEST_F(RemoteTest, FtpLocationFromThePropertiesDialog)
{
    const QString server = ServerFolder(Proto::Ftp);
    const QByteArray original = ReadFile(Write({QStringLiteral("Shared.frle"), atPasswordOnly, QStringLiteral("pw-5678")}));
    WriteFile(server + QStringLiteral("Shared.frle"), original);
    TfrmManager& m = Manager();
    SetInternetProfileDialog([](TFileStorageItem& l, bool isNew) { return ExecuteInternetProfile(l, isNew); });
    bool filled = false;
    QTimer drive;
    drive.setInterval(20);
    QObject::connect(&drive, &QTimer::timeout, [&] {
        auto* d = qobject_cast<TfrmInternetProfile*>(QApplication::activeModalWidget());
        if (!d) return;
        drive.stop();
        d->cbProtocol->setCurrentIndex(int(stFTP));
        d->edtHost->setText(QStringLiteral("127.0.0.1"));
        d->cbPort->setEditText(QString::number(Ftp->FtpPort));
        d->edtPath->setText(QStringLiteral("/dbs/"));
        d->edtUserName->setText(Ftp->User);
        d->edtPassword->setText(Ftp->Password);
        d->chkPassive->setChecked(true);
        d->edtTitle->setText(QStringLiteral("NAS"));
        filled = d->btnOK->isEnabled();
        d->btnOK->click();
    });
    drive.start();
    const qsizetype before = AppSettings->StorageLocations.Count();
    m.Action(QStringLiteral("acAddInternet"))->trigger();
    drive.stop();
    ASSERT_TRUE(filled);
    ASSERT_EQ(AppSettings->StorageLocations.Count(), before + 1);
    const TFileStorageItem* loc = AppSettings->StorageLocations.Items(AppSettings->StorageLocations.Count() - 1);
    EXPECT_EQ(loc->LocationID, LocationIdInternet);
    EXPECT_EQ(loc->Title, QStringLiteral("NAS"));
    EXPECT_EQ(loc->ServerType, stFTP);
    EXPECT_EQ(loc->Host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(loc->Port, Ftp->FtpPort);
    EXPECT_EQ(loc->Path, QStringLiteral("/dbs/"));
    EXPECT_EQ(loc->Username, Ftp->User);
    EXPECT_EQ(loc->Password, Ftp->Password);
    EXPECT_TRUE(loc->Passive);

    ASSERT_EQ(m.pcCards->currentWidget(), m.tsInternet) << Shown.join('\n').toStdString();
    ASSERT_EQ(m.vtInternetFiles->model()->rowCount(), 1) << Shown.join('\n').toStdString();
    ASSERT_EQ(m.vtInternetFiles->model()->index(0, 0).data().toString(), QStringLiteral("Shared.frle"));
    m.vtInternetFiles->setCurrentIndex(m.vtInternetFiles->model()->index(0, 0));
    m.OpenSelectedFile(m.vtInternetFiles);
    Pump();
    ASSERT_EQ(Tabs(), 1) << Shown.join('\n').toStdString();
    EXPECT_EQ(ReadFile(LocalCopy(QStringLiteral("Shared.frle"))), original);
    Login(QStringLiteral("pw-5678"));
    EXPECT_TRUE(View()->IsLoaded()) << LoginWarnings.join('|').toStdString();
}

TEST_F(RemoteTest, DatedBackupCopyGoesToAWebDavBackupLocation)
{
    TStorageLocationsGuard guard;
    const std::unique_ptr<TFileStorageItem> loc = Location(Proto::WebDav);
    SettingsContainer().BackupLocations.Add()->Assign(*loc);
    const QString local = Path(QStringLiteral("Work.frld"));
    const QByteArray bytes = QByteArray("dated copy of the database ") + QByteArray(5000, '\x7f');
    WriteFile(local, bytes);
    TPassFile db;
    db.BackupDisplayName = loc->UUID;
    SetEditingManager(&Manager());
    QString name = local, error;
    const bool ok = MakeBackupCopy(&db, name, error, true);
    SetEditingManager(nullptr);
    ASSERT_TRUE(ok) << error.toStdString();
    EXPECT_TRUE(name.endsWith(QStringLiteral("_Work.frld")));
    EXPECT_EQ(ReadFile(ServerFolder(Proto::WebDav) + name), bytes);
    EXPECT_GT(db.LastBackup, 0);
}

// One operation is one session: the connect step's log-in carries the listing, transfer or delete
// that follows (a second log-in costs the server a second session, and the user a second wait).
TEST_F(RemoteTest, FtpOperationsLogInOnce)
{
    const QByteArray body(200000, 'd');
    for (Proto p : {Proto::Ftp, Proto::Ftpes, Proto::Ftps}) {
        SCOPED_TRACE(ProtoName(p));
        const auto l = Location(p);
        WriteFile(ServerFolder(p) + QStringLiteral("a.frle"), body);
        const QString local = LocalCopy(QStringLiteral("a.frle"));
        QDir().mkpath(QFileInfo(local).absolutePath());
        QString error;
        const std::pair<const char*, std::function<bool()>> operations[] = {
            {"list",
             [&] {
                 QList<TRemoteFileItem> items;
                 return InternetProgressRoutines().ListDir(*l, items) && items.size() == 1;
             }},
            {"download", [&] { return FtpDownloadFile(l.get(), local, QStringLiteral("a.frle"), true, error); }},
            {"upload", [&] { return FtpUploadFile(l.get(), local, QStringLiteral("b.frle"), error, true); }},
            {"delete", [&] { return FtpDeleteFile(l.get(), QStringLiteral("a.frle"), error); }},
        };
        for (const auto& [name, run] : operations) {
            const int before = Ftp->FtpLogins();
            EXPECT_TRUE(run()) << name << ": " << error.toStdString();
            EXPECT_EQ(Ftp->FtpLogins() - before, 1) << name;
        }
        EXPECT_EQ(ReadFile(ServerFolder(p) + QStringLiteral("b.frle")), body);
        EXPECT_FALSE(QFile::exists(ServerFolder(p) + QStringLiteral("a.frle")));
        QFile::remove(ServerFolder(p) + QStringLiteral("b.frle"));
    }
}

// An SFTP save replaces the database in one step where the server offers posix-rename; on a server
// without it (which, speaking SFTP 3, refuses to rename over a file) the old database is kept
// under a name of its own until the new one is in place. The session cut between any two steps,
// or the whole server stopped there, leaves the old or the new database under its name (after the
// undo over a fresh connection, or, with the server back, the next listing or download).
TEST_F(RemoteTest, SftpSaveLeavesTheOldOrTheNewDatabaseUnderItsName)
{
    const QTemporaryDir plainDir(SuiteDir->filePath(QStringLiteral("plain-XXXXXX")));
    FtpServer plain(plainDir.path(), *Pki, QStringLiteral("  SFTPExtensions -posixRename\n"));
    ASSERT_TRUE(plain.Started) << "ProFTPD without posix-rename did not start";
    const QByteArray oldDb = "old database";
    const QByteArray newDb(300 * 1024, 'n');
    WriteFile(Path("db.frle"), newDb);
    QStringList steps;
    auto restore = qScopeGuard([] { SftpSaveStepProbe() = nullptr; });

    struct Case {
        const char* Name;
        bool Posix;
        const char* CutAt;     // null: no cut
        bool StopServer;       // the whole server stops at the cut (back for the check)
        bool NewExpected;
        const char* Steps;
    };
    const Case cases[] = {
        {"atomic rename", true, nullptr, false, true, "uploaded replaced"},
        {"atomic rename, cut before it", true, "uploaded", false, false, "uploaded"},
        {"kept old file", false, nullptr, false, true, "uploaded kept replaced"},
        {"cut before anything moved", false, "uploaded", false, false, "uploaded"},
        {"cut with the old file kept", false, "kept", false, false, "uploaded kept"},
        {"cut with the new file in place", false, "replaced", false, true, "uploaded kept replaced"},
        {"server gone with the old file kept", false, "kept", true, false, "uploaded kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FtpServer& server = c.Posix ? *Ftp : plain;
        const QString folder = server.Home + QStringLiteral("/dbs/");
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        WriteFile(folder + QStringLiteral("db.frle"), oldDb);
        auto loc = Location(Proto::Sftp);
        loc->Port = server.SftpPort;
        steps.clear();
        bool stopped = false;
        SftpSaveStepProbe() = [&](const char* step) {
            steps << QString::fromLatin1(step);
            if (!c.CutAt || qstrcmp(step, c.CutAt) != 0) return;
            for (pid_t child : ChildrenOf(server.Pid())) ::kill(child, SIGKILL);
            if (c.StopServer) {
                server.Stop();
                stopped = true;
            }
        };
        QString error;
        const bool ok = SftpUploadFile(loc.get(), Path("db.frle"), QStringLiteral("db.frle"), error, true);
        SftpSaveStepProbe() = nullptr;
        EXPECT_EQ(steps.join(QLatin1Char(' ')), QString::fromLatin1(c.Steps));
        EXPECT_EQ(ok, c.NewExpected) << error.toStdString();
        if (!ok) {
            EXPECT_TRUE(error.startsWith(QStringLiteral("Could not store \"db.frle\" on 127.0.0.1:%1: ").arg(server.SftpPort)))
                << error.toStdString();
        }
        if (stopped) {
            // Nothing under the name while the server is away; back, it lists and serves the old one.
            ASSERT_TRUE(server.Start());
            QList<TRemoteFileItem> listed;
            ASSERT_TRUE(InternetProgressRoutines().ListDir(*loc, listed));
            QStringList names;
            for (const TRemoteFileItem& i : listed)
                if (!i.Name.startsWith(QLatin1Char('.'))) names << i.Name;
            EXPECT_EQ(names, QStringList{QStringLiteral("db.frle")});
        }
        EXPECT_EQ(ReadFile(folder + QStringLiteral("db.frle")), c.NewExpected ? newDb : oldDb);
        // No temporary file stays while the server can be reached; a kept copy only where the cut
        // fell after the new one was in place.
        for (const QString& f : FilesIn(folder)) {
            if (f == u"db.frle") continue;
            const bool leftOld = c.CutAt && qstrcmp(c.CutAt, "replaced") == 0 && f.endsWith(QLatin1String(".old"));
            const bool leftPart = c.StopServer && f.endsWith(QLatin1String(".part"));
            EXPECT_TRUE(leftOld || leftPart) << f.toStdString();
        }
    }
}

// Failures of real servers in the user's terms: a refused log-in with the server's reply, and an
// empty file on the server that leaves the local copy as it was, for every protocol.
TEST_F(RemoteTest, FailuresNameTheFileTheServerAndTheReply)
{
    auto loc = Location(Proto::Ftp);
    loc->Password = QStringLiteral("wrong");
    QString error;
    EXPECT_FALSE(FtpDownloadFile(loc.get(), Path("k.frle"), QStringLiteral("k.frle"), true, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Could not download \"k.frle\" from 127.0.0.1:%1: the server refused the "
                                                "user name or password.\nThe server answered: 530 ")
                                     .arg(Ftp->FtpPort)))
        << error.toStdString();

    for (Proto p : {Proto::Ftp, Proto::Sftp, Proto::WebDav}) {
        SCOPED_TRACE(ProtoName(p));
        WriteFile(ServerFolder(p) + QStringLiteral("empty.frle"), QByteArray());
        WriteFile(Path("empty.frle"), "local copy");
        auto l = Location(p);
        QString e;
        const bool ok = p == Proto::Ftp    ? FtpDownloadFile(l.get(), Path("empty.frle"), QStringLiteral("empty.frle"), true, e)
                        : p == Proto::Sftp ? SftpDownloadFile(l.get(), Path("empty.frle"), QStringLiteral("empty.frle"), true, e)
                                           : WebDavDownloadFile(l.get(), Path("empty.frle"), QStringLiteral("empty.frle"), true, e);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(e.startsWith(QStringLiteral("Could not download \"empty.frle\" from 127.0.0.1")) &&
                    e.contains(QStringLiteral("the file on the server is empty (0 bytes)")))
            << e.toStdString();
        EXPECT_EQ(ReadFile(Path("empty.frle")), QByteArray("local copy"));
    }
}

// What failed, in the user's terms, against real servers: a save onto a full disk (WebDAV: the
// server's "500" mid-file, a failure of its own, and its "507" for a small file, which names the
// full disk; FTPES: its "452" reply, which comes after it has cut the data connection), an FTPES session killed mid-upload on
// a disk with room (the connection broke off, no word of room) and a file that is not there,
// which every protocol reports alike. Each text names the file and the server and keeps the
// server's own reply where one came. The full disk is a small file system mounted below the
// servers' folders, or, where none can be mounted, a file-size limit on the servers (their writes
// fail as on a full disk, with EFBIG).
TEST_F(RemoteTest, FailureTextsOfFullDisksAndMissingFiles)
{
    const QTemporaryDir fullDir(SuiteDir->filePath(QStringLiteral("full-XXXXXX")));
    const bool mountable = FullDisk(fullDir.filePath(QStringLiteral("probe"))).Mounted;
    if (!mountable) ServerFileSizeLimit() = 64 * 1024;
    auto unlimit = qScopeGuard([] { ServerFileSizeLimit() = 0; });
    QDir().mkpath(fullDir.filePath(QStringLiteral("ftp")));
    QDir().mkpath(fullDir.filePath(QStringLiteral("dav")));
    FtpServer ftp(fullDir.filePath(QStringLiteral("ftp")), *Pki);
    WebDavServer dav(fullDir.filePath(QStringLiteral("dav")), *Pki);
    ServerFileSizeLimit() = 0;
    ASSERT_TRUE(ftp.Started && dav.Started);
    FullDisk ftpDisk(ftp.Home + QStringLiteral("/dbs"), mountable), davDisk(dav.DavFolder() + QStringLiteral("/dbs"), mountable);
    ASSERT_EQ(ftpDisk.Mounted && davDisk.Mounted, mountable);
    ftpDisk.Fill();
    davDisk.Fill();
    // More than the socket buffers of both sides hold: the server's refusal comes mid-file. The
    // small file is all in before the server fails to write it, and then it says why (507).
    WriteFile(Path("full.frle"), QByteArray(32 << 20, 'z'));
    WriteFile(Path("small.frle"), QByteArray(1024, 's'));
    const std::unique_ptr<TFileStorageItem> davLoc = Location(Proto::WebDav), ftpesLoc = Location(Proto::Ftpes);
    davLoc->Port = dav.HttpPort;
    ftpesLoc->Port = ftp.FtpPort;

    const QString noRoom = QStringLiteral("the server has no room for the file (its disk is full or the account's quota is used up).");
    const QString missing = QStringLiteral("the file does not exist on the server.");
    const QString ownFailure = QStringLiteral("the server reported a failure of its own.");
    const QString broken = QStringLiteral("the connection to the server broke off.");
    auto server = [](int port) { return QStringLiteral("127.0.0.1:%1").arg(port); };
    auto store = [&](int port, const char* file = "full.frle") {
        return QStringLiteral("Could not store \"%1\" on %2: ").arg(QLatin1String(file), server(port));
    };
    auto fetch = [&](int port) { return QStringLiteral("Could not download \"missing.frle\" from %1: ").arg(server(port)); };
    const std::unique_ptr<TFileStorageItem> ftpLoc = Location(Proto::Ftp), sftpLoc = Location(Proto::Sftp),
                                            webdavLoc = Location(Proto::WebDav), roomyFtpesLoc = Location(Proto::Ftpes);
    // The FTPES session on the disk with room is killed once the server has part of the file.
    auto killedUpload = [&](QString& e) {
        const QString folder = ServerFolder(Proto::Ftpes);
        bool killed = false;
        QTimer cut;
        cut.setInterval(5);
        QObject::connect(&cut, &QTimer::timeout, [&] {
            if (killed) return;
            for (const QString& f : FilesIn(folder))
                if (f.endsWith(QLatin1String(".part")) && QFileInfo(folder + f).size() > 0) {
                    for (pid_t child : ChildrenOf(Ftp->Pid())) ::kill(child, SIGKILL);
                    killed = true;
                }
        });
        cut.start();
        const bool ok = FtpUploadFile(roomyFtpesLoc.get(), Path("full.frle"), QStringLiteral("full.frle"), e, true);
        EXPECT_TRUE(killed);
        return ok;
    };
    struct Case {
        const char* Name;
        std::function<bool(QString&)> Run;
        QString Text;  // the first line
        QString Reply; // the start of the second line; empty: none
        QString Unanswered; // the first line when the server closed before its reply got through; empty: it must come
    };
    const Case cases[] = {
        {"WebDAV save onto a full disk",
         [&](QString& e) { return WebDavUploadFile(davLoc.get(), Path("full.frle"), QStringLiteral("full.frle"), e, true); },
         store(dav.HttpPort) + ownFailure, QStringLiteral("The server answered: HTTP/1.1 500 "), QString()},
        {"WebDAV save of a small file onto a full disk",
         [&](QString& e) { return WebDavUploadFile(davLoc.get(), Path("small.frle"), QStringLiteral("small.frle"), e, true); },
         store(dav.HttpPort, "small.frle") + noRoom, QStringLiteral("The server answered: HTTP/1.1 507 "), QString()},
        // Under the file-size limit the server's session may end without its reply.
        {"FTPES save onto a full disk",
         [&](QString& e) { return FtpUploadFile(ftpesLoc.get(), Path("full.frle"), QStringLiteral("full.frle"), e, true); },
         store(ftp.FtpPort) + noRoom,
         mountable ? QStringLiteral("The server answered: 452 Transfer aborted. No space left on device")
                   : QStringLiteral("The server answered: 552 "),
         mountable ? QString() : store(ftp.FtpPort) + broken},
        {"FTPES session killed mid-upload", killedUpload, store(Ftp->FtpPort) + broken, QString(), QString()},
        {"FTP: a missing file",
         [&](QString& e) { return FtpDownloadFile(ftpLoc.get(), Path("missing.frle"), QStringLiteral("missing.frle"), true, e); },
         fetch(Ftp->FtpPort) + missing, QStringLiteral("The server answered: 550 "), QString()},
        {"SFTP: a missing file",
         [&](QString& e) { return SftpDownloadFile(sftpLoc.get(), Path("missing.frle"), QStringLiteral("missing.frle"), true, e); },
         fetch(Ftp->SftpPort) + missing, QString(), QString()},
        {"WebDAV: a missing file",
         [&](QString& e) {
             return WebDavDownloadFile(webdavLoc.get(), Path("missing.frle"), QStringLiteral("missing.frle"), true, e);
         },
         fetch(Dav->HttpPort) + missing, QStringLiteral("The server answered: HTTP/1.1 404 Not Found"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QString error;
        EXPECT_FALSE(c.Run(error));
        const QStringList lines = error.split(QLatin1Char('\n'));
        if (c.Reply.isEmpty()) {
            EXPECT_EQ(lines[0], c.Text) << error.toStdString();
            EXPECT_EQ(lines.size(), 1) << error.toStdString();
        } else if (lines.size() == 1 && !c.Unanswered.isEmpty()) {
            EXPECT_EQ(lines[0], c.Unanswered) << error.toStdString();
        } else {
            EXPECT_EQ(lines[0], c.Text) << error.toStdString();
            ASSERT_EQ(lines.size(), 2) << error.toStdString();
            EXPECT_TRUE(lines[1].startsWith(c.Reply)) << error.toStdString();
        }
    }
    // Neither failed save left anything behind, and nothing came for the missing file.
    if (mountable) {
        EXPECT_EQ(FilesIn(ftpDisk.Folder), QStringList{QStringLiteral("filler")});
        EXPECT_EQ(FilesIn(davDisk.Folder), QStringList{QStringLiteral("filler")});
    }
    EXPECT_FALSE(QFile::exists(Path("missing.frle")));
}

// A save cut off while its server went away leaves its temporary file there; the next save
// removes it, and with it what earlier runs left of the same database long ago, but not another
// database's temporary file or one that is still being written.
TEST_F(RemoteTest, TheNextSaveRemovesWhatACutSaveLeft)
{
    const QTemporaryDir dir(SuiteDir->filePath(QStringLiteral("cut-XXXXXX")));
    FtpServer server(dir.path(), *Pki);
    ASSERT_TRUE(server.Started);
    const QByteArray big(32 << 20, 'p'), saved = "the saved database";
    for (Proto p : {Proto::Ftp, Proto::Sftp}) {
        SCOPED_TRACE(ProtoName(p));
        const QString folder = server.Home + QStringLiteral("/dbs/");
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        WriteFile(folder + QStringLiteral("Big.frld"), "server database");
        WriteFile(Path("Big.frld"), big);
        auto loc = Location(p);
        loc->Port = p == Proto::Ftp ? server.FtpPort : server.SftpPort;
        auto upload = [&](QString& error) {
            return p == Proto::Ftp ? FtpUploadFile(loc.get(), Path("Big.frld"), QStringLiteral("Big.frld"), error, true)
                                   : SftpUploadFile(loc.get(), Path("Big.frld"), QStringLiteral("Big.frld"), error, true);
        };
        // The whole server goes once the upload has begun: the failed save cannot remove its file.
        bool stopped = false;
        QTimer cut;
        cut.setInterval(5);
        QObject::connect(&cut, &QTimer::timeout, [&] {
            if (stopped) return;
            for (const QString& f : FilesIn(folder))
                if (f.endsWith(QLatin1String(".part")) && QFileInfo(folder + f).size() > 0) {
                    for (pid_t child : ChildrenOf(server.Pid())) ::kill(child, SIGKILL);
                    server.Stop();
                    stopped = true;
                    return;
                }
        });
        cut.start();
        QString error;
        EXPECT_FALSE(upload(error));
        cut.stop();
        ASSERT_TRUE(stopped);
        QStringList left = FilesIn(folder).filter(QStringLiteral(".part"));
        ASSERT_EQ(left.size(), 1) << "the cut save could not remove its temporary file";
        ASSERT_TRUE(server.Start());
        // Left by earlier runs: this database's an hour ago (removed), another database's of the
        // same age and one of this database being written now (both kept).
        const QString old = QStringLiteral(".Big.frld.0123456789ab.part"), other = QStringLiteral(".Other.frld.0123456789ab.part"),
                      young = QStringLiteral(".Big.frld.ba9876543210.part");
        for (const QString& f : {old, other, young}) WriteFile(folder + f, "left");
        const time_t hourAgo = ::time(nullptr) - 3600;
        for (const QString& f : {old, other}) {
            const utimbuf times{hourAgo, hourAgo};
            ASSERT_EQ(::utime(QFile::encodeName(folder + f).constData(), &times), 0);
        }
        WriteFile(Path("Big.frld"), saved);
        ASSERT_TRUE(upload(error)) << error.toStdString();
        EXPECT_EQ(ReadFile(folder + QStringLiteral("Big.frld")), saved);
        EXPECT_EQ(FilesIn(folder), (QStringList{young, other, QStringLiteral("Big.frld")}));
    }
}
