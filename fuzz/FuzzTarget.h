#pragma once
// One entry point per fuzz target. Built as a libFuzzer program it is LLVMFuzzerTestOneInput;
// built into the unit tests (FL_FUZZ_REPLAY) it registers under its name, so the committed
// seeds and every input that once failed are replayed by the normal test run.
#include <cstddef>
#include <cstdint>

namespace fl::fuzz {

using TEntry = int (*)(const uint8_t* data, size_t size);
bool Register(const char* name, TEntry entry);
TEntry Find(const char* name);

// A broken round trip or invariant: the fuzzer reports it as a crash, the replay as a failure.
[[noreturn]] inline void Broken() { __builtin_trap(); }
inline void Check(bool ok)
{
    if (!ok) Broken();
}

} // namespace fl::fuzz

#define FL_FUZZ_CAT2(a, b) a##b
#define FL_FUZZ_CAT(a, b) FL_FUZZ_CAT2(a, b)

#ifdef FL_FUZZ_REPLAY
#define FL_FUZZ_TARGET(name)                                                                            \
    static int FL_FUZZ_CAT(FlFuzzOne_, name)(const uint8_t* data, size_t size);                         \
    [[maybe_unused]] static const bool FL_FUZZ_CAT(FlFuzzRegistered_, name) =                          \
        fl::fuzz::Register(#name, FL_FUZZ_CAT(FlFuzzOne_, name));                                        \
    static int FL_FUZZ_CAT(FlFuzzOne_, name)(const uint8_t* data, size_t size)
#else
#define FL_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#endif
