#include "shell/serve_page.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "common/percent_decode.h"

namespace lark {
namespace {

const PageAsset* find_asset(std::span<const PageAsset> assets, std::string_view key) {
    auto found = std::lower_bound(assets.begin(), assets.end(), key,
                                  [](const PageAsset& asset, std::string_view k) { return asset.key < k; });
    if (found == assets.end() || found->key != key) return nullptr;
    return &*found;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                  std::tolower(static_cast<unsigned char>(b)); });
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                  std::tolower(static_cast<unsigned char>(b)); });
}

bool looks_like_html(std::string_view content) {
    std::size_t start = 0;
    while (start < content.size() && (content[start] == ' ' || content[start] == '\t' || content[start] == '\n' ||
                                      content[start] == '\r' || content[start] == '\f'))
        ++start;
    const std::string_view rest = content.substr(start);
    static constexpr std::array<std::string_view, 17> tags{
        "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
        "<A",             "<STYLE", "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};
    for (std::string_view tag : tags) {
        if (!starts_with_ignoring_case(rest, tag)) continue;
        if (tag == "<!--") return true;
        if (rest.size() > tag.size() && (rest[tag.size()] == ' ' || rest[tag.size()] == '>')) return true;
    }
    return false;
}

std::optional<std::string> media_type_from_content(std::string_view content) {
    auto starts = [&](std::string_view magic) { return content.substr(0, magic.size()) == magic; };
    if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
    if (starts("\xFF\xD8\xFF")) return "image/jpeg";
    if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
    if (starts("RIFF") && content.size() >= 12 && content.substr(8, 4) == "WEBP") return "image/webp";
    if (starts(std::string_view("\x00\x00\x01\x00", 4))) return "image/x-icon";
    if (starts("wOFF")) return "font/woff";
    if (starts("wOF2")) return "font/woff2";
    if (starts("OTTO")) return "font/otf";
    if (starts(std::string_view("\x00\x01\x00\x00", 4))) return "font/ttf";
    if (starts("%PDF-")) return "application/pdf";
    if (looks_like_html(content)) return "text/html";
    return std::nullopt;
}

std::string media_type_from_extension(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> table{{
        {".html", "text/html"},        {".htm", "text/html"},        {".js", "text/javascript"},
        {".mjs", "text/javascript"},   {".css", "text/css"},         {".json", "application/json"},
        {".svg", "image/svg+xml"},     {".png", "image/png"},        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},       {".gif", "image/gif"},        {".webp", "image/webp"},
        {".ico", "image/x-icon"},      {".woff", "font/woff"},       {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},          {".otf", "font/otf"},         {".txt", "text/plain"},
        {".wasm", "application/wasm"},
    }};
    for (const auto& [extension, type] : table)
        if (ends_with_ignoring_case(path, extension)) return std::string(type);
    return "application/octet-stream";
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

std::string page_media_type(std::string_view requested_path, std::string_view content) {
    if (ends_with_ignoring_case(requested_path, ".svg")) return "image/svg+xml";
    if (auto sniffed = media_type_from_content(content)) return *sniffed;
    return media_type_from_extension(requested_path);
}

PageResponse serve_page_file(std::string_view request_path, std::span<const PageAsset> assets,
                             std::string_view csp) {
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
    response.media_type = page_media_type(decoded, *plain);
    if (asset->key.ends_with(".html")) response.headers.emplace_back("Content-Security-Policy", std::string(csp));
    response.body = std::move(*plain);
    return response;
}

}  // namespace lark
