#pragma once
// One entry point per fuzz target. Built as a libFuzzer program it is LLVMFuzzerTestOneInput;
// built into the unit tests (FL_FUZZ_REPLAY) it registers under its name, so the committed
// seeds and every input that once failed are replayed by the normal test run.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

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

// The fuzzer's arguments with its paths made absolute: corpus folders, the artifact prefix (the
// working folder at start when none is given) and the other path flags. For targets whose code
// changes the working folder, as the program does when it expands a stored path.
inline std::vector<std::string> AbsolutePaths(const std::vector<std::string>& args)
{
    char here[4096];
    if (!::getcwd(here, sizeof here)) return args;
    const std::string cwd = std::string(here) + "/";
    auto absolute = [&](const std::string& path) { return path.empty() || path[0] == '/' ? path : cwd + path; };
    static const char* const kPathFlags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict=",
                                             "-merge_control_file=", "-features_dir=", "-data_flow_trace="};
    std::vector<std::string> out;
    bool prefixGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (i > 0 && (arg.empty() || arg[0] != '-')) {
            arg = absolute(arg);
        } else if (i > 0) {
            for (const char* flag : kPathFlags)
                if (arg.compare(0, std::strlen(flag), flag) == 0) {
                    prefixGiven = prefixGiven || std::strcmp(flag, "-artifact_prefix=") == 0;
                    arg = flag + absolute(arg.substr(std::strlen(flag)));
                }
        }
        out.push_back(arg);
    }
    if (!prefixGiven) out.push_back("-artifact_prefix=" + cwd);
    return out;
}

} // namespace fl::fuzz

#define FL_FUZZ_CAT2(a, b) a##b
#define FL_FUZZ_CAT(a, b) FL_FUZZ_CAT2(a, b)

#ifdef FL_FUZZ_REPLAY
#define FL_FUZZ_ABSOLUTE_PATHS()
#define FL_FUZZ_TARGET(name)                                                                            \
    static int FL_FUZZ_CAT(FlFuzzOne_, name)(const uint8_t* data, size_t size);                         \
    [[maybe_unused]] static const bool FL_FUZZ_CAT(FlFuzzRegistered_, name) =                          \
        fl::fuzz::Register(#name, FL_FUZZ_CAT(FlFuzzOne_, name));                                        \
    static int FL_FUZZ_CAT(FlFuzzOne_, name)(const uint8_t* data, size_t size)
#else
#define FL_FUZZ_ABSOLUTE_PATHS()                                                                        \
    extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)                                        \
    {                                                                                                   \
        static std::vector<std::string> args =                                                          \
            fl::fuzz::AbsolutePaths(std::vector<std::string>(*argv, *argv + *argc));                    \
        static std::vector<char*> pointers;                                                             \
        for (std::string& arg : args) pointers.push_back(arg.data());                                   \
        pointers.push_back(nullptr);                                                                    \
        *argc = int(args.size());                                                                       \
        *argv = pointers.data();                                                                        \
        return 0;                                                                                       \
    }
#define FL_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#endif
