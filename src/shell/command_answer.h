#pragma once
// How a command call travels over a request: the command name from the request path, and the
// reply (or error text) as a status, a media type and a body. The window's command scheme and
// the test bridge both use these, so the browser tests exercise the window's own mapping.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/command_reply.h"
#include "shell/serve_page.h"

namespace lark {

using AnswerHeaders = std::vector<std::pair<std::string, std::string>>;

// The command name of a request path: one leading "/" removed, then percent-decoded. A path
// whose escapes do not decode keeps its text as it is, and so matches no command.
std::string command_name_from_path(std::string_view path);

// Status 200 with the JSON reply, or 400 with the error text; each with the given headers.
// Text in a JSON value that is not valid UTF-8 is replaced, never refused; finished JSON text
// goes out as it is.
PageResponse command_answer(CommandOutcome reply, AnswerHeaders headers);

}  // namespace lark
