#pragma once
// One row of the command table: a command's name, where it runs, and the body that reads its
// arguments and answers. Each tool owns its rows; the app joins them into one table.
#include <functional>
#include <string_view>
#include <vector>

#include "runtime/command_args.h"
#include "runtime/command_reply.h"

namespace lark {

enum class Runs { main_thread, task };

using CommandBody = std::function<CommandReply(const CommandArgs& args)>;

struct CommandRow {
    std::string_view name;
    Runs runs;
    CommandBody body;
};

using CommandRows = std::vector<CommandRow>;

}  // namespace lark
