#pragma once
// The one command handler: matches a command name, runs the command on the main thread or as a
// task on the worker pool, reads its arguments and sends exactly one reply. It knows no tool:
// the rows it serves are handed to it.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
    // Fails when a row has no name, two rows share one, a main-thread row names a queue, or a
    // row with a bytes body names no limit for the bytes.
    static Result<std::unique_ptr<Dispatcher>> create(CommandRows rows, WorkerPool& pool);
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;
    // Waits for the queued calls: a call's task still hands on its queue's turn after it has
    // replied, so whoever received the reply may already be destroying the dispatcher.
    ~Dispatcher();

    // True when the name is one of the commands: the reply has been sent (main-thread commands)
    // or will be sent by the task. False leaves the reply to the caller, which answers
    // command_not_found_text(name).
    bool dispatch(std::string_view name, std::string arguments_text, ReplyChannel reply) const;
    // The same for a call that sent raw bytes rather than an argument object: the row's bytes
    // body answers them (a row without one reads them as an argument text).
    bool dispatch_bytes(std::string_view name, std::string bytes, ReplyChannel reply) const;

    // The most raw bytes the command reads (its row's max_bytes, or for a row without a bytes
    // body its argument text's limit): a caller reading a file for it refuses a larger one by its
    // size. Nothing for a name that matches no command.
    std::optional<std::size_t> bytes_limit(std::string_view name) const;

    // Where a command runs, or nothing for a name that matches no command.
    const Runs* runs(std::string_view name) const;

    // Every command name, in the order of the rows.
    std::vector<std::string_view> names() const;

    // Waits until every call dispatched to a queue before this call has replied (so that the
    // saves of the stored files have landed before the process ends).
    void finish_queued_calls() const;

private:
    // The calls of one queue run one at a time: one runs, the later ones wait here in order,
    // holding no thread, and each call that ends hands the next to the pool.
    struct Turns {
        std::mutex mutex;
        std::condition_variable idle;  // told when the last call has ended and none waits
        bool running = false;
        std::deque<std::function<void()>> waiting;
    };

    Dispatcher(CommandRows rows, WorkerPool& pool);
    const CommandRow* find(std::string_view name) const;
    bool dispatch_row(const CommandRow* row, std::string input, bool bytes, ReplyChannel reply) const;
    // Runs the call on the pool now, or after the calls of its queue already running or waiting.
    void run_in_turn(Turns& turns, std::function<void()> call) const;
    void start_in_turn(Turns& turns, std::function<void()> call) const;

    CommandRows rows_;
    std::map<std::string_view, std::unique_ptr<Turns>> queues_;  // one per queue the rows name
    std::vector<Turns*> row_turns_;                              // per row: its queue's, or null
    WorkerPool& pool_;
};

// "Command {name} not found", with bytes of the name that are not UTF-8 replaced.
std::string command_not_found_text(std::string_view name);

// Reads the argument text and runs the body; whatever happens inside, the result is one reply.
// The text is released once it is read, before the body runs.
CommandOutcome run_command(const CommandRow& row, std::string arguments_text);
// The same for raw bytes: the row's bytes body, or the bytes read as an argument text.
CommandOutcome run_command_bytes(const CommandRow& row, std::string bytes);

}  // namespace lark
