#pragma once
// The cipher floor without Qt: the LMD digest, AES blocks in ECB through libcrypto and the check
// of a stream's final block. The model builds its streams on it; the stub links only this.
#include <cstddef>
#include <cstdint>

namespace flcore {

constexpr int kAesBlock = 16;

// The 256-bit LMD digest; Size up to 256, shorter results are prefixes.
void LMDHash(void* Digest, int Size, const void* Data, int64_t DataSize);

// AES key sizes as the key expansion takes them: bytes / 4 clamped to 4..8 words, a shorter key
// zero-extended. Writes the key into out and returns its length (16, 24 or 32), -1 when invalid.
int NormalizeAesKey(const void* key, int keyLen, uint8_t out[32]);

// The libcrypto cipher for a normalized key length; null when unavailable.
const void* FetchAesCipher(int keyBytes, bool cbc);

// The byte count of a decrypted final block, or -1 when it is not one: a count above 15 or
// non-zero padding means a wrong key or damaged data.
int FinalBlockCount(const uint8_t* block);

// Decrypts a whole ECB stream held in memory where it lies. Returns the plain length (the plain
// bytes start at data), -1 for a stream that is too short or whose final block fails its check
// (then nothing of it is left behind), -2 when the cipher fails. Bytes after the last whole block
// are ignored.
int64_t DecryptEcbStream(const void* key, int keyLen, uint8_t* data, int64_t len);

} // namespace flcore
