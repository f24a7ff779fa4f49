#pragma once
// Key types and the cipher/key-derivation choices carried in every database header.
#include <array>
#include <cstdint>

using TKey256 = std::array<uint8_t, 32>; // database key
using TKey128 = std::array<uint8_t, 16>; // second-password key, setting-string key

// Values as stored in file headers.
enum TEncryptionType : int32_t { etAES_ECB = 0, etAES_CBC = 1 };
enum TKDFType : int32_t { kdfLMD = 0, kdfPBKDF2 = 1 };

// How a database is opened; stored by ordinal in headers.
enum TAuthenticationType : int32_t {
    atPasswordOnly = 0,
    atPasswordAndExtKey = 1,
    atExtKeyOnly = 2,
    atIntegrated = 3,
    atAzure = 4,
    atOidc = 5,
    atWebAuthn = 6,
};

// Kind of a database file, recognised from its first bytes.
enum TFileType : uint8_t { ftFRLD, ftFRL, ftFRLX, ftFRLE, ftUnknown };
