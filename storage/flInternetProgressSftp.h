#pragma once
// The SFTP session of the transfer dialog, on libssh.
#include "storage/flInternetProgress.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <libssh/libssh.h>
#include <libssh/sftp.h>

class TSftpClient {
public:
    TfrmInternetDlg* Dialog = nullptr;
    ~TSftpClient() { Disconnect(); }
    int State() const { return FSftp ? 3 : 0; }

    void Connect(TFileStorageItem& item);
    void Disconnect();
    QList<TRemoteFileItem> List(const QString& path);
    void Get(const QString& remote, const QString& local);
    void Put(const QString& local, const QString& remotePath);
    // After a save: the temporary files that failed saves of this program left on the server, and
    // those of the same database that nothing has written to for long (a save cut off in an
    // earlier run). Failures here do not touch the saved database and are not reported.
    void RemoveLeftParts(const QString& remotePath);
    // A database a cut save left only under its kept name goes back under its own: when the name
    // is missing, the newest ".<name>.<12 hex digits>.old" of the folder is renamed back.
    // True when one was.
    bool RestoreKept(const QString& remotePath);
    void Delete(const QString& path);
    QString LastError;
    int LastCode = 0;

private:
    ssh_session FSession = nullptr;
    sftp_session FSftp = nullptr;
    TFileStorageItem* FItem = nullptr; // the location of the last connect

    // libssh opens the channel with a small window and adds to it only as data is read, half of
    // 1.28 MB at a time: the server sends that half, then waits for the next while the client
    // catches up, and the two take turns. A read asking for more than the window adds what it
    // asks for at once; nothing is in flight here, so it returns without data. The window is only
    // the server's permission: what arrives stays bounded by the reads in flight. Beyond the
    // grant libssh's own additions go on.
    void GrantWindow(int64_t total);

    // One answer of a read in flight, with Cancel and the stall limit; events keep running.
    int AwaitRead(sftp_file f, char* buffer, uint32_t size, uint32_t id);
    static void Step(const char* name);

    // Puts the complete temporary file in place of the database. The server's atomic rename
    // (posix-rename@openssh.com) replaces it in one step, and so does a plain rename on servers
    // that overwrite. A server that refuses to overwrite gets the old file renamed to a kept name
    // first; it is deleted only once the new one is in place, so a cut leaves the old database
    // under one of the two names (the undo and RestoreKept put it back).
    void Replace(const QByteArray& temp, const QString& remotePath, const QString& folder, QByteArray& kept, bool& ok);

    // The posix-rename@openssh.com request, sent and answered on the channel directly (libssh has
    // no call for it); nothing else is in flight then. The status code, or -1 when the connection
    // failed.
    int PosixRename(const QByteArray& from, const QByteArray& to);
    bool ReadChannel(char* data, int size);

    void CutSocket();

    // sftpCode: the status of the request that failed, when later requests may have replaced it.
    [[noreturn]] void Fail(int sftpCode = -1);

    void CheckHostKey(TFileStorageItem& item);

    void Authenticate(TFileStorageItem& item);
};
