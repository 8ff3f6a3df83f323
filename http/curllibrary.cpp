// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/curllibrary.h"

#include <dlfcn.h>

#include <optional>

namespace quavrel {

namespace {

// The ABI this program is built against; libcurl has kept it since 7.16.
constexpr const char *LibraryName = "libcurl.so.4";

// `library` is set only when every symbol bound and global init succeeded. Otherwise `error` holds
// the first problem.
struct Binding {
    std::optional<CurlLibrary> library;
    std::string error;
};

template <typename Function>
bool bind(void *handle, const char *name, Function &function, std::string &error) {
    // Only the first missing symbol is recorded. Later ones leave the message as it is.
    function = reinterpret_cast<Function>(dlsym(handle, name));
    if (!function && error.empty())
        error = std::string(LibraryName) + ": " + name + " is missing";
    return function != nullptr;
}

Binding bindLibrary() {
    Binding binding;
    // Kept loaded for the rest of the process: handles and callbacks outlive any one request.
    void *handle = dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = dlerror();
        // dlerror can return null, and then the library name alone stands as the message.
        binding.error = why ? why : LibraryName;
        return binding;
    }
    // Value-initialized, so every pointer that was not bound is null.
    CurlLibrary lib{};
    std::string &error = binding.error;
    decltype(&::curl_global_init) globalInit = nullptr;
    // The &= does not short-circuit, so every bind runs even after one fails, while the message
    // stays with the first failure.
    bool bound = bind(handle, "curl_global_init", globalInit, error);
    bound &= bind(handle, "curl_easy_init", lib.easy_init, error);
    bound &= bind(handle, "curl_easy_setopt", lib.easy_setopt, error);
    bound &= bind(handle, "curl_easy_getinfo", lib.easy_getinfo, error);
    bound &= bind(handle, "curl_easy_cleanup", lib.easy_cleanup, error);
    bound &= bind(handle, "curl_multi_init", lib.multi_init, error);
    bound &= bind(handle, "curl_multi_add_handle", lib.multi_add_handle, error);
    bound &= bind(handle, "curl_multi_remove_handle", lib.multi_remove_handle, error);
    bound &= bind(handle, "curl_multi_perform", lib.multi_perform, error);
    bound &= bind(handle, "curl_multi_poll", lib.multi_poll, error);
    bound &= bind(handle, "curl_multi_info_read", lib.multi_info_read, error);
    bound &= bind(handle, "curl_multi_cleanup", lib.multi_cleanup, error);
    bound &= bind(handle, "curl_slist_append", lib.slist_append, error);
    bound &= bind(handle, "curl_slist_free_all", lib.slist_free_all, error);
    bound &= bind(handle, "curl_url", lib.url, error);
    bound &= bind(handle, "curl_url_set", lib.url_set, error);
    bound &= bind(handle, "curl_url_get", lib.url_get, error);
    bound &= bind(handle, "curl_url_cleanup", lib.url_cleanup, error);
    bound &= bind(handle, "curl_free", lib.free, error);
    if (!bound)
        return binding;
    if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        error = std::string(LibraryName) + ": curl_global_init failed";
        return binding;
    }
    binding.library = lib;
    return binding;
}

// A function-local static: the binding is tried once, on the first call, under C++'s thread-safe
// initialization. A failure is kept and never retried.
const Binding &binding() {
    static const Binding bound = bindLibrary();
    return bound;
}

} // namespace

// Null whenever the binding failed. curlBindingError then says why.
const CurlLibrary *curlLibrary() {
    const Binding &bound = binding();
    return bound.library ? &*bound.library : nullptr;
}

// Empty when the library bound.
std::string curlBindingError() {
    return binding().error;
}

} // namespace quavrel
