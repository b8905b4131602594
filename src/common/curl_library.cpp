#include "common/curl_library.h"

#include "common/shared_library.h"

namespace lark {
namespace {

// Opened by its soname, found where the loader would have found it for a linked dependency.
const CurlLibrary* bind_curl() {
    return open_library_table<CurlLibrary>("libcurl.so.4", [](void* library, CurlLibrary& table) {
        decltype(&::curl_global_init) global_init = nullptr;
        return bind_symbol(library, "curl_global_init", global_init) &&
               bind_symbol(library, "curl_easy_init", table.easy_init) &&
               bind_symbol(library, "curl_easy_setopt", table.easy_setopt) &&
               bind_symbol(library, "curl_easy_perform", table.easy_perform) &&
               bind_symbol(library, "curl_easy_getinfo", table.easy_getinfo) &&
               bind_symbol(library, "curl_easy_strerror", table.easy_strerror) &&
               bind_symbol(library, "curl_easy_cleanup", table.easy_cleanup) &&
               global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    });
}

}  // namespace

const CurlLibrary* curl_library() { return library_table_once<CurlLibrary>(bind_curl); }

}  // namespace lark
