#include "common/json.h"

#include <utility>
#include <vector>

namespace lark {
namespace {

// Nesting depth of the text, counting brackets outside strings. Stops counting as soon as
// the limit is passed. Only meaningful for text that is otherwise valid JSON.
bool text_nests_deeper_than(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) --depth;
    }
    return false;
}

}  // namespace

Result<Json> parse_json_strict(std::string_view text) {
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
        return fail("the text begins with a byte-order mark");
    if (text_nests_deeper_than(text, max_json_depth))
        return fail("the value is nested more than 127 levels deep");
    try {
        return Json::parse(text);
    } catch (const Json::exception& error) {
        return fail(error.what());
    }
}

std::size_t json_depth(const Json& value) {
    std::size_t deepest = 0;
    std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 0}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured()) continue;
        const std::size_t inner = depth + 1;
        if (inner > deepest) deepest = inner;
        for (const auto& child : *node) pending.emplace_back(&child, inner);
    }
    return deepest;
}

}  // namespace lark
