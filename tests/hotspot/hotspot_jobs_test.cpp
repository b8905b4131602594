#include "hotspot/hotspot_jobs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "common/test_files.h"
#include "hotspot/stand_in_windows.h"
#include "support/test_app.h"

namespace lark {
namespace {

using testing::elevated_answer;
using testing::plain_answer;
using testing::read_bytes;
using testing::write_bytes;

const char* const adapters_before =
    R"([{"name":"Ethernet","description":"Intel","connected":true,"virtual":false,"ipv4":"10.0.0.2"},
        {"name":"Wi-Fi","description":"Intel Wireless","connected":true,"virtual":false,"ipv4":"192.168.1.5"}])";
const char* const adapters_with_hotspot =
    R"([{"name":"Ethernet","description":"Intel","connected":true,"virtual":false,"ipv4":"10.0.0.2"},
        {"name":"Wi-Fi","description":"Intel Wireless","connected":true,"virtual":false,"ipv4":"192.168.1.5"},
        {"name":"Local Area Connection* 2","description":"Microsoft Wi-Fi Direct Virtual Adapter #2","connected":true,"virtual":true,"ipv4":"192.168.137.1"}])";
const char* const ok = R"({"ok":true})";

class HotspotJobs : public ::testing::Test {
protected:
    HotspotJobs() {
        auto& settings = caller.states.hotspot.settings;
        settings.runners = windows.settings();
        settings.adapter_search.pause = std::chrono::milliseconds(0);
    }
    ~HotspotJobs() override { caller.states.hotspot.stop(); }

    std::filesystem::path folder() const { return caller.app.data_folder() / "hotspot"; }
    void save(const std::string& text) {
        std::filesystem::create_directories(folder());
        write_bytes(folder() / "hotspot.json", text);
    }
    // Polls hotspot_job until the job has ended, and answers its record.
    Json finished_job() {
        for (int i = 0; i < 60'000; ++i) {
            Json record = caller.reply("hotspot_job").value();
            if (!record["running"].get<bool>()) return record;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "the job did not end";
        return Json();
    }
    Json run(const std::string& command, const std::string& arguments = "{}") {
        auto reply = caller.reply(command, arguments);
        EXPECT_TRUE(reply) << (reply ? "" : reply.error());
        if (reply) {
            EXPECT_EQ(*reply, nullptr);
        }
        return finished_job();
    }
    static Json record(bool running, const char* kind, Json error, Json note, Json warning) {
        Json value = Json::object();
        value["running"] = running;
        value["kind"] = kind;
        value["error"] = std::move(error);
        value["note"] = std::move(note);
        value["warning"] = std::move(warning);
        return value;
    }

    testing::StandInWindows windows;
    testing::CommandCaller caller;
};

TEST_F(HotspotJobs, TheSlotStartsEmpty) {
    EXPECT_EQ(caller.reply("hotspot_job")->dump(),
              R"({"running":false,"kind":"","error":null,"note":null,"warning":null})");
}

TEST_F(HotspotJobs, StartWithoutSharing) {
    save(R"({"ssid":"Home","password":"home-secret","public_adapter":"Ethernet","auto_share":false})");
    windows.answer("start", {plain_answer(ok)});
    EXPECT_EQ(run("hotspot_start"), record(false, "hotspot-start", nullptr, nullptr, nullptr));
    const auto calls = windows.calls();
    ASSERT_EQ(windows.kinds(), std::vector<std::string>{"start"}) << "no adapter list is read";
    EXPECT_EQ(testing::variable(calls[0], "LARK_SSID"), "Home");
    EXPECT_EQ(testing::variable(calls[0], "LARK_PASS"), "home-secret");
    EXPECT_EQ(::getenv("LARK_PASS"), nullptr);
}

TEST_F(HotspotJobs, StartAndShareThroughTheHotspotAdapter) {
    save(R"({"ssid":"Home","password":"home-secret","public_adapter":"Ethernet","auto_share":true})");
    windows.answer("adapters",
                   {plain_answer(adapters_before), plain_answer(adapters_before), plain_answer(adapters_with_hotspot)});
    windows.answer("start", {plain_answer(ok)});
    windows.answer("shares", {plain_answer("[]")});
    windows.answer("enable", {elevated_answer(ok)});
    EXPECT_EQ(
        run("hotspot_start"),
        record(false, "hotspot-start", nullptr,
               "Hotspot started and the internet from Ethernet is shared through Local Area Connection* 2.", nullptr));
    EXPECT_EQ(windows.kinds(),
              (std::vector<std::string>{"adapters", "start", "adapters", "adapters", "shares", "enable"}));
    const auto calls = windows.calls();
    EXPECT_EQ(calls[5]["pairs"]["pubN"], "Ethernet");
    EXPECT_EQ(calls[5]["pairs"]["priN"], "Local Area Connection* 2");
    EXPECT_EQ(calls[5]["result_path"], (folder() / "sharing-result.json").string());
    for (std::size_t i : {0, 2, 3, 4, 5}) {
        EXPECT_FALSE(testing::has_variable(calls[i], "LARK_PASS")) << "call " << i;
        EXPECT_FALSE(testing::has_variable(calls[i], "LARK_SSID")) << "call " << i;
    }
    EXPECT_EQ(
        read_bytes(folder() / "sharing.json"),
        "{\n  \"public\": \"Ethernet\",\n  \"private\": \"Local Area Connection* 2\",\n  \"via_hotspot\": true\n}");
    EXPECT_EQ(testing::permission_bits(folder() / "sharing.json"), 0600);
}

TEST_F(HotspotJobs, StartWhoseAdapterIsNotFound) {
    save(R"({"ssid":"Home","password":"home-secret","public_adapter":"Ethernet"})");
    windows.answer("adapters", {plain_answer(adapters_before)});
    windows.answer("start", {plain_answer(ok)});
    EXPECT_EQ(run("hotspot_start"),
              record(false, "hotspot-start", nullptr, nullptr,
                     "The hotspot is on, but the app could not tell which adapter it created. Pick it as the Private "
                     "adapter and press Share internet."));
    // The snapshot, then fifteen attempts.
    EXPECT_EQ(windows.kinds().size(), 1u + 1u + 15u);
    EXPECT_FALSE(std::filesystem::exists(folder() / "sharing.json"));
}

TEST_F(HotspotJobs, StartWhoseSharingFailsIsStillAStart) {
    save(R"({"ssid":"Home","password":"home-secret","public_adapter":"Ethernet"})");
    // The snapshot cannot be read: every connected adapter but the public one is new.
    windows.answer("adapters", {plain_answer("", 1, "No adapters"), plain_answer(adapters_with_hotspot)});
    windows.answer("start", {plain_answer(ok)});
    windows.answer("shares",
                   {plain_answer("", 1, "Class not registered"), plain_answer(R"([{"name":"X","role":"public"}])")});
    windows.answer("enable",
                   {elevated_answer(R"({"ok":false,"error":"Internet sharing is already on. Press Reset first."})")});
    EXPECT_EQ(run("hotspot_start"),
              record(false, "hotspot-start", nullptr, nullptr,
                     "The hotspot is on, but internet sharing was not set up. Internet sharing is already on. Press "
                     "Reset first."));
    // With a sharing list that says sharing is on, the pair check refuses before any elevation.
    EXPECT_EQ(run("hotspot_start"),
              record(false, "hotspot-start", nullptr, nullptr,
                     "The hotspot is on, but internet sharing was not set up. Internet sharing is already on. Press "
                     "Reset (or turn it off in Windows) before changing adapters."));
    const auto kinds = windows.kinds();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "enable"), 1);
}

TEST_F(HotspotJobs, StartFailures) {
    EXPECT_EQ(caller.reply("hotspot_start").error(), "Save a hotspot name and password first.");
    save(R"({"ssid":"Home","password":"short"})");
    EXPECT_EQ(caller.reply("hotspot_start").error(), "Save a hotspot name and password first.");
    save(R"({"ssid":"Home","password":"home-secret","auto_share":false})");
    windows.answer("start",
                   {plain_answer(R"({"ok":false,"error":"nowifi"})"), plain_answer("\xEF\xBB\xBF{\"ok\":true}"),
                    plain_answer(R"({"ok":false,"error":"Windows could not start the hotspot (WiFiDeviceOff). "})")});
    EXPECT_EQ(run("hotspot_start")["error"],
              "This PC has no Wi-Fi adapter, so Windows cannot host a hotspot. You can still share internet over "
              "Ethernet with Sharing / Bridge.");
    EXPECT_EQ(run("hotspot_start")["error"], "Windows gave an answer this app could not read.");
    EXPECT_EQ(run("hotspot_start")["error"], "Windows could not start the hotspot (WiFiDeviceOff). ");
    windows.remove_powershell();
    EXPECT_EQ(run("hotspot_start")["error"], "Could not run PowerShell: No such file or directory (os error 2)");
}

TEST_F(HotspotJobs, ThePassphraseNeverReachesTheReply) {
    save(R"({"ssid":"Home","password":"home-secret","auto_share":false})");
    windows.answer("start", {Json{{"exit", 1}, {"echo_variable", "LARK_PASS"}}});
    const Json job = run("hotspot_start");
    EXPECT_EQ(job["error"], "Exception setting \"Passphrase\": ********");
    EXPECT_EQ(caller.reply("hotspot_status").error().find("home-secret"), std::string::npos);
}

TEST_F(HotspotJobs, OneJobAtATime) {
    save(R"({"ssid":"Home","password":"home-secret","auto_share":false})");
    windows.answer("stop", {Json{{"hang", true}}});
    ASSERT_TRUE(caller.reply("hotspot_stop"));
    const Json running = caller.reply("hotspot_job").value();
    EXPECT_EQ(running, record(true, "hotspot-stop", nullptr, nullptr, nullptr));
    for (const char* command : {"hotspot_start", "hotspot_stop", "sharing_reset"})
        EXPECT_EQ(caller.reply(command).error(), "Another change is still running. Wait for it to finish.") << command;
    EXPECT_EQ(caller.reply("sharing_apply", R"({"public":"A","private":"B"})").error(),
              "Another change is still running. Wait for it to finish.");
    EXPECT_EQ(caller.reply("hotspot_job").value(), running);
    // The saved values are checked before the slot.
    save(R"({"ssid":"Home","password":""})");
    EXPECT_EQ(caller.reply("hotspot_start").error(), "Save a hotspot name and password first.");
    // Stopping the state ends the hanging PowerShell and the job thread.
    caller.states.hotspot.stop();
    EXPECT_EQ(caller.reply("hotspot_job").value()["running"], false);
    EXPECT_EQ(caller.reply("hotspot_job").value()["error"],
              "Could not run PowerShell: Operation canceled (os error 125)");
}

TEST_F(HotspotJobs, StopTurnsOffTheHotspotsSharingFirst) {
    std::filesystem::create_directories(folder());
    write_bytes(folder() / "sharing.json",
                R"({"public":"Ethernet","private":"Local Area Connection* 2","via_hotspot":true})");
    windows.answer("disable", {elevated_answer(ok)});
    windows.answer("stop", {plain_answer(ok)});
    EXPECT_EQ(run("hotspot_stop"), record(false, "hotspot-stop", nullptr, nullptr, nullptr));
    EXPECT_EQ(windows.kinds(), (std::vector<std::string>{"disable", "stop"}));
    EXPECT_FALSE(std::filesystem::exists(folder() / "sharing.json"));
}

TEST_F(HotspotJobs, StopLeavesOtherSharingAlone) {
    std::filesystem::create_directories(folder());
    for (const char* pair : {R"({"public":"Ethernet","private":"Wi-Fi","via_hotspot":false})", "damaged"}) {
        write_bytes(folder() / "sharing.json", pair);
        windows.answer("stop", {plain_answer(ok)});
        EXPECT_EQ(run("hotspot_stop"), record(false, "hotspot-stop", nullptr, nullptr, nullptr));
        EXPECT_EQ(read_bytes(folder() / "sharing.json"), pair);
    }
    EXPECT_EQ(windows.kinds(), (std::vector<std::string>{"stop", "stop"}));
}

TEST_F(HotspotJobs, StopRunsTheStopScriptWhenSharingCannotBeTurnedOff) {
    std::filesystem::create_directories(folder());
    write_bytes(folder() / "sharing.json", R"(["Ethernet","Local Area Connection* 2",true])");
    windows.answer("disable", {elevated_answer("", 1)});
    windows.answer("stop", {plain_answer(ok),
                            plain_answer(R"({"ok":false,"error":"Windows could not stop the hotspot (Failed). "})")});
    const std::string warning =
        "Internet sharing could not be turned off. Use Disable Sharing. Windows did not give permission. Press Yes "
        "on the Windows prompt and try again.";
    EXPECT_EQ(run("hotspot_stop"), record(false, "hotspot-stop", nullptr, nullptr, warning));
    EXPECT_EQ(run("hotspot_stop"),
              record(false, "hotspot-stop", "Windows could not stop the hotspot (Failed). ", nullptr, warning));
    EXPECT_TRUE(std::filesystem::exists(folder() / "sharing.json"));
}

TEST_F(HotspotJobs, ApplySharesAndRemembersThePair) {
    windows.answer("adapters", {plain_answer(adapters_before)});
    windows.answer("shares", {plain_answer("")});
    windows.answer("enable", {elevated_answer(ok)});
    EXPECT_EQ(run("sharing_apply", R"({"public":"Ethernet","private":"Wi-Fi"})"),
              record(false, "sharing-apply", nullptr, nullptr, nullptr));
    EXPECT_EQ(windows.kinds(), (std::vector<std::string>{"adapters", "shares", "enable"}));
    EXPECT_EQ(read_bytes(folder() / "sharing.json"),
              "{\n  \"public\": \"Ethernet\",\n  \"private\": \"Wi-Fi\",\n  \"via_hotspot\": false\n}");
}

TEST_F(HotspotJobs, ApplyRefusals) {
    const std::pair<const char*, const char*> refused[] = {
        {R"({"public":"","private":""})", "Choose both a public and a private adapter."},
        {R"({"public":"Wi-Fi","private":"Wi-Fi"})", "The public and private adapter must be different."},
        {R"({"public":"Wi-Fi","private":"Eth\nernet"})", "Choose both a public and a private adapter."},
        {R"({"public":"Wi-Fi"})",
         "invalid args `private` for command `sharing_apply`: command sharing_apply missing required key private"},
    };
    for (const auto& [arguments, text] : refused) EXPECT_EQ(caller.reply("sharing_apply", arguments).error(), text);
    EXPECT_EQ(caller.reply("hotspot_job")->dump(),
              R"({"running":false,"kind":"","error":null,"note":null,"warning":null})");

    windows.answer("adapters", {plain_answer(adapters_before)});
    windows.answer("shares", {plain_answer("", 1, "Class not registered"), plain_answer("[]")});
    windows.answer("enable", {elevated_answer(R"({"ok":false})")});
    EXPECT_EQ(run("sharing_apply", R"({"public":"Ethernet","private":"Wi-Fi"})")["error"], "Class not registered");
    EXPECT_EQ(run("sharing_apply", R"({"public":"Gone","private":"Missing"})")["error"],
              "The adapter \"Gone\" was not found. Refresh the list.");
    EXPECT_EQ(run("sharing_apply", R"({"public":"Ethernet","private":"Wi-Fi"})")["error"],
              "Windows refused the change.");
    EXPECT_FALSE(std::filesystem::exists(folder() / "sharing.json"));
}

TEST_F(HotspotJobs, ApplyReportsAPairThatCannotBeWritten) {
    windows.answer("adapters", {plain_answer(adapters_before)});
    windows.answer("shares", {plain_answer("[]")});
    windows.answer("enable", {elevated_answer(ok)});
    std::filesystem::create_directories(folder() / "sharing.json.tmp" / "in the way");
    const Json job = run("sharing_apply", R"({"public":"Ethernet","private":"Wi-Fi"})");
    // The system's own text, with nothing before it; sharing is on all the same.
    EXPECT_EQ(job["error"], "File exists (os error 17)");
    EXPECT_EQ(windows.kinds(), (std::vector<std::string>{"adapters", "shares", "enable"}));
    EXPECT_FALSE(std::filesystem::exists(folder() / "sharing.json"));
}

TEST_F(HotspotJobs, ResetRemovesThePairWhateverItSays) {
    std::filesystem::create_directories(folder());
    write_bytes(folder() / "sharing.json", R"({"public":"A","private":"B","via_hotspot":false})");
    windows.answer("disable", {elevated_answer(R"({"ok":false,"error":"Access denied"})"), elevated_answer(ok)});
    EXPECT_EQ(run("sharing_reset"), record(false, "sharing-reset", "Access denied", nullptr, nullptr));
    EXPECT_TRUE(std::filesystem::exists(folder() / "sharing.json"));
    EXPECT_EQ(run("sharing_reset"), record(false, "sharing-reset", nullptr, nullptr, nullptr));
    EXPECT_FALSE(std::filesystem::exists(folder() / "sharing.json"));
}

TEST_F(HotspotJobs, TheNextClaimClearsTheLastOutcome) {
    windows.answer("disable", {elevated_answer(R"({"ok":false,"error":"Access denied"})")});
    const Json failed = run("sharing_reset");
    EXPECT_EQ(caller.reply("hotspot_job").value(), failed);
    EXPECT_EQ(caller.reply("hotspot_job").value(), failed);
    JobSlot& slot = *caller.states.hotspot.job;
    set_job_messages(slot, "a note", "a warning");
    ASSERT_TRUE(claim_job(slot, "hotspot-stop"));
    EXPECT_EQ(job_record_json(slot), record(true, "hotspot-stop", nullptr, nullptr, nullptr));
    set_job_messages(slot, "a note", std::nullopt);
    finish_job(slot, "hotspot-stop", std::nullopt);
    EXPECT_EQ(job_record_json(slot), record(false, "hotspot-stop", nullptr, "a note", nullptr));
}

TEST_F(HotspotJobs, ALockLeftByAFailedHolderAnswersBusy) {
    caller.states.hotspot.job->mark_poisoned();
    EXPECT_EQ(caller.reply("sharing_reset").error(), "busy");
    EXPECT_EQ(caller.reply("hotspot_job")->dump(),
              R"({"running":false,"kind":"","error":null,"note":null,"warning":null})");
}

TEST_F(HotspotJobs, AJobThreadThatCannotStartLeavesTheSlotFree) {
    caller.states.hotspot.start_thread = [](JobBody) -> std::jthread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    const std::string text = "Could not start the change: Resource temporarily unavailable (os error 11)";
    EXPECT_EQ(caller.reply("sharing_reset").error(), text);
    EXPECT_EQ(caller.reply("hotspot_job").value(), record(false, "sharing-reset", text, nullptr, nullptr));
    caller.states.hotspot.start_thread = [](JobBody body) { return std::jthread(std::move(body)); };
    windows.answer("disable", {elevated_answer(ok)});
    EXPECT_EQ(run("sharing_reset"), record(false, "sharing-reset", nullptr, nullptr, nullptr));
}

TEST_F(HotspotJobs, AJobThatFailsLeavesTheSlotFree) {
    ASSERT_TRUE(launch_job(caller.states.hotspot, "sharing-apply",
                           [](JobSlot&, std::stop_token) -> Status { throw std::runtime_error("out of adapters"); }));
    EXPECT_EQ(finished_job(), record(false, "sharing-apply",
                                     "An unexpected error stopped this action: out of adapters.", nullptr, nullptr));
}

TEST_F(HotspotJobs, NoJobStartsAfterStop) {
    caller.states.hotspot.stop();
    EXPECT_EQ(caller.reply("sharing_reset").error(), "Could not start the change: Operation canceled (os error 125)");
    EXPECT_EQ(caller.reply("hotspot_job").value()["running"], false);
}

TEST_F(HotspotJobs, WithoutPowerShellEveryJobEndsWithAnError) {
    windows.remove_powershell();
    save(R"({"ssid":"Home","password":"home-secret","public_adapter":"Ethernet"})");
    const std::string plain = "Could not run PowerShell: No such file or directory (os error 2)";
    EXPECT_EQ(run("hotspot_start")["error"], plain);
    EXPECT_EQ(run("hotspot_stop")["error"], plain);
    EXPECT_EQ(run("sharing_apply", R"({"public":"Ethernet","private":"Wi-Fi"})")["error"], plain);
    EXPECT_EQ(run("sharing_reset")["error"], "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace lark
