#pragma once
// Key types and the cipher/key-derivation choices carried in every database header.
#include <array>
#include <cstdint>

using TKey256 = std::array<uint8_t, 32>; // database key
using TKey128 = std::array<uint8_t, 16>; // second-password key, setting-string key

// Values as stored in file headers.
enum TEncryptionType : int32_t { etAES_ECB = 0, etAES_CBC = 1 };
enum TKDFType : int32_t { kdfLMD = 0, kdfPBKDF2 = 1 };
