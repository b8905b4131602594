#include "hotspot/hotspot_status.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/test_files.h"
#include "hotspot/saved_files.h"
#include "hotspot/stand_in_windows.h"
#include "support/test_app.h"

namespace lark {
namespace {

using testing::plain_answer;
using testing::read_bytes;
using testing::write_bytes;

const char* const no_wifi_sentence =
    "This PC has no Wi-Fi adapter, so Windows cannot host a hotspot. You can still share internet over Ethernet "
    "with Sharing / Bridge.";

class HotspotStatusCommands : public ::testing::Test {
protected:
    HotspotStatusCommands() { caller.states.hotspot.settings.runners = windows.settings(); }
    std::filesystem::path folder() const { return caller.app.data_folder() / "hotspot"; }
    void save(const std::string& text) {
        std::filesystem::create_directories(folder());
        write_bytes(folder() / "hotspot.json", text);
    }
    Json status_answer(const std::string& answer) {
        windows.answer("status", {plain_answer(answer)});
        auto reply = caller.reply("hotspot_status");
        EXPECT_TRUE(reply) << reply.error();
        return reply.value_or(Json());
    }

    testing::StandInWindows windows;
    testing::CommandCaller caller;
};

TEST_F(HotspotStatusCommands, StatusWithoutWifi) {
    const Json reply =
        status_answer(R"({"wifi":false,"state":"unavailable","clients":0,"note":"","ssid":"","pass":""})");
    EXPECT_EQ(reply.dump(), std::string(R"({"state":"unavailable","clients":0,"wifiAvailable":false,"ssid":"",)") +
                                R"("hasPassword":false,"message":")" + no_wifi_sentence +
                                R"(","autoShare":true,"publicAdapter":""})");
    EXPECT_FALSE(std::filesystem::exists(folder() / "hotspot.json"));
    ASSERT_EQ(windows.kinds(), std::vector<std::string>{"status"});
}

TEST_F(HotspotStatusCommands, StatusWithoutInternet) {
    const Json reply = status_answer(
        R"({"wifi":true,"state":"off","clients":0,"note":"This PC is not connected to the internet, so there is nothing to share.","ssid":"","pass":""})");
    EXPECT_EQ(reply["state"], "off");
    EXPECT_EQ(reply["wifiAvailable"], true);
    EXPECT_EQ(reply["message"], "This PC is not connected to the internet, so there is nothing to share.");
}

TEST_F(HotspotStatusCommands, StatusReadsOnlyWellFormedValues) {
    struct Case {
        const char* answer;
        Json state;
        Json clients;
        Json message;
    };
    const Case cases[] = {
        {R"({"wifi":true,"state":"on","clients":3,"note":""})", "on", 3, nullptr},
        {R"({"wifi":true,"state":1,"clients":2.0})", "off", 0, nullptr},
        {R"({"wifi":true,"clients":1e1,"note":"n"})", "off", 0, "n"},
        {R"({"wifi":true,"clients":-1})", "off", 0, nullptr},
        {R"({"wifi":true,"clients":"3"})", "off", 0, nullptr},
        {R"({"wifi":true,"clients":4294967296})", "off", 0, nullptr},
        {R"({"wifi":true,"clients":4294967295})", "off", 4294967295u, nullptr},
        {R"({"wifi":"yes","state":"on"})", "on", 0, no_wifi_sentence},
        {R"([1,2])", "off", 0, no_wifi_sentence},
    };
    for (const Case& c : cases) {
        const Json reply = status_answer(c.answer);
        EXPECT_EQ(reply["state"], c.state) << c.answer;
        EXPECT_EQ(reply["clients"], c.clients) << c.answer;
        EXPECT_EQ(reply["message"], c.message) << c.answer;
    }
}

TEST_F(HotspotStatusCommands, StatusFailures) {
    windows.answer("status", {plain_answer(""), plain_answer("\xEF\xBB\xBF{}"), plain_answer("", 1, "Boom\n")});
    EXPECT_EQ(caller.reply("hotspot_status").error(), "Windows gave an answer this app could not read.");
    EXPECT_EQ(caller.reply("hotspot_status").error(), "Windows gave an answer this app could not read.");
    EXPECT_EQ(caller.reply("hotspot_status").error(), "Boom");
    caller.app.make_data_folder_unknown();
    EXPECT_EQ(caller.reply("hotspot_status").error(), "unknown path");
}

TEST_F(HotspotStatusCommands, StatusAdoptsWindowsSettingsWhenNoneAreSaved) {
    save(R"({"ssid":"Mine","password":"","public_adapter":"Ethernet","auto_share":false})");
    const Json reply =
        status_answer(R"({"wifi":true,"state":"off","clients":0,"note":"","ssid":"Windows AP","pass":"windows-pass"})");
    EXPECT_EQ(reply["ssid"], "Windows AP");
    EXPECT_EQ(reply["hasPassword"], true);
    EXPECT_EQ(reply["autoShare"], false);
    EXPECT_EQ(reply["publicAdapter"], "Ethernet");
    EXPECT_EQ(reply.dump().find("windows-pass"), std::string::npos);
    EXPECT_EQ(read_bytes(folder() / "hotspot.json"),
              "{\n  \"ssid\": \"Windows AP\",\n  \"password\": \"windows-pass\",\n  \"public_adapter\": \"Ethernet\",\n"
              "  \"auto_share\": false\n}");
}

TEST_F(HotspotStatusCommands, StatusAdoptsNothingThatFailsTheChecks) {
    const char* answers[] = {
        R"({"wifi":true,"ssid":"Windows AP","pass":"0123456789012345678901234567890123456789012345678901234567890123"})",
        R"({"wifi":true,"ssid":"Windows AP","pass":"caf\u00e9-pass"})",
        R"({"wifi":true,"ssid":"","pass":"windows-pass"})",
        R"({"wifi":true,"ssid":"Windows AP","pass":7})",
    };
    for (const char* answer : answers) {
        const Json reply = status_answer(answer);
        EXPECT_EQ(reply["ssid"], "") << answer;
        EXPECT_EQ(reply["hasPassword"], false) << answer;
    }
    EXPECT_FALSE(std::filesystem::exists(folder() / "hotspot.json"));
}

TEST_F(HotspotStatusCommands, StatusKeepsACompleteSavedPair) {
    save(R"({"ssid":"Mine","password":"my-secret"})");
    const Json reply = status_answer(R"({"wifi":true,"ssid":"Windows AP","pass":"windows-pass"})");
    EXPECT_EQ(reply["ssid"], "Mine");
    EXPECT_EQ(parse_saved(read_bytes(folder() / "hotspot.json"))->password, "my-secret");
}

TEST_F(HotspotStatusCommands, SaveKeepsOrReplacesThePassphrase) {
    EXPECT_EQ(caller.reply("hotspot_save", R"({"ssid":"Home","password":null})").error(),
              "Enter a password of 8 to 63 characters.");
    EXPECT_EQ(caller.reply("hotspot_save", R"({"ssid":"Home"})").error(), "Enter a password of 8 to 63 characters.");
    EXPECT_EQ(caller.reply("hotspot_save", R"({"ssid":"Home","password":null,"state":1})").error(),
              "Enter a password of 8 to 63 characters.");
    EXPECT_FALSE(std::filesystem::exists(folder() / "hotspot.json"));
    ASSERT_TRUE(caller.reply("hotspot_save", R"({"ssid":" Home ","password":"first-pass"})"));
    ASSERT_TRUE(caller.reply("hotspot_prefs", R"({"publicAdapter":"Ethernet","autoShare":false})"));
    ASSERT_TRUE(caller.reply("hotspot_save", R"({"ssid":"Home 2","password":""})"));
    Saved saved = read_saved(HeldFolder::open(folder()).value());
    EXPECT_EQ(saved.ssid, "Home 2");
    EXPECT_EQ(saved.password, "first-pass");
    EXPECT_EQ(saved.public_adapter, "Ethernet");
    EXPECT_FALSE(saved.auto_share);
    ASSERT_TRUE(caller.reply("hotspot_save", R"({"ssid":" Home ","password":"second-pass"})"));
    EXPECT_EQ(read_saved(HeldFolder::open(folder()).value()).password, "second-pass");
    EXPECT_EQ(read_saved(HeldFolder::open(folder()).value()).ssid, " Home ");
    EXPECT_EQ(testing::permission_bits(folder() / "hotspot.json"), 0600);
}

TEST_F(HotspotStatusCommands, SaveRefusesBadValuesWithoutTouchingTheFile) {
    ASSERT_TRUE(caller.reply("hotspot_save", R"({"ssid":"Home","password":"first-pass"})"));
    const std::string before = read_bytes(folder() / "hotspot.json");
    const std::pair<const char*, const char*> cases[] = {
        {R"({"ssid":"","password":"another-pass"})", "The hotspot name must be 1 to 32 characters."},
        {R"({"ssid":"\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac","password":"x"})",
         "The hotspot name must be 1 to 32 characters."},
        {R"({"ssid":"Ho\tme","password":"another-pass"})", "The hotspot name cannot contain control characters."},
        {R"({"ssid":"Home","password":"short"})", "The password must be 8 to 63 characters."},
        {R"({"ssid":"Home","password":"caf\u00e9-secret"})",
         "The password can use letters, numbers, spaces and common symbols only (no accents)."},
        {R"({"ssid":"Home","password":5})",
         "invalid args `password` for command `hotspot_save`: invalid type: integer `5`, expected a string"},
    };
    for (const auto& [arguments, text] : cases) {
        const auto reply = caller.reply("hotspot_save", arguments);
        ASSERT_FALSE(reply) << arguments;
        EXPECT_EQ(reply.error(), text) << arguments;
        EXPECT_EQ(reply.error().find("first-pass"), std::string::npos);
    }
    EXPECT_EQ(read_bytes(folder() / "hotspot.json"), before);
}

TEST_F(HotspotStatusCommands, PrefsCheckTheAdapterNameFirst) {
    EXPECT_EQ(caller.reply("hotspot_prefs", R"({"publicAdapter":"Ether\nnet","autoShare":true})").error(),
              "That adapter name is not valid.");
    EXPECT_FALSE(std::filesystem::exists(folder())) << "refused before the folder is touched";
    ASSERT_TRUE(caller.reply("hotspot_prefs", R"({"publicAdapter":"","autoShare":true})"));
    EXPECT_EQ(read_bytes(folder() / "hotspot.json"),
              "{\n  \"ssid\": \"\",\n  \"password\": \"\",\n  \"public_adapter\": \"\",\n  \"auto_share\": true\n}");
    EXPECT_EQ(testing::permission_bits(folder()), 0700);
}

// A status call that adopts Windows' settings and saves on the main thread, over and over: no
// saved name, passphrase or adapter may get lost, and every file read back is a whole record.
TEST_F(HotspotStatusCommands, SavesAndAdoptionsNeverLoseEachOther) {
    ASSERT_TRUE(caller.reply("hotspot_prefs", R"({"publicAdapter":"Ethernet","autoShare":true})"));
    HotspotState& state = caller.states.hotspot;
    std::atomic<bool> done{false};
    std::jthread adopter([&] {
        while (!done) {
            // What a status call does after Windows answered with a valid pair.
            std::lock_guard<std::mutex> hold(state.saved_file_lock);
            Saved saved = read_saved(HeldFolder::open(folder()).value());
            if (saved.ssid.empty() || saved.password.empty()) {
                saved.ssid = "Windows AP";
                saved.password = "windows-pass";
                (void)write_saved(HeldFolder::open(folder()).value(), saved);
            }
        }
    });
    for (int i = 0; i < 200; ++i) {
        const std::string adapter = "Ethernet " + std::to_string(i);
        ASSERT_TRUE(caller.reply("hotspot_prefs", R"({"publicAdapter":")" + adapter + R"(","autoShare":true})"));
        const auto saved = parse_saved(read_bytes(folder() / "hotspot.json"));
        ASSERT_TRUE(saved) << "a whole record at every moment";
        EXPECT_EQ(saved->public_adapter, adapter);
    }
    done = true;
    adopter.join();
    EXPECT_EQ(read_saved(HeldFolder::open(folder()).value()).password, "windows-pass");
}

TEST_F(HotspotStatusCommands, SharingStatus) {
    struct Case {
        const char* answer;
        const char* pair_file;  // nullptr: none
        const char* reply;
    };
    const Case cases[] = {
        {R"([{"name":"Ethernet","role":"public"},{"name":"Wi-Fi","role":"private"}])", nullptr,
         R"({"on":true,"public":"Ethernet","private":"Wi-Fi","byApp":false})"},
        {R"([{"name":"Ethernet","role":"public"},{"name":"Wi-Fi","role":"private"}])",
         R"({"public":"Ethernet","private":"Wi-Fi","via_hotspot":false})",
         R"({"on":true,"public":"Ethernet","private":"Wi-Fi","byApp":true})"},
        {R"([{"name":"Ethernet","role":"public"},{"name":"Wi-Fi","role":"private"}])",
         R"({"public":"ethernet","private":"Wi-Fi","via_hotspot":true})",
         R"({"on":true,"public":"Ethernet","private":"Wi-Fi","byApp":false})"},
        {R"({"name":"Wi-Fi","role":"private"})", R"({"public":"Ethernet","private":"Wi-Fi"})",
         R"({"on":true,"public":null,"private":"Wi-Fi","byApp":false})"},
        {R"([{"name":"X","role":"other"},{"name":1,"role":"public"}])", nullptr,
         R"({"on":true,"public":null,"private":null,"byApp":false})"},
        {"", nullptr, R"({"on":false,"public":null,"private":null,"byApp":false})"},
        {R"([{"name":"Ethernet","role":"public"},{"name":"Wi-Fi","role":"private"}])", "damaged",
         R"({"on":true,"public":"Ethernet","private":"Wi-Fi","byApp":false})"},
    };
    for (const Case& c : cases) {
        std::filesystem::create_directories(folder());
        if (c.pair_file) write_bytes(folder() / "sharing.json", c.pair_file);
        else std::filesystem::remove(folder() / "sharing.json");
        windows.answer("shares", {plain_answer(c.answer)});
        auto reply = caller.reply("sharing_status");
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ(reply->dump(), c.reply) << c.answer;
    }
}

TEST_F(HotspotStatusCommands, SharingStatusFailures) {
    windows.answer("shares", {plain_answer("x", 0), plain_answer("", 1, "Class not registered")});
    EXPECT_EQ(caller.reply("sharing_status").error(),
              "Could not read the sharing state from Windows. Windows gave an answer this app could not read.");
    EXPECT_EQ(caller.reply("sharing_status").error(),
              "Could not read the sharing state from Windows. Class not registered");
    windows.remove_powershell();
    EXPECT_EQ(caller.reply("sharing_status").error(),
              "Could not read the sharing state from Windows. Could not run PowerShell: No such file or directory (os "
              "error 2)");
}

TEST_F(HotspotStatusCommands, SharingAdaptersInTheirOrder) {
    windows.answer(
        "adapters",
        {plain_answer(
             R"js([{"name":"Wi-Fi","description":"Intel","connected":true,"virtual":false,"ipv4":"192.168.1.5"},
                                    {"name":"Ethernet 2","description":"Realtek","connected":false,"virtual":false},
                                    {"name":"vEthernet (Default Switch)","description":"Hyper-V","connected":true,"virtual":true,"ipv4":"172.20.0.1"},
                                    {"name":"Ethernet","description":"Intel","connected":true,"virtual":false,"ipv4":"10.0.0.2"},
                                    {"name":null}])js"),
         plain_answer(""), plain_answer("[")});
    auto reply = caller.reply("sharing_adapters");
    ASSERT_TRUE(reply) << reply.error();
    std::vector<std::string> order;
    for (const auto& row : *reply) order.push_back(row["name"]);
    EXPECT_EQ(order, (std::vector<std::string>{"Ethernet", "Wi-Fi", "vEthernet (Default Switch)", "Ethernet 2"}));
    EXPECT_EQ((*reply)[3]["ipv4"], nullptr);
    EXPECT_EQ(caller.reply("sharing_adapters").value(), Json::array());
    EXPECT_EQ(caller.reply("sharing_adapters").error(), "Windows gave an answer this app could not read.");
}

}  // namespace
}  // namespace lark
