#pragma once
// Reading a command's arguments by key, with the argument error texts the page sees.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace lark {

// "invalid args `{key}` for command `{command}`: {detail}"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail);
// The detail of a missing key: "command {command} missing required key {key}"
std::string missing_key_text(std::string_view command, std::string_view key);
// The reader's description of a value of the wrong kind, e.g. "invalid type: integer `5`, expected a string".
std::string wrong_kind_text(const Json& value, std::string_view expected);

class CommandArgs {
public:
    // `arguments` is the object the page sent; anything else reads as an object without keys.
    CommandArgs(std::string_view command, const Json& arguments);
    // The same over arguments the reader may take texts from (see take_text).
    CommandArgs(std::string_view command, Json& arguments);

    Result<std::string> text(std::string_view key) const;
    // The text, moved out of the arguments when they may be taken from (a large text is then
    // never copied); a later read of the same key finds it empty. For a body that reads it once.
    Result<std::string> take_text(std::string_view key) const;
    Result<std::optional<std::string>> optional_text(std::string_view key) const;
    Result<bool> flag(std::string_view key) const;
    Result<std::uint64_t> unsigned_number(std::string_view key) const;
    Result<std::vector<std::uint64_t>> unsigned_numbers(std::string_view key) const;
    Result<std::vector<std::string>> texts(std::string_view key) const;
    // Any JSON value, refused when nested deeper than a stored file may be.
    Result<Json> value(std::string_view key) const;
    // The same, moved out of the arguments when they may be taken from (a large tree is then never
    // copied), as take_text does.
    Result<Json> take_value(std::string_view key) const;
    // A value read by the owner's own reader; the reader's error text is the detail.
    template <class Reader>
    auto converted(std::string_view key, Reader&& read) const -> decltype(read(std::declval<const Json&>())) {
        LARK_TRY(const Json* value, find(key));
        auto converted_value = read(*value);
        if (!converted_value) return refuse(key, converted_value.error());
        return converted_value;
    }

private:
    Result<const Json*> find(std::string_view key) const;
    std::unexpected<Error> refuse(std::string_view key, std::string_view detail) const;

    std::string_view command_;
    const Json& arguments_;
    Json* takeable_ = nullptr;
};

}  // namespace lark
