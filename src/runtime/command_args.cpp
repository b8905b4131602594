#include "runtime/command_args.h"

#include <limits>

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

Result<std::string> CommandArgs::text(std::string_view key) const {
    LARK_TRY(const Json* value, find(key));
    if (!value->is_string()) return refuse(key, wrong_kind_text(*value, "a string"));
    return value->get<std::string>();
}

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

Result<bool> CommandArgs::flag(std::string_view key) const {
    LARK_TRY(const Json* value, find(key));
    if (!value->is_boolean()) return refuse(key, wrong_kind_text(*value, "a boolean"));
    return value->get<bool>();
}

Result<std::uint64_t> CommandArgs::unsigned_number(std::string_view key) const {
    LARK_TRY(const Json* value, find(key));
    auto number = read_unsigned(*value);
    if (!number) return refuse(key, number.error());
    return *number;
}

Result<std::vector<std::uint64_t>> CommandArgs::unsigned_numbers(std::string_view key) const {
    LARK_TRY(const Json* value, find(key));
    if (!value->is_array()) return refuse(key, wrong_kind_text(*value, "a sequence"));
    std::vector<std::uint64_t> numbers;
    numbers.reserve(value->size());
    for (const auto& element : *value) {
        auto number = read_unsigned(element);
        if (!number) return refuse(key, number.error());
        numbers.push_back(*number);
    }
    return numbers;
}

Result<std::vector<std::string>> CommandArgs::texts(std::string_view key) const {
    LARK_TRY(const Json* value, find(key));
    if (!value->is_array()) return refuse(key, wrong_kind_text(*value, "a sequence"));
    std::vector<std::string> result;
    result.reserve(value->size());
    for (const auto& element : *value) {
        if (!element.is_string()) return refuse(key, wrong_kind_text(element, "a string"));
        result.push_back(element.get<std::string>());
    }
    return result;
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
