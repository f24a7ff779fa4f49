// libcurl is loaded when the program first transfers something, not at start: the library and the
// two dozen it pulls in (TLS, LDAP, SASL, SSH, HTTP/2, ...) cost every start their mapping and
// relocation, though most runs never use them. The routines the program calls are defined here and
// forward to the library, loaded on the first call; without it they fail as the library does when
// it cannot start (no handle, CURLE_FAILED_INIT).
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>
#include <dlfcn.h>

namespace {

void* Library()
{
    static void* const lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    return lib;
}

// The library's own routine (a handle's lookup never finds these forwarders).
template <class F>
F Resolve(const char* name)
{
    void* lib = Library();
    return lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
}

// Every option and information argument is a long, a curl_off_t, a pointer or a function pointer,
// each passed as one 64-bit integer word: it is handed on as it came.
static_assert(sizeof(long) == sizeof(void*) && sizeof(curl_off_t) == sizeof(void*) &&
                  sizeof(void (*)()) == sizeof(void*),
              "the option argument must pass as one word");

} // namespace

#define FL_CURL(ret, name, params, args, fail)                                                                 \
    extern "C" ret name params                                                                                 \
    {                                                                                                          \
        using F = ret(*) params;                                                                               \
        static const F f = Resolve<F>(#name);                                                                  \
        return f ? f args : fail;                                                                              \
    }
#define FL_CURL_VOID(name, params, args)                                                                       \
    extern "C" void name params                                                                                \
    {                                                                                                          \
        using F = void(*) params;                                                                              \
        static const F f = Resolve<F>(#name);                                                                  \
        if (f)                                                                                                 \
            f args;                                                                                            \
    }

FL_CURL(CURLcode, curl_global_init, (long flags), (flags), CURLE_FAILED_INIT)
FL_CURL(CURL*, curl_easy_init, (void), (), nullptr)
FL_CURL_VOID(curl_easy_cleanup, (CURL * curl), (curl))
FL_CURL_VOID(curl_easy_reset, (CURL * curl), (curl))
FL_CURL(const char*, curl_easy_strerror, (CURLcode code), (code), "Failed initialization")
FL_CURL(curl_mime*, curl_mime_init, (CURL * easy), (easy), nullptr)
FL_CURL_VOID(curl_mime_free, (curl_mime * mime), (mime))
FL_CURL(curl_mimepart*, curl_mime_addpart, (curl_mime * mime), (mime), nullptr)
FL_CURL(CURLcode, curl_mime_data, (curl_mimepart * part, const char* data, size_t size), (part, data, size),
        CURLE_FAILED_INIT)
FL_CURL(CURLcode, curl_mime_filedata, (curl_mimepart * part, const char* name), (part, name), CURLE_FAILED_INIT)
FL_CURL(CURLcode, curl_mime_filename, (curl_mimepart * part, const char* name), (part, name), CURLE_FAILED_INIT)
FL_CURL(CURLcode, curl_mime_name, (curl_mimepart * part, const char* name), (part, name), CURLE_FAILED_INIT)
FL_CURL(CURLcode, curl_mime_type, (curl_mimepart * part, const char* type), (part, type), CURLE_FAILED_INIT)
FL_CURL(CURLM*, curl_multi_init, (void), (), nullptr)
FL_CURL(CURLMcode, curl_multi_cleanup, (CURLM * multi), (multi), CURLM_BAD_HANDLE)
FL_CURL(CURLMcode, curl_multi_add_handle, (CURLM * multi, CURL* easy), (multi, easy), CURLM_BAD_HANDLE)
FL_CURL(CURLMcode, curl_multi_remove_handle, (CURLM * multi, CURL* easy), (multi, easy), CURLM_BAD_HANDLE)
FL_CURL(CURLMcode, curl_multi_perform, (CURLM * multi, int* running), (multi, running), CURLM_BAD_HANDLE)
FL_CURL(CURLMsg*, curl_multi_info_read, (CURLM * multi, int* left), (multi, left), nullptr)
FL_CURL(CURLMcode, curl_multi_poll,
        (CURLM * multi, struct curl_waitfd extra[], unsigned int count, int timeoutMs, int* ready),
        (multi, extra, count, timeoutMs, ready), CURLM_BAD_HANDLE)
FL_CURL(struct curl_slist*, curl_slist_append, (struct curl_slist * list, const char* text), (list, text), nullptr)
FL_CURL_VOID(curl_slist_free_all, (struct curl_slist * list), (list))

extern "C" CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...)
{
    va_list ap;
    va_start(ap, option);
    void* const value = va_arg(ap, void*);
    va_end(ap);
    using F = CURLcode (*)(CURL*, CURLoption, ...);
    static const F f = Resolve<F>("curl_easy_setopt");
    return f ? f(curl, option, value) : CURLE_FAILED_INIT;
}

extern "C" CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...)
{
    va_list ap;
    va_start(ap, info);
    void* const value = va_arg(ap, void*);
    va_end(ap);
    using F = CURLcode (*)(CURL*, CURLINFO, ...);
    static const F f = Resolve<F>("curl_easy_getinfo");
    return f ? f(curl, info, value) : CURLE_FAILED_INIT;
}
