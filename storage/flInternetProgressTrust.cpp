/*
 * Runs a TLS connection attempt and, when the server's certificate was refused, lets the user
 * decide whether to accept it. After a yes the certificate's SHA-256 is stored in the location as
 * a pin and the attempt runs once more; later calls put the stored pin into the check before their
 * first attempt. The question is a task dialog unless a replacement prompt was set. The prompt and
 * the extra CA certificates are shared by the whole process.
 */
#include "storage/flInternetProgressInternal.h"

#include "server/flCheckCertificate.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"

#include <QApplication>
#include <QStringList>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

TCertificateTrustPrompt& TrustPrompt()
{
    // Starts empty; AskTrust tests it as a bool and shows its own dialog until
    // SetCertificateTrustPrompt has put a function here.
    static TCertificateTrustPrompt prompt;
    return prompt;
}

bool AskTrust(const QString& host, const QByteArray& der)
{
    if (const TCertificateTrustPrompt& p = TrustPrompt()) return p(host, der);
    TTaskDialog d;
    d.Caption = ProgramTitle();
    d.Title = CertificateTrustTitle(host, der);
    d.Text = LangText("TfrmInternetDlg", "txtTrustCertificate")
                 .arg(fl::FormatFingerprint(fl::CertificateSha256Hex(der)));
    d.MainIcon = TDialogIcon::Warning;
    d.CommonButtons = tcbYes | tcbNo;
    // No is preselected, so a stray Enter key does not accept the certificate.
    d.DefaultButton = mrNo;
    d.Buttons.push_back({LangText("TfrmInternetDlg", "txtViewCertificate"), 100, true});
    d.OnButtonClicked = [der](TTaskDialog&, int result, bool& canClose) {
        if (result != 100) return;
        // Viewing the certificate is no answer: the question stays open until Yes or No is given.
        canClose = false;
        // d2i_X509 moves the pointer it is given, so it gets this local one.
        const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
        if (X509* cert = d2i_X509(nullptr, &p, long(der.size()))) {
            ViewCertificate(*cert, QApplication::activeWindow(), false, LangText("TfrmInternetDlg", "txtServerCertificate"));
            X509_free(cert);
        }
    };
    d.Execute(QApplication::activeWindow());
    return d.ModalResult == mrYes;
}

QByteArray PinOf(const TFileStorageItem& item)
{
    // The prefix is seven characters long: "sha256:ab12" gives the pin "ab12". A fingerprint of
    // any other form counts as no pin.
    if (item.HostFingerprint.startsWith(QLatin1String("sha256:"))) return item.HostFingerprint.mid(7).toLatin1();
    return {};
}

} // namespace

bool WithTrust(TFileStorageItem& item, fl::TlsPeerCheck& check, const std::function<bool()>& attempt)
{
    check.ExtraCaPem = RemoteExtraCaPem();
    check.PinnedSha256 = PinOf(item);
    check.RefusedDer.clear();
    check.PinMismatch = false;
    if (attempt()) return true;
    // An attempt that failed without leaving a refused certificate has another cause, which a
    // question about trust would not cure.
    if (check.RefusedDer.isEmpty()) return false;
    // The host name without a path some WebDAV addresses carry.
    if (!AskTrust(item.Host.trimmed().section(QLatin1Char('/'), 0, 0), check.RefusedDer)) return false;
    const QByteArray pin = fl::CertificateSha256Hex(check.RefusedDer);
    item.HostFingerprint = QStringLiteral("sha256:") + QString::fromLatin1(pin);
    check.PinnedSha256 = pin;
    // The answers of the first attempt are reset, so what the check holds afterwards comes from
    // the second one.
    check.RefusedDer.clear();
    check.PinMismatch = false;
    return attempt();
}

QByteArray& RemoteExtraCaPem()
{
    static QByteArray pem;
    return pem;
}

void SetCertificateTrustPrompt(TCertificateTrustPrompt prompt)
{
    TrustPrompt() = std::move(prompt);
}

QString CertificateTrustTitle(const QString& host, const QByteArray& der)
{
    QString title = LangText("TfrmInternetDlg", "txtCertNotVerified").arg(host);
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    X509* cert = d2i_X509(nullptr, &p, long(der.size()));
    if (!cert) return title;
    const QByteArray name = host.toUtf8();
    // Both functions return 1 for a match only; 0 and the negative error codes count as a
    // mismatch. The second covers a host given as an IP address.
    const bool matches = X509_check_host(cert, name.constData(), size_t(name.size()), 0, nullptr) == 1 ||
                         X509_check_ip_asc(cert, name.constData(), 0) == 1;
    if (!matches) {
        // The names the certificate was issued for, as the user may know them.
        QStringList names;
        if (auto* sans = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr))) {
            for (int i = 0; i < sk_GENERAL_NAME_num(sans) && names.size() < 5; ++i) {
                const GENERAL_NAME* g = sk_GENERAL_NAME_value(sans, i);
                if (g->type == GEN_DNS)
                    names << QString::fromUtf8(reinterpret_cast<const char*>(ASN1_STRING_get0_data(g->d.dNSName)),
                                               ASN1_STRING_length(g->d.dNSName));
                else if (g->type == GEN_IPADD && ASN1_STRING_length(g->d.iPAddress) == 4) {
                    // Four bytes are an IPv4 address: C0 A8 01 0A becomes 192.168.1.10. Longer
                    // addresses are left out of the list.
                    const unsigned char* a = ASN1_STRING_get0_data(g->d.iPAddress);
                    names << QStringLiteral("%1.%2.%3.%4").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]);
                }
            }
            GENERAL_NAMES_free(sans);
        }
        // The common name is read only when the alternative names gave nothing to show.
        if (names.isEmpty()) {
            char cn[256] = {};
            if (X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn) > 0)
                names << QString::fromUtf8(cn);
        }
        title += QLatin1Char(' ') +
                 (names.isEmpty() ? LangText("TfrmInternetDlg", "txtCertNameMismatch").arg(host)
                                  : LangText("TfrmInternetDlg", "txtCertIssuedFor")
                                        .arg(names.join(QStringLiteral(", ")), host));
    }
    X509_free(cert);
    return title;
}
