// Leaks inside system libraries (fontconfig under a widget application, Qt's platform plugins)
// are suppressed as in the test programs, so that a leak the fuzzer reports is one of ours.
extern "C" const char* __lsan_default_options()
{
    return "suppressions=" FL_LSAN_SUPPRESSIONS ":print_suppressions=0";
}
