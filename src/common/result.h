#pragma once
// Errors are values: a function that can fail returns its value or one error text,
// the exact text the user sees.
#include <expected>
#include <string>
#include <utility>

namespace lark {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
    return std::unexpected<std::string>(std::move(text));
}

}  // namespace lark

#define LARK_CONCAT_INNER(a, b) a##b
#define LARK_CONCAT(a, b) LARK_CONCAT_INNER(a, b)

// LARK_TRY(auto name, expr): evaluates expr (a Result); on error returns the error from the
// enclosing function, otherwise binds the value.
#define LARK_TRY(decl, expr)                                                         \
    auto LARK_CONCAT(lark_try_, __LINE__) = (expr);                                  \
    if (!LARK_CONCAT(lark_try_, __LINE__))                                           \
        return ::lark::fail(std::move(LARK_CONCAT(lark_try_, __LINE__)).error());    \
    decl = std::move(*LARK_CONCAT(lark_try_, __LINE__))

// LARK_CHECK(expr): for a Status; returns its error from the enclosing function.
#define LARK_CHECK(expr)                                                             \
    do {                                                                             \
        auto lark_check_result = (expr);                                             \
        if (!lark_check_result) return ::lark::fail(std::move(lark_check_result).error()); \
    } while (0)
