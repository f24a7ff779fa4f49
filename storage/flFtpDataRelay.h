#pragma once
// The data connection of an FTP upload, passed through here: libcurl connects to a loopback port
// of the relay's, and the relay sends on to the server. A server that runs out of room ends the
// data connection mid-file and gives its reason ("452 ...") on the control connection a moment
// later; libcurl, finding its data connection reset, would drop the control connection unread.
// Through the relay the rest of the file goes nowhere, libcurl ends the transfer in order and
// reads the server's reply.
#include <QByteArray>
#include <atomic>
#include <curl/curl.h>
#include <netinet/in.h>
#include <thread>

class TDataRelay {
public:
    ~TDataRelay();
    // Connects to the server's data address and gives the address libcurl is to connect to
    // instead: a loopback port of the relay's.
    bool Open(const curl_sockaddr& server, int timeoutMs, curl_sockaddr& redirect);
    // Starts passing bytes on, on a thread of its own: libcurl waits for the server's final reply
    // without returning, and the server answers only once the relay has passed on the end.
    void Start(curl_socket_t curlSocket);
    bool ServerEnded() const { return FServerEnded; }

private:
    void Pump();
    void Accept();
    bool ConnectServer(const curl_sockaddr& address, int timeoutMs);
    void EndedByServer();

    int FListener = -1; // where libcurl connects
    int FCurl = -1;     // libcurl's connection, our end
    int FServer = -1;   // the connection to the server
    sockaddr_in FCurlAddress{}; // only libcurl's connection is taken, not another program's
    QByteArray FToServer, FToCurl;
    bool FCurlEof = false, FServerEof = false, FShutDown = false;
    std::atomic<bool> FServerEnded{false}, FStop{false};
    std::thread FThread;
};
