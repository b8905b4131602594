#include "common/json.h"

#include <algorithm>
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

bool begins_with_byte_order_mark(std::string_view text) {
    return text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
           static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF;
}

// What the JSON library alone would let through: a byte-order mark (skipped), nesting without
// limit, and a NUL byte (taken as the end of the text). None of them is ever valid JSON text.
Status refuse_what_the_library_allows(std::string_view text) {
    if (begins_with_byte_order_mark(text)) return fail("the text begins with a byte-order mark");
    if (text.find('\0') != std::string_view::npos) return fail("the text holds a NUL byte");
    if (text_nests_deeper_than(text, max_json_depth)) return fail("the value is nested more than 127 levels deep");
    return {};
}

// std::string compares bytes as unsigned char: byte order of the UTF-8 text.
constexpr auto key_before = [](const auto& a, const auto& b) { return a.first < b.first; };

bool keys_in_byte_order(const Json::object_t& members) {
    return std::is_sorted(members.begin(), members.end(), key_before);
}

}  // namespace

Result<Json> parse_json_strict(std::string_view text) {
    LARK_CHECK(refuse_what_the_library_allows(text));
    try {
        return Json::parse(text);
    } catch (const Json::exception& error) {
        return fail(error.what());
    }
}

Result<Json> parse_json_strict_unique_keys(std::string_view text, std::initializer_list<std::string_view> unique_keys) {
    LARK_CHECK(refuse_what_the_library_allows(text));
    std::vector<std::string> seen;
    std::string repeated;
    // Keys of the outermost object arrive at depth 1; deeper keys do not matter here.
    auto watch_keys = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (event != Json::parse_event_t::key || depth != 1 || !repeated.empty()) return true;
        const auto& key = parsed.get_ref<const std::string&>();
        if (std::find(unique_keys.begin(), unique_keys.end(), key) == unique_keys.end()) return true;
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) repeated = key;
        else seen.push_back(key);
        return true;
    };
    try {
        Json value = Json::parse(text, watch_keys);
        if (!repeated.empty()) return fail("duplicate field `" + repeated + "`");
        return value;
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

void sort_object_keys(Json& value) {
    std::vector<Json*> pending{&value};
    while (!pending.empty()) {
        Json* node = pending.back();
        pending.pop_back();
        // The files the program writes are in this order already: such an object is left as is.
        if (node->is_object() && !keys_in_byte_order(node->get_ref<const Json::object_t&>())) {
            std::vector<std::pair<std::string, Json>> members;
            members.reserve(node->size());
            for (auto it = node->begin(); it != node->end(); ++it) members.emplace_back(it.key(), std::move(*it));
            std::sort(members.begin(), members.end(), key_before);
            Json sorted = Json::object();
            auto& sorted_members = sorted.get_ref<Json::object_t&>();
            sorted_members.reserve(members.size());
            // The keys came from one object, so each is there once: nothing to look up.
            for (auto& [key, member] : members) sorted_members.append_new_key(std::move(key), std::move(member));
            *node = std::move(sorted);
        }
        if (node->is_structured())
            for (auto& child : *node) pending.push_back(&child);
    }
}

}  // namespace lark
