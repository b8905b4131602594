#include "hotspot/script_answers.h"

#include <gtest/gtest.h>

namespace lark {
namespace {

std::string outcome_text(const Status& status) { return status ? "(success)" : status.error().text(); }

TEST(HotspotAnswers, ReadListAnswers) {
    struct Case {
        const char* answer;
        const char* items;  // the list as a JSON array, or nullptr for the unreadable text
    };
    const Case cases[] = {
        {"", "[]"},
        {"  \r\n ", "[]"},
        {"null", "[]"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF[1,2]", "[1,2]"},
        {" \n\xEF\xBB\xBF {\"a\":1} \n", "[{\"a\":1}]"},
        {"{}", "[{}]"},
        {"[]", "[]"},
        {"\"x\"", "[\"x\"]"},
        {"[1] x", nullptr},
        {"[1", nullptr},
        {"not json", nullptr},
    };
    for (const Case& c : cases) {
        auto items = parse_powershell_json(c.answer);
        if (!c.items) {
            ASSERT_FALSE(items) << c.answer;
            EXPECT_EQ(items.error(), "Windows gave an answer this app could not read.");
            continue;
        }
        ASSERT_TRUE(items) << c.answer;
        EXPECT_EQ(Json(*items), Json::parse(c.items)) << c.answer;
    }
}

TEST(HotspotAnswers, ReadScriptResults) {
    struct Case {
        const char* value;
        const char* script_error;   // nullptr: success
        const char* hotspot_error;  // nullptr: success
    };
    const std::string no_wifi(no_wifi_text);
    const Case cases[] = {
        {R"({"ok":true})", nullptr, nullptr},
        {R"({"ok":true,"error":"ignored"})", nullptr, nullptr},
        {R"({"ok":false})", "Windows refused the change.", "Windows refused the change."},
        {R"({"ok":"true"})", "Windows refused the change.", "Windows refused the change."},
        {R"({"ok":false,"error":null})", "Windows refused the change.", "Windows refused the change."},
        {R"({"ok":false,"error":"nowifi"})", "nowifi", no_wifi.c_str()},
        {R"({"ok":false,"error":"One of the adapters was not found."})", "One of the adapters was not found.",
         "One of the adapters was not found."},
        {R"({"ok":false,"error":""})", "", ""},
        {R"([true])", "Windows refused the change.", "Windows refused the change."},
        {R"(null)", "Windows refused the change.", "Windows refused the change."},
    };
    for (const Case& c : cases) {
        const Json value = Json::parse(c.value);
        const auto script = read_script_result(value);
        const auto hotspot = read_hotspot_result(value);
        if (c.script_error) EXPECT_EQ(outcome_text(script), c.script_error) << c.value;
        else EXPECT_TRUE(script) << c.value;
        if (c.hotspot_error) EXPECT_EQ(outcome_text(hotspot), c.hotspot_error) << c.value;
        else EXPECT_TRUE(hotspot) << c.value;
    }
}

TEST(HotspotAnswers, ReadTetheringAnswers) {
    EXPECT_TRUE(read_tethering_answer(std::string(" {\"ok\":true}\r\n")));
    EXPECT_EQ(read_tethering_answer(std::string("{\"ok\":false,\"error\":\"nowifi\"}")).error(), no_wifi_text);
    EXPECT_EQ(read_tethering_answer(fail("Could not run PowerShell: x")).error(), "Could not run PowerShell: x");
    // Unlike list answers, a byte-order mark is not removed here.
    EXPECT_EQ(read_tethering_answer(std::string("\xEF\xBB\xBF{\"ok\":true}")).error(), unreadable_answer_text);
    EXPECT_EQ(read_tethering_answer(std::string("")).error(), unreadable_answer_text);
    EXPECT_EQ(read_tethering_answer(std::string("{\"ok\":true}{\"ok\":true}")).error(), unreadable_answer_text);
}

}  // namespace
}  // namespace lark
