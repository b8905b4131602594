#include "shell/serve_page.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "common/ascii.h"
#include "common/percent_decode.h"

namespace lark {
namespace {

const PageAsset* find_asset(std::span<const PageAsset> assets, std::string_view key) {
    auto found = std::lower_bound(assets.begin(), assets.end(), key,
                                  [](const PageAsset& asset, std::string_view k) { return asset.key < k; });
    if (found == assets.end() || found->key != key) return nullptr;
    return &*found;
}

}  // namespace

std::optional<std::string> brotli_decompress(std::string_view compressed) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    std::string output;
    std::array<uint8_t, 65536> buffer{};
    const auto* next_in = reinterpret_cast<const uint8_t*>(compressed.data());
    std::size_t available_in = compressed.size();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        uint8_t* next_out = buffer.data();
        std::size_t available_out = buffer.size();
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        output.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
    }
    BrotliDecoderDestroyInstance(state);
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
    return output;
}

PageResponse serve_page_file(std::string_view request_path, std::span<const PageAsset> assets, std::string_view csp) {
    std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
    if (path.ends_with('/')) path.remove_suffix(1);
    std::string decoded = percent_decode(path).value_or(std::string(path));
    if (decoded.starts_with('/')) decoded.erase(0, 1);
    if (decoded.empty()) decoded = "index.html";

    const PageAsset* asset = nullptr;
    for (const std::string& candidate :
         {"/" + decoded, "/" + decoded + ".html", "/" + decoded + "/index.html", std::string("/index.html")}) {
        if ((asset = find_asset(assets, candidate))) break;
    }
    PageResponse response;
    if (!asset) {
        response.status = 500;
        response.media_type = "text/plain";
        return response;
    }
    auto plain = brotli_decompress(asset->compressed);
    if (!plain) {
        response.status = 500;
        response.media_type = "text/plain";
        return response;
    }
    // The type was chosen when the page was packed; only a request for an SVG name overrides it.
    response.media_type =
        ends_with_ignoring_ascii_case(decoded, ".svg") ? "image/svg+xml" : std::string(asset->media_type);
    if (asset->key.ends_with(".html")) response.headers.emplace_back("Content-Security-Policy", std::string(csp));
    response.body = std::move(*plain);
    return response;
}

}  // namespace lark
