#include "shell/gtk/app_origin.h"

#include <glib.h>

namespace lark {
namespace {

bool has_origin(std::string_view address, std::string_view scheme, std::string_view host) {
    const std::string text(address);
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    const char* uri_scheme = g_uri_get_scheme(uri);
    const char* uri_host = g_uri_get_host(uri);
    const bool matches = uri_scheme && g_ascii_strcasecmp(uri_scheme, std::string(scheme).c_str()) == 0 && uri_host &&
                         uri_host == host && g_uri_get_port(uri) == -1 && g_uri_get_userinfo(uri) == nullptr;
    g_uri_unref(uri);
    return matches;
}

}  // namespace

std::string page_address(std::string_view page_file) {
    std::string address = std::string(page_origin) + "/";
    while (!page_file.empty() && page_file.front() == '/') page_file.remove_prefix(1);
    return address.append(page_file);
}

bool is_app_page_address(std::string_view address) { return has_origin(address, page_scheme, "localhost"); }

bool is_command_address(std::string_view address) { return has_origin(address, command_scheme, "localhost"); }

}  // namespace lark
