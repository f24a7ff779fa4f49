#pragma once
// What the file tools program and the stub agree on: the payload resource, the placeholder the
// stub is built with, and the marker in front of every payload. No Qt.
#include <cstdint>

namespace flcore {

// RCDATA "TEMPLATE": the encrypted payload under language 0, the placeholder under 1031.
inline constexpr const char* kPayloadResourceName = "TEMPLATE";
constexpr uint32_t kPayloadLanguage = 0;
constexpr uint32_t kPlaceholderLanguage = 1031;
constexpr int kPlaceholderSize = 48;
// The file tools program carries the finished stub as RCDATA "DUMMY_EXE", language 1031.
inline constexpr const char* kStubResourceName = "DUMMY_EXE";
constexpr uint32_t kStubLanguage = 1031;

// Checked after decryption to tell a right password from a wrong one.
constexpr int kPayloadMarkerSize = 14;
inline constexpr uint8_t kPayloadMarker[kPayloadMarkerSize] = {0x8B, 0x1F, 0x46, 0x4C, 0x4B, 0x19, 0xA7, 0x3E,
                                                               0xD2, 0x50, 0x9C, 0x61, 0x0E, 0xF4};

// The stub reads at most this many characters of a password.
constexpr int kStubMaxPassword = 259;

} // namespace flcore
