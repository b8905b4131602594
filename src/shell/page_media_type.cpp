#include "shell/page_media_type.h"

#include <array>
#include <optional>
#include <utility>

#include "common/ascii.h"

namespace lark {
namespace {

bool looks_like_html(std::string_view content) {
    std::size_t start = 0;
    while (start < content.size() && (content[start] == ' ' || content[start] == '\t' || content[start] == '\n' ||
                                      content[start] == '\r' || content[start] == '\f'))
        ++start;
    const std::string_view rest = content.substr(start);
    static constexpr std::array<std::string_view, 17> tags{
        "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
        "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};
    for (std::string_view tag : tags) {
        if (!starts_with_ignoring_ascii_case(rest, tag)) continue;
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
        {".html", "text/html"},        {".htm", "text/html"},  {".js", "text/javascript"},
        {".mjs", "text/javascript"},   {".css", "text/css"},   {".json", "application/json"},
        {".svg", "image/svg+xml"},     {".png", "image/png"},  {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},       {".gif", "image/gif"},  {".webp", "image/webp"},
        {".ico", "image/x-icon"},      {".woff", "font/woff"}, {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},          {".otf", "font/otf"},   {".txt", "text/plain"},
        {".wasm", "application/wasm"},
    }};
    for (const auto& [extension, type] : table)
        if (ends_with_ignoring_ascii_case(path, extension)) return std::string(type);
    return "application/octet-stream";
}

}  // namespace

std::string page_media_type(std::string_view requested_path, std::string_view content) {
    if (ends_with_ignoring_ascii_case(requested_path, ".svg")) return "image/svg+xml";
    if (auto sniffed = media_type_from_content(content)) return *sniffed;
    return media_type_from_extension(requested_path);
}

}  // namespace lark
