#pragma once
// The FTP, FTPS and FTPES session of the transfer dialog, on libcurl.
#include "storage/flFtpDataRelay.h"
#include "storage/flInternetProgress.h"
#include "storage/flInternetProgressInternal.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <curl/curl.h>
#include <memory>

class QIODevice;

struct CurlEasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct CurlListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct CurlMultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

class TFtpClient {
public:
    TFileStorageItem* Item = nullptr;
    TfrmInternetDlg* Dialog = nullptr;
    fl::TlsPeerCheck Tls;

    // Logs in and changes into the location's path.
    void Connect();
    QByteArray List();
    void Get(const QString& remote, const QString& local);
    void Put(const QString& local, const QString& remote);
    void Delete(const QString& name);

private:
    CURL* c() const { return FEasy.get(); }

    QString LeftPrefix() const { return LeftPartsKey(*Item) + Item->Path.trimmed() + QLatin1Char('\n'); }
    // After a save: the temporary files that failed saves of this program left in the folder, and
    // those of the same database that nothing has written to for long (a save cut off in an
    // earlier run), by the folder's machine listing. Failures here do not touch the saved
    // database and are not reported.
    void RemoveLeftParts(const QString& name);
    // The multi handle keeps the logged-in connection between the steps of one operation (connect,
    // then list, get, put or delete), so that the server sees one session and one log-in.
    // Declared first: the easy handle goes before it.
    std::unique_ptr<CURLM, CurlMultiDeleter> FMulti;
    std::unique_ptr<CURL, CurlEasyDeleter> FEasy;
    QIODevice* FSink = nullptr;
    QIODevice* FSource = nullptr;
    QByteArray* FBuffer = nullptr;
    // The data connection of an upload runs through the relay (see TDataRelay).
    bool FRelayData = false;
    std::unique_ptr<TDataRelay> FRelay;
    bool FTooLarge = false;
    bool FBegun = false;
    char FErrorBuffer[CURL_ERROR_SIZE] = {};

    // A new connection for what follows.
    void Fresh();

    static void CheckName(const QString& name);

    QByteArray FolderUrl() const;
    QByteArray FileUrl(const QString& name) const { return FolderUrl() + QUrl::toPercentEncoding(name); }

    void Reset();
    QByteArray FCert, FKey;

    bool Command(const QString& command, QString& error);

    bool Perform(QString& error, bool transfer);
    [[noreturn]] void Raise(const QString& error);
    static size_t ReplyLine(char* data, size_t size, size_t count, void* user);
public:
    TRemoteFailure LastFailure;
private:
    QString FReply;

    static size_t Write(char* data, size_t size, size_t count, void* user);
    static curl_socket_t OpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address);
    static size_t Read(char* buffer, size_t size, size_t count, void* user);
    static int Progress(void* user, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow);
};
