#include "common/curl_library.h"

#include <mutex>

#include "common/shared_library.h"

namespace lark {
namespace {

// Opened by its soname, found where the loader would have found it for a linked dependency, with
// RTLD_LOCAL, and never closed: the table stays valid until the process ends.
const CurlLibrary* bind_curl() {
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    auto* table = new CurlLibrary{};
    decltype(&::curl_global_init) global_init = nullptr;
    const bool bound = bind_symbol(library, "curl_global_init", global_init) &&
                       bind_symbol(library, "curl_easy_init", table->easy_init) &&
                       bind_symbol(library, "curl_easy_setopt", table->easy_setopt) &&
                       bind_symbol(library, "curl_easy_perform", table->easy_perform) &&
                       bind_symbol(library, "curl_easy_getinfo", table->easy_getinfo) &&
                       bind_symbol(library, "curl_easy_strerror", table->easy_strerror) &&
                       bind_symbol(library, "curl_easy_cleanup", table->easy_cleanup);
    if (!bound || global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        delete table;
        dlclose(library);
        return nullptr;
    }
    return table;
}

}  // namespace

const CurlLibrary* curl_library() {
    static std::mutex binding;
    static const CurlLibrary* bound = nullptr;
    std::lock_guard<std::mutex> hold(binding);
    if (!bound) bound = bind_curl();
    return bound;
}

}  // namespace lark
