#pragma once
// The client side of the desktop sign-on (sign-on mode 0) on GSSAPI: NTLM through the NTLMSSP
// mechanism, Negotiate through SPNEGO and Kerberos through krb5, each with the credentials of the
// user's logon (the credential cache; NTLM reads NTLM_USER_FILE). It produces the client's
// tokens and keeps the server's last token between the steps.
#include "platform/flExceptions.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

class QIODevice;

enum TSSPIPackage : int { spNTLM = 0, spNegotiate = 1, spKerberos = 2 };

// The status the system gives for a package it does not know.
constexpr uint32_t SEC_E_SECPKG_NOT_FOUND = 0x80090305u;

class TSSPIAuthenticator {
public:
    // Raises EOSError ("QuerySecurityPackageInfo failed for ...") when the package is no known
    // number or its mechanism is not installed.
    explicit TSSPIAuthenticator(int ASSPIPackage);
    ~TSSPIAuthenticator();
    TSSPIAuthenticator(const TSSPIAuthenticator&) = delete;
    TSSPIAuthenticator& operator=(const TSSPIAuthenticator&) = delete;

    // Runs the next client step with the server's last token and writes the new token (nothing
    // when it is empty); raises EOSError "SSPI error: ..." on failure.
    void GetClientContext(QIODevice& AStream);
    // The server's token: the bytes from the stream's position to its end. Tokens larger than
    // 65,535 bytes are refused.
    void SetServerContext(QIODevice& AStream);

    // Target (service principal "svc/host[@REALM]"); NTLM ignores it.
    QString Target;
    // The server's host: the host-based name used when no target applies.
    QString ServerHost;

    bool IsDone() const { return FDone; }
    const QString& LastError() const { return FLastError; }
    uint32_t LastStatus() const { return FLastStatus; }
    const QString& LastPackageUsed() const { return FLastPackageUsed; }
    QString PackageName() const;
    int SSPIPackage() const { return FSSPIPackage; }
    const QByteArray& ServerToken() const { return FServerBuf; }
    uint32_t MaxToken() const { return FMaxToken; }
    // The request flags of the last step (GSSAPI's bits).
    uint32_t LastRequestFlags() const { return FLastFlags; }
    // Whether the last step was given a target name from Target (not the host-based fallback).
    bool UsedConfiguredTarget() const { return FUsedTarget; }

    // The package name of a number ("NTLM", "Negotiate", "Kerberos"), empty for others.
    static QString NameOf(int package);

private:
    void Release();
    void RecordStatus(uint32_t major, uint32_t minor);
    [[noreturn]] void Fail();

    int FSSPIPackage;
    uint32_t FMaxToken = 65535;
    bool FDone = false;
    QString FLastError;
    uint32_t FLastStatus = 0;
    QString FLastPackageUsed;
    QByteArray FClientBuf;
    QByteArray FServerBuf;
    uint32_t FLastFlags = 0;
    bool FUsedTarget = false;
    struct TAuthSeq {
        bool Initialized = false;
        bool HaveCredHandle = false;
        bool HaveCtxtHandle = false;
        void* CredHandle = nullptr;
        void* CtxtHandle = nullptr;
    } FAuthClient;
};
