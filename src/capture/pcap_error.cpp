#include "capture/pcap_error.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "capture/pcap_library.h"
#include "common/utf8_error.h"

namespace lark {

const char* const pcap_access_text =
    "Windows blocked access to the network adapter. Run the app as administrator, or reinstall Npcap with "
    "non-admin capture enabled.";

namespace {

// Lower case for the words looked for, which are all ASCII; other characters are left alone.
std::string ascii_lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
    return std::ranges::any_of(words, [&](std::string_view word) { return text.find(word) != std::string_view::npos; });
}

}  // namespace

PcapError pcap_library_error(const char* library_text, int status) {
    if (!library_text) return {PcapError::Kind::null_text, {}, status};
    const std::string_view text(library_text);
    if (const auto fault = find_utf8_error(text))
        return {PcapError::Kind::invalid_utf8, utf8_error_text(*fault), status};
    return {PcapError::Kind::library_text, std::string(text), status};
}

PcapError pcap_handle_error(const PcapLibrary& library, pcap_t* handle, int status) {
    return pcap_library_error(library.geterr(handle), status);
}

std::string pcap_error_text(const PcapError& error) {
    switch (error.kind) {
        case PcapError::Kind::library_text: return "libpcap error: " + error.text;
        case PcapError::Kind::invalid_utf8: return "libpcap returned invalid UTF-8: " + error.text;
        case PcapError::Kind::null_text: return "libpcap returned a null string";
        case PcapError::Kind::internal_null: return "invalid input string (internal null)";
        case PcapError::Kind::end_of_input: return "no more packets to read from the file";
    }
    return {};
}

std::string pcap_error_message(const PcapError& error) {
    std::string text = pcap_error_text(error);
    // Only ASCII letters matter for the six words; a Unicode lower-casing would not change them.
    const std::string lowered = ascii_lower(text);
    if (contains_any(lowered, {"wpcap", "loadlibrary", "dll"})) return npcap_missing_text;
    // Linux's refusal ("socket: Operation not permitted") names none of the words: its status says it.
    if (error.status == PCAP_ERROR_PERM_DENIED || contains_any(lowered, {"permission", "denied", "access"}))
        return pcap_access_text;
    return text;
}

}  // namespace lark
