#pragma once
// libcurl, opened at its first use instead of linked. Linked, it and the libraries it needs (TLS,
// HTTP/2, SSH, LDAP, Kerberos, RTMP, ...) are loaded and bound before main runs in every mode of
// the program, about a fifth of the dynamic loader's work at start-up, though only the update and the
// city database downloads use it, after the window is shown.
#include <curl/curl.h>

namespace lark {

// The calls the HTTPS client makes. Bound once, never changed or unloaded afterwards.
struct CurlLibrary {
    decltype(&::curl_easy_init) easy_init;
    // Through these pointers libcurl's compile-time checks of option and value types do not apply.
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    decltype(&::curl_easy_perform) easy_perform;
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_easy_cleanup) easy_cleanup;
};

// The library, bound and globally initialised on the first call; null when it cannot be opened
// (a later call tries again).
const CurlLibrary* curl_library();

}  // namespace lark
