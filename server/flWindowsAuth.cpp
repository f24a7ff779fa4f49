/*
 * Runs the client side of a Windows-style sign-on on top of GSSAPI, reporting errors in SSPI
 * terms. The constructor checks that the chosen mechanism is installed; after that
 * GetClientContext writes a token for the server and SetServerContext stores the reply for the
 * next GetClientContext, in turn until the context is complete. Credential and context handles
 * live in FAuthClient between the steps, and Release frees them.
 */
#include "server/flWindowsAuth.h"

#include "platform/flSysError.h"
#include "platform/flWinErrors.h"

#include <QIODevice>
#include <QStringList>

#include <cstring>

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_krb5.h>

namespace {

// Mechanism object identifiers.
gss_OID_desc kKrb5Oid = {9, const_cast<char*>("\x2a\x86\x48\x86\xf7\x12\x01\x02\x02")};
gss_OID_desc kSpnegoOid = {6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")};
gss_OID_desc kNtlmOid = {10, const_cast<char*>("\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a")};

// Largest server token in bytes that SetServerContext takes: 65535 passes, 65536 raises.
constexpr uint32_t kMaxServerToken = 65535;

// The result points to a static descriptor and must not be released. An unknown package gives
// GSS_C_NO_OID, which the constructor turns into an exception.
gss_OID MechOf(int package)
{
    switch (package) {
    case spNTLM: return &kNtlmOid;
    case spNegotiate: return &kSpnegoOid;
    case spKerberos: return &kKrb5Oid;
    default: return GSS_C_NO_OID;
    }
}

// Compares by content, since the library returns pointers to its own descriptors; a null
// identifier matches nothing.
bool SameOid(gss_const_OID a, const gss_OID_desc& b)
{
    return a && a->length == b.length && std::memcmp(a->elements, b.elements, b.length) == 0;
}

// A mechanism list that cannot be read counts as not installed. True says nothing about
// credentials; those are first asked for in GetClientContext.
bool MechanismInstalled(gss_OID mech)
{
    OM_uint32 minor = 0;
    gss_OID_set mechs = GSS_C_NO_OID_SET;
    if (GSS_ERROR(gss_indicate_mechs(&minor, &mechs))) return false;
    int present = 0;
    gss_test_oid_set_member(&minor, mech, mechs, &present);
    gss_release_oid_set(&minor, &mechs);
    return present != 0;
}

// One status can carry several messages: each call returns one and keeps context non-zero while
// more remain. A failing call ends the loop with the parts gathered so far.
QString StatusText(OM_uint32 code, int type, gss_OID mech)
{
    QStringList parts;
    OM_uint32 minor = 0, context = 0;
    do {
        gss_buffer_desc text = GSS_C_EMPTY_BUFFER;
        if (GSS_ERROR(gss_display_status(&minor, code, type, mech, &context, &text))) break;
        parts << QString::fromUtf8(static_cast<const char*>(text.value), int(text.length));
        gss_release_buffer(&minor, &text);
    } while (context != 0);
    return parts.join(QLatin1Char(' '));
}

// Pads to eight digits: 851968 becomes 000D0000.
QString Hex8(uint32_t v) { return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper(); }

} // namespace

QString TSSPIAuthenticator::NameOf(int package)
{
    switch (package) {
    case spNTLM: return QStringLiteral("NTLM");
    case spNegotiate: return QStringLiteral("Negotiate");
    case spKerberos: return QStringLiteral("Kerberos");
    default: return QString();
    }
}

TSSPIAuthenticator::TSSPIAuthenticator(int ASSPIPackage) : FSSPIPackage(ASSPIPackage)
{
    const gss_OID mech = MechOf(ASSPIPackage);
    if (mech == GSS_C_NO_OID || !MechanismInstalled(mech)) {
        FLastStatus = SEC_E_SECPKG_NOT_FOUND;
        FLastError = LangText("TfrmManager", "txtNoSecurityPackage");
        // A package without a name is reported by its number.
        const QString name = NameOf(ASSPIPackage).isEmpty() ? QString::number(ASSPIPackage) : NameOf(ASSPIPackage);
        throw EOSError(int(FLastStatus), QStringLiteral("QuerySecurityPackageInfo failed for %1: %2 (0x%3)")
                                             .arg(name, FLastError, Hex8(FLastStatus)));
    }
}

TSSPIAuthenticator::~TSSPIAuthenticator() { Release(); }

QString TSSPIAuthenticator::PackageName() const { return NameOf(FSSPIPackage); }

void TSSPIAuthenticator::Release()
{
    OM_uint32 minor = 0;
    if (FAuthClient.HaveCtxtHandle) {
        auto ctx = static_cast<gss_ctx_id_t>(FAuthClient.CtxtHandle);
        gss_delete_sec_context(&minor, &ctx, GSS_C_NO_BUFFER);
    }
    if (FAuthClient.HaveCredHandle) {
        auto cred = static_cast<gss_cred_id_t>(FAuthClient.CredHandle);
        gss_release_cred(&minor, &cred);
    }
    // Clears the handle flags, so a second Release, such as the destructor's, frees nothing twice.
    // It also resets Initialized, which lets GetClientContext start a new exchange although FDone
    // may still be set.
    FAuthClient = TAuthSeq{};
    FClientBuf.fill('\0');
    FClientBuf.clear();
    FServerBuf.clear();
}

void TSSPIAuthenticator::RecordStatus(uint32_t major, uint32_t minor)
{
    FLastStatus = major;
    // Continue-needed is the normal result in the middle of an exchange, not an error.
    if (major == GSS_S_COMPLETE || major == GSS_S_CONTINUE_NEEDED) {
        FLastError.clear();
        return;
    }
    QString text = StatusText(major, GSS_C_GSS_CODE, GSS_C_NO_OID);
    // Minor codes have a meaning only within their mechanism, so the lookup needs its identifier.
    const QString detail = minor ? StatusText(minor, GSS_C_MECH_CODE, MechOf(FSSPIPackage)) : QString();
    if (!detail.isEmpty()) text += QStringLiteral(": ") + detail;
    FLastError = text;
}

// Builds the exception from the stored status, so RecordStatus has to run first.
void TSSPIAuthenticator::Fail()
{
    throw EOSError(int(FLastStatus), QStringLiteral("SSPI error: %1 (0x%2)").arg(FLastError, Hex8(FLastStatus)));
}

void TSSPIAuthenticator::GetClientContext(QIODevice& AStream)
{
    FClientBuf.fill('\0');
    FClientBuf.clear();
    // The exchange is complete on this side: further steps carry no token.
    if (FDone && FAuthClient.Initialized) return;
    FDone = false;
    OM_uint32 minor = 0;
    const gss_OID mech = MechOf(FSSPIPackage);
    // Acquired on the first step and kept for the later ones until Release. The set of one limits
    // the default identity's credential to the chosen mechanism.
    if (!FAuthClient.HaveCredHandle) {
        gss_OID_set_desc mechs{1, mech};
        gss_cred_id_t cred = GSS_C_NO_CREDENTIAL;
        const OM_uint32 major =
            gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &mechs, GSS_C_INITIATE, &cred, nullptr, nullptr);
        if (GSS_ERROR(major)) {
            RecordStatus(major, minor);
            Fail();
        }
        FAuthClient.CredHandle = cred;
        FAuthClient.HaveCredHandle = true;
    }
    // NTLM ignores a configured target; GSSAPI still needs a name, the server's host-based one.
    gss_name_t target = GSS_C_NO_NAME;
    FUsedTarget = !Target.isEmpty() && FSSPIPackage != spNTLM;
    {
        QByteArray name;
        gss_OID type;
        const int at = Target.indexOf(QLatin1Char('@'));
        const int slash = Target.indexOf(QLatin1Char('/'));
        if (FUsedTarget && FSSPIPackage == spNegotiate && at < 0 && slash > 0) {
            // Without a realm Negotiate takes "svc/host" as the host-based "svc@host": a Kerberos
            // principal name would keep it from falling back to NTLM.
            name = (Target.left(slash) + QLatin1Char('@') + Target.mid(slash + 1)).toUtf8();
            type = GSS_C_NT_HOSTBASED_SERVICE;
        } else if (FUsedTarget) {
            // A name with a realm, such as "svc/host@REALM", goes in unchanged as a Kerberos
            // principal.
            name = Target.toUtf8();
            type = const_cast<gss_OID>(GSS_KRB5_NT_PRINCIPAL_NAME);
        } else {
            name = QStringLiteral("host@%1").arg(ServerHost.isEmpty() ? QStringLiteral("localhost") : ServerHost).toUtf8();
            type = GSS_C_NT_HOSTBASED_SERVICE;
        }
        // The buffer only points into name, which therefore has to live until the import is done.
        gss_buffer_desc buffer{size_t(name.size()), name.data()};
        const OM_uint32 major = gss_import_name(&minor, &buffer, type, &target);
        if (GSS_ERROR(major)) {
            RecordStatus(major, minor);
            Fail();
        }
    }
    // These are the flags asked for; the granted ones are not fetched from the call below.
    FLastFlags = FSSPIPackage == spNTLM ? 0
                                        : (GSS_C_MUTUAL_FLAG | GSS_C_REPLAY_FLAG | GSS_C_SEQUENCE_FLAG | GSS_C_CONF_FLAG);
    gss_buffer_desc input = GSS_C_EMPTY_BUFFER;
    // The first step has no context yet and must go out without input, even if a server token is
    // already stored.
    if (FAuthClient.HaveCtxtHandle && !FServerBuf.isEmpty()) {
        input.length = size_t(FServerBuf.size());
        input.value = FServerBuf.data();
    }
    gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
    gss_ctx_id_t ctx = FAuthClient.HaveCtxtHandle ? static_cast<gss_ctx_id_t>(FAuthClient.CtxtHandle) : GSS_C_NO_CONTEXT;
    gss_OID actual = GSS_C_NO_OID;
    const OM_uint32 major =
        gss_init_sec_context(&minor, static_cast<gss_cred_id_t>(FAuthClient.CredHandle), &ctx, target, mech,
                             FLastFlags, 0, GSS_C_NO_CHANNEL_BINDINGS, input.length ? &input : GSS_C_NO_BUFFER, &actual,
                             &output, nullptr, nullptr);
    // A separate variable for the clean-up calls, so that minor still holds the detail of the main
    // call for RecordStatus.
    OM_uint32 ignored = 0;
    gss_release_name(&ignored, &target);
    // Stored before the error check, so that Release also frees a context left by a failed step.
    if (ctx != GSS_C_NO_CONTEXT) {
        FAuthClient.CtxtHandle = ctx;
        FAuthClient.HaveCtxtHandle = true;
    }
    RecordStatus(major, minor);
    if (GSS_ERROR(major)) {
        gss_release_buffer(&ignored, &output);
        Fail();
    }
    // SPNEGO names itself until it is done; the context then tells the mechanism it chose.
    if (FAuthClient.HaveCtxtHandle && !SameOid(actual, kKrb5Oid) && !SameOid(actual, kNtlmOid)) {
        gss_OID inner = GSS_C_NO_OID;
        if (!GSS_ERROR(gss_inquire_context(&ignored, static_cast<gss_ctx_id_t>(FAuthClient.CtxtHandle), nullptr,
                                           nullptr, nullptr, &inner, nullptr, nullptr, nullptr)) &&
            inner != GSS_C_NO_OID)
            actual = inner;
    }
    // While the inner mechanism is unknown, the name found earlier stays, or else the requested
    // package's. Negotiate can thus read "Negotiate" after one step and "Kerberos" after the next.
    if (SameOid(actual, kKrb5Oid))
        FLastPackageUsed = NameOf(spKerberos);
    else if (SameOid(actual, kNtlmOid))
        FLastPackageUsed = NameOf(spNTLM);
    else if (FLastPackageUsed.isEmpty())
        FLastPackageUsed = PackageName();
    FAuthClient.Initialized = true;
    FClientBuf = QByteArray(static_cast<const char*>(output.value), int(output.length));
    gss_release_buffer(&ignored, &output);
    // Errors have already left through Fail, so any other status means completion. The last step
    // may still produce a token, which is written all the same.
    FDone = major != GSS_S_CONTINUE_NEEDED;
    if (!FClientBuf.isEmpty()) AStream.write(FClientBuf);
}

// Takes everything from the stream's current position to its end: 300 bytes at position 12 give a
// token of 288. The old token is dropped first, so a stream with nothing left leaves none.
void TSSPIAuthenticator::SetServerContext(QIODevice& AStream)
{
    FServerBuf.clear();
    const qint64 left = AStream.size() - AStream.pos();
    if (left <= 0) return;
    if (left > qint64(kMaxServerToken))
        throw EOSError(int(fl::WinErrorInvalidParameter), fl::WinErrorText(fl::WinErrorInvalidParameter));
    FServerBuf = AStream.read(left);
}
