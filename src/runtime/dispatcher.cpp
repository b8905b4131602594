#include "runtime/dispatcher.h"

#include <algorithm>
#include <exception>
#include <set>
#include <utility>

#include "common/json_bounded.h"
#include "common/utf8.h"
#include "runtime/background_job.h"

namespace lark {
namespace {

std::string not_one_object_text(std::string_view command) {
    return "invalid args for command `" + std::string(command) + "`: the arguments are not one JSON object";
}

std::string size_text(std::size_t bytes) {
    constexpr std::size_t mebibyte = 1024 * 1024;
    if (bytes % mebibyte == 0) return std::to_string(bytes / mebibyte) + " MiB";
    return std::to_string(bytes / 1024) + " KiB";
}

// The most a call reads: its argument text, or the raw bytes a bytes body takes.
std::size_t limit_of(const CommandRow& row, bool bytes) {
    return bytes && row.bytes_body ? row.max_bytes : row.max_argument_bytes;
}

// Judged on the size alone, before a byte of the text is read.
bool fits(const CommandRow& row, std::size_t size, bool bytes = false) { return size <= limit_of(row, bytes); }

std::string too_large_text(const CommandRow& row, bool bytes) {
    return "invalid args for command `" + std::string(row.name) + "`: the arguments are larger than " +
           size_text(limit_of(row, bytes));
}

// A body's failure, however it fails, is one reply with an error text.
template <typename Call>
CommandOutcome answer_once(Call&& call) {
    try {
        return std::forward<Call>(call)();
    } catch (const std::exception& error) {
        return fail(unexpected_failure_text(error.what()));
    } catch (...) {
        return fail(unexpected_failure_text(nullptr));
    }
}

CommandOutcome refuse_oversize(const CommandRow& row, bool bytes = false) {
    if (!row.oversize) return fail(too_large_text(row, bytes));
    return answer_once(row.oversize);
}

// The argument object may hold values as deep as a stored file may be, one level below it.
Result<Json> read_arguments(const CommandRow& row, std::string&& text) {
    const std::string_view command = row.name;
    if (text.empty()) return Json::object();
    auto arguments = parse_json_bounded(std::move(text), max_json_depth + 1);
    if (arguments) return std::move(*arguments);
    if (arguments.error().too_deep && arguments.error().too_deep->outer_key)
        return fail(invalid_args_text(*arguments.error().too_deep->outer_key, command,
                                      "the value is nested more than 127 levels deep"));
    return fail(not_one_object_text(command));
}

}  // namespace

CommandOutcome run_command(const CommandRow& row, std::string arguments_text) {
    if (!fits(row, arguments_text.size())) return refuse_oversize(row);
    return answer_once([&]() -> CommandOutcome {
        if (row.text_body)
            if (auto answered = row.text_body(arguments_text)) return std::move(*answered);
        LARK_TRY(Json arguments, read_arguments(row, std::move(arguments_text)));
        arguments_text = std::string();
        return row.body(CommandArgs(row.name, arguments));
    });
}

CommandOutcome run_command_bytes(const CommandRow& row, std::string bytes) {
    if (!row.bytes_body) return run_command(row, std::move(bytes));
    if (!fits(row, bytes.size(), true)) return refuse_oversize(row, true);
    return answer_once([&]() -> CommandOutcome { return row.bytes_body(std::move(bytes)); });
}

Dispatcher::Dispatcher(CommandRows rows, WorkerPool& pool) : rows_(std::move(rows)), pool_(pool) {
    row_turns_.reserve(rows_.size());
    for (const auto& row : rows_) {
        if (row.queue.empty()) {
            row_turns_.push_back(nullptr);
            continue;
        }
        auto& turns = queues_[row.queue];
        if (!turns) turns = std::make_unique<Turns>();
        row_turns_.push_back(turns.get());
    }
}

Dispatcher::~Dispatcher() { finish_queued_calls(); }

Result<std::unique_ptr<Dispatcher>> Dispatcher::create(CommandRows rows, WorkerPool& pool) {
    std::set<std::string_view> seen;
    for (const auto& row : rows) {
        if (row.name.empty() || !row.body) return fail("a command row has no name or no body");
        if (!seen.insert(row.name).second) return fail("the command " + std::string(row.name) + " is listed twice");
        if (!row.queue.empty() && row.runs != Runs::task)
            return fail("the command " + std::string(row.name) + " names a queue but runs on the main thread");
        if (row.bytes_body && row.max_bytes == 0)
            return fail("the command " + std::string(row.name) + " takes bytes but names no limit for them");
    }
    return std::unique_ptr<Dispatcher>(new Dispatcher(std::move(rows), pool));
}

const CommandRow* Dispatcher::find(std::string_view name) const {
    auto found = std::ranges::find(rows_, name, &CommandRow::name);
    return found == rows_.end() ? nullptr : &*found;
}

const Runs* Dispatcher::runs(std::string_view name) const {
    const CommandRow* row = find(name);
    return row ? &row->runs : nullptr;
}

std::vector<std::string_view> Dispatcher::names() const {
    std::vector<std::string_view> names;
    names.reserve(rows_.size());
    for (const auto& row : rows_) names.push_back(row.name);
    return names;
}

std::optional<std::size_t> Dispatcher::bytes_limit(std::string_view name) const {
    const CommandRow* row = find(name);
    if (!row) return std::nullopt;
    return limit_of(*row, true);
}

bool Dispatcher::dispatch(std::string_view name, std::string arguments_text, ReplyChannel reply) const {
    return dispatch_row(find(name), std::move(arguments_text), false, std::move(reply));
}

bool Dispatcher::dispatch_bytes(std::string_view name, std::string bytes, ReplyChannel reply) const {
    return dispatch_row(find(name), std::move(bytes), true, std::move(reply));
}

bool Dispatcher::dispatch_row(const CommandRow* row, std::string arguments_text, bool bytes, ReplyChannel reply) const {
    if (!row) return false;
    // An oversize text is never kept: a task's call does not wait in the pool's queue holding
    // it. The runtime's own refusal answers here; a command's own runs where its body would.
    const bool oversize = !fits(*row, arguments_text.size(), bytes);
    if (oversize && !row->oversize) {
        reply(fail(too_large_text(*row, bytes)));
        return true;
    }
    if (oversize) arguments_text = std::string();
    auto run = [row, oversize, bytes, arguments_text = std::move(arguments_text), reply = std::move(reply)]() mutable {
        if (oversize) reply(refuse_oversize(*row, bytes));
        else if (bytes) reply(run_command_bytes(*row, std::move(arguments_text)));
        else reply(run_command(*row, std::move(arguments_text)));
    };
    if (row->runs == Runs::main_thread) run();  // one thread: its calls run one at a time anyway
    else if (Turns* turns = row_turns_[static_cast<std::size_t>(row - rows_.data())])
        run_in_turn(*turns, std::move(run));
    else pool_.run(std::move(run));
    return true;
}

void Dispatcher::run_in_turn(Turns& turns, std::function<void()> call) const {
    {
        const std::lock_guard<std::mutex> lock(turns.mutex);
        if (turns.running) {
            turns.waiting.push_back(std::move(call));
            return;
        }
        turns.running = true;
    }
    start_in_turn(turns, std::move(call));
}

void Dispatcher::start_in_turn(Turns& turns, std::function<void()> call) const {
    pool_.run([this, &turns, call = std::move(call)] {
        call();
        std::function<void()> next;
        {
            const std::lock_guard<std::mutex> lock(turns.mutex);
            if (turns.waiting.empty()) {
                turns.running = false;
                turns.idle.notify_all();
                return;
            }
            next = std::move(turns.waiting.front());
            turns.waiting.pop_front();
        }
        start_in_turn(turns, std::move(next));
    });
}

void Dispatcher::finish_queued_calls() const {
    for (const auto& [name, turns] : queues_) {
        std::unique_lock<std::mutex> lock(turns->mutex);
        turns->idle.wait(lock, [&turns] { return !turns->running; });
    }
}

std::string command_not_found_text(std::string_view name) { return "Command " + utf8_lossy(name) + " not found"; }

}  // namespace lark
