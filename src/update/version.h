#pragma once
// Version numbers as the update record publishes them: one to three dot-separated numbers, an
// optional pre-release part after "-", and build metadata after "+" that plays no part.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lark {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::optional<std::string> pre;
};

// Empty when the text is not a readable version.
std::optional<Version> parse_version(std::string_view text);

// Release precedence: numbers first, then a pre-release is less than its release.
std::strong_ordering compare_versions(const Version& a, const Version& b);

// ASCII letters, digits and ".-+_" of the text, in order, at most 32 of them.
std::string clean_version_text(std::string_view text);

}  // namespace lark
