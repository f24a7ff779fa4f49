#pragma once
// Security keys for WebAuthn through libfido2. There is no platform authenticator on this system:
// every ceremony goes to the CTAP keys found (USB HID, or what a test plugs in), each key on a
// worker thread of its own; the first key that answers wins and the others are cancelled.
#include "platform/flExceptions.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct fido_dev_io;
struct fido_dev;
class QWidget;

namespace fl {

// A failed ceremony. Code is 1223 (cancelled), 1460 (time-out, no key) or, for a key's own
// refusal, the libfido2 error number; the message is the text shown to the user.
class EWebAuthnFailure : public Exception {
public:
    EWebAuthnFailure(int code, const QString& message) : Exception(message), FCode(code) {}
    int Code() const noexcept { return FCode; }

private:
    int FCode;
};

// libfido2 initialised; false leaves WebAuthnAvailable false.
bool LoadWebAuthnLibrary();
void FreeWebAuthnLibrary();
bool WebAuthnAvailable();
// Tests force the availability either way.
void SetWebAuthnAvailable(bool available);

// A key to talk to: its path and, for keys that are not HID devices, the transfer routines.
struct TWebAuthnDevice {
    QString Path;
    const fido_dev_io* Io = nullptr;
};
using TWebAuthnDeviceSource = std::function<std::vector<TWebAuthnDevice>()>;
// Replaces the key enumeration (an empty source restores the system's HID keys).
void SetWebAuthnDeviceSource(TWebAuthnDeviceSource source);
std::vector<TWebAuthnDevice> WebAuthnDevices();

struct TWebAuthnMakeCredentialRequest {
    QString RpId, RpName;
    QByteArray UserId;
    QString UserName, UserDisplayName;
    QByteArray ClientDataHash;
    std::vector<int> Algorithms; // in preference order; empty means ES256
    bool ResidentKey = false;
    int UserVerification = 0; // codes of the passkey options (1 required, 2 preferred, 3 discouraged)
    int Attachment = 0;       // 1 platform, 2 cross-platform
    int TimeoutMs = 0;        // 0: the default
};

struct TWebAuthnCredential {
    QByteArray CredentialId;
    QByteArray AuthData; // raw authenticator data
    QByteArray Format;
    QByteArray AttStmt;  // CBOR map as the key sent it
    int Algorithm = 0;
    uint32_t Transport = 0;
};

struct TWebAuthnAssertionRequest {
    QString RpId;
    QByteArray ClientDataHash;
    std::vector<QByteArray> AllowCredentials;
    int UserVerification = 0;
    int TimeoutMs = 0;
};

struct TWebAuthnAssertion {
    QByteArray CredentialId;
    QByteArray AuthData;
    QByteArray Signature;
    QByteArray UserId;
};

// One ceremony. Start() runs it on worker threads; PinRequested and Done arrive on the thread
// that owns the object. The PIN is kept only until the key took it and is wiped then.
class TWebAuthnOperation : public QObject {
    Q_OBJECT
public:
    explicit TWebAuthnOperation(TWebAuthnMakeCredentialRequest request);
    explicit TWebAuthnOperation(TWebAuthnAssertionRequest request);
    ~TWebAuthnOperation() override;

    void Start();
    // Ends the ceremony as cancelled (keys get CTAPHID_CANCEL).
    void Cancel();
    // Answers PinRequested; an empty answer cancels. The caller wipes its own copy.
    void SupplyPin(const QString& pin);
    bool IsFinished() const;
    // After Done: 0, or the failure's code and text.
    int ErrorCode() const { return FErrorCode; }
    const QString& ErrorText() const { return FErrorText; }
    const TWebAuthnCredential& Credential() const { return FCredential; }
    const TWebAuthnAssertion& Assertion() const { return FAssertion; }
    // Throws EWebAuthnFailure when the ceremony failed.
    void CheckResult() const;

signals:
    // A key asks for its PIN (again: the last one was wrong).
    void PinRequested(bool again);
    void Done();

private:
    struct TWorker;
    void Scout();
    void RunOn(TWorker* worker);
    int Ceremony(TWorker* worker, const char* pin);
    int MakeWith(fido_dev* dev, int alg, const char* pin);
    // Blocks a worker until the PIN arrives; false when cancelled.
    bool WaitForPin(std::string& pin, bool again);
    void Finish(int code, const QString& text);

    bool FRegistration;
    TWebAuthnMakeCredentialRequest FMake;
    TWebAuthnAssertionRequest FGet;
    TWebAuthnCredential FCredential;
    TWebAuthnAssertion FAssertion;
    std::vector<std::unique_ptr<TWorker>> FWorkers;
    mutable std::mutex FLock;
    std::condition_variable FPinArrived;
    std::string FPin;
    bool FPinGiven = false;
    bool FPinAsked = false;
    bool FCancelled = false;
    bool FFinished = false;
    bool FStarted = false;
    int FRunning = 0;
    std::thread FScout;
    std::condition_variable FWake;
    std::chrono::steady_clock::time_point FDeadline;
    int FErrorCode = 0;
    QString FErrorText;
    QString FLastDeviceError;
    int FLastDeviceCode = 0;
};

// The dialog that runs an operation while the GUI pumps (registered by the dialog code).
// Without one the operation runs in a local event loop and a PIN request cancels it.
using TWebAuthnDialog = std::function<void(QWidget* window, TWebAuthnOperation& operation)>;
void SetWebAuthnDialog(TWebAuthnDialog dialog);
bool IsWebAuthnDialogRegistered();
// Runs operation through the dialog, returning when it is done.
void RunWebAuthnOperation(QWidget* window, TWebAuthnOperation& operation);

} // namespace fl
