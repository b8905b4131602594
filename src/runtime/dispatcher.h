#pragma once
// The one command handler: matches a command name, runs the command on the main thread or as a
// task on the worker pool, reads its arguments and sends exactly one reply. It knows no tool:
// the rows it serves are handed to it.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "runtime/command_reply.h"
#include "runtime/command_row.h"
#include "runtime/worker_pool.h"

namespace lark {

// Takes the one reply of an invocation. A task's reply arrives on a worker thread; the shell
// hands it to its own thread as it needs.
using ReplyChannel = std::function<void(CommandOutcome)>;

class Dispatcher {
public:
    // Fails when a row has no name or two rows share one.
    static Result<std::unique_ptr<Dispatcher>> create(CommandRows rows, WorkerPool& pool);

    // True when the name is one of the commands: the reply has been sent (main-thread commands)
    // or will be sent by the task. False leaves the reply to the caller, which answers
    // command_not_found_text(name).
    bool dispatch(std::string_view name, std::string arguments_text, ReplyChannel reply) const;

    // Where a command runs, or nothing for a name that matches no command.
    const Runs* runs(std::string_view name) const;

    // Every command name, in the order of the rows.
    std::vector<std::string_view> names() const;

private:
    // The calls of a row run one at a time: one runs, the later ones wait here in order, holding
    // no thread, and each call that ends hands the next to the pool.
    struct Turns {
        std::mutex mutex;
        bool running = false;
        std::deque<std::function<void()>> waiting;
    };

    Dispatcher(CommandRows rows, WorkerPool& pool);
    const CommandRow* find(std::string_view name) const;
    // Runs the call on the pool now, or after the calls of its row already running or waiting.
    void run_in_turn(Turns& turns, std::function<void()> call) const;
    void start_in_turn(Turns& turns, std::function<void()> call) const;

    CommandRows rows_;
    std::vector<std::unique_ptr<Turns>> turns_;  // one per row, for rows run one at a time
    WorkerPool& pool_;
};

// "Command {name} not found", with bytes of the name that are not UTF-8 replaced.
std::string command_not_found_text(std::string_view name);

// Reads the argument text and runs the body; whatever happens inside, the result is one reply.
// The text is released once it is read, before the body runs.
CommandOutcome run_command(const CommandRow& row, std::string arguments_text);

}  // namespace lark
