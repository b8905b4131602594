#include "hotspot/hotspot_checks.h"

#include <gtest/gtest.h>

namespace lark {
namespace {

std::string outcome_text(const Status& status) { return status ? "(accepted)" : status.error().text(); }

TEST(HotspotChecks, CheckNames) {
    const std::string length_text = "The hotspot name must be 1 to 32 characters.";
    const std::string control_text = "The hotspot name cannot contain control characters.";
    std::string eleven_three_byte;
    for (int i = 0; i < 11; ++i) eleven_three_byte += "\xE2\x82\xAC";
    const std::pair<std::string, std::string> cases[] = {
        {"Home", "(accepted)"},
        {std::string(32, 'a'), "(accepted)"},
        {std::string(33, 'a'), length_text},
        {"", length_text},
        {eleven_three_byte, length_text},
        {eleven_three_byte.substr(3), "(accepted)"},
        {"Home\tNet", control_text},
        {"Home\x7F", control_text},
        {"Home\xC2\x85", control_text},
        {"Home\xC2\xA0", "(accepted)"},
        {" spaced ", "(accepted)"},
    };
    for (const auto& [name, text] : cases) EXPECT_EQ(outcome_text(check_ssid(name)), text) << name;
}

TEST(HotspotChecks, CheckPassphrases) {
    const std::string length_text = "The password must be 8 to 63 characters.";
    const std::string symbols_text =
        "The password can use letters, numbers, spaces and common symbols only (no accents).";
    const std::pair<std::string, std::string> cases[] = {
        {"12345678", "(accepted)"},          {std::string(63, '~'), "(accepted)"}, {"1234567", length_text},
        {std::string(64, 'a'), length_text}, {"caf\xC3\xA9 1234", symbols_text},   {"tab\there1", symbols_text},
        {"with space!", "(accepted)"},
    };
    for (const auto& [password, text] : cases) EXPECT_EQ(outcome_text(check_password(password)), text) << password;
}

TEST(HotspotChecks, CheckAdapterNames) {
    EXPECT_TRUE(is_valid_adapter_name("Ethernet 2"));
    EXPECT_TRUE(is_valid_adapter_name(std::string(256, 'a')));
    EXPECT_TRUE(is_valid_adapter_name("Local Area Connection* 12"));
    EXPECT_FALSE(is_valid_adapter_name(""));
    EXPECT_FALSE(is_valid_adapter_name(std::string(257, 'a')));
    EXPECT_FALSE(is_valid_adapter_name("Ether\nnet"));
    EXPECT_FALSE(is_valid_adapter_name("Ether\xC2\x9Fnet"));
}

}  // namespace
}  // namespace lark
