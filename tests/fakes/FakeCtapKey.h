#pragma once
// A CTAP 2.0 security key in memory, reached by libfido2 through its transfer routines: CTAPHID
// framing (INIT, CBOR, CANCEL) and the authenticator commands GetInfo, MakeCredential,
// GetAssertion and ClientPIN (PIN protocol 1). Requests that need a touch are answered at once,
// or held until Touch(), a CANCEL or never, as the test sets.
#include "platform/flWebAuthnLib.h"

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <openssl/evp.h>
#include <vector>

class FakeCtapKey {
public:
    enum TouchMode { TouchAtOnce, TouchHeld };

    explicit FakeCtapKey(const QString& path);
    ~FakeCtapKey();

    fl::TWebAuthnDevice Device() const;
    void SetPin(const QByteArray& pin);
    void SetTouchMode(TouchMode mode);
    // Answers a held request as touched.
    void Touch();
    // Called (outside the key's lock) whenever a request waits for a touch.
    std::function<void()> OnWaiting;

    // What the key saw.
    struct TSeen {
        std::vector<QByteArray> AllowList;
        bool PinAuth = false;
        bool Cancelled = false;
        int MakeCredentials = 0;
        int Assertions = 0;
        QByteArray RpId;
    };
    TSeen Seen() const;
    uint32_t Counter(const QByteArray& credentialId) const;

    // Transfer routines (public for the io table).
    static void* IoOpen(const char* path);
    static void IoClose(void* handle);
    static int IoRead(void* handle, unsigned char* buf, size_t len, int ms);
    static int IoWrite(void* handle, const unsigned char* buf, size_t len);

private:
    struct TCredential {
        EVP_PKEY* Key = nullptr;
        int Alg = 0;
        QByteArray RpId, UserId;
        uint32_t Counter = 0;
    };
    void OnFrame(const unsigned char* frame);
    void OnMessage(uint32_t cid, uint8_t cmd, const QByteArray& data);
    void Reply(uint32_t cid, uint8_t cmd, const QByteArray& data);
    QByteArray Command(const QByteArray& req, bool& held);
    QByteArray GetInfo();
    QByteArray MakeCredential(const QByteArray& cbor, bool& held);
    QByteArray GetAssertion(const QByteArray& cbor, bool& held);
    QByteArray ClientPin(const QByteArray& cbor);
    QByteArray Finish(const QByteArray& pending);
    bool CheckPinAuth(const QByteArray& pinAuth, const QByteArray& cdh);

    QString FPath;
    mutable std::mutex FLock;
    std::condition_variable FOutReady;
    std::deque<QByteArray> FOut;
    // The message being received.
    uint32_t FInCid = 0;
    uint8_t FInCmd = 0;
    int FInLen = 0;
    QByteArray FIn;
    uint32_t FNextCid = 1;
    TouchMode FTouch = TouchAtOnce;
    // A request held for a touch: its channel and what to answer.
    bool FHeld = false;
    uint32_t FHeldCid = 0;
    std::function<QByteArray()> FHeldAnswer;
    QByteArray FPinHash; // first 16 bytes of SHA-256(PIN); empty: no PIN
    EVP_PKEY* FAgreement = nullptr;
    QByteArray FPinToken;
    std::map<QByteArray, TCredential> FCreds;
    TSeen FSeen;
};
