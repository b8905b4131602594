#include "runtime/dispatcher.h"

#include <algorithm>
#include <exception>
#include <set>
#include <utility>

#include "common/json_bounded.h"
#include "common/utf8.h"

namespace lark {
namespace {

std::string unexpected_failure_text(const char* what) {
    std::string text = "An unexpected error stopped this action";
    if (what && *what) text.append(": ").append(what);
    return text + ".";
}

std::string not_one_object_text(std::string_view command) {
    return "invalid args for command `" + std::string(command) + "`: the arguments are not one JSON object";
}

// The argument object may hold values as deep as a stored file may be, one level below it.
Result<Json> read_arguments(std::string_view command, std::string_view text) {
    if (text.empty()) return Json::object();
    if (text.size() > max_arguments_size)
        return fail("invalid args for command `" + std::string(command) + "`: the arguments are larger than 256 MiB");
    auto arguments = parse_json_bounded(text, max_json_depth + 1);
    if (arguments) return std::move(*arguments);
    if (arguments.error().too_deep && arguments.error().too_deep->outer_key)
        return fail(invalid_args_text(*arguments.error().too_deep->outer_key, command,
                                      "the value is nested more than 127 levels deep"));
    return fail(not_one_object_text(command));
}

}  // namespace

CommandReply run_command(const CommandRow& row, std::string_view arguments_text) {
    try {
        LARK_TRY(const Json arguments, read_arguments(row.name, arguments_text));
        return row.body(CommandArgs(row.name, arguments));
    } catch (const std::exception& error) {
        return fail(unexpected_failure_text(error.what()));
    } catch (...) {
        return fail(unexpected_failure_text(nullptr));
    }
}

Dispatcher::Dispatcher(CommandRows rows, WorkerPool& pool) : rows_(std::move(rows)), pool_(pool) {}

Result<std::unique_ptr<Dispatcher>> Dispatcher::create(CommandRows rows, WorkerPool& pool) {
    std::set<std::string_view> seen;
    for (const auto& row : rows) {
        if (row.name.empty() || !row.body) return fail("a command row has no name or no body");
        if (!seen.insert(row.name).second) return fail("the command " + std::string(row.name) + " is listed twice");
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

bool Dispatcher::dispatch(std::string_view name, std::string arguments_text, ReplyChannel reply) const {
    const CommandRow* row = find(name);
    if (!row) return false;
    if (row->runs == Runs::main_thread) {
        reply(run_command(*row, arguments_text));
        return true;
    }
    pool_.run([row, arguments_text = std::move(arguments_text), reply = std::move(reply)] {
        reply(run_command(*row, arguments_text));
    });
    return true;
}

std::string command_not_found_text(std::string_view name) { return "Command " + utf8_lossy(name) + " not found"; }

}  // namespace lark
