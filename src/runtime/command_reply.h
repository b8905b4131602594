#pragma once
#include <string>
#include <utility>
#include <variant>

#include "common/json.h"
#include "common/result.h"

namespace lark {

// One command's outcome as a value: its JSON reply, or the one error text the page shows.
using CommandReply = Result<Json>;

// JSON text a command has written in full (a large reply made without building a tree first).
// The writer answers for it being one valid JSON value in UTF-8: it is sent as it is.
struct JsonText {
    std::string text;
};

// What a command hands to the page: a JSON value, or JSON text already written.
class ReplyBody {
public:
    template <class Value>
        requires std::constructible_from<Json, Value&&>
    ReplyBody(Value&& value) : body_(Json(std::forward<Value>(value))) {}  // NOLINT(google-explicit-constructor)
    ReplyBody(JsonText text) : body_(std::move(text)) {}                   // NOLINT(google-explicit-constructor)

    // The text the page receives. Text of a JSON value that is not valid UTF-8 is repaired.
    std::string text() const&;
    std::string text() &&;
    // The value the page reads from that text.
    Json value() const;

private:
    std::variant<Json, JsonText> body_;
};

// A command's outcome as it is sent: the reply's body, or the one error text.
using CommandOutcome = Result<ReplyBody>;

}  // namespace lark
