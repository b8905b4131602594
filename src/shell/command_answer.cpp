#include "shell/command_answer.h"

#include "common/percent_decode.h"

namespace lark {

std::string command_name_from_path(std::string_view path) {
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    return percent_decode(path).value_or(std::string(path));
}

PageResponse command_answer(CommandOutcome reply, AnswerHeaders headers) {
    if (!reply) return PageResponse{400, "text/plain; charset=utf-8", std::move(headers), reply.error()};
    return PageResponse{200, "application/json", std::move(headers), std::move(*reply).text()};
}

}  // namespace lark
