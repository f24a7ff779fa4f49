/*
 * Checks that authenticator data is built and parsed according to the WebAuthn layout: a 32-byte
 * RP ID hash, one flags byte, a 4-byte big-endian counter, then optional attested credential data
 * and optional extensions. One test builds each combination, compares raw offsets and parses the
 * result again, so a mistake shared by builder and parser still shows. The others put byte strings
 * together by hand to reach limits, malformed input and the text form. Small helpers supply the
 * fixed hash, recognisable byte runs and the message of a failed parse.
 */
#include "passkeys/flAuthData.h"
#include "passkeys/flBase64Url.h"
#include "passkeys/flPasskeys.h"

#include "PasskeyTestUtil.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

namespace {

// A SHA-256 digest is 32 bytes, exactly the size of the first field.
QByteArray RpHash()
{
    return QCryptographicHash::hash("example.com", QCryptographicHash::Sha256);
}

// Neighbouring bytes differ, so a shifted or reordered field shows up. Counting(16, 0xA0) gives A0
// to AF.
QByteArray Counting(int n, int start = 0)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char(start + i));
    return b;
}

// Returns "parsed" on success, so a row that expects an error fails with a readable difference.
// Only Exception is caught; any other type escapes and fails the test.
QString ParseError(const QByteArray& data)
{
    try {
        TAuthData parsed(data);
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("parsed");
}

} // namespace

// Build, then parse: every field comes back and sits at the offsets of the layout.
TEST(AuthData, BuildParseRoundTripAndOffsets)
{
    TFLPasskeyBase keys;
    keys.GenerateKeyPair();
    const QByteArray cose = keys.EncodeCoseKey();
    const QByteArray ext = Hex("a16b6372656450726f7465637402"); // {"credProtect": 2}
    const QByteArray aaguid = Counting(16, 0xA0);
    const QByteArray credId = Counting(20, 1);

    struct Row {
        const char* name;
        bool attested;
        QByteArray extensions;
    };
    // Covers the four combinations of the two optional parts, because the extensions start at a
    // different offset once credential data comes before them.
    const Row rows[] = {{"plain", false, {}}, {"extensions", false, ext}, {"attested", true, {}}, {"attested+ext", true, ext}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both builders receive only 0x05, user present (0x01) and user verified (0x04). The bits
        // for the optional parts must be added by the builder.
        const QByteArray data = row.attested
                                    ? TAuthData::Build(RpHash(), 0x05, 0x01020304, aaguid, credId, cose, row.extensions)
                                    : TAuthData::BuildWithExtensions(RpHash(), 0x05, 0x01020304, row.extensions);
        // Layout at its offsets.
        EXPECT_EQ(data.left(32), RpHash());
        const uint8_t flags = uint8_t(data.at(32));
        // With both parts present this is 0x05 | 0x40 | 0x80 = 0xC5.
        EXPECT_EQ(flags, 0x05 | (row.attested ? 0x40 : 0) | (row.extensions.isEmpty() ? 0 : 0x80));
        EXPECT_EQ(data.mid(33, 4).toHex(), "01020304");
        // 32 bytes of hash, 1 of flags and 4 of counter come before the optional parts.
        qsizetype pos = 37;
        if (row.attested) {
            EXPECT_EQ(data.mid(37, 16), aaguid);
            // The length of the credential ID as two big-endian bytes, 0x0014 = 20. The ID then
            // fills 55 to 74 and the key starts at 75.
            EXPECT_EQ(data.mid(53, 2).toHex(), "0014");
            EXPECT_EQ(data.mid(55, 20), credId);
            EXPECT_EQ(data.mid(75, cose.size()), cose);
            pos = 75 + cose.size();
        }
        // Compares through to the end of the data, so stray bytes after the last part fail too.
        EXPECT_EQ(data.mid(pos), row.extensions);

        const TAuthData parsed(data);
        EXPECT_TRUE(parsed.UserPresent());
        EXPECT_TRUE(parsed.UserVerified());
        EXPECT_EQ(parsed.HasAttestedData(), row.attested);
        EXPECT_EQ(parsed.HasExtensions(), !row.extensions.isEmpty());
        EXPECT_EQ(parsed.RPIDHash(), RpHash());
        EXPECT_EQ(parsed.SigCount(), 0x01020304u);
        if (row.attested) {
            // The first three GUID fields are read little-endian: A0 A1 A2 A3 becomes a3a2a1a0.
            // The last eight bytes keep their order.
            EXPECT_EQ(parsed.AAUID(), QUuid("{a3a2a1a0-a5a4-a7a6-a8a9-aaabacadaeaf}"));
            EXPECT_EQ(parsed.CredID(), credId);
            EXPECT_EQ(parsed.CredentialId(), fl::Base64UrlEncode(credId));
            EXPECT_EQ(parsed.CosePublicKey(), cose);
            // Fatal, because the next line dereferences the map.
            ASSERT_TRUE(parsed.CoseMap());
            EXPECT_EQ(parsed.CoseMap()->Count(), 5);
        } else {
            EXPECT_TRUE(parsed.CredentialId().isEmpty());
            EXPECT_TRUE(parsed.CosePublicKey().isEmpty());
            EXPECT_EQ(parsed.CoseMap(), nullptr);
        }
        if (row.extensions.isEmpty())
            EXPECT_EQ(parsed.Extensions(), nullptr);
        else
            EXPECT_EQ(parsed.Extensions()->ToString(), "{\"credProtect\":2}");
    }
}

TEST(AuthData, EdgeCasesAndErrors)
{
    const QByteArray head = RpHash();
    // Gives the shortest valid input, 32 + 1 + 4 = 37 bytes. counter must be eight hex digits or
    // the length is off.
    auto withFlags = [&](uint8_t flags, const char* counter = "00000000") {
        return head + char(flags) + Hex(counter);
    };

    const TAuthData minimal(withFlags(0x05));
    EXPECT_TRUE(minimal.UserPresent());
    EXPECT_TRUE(minimal.UserVerified());
    EXPECT_FALSE(minimal.HasAttestedData());
    EXPECT_TRUE(minimal.CredentialId().isEmpty());
    EXPECT_EQ(TAuthData(withFlags(0x01, "00000100")).SigCount(), 256u);
    EXPECT_FALSE(TAuthData(withFlags(0x01)).UserVerified());
    // Backup bits stay in the flags byte.
    EXPECT_EQ(TAuthData(withFlags(0x19)).Flags(), 0x19);

    // 0x45 is 0x40 | 0x05, followed by a 16-byte zero GUID and an ID length of 0. The data may end
    // there, with no key. Because the ID is empty, whatever the rows below append is read as the
    // COSE key.
    const QByteArray zeroId = withFlags(0x45) + QByteArray(16, 0) + Hex("0000");
    const TAuthData emptyId(zeroId);
    EXPECT_TRUE(emptyId.HasAttestedData());
    EXPECT_TRUE(emptyId.CredentialId().isEmpty());
    EXPECT_TRUE(emptyId.CosePublicKey().isEmpty());

    // A COSE key followed by extra bytes while ED is clear: the key excludes them.
    const QByteArray cutKey = Hex("a301010327"); // third pair missing
    // Three pairs: 1 is 2, 3 is -7 (0x26) and -1 (0x20) is 1, the fields the parser insists on.
    const QByteArray okKey = Hex("a3010203262001");
    const TAuthData extra(zeroId + okKey + Hex("ffee"));
    EXPECT_EQ(extra.CosePublicKey(), okKey);
    EXPECT_TRUE(extra.ToString().endsWith(QStringLiteral("\"cred\":\"{\\\"1\\\":2,\\\"3\\\":-7,\\\"-1\\\":1}\"}")))
        << extra.ToString().toStdString();

    // Messages are compared whole, so rewording an error in the parser or the CBOR decoder means
    // changing these rows.
    struct Row {
        const char* name;
        QByteArray data;
        const char* message;
    };
    // The limits sit one byte off: 36 bytes instead of 37, and 17 bytes of attestation data where
    // GUID and length need 16 + 2 = 18. Declared ID lengths of 16 and 65535 exceed what follows.
    // Key types 0 and 4 are out of range, while a negative one already fails as the wrong CBOR
    // item class. 0x85 announces extensions, so the decoder has to find an item after the counter.
    const Row rows[] = {
        {"36 bytes", withFlags(0x05).left(36), "Error at least 37 bytes required"},
        {"empty", QByteArray(), "Error at least 37 bytes required"},
        {"AT without room", withFlags(0x45), "Error no memory for attestation data"},
        {"AT with 17 more bytes", withFlags(0x45) + QByteArray(17, 0), "Error no memory for attestation data"},
        {"id longer than data", withFlags(0x45) + QByteArray(16, 0) + Hex("0010"), "Bad attestation data - data too short"},
        {"id length 65535", withFlags(0x45) + QByteArray(16, 0) + Hex("ffff") + QByteArray(100, 1),
         "Bad attestation data - data too short"},
        {"kty 4", zeroId + Hex("a3010403262001"), "Cose type not in the expected range"},
        {"kty 0", zeroId + Hex("a3010003262001"), "Cose type not in the expected range"},
        {"no -1", zeroId + Hex("a201020326"), "Credential public key does not contain the fields \"1\", \"3\" or \"-1\""},
        {"no 3", zeroId + Hex("a201022001"), "Credential public key does not contain the fields \"1\", \"3\" or \"-1\""},
        {"kty negative", zeroId + Hex("a3012003262001"), "Invalid class typecast"},
        {"key not a map", zeroId + Hex("8101"), "Invalid class typecast"},
        {"key cut", zeroId + cutKey, "Stream read error"},
        {"key nested too deep", zeroId + QByteArray(5000, char(0xA1)), "CBOR nesting too deep"},
        {"ED without bytes", withFlags(0x85), "Stream read error"},
        {"ED with a tag", withFlags(0x85) + Hex("c0"), "Error code $C0 + not implemented"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ParseError(row.data), QString::fromLatin1(row.message));
    }
}

TEST(AuthData, TextFormAndGuidByteOrder)
{
    // 0x41 sets attested data and user present but not user verified, and the counter 0x2a is 42.
    const QByteArray data = RpHash() + char(0x41) + Hex("0000002a") + Counting(16) + Hex("0000");
    const TAuthData parsed(data);
    EXPECT_EQ(parsed.AAUIDText(), "{03020100-0504-0706-0809-0A0B0C0D0E0F}");
    // Flags and counter appear as quoted strings. With no key after the empty ID, the text has no
    // "cred" entry.
    EXPECT_EQ(parsed.ToString(), QStringLiteral("{\"aauid\":\"{03020100-0504-0706-0809-0A0B0C0D0E0F}\",\"UserPresent\":\"true\","
                                                "\"UserVerified\":\"false\",\"sigCnt\":\"42\",\"hash\":\"%1\"}")
                                     .arg(fl::Base64UrlEncode(RpHash())));
    const TAuthData fromPointer(reinterpret_cast<const uint8_t*>(data.constData()), data.size());
    EXPECT_EQ(fromPointer.SigCount(), 42u);
}
