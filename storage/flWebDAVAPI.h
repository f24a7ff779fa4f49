#pragma once
// A small WebDAV client: a base URL, a current folder below it with its listing, folder
// navigation and creation, whole-file download and upload, delete, and progress events.
#include "platform/flCurlTls.h"
#include "platform/flDateTime.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QTimer;
namespace fl {
struct HttpSession;
}
class TWebDAVStorage;

// The read/write mode of a transfer's events.
enum TWorkMode { wmRead, wmWrite };

class TWebDavItem {
public:
    TWebDavItem(const QString& AFileName, bool AIsFolder, TDateTime AModified, const QString& ATag, int64_t ASize)
        : FileName(AFileName), IsFolder(AIsFolder), Modified(AModified), Size(ASize), Tag(ATag)
    {
    }
    const QString FileName;
    const bool IsFolder;
    const TDateTime Modified; // local time; 0 when the server gave none
    const int64_t Size;
    const QString Tag;
};

class TWebDavItems {
public:
    explicit TWebDavItems(TWebDAVStorage* AOwner) : FOwner(AOwner) {}
    ~TWebDavItems() { Clear(); }
    void Clear();
    void Refresh();
    int Count() const { return int(FItems.size()); }
    TWebDavItem* Item(int i) const { return FItems[size_t(i)].get(); }
    void Add(std::unique_ptr<TWebDavItem> item) { FItems.push_back(std::move(item)); }

private:
    TWebDAVStorage* FOwner;
    std::vector<std::unique_ptr<TWebDavItem>> FItems;
};

// Parses a PROPFIND (Depth 1) reply into items: elements are matched by the local part of a
// prefixed name, the first response (the folder itself) is skipped. Raises on damaged XML or a
// document type declaration.
void ParsePropfindReply(const QByteArray& body, TWebDavItems& items);
// The same with the general XML reader alone (the fallback of the one above for replies it
// cannot vouch for).
void ParsePropfindReplyStream(const QByteArray& body, TWebDavItems& items);

class TWebDAVStorage : public QObject {
    Q_OBJECT
public:
    using TOnTransferBegin = std::function<void(QObject* Sender, TWorkMode, int64_t AContentLength, bool& Abort)>;
    using TOnTransfer =
        std::function<void(QObject* Sender, TWorkMode, int64_t AContentLength, int64_t AReadCount, bool& Abort)>;
    using TOnTransferEnd = std::function<void(QObject* Sender, TWorkMode)>;
    using TTimerJobCallback = std::function<void()>;

    TWebDAVStorage();
    ~TWebDAVStorage() override;

    void Connect();
    void Disconnect();
    void CreateFolder(const QString& AFolderName);
    void Delete(const QString& AFileName);
    void Download(const QString& ASource, const QString& ATarget);
    void Upload(const QString& ASource, const QString& ATarget);
    // The body read from an open device from its current position to its end.
    void Upload(class QIODevice& ASource, const QString& ATarget);
    TWebDavItem* Find(const QString& AFileName, bool APartial, bool ACaseSensitive) const;
    TWebDavItems* ForceDirectories(const QString& APath);
    void NavigateToRoot();
    void NavigateToSub(const QString& AFolderName);
    void NavigateUpTo();
    QString GetFolderPath() const;
    QString GetUrlPath() const;

    bool Connected() const { return FConnected; }
    TWebDavItems* CurrentFolder() const { return FCurrentFolder.get(); }
    QString FolderPath() const { return FFolderPath; }
    void SetFolderPath(const QString& v) { FFolderPath = v; }
    QString Host;
    QString UserName;
    QString Password;
    bool UseSSL = true;
    QString LastError() const { return FLastError; }
    QString LastErrorDescription() const { return FLastErrorDescription; }
    QString UrlPath() const { return GetUrlPath(); }
    TOnTransfer OnTransfer;
    TOnTransferBegin OnTransferBegin;
    TOnTransferEnd OnTransferEnd;

    // The server-certificate check of every request (pin, extra anchors); the refused certificate
    // of the last request is kept in it.
    fl::TlsPeerCheck Tls;
    // Time-outs: connect, and no byte for that long.
    int ConnectTimeoutMs = 30000;
    int StallTimeoutSec = 60;
    // Whether the last failure was a refused server certificate.
    bool LastFailureWasTls() const { return FTlsFailure; }
    // Whether the server ended the last upload before it had the whole body (it answered early or
    // closed the connection), and the status line it sent, when it sent one.
    bool LastUploadCut() const { return FUploadCut; }
    QString LastStatusLine() const { return FLastStatusLine; }
    // The server's path of the last request, decoded: the folder a failed listing was of.
    QString LastRequestPath() const { return FLastRequestPath; }

private:
    friend class TWebDavItems;
    struct Reply {
        int Status = 0;
        QString StatusLine;
        QByteArray Body;
    };
    void Prepare();
    // Runs one request; raises on a transport error (its text) and returns the reply otherwise.
    Reply Perform(const QByteArray& method, const QString& url, const QByteArray& body,
                  const QList<QPair<QByteArray, QByteArray>>& headers, class QIODevice* source,
                  class QIODevice* sink, TWorkMode mode);
    [[noreturn]] void Fail(const QString& message);
    QString RequestUrl(const QString& name) const;
    void ScheduleTransferEnd(TWorkMode mode);

    bool FConnected = false;
    int64_t FContentLength = 0;
    std::unique_ptr<TWebDavItems> FCurrentFolder;
    bool FDataTransfer = false;
    QString FFolderPath;
    QString FLastError;
    QString FLastErrorDescription;
    QTimer* FTimer = nullptr;
    TTimerJobCallback FTimerJob;
    bool FTlsFailure = false;
    bool FBegun = false;
    bool FUploadCut = false;
    QString FLastStatusLine;
    QString FLastRequestPath;
    // One connection serves the requests of a connect; a new connect or other TLS terms open
    // another.
    std::shared_ptr<fl::HttpSession> FSession;
    QByteArray FSessionKey;
};

// Last segment and parent of a path (see the client's path rules).
QString WebDavLastSegment(const QString& href);
QString WebDavParentPath(const QString& path);
QString IncludeSlash(const QString& text);
