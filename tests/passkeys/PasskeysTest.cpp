/*
 * Tests the passkey base layer: option words and codes, credential descriptors, key generation,
 * COSE and DER key forms, signatures and error reporting. Most key tests follow one path: a key
 * object generates or loads a key, writes it as COSE or base64url text, and another object reads
 * that back and verifies a signature. The openssl command line and keys made directly with OpenSSL
 * act as second opinions, so an encoder and decoder sharing one mistake would still be noticed.
 * Several tests also require OpenSSL's error queue to be empty afterwards, because it is shared
 * per thread and a leftover entry could be blamed on a later call.
 */
#include "passkeys/cbor.h"
#include "passkeys/flBase64Url.h"
#include "passkeys/flPasskeys.h"
#include "platform/flRandom.h"

#include "PasskeyTestUtil.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace {

// The base with its algorithm settable past the web-facing list (Ed25519, unsupported values).
class TestKeys : public TFLPasskeyBase {
public:
    // Writes the field directly, because SetCoseAlgorithm replaces EdDSA and other values outside
    // its list with ES256.
    explicit TestKeys(int alg = COSE_ALG_ES256) { FCoseAlgorithm = alg; }
    // Changes the algorithm alone and leaves the key that is already held, so a test can bring the
    // two out of step.
    void ForceAlgorithm(int alg) { FCoseAlgorithm = alg; }
};

// Gives the key's SubjectPublicKeyInfo bytes, so that two key objects can be compared by content
// and not by pointer.
QByteArray PublicDer(EVP_PKEY* key)
{
    // With a null pointer i2d_PUBKEY allocates the buffer itself, which is why it is released with
    // OPENSSL_free. A negative length means failure and gives an empty array.
    unsigned char* der = nullptr;
    const int len = i2d_PUBKEY(key, &der);
    QByteArray out(reinterpret_cast<const char*>(der), len > 0 ? len : 0);
    OPENSSL_free(der);
    return out;
}

QJsonObject ParseObject(const char* json)
{
    // Text that is not valid JSON gives an empty object, not an error.
    return QJsonDocument::fromJson(json).object();
}

// OpenSSL's own command line, started from an argument list in a private folder.
class OpenSslCli {
public:
    OpenSslCli() : FProgram(QStandardPaths::findExecutable(QStringLiteral("openssl"))) {}
    // False when the program is not on the search path or the temporary folder could not be made.
    // The other methods rely on both, so call this first.
    bool Available() const { return !FProgram.isEmpty() && FDir.isValid(); }
    QString Path(const QString& name) const { return FDir.filePath(name); }
    void Write(const QString& name, const QByteArray& data) const
    {
        QFile f(Path(name));
        // A failed ASSERT leaves only this method; the calling test carries on with the failure
        // recorded.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is closed when f goes out of scope, so all bytes are on disk before the next
        // Run starts.
        f.write(data);
    }
    QByteArray Read(const QString& name) const
    {
        QFile f(Path(name));
        // A file that cannot be opened reads as empty, so the comparison in the caller is what
        // fails.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Gives the exit code; output in Output().
    int Run(const QStringList& args)
    {
        QProcess p;
        // Lets the argument lists use bare file names, the same ones that Write and Read resolve
        // with Path.
        p.setWorkingDirectory(FDir.path());
        // Puts error output together with normal output, so that Output() also explains a failed
        // command.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(FProgram, args);
        // A program that does not start also ends up here, not just one that runs longer than 60
        // seconds. FOutput then still holds the text of the previous run.
        if (!p.waitForFinished(60000))
            return -1;
        FOutput = p.readAll();
        // After a crash the exit code means nothing, so -1 is returned in its place and cannot be
        // taken for success.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    QByteArray Output() const { return FOutput; }

private:
    QString FProgram;
    QTemporaryDir FDir;
    QByteArray FOutput;
};

struct AlgCase {
    const char* name;
    int alg;
    QStringList genArgs;  // openssl genpkey arguments
    const char* digest;   // dgst option, nullptr for EdDSA
};

const std::vector<AlgCase>& AlgCases()
{
    static const std::vector<AlgCase> cases = {
        {"ES256", COSE_ALG_ES256, {"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"}, "-sha256"},
        {"ES384", COSE_ALG_ES384, {"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-384"}, "-sha384"},
        {"EdDSA", COSE_ALG_EDDSA, {"-algorithm", "ED25519"}, nullptr},
        {"RS256", COSE_ALG_RS256, {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"}, "-sha256"},
    };
    return cases;
}

} // namespace

// Check values: option words and codes, transport bits, COSE key headers, credential ids.
TEST(Passkeys, CheckValues)
{
    // Ties a word-to-code function to its reverse, so that each row checks both directions.
    struct Word {
        int (*toCode)(const QString&);
        QString (*toWord)(int);
        const char* word;
        int code;
    };
    const Word words[] = {
        {AuthAttachmentCode, AuthAttachmentWord, "platform", 1},
        {AuthAttachmentCode, AuthAttachmentWord, "cross-platform", 2},
        {UserVerificationCode, UserVerificationWord, "required", 1},
        {UserVerificationCode, UserVerificationWord, "preferred", 2},
        {UserVerificationCode, UserVerificationWord, "discouraged", 3},
        {AttestationConveyanceCode, AttestationConveyanceWord, "none", 1},
        {AttestationConveyanceCode, AttestationConveyanceWord, "indirect", 2},
        {AttestationConveyanceCode, AttestationConveyanceWord, "direct", 3},
    };
    for (const Word& w : words) {
        SCOPED_TRACE(w.word);
        EXPECT_EQ(w.toCode(QString::fromLatin1(w.word)), w.code);
        // Words are read without regard to case but always written in the lower-case form of the
        // table.
        EXPECT_EQ(w.toCode(QString::fromLatin1(w.word).toUpper()), w.code);
        EXPECT_EQ(w.toWord(w.code), QString::fromLatin1(w.word));
        // Code 0 stands for "no such word". Going back, 0 and codes beyond the table give an empty
        // string.
        EXPECT_EQ(w.toCode(QStringLiteral("unknown")), 0);
        EXPECT_EQ(w.toWord(0), QString());
        EXPECT_EQ(w.toWord(9), QString());
    }

    EXPECT_EQ(TransportsToJson(trUSB | trNFC | trBLE | trSmartCard | trInternal | trHybrid).ToJson(),
              "[\"usb\",\"nfc\",\"ble\",\"smart-card\",\"internal\",\"hybrid\"]");
    EXPECT_EQ(TransportsToJson(trHybrid).ToJson(), "[\"hybrid\"]");
    EXPECT_EQ(TransportsToJson(0).ToJson(), "[]");
    // 33 is the usb and hybrid bits together (1 + 32). Upper case is accepted and the unknown name
    // is skipped without an error.
    EXPECT_EQ(TransportsFromJson(QJsonDocument::fromJson("[\"USB\",\"hybrid\",\"carrier-pigeon\"]").array()), 33u);

    // Credential ids: SHA-1 of the braced upper-case GUID text, base64url.
    EXPECT_EQ(CredentialIdFromGuid(QUuid()), "r3gL92Es4z6o0nIlqRGNq8ML1Az");
    EXPECT_EQ(CredentialIdFromGuid(QUuid("{6f9619ff-8b86-d011-b42d-00c04fc964ff}")), "n0v_UQY_26910JsyWStD9ByOwGo");
    // With all random bytes zero, only the fixed bits of a version 4 GUID remain: the 4 that
    // starts the third group and the 8 that starts the fourth. This makes the new id predictable.
    fl::SetRandomSource([](void* p, std::size_t n) { std::memset(p, 0, n); });
    EXPECT_EQ(NewCredentialId(), CredentialIdFromGuid(QUuid("{00000000-0000-4000-8000-000000000000}")));
    // The source applies to the whole process, so it must be put back or later tests would draw
    // zeros. The check above is an EXPECT, which does not return early, so this line is reached.
    fl::SetRandomSource(nullptr);
    // 20 bytes is the size of a SHA-1 digest.
    EXPECT_EQ(fl::Base64UrlDecode(NewCredentialId()).size(), 20);

    // COSE key headers per algorithm: prefix, position of the second coordinate or exponent, size.
    struct Header {
        int alg;
        const char* prefix;
        // Prefix length plus the first value. For ES256 that is 10 + 32 = 42, and 3 header bytes
        // plus 32 more give the size 77. For RS256 it is 11 + 256 = 267, and 5 bytes of exponent
        // entry give 272.
        int tailOffset;
        const char* tail;
        int size;
    };
    const Header headers[] = {
        {COSE_ALG_ES256, "a5010203262001215820", 42, "225820", 77},
        {COSE_ALG_ES384, "a50102033822200221 5830", 59, "225830", 110},
        {COSE_ALG_EDDSA, "a4010103272006215820", 42, "", 42},
        {COSE_ALG_RS256, "a401030339010020590100", 267, "2143010001", 272},
    };
    for (const Header& h : headers) {
        SCOPED_TRACE(h.alg);
        TestKeys keys(h.alg);
        keys.GenerateKeyPair();
        const QByteArray cose = keys.EncodeCoseKey();
        const QByteArray prefix = QByteArray::fromHex(QByteArray(h.prefix).replace(' ', ""));
        EXPECT_EQ(cose.left(prefix.size()), prefix);
        // EdDSA has no second value: its tail is empty and its offset equals the full size, so
        // empty is compared with empty.
        EXPECT_EQ(cose.mid(h.tailOffset, qsizetype(strlen(h.tail) / 2)), Hex(h.tail));
        EXPECT_EQ(cose.size(), h.size);
    }
}

TEST(Passkeys, AlgorithmSetterAndState)
{
    TFLPasskeyBase base;
    EXPECT_EQ(base.Timeout(), 60000u);
    for (int alg : {COSE_ALG_ES384, COSE_ALG_RS256, COSE_ALG_ES256}) {
        base.SetCoseAlgorithm(alg);
        EXPECT_EQ(base.CoseAlgorithm(), alg);
    }
    // EdDSA is refused here although keys of that type work elsewhere; the setter takes only the
    // web-facing list.
    for (int alg : {COSE_ALG_EDDSA, 0, COSE_ALG_PS256, 1}) {
        // Starts from ES384 so that the fallback shows. A refused value selects ES256 and does not
        // keep the previous choice.
        base.SetCoseAlgorithm(COSE_ALG_ES384);
        base.SetCoseAlgorithm(alg);
        EXPECT_EQ(base.CoseAlgorithm(), COSE_ALG_ES256);
    }

    base.SetUserId("u");
    base.SetChallenge("c");
    base.SetRelyingPartyId("r");
    base.SetSignCounter(7);
    base.SetCoseAlgorithm(COSE_ALG_RS256);
    base.SetTimeout(5);
    base.AllowCredentials().Add();
    base.ExcludeCredentials().Add();
    base.GenerateKeyPair();
    // Clears everything set above except the counter and the key. Code that needs to drop the key
    // must call ClearKeys as well.
    base.Initialize();
    EXPECT_TRUE(base.UserId().isEmpty());
    EXPECT_TRUE(base.Challenge().isEmpty());
    EXPECT_TRUE(base.RelyingPartyId().isEmpty());
    EXPECT_EQ(base.CoseAlgorithm(), COSE_ALG_ES256);
    EXPECT_EQ(base.Timeout(), 60000u);
    EXPECT_EQ(base.AllowCredentials().Count(), 0);
    EXPECT_EQ(base.ExcludeCredentials().Count(), 0);
    EXPECT_EQ(base.SignCounter(), 7u);        // counters stay
    EXPECT_NE(base.Key(), nullptr);           // and so does the key
    base.ClearKeys();
    EXPECT_EQ(base.Key(), nullptr);
}

TEST(Passkeys, CredentialDescriptors)
{
    // The pointers from Add stay valid as the list grows: a is still used after b has been added,
    // and FindById returns the same addresses.
    TFLCredentials list;
    TFLCredential* a = list.Add();
    EXPECT_EQ(a->Type_(), "public-key");
    EXPECT_EQ(a->Alg(), COSE_ALG_ES256);
    a->SetId("AbCdEf");
    a->FromJson(ParseObject(R"({"type":"public-key","id":"XyZ","transports":["USB","hybrid","other"]})"));
    EXPECT_EQ(a->Id(), "XyZ");
    EXPECT_EQ(a->Transports(), 33u);
    // Unknown transport names are gone after reading, so what is written back is not always what
    // came in.
    EXPECT_EQ(a->ToJson().ToJson(), R"({"id":"XyZ","type":"public-key","transports":["usb","hybrid"]})");

    TFLCredential* b = list.Add();
    b->FromJson(ParseObject(R"({"id":"second","type":"public-key"})"));
    EXPECT_EQ(b->Transports(), 0u);
    // Lookup ignores letter case, although ids are kept exactly as they were given.
    EXPECT_EQ(list.FindById("xyz"), a);
    EXPECT_EQ(list.FindById("SECOND"), b);
    EXPECT_EQ(list.FindById("third"), nullptr);

    // Required members; a failed read leaves the descriptor as it was.
    try {
        b->FromJson(ParseObject(R"({"type":"public-key"})"));
        ADD_FAILURE();
    } catch (const EJSONException& e) {
        EXPECT_EQ(e.Message(), "Value 'id' not found.");
    }
    // The type is required just like the id.
    EXPECT_THROW(b->FromJson(ParseObject(R"({"id":"x"})")), EJSONException);
    EXPECT_EQ(b->Id(), "second");

    a->SetAlg(COSE_ALG_RS256);
    a->SetPK("pk");
    a->SetCreated(45000.5);
    a->SetUsed(45001.25);
    a->SetSignCnt(9);
    a->SetIs2FA(true);
    // Copies the fields of a over the second entry, as positions count from 0. The entry is then
    // fetched again with GetItem and each field is compared, so a field left out of the copy would
    // show up.
    list.SetItem(1, *a);
    const TFLCredential* copy = list.GetItem(1);
    EXPECT_EQ(copy->Id(), "XyZ");
    EXPECT_EQ(copy->Type_(), "public-key");
    EXPECT_EQ(copy->Transports(), 33u);
    EXPECT_EQ(copy->Alg(), COSE_ALG_RS256);
    EXPECT_EQ(copy->PK(), "pk");
    EXPECT_EQ(copy->Created(), 45000.5);
    EXPECT_EQ(copy->Used(), 45001.25);
    EXPECT_EQ(copy->SignCnt(), 9u);
    EXPECT_TRUE(copy->Is2FA());
}

// Per algorithm: generate, COSE out and back, sign and verify, keys as text read back.
TEST(Passkeys, KeysPerAlgorithm)
{
    // 37 bytes is the size of authenticator data without extras: 32 of relying party hash, 1 of
    // flags and 4 of counter. The client data hash is a 32-byte SHA-256.
    const QByteArray authData = QByteArray(37, 'a');
    const QByteArray clientHash = QByteArray(32, 'h');
    for (const AlgCase& c : AlgCases()) {
        SCOPED_TRACE(c.name);
        TestKeys keys(c.alg);
        keys.GenerateKeyPair();
        ASSERT_NE(keys.Key(), nullptr);

        int alg = 0;
        // The algorithm comes back through alg, read from the COSE map; the returned key is a
        // separate public-only object.
        TEvpPkey pub = keys.CoseKeyToPublicKey(keys.EncodeCoseKey(), alg);
        ASSERT_TRUE(pub) << keys.LastError().toStdString();
        EXPECT_EQ(alg, c.alg);
        EXPECT_EQ(PublicDer(pub.get()), PublicDer(keys.Key()));
        EXPECT_EQ(fl::Base64UrlEncode(PublicDer(pub.get())), keys.GetPublicKeyString());

        // Signs the two parts joined together and leaves the result in Signature(). Verification
        // therefore takes authData + clientHash as one message.
        keys.SignAuthData(authData, clientHash);
        const QByteArray sig = keys.Signature();
        EXPECT_TRUE(keys.VerifySignature(pub.get(), c.alg, authData + clientHash, sig)) << keys.LastError().toStdString();
        QByteArray bad = sig;
        // Flips a single bit in the middle, which is enough to make each kind of signature
        // invalid.
        bad[bad.size() / 2] = char(bad.at(bad.size() / 2) ^ 0x01);
        EXPECT_FALSE(keys.VerifySignature(pub.get(), c.alg, authData + clientHash, bad));
        // An extra byte between the two parts must break the signature as well.
        EXPECT_FALSE(keys.VerifySignature(pub.get(), c.alg, authData + "x" + clientHash, sig));
        if (c.alg == COSE_ALG_ES256 || c.alg == COSE_ALG_ES384) {
            EXPECT_EQ(uint8_t(sig.at(0)), 0x30); // DER sequence of r and s
        }

        // Key text: the same text comes back, and the key read from it signs for the old public key.
        const QString text = keys.GetPrivateKeyString();
        TestKeys loaded(c.alg);
        loaded.SetPrivateKeyString(text);
        EXPECT_EQ(loaded.GetPrivateKeyString(), text);
        EXPECT_EQ(loaded.GetPublicKeyString(), keys.GetPublicKeyString());
        // The new signature is checked by verifying it, because ECDSA signatures differ from one
        // run to the next even for the same key and message.
        loaded.SignAuthData(authData, clientHash);
        EXPECT_TRUE(keys.VerifySignature(pub.get(), c.alg, authData + clientHash, loaded.Signature()));

        // This object keeps the default ES256 in every round. The key type is read from the public
        // key text, not from the algorithm setting.
        TestKeys server;
        server.SetPublicKeyString(keys.GetPublicKeyString());
        EXPECT_EQ(PublicDer(server.Key()), PublicDer(keys.Key()));
        // An empty public key text removes the key. SetPrivateKeyString differs: it throws on
        // empty text and keeps the old key.
        server.SetPublicKeyString(QString());
        EXPECT_EQ(server.Key(), nullptr);
    }
    // The text forms are the private key's own DER: SEC1 for EC, PKCS#1 for RSA.
    TestKeys ec(COSE_ALG_ES256);
    ec.GenerateKeyPair();
    EXPECT_EQ(fl::Base64UrlDecode(ec.GetPrivateKeyString()).mid(2, 3), Hex("020101")); // SEQUENCE { INTEGER 1
    // The offsets differ with the DER length field. The P-256 key fits a one-byte length, so its
    // content starts at 2; an RSA key needs a three-byte length field, so its content starts at 4.
    TestKeys rsa(COSE_ALG_RS256);
    rsa.GenerateKeyPair();
    // SEQUENCE { INTEGER 0, INTEGER modulus (PKCS#8 would have an algorithm SEQUENCE there)
    EXPECT_EQ(fl::Base64UrlDecode(rsa.GetPrivateKeyString()).mid(4, 5), Hex("0201000282"));
}

// Signatures cross-checked with OpenSSL's command line in both directions, and its keys read as
// our key text.
TEST(Passkeys, CrossCheckWithOpenSslCommandLine)
{
    OpenSslCli cli;
    // A missing command line fails the test and does not skip it, so the cross-check cannot drop
    // out unnoticed.
    ASSERT_TRUE(cli.Available()) << "the openssl command line is missing (scripts/install-deps.sh)";
    const QByteArray authData = fl::RandomBytes(37);
    const QByteArray clientHash = fl::RandomBytes(32);
    // The same joined bytes that SignAuthData signs. The file msg.bin is written once and serves
    // every algorithm in the loop.
    const QByteArray message = authData + clientHash;
    cli.Write("msg.bin", message);

    for (const AlgCase& c : AlgCases()) {
        SCOPED_TRACE(c.name);
        // Ours signs, OpenSSL verifies.
        TestKeys keys(c.alg);
        keys.GenerateKeyPair();
        keys.SignAuthData(authData, clientHash);
        cli.Write("ours_pub.der", fl::Base64UrlDecode(keys.GetPublicKeyString()));
        cli.Write("ours.sig", keys.Signature());
        // Converted to PEM so that the verify commands below can read the key without being told
        // its format.
        ASSERT_EQ(cli.Run({"pkey", "-pubin", "-inform", "DER", "-in", "ours_pub.der", "-out", "ours_pub.pem"}), 0)
            << cli.Output().toStdString();
        // Ed25519 signs the message itself, not a digest made beforehand, so it goes through
        // pkeyutl with -rawin and not through dgst.
        if (c.digest) {
            EXPECT_EQ(cli.Run({"dgst", c.digest, "-verify", "ours_pub.pem", "-signature", "ours.sig", "msg.bin"}), 0)
                << cli.Output().toStdString();
            EXPECT_TRUE(cli.Output().contains("Verified OK"));
        } else {
            EXPECT_EQ(cli.Run({"pkeyutl", "-verify", "-pubin", "-inkey", "ours_pub.pem", "-rawin", "-in", "msg.bin",
                               "-sigfile", "ours.sig"}),
                      0)
                << cli.Output().toStdString();
            EXPECT_TRUE(cli.Output().contains("Signature Verified Successfully"));
        }
        // Our private key text, as OpenSSL reads it, gives the same public key.
        cli.Write("ours_key.der", fl::Base64UrlDecode(keys.GetPrivateKeyString()));
        ASSERT_EQ(cli.Run({"pkey", "-inform", "DER", "-in", "ours_key.der", "-pubout", "-outform", "DER", "-out",
                           "ours_pub2.der"}),
                  0)
            << cli.Output().toStdString();
        EXPECT_EQ(cli.Read("ours_pub2.der"), fl::Base64UrlDecode(keys.GetPublicKeyString()));

        // OpenSSL makes the key and signs, ours verifies through the COSE form of its public key.
        QStringList gen = {"genpkey"};
        // The file names are reused for each algorithm, and every round overwrites them before
        // reading them.
        gen << c.genArgs << "-out" << "theirs.pem";
        ASSERT_EQ(cli.Run(gen), 0) << cli.Output().toStdString();
        ASSERT_EQ(cli.Run({"pkey", "-in", "theirs.pem", "-pubout", "-outform", "DER", "-out", "theirs_pub.der"}), 0);
        ASSERT_EQ(cli.Run({"pkey", "-in", "theirs.pem", "-outform", "DER", "-out", "theirs_key.der"}), 0);
        if (c.digest)
            ASSERT_EQ(cli.Run({"dgst", c.digest, "-sign", "theirs.pem", "-out", "theirs.sig", "msg.bin"}), 0);
        else
            ASSERT_EQ(cli.Run({"pkeyutl", "-sign", "-inkey", "theirs.pem", "-rawin", "-in", "msg.bin", "-out", "theirs.sig"}),
                      0);
        const QByteArray theirPub = cli.Read("theirs_pub.der");
        TestKeys server(c.alg);
        // This direction uses the public key alone, as a server would that has only stored its
        // text.
        server.SetPublicKeyString(fl::Base64UrlEncode(theirPub));
        EXPECT_TRUE(server.VerifySignature(server.Key(), c.alg, message, cli.Read("theirs.sig")))
            << server.LastError().toStdString();

        // Their private key read as our key text: same public key, its COSE form round-trips,
        // and what it signs verifies with their public key.
        TestKeys client(c.alg);
        client.SetPrivateKeyString(fl::Base64UrlEncode(cli.Read("theirs_key.der")));
        EXPECT_EQ(fl::Base64UrlDecode(client.GetPublicKeyString()), theirPub);
        int alg = 0;
        // The server object only decodes here; its own key, set above, is not the one being
        // returned.
        TEvpPkey fromCose = server.CoseKeyToPublicKey(client.EncodeCoseKey(), alg);
        ASSERT_TRUE(fromCose);
        EXPECT_EQ(PublicDer(fromCose.get()), theirPub);
        client.SignAuthData(authData, clientHash);
        EXPECT_TRUE(server.VerifySignature(server.Key(), c.alg, message, client.Signature()));
        if (c.alg == COSE_ALG_ES256) {
            // An uncompressed P-256 SubjectPublicKeyInfo ends with x and y: the COSE coordinates.
            auto item = TCborDecoding::DecodeData(client.EncodeCoseKey());
            // The map belongs to item, which must stay alive while map is used. Labels are looked
            // up as decimal text, so "-2" is the entry for x and "-3" the one for y.
            const TCborMap& map = CborCast<TCborMap>(item.get());
            EXPECT_EQ(theirPub.right(64),
                      CborCast<TCborByteString>(map.GetValueByName("-2")).Value()
                          + CborCast<TCborByteString>(map.GetValueByName("-3")).Value());
        }
    }

    // RSA-PSS with SHA-384 (-38) and the SHA-256 default for unknown algorithms.
    ASSERT_EQ(cli.Run({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", "rsa.pem"}), 0);
    ASSERT_EQ(cli.Run({"pkey", "-in", "rsa.pem", "-pubout", "-outform", "DER", "-out", "rsa_pub.der"}), 0);
    // The salt is as long as the digest, which is the length COSE prescribes for its PSS
    // algorithms.
    ASSERT_EQ(cli.Run({"dgst", "-sha384", "-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:digest",
                       "-sign", "rsa.pem", "-out", "pss.sig", "msg.bin"}),
              0)
        << cli.Output().toStdString();
    ASSERT_EQ(cli.Run({"dgst", "-sha256", "-sign", "rsa.pem", "-out", "pkcs1.sig", "msg.bin"}), 0);
    TestKeys server;
    server.SetPublicKeyString(fl::Base64UrlEncode(cli.Read("rsa_pub.der")));
    const QByteArray pss = cli.Read("pss.sig");
    const QByteArray pkcs1 = cli.Read("pkcs1.sig");
    EXPECT_TRUE(server.VerifySignature(server.Key(), COSE_ALG_PS384, message, pss));
    // Each refusal changes one property of the pair: here the digest is wrong, while on the next
    // line the digest fits and the padding does not.
    EXPECT_FALSE(server.VerifySignature(server.Key(), COSE_ALG_PS256, message, pss));
    EXPECT_FALSE(server.VerifySignature(server.Key(), COSE_ALG_RS384, message, pss));
    // Algorithm 0 is unknown and is handled as PKCS#1 v1.5 with SHA-256, so the same signature
    // passes as with RS256.
    EXPECT_TRUE(server.VerifySignature(server.Key(), 0, message, pkcs1));
    EXPECT_TRUE(server.VerifySignature(server.Key(), COSE_ALG_RS256, message, pkcs1));
    EXPECT_FALSE(server.VerifySignature(server.Key(), COSE_ALG_RS512, message, pkcs1));
}

// COSE keys as authenticators send them: the curves and forms that are only verified.
TEST(Passkeys, CoseKeysFromAuthenticators)
{
    // Serves only as a decoder and never gets a key of its own.
    TestKeys keys;
    // Takes functions that make the items, not the items themselves, because the elements of an
    // initializer list are const and a unique pointer cannot be moved out of them.
    auto coseOf = [](std::initializer_list<std::pair<int64_t, std::function<TCborItemPtr()>>> pairs) {
        TCborMap map;
        for (const auto& [label, value] : pairs) {
            // CBOR has separate types for non-negative and negative integers, so the sign of the
            // label decides the item class.
            if (label >= 0)
                map.Add(std::make_unique<TCborUINTItem>(uint64_t(label)), value());
            else
                map.Add(std::make_unique<TCborNegIntItem>(label), value());
        }
        return map.Encoded();
    };
    // These three return a maker for a CBOR value: u for unsigned, n for negative and b for bytes.
    // The value is captured by copy, so a maker can be called later.
    auto u = [](uint64_t v) { return [v] { return TCborItemPtr(std::make_unique<TCborUINTItem>(v)); }; };
    auto n = [](int64_t v) { return [v] { return TCborItemPtr(std::make_unique<TCborNegIntItem>(v)); }; };
    auto b = [](QByteArray v) { return [v] { return TCborItemPtr(std::make_unique<TCborByteString>(v)); }; };

    // EC keys on the four curves, built from OpenSSL's coordinates: the same public key returns.
    struct Curve {
        const char* group;
        uint64_t crv;
        int alg;
    };
    // Group name, COSE curve number and algorithm must fit together, for example P-521 with curve
    // 3 and -36.
    for (const Curve& c : {Curve{"P-256", 1, -7}, Curve{"P-384", 2, -35}, Curve{"P-521", 3, -36}, Curve{"secp256k1", 8, -47}}) {
        SCOPED_TRACE(c.group);
        EVP_PKEY* raw = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", c.group);
        ASSERT_TRUE(raw);
        // Takes ownership of raw, which stays usable for as long as key lives.
        TEvpPkey key(raw);
        // Must start as null: OpenSSL then allocates the numbers, and they are freed below once
        // their bytes are copied.
        BIGNUM* x = nullptr;
        BIGNUM* y = nullptr;
        ASSERT_EQ(EVP_PKEY_get_bn_param(raw, OSSL_PKEY_PARAM_EC_PUB_X, &x), 1);
        ASSERT_EQ(EVP_PKEY_get_bn_param(raw, OSSL_PKEY_PARAM_EC_PUB_Y, &y), 1);
        // BN_num_bytes leaves out leading zeros, so a coordinate can be shorter than the field. On
        // P-521 about half of them take 65 bytes and not 66, and the decoder has to accept that.
        QByteArray xb(BN_num_bytes(x), 0), yb(BN_num_bytes(y), 0);
        BN_bn2bin(x, reinterpret_cast<unsigned char*>(xb.data()));
        BN_bn2bin(y, reinterpret_cast<unsigned char*>(yb.data()));
        BN_free(x);
        BN_free(y);
        int alg = 0;
        TEvpPkey pub = keys.CoseKeyToPublicKey(coseOf({{1, u(2)}, {3, n(c.alg)}, {-1, u(c.crv)}, {-2, b(xb)}, {-3, b(yb)}}), alg);
        ASSERT_TRUE(pub) << keys.LastError().toStdString();
        EXPECT_EQ(alg, c.alg);
        EXPECT_EQ(PublicDer(pub.get()), PublicDer(raw));
        // A point off the curve is refused.
        QByteArray off = yb;
        // For one x only y and its negative lie on the curve, so changing the lowest bit of y
        // gives a point that is not on it.
        off[off.size() - 1] = char(off.at(off.size() - 1) ^ 1);
        EXPECT_FALSE(keys.CoseKeyToPublicKey(coseOf({{1, u(2)}, {3, n(c.alg)}, {-1, u(c.crv)}, {-2, b(xb)}, {-3, b(off)}}), alg));
        EXPECT_FALSE(keys.LastError().isEmpty());
    }

    // Ed448 raw key; and an RSA key whose exponent is an integer.
    {
        TEvpPkey ed(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED448"));
        // Goes in as the buffer size and comes out as the number of bytes written; an Ed448 public
        // key has 57.
        size_t len = 57;
        QByteArray rawPub(57, 0);
        ASSERT_EQ(EVP_PKEY_get_raw_public_key(ed.get(), reinterpret_cast<unsigned char*>(rawPub.data()), &len), 1);
        int alg = 0;
        // Both Edwards curves share algorithm -8, so curve number 7 is what selects Ed448 here.
        TEvpPkey pub = keys.CoseKeyToPublicKey(coseOf({{1, u(1)}, {3, n(-8)}, {-1, u(7)}, {-2, b(rawPub)}}), alg);
        ASSERT_TRUE(pub);
        EXPECT_EQ(PublicDer(pub.get()), PublicDer(ed.get()));
    }
    {
        TestKeys rsa(COSE_ALG_RS256);
        rsa.GenerateKeyPair();
        auto item = TCborDecoding::DecodeData(rsa.EncodeCoseKey());
        const QByteArray modulus = CborCast<TCborByteString>(CborCast<TCborMap>(item.get()).GetValueByName("-1")).Value();
        int alg = 0;
        // The exponent is given as an integer, left out, and given as an empty byte string. The
        // last two must count as 65537, since all three have to produce the same key.
        for (const auto& cose : {coseOf({{1, u(3)}, {3, n(-257)}, {-1, b(modulus)}, {-2, u(65537)}}),
                                 coseOf({{1, u(3)}, {3, n(-257)}, {-1, b(modulus)}}),
                                 coseOf({{1, u(3)}, {3, n(-257)}, {-1, b(modulus)}, {-2, b(QByteArray())}})}) {
            TEvpPkey pub = keys.CoseKeyToPublicKey(cose, alg);
            ASSERT_TRUE(pub) << keys.LastError().toStdString();
            EXPECT_EQ(PublicDer(pub.get()), PublicDer(rsa.Key()));
        }
    }

    // Failures and keys that are not made.
    struct Row {
        const char* name;
        QByteArray cose;
        const char* error; // nullptr: no key and no error
    };
    // "truncated" announces five pairs with a5 but ends after the third label. "nested too deep"
    // is 300 bytes that each open a one-element array, so the depth limit must stop the decoder.
    // Key types and curves that are merely unknown give no key and leave no message.
    const Row rows[] = {
        {"kty 2 crv 4", coseOf({{1, u(2)}, {3, n(-7)}, {-1, u(4)}, {-2, b(QByteArray(32, 1))}, {-3, b(QByteArray(32, 2))}}),
         "Invalid kty."},
        {"kty 4", coseOf({{1, u(4)}, {3, n(-7)}}), nullptr},
        {"OKP crv 5", coseOf({{1, u(1)}, {3, n(-8)}, {-1, u(5)}, {-2, b(QByteArray(32, 1))}}), nullptr},
        {"labels before kty", coseOf({{-1, u(1)}, {1, u(9)}}), nullptr},
        {"kty as text", Hex("a2016132032026"), "Invalid class typecast"},
        {"alg positive", coseOf({{1, u(2)}, {3, u(7)}}), "Invalid class typecast"},
        {"x as integer", coseOf({{1, u(2)}, {-1, u(1)}, {-2, u(5)}}), "Invalid class typecast"},
        {"not a map", Hex("820102"), "Invalid class typecast"},
        {"truncated", Hex("a50102032620"), "Stream read error"},
        {"nested too deep", QByteArray(300, char(0x81)), "CBOR nesting too deep"},
        {"P-256 x too long", coseOf({{1, u(2)}, {3, n(-7)}, {-1, u(1)}, {-2, b(QByteArray(33, 1))}, {-3, b(QByteArray(32, 2))}}),
         ""},
        {"Ed25519 short key", coseOf({{1, u(1)}, {3, n(-8)}, {-1, u(6)}, {-2, b(QByteArray(31, 1))}}), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new object for each row, or the message from an earlier row would spoil the check that
        // LastError is empty.
        TestKeys fresh;
        int alg = 0;
        EXPECT_FALSE(fresh.CoseKeyToPublicKey(row.cose, alg));
        // Three cases: nullptr wants no message, a text wants exactly that message, and an empty
        // text accepts whatever message there is, for failures whose wording comes from OpenSSL.
        if (!row.error)
            EXPECT_TRUE(fresh.LastError().isEmpty());
        else if (*row.error)
            EXPECT_EQ(fresh.LastError(), QString::fromLatin1(row.error));
        else
            EXPECT_FALSE(fresh.LastError().isEmpty());
        EXPECT_EQ(ERR_peek_error(), 0u); // nothing left behind in the error queue
    }
}

// A P-256 COSE key keeps 32-byte coordinates even when one starts with zero bytes.
TEST(Passkeys, CoseCoordinatesKeepLeadingZeros)
{
    bool seen = false;
    // A random coordinate starts with a zero byte once in 256, so about one key in 128 will do.
    // Missing it 2000 times in a row has a chance of well under one in a million.
    for (int i = 0; i < 2000 && !seen; ++i) {
        TestKeys keys;
        keys.GenerateKeyPair();
        auto item = TCborDecoding::DecodeData(keys.EncodeCoseKey());
        const TCborMap& map = CborCast<TCborMap>(item.get());
        ASSERT_EQ(map.Count(), 5);
        const QByteArray x = CborCast<TCborByteString>(map.GetValueByName("-2")).Value();
        const QByteArray y = CborCast<TCborByteString>(map.GetValueByName("-3")).Value();
        // The size is checked for every key made, not just for those with a leading zero. Dropping
        // the zero would give 31 bytes.
        ASSERT_EQ(x.size(), 32);
        ASSERT_EQ(y.size(), 32);
        if (x.at(0) == 0 || y.at(0) == 0) {
            seen = true;
            int alg = 0;
            TEvpPkey pub = keys.CoseKeyToPublicKey(keys.EncodeCoseKey(), alg);
            ASSERT_TRUE(pub);
            EXPECT_EQ(PublicDer(pub.get()), PublicDer(keys.Key()));
        }
    }
    // Without this the test could pass without ever having met the case it is for.
    EXPECT_TRUE(seen);
}

TEST(Passkeys, FailuresReportedAndKeysKept)
{
    TestKeys keys;
    try {
        // There is no key yet, so signing must throw. The line after it records a failure if it
        // returns normally.
        keys.SignAuthData("a", "b");
        ADD_FAILURE();
    } catch (const EPasskeyError& e) {
        EXPECT_EQ(e.Message(), "No private key asigned.");
    }
    // PS256 can be verified but not generated, and the refused call must not leave a key behind.
    keys.ForceAlgorithm(COSE_ALG_PS256);
    try {
        keys.GenerateKeyPair();
        ADD_FAILURE();
    } catch (const EPasskeyError& e) {
        EXPECT_EQ(e.Message(), "Unsupported COSE Alorithm.");
        // The text of the exception is also kept in LastError, so callers may use either.
        EXPECT_EQ(keys.LastError(), "Unsupported COSE Alorithm.");
    }
    EXPECT_EQ(keys.Key(), nullptr);

    // Bad key texts raise and leave the old key.
    keys.ForceAlgorithm(COSE_ALG_ES256);
    keys.GenerateKeyPair();
    // Reference text: comparing with it after each refused input shows that the old key is
    // replaced only once the new one has been read.
    const QString before = keys.GetPrivateKeyString();
    for (const QString& bad : {QStringLiteral("AAAA"), QStringLiteral("***"), QString()}) {
        EXPECT_THROW(keys.SetPrivateKeyString(bad), EPasskeyError);
        EXPECT_FALSE(keys.LastError().isEmpty());
        EXPECT_EQ(keys.GetPrivateKeyString(), before);
    }
    // The same holds across the two setters: a bad public text does not disturb the private key.
    EXPECT_THROW(keys.SetPublicKeyString(QStringLiteral("AAAA")), EPasskeyError);
    EXPECT_EQ(keys.GetPrivateKeyString(), before);
    EXPECT_EQ(ERR_peek_error(), 0u);

    // A public key has no private text: that fails rather than giving an empty key to store.
    TestKeys publicOnly;
    publicOnly.SetPublicKeyString(keys.GetPublicKeyString());
    EXPECT_THROW(publicOnly.GetPrivateKeyString(), EPasskeyError);
    EXPECT_FALSE(publicOnly.LastError().isEmpty());

    // Any OpenSSL failure stops the operation, also one that left the error queue empty.
    ERR_clear_error();
    try {
        // The queue was just emptied, so there is no detail to report. The result is a fixed
        // message with code 0, and it must still throw.
        keys.CheckOpenSSL(false);
        ADD_FAILURE();
    } catch (const EPasskeyError& e) {
        EXPECT_EQ(e.Message(), "OpenSSL operation failed.");
        EXPECT_EQ(keys.LastErrorCode(), 0u);
    }
    // Asks for an algorithm that does not exist, purely to put a real entry into the error queue.
    // The ASSERT after it makes sure there is one.
    EVP_PKEY_CTX_new_from_name(nullptr, "NO-SUCH-ALGORITHM", nullptr);
    ASSERT_NE(ERR_peek_error(), 0u);
    try {
        keys.CheckOpenSSL(false);
        ADD_FAILURE();
    } catch (const EPasskeyError& e) {
        // This time the text and the code come from the queue entry, and OpenSSL starts such texts
        // with "error:".
        EXPECT_TRUE(e.Message().startsWith("error:")) << e.Message().toStdString();
        EXPECT_NE(keys.LastErrorCode(), 0u);
        EXPECT_EQ(keys.LastError(), e.Message());
    }
    // CheckOpenSSL also empties the queue, so the entry cannot turn up again in a later check.
    EXPECT_EQ(ERR_peek_error(), 0u);
    EXPECT_NO_THROW(keys.CheckOpenSSL(true));

    // Verification reports false with a reason: no key, EdDSA claimed for an EC key.
    EXPECT_FALSE(keys.VerifySignature(nullptr, COSE_ALG_ES256, "m", "s"));
    EXPECT_FALSE(keys.LastError().isEmpty());
    // The second part is empty, so the signed message is just "m", the same as given to the checks
    // below.
    keys.SignAuthData("m", "");
    EXPECT_TRUE(keys.VerifySignature(keys.Key(), COSE_ALG_ES256, "m", keys.Signature()));
    // The signature is good and only the claimed algorithm is wrong. Key type and algorithm are
    // compared, so the caller gets this message and not a plain signature failure.
    EXPECT_FALSE(keys.VerifySignature(keys.Key(), COSE_ALG_EDDSA, "m", keys.Signature()));
    EXPECT_EQ(keys.LastError(), "Key does not match the COSE algorithm.");
}
