#include "shell/gtk/downloads.h"

#include <webkit2/webkit2.h>

#include <string>
#include <system_error>

#include "shell/gtk/navigation_policy.h"

namespace lark {
namespace {

constexpr int max_numbered_names = 10000;

// "report.txt" → "report (n).txt"; a name whose only dot leads it (".profile") has no extension.
std::string numbered_name(std::string_view name, int number) {
    const auto dot = name.rfind('.');
    const bool has_extension = dot != std::string_view::npos && dot > 0;
    const std::string_view stem = has_extension ? name.substr(0, dot) : name;
    const std::string_view extension = has_extension ? name.substr(dot) : std::string_view{};
    return std::string(stem) + " (" + std::to_string(number) + ")" + std::string(extension);
}

bool name_is_taken(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::symlink_status(path, ignored).type() != std::filesystem::file_type::not_found;
}

gboolean decide_destination(WebKitDownload* download, gchar* suggested_name, gpointer) {
    const auto folder = user_downloads_folder();
    if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) {
        webkit_download_cancel(download);
        return TRUE;
    }
    auto path = free_download_path(folder, suggested_name ? suggested_name : "");
    if (!path) {
        webkit_download_cancel(download);
        return TRUE;
    }
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, path->c_str());
    return TRUE;
}

// Only what the page itself makes (its blobs and data: addresses) is saved; a link to elsewhere
// offered by the view's own menu is not fetched.
bool is_page_download(WebKitDownload* download, gpointer page_view) {
    if (webkit_download_get_web_view(download) != page_view) return false;
    const char* address = webkit_uri_request_get_uri(webkit_download_get_request(download));
    return address && navigation_verdict(address) == NavigationVerdict::download;
}

void download_started(WebKitWebContext*, WebKitDownload* download, gpointer page_view) {
    if (!is_page_download(download, page_view)) {
        webkit_download_cancel(download);
        return;
    }
    g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), nullptr);
}

}  // namespace

std::filesystem::path user_downloads_folder() {
    const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (configured && *configured) return configured;
    return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

Result<std::filesystem::path> free_download_path(const std::filesystem::path& folder, std::string_view suggested_name) {
    if (suggested_name.empty() || suggested_name == "." || suggested_name == ".." ||
        suggested_name.find('/') != std::string_view::npos || suggested_name.find('\\') != std::string_view::npos ||
        suggested_name.find('\0') != std::string_view::npos)
        return fail("the suggested file name is not a plain file name");
    auto path = folder / std::string(suggested_name);
    for (int number = 1; name_is_taken(path); ++number) {
        if (number > max_numbered_names) return fail("every numbered name is taken");
        path = folder / numbered_name(suggested_name, number);
    }
    return path;
}

void save_downloads_to_user_folder(WebKitWebContext* web_context, WebKitWebView* page_view) {
    g_signal_connect(web_context, "download-started", G_CALLBACK(download_started), page_view);
}

}  // namespace lark
