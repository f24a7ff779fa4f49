#pragma once
// The cryptographic random source. Every secret (key, salt, IV, password, challenge, OTP secret)
// comes from here; tests may install a deterministic source.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace fl {

using RandomSource = std::function<void(void* buffer, std::size_t size)>;

void RandomFill(void* buffer, std::size_t size);
QByteArray RandomBytes(int size);
uint32_t RandomUInt32();
// Uniform value in [0, bound) without modulo bias; bound 0 gives 0.
uint32_t RandomBelow(uint32_t bound);

// Replaces the source (nullptr restores RAND_bytes). For tests only.
void SetRandomSource(RandomSource source);

} // namespace fl
