#include "hotspot/script_answers.h"

#include "common/utf8.h"

namespace lark {

Result<std::vector<Json>> parse_powershell_json(std::string_view answer) {
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    const std::string valid = utf8_lossy(answer);
    std::string_view text = trim_white_space(valid);
    while (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
    if (text.empty()) return std::vector<Json>{};
    auto value = parse_json_strict(text);
    if (!value) return fail(std::string(unreadable_answer_text));
    if (value->is_null()) return std::vector<Json>{};
    if (value->is_array()) return std::vector<Json>(value->begin(), value->end());
    return std::vector<Json>{std::move(*value)};
}

Status read_script_result(const Json& value) {
    if (value.is_object()) {
        const auto ok = value.find("ok");
        if (ok != value.end() && ok->is_boolean() && ok->get<bool>()) return {};
        const auto error = value.find("error");
        if (error != value.end() && error->is_string()) return fail(error->get<std::string>());
    }
    return fail(std::string(refused_change_text));
}

Status read_hotspot_result(const Json& value) {
    auto result = read_script_result(value);
    if (!result && result.error() == "nowifi") return fail(std::string(no_wifi_text));
    return result;
}

Status read_tethering_answer(const Result<std::string>& answer) {
    if (!answer) return fail(answer.error());
    auto value = parse_json_strict(trim_white_space(utf8_lossy(*answer)));
    if (!value) return fail(std::string(unreadable_answer_text));
    return read_hotspot_result(*value);
}

}  // namespace lark
