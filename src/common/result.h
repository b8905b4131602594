#pragma once
// Errors are values: a function that can fail returns its value or one Error, whose text is the
// exact text the user sees and which keeps the system cause behind it (an errno value or a
// library's code) where there is one, so a caller can map a cause to its own text.
#include <expected>
#include <string>
#include <utility>

namespace lark {

// The text is the error itself: an Error reads, compares and joins as its text.
class Error : public std::string {
public:
    Error() = default;
    Error(std::string text, int cause = 0) : std::string(std::move(text)), cause_(cause) {}
    Error(const char* text) : std::string(text) {}

    const std::string& text() const { return *this; }
    // The errno value or library code behind the text; 0 when there is none.
    int cause() const { return cause_; }

private:
    int cause_ = 0;
};

template <class T>
using Result = std::expected<T, Error>;

using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

inline std::unexpected<Error> fail(std::string text, int cause = 0) {
    return std::unexpected<Error>(Error(std::move(text), cause));
}

inline std::unexpected<Error> fail(const char* text) { return std::unexpected<Error>(Error(text)); }

}  // namespace lark

#define LARK_CONCAT_INNER(a, b) a##b
#define LARK_CONCAT(a, b) LARK_CONCAT_INNER(a, b)

// LARK_TRY(auto name, expr): evaluates expr (a Result, or any std::expected); on error returns
// that error, unchanged, from the enclosing function, otherwise binds the value. `decl` is a
// declaration, which parentheses would break.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define LARK_TRY(decl, expr)                                                         \
    auto LARK_CONCAT(lark_try_, __LINE__) = (expr);                                  \
    if (!LARK_CONCAT(lark_try_, __LINE__))                                           \
        return std::unexpected(std::move(LARK_CONCAT(lark_try_, __LINE__)).error()); \
    decl = std::move(*LARK_CONCAT(lark_try_, __LINE__))
// NOLINTEND(bugprone-macro-parentheses)

// LARK_CHECK(expr): for a Status (or any std::expected whose value is not needed); returns its
// error, unchanged, from the enclosing function.
#define LARK_CHECK(expr)                                                                      \
    do {                                                                                      \
        auto lark_check_result = (expr);                                                      \
        if (!lark_check_result) return std::unexpected(std::move(lark_check_result).error()); \
    } while (0)
