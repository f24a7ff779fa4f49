#pragma once
// Placeholder until the provider list lands: the response types only.
#include <cstdint>

enum class TResponseType : uint8_t { rtCode, rtIdToken, rtToken };
using TResponseTypes = uint8_t;
constexpr TResponseTypes ResponseTypeBit(TResponseType t) { return TResponseTypes(1u << unsigned(t)); }
