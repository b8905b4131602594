// The web view's request paths against the packed page: every path answers with a packed file
// of the page (the start document when it names none), never a file from outside the table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/page_assets.h"
#include "shell/page_media_type.h"
#include "shell/serve_page.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

constexpr std::string_view csp = "default-src 'self'";

bool has_policy(const lark::PageResponse& response) {
    for (const auto& [name, value] : response.headers)
        if (name == "Content-Security-Policy" && value == csp) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto assets = lark::packed_page_assets();

    const lark::PageResponse response = lark::serve_page_file(text, assets, csp);
    require(response.status == 200);
    bool packed = false;
    for (const auto& asset : assets) {
        if (lark::brotli_decompress(asset.compressed) != response.body) continue;
        packed = true;
        if (asset.key.ends_with(".html")) require(has_policy(response));
    }
    require(packed);

    (void)lark::page_media_type(text, text);
    (void)lark::brotli_decompress(text);
    return 0;
}
