#pragma once
// Where UTF-8 text stops being valid, described the way the error texts of the capture
// library's callers describe it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lark {

struct Utf8Error {
    std::size_t valid_up_to = 0;                // bytes of valid text before the fault
    std::optional<std::size_t> invalid_length;  // 1 to 3; none when the text ends inside a sequence
};

std::optional<Utf8Error> find_utf8_error(std::string_view bytes);

// "invalid utf-8 sequence of {n} bytes from index {i}" or "incomplete utf-8 byte sequence from index {i}".
std::string utf8_error_text(const Utf8Error& error);

}  // namespace lark
