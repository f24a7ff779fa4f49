/*
 * Computes the LMD digest and decrypts AES streams held in memory through libcrypto. LMDHash runs
 * its start, update and final steps over one context on its own stack; the final step turns the
 * running key into subkeys and encrypts the 256-byte state with them. DecryptEcbStream sends the
 * whole blocks through EcbBlocks, which normalizes the key and fetches the cipher, and then takes
 * the plain length from the last block. Nothing is shared between calls but the cipher table,
 * which is filled once.
 */
#include "model/flCipherCore.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace flcore {

// ---- LMD digest ----------------------------------------------------------------------------

namespace {


// The first 2048 bits of the fractional part of pi.
constexpr uint8_t kPiDigest[256] = {
#include "model/flLmdPi.inc"
};

struct TLMDContext {
    int32_t DigestIndex;
    uint8_t Digest[256];
    int32_t KeyIndex;
    uint32_t Key[4];
};

struct TLMDBlockContext {
    uint8_t Encrypt;
    int32_t Rounds;
    uint32_t SubKeys[16][2];
};

inline void MixRound(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d)
{
    a += d; d += a; a ^= a >> 7;
    b += a; a += b; b ^= b << 13;
    c += b; b += c; c ^= c >> 17;
    d += c; c += d; d ^= d << 9;
    a += d; d += a; a ^= a >> 3;
    b += a; a += b; b ^= b << 7;
    c += b; b += c; c ^= d >> 15;
    d += c; c += d; d ^= d << 11;
}

// The words are loaded in reverse and stored in order, so key[3] feeds a, which returns as key[0].
// The next eight input bytes therefore fall on what came from the upper words.
void LMDMixKey(uint32_t key[4])
{
    uint32_t a = key[3], b = key[2], c = key[1], d = key[0];
    for (int i = 0; i < 4; ++i) MixRound(a, b, c, d);
    key[0] = a;
    key[1] = b;
    key[2] = c;
    key[3] = d;
}

void LMDInit(TLMDContext& ctx)
{
    ctx.DigestIndex = 0;
    std::memcpy(ctx.Digest, kPiDigest, sizeof ctx.Digest);
    ctx.KeyIndex = 0;
    for (uint32_t& k : ctx.Key) k = 0x55555555u;
}

// Feeds one byte to both the digest ring and the key. The tenth byte of an input, for example,
// goes to Digest[9] and, as the key was mixed after the eighth, to bits 8 to 15 of Key[0].
inline void LMDUpdateByte(TLMDContext& ctx, uint8_t c)
{
    ctx.Digest[ctx.DigestIndex] ^= c;
    ctx.DigestIndex = (ctx.DigestIndex + 1) & 0xFF;
    ctx.Key[ctx.KeyIndex >> 2] ^= uint32_t(c) << ((ctx.KeyIndex & 3) * 8);
    if (++ctx.KeyIndex == 8) {
        LMDMixKey(ctx.Key);
        ctx.KeyIndex = 0;
    }
}

void LMDUpdate(TLMDContext& ctx, const uint8_t* data, int64_t size)
{
    for (int64_t i = 0; i < size; ++i) LMDUpdateByte(ctx, data[i]);
}

inline void EightWordMix(uint32_t& A, uint32_t& B, uint32_t& C, uint32_t& D, uint32_t& E, uint32_t& F, uint32_t& G,
                         uint32_t& H)
{
    A ^= B << 11; D += A; B += C;
    B ^= C >> 2; E += B; C += D;
    C ^= D << 8; F += C; D += E;
    D ^= E >> 16; G += D; E += F;
    E ^= F << 10; H += E; F += G;
    F ^= G >> 4; A += F; G += H;
    G ^= H << 8; B += G; H += A;
    H ^= A >> 9; C += H; A += B;
}

void LMDBlockSetup(TLMDBlockContext& bc, const uint32_t k[4], int rounds, bool encrypt)
{
    static constexpr uint32_t kSalt[4] = {0x55555555u, 0xAAAAAAAAu, 0x33333333u, 0xCCCCCCCCu};
    bc.Encrypt = encrypt ? 1 : 0;
    bc.Rounds = std::clamp(rounds, 4, 16);
    uint32_t words[32];
    for (int i = 0; i < 4; ++i) {
        uint32_t A = k[0], B = kSalt[i], C = k[1], D = kSalt[i], E = k[2], F = kSalt[i], G = k[3], H = kSalt[i];
        for (int j = 0; j < 8; ++j) EightWordMix(A, B, C, D, E, F, G, H);
        const uint32_t out[8] = {A, B, C, D, E, F, G, H};
        std::memcpy(words + 8 * i, out, sizeof out);
    }
    for (int r = 0; r < 16; ++r) {
        bc.SubKeys[r][0] = words[2 * r];
        bc.SubKeys[r][1] = words[2 * r + 1];
    }
    // Only the pairs in use are turned round: with 8 rounds pair 7 comes first, and pairs 8 to 15
    // stay where they are, unread.
    if (!encrypt) std::reverse(bc.SubKeys, bc.SubKeys + bc.Rounds);
    OPENSSL_cleanse(words, sizeof words);
}

inline uint32_t LoadLE(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void StoreLE(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// A Feistel cipher on 16 bytes in place. The halves are stored back crosswise to how they were
// loaded, so running the same routine with the subkey pairs reversed undoes it.
void LMDBlockEncrypt(const TLMDBlockContext& bc, uint8_t* block)
{
    uint32_t right0 = LoadLE(block), right1 = LoadLE(block + 4);
    uint32_t left0 = LoadLE(block + 8), left1 = LoadLE(block + 12);
    for (int r = 0; r < bc.Rounds; ++r) {
        uint32_t a = right0, b = bc.SubKeys[r][0], c = right1, d = bc.SubKeys[r][1];
        MixRound(a, b, c, d);
        // The names swap pairs before the second round: (a, b, c, d) become (c, d, a, b).
        MixRound(c, d, a, b);
        const uint32_t w0 = left0 ^ c ^ d, w1 = left1 ^ a ^ b;
        left0 = right0;
        left1 = right1;
        right0 = w0;
        right1 = w1;
    }
    StoreLE(block, left0);
    StoreLE(block + 4, left1);
    StoreLE(block + 8, right0);
    StoreLE(block + 12, right1);
}

void LMDFinal(TLMDContext& ctx, uint8_t* digest, int size)
{
    static constexpr uint8_t kPad[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    // At least one pad byte is added, so a last key mix always runs: 3 input bytes get 5 pad
    // bytes, and a multiple of eight gets a full 8. The padding changes the digest ring as well.
    LMDUpdate(ctx, kPad, 8 - ctx.KeyIndex);
    TLMDBlockContext bc;
    LMDBlockSetup(bc, ctx.Key, 8, true);
    for (int i = 0; i < 256; i += 16) LMDBlockEncrypt(bc, ctx.Digest + i);
    std::memcpy(digest, ctx.Digest, static_cast<std::size_t>(std::clamp(size, 0, 256)));
    OPENSSL_cleanse(&bc, sizeof bc);
}

} // namespace

void LMDHash(void* Digest, int Size, const void* Data, int64_t DataSize)
{
    TLMDContext ctx;
    LMDInit(ctx);
    LMDUpdate(ctx, static_cast<const uint8_t*>(Data), DataSize);
    LMDFinal(ctx, static_cast<uint8_t*>(Digest), Size);
    OPENSSL_cleanse(&ctx, sizeof ctx);
}

// ---- AES -------------------------------------------------------------------------------------

const void* FetchAesCipher(int keyBytes, bool cbc)
{
    static EVP_CIPHER* table[3][2] = {};
    static std::once_flag once;
    // A cipher that cannot be fetched stays null in the table for the life of the process. The
    // fetched ones are shared by later calls, so callers must not free them.
    std::call_once(once, [] {
        const char* names[3][2] = {{"AES-128-ECB", "AES-128-CBC"}, {"AES-192-ECB", "AES-192-CBC"},
                                   {"AES-256-ECB", "AES-256-CBC"}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 2; ++j) table[i][j] = EVP_CIPHER_fetch(nullptr, names[i][j], nullptr);
    });
    const int row = keyBytes == 16 ? 0 : keyBytes == 24 ? 1 : 2;
    return table[row][cbc ? 1 : 0];
}

int NormalizeAesKey(const void* key, int keyLen, uint8_t out[32])
{
    // A 10-byte key gives 2 words, raised to 4: its bytes plus 6 zeros make a 16-byte key. An
    // 18-byte key also gives 4 words and loses its last 2 bytes, while 20 and 28 bytes give 5 and
    // 7 words, which AES does not have.
    const int nk = std::clamp(keyLen / 4, 4, 8);
    if (nk == 5 || nk == 7 || keyLen < 0 || (keyLen > 0 && !key)) return -1;
    std::memset(out, 0, 32);
    std::memcpy(out, key, static_cast<std::size_t>(std::min(keyLen, 4 * nk)));
    return 4 * nk;
}

// Byte 15 holds the count, and the bytes between the data and it must be zero: with a count of 5,
// bytes 5 to 14. A count of 0 is a final block without data.
int FinalBlockCount(const uint8_t* block)
{
    const int count = block[15];
    if (count > 15) return -1;
    for (int i = count; i < 15; ++i)
        if (block[i] != 0) return -1;
    return count;
}

namespace {

// Whole blocks of ECB in place; false when the cipher fails.
bool EcbBlocks(const void* key, int keyLen, bool encrypt, const uint8_t* in, uint8_t* out, int64_t len)
{
    uint8_t k[32];
    const int n = NormalizeAesKey(key, keyLen, k);
    if (n < 0) return false;
    const auto* cipher = static_cast<const EVP_CIPHER*>(FetchAesCipher(n, false));
    EVP_CIPHER_CTX* ctx = cipher ? EVP_CIPHER_CTX_new() : nullptr;
    bool ok = ctx && EVP_CipherInit_ex2(ctx, cipher, k, nullptr, encrypt ? 1 : 0, nullptr) == 1;
    OPENSSL_cleanse(k, sizeof k);
    // With padding on, libcrypto would hold back the last block when decrypting, and outl would
    // fall short of step.
    if (ok) EVP_CIPHER_CTX_set_padding(ctx, 0);
    while (ok && len > 0) {
        const int step = static_cast<int>(std::min<int64_t>(len, 1 << 30));
        int outl = 0;
        ok = EVP_CipherUpdate(ctx, out, &outl, in, step) == 1 && outl == step;
        in += step;
        out += step;
        len -= step;
    }
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

} // namespace

int64_t DecryptEcbStream(const void* key, int keyLen, uint8_t* data, int64_t len)
{
    if (len < kAesBlock) return -1;
    // For 40 bytes, whole is 32 and the last block starts at 16; a count of 5 then gives a plain
    // length of 21.
    const int64_t whole = len / kAesBlock * kAesBlock;
    if (!EcbBlocks(key, keyLen, false, data, data, whole)) {
        OPENSSL_cleanse(data, static_cast<std::size_t>(len));
        return -2;
    }
    uint8_t* last = data + whole - kAesBlock;
    const int count = FinalBlockCount(last);
    if (count < 0) {
        OPENSSL_cleanse(last, kAesBlock);
        return -1;
    }
    OPENSSL_cleanse(last + count, static_cast<std::size_t>(kAesBlock - count));
    return whole - kAesBlock + count;
}

} // namespace flcore
