#pragma once
// Reading what the scripts answer: list answers of the plain runner, the { ok, error } result of
// a script that changes something, and the answer of a tethering script.
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace lark {

inline constexpr std::string_view unreadable_answer_text = "Windows gave an answer this app could not read.";
inline constexpr std::string_view refused_change_text = "Windows refused the change.";
inline constexpr std::string_view no_wifi_text =
    "This PC has no Wi-Fi adapter, so Windows cannot host a hotspot. You can still share internet over "
    "Ethernet with Sharing / Bridge.";

// The answer trimmed, every U+FEFF at its start removed, and read as a list: nothing or null is
// an empty list, an array its elements, any other value a list of that one value.
Result<std::vector<Json>> parse_powershell_json(std::string_view answer);

// Success when the value is an object whose `ok` is true; else its `error` text unchanged; else
// "Windows refused the change.".
Status read_script_result(const Json& value);

// read_script_result, with the error word "nowifi" given as the no-Wi-Fi sentence.
Status read_hotspot_result(const Json& value);

// The plain runner's answer of the start or stop script: its error text, or the output trimmed
// (no U+FEFF removed) and read as one JSON value through read_hotspot_result.
Status read_tethering_answer(const Result<std::string>& answer);

}  // namespace lark
