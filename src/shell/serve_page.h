#pragma once
// Answers the web view's requests for the page's files from the packed table.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/page_assets.h"

namespace lark {

struct PageResponse {
    int status = 200;
    std::string media_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// `request_path` is the address's path; a query or fragment on it is ignored. Every path finds
// a file: one that names none gets the start document. HTML answers carry the policy `csp`.
PageResponse serve_page_file(std::string_view request_path, std::span<const PageAsset> assets, std::string_view csp);

// Decodes one Brotli stream; empty on a damaged stream.
std::optional<std::string> brotli_decompress(std::string_view compressed);

}  // namespace lark
