/*
 * Runs a WebAuthn registration or assertion on the security keys libfido2 can reach, off the
 * calling thread. Start launches a scout thread, which lists the keys repeatedly and gives each
 * new path a worker; a worker opens its key, fetches a PIN if one is needed and performs the
 * ceremony. Owner, scout and workers share the operation's state under FLock, and whichever calls
 * Finish first fixes the result, cancels the open keys and queues Done to the owner's thread. The
 * device source and the dialog are process-wide and have a lock of their own.
 */
#include "platform/flWebAuthnLib.h"
#include "platform/flLanguageData.h"

#include "platform/flWinErrors.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <fido.h>
#include <openssl/crypto.h>
#include <set>

namespace fl {

namespace {

// Stays true after the first fido_init, so turning availability off and on does not initialise
// libfido2 twice.
std::atomic<bool> gLoaded{false};
std::atomic<bool> gAvailable{false};

struct TGlobals {
    std::mutex Lock;
    TWebAuthnDeviceSource Source;
    TWebAuthnDialog Dialog;
};
TGlobals& Globals()
{
    // Made on first use, so even a setter called during static initialisation finds it
    // constructed.
    static TGlobals g;
    return g;
}

constexpr int DefaultTimeoutMs = 60000;
constexpr int MaxKeys = 16;

using Clock = std::chrono::steady_clock;

// The raw bytes of a CBOR byte string (libfido2 gives assertion authenticator data wrapped).
QByteArray UnwrapByteString(const unsigned char* p, size_t len)
{
    if (!p || len == 0 || (p[0] & 0xE0) != 0x40)
        return {};
    // The low five bits are the length itself when below 24; 24, 25 and 26 mean that 1, 2 or 4
    // big-endian length bytes follow. 58 25 gives n = 37 and head = 2; 59 01 00 gives n = 256 and
    // head = 3. Other values, such as the indefinite length 31, yield an empty array.
    const unsigned info = p[0] & 0x1F;
    size_t head = 1, n = 0;
    if (info < 24) {
        n = info;
    } else if (info >= 24 && info <= 26) {
        const size_t bytes = size_t(1) << (info - 24);
        if (len < 1 + bytes)
            return {};
        for (size_t i = 0; i < bytes; ++i)
            n = (n << 8) | p[1 + i];
        head += bytes;
    } else {
        return {};
    }
    // head is at most len here, so the subtraction cannot wrap. A string cut short yields an empty
    // array; bytes after its end are ignored.
    if (len - head < n)
        return {};
    return QByteArray(reinterpret_cast<const char*>(p + head), qsizetype(n));
}

QByteArray Bytes(const unsigned char* p, size_t len)
{
    return p ? QByteArray(reinterpret_cast<const char*>(p), qsizetype(len)) : QByteArray();
}

bool IsTimeout(int r)
{
    return r == FIDO_ERR_TIMEOUT || r == FIDO_ERR_USER_ACTION_TIMEOUT || r == FIDO_ERR_ACTION_TIMEOUT;
}

void Wipe(std::string& s)
{
    // clear alone would leave the characters in the buffer.
    if (!s.empty())
        OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

} // namespace

bool LoadWebAuthnLibrary()
{
    try {
        if (!gLoaded.exchange(true))
            fido_init(0);
        gAvailable = true;
        return true;
    } catch (...) {
        gAvailable = false;
        return false;
    }
}

void FreeWebAuthnLibrary() { gAvailable = false; }

bool WebAuthnAvailable() { return gAvailable; }

void SetWebAuthnAvailable(bool available)
{
    if (available && !gLoaded.exchange(true))
        fido_init(0);
    gAvailable = available;
}

void SetWebAuthnDeviceSource(TWebAuthnDeviceSource source)
{
    std::lock_guard<std::mutex> g(Globals().Lock);
    Globals().Source = std::move(source);
}

std::vector<TWebAuthnDevice> WebAuthnDevices()
{
    TWebAuthnDeviceSource source;
    {
        // Copied out so that the source runs without the lock; a source that called a setter of
        // this file would otherwise deadlock on the non-recursive mutex.
        std::lock_guard<std::mutex> g(Globals().Lock);
        source = Globals().Source;
    }
    if (source)
        return source();
    std::vector<TWebAuthnDevice> result;
    fido_dev_info_t* list = fido_dev_info_new(MaxKeys);
    if (!list)
        return result;
    size_t found = 0;
    if (fido_dev_info_manifest(list, MaxKeys, &found) == FIDO_OK) {
        for (size_t i = 0; i < found; ++i) {
            const fido_dev_info_t* di = fido_dev_info_ptr(list, i);
            if (const char* path = fido_dev_info_path(di))
                result.push_back({QString::fromUtf8(path), nullptr});
        }
    }
    fido_dev_info_free(&list, MaxKeys);
    return result;
}

void SetWebAuthnDialog(TWebAuthnDialog dialog)
{
    std::lock_guard<std::mutex> g(Globals().Lock);
    Globals().Dialog = std::move(dialog);
}

bool IsWebAuthnDialogRegistered()
{
    std::lock_guard<std::mutex> g(Globals().Lock);
    return bool(Globals().Dialog);
}

void RunWebAuthnOperation(QWidget* window, TWebAuthnOperation& operation)
{
    TWebAuthnDialog dialog;
    {
        std::lock_guard<std::mutex> g(Globals().Lock);
        dialog = Globals().Dialog;
    }
    if (dialog) {
        dialog(window, operation);
        // The dialog returned before the ceremony ended; cancelling stops the keys and gives the
        // caller a definite result.
        if (!operation.IsFinished())
            operation.Cancel();
        return;
    }
    QEventLoop loop;
    QObject::connect(&operation, &TWebAuthnOperation::Done, &loop, &QEventLoop::quit);
    QObject::connect(&operation, &TWebAuthnOperation::PinRequested, &loop,
                     [&operation](bool) { operation.Cancel(); });
    operation.Start();
    // Start can fail at once with Done only queued, and then there is nothing to wait for. A
    // worker that finishes just after this test is covered too: its Done stays in the event queue
    // until exec delivers it.
    if (!operation.IsFinished())
        loop.exec();
}

// ---------------------------------------------------------------------------------------------

struct TWebAuthnOperation::TWorker {
    TWebAuthnDevice Device;
    // Null until the key is open and again before it is closed, so that Finish and the destructor
    // cancel only a live handle.
    fido_dev_t* Dev = nullptr; // guarded by the operation's lock
    std::thread Thread;
};

TWebAuthnOperation::TWebAuthnOperation(TWebAuthnMakeCredentialRequest request)
    : FRegistration(true), FMake(std::move(request))
{
}

TWebAuthnOperation::TWebAuthnOperation(TWebAuthnAssertionRequest request)
    : FRegistration(false), FGet(std::move(request))
{
}

TWebAuthnOperation::~TWebAuthnOperation()
{
    {
        std::unique_lock<std::mutex> g(FLock);
        // Both flags make the scout and any worker waiting for a PIN leave their loops. Finish is
        // bypassed, so this path queues no Done.
        FCancelled = true;
        FFinished = true;
        for (auto& w : FWorkers)
            if (w->Dev)
                fido_dev_cancel(w->Dev);
        FPinArrived.notify_all();
    }
    if (FScout.joinable())
        FScout.join();
    // The scout is gone: nobody adds workers any more.
    for (auto& w : FWorkers)
        if (w->Thread.joinable())
            w->Thread.join();
    Wipe(FPin);
}

bool TWebAuthnOperation::IsFinished() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FFinished;
}

// The first result stands and later calls return at once. Workers may be blocked inside libfido2
// at this moment; fido_dev_cancel makes those calls return early.
void TWebAuthnOperation::Finish(int code, const QString& text)
{
    // Called with FLock held.
    if (FFinished)
        return;
    FFinished = true;
    FErrorCode = code;
    FErrorText = text;
    for (auto& w : FWorkers)
        if (w->Dev)
            fido_dev_cancel(w->Dev);
    FPinArrived.notify_all();
    FWake.notify_all();
    // Queued even on the owner's own thread, so slots run after FLock is released and may call
    // IsFinished or CheckResult without a deadlock.
    QMetaObject::invokeMethod(this, [this] { emit Done(); }, Qt::QueuedConnection);
}

void TWebAuthnOperation::Start()
{
    std::lock_guard<std::mutex> g(FLock);
    if (FStarted || FFinished)
        return;
    FStarted = true;
    const int attachment = FRegistration ? FMake.Attachment : 0;
    if (attachment == 1) {
        Finish(-1, LangText("flWebAuthnLib", "txtNoPlatformAuthenticator"));
        return;
    }
    if (!WebAuthnAvailable()) {
        Finish(-1, LangText("flWebAuthnLib", "txtNoSecurityKeys"));
        return;
    }
    const int timeout = FRegistration ? FMake.TimeoutMs : FGet.TimeoutMs;
    // Fixed once for the whole operation, so time spent typing a PIN counts against it. Zero or a
    // negative time-out means 60 seconds.
    FDeadline = Clock::now() + std::chrono::milliseconds(timeout > 0 ? timeout : DefaultTimeoutMs);
    FScout = std::thread([this] { Scout(); });
}

// Looks for keys until one answers, the user cancels or the time is up; every new key gets a
// worker. libfido2 has no arrival notice, so the list is read again now and then.
void TWebAuthnOperation::Scout()
{
    // Paths that already have a worker; a key that turns up in every listing is opened once per
    // operation.
    std::set<QString> known;
    std::unique_lock<std::mutex> g(FLock);
    while (!FFinished) {
        // Listing the keys can take a while, and holding FLock would block Cancel and the workers.
        // FFinished may change meanwhile, hence the second test below.
        g.unlock();
        const std::vector<TWebAuthnDevice> devices = WebAuthnDevices();
        g.lock();
        if (FFinished)
            break;
        for (const TWebAuthnDevice& d : devices) {
            if (!known.insert(d.Path).second)
                continue;
            auto w = std::make_unique<TWorker>();
            w->Device = d;
            TWorker* raw = w.get();
            FWorkers.push_back(std::move(w));
            // Counted under FLock before the thread starts, so the decrement in RunOn cannot come
            // first.
            ++FRunning;
            raw->Thread = std::thread([this, raw] { RunOn(raw); });
        }
        if (Clock::now() >= FDeadline) {
            if (FRunning == 0)
                Finish(WinErrorTimeout, WinErrorText(WinErrorTimeout));
            // Workers end on their own time-out and finish the operation.
            break;
        }
        // Finish notifies FWake, which ends this pause early.
        FWake.wait_until(g, std::min(FDeadline, Clock::now() + std::chrono::milliseconds(200)));
    }
}

// Takes one key from open to close on its own thread, then judges the outcome under FLock. Before
// the deadline nears, a key that cannot be opened or times out merely drops out, while another
// error from an opened key ends the operation for all.
void TWebAuthnOperation::RunOn(TWorker* worker)
{
    fido_dev_t* dev = fido_dev_new();
    int r = dev ? FIDO_OK : FIDO_ERR_INTERNAL;
    if (r == FIDO_OK && worker->Device.Io)
        r = fido_dev_set_io_functions(dev, reinterpret_cast<const fido_dev_io_t*>(worker->Device.Io));
    if (r == FIDO_OK)
        r = fido_dev_open(dev, worker->Device.Path.toUtf8().constData());
    std::string pin;
    if (r == FIDO_OK) {
        {
            std::lock_guard<std::mutex> g(FLock);
            worker->Dev = dev;
        }
        const int uv = FRegistration ? FMake.UserVerification : FGet.UserVerification;
        bool pinUsed = false;
        // A key with a PIN verifies the user only through it.
        if (uv == 1 && fido_dev_has_pin(dev)) {
            pinUsed = true;
            r = WaitForPin(pin, false) ? Ceremony(worker, pin.c_str()) : FIDO_ERR_KEEPALIVE_CANCEL;
        } else {
            r = Ceremony(worker, nullptr);
        }
        // A key may demand its PIN although the request did not require verification. pinUsed
        // prevents a second round after a PIN was already tried.
        if (r == FIDO_ERR_PIN_REQUIRED && !pinUsed)
            r = WaitForPin(pin, false) ? Ceremony(worker, pin.c_str()) : FIDO_ERR_KEEPALIVE_CANCEL;
        Wipe(pin);
    }
    std::lock_guard<std::mutex> g(FLock);
    // Dev is cleared under FLock before the close, so no other thread can cancel a freed handle.
    const bool opened = worker->Dev != nullptr;
    worker->Dev = nullptr;
    if (dev) {
        if (opened)
            fido_dev_close(dev);
        fido_dev_free(&dev);
    }
    --FRunning;
    if (FFinished)
        return;
    // libfido2 counts the time it waits from its own start in whole milliseconds, so a key that
    // never answered may give up a little before the deadline.
    const bool late = Clock::now() + std::chrono::milliseconds(100) >= FDeadline;
    if (r == FIDO_OK) {
        Finish(0, QString());
    } else if (FCancelled || r == FIDO_ERR_KEEPALIVE_CANCEL) {
        Finish(WinErrorCancelled, WinErrorText(WinErrorCancelled));
    } else if (!opened || IsTimeout(r) || late) {
        // A key that timed out or went away: another may still answer until the time is up.
        if (FRunning == 0 && late)
            Finish(WinErrorTimeout, WinErrorText(WinErrorTimeout));
    } else {
        Finish(r, QString::fromUtf8(fido_strerr(r)));
    }
}

// Returns a libfido2 code. Success is stored and passed to Finish in here or in MakeWith, while
// the libfido2 result object still exists, so RunOn then finds the operation finished.
int TWebAuthnOperation::Ceremony(TWorker* worker, const char* pin)
{
    fido_dev_t* dev;
    {
        std::lock_guard<std::mutex> g(FLock);
        if (FCancelled || FFinished)
            return FIDO_ERR_KEEPALIVE_CANCEL;
        dev = worker->Dev;
        // The time left, not the full time-out: with 60000 ms and a PIN typed after 15 s, the key
        // gets about 45000. The lock ends with this block because Finish needs it to cancel the
        // blocking calls that follow.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(FDeadline - Clock::now()).count();
        if (left <= 0)
            return FIDO_ERR_ACTION_TIMEOUT;
        fido_dev_set_timeout(dev, int(left));
    }
    int r;
    if (FRegistration) {
        // libfido2 offers one algorithm per request: the listed ones in order until the key takes one.
        std::vector<int> algs;
        for (int a : FMake.Algorithms)
            if (a == COSE_ES256 || a == COSE_RS256 || a == COSE_EDDSA || a == COSE_ES384)
                algs.push_back(a);
        // Only an empty request falls back to ES256. A list without a usable entry leaves algs
        // empty, and the error preset below becomes the result.
        if (FMake.Algorithms.empty())
            algs.push_back(COSE_ES256);
        r = FIDO_ERR_UNSUPPORTED_ALGORITHM;
        for (size_t i = 0; i < algs.size() && r == FIDO_ERR_UNSUPPORTED_ALGORITHM; ++i)
            r = MakeWith(dev, algs[i], pin);
    } else {
        fido_assert_t* as = fido_assert_new();
        const QByteArray rpId = FGet.RpId.toUtf8();
        r = fido_assert_set_rp(as, rpId.constData());
        if (r == FIDO_OK)
            r = fido_assert_set_clientdata_hash(as, reinterpret_cast<const unsigned char*>(FGet.ClientDataHash.constData()),
                                                size_t(FGet.ClientDataHash.size()));
        // With no credentials listed, the key looks for discoverable ones; of several assertions
        // only the first is used.
        for (const QByteArray& id : FGet.AllowCredentials)
            if (r == FIDO_OK)
                r = fido_assert_allow_cred(as, reinterpret_cast<const unsigned char*>(id.constData()), size_t(id.size()));
        if (r == FIDO_OK)
            r = fido_dev_get_assert(dev, as, pin);
        if (r == FIDO_OK && fido_assert_count(as) == 0)
            r = FIDO_ERR_NO_CREDENTIALS;
        if (r == FIDO_OK) {
            std::lock_guard<std::mutex> g(FLock);
            // Another key may have finished the operation meanwhile, and its result must stay.
            if (!FFinished) {
                FAssertion.CredentialId = Bytes(fido_assert_id_ptr(as, 0), fido_assert_id_len(as, 0));
                FAssertion.AuthData = UnwrapByteString(fido_assert_authdata_ptr(as, 0), fido_assert_authdata_len(as, 0));
                FAssertion.Signature = Bytes(fido_assert_sig_ptr(as, 0), fido_assert_sig_len(as, 0));
                FAssertion.UserId = Bytes(fido_assert_user_id_ptr(as, 0), fido_assert_user_id_len(as, 0));
                Finish(0, QString());
            }
        }
        fido_assert_free(&as);
    }
    return r;
}

int TWebAuthnOperation::MakeWith(fido_dev* dev, int alg, const char* pin)
{
    fido_cred_t* cred = fido_cred_new();
        const QByteArray rpId = FMake.RpId.toUtf8(), rpName = FMake.RpName.toUtf8();
        const QByteArray userName = FMake.UserName.toUtf8(), display = FMake.UserDisplayName.toUtf8();
        int r = fido_cred_set_type(cred, alg);
        if (r == FIDO_OK)
            r = fido_cred_set_clientdata_hash(cred, reinterpret_cast<const unsigned char*>(FMake.ClientDataHash.constData()),
                                              size_t(FMake.ClientDataHash.size()));
        if (r == FIDO_OK)
            r = fido_cred_set_rp(cred, rpId.constData(), rpName.isEmpty() ? nullptr : rpName.constData());
        if (r == FIDO_OK)
            r = fido_cred_set_user(cred, reinterpret_cast<const unsigned char*>(FMake.UserId.constData()),
                                   size_t(FMake.UserId.size()), userName.isEmpty() ? nullptr : userName.constData(),
                                   display.isEmpty() ? nullptr : display.constData(), nullptr);
        if (r == FIDO_OK && FMake.ResidentKey)
            r = fido_cred_set_rk(cred, FIDO_OPT_TRUE);
        if (r == FIDO_OK)
            r = fido_dev_make_cred(dev, cred, pin);
        if (r == FIDO_OK) {
            std::lock_guard<std::mutex> g(FLock);
            if (!FFinished) {
                FCredential.CredentialId = Bytes(fido_cred_id_ptr(cred), fido_cred_id_len(cred));
                // The raw form carries no CBOR wrapper, so unlike the assertion's data it needs no
                // UnwrapByteString.
                FCredential.AuthData = Bytes(fido_cred_authdata_raw_ptr(cred), fido_cred_authdata_raw_len(cred));
                FCredential.Format = fido_cred_fmt(cred) ? QByteArray(fido_cred_fmt(cred)) : QByteArray("none");
                FCredential.AttStmt = Bytes(fido_cred_attstmt_ptr(cred), fido_cred_attstmt_len(cred));
                FCredential.Algorithm = fido_cred_type(cred);
                FCredential.Transport = 1; // USB HID
                Finish(0, QString()); // the first key to answer wins
            }
        }
        fido_cred_free(&cred);
    return r;
}

bool TWebAuthnOperation::WaitForPin(std::string& pin, bool again)
{
    std::unique_lock<std::mutex> g(FLock);
    if (FCancelled || FFinished)
        return false;
    if (!FPinAsked) {
        FPinAsked = true;
        QMetaObject::invokeMethod(this, [this, again] { emit PinRequested(again); }, Qt::QueuedConnection);
    }
    // The wait releases FLock so that SupplyPin and Cancel can get in; the predicate also covers a
    // PIN given before the wait began, and spurious wake-ups.
    FPinArrived.wait(g, [this] { return FPinGiven || FCancelled || FFinished; });
    if (!FPinGiven || FCancelled || FFinished)
        return false;
    pin = FPin;
    Wipe(FPin);
    FPinGiven = false;
    FPinAsked = false;
    return true;
}

void TWebAuthnOperation::SupplyPin(const QString& pin)
{
    if (pin.isEmpty()) {
        Cancel();
        return;
    }
    QByteArray utf8 = pin.toUtf8();
    std::lock_guard<std::mutex> g(FLock);
    // assign may move to a larger buffer and would then free the old one with an earlier PIN still
    // in it.
    Wipe(FPin);
    FPin.assign(utf8.constData(), size_t(utf8.size()));
    OPENSSL_cleanse(utf8.data(), size_t(utf8.size()));
    FPinGiven = true;
    FPinArrived.notify_all();
}

void TWebAuthnOperation::Cancel()
{
    std::lock_guard<std::mutex> g(FLock);
    // A ceremony that has ended keeps its result, so a late Cancel cannot turn a success into a
    // failure.
    if (FFinished)
        return;
    FCancelled = true;
    Finish(WinErrorCancelled, WinErrorText(WinErrorCancelled));
}

void TWebAuthnOperation::CheckResult() const
{
    std::lock_guard<std::mutex> g(FLock);
    // Call this after Done: an operation still running is reported as cancelled.
    if (!FFinished)
        throw EWebAuthnFailure(WinErrorCancelled, WinErrorText(WinErrorCancelled));
    if (FErrorCode != 0)
        throw EWebAuthnFailure(FErrorCode, FErrorText);
}

} // namespace fl
