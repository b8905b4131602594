#pragma once
// What the server accepts as a username, an e-mail address and a password.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lark::server {

inline constexpr std::string_view username_rule_text =
    "Username: 3 to 24 letters, numbers, dots, dashes or underscores. Usernames are unique.";
inline constexpr std::string_view email_rule_text = "Enter a valid email address.";
inline constexpr std::string_view short_password_text = "The password needs at least 8 characters.";
inline constexpr std::string_view long_password_text = "The password can have at most 1024 characters.";

// 3 to 24 characters, each an ASCII letter, digit, ".", "_" or "-".
bool is_valid_username(std::string_view name);

// The form that decides uniqueness: ASCII letters in lower case.
std::string name_key(std::string_view text);

// One "@" with text on both sides, at most 254 bytes, no blanks or control characters (the
// address goes into a mail header).
bool is_valid_email(std::string_view address);

// The refusal text for a password, or nothing when it will do. Length counts characters.
std::optional<std::string_view> password_problem(std::string_view password);

// How long the answer to a wrong password is held back, given the account's wrong passwords in
// the window with this one: nothing for the first half of the limit, then first_hold_ms,
// doubling with each further one up to 16 times first_hold_ms. A user who mistypes a few times
// never waits; a guesser slows down well before the lock-out.
std::int64_t wrong_password_hold_ms(int failures, int limit, std::int64_t first_hold_ms);

}  // namespace lark::server
