#pragma once
// Building JSON values from the program's records: a list as an array, an optional value as the
// value or null.
#include <functional>
#include <optional>

#include "common/json.h"

// An optional value goes into JSON as the value, or null when there is none (the library's own
// way of teaching it a type it does not know).
template <class T>
struct nlohmann::adl_serializer<std::optional<T>> {
    template <class BasicJson>
    static void to_json(BasicJson& json, const std::optional<T>& value) {
        if (value) json = *value;
        else json = nullptr;
    }
};

namespace lark {

// An array of what `to_json` (a function, or a member) makes of each of the items, in their order.
template <class Items, class ToJson>
Json json_array_of(const Items& items, ToJson&& to_json) {
    Json array = Json::array();
    for (const auto& item : items) array.push_back(std::invoke(to_json, item));
    return array;
}

}  // namespace lark
