#pragma once
// The remote transfer dialog: FTP, FTPS and FTPES (libcurl), SFTP (libssh) and WebDAV downloads,
// uploads, deletes and listings of an internet-server storage location, with a small progress
// window unless silent.
#include "platform/flCurlTls.h"
#include "platform/flExceptions.h"
#include "server/flManager.h"
#include "services/flFileStorage.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QStringList>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class TWebDAVStorage;
class TFtpClient;
class TSftpClient;

bool FtpDownloadFile(TFileStorageItem* AFileStorage, const QString& ALocalFileName, const QString& ARemoteFileName,
                     bool ASilent, QString& AError);
bool SftpDownloadFile(TFileStorageItem* AFileStorage, const QString& ALocalFileName, const QString& ARemoteFileName,
                      bool ASilent, QString& AError);
bool WebDavDownloadFile(TFileStorageItem* AFileStorage, const QString& ALocalFileName, const QString& ARemoteFileName,
                        bool ASilent, QString& AError);
bool FtpUploadFile(TFileStorageItem* AFileStorage, const QString& ALocalFileName, const QString& ARemoteFileName,
                   QString& AError, bool ASilent);
bool SftpUploadFile(TFileStorageItem* AFileStorage, const QString& ALocalFileName, const QString& ARemoteFileName,
                    QString& AError, bool ASilent);
bool WebDavUploadFile(TFileStorageItem* AFileStorage, const QString& ALocalFileName, const QString& ARemoteFileName,
                      QString& AError, bool ASilent);
bool FtpDeleteFile(TFileStorageItem* AFileStorage, const QString& AFileName, QString& AError);
bool SftpDeleteFile(TFileStorageItem* AFileStorage, const QString& AFileName, QString& AError);

// What a failed remote operation was and what the libraries and the server said of it. The
// routines turn it into a message in the user's terms that names the file and the server and
// keeps the server's own reply.
enum class TRemoteOp { Connect, Download, Upload, Delete, List };
struct TRemoteFailure {
    TRemoteOp Op = TRemoteOp::Connect;
    QString FileName; // the file, or the folder of a listing
    QString Host;
    int CurlCode = 0;   // CURLcode of an FTP transfer; 0: none
    int ReplyCode = 0;  // the FTP reply or HTTP status that failed; 0: none
    QString Reply;      // the server's own reply line
    int SftpCode = -1;  // SSH_FX_* of an SFTP request; -1: none
    QString Raw;        // the library's text (or ours)
    bool UploadCut = false; // the server ended an upload before it had the whole file
};
QString RemoteFailureText(const TRemoteFailure& failure);
// A failure of a protocol client, raised with what is known of it.
class ERemoteFailure : public Exception {
public:
    explicit ERemoteFailure(const TRemoteFailure& failure) : Exception(failure.Raw), Failure(failure) {}
    TRemoteFailure Failure;
};
// What a refused server certificate is said to be: it cannot be verified, and where the name it
// was issued for is not the server's, that too.
QString CertificateTrustTitle(const QString& host, const QByteArray& der);

// The manager's seam for these routines (registered by the client at start).
TInternetRoutines InternetProgressRoutines();

// Connection limits: connect, and no byte moving for that long. Tests shorten them.
struct TRemoteTimeouts {
    int ConnectMs = 30000;
    int StallSec = 60;
};
TRemoteTimeouts& RemoteTimeouts();
// Called between the steps of an SFTP save ("uploaded", "kept", "replaced"); tests cut the
// connection there.
std::function<void(const char* step)>& SftpSaveStepProbe();
// Trust anchors added to the system store for TLS connections (tests: their own authority).
QByteArray& RemoteExtraCaPem();

// A name a server listed that may stand for a local file: no "/", no "." or "..", no NUL or
// control characters.
bool IsSafeRemoteName(const QString& name);
// FTP LIST lines in the Unix and MS-DOS forms; false when no line was recognised.
bool ParseFtpListing(const QByteArray& listing, QList<TRemoteFileItem>& items);
// The SFTP path of a file: the location's path, "/", the name, every "//" made one "/".
QString SftpRemotePath(const QString& path, const QString& name);
// The WebDAV base URL of a location.
QString WebDavBaseUrl(const TFileStorageItem& location);
// The default port of a server type (0: none, WebDAV leaves it out of the URL).
int DefaultServerPort(TServerType type);

class TfrmInternetDlg : public QDialog {
    Q_OBJECT
public:
    explicit TfrmInternetDlg(QWidget* owner = nullptr);
    ~TfrmInternetDlg() override;

    QLabel* Label1;
    QLabel* Label2;
    QProgressBar* ProgressBar1;
    QPushButton* btnCancel;

    bool FUpload = false;
    QString FLastError;
    // What is known of the last failed connect step.
    TRemoteFailure FLastFailure;
    int SFTPResult = 0;
    TFileStorageItem* FFileStorageItem = nullptr;
    QStringList FFileList;

    bool ConnectFTP(TFileStorageItem& AServer);
    bool ConnectSFTP(TFileStorageItem& AServer);
    bool ConnectWebDAV(TFileStorageItem& AServer);
    bool ListDirOnServer(TFileStorageItem& AServer, QList<TRemoteFileItem>*& AList);

    TFtpClient* FFTP() const { return FFtp.get(); }
    TSftpClient* FSFTP() const { return FSftp.get(); }
    TWebDAVStorage* FWebDAV() const { return FWebDav.get(); }

    // Progress of every protocol (work begin, work, work end).
    void WorkBegin(int64_t total);
    void Work(int64_t count);
    void WorkEnd();
    void btnCancelClick();
    // The caption that says which way the file goes, again after a change of language.
    void UpdateTexts();

protected:
    void showEvent(QShowEvent* e) override;
    void reject() override;

private:
    TLangTexts siLang{QStringLiteral("TfrmInternetDlg"), &LangDispatcher()};
    bool ListDir(TFileStorageItem& AServer, QList<TRemoteFileItem>*& AList);
    std::unique_ptr<TFtpClient> FFtp;
    std::unique_ptr<TSftpClient> FSftp;
    std::unique_ptr<TWebDAVStorage> FWebDav;
    std::unique_ptr<QList<TRemoteFileItem>> FList;
    int64_t FScale = 1;
    // When events were last processed during a transfer (see Work).
    QElapsedTimer FEventsTimer;
};

// Asks whether to trust a server certificate that failed the check (host, DER); Yes pins it.
using TCertificateTrustPrompt = std::function<bool(const QString& host, const QByteArray& der)>;
void SetCertificateTrustPrompt(TCertificateTrustPrompt prompt);
