#pragma once
// The single command handler: matches a command name, runs the command on the main thread or as
// a task on the worker pool, reads its arguments and sends exactly one reply.
#include <functional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "core/app_handle.h"
#include "core/app_states.h"
#include "core/command_reply.h"
#include "core/worker_pool.h"

namespace lark {

enum class Runs { main_thread, task };

// Takes the one reply of an invocation. A task's reply arrives on a worker thread; the shell
// hands it to its own thread as it needs.
using ReplyChannel = std::function<void(CommandReply)>;

struct CommandContext {
    AppHandle& app;
    AppStates& states;
    WorkerPool& pool;
};

// True when the name is one of the commands: the reply has been sent (main-thread commands) or
// will be sent by the task. False leaves the reply to the caller, which answers
// command_not_found_text(name).
bool dispatch_command(std::string_view name, std::string arguments_text, ReplyChannel reply,
                      const CommandContext& context);

std::string command_not_found_text(std::string_view name);

// Where a command runs, or nothing for a name that matches no command.
const Runs* command_runs(std::string_view name);

// Every command name, in the order of the command table.
const std::vector<std::string_view>& command_names();

}  // namespace lark
