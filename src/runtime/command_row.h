#pragma once
// One row of the command table: a command's name, where it runs, and the body that reads its
// arguments and answers. Each tool owns its rows; the app joins them into one table.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/command_args.h"
#include "runtime/command_reply.h"

namespace lark {

enum class Runs { main_thread, task };

using CommandBody = std::function<CommandOutcome(const CommandArgs& args)>;
// Answers a call whose argument text is larger than the row allows, without a byte of it read.
using OversizeBody = std::function<CommandOutcome()>;
// Answers from the argument text itself, before it is read as JSON, when the text has the one
// shape it reads; none hands the call on to the body, which then answers it as it would anyway.
using TextBody = std::function<std::optional<CommandOutcome>(std::string_view arguments_text)>;
// For a command whose one argument is a file: answers a call that sent the file's bytes themselves
// instead of the argument object (no JSON, no base64 text for a file of tens of megabytes).
using BytesBody = std::function<CommandOutcome(std::string bytes)>;

// What most commands receive: a few names, numbers and flags.
inline constexpr std::size_t small_arguments_limit = 64 * 1024;

struct CommandRow {
    std::string_view name;
    Runs runs;
    CommandBody body;
    // The largest argument text the page can send this command, checked before it is read: an
    // oversize call is refused at once instead of holding the thread while it is parsed.
    std::size_t max_argument_bytes = small_arguments_limit;
    // The task calls of all rows that name the same queue run one at a time, in the order they
    // were dispatched, each read only when the one before has ended: a later save of a file never
    // lands under an earlier one, and large arguments (a whole file) are never held decoded
    // several times at once. A waiting call holds its argument text and no worker thread.
    // Empty: the calls run side by side.
    std::string_view queue = {};
    // The command's own refusal of an argument text above max_argument_bytes (its input is too
    // large by its own rule long before that), run where the body would run. Without one the
    // runtime answers a text that names the limit.
    OversizeBody oversize = {};
    // For a command called often with many values in one fixed shape, whose reading as a JSON tree
    // would cost more than the command's own work: tried first, where the body would run.
    TextBody text_body = {};
    // The body for a call that sent raw bytes (Dispatcher::dispatch_bytes). Without one such a call
    // is read as an argument text.
    BytesBody bytes_body = {};
    // The most raw bytes the bytes body reads, which a row with one names: fewer than the text
    // that would carry the same file (base64 and the JSON around it), so that a caller sending
    // more is refused by its size rather than after it was read. A call above it is refused as an
    // oversize text is.
    std::size_t max_bytes = 0;
};

using CommandRows = std::vector<CommandRow>;

}  // namespace lark
