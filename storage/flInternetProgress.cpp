/*
 * Runs downloads, uploads, deletes and listings of a storage location over FTP, SFTP and WebDAV,
 * with a dialog object at the centre of each run. A routine builds a short-lived TfrmInternetDlg,
 * one of its Connect methods creates and connects the protocol client, and the operation then runs
 * on that client, which the dialog owns. A failed connect comes back as false with the details in
 * FLastFailure; the callers raise it again and have FailureText word it. Cancelling goes through
 * the shared flag GAbort, which the constructor clears, so no second dialog may be built while a
 * transfer runs.
 */
#include "storage/flInternetProgress.h"

#include "platform/flExceptions.h"
#include "services/flProgress.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "shell/flMainFrame.h"
#include "storage/flInternetProgressFtp.h"
#include "storage/flInternetProgressInternal.h"
#include "storage/flInternetProgressSftp.h"
#include "storage/flWebDAVAPI.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace {

// The default parent of the dialog. It may be null, as RunTransfer allows for; the dialog then
// simply has no parent.
QWidget* MainWindowWidget()
{
    return MainWindow();
}

} // namespace

TRemoteTimeouts& RemoteTimeouts()
{
    // One object for the whole process, handed out by reference: a changed limit counts from the
    // next connect that reads it.
    static TRemoteTimeouts t;
    return t;
}

QString WebDavBaseUrl(const TFileStorageItem& location)
{
    QString host = location.Host.trimmed();
    const bool tls = location.ServerType != stWebDAV;
    QString url = (tls ? QStringLiteral("https://") : QStringLiteral("http://"));
    if (location.Port != 0) {
        // With a path in the address the port goes after the host name.
        const int slash = int(host.indexOf(QLatin1Char('/')));
        if (slash >= 0) host.insert(slash, QLatin1Char(':') + QString::number(location.Port));
        else host += QLatin1Char(':') + QString::number(location.Port);
    }
    return url + host;
}

// ---------------------------------------------------------------------------------------------
// The dialog

TfrmInternetDlg::TfrmInternetDlg(QWidget* owner) : QDialog(owner ? owner : MainWindowWidget())
{
    setObjectName(QStringLiteral("frmInternetDlg"));
    setWindowTitle(ProgramTitle());
    setWindowModality(Qt::NonModal);
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(LangText("TfrmInternetDlg", "txtPleaseWait"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    layout->addWidget(ProgressBar1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(btnCancel);
    layout->addLayout(bottom);
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    // A cancel left over from an earlier dialog would otherwise stop this transfer at its first
    // progress report.
    GAbort = false;
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
}

void TfrmInternetDlg::UpdateTexts()
{
    // Read from FUpload, which the caller sets only after construction; showEvent calls this again
    // so that the caption is right when the window appears.
    Label1->setText(siLang.Tx(FUpload ? QStringLiteral("txtUploading") : QStringLiteral("txtDownloading")));
}

// Defined here and not in the header, because the unique_ptr members need the complete client
// classes, which the header only declares.
TfrmInternetDlg::~TfrmInternetDlg() = default;

void TfrmInternetDlg::showEvent(QShowEvent* e)
{
    UpdateTexts();
    QDialog::showEvent(e);
}

void TfrmInternetDlg::reject()
{
    // Escape is Cancel; the routine closes the window when the transfer has stopped.
    btnCancelClick();
}

void TfrmInternetDlg::btnCancelClick()
{
    // This only asks for the stop. The running transfer sees the flag at its next progress report
    // and ends with an error, and the disabled button shows that the request was taken.
    GAbort = true;
    btnCancel->setEnabled(false);
    QCoreApplication::processEvents();
}

void TfrmInternetDlg::WorkBegin(int64_t total)
{
    // A known size sets the range in kilobytes: 10485760 bytes give a maximum of 10241. An unknown
    // size (0 or less) sets the range 0 to 0, which Qt draws as a busy bar and which Work and
    // WorkEnd recognise by its maximum of 0.
    ProgressBar1->setValue(0);
    if (total > 0) {
        // The bar counts in kilobytes so that large files fit an int.
        ProgressBar1->setRange(0, int(qMin<int64_t>(total / 1024 + 1, INT_MAX)));
        FScale = 1024;
    } else {
        ProgressBar1->setRange(0, 0);
    }
    // An invalid timer lets the first call of Work through at once, without the 20 ms wait.
    FEventsTimer.invalidate();
    QCoreApplication::processEvents();
}

void TfrmInternetDlg::Work(int64_t count)
{
    // Libraries report every few kilobytes: the bar and the event loop (Cancel) are served at
    // most every 20 ms, which is as often as anyone sees, instead of thousands of times a second.
    if (FEventsTimer.isValid() && FEventsTimer.elapsed() < 20) return;
    FEventsTimer.start();
    // The count is the running total, not the step since the last call: 5242880 bytes set the bar
    // to 5120. The limit keeps a transfer larger than announced inside the range.
    if (ProgressBar1->maximum() > 0) ProgressBar1->setValue(int(qMin<int64_t>(count / FScale, ProgressBar1->maximum())));
    QCoreApplication::processEvents();
}

void TfrmInternetDlg::WorkEnd()
{
    // Work may have skipped the last reports because of its 20 ms limit, so the bar is filled
    // here.
    if (ProgressBar1->maximum() > 0) ProgressBar1->setValue(ProgressBar1->maximum());
    QCoreApplication::processEvents();
}

bool TfrmInternetDlg::ConnectFTP(TFileStorageItem& AServer)
{
    try {
        // The client is kept for further calls on the same dialog. It holds plain pointers to the
        // location and the dialog, so both must outlive its use.
        if (!FFtp) FFtp = std::make_unique<TFtpClient>();
        FFtp->Item = &AServer;
        FFtp->Dialog = this;
        FFtp->Connect();
        return true;
    } catch (const std::exception& e) {
        // A cancel during the connect ends up here too. Its text is kept in FLastError and in
        // FLastFailure.Raw, and by that text the callers tell it from a real failure.
        FLastError = QString::fromUtf8(e.what());
        FLastFailure = FailureOf(e);
        return false;
    }
}

bool TfrmInternetDlg::ConnectSFTP(TFileStorageItem& AServer)
{
    FFileStorageItem = &AServer;
    try {
        if (!FSftp) FSftp = std::make_unique<TSftpClient>();
        FSftp->Dialog = this;
        FSftp->Connect(AServer);
        QCoreApplication::processEvents();
        // A Connect that returns without an exception is not enough: success also needs this state
        // after pending events were handled.
        return FSftp->State() == 3;
    } catch (const std::exception& e) {
        FLastError = QString::fromUtf8(e.what());
        FLastFailure = FailureOf(e);
        return false;
    }
}

bool TfrmInternetDlg::ConnectWebDAV(TFileStorageItem& AServer)
{
    FFileStorageItem = &AServer;
    try {
        if (!FWebDav) {
            FWebDav = std::make_unique<TWebDAVStorage>();
            // The callbacks are set once, with the client, and capture this dialog, which owns the
            // client. The address, login and limits below are set again at each call, so a changed
            // location takes effect.
            FWebDav->OnTransferBegin = [this](QObject*, TWorkMode, int64_t length, bool&) { WorkBegin(length); };
            FWebDav->OnTransfer = [this](QObject*, TWorkMode, int64_t, int64_t count, bool& abort) {
                Work(count);
                // This passes the Cancel button on to the client: the flag goes back with each
                // progress report, after Work has had its chance to process the click.
                abort = GAbort;
            };
            FWebDav->OnTransferEnd = [this](QObject*, TWorkMode) { WorkEnd(); };
        }
        FWebDav->UseSSL = AServer.ServerType != stWebDAV;
        FWebDav->Host = WebDavBaseUrl(AServer);
        FWebDav->UserName = AServer.Username;
        FWebDav->Password = AServer.Password;
        FWebDav->ConnectTimeoutMs = RemoteTimeouts().ConnectMs;
        FWebDav->StallTimeoutSec = RemoteTimeouts().StallSec;
        QString error;
        // An ordinary failure is handed to WithTrust as false with its text kept in error, while a
        // cancel passes through as an exception. The text is then raised again unchanged, because
        // FailureOf reads an HTTP status from its beginning.
        const bool ok = WithTrust(AServer, FWebDav->Tls, [&] {
            try {
                FWebDav->Connect();
                return true;
            } catch (const EAbort&) {
                throw;
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
                return false;
            }
        });
        if (!ok) throw Exception(error);
        // Part of the connect step: when the location's folder cannot be reached or made, the
        // whole connect counts as failed.
        FWebDav->ForceDirectories(AServer.Path);
        return FWebDav->Connected();
    } catch (const std::exception& e) {
        FLastError = QString::fromUtf8(e.what());
        FLastFailure = FailureOf(e);
        // The base address is listed before the location's path: the folder that failed may lie above it.
        if (FWebDav) FLastFailure.FileName = FWebDav->LastRequestPath();
        return false;
    }
}

bool TfrmInternetDlg::ListDirOnServer(TFileStorageItem& AServer, QList<TRemoteFileItem>*& AList)
{
    try {
        // The result is false only for an FTP listing in which no line was recognised; failures
        // leave as exceptions. A cancel goes through unworded, and other errors become a message
        // that names the folder.
        return ListDir(AServer, AList);
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        if (QString::fromUtf8(e.what()) == QLatin1String("Invalid server type.")) throw;
        // The folder the failure names is the one whose listing failed, where the client knows it.
        QString folder = AServer.Path.trimmed().isEmpty() ? QStringLiteral("/") : AServer.Path.trimmed();
        if (const auto* r = dynamic_cast<const ERemoteFailure*>(&e); r && !r->Failure.FileName.isEmpty())
            folder = r->Failure.FileName;
        throw Exception(FailureText(e, TRemoteOp::List, folder, AServer));
    }
}

bool TfrmInternetDlg::ListDir(TFileStorageItem& AServer, QList<TRemoteFileItem>*& AList)
{
    // The list belongs to the dialog: AList is valid until the next listing or the end of the
    // dialog. It is set before the connect, so after a failure it points to an empty list.
    if (!FList) FList = std::make_unique<QList<TRemoteFileItem>>();
    FList->clear();
    AList = FList.get();
    QList<TRemoteFileItem> raw;
    bool recognised = true;
    switch (AServer.ServerType) {
    case stFTP:
    case stFTPS:
    case stFTPES:
        if (!ConnectFTP(AServer)) throw ERemoteFailure(FLastFailure);
        recognised = ParseFtpListing(FFtp->List(), raw);
        break;
    case stSFTP:
        if (!ConnectSFTP(AServer)) throw ERemoteFailure(FLastFailure);
        FFileList.clear();
        raw = FSftp->List(AServer.Path);
        break;
    case stWebDAV:
    case stWebDAVs: {
        if (!ConnectWebDAV(AServer)) throw ERemoteFailure(FLastFailure);
        const TWebDavItems* items = FWebDav->CurrentFolder();
        // A null folder ends the loop at once and gives an empty list. Subfolders are left out, as
        // only files are offered.
        for (int i = 0; items && i < items->Count(); ++i) {
            const TWebDavItem* it = items->Item(i);
            if (it->IsFolder) continue;
            raw.append(TRemoteFileItem{it->FileName, it->Size, it->Modified, false});
        }
        break;
    }
    default: throw Exception(LangText("TfrmInternetDlg", "txtInvalidServerType"));
    }
    // A lying server: names that could leave the folder are not offered.
    for (const TRemoteFileItem& i : raw)
        if (IsSafeRemoteName(i.Name)) FList->append(i);
    return recognised;
}

// ---------------------------------------------------------------------------------------------
// Routines

namespace {

// The client to use. It comes from the routine that was called, not from the location's
// ServerType, so the caller must pick the routine that fits; FTP, FTPS and FTPES share one.
enum class TProto { Ftp, Sftp, WebDav };

bool RunTransfer(TProto proto, bool upload, TFileStorageItem* storage, const QString& local, const QString& remote,
                 bool silent, QString& error)
{
    // Common body of the six transfer routines: check the name, connect, show the window,
    // transfer. No std::exception leaves it; the result is false with the message in error.
    if (!storage) {
        error = LangText("TfrmInternetDlg", "txtNoStorageLocation");
        return false;
    }
    TfrmInternetDlg dlg;
    dlg.FUpload = upload;
    dlg.Label2->setText(QFileInfo(local).fileName());
    QWidget* main = MainWindowWidget();
    // Declared after the dialog and so run before its destructor: the main window is usable again
    // before the progress window goes, on success and on failure alike.
    auto enable = qScopeGuard([main] {
        if (main) main->setEnabled(true);
    });
    try {
        if (!IsSafeRemoteName(remote)) throw Exception(LangText("TfrmInternetDlg", "txtInvalidFileName").arg(remote));
        bool connected = false;
        switch (proto) {
        case TProto::Ftp: connected = dlg.ConnectFTP(*storage); break;
        case TProto::Sftp: connected = dlg.ConnectSFTP(*storage); break;
        case TProto::WebDav: connected = dlg.ConnectWebDAV(*storage); break;
        }
        if (!connected) {
            // The connect methods turn a cancel into a plain false. It is recognised by its text
            // and raised again as EAbort, so that it is not reported as a server failure.
            if (dlg.FLastError == EAbort().Message()) throw EAbort();
            throw ERemoteFailure(dlg.FLastFailure);
        }
        dlg.ProgressBar1->setValue(0);
        // The window appears only after a successful connect. The dialog is a child of the main
        // window, and Qt disables children along with their parent, so it must be enabled again
        // afterwards or Cancel would not work.
        if (!silent) {
            dlg.show();
            if (main) main->setEnabled(false);
            dlg.setEnabled(true);
            QCoreApplication::processEvents();
        }
        switch (proto) {
        case TProto::Ftp:
            if (upload) dlg.FFTP()->Put(local, remote);
            else dlg.FFTP()->Get(remote, local);
            break;
        case TProto::Sftp: {
            // SFTP gets the full path, for example "/data/a.db" for path "/data/" and name "a.db";
            // the other two clients are given the bare name.
            const QString path = SftpRemotePath(storage->Path, remote);
            try {
                if (upload) dlg.FSFTP()->Put(local, path);
                else dlg.FSFTP()->Get(path, local);
            } catch (const EAbort&) {
                dlg.SFTPResult = -1;
                throw;
            } catch (...) {
                // The server's code where there is one. A failure without a code gives -1, so that
                // 0 never stands for a failed transfer.
                dlg.SFTPResult = dlg.FSFTP()->LastCode ? dlg.FSFTP()->LastCode : -1;
                throw;
            }
            break;
        }
        case TProto::WebDav:
            if (upload) {
                try {
                    dlg.FWebDAV()->Upload(local, remote);
                } catch (const EAbort&) {
                    throw;
                } catch (const std::exception& e) {
                    // An upload the server cut off is raised again with the status line it managed
                    // to send: "HTTP/1.1 507 Insufficient Storage" gives reply code 507. Without a
                    // line the code is 0, which is worded as a broken connection.
                    if (!dlg.FWebDAV()->LastUploadCut()) throw;
                    TRemoteFailure f = FailureOf(e);
                    f.UploadCut = true;
                    f.Reply = dlg.FWebDAV()->LastStatusLine();
                    f.ReplyCode = f.Reply.isEmpty() ? 0 : f.Reply.section(QLatin1Char(' '), 1, 1).toInt();
                    throw ERemoteFailure(f);
                }
            } else {
                // The client writes only a complete body; an empty one is refused before it
                // replaces the local copy.
                dlg.FWebDAV()->Download(remote, local);
            }
            break;
        }
        return true;
    } catch (const std::exception& e) {
        error = FailureText(e, upload ? TRemoteOp::Upload : TRemoteOp::Download, remote, *storage);
        return false;
    }
}

} // namespace

bool FtpDownloadFile(TFileStorageItem* s, const QString& local, const QString& remote, bool silent, QString& error)
{
    return RunTransfer(TProto::Ftp, false, s, local, remote, silent, error);
}
bool SftpDownloadFile(TFileStorageItem* s, const QString& local, const QString& remote, bool silent, QString& error)
{
    return RunTransfer(TProto::Sftp, false, s, local, remote, silent, error);
}
bool WebDavDownloadFile(TFileStorageItem* s, const QString& local, const QString& remote, bool silent, QString& error)
{
    return RunTransfer(TProto::WebDav, false, s, local, remote, silent, error);
}
// The upload routines take error before silent, the download routines the other way round;
// RunTransfer expects silent first.
bool FtpUploadFile(TFileStorageItem* s, const QString& local, const QString& remote, QString& error, bool silent)
{
    return RunTransfer(TProto::Ftp, true, s, local, remote, silent, error);
}
bool SftpUploadFile(TFileStorageItem* s, const QString& local, const QString& remote, QString& error, bool silent)
{
    return RunTransfer(TProto::Sftp, true, s, local, remote, silent, error);
}
bool WebDavUploadFile(TFileStorageItem* s, const QString& local, const QString& remote, QString& error, bool silent)
{
    return RunTransfer(TProto::WebDav, true, s, local, remote, silent, error);
}

bool FtpDeleteFile(TFileStorageItem* s, const QString& name, QString& error)
{
    // Without a location the result is false and error stays untouched. The dialog is never shown
    // here; it only holds the client and the connect failure.
    if (!s) return false;
    TfrmInternetDlg dlg;
    try {
        if (!dlg.ConnectFTP(*s)) throw ERemoteFailure(dlg.FLastFailure);
        dlg.FFTP()->Delete(name);
        return true;
    } catch (const std::exception& e) {
        error = FailureText(e, TRemoteOp::Delete, name, *s);
        return false;
    }
}

bool SftpDeleteFile(TFileStorageItem* s, const QString& name, QString& error)
{
    // A name with a "/" is taken as a complete path: "/old/a.db" is deleted there, whatever the
    // location's path is.
    if (!s) return false;
    TfrmInternetDlg dlg;
    try {
        if (!dlg.ConnectSFTP(*s)) throw ERemoteFailure(dlg.FLastFailure);
        // The name as the caller gave it; a bare name lies in the location's folder.
        dlg.FSFTP()->Delete(name.contains(QLatin1Char('/')) ? name : SftpRemotePath(s->Path, name));
        return true;
    } catch (const std::exception& e) {
        error = FailureText(e, TRemoteOp::Delete, name, *s);
        return false;
    }
}

TInternetRoutines InternetProgressRoutines()
{
    TInternetRoutines r;
    r.FtpDownload = &FtpDownloadFile;
    r.SftpDownload = &SftpDownloadFile;
    r.WebDavDownload = &WebDavDownloadFile;
    r.FtpUpload = &FtpUploadFile;
    r.SftpUpload = &SftpUploadFile;
    r.WebDavUpload = &WebDavUploadFile;
    r.FtpDelete = &FtpDeleteFile;
    r.SftpDelete = &SftpDeleteFile;
    r.ListDir = [](TFileStorageItem& location, QList<TRemoteFileItem>& list) {
        TfrmInternetDlg dlg;
        QList<TRemoteFileItem>* items = nullptr;
        const bool ok = dlg.ListDirOnServer(location, items);
        // The items belong to the dialog, which ends with this call, so they are copied out. When
        // the listing throws, the caller's list keeps its old content.
        if (items) list = *items;
        return ok;
    };
    return r;
}
