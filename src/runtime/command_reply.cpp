#include "runtime/command_reply.h"

namespace lark {
namespace {

std::string dump_repaired(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

std::string ReplyBody::text() const& {
    if (const auto* value = std::get_if<Json>(&body_)) return dump_repaired(*value);
    return std::get<JsonText>(body_).text;
}

std::string ReplyBody::text() && {
    if (const auto* value = std::get_if<Json>(&body_)) return dump_repaired(*value);
    return std::move(std::get<JsonText>(body_).text);
}

Json ReplyBody::value() const {
    if (const auto* value = std::get_if<Json>(&body_)) return *value;
    return Json::parse(std::get<JsonText>(body_).text);
}

}  // namespace lark
