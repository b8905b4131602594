#include "vpnconf/killswitch_option.h"

#include <fcntl.h>

#include "common/files.h"
#include "common/json.h"
#include "common/utf8.h"
#include "vpnconf/tunnel_files.h"

namespace lark {
namespace {

bool killswitch_in(const Result<std::string>& text) { return text && killswitch_option_in_text(*text); }

}  // namespace

std::string killswitch_option_text(bool killswitch) {
    return killswitch ? "{\"killswitch\":true}\n" : "{\"killswitch\":false}\n";
}

Status write_options_file(const std::filesystem::path& path, std::string_view text) {
    return write_file_atomically(path, text);
}

bool read_killswitch_option(const std::filesystem::path& folder, std::string_view name) {
    return killswitch_in(
        read_file_at_most_at(AT_FDCWD, options_file_path(folder, name).c_str(), max_options_file_bytes));
}

bool read_killswitch_option(const HeldFolder& folder, std::string_view name) {
    return killswitch_in(folder.read_at_most(options_file_name(name), max_options_file_bytes));
}

bool killswitch_option_in_text(std::string_view text) {
    if (!is_valid_utf8(text)) return false;
    const auto value = parse_json_strict(text);
    if (!value || !value->is_object()) return false;
    const auto member = value->find("killswitch");
    return member != value->end() && member->is_boolean() && member->get<bool>();
}

}  // namespace lark
