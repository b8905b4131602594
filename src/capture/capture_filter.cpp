#include "capture/capture_filter.h"

#include <algorithm>

#include "common/utf8.h"

namespace lark {

namespace {
constexpr const char* invalid_filter_text = "That capture filter is not valid.";
}

bool check_capture_filter(std::string_view filter) {
    constexpr std::string_view punctuation = " .:()[]+&>=";
    return std::ranges::all_of(filter, [&](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               punctuation.find(c) != std::string_view::npos;
    });
}

Result<std::optional<std::string>> capture_filter_to_compile(const std::optional<std::string>& filter) {
    if (!filter) return std::optional<std::string>{};
    // Arguments arrive as valid UTF-8 (the JSON reader guarantees it); refuse anything else outright.
    if (!is_valid_utf8(*filter)) return fail(invalid_filter_text);
    const std::string_view trimmed = trim_white_space(*filter);
    if (trimmed.empty()) return std::optional<std::string>{};
    if (trimmed.size() > max_capture_filter_bytes || !check_capture_filter(trimmed)) return fail(invalid_filter_text);
    return std::optional<std::string>(std::string(trimmed));
}

}  // namespace lark
