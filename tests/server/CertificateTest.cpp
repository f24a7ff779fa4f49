// Reading certificates from attachment bytes and the certificate dialog.
#include "server/flCheckCertificate.h"
#include "tests/support/FileBytes.h"

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
// FL_TEST_DATA_DIR has to be a string literal, because it is joined to the next literal at compile
// time.
QString Fixture(const char* name) { return QStringLiteral(FL_TEST_DATA_DIR "/certificates/") + QLatin1String(name); }
// The dialog tests expect this same instant as text, 2036-12-10 19:30:01 UTC, so a replacement
// fixture certificate means changing both forms.
const QDateTime kNotAfter(QDate(2036, 12, 10), QTime(19, 30, 1), Qt::UTC);
} // namespace

TEST(Certificate, ReadsPemDerAndPkcs12WithTheirDates)
{
    const QByteArray der = ReadAll(Fixture("cert.der"));
    ASSERT_FALSE(der.isEmpty());
    // A certificate fingerprint is a hash over the DER encoding. Hashing the DER file here gives a
    // value worked out apart from GetCertificateInfo, and all three fixtures must hold the same
    // certificate to match it.
    const QString sha256 = QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex(':').toUpper());
    struct Case { const char* file; QString password; };
    for (const Case& c : {Case{"cert.pem", {}}, Case{"cert.der", {}}, Case{"cert.p12", QStringLiteral("p12-secret")}}) {
        SCOPED_TRACE(c.file);
        QFile f(Fixture(c.file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        TX509Ptr cert = LoadCertificateFromStream(f, c.password);
        // A failed ASSERT leaves the whole test, so the null pointer is never dereferenced below,
        // but the remaining formats are not tried either.
        ASSERT_TRUE(cert);
        const TCertificateInfo info = GetCertificateInfo(*cert);
        EXPECT_EQ(info.NotAfter, kNotAfter);
        EXPECT_TRUE(info.Subject.contains(QStringLiteral("Test Certificate")));
        EXPECT_EQ(info.Subject, info.Issuer); // self-signed
        EXPECT_EQ(info.SerialNumber, QStringLiteral("1A2B3C"));
        EXPECT_EQ(info.Sha256, sha256);
        // SHA-1 is 20 bytes, and 20 hex pairs have 19 colons between them.
        EXPECT_EQ(info.Sha1.count(QLatin1Char(':')), 19);
    }
}

TEST(Certificate, NoCertificateInKeysWrongPasswordsAndJunk)
{
    const QByteArray der = ReadAll(Fixture("cert.der"));
    struct Case { const char* what; QByteArray data; QString password; };
    // Each row must give a null result. The last two bracket the length check: half of the DER is
    // too short, and a complete certificate followed by two extra bytes must be refused as well.
    const Case cases[] = {
        {"private key", ReadAll(Fixture("key.pem")), {}},
        {"wrong PKCS#12 password", ReadAll(Fixture("cert.p12")), QStringLiteral("wrong")},
        {"empty", {}, {}},
        {"text", QByteArray("not a certificate"), {}},
        {"truncated DER", der.left(der.size() / 2), {}},
        {"DER with trailing bytes", der + QByteArray("xx"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(LoadCertificateFromBytes(c.data, c.password));
    }
}

TEST(Certificate, ReadsFromTheStreamPosition)
{
    QByteArray data = QByteArray("prefix") + ReadAll(Fixture("cert.der"));
    QBuffer buf(&data);
    ASSERT_TRUE(buf.open(QIODevice::ReadOnly));
    // "prefix" is 6 bytes, so the DER starts at offset 6. A loader that rewound the device would
    // meet the text first.
    buf.seek(6);
    EXPECT_TRUE(LoadCertificateFromStream(buf, {}));
}

TEST(Certificate, DialogShowsTitleAndFingerprints)
{
    TX509Ptr cert = LoadCertificateFromBytes(ReadAll(Fixture("cert.pem")), {});
    ASSERT_TRUE(cert);
    QString title, sha256, validTo;
    // Queued before the dialog opens, because ViewCertificate is expected to block in its own
    // event loop, which then runs this callback. The locals captured by reference outlive that
    // call.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("frmCertificate") && w->isVisible()) {
                title = w->windowTitle();
                sha256 = w->findChild<QLabel*>(QStringLiteral("lblSha256"))->text();
                validTo = w->findChild<QLabel*>(QStringLiteral("lblValidTo"))->text();
                // Closing the dialog is what lets ViewCertificate return to the checks below.
                static_cast<QDialog*>(w)->reject();
            }
        }
    });
    ViewCertificate(*cert, nullptr, false, QStringLiteral("cert.pem properties"));
    EXPECT_EQ(title, QStringLiteral("cert.pem properties"));
    EXPECT_EQ(sha256, GetCertificateInfo(*cert).Sha256);
    EXPECT_EQ(validTo, QStringLiteral("2036-12-10 19:30:01 UTC"));
}

TEST(Certificate, DialogCaptionsEveryValueAndHasATitleOfItsOwn)
{
    TX509Ptr cert = LoadCertificateFromBytes(ReadAll(Fixture("cert.pem")), {});
    ASSERT_TRUE(cert);
    const TCertificateInfo info = GetCertificateInfo(*cert);
    // One table drives both what is read from the dialog and what is expected, so the row order is
    // the same on both sides.
    const struct {
        const char* Field;
        QString Caption;
        QString Value;
    } rows[] = {
        {"lblSubject", "Subject:", info.Subject},
        {"lblIssuer", "Issuer:", info.Issuer},
        {"lblValidFrom", "Valid from:", info.NotBefore.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"))},
        {"lblValidTo", "Valid to:", QStringLiteral("2036-12-10 19:30:01 UTC")},
        {"lblSerial", "Serial number:", info.SerialNumber},
        {"lblSha1", "SHA-1 fingerprint:", info.Sha1},
        {"lblSha256", "SHA-256 fingerprint:", info.Sha256},
    };
    // The server certificate action gives no title: the dialog names what it shows.
    for (const QString& given : {QString(), QStringLiteral("Invalid Server Certificate")}) {
        SCOPED_TRACE(given.toStdString());
        QString title;
        QStringList seen;
        // A single-shot timer fires once, so each pass queues its own.
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->objectName() != QLatin1String("frmCertificate") || !w->isVisible()) continue;
                title = w->windowTitle();
                auto* form = w->findChild<QFormLayout*>();
                for (const auto& row : rows) {
                    auto* value = w->findChild<QLabel*>(QString::fromLatin1(row.Field));
                    // A missing value label, form or caption ends up as "(none)" and shows as a
                    // mismatch instead of a null dereference.
                    auto* caption = value && form ? qobject_cast<QLabel*>(form->labelForField(value)) : nullptr;
                    // A good row reads like "Serial number:=1A2B3C". The two-argument arg()
                    // replaces both markers in one pass, so a percent sign in a caption cannot
                    // disturb the value.
                    seen << QStringLiteral("%1=%2").arg(caption ? caption->text() : QStringLiteral("(none)"),
                                                       value ? value->text() : QStringLiteral("(none)"));
                }
                static_cast<QDialog*>(w)->reject();
            }
        });
        ViewCertificate(*cert, nullptr, true, given);
        EXPECT_EQ(title, given.isEmpty() ? QStringLiteral("Certificate") : given);
        QStringList expected;
        for (const auto& row : rows) expected << row.Caption + QLatin1Char('=') + row.Value;
        // If the callback finds no visible dialog, seen stays empty and differs from the filled
        // expected list.
        EXPECT_EQ(seen, expected);
    }
}
