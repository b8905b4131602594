#pragma once
// Files the page downloads are saved without a dialog into the user's Downloads folder, under
// the suggested name, never over an existing file.
#include <filesystem>
#include <string_view>

#include "common/result.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace lark {

// The user's Downloads folder: the desktop's configured one, else "Downloads" in the home folder.
std::filesystem::path user_downloads_folder();

// The first name in the folder that no file takes: the suggested name, then the name with " (1)",
// " (2)" and so on before its extension. A suggested name that is empty, "." or "..", or holds a
// path separator, is refused.
Result<std::filesystem::path> free_download_path(const std::filesystem::path& folder, std::string_view suggested_name);

// Only downloads of the page's own blobs and data: addresses in the page's view are saved; any
// other is cancelled.
void save_downloads_to_user_folder(WebKitWebContext* web_context, WebKitWebView* page_view);

}  // namespace lark
