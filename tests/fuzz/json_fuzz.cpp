// The strict JSON reader and the readers behind it: the settings record (with its unique keys)
// and the stored pretty form every store and the filter file are written in. What the program
// stores it must read back as the same text. Also the bounded reader of command arguments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/json_bounded.h"
#include "common/json_pretty.h"
#include "services/settings.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

void check_stored_form(lark::Json value) {
    lark::sort_object_keys(value);
    const std::string stored = lark::write_pretty_json(value, lark::KeyOrder::byte_order);
    auto read_back = lark::parse_json_strict(stored);
    require(read_back.has_value());
    require(lark::write_pretty_json(*read_back, lark::KeyOrder::byte_order) == stored);
    (void)lark::write_pretty_json(value, lark::KeyOrder::as_written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto value = lark::parse_json_strict(text)) {
        require(lark::json_depth(*value) <= lark::max_json_depth);
        if (auto settings = lark::settings_from_json(*value))
            require(lark::parse_json_strict(lark::settings_file_text(*settings)).has_value());
        check_stored_form(std::move(*value));
    }

    for (const std::size_t limit : {std::size_t{4}, lark::max_json_depth}) {
        auto value = lark::parse_json_bounded(text, limit);
        if (value) require(lark::json_depth(*value) <= limit);
        // Strings read in bulk or character by character: the same outcome.
        for (const std::size_t bulk_from : {std::size_t{0}, std::size_t{3}, SIZE_MAX}) {
            auto again = lark::parse_json_bounded(text, limit, bulk_from);
            require(again.has_value() == value.has_value());
            if (value) {
                require(*again == *value);
            } else {
                require(again.error().too_deep.has_value() == value.error().too_deep.has_value());
                if (value.error().too_deep)
                    require(again.error().too_deep->outer_key == value.error().too_deep->outer_key);
            }
        }
    }

    if (auto value = lark::parse_json_strict_unique_keys(text, {"updateCheck", "lastAdapter"}))
        require(lark::parse_json_strict(text).has_value());
    return 0;
}
