// The readers of PowerShell's answers: list answers, adapter rows, results and error lines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "hotspot/adapters.h"
#include "hotspot/powershell_runner.h"
#include "hotspot/script_answers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    if (auto items = lark::parse_powershell_json(answer)) {
        for (const auto& item : *items) {
            (void)lark::read_hotspot_result(item);
            (void)lark::parse_share_row(item);
        }
    }
    if (auto rows = lark::parse_adapter_rows(answer)) {
        lark::sort_for_sharing(*rows);
        (void)lark::best_hotspot_adapter(*rows, "Ethernet", {});
    }
    (void)lark::read_tethering_answer(std::string(answer));
    (void)lark::powershell_error_text(answer);
    return 0;
}
