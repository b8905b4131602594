#include "runtime/command_args.h"

#include <limits>
#include <utility>

namespace lark {
namespace {

std::string describe_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "boolean `" + value.dump() + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
        case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
        case Json::value_t::string: return "string " + value.dump();
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

Result<std::uint64_t> read_unsigned(const Json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        const auto signed_value = value.get<std::int64_t>();
        if (signed_value >= 0) return static_cast<std::uint64_t>(signed_value);
        return fail("invalid value: integer `" + value.dump() + "`, expected u64");
    }
    return fail(wrong_kind_text(value, "u64"));
}

Result<std::string> read_text(const Json& value) {
    if (!value.is_string()) return fail(wrong_kind_text(value, "a string"));
    return value.get<std::string>();
}

Result<bool> read_flag(const Json& value) {
    if (!value.is_boolean()) return fail(wrong_kind_text(value, "a boolean"));
    return value.get<bool>();
}

// A sequence whose every element `read` takes; the first element it refuses gives the error.
template <class Reader>
auto read_sequence(const Json& value, Reader read) -> Result<std::vector<typename decltype(read(value))::value_type>> {
    if (!value.is_array()) return fail(wrong_kind_text(value, "a sequence"));
    std::vector<typename decltype(read(value))::value_type> items;
    items.reserve(value.size());
    for (const auto& element : value) {
        LARK_TRY(auto item, read(element));
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail) {
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(command).append("`: ").append(detail);
    return text;
}

std::string missing_key_text(std::string_view command, std::string_view key) {
    std::string text = "command ";
    text.append(command).append(" missing required key ").append(key);
    return text;
}

std::string wrong_kind_text(const Json& value, std::string_view expected) {
    std::string text = "invalid type: " + describe_value(value) + ", expected ";
    text.append(expected);
    return text;
}

CommandArgs::CommandArgs(std::string_view command, const Json& arguments) : command_(command), arguments_(arguments) {}

CommandArgs::CommandArgs(std::string_view command, Json& arguments)
    : command_(command), arguments_(arguments), takeable_(&arguments) {}

std::unexpected<Error> CommandArgs::refuse(std::string_view key, std::string_view detail) const {
    return fail(invalid_args_text(key, command_, detail));
}

Result<const Json*> CommandArgs::find(std::string_view key) const {
    if (arguments_.is_object()) {
        auto found = arguments_.find(std::string(key));
        if (found != arguments_.end()) return &*found;
    }
    return refuse(key, missing_key_text(command_, key));
}

Result<std::string> CommandArgs::text(std::string_view key) const { return converted(key, read_text); }

Result<std::string> CommandArgs::take_text(std::string_view key) const {
    LARK_TRY(const Json* value, find(key));
    if (!value->is_string()) return refuse(key, wrong_kind_text(*value, "a string"));
    if (!takeable_) return value->get<std::string>();
    // The same object find() looked in, so the key is there.
    return std::move(takeable_->find(std::string(key))->get_ref<std::string&>());
}

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
    if (!arguments_.is_object()) return std::optional<std::string>();
    auto found = arguments_.find(std::string(key));
    if (found == arguments_.end() || found->is_null()) return std::optional<std::string>();
    if (!found->is_string()) return refuse(key, wrong_kind_text(*found, "a string"));
    return std::optional<std::string>(found->get<std::string>());
}

Result<bool> CommandArgs::flag(std::string_view key) const { return converted(key, read_flag); }

Result<std::uint64_t> CommandArgs::unsigned_number(std::string_view key) const { return converted(key, read_unsigned); }

Result<std::vector<std::uint64_t>> CommandArgs::unsigned_numbers(std::string_view key) const {
    return converted(key, [](const Json& value) { return read_sequence(value, read_unsigned); });
}

Result<std::vector<std::string>> CommandArgs::texts(std::string_view key) const {
    return converted(key, [](const Json& value) { return read_sequence(value, read_text); });
}

Result<Json> CommandArgs::value(std::string_view key) const {
    LARK_TRY(const Json* value, find(key));
    if (json_depth(*value) > max_json_depth) return refuse(key, "the value is nested more than 127 levels deep");
    return *value;
}

Result<Json> CommandArgs::take_value(std::string_view key) const {
    LARK_TRY(const Json* value, find(key));
    if (json_depth(*value) > max_json_depth) return refuse(key, "the value is nested more than 127 levels deep");
    if (!takeable_) return *value;
    // The same object find() looked in, so the key is there.
    return std::move(*takeable_->find(std::string(key)));
}

}  // namespace lark
