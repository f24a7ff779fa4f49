#pragma once
// Helpers of the generator suites: a scripted random source and the chi-square bound.
#include "platform/flRandom.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

// Installs a source that hands out the given 32-bit values in turn (then repeats the last one,
// or calls next() for every value when given); the real source comes back at scope end.
class ScriptedSource {
public:
    explicit ScriptedSource(std::vector<uint32_t> values) : FValues(std::move(values)) { Install(); }
    explicit ScriptedSource(std::function<uint32_t()> next) : FNext(std::move(next)) { Install(); }
    ~ScriptedSource() { fl::SetRandomSource(nullptr); }
    ScriptedSource(const ScriptedSource&) = delete;
    ScriptedSource& operator=(const ScriptedSource&) = delete;
    size_t Draws() const { return FDraws; }

private:
    void Install()
    {
        fl::SetRandomSource([this](void* buffer, std::size_t size) {
            auto* out = static_cast<unsigned char*>(buffer);
            while (size > 0) {
                uint32_t v = FNext ? FNext() : FValues.empty() ? 0 : FValues[std::min(FDraws, FValues.size() - 1)];
                ++FDraws;
                const std::size_t n = std::min<std::size_t>(size, sizeof v);
                std::memcpy(out, &v, n);
                out += n;
                size -= n;
            }
        });
    }
    std::vector<uint32_t> FValues;
    std::function<uint32_t()> FNext;
    size_t FDraws = 0;
};

// Upper bound of the chi-square statistic with df degrees of freedom that a fair source exceeds
// with a probability of about one in a million (Wilson-Hilferty, z = 4.753).
inline double ChiSquareBound(int df)
{
    const double z = 4.753;
    const double k = double(df);
    const double t = 1.0 - 2.0 / (9.0 * k) + z * std::sqrt(2.0 / (9.0 * k));
    return k * t * t * t;
}
