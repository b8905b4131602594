// The data folder, the tunnel folder, the hotspot folder and the look-up folder replaced by a link
// after start-up: every command that writes, renames or removes refuses, says why, and touches
// nothing outside the folder it opened at start-up; the look-ups go on in the folder they hold.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <map>

#include "app/setup.h"
#include "capture/city_refresh.h"
#include "capture/ip_details.h"
#include "common/json.h"
#include "common/test_files.h"
#include "services/ipdb_folder.h"
#include "support/https_test_certificates.h"
#include "support/https_test_environment.h"
#include "support/https_test_server.h"
#include "support/test_app.h"
#include "support/test_databases.h"
#include "vpnconf/tunnel_test_keys.h"

namespace lark {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::write_bytes;

constexpr uid_t other_user = 65534;

// Every entry below the folder: its kind, mode, owner and, for a file, its bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat info {};
        EXPECT_EQ(::lstat(entry.path().c_str(), &info), 0);
        std::string described = std::to_string(info.st_mode) + " " + std::to_string(info.st_uid);
        if (S_ISREG(info.st_mode)) described += " " + read_bytes(entry.path());
        entries[fs::relative(entry.path(), folder).string()] = described;
    }
    return entries;
}

// A folder of root's that nobody else may read: what a swapped link would point the program at.
fs::path make_victim(const fs::path& root) {
    fs::path victim = root / "victim";
    fs::create_directories(victim / "vpn");
    fs::create_directories(victim / "hotspot");
    write_bytes(victim / "settings.json", "victim's settings");
    write_bytes(victim / "labels.json", "{damaged");
    write_bytes(victim / "vpn" / "home.conf", "victim's tunnel");
    write_bytes(victim / "vpn" / "home.options", "victim's options");
    write_bytes(victim / "vpn" / "home.state", "victim's state");
    write_bytes(victim / "hotspot" / "hotspot.json", "victim's hotspot");
    write_bytes(victim / "hotspot" / "sharing.json", "victim's sharing");
    fs::permissions(victim, fs::perms::owner_all);
    return victim;
}

struct Call {
    const char* name;
    std::string arguments;
};

// Every command that writes, renames or removes under the data folder.
std::vector<Call> writing_calls() {
    const std::string tunnel = Json(testing::tunnel_with("", "")).dump();
    return {
        {"set_settings", R"({"settings":{"updateCheck":false}})"},
        {"save_filters", R"({"filters":[]})"},
        {"save_store", R"({"name":"labels","value":{}})"},
        {"save_store", R"({"name":"cloud-session","value":{"token":"t"}})"},
        {"get_store", R"({"name":"labels"})"},  // a damaged file is moved aside
        {"get_filters", "{}"},
        {"vpn_import", R"({"name":"other","text":)" + tunnel + "}"},
        {"vpn_update", R"({"name":"home","text":)" + tunnel + "}"},
        {"vpn_set_option", R"({"name":"home","killswitch":true})"},
        {"vpn_sync_write", R"({"name":"home","text":)" + tunnel + "}"},
        {"vpn_set", R"({"name":"home","on":false})"},
        {"vpn_delete", R"({"name":"home"})"},
        {"hotspot_save", R"({"ssid":"Attacker","password":"password1"})"},
        {"hotspot_prefs", R"({"publicAdapter":"eth0","autoShare":false})"},
        {"hotspot_stop", "{}"},
        {"sharing_reset", "{}"},
    };
}

bool is_vpn_call(const Call& call) { return std::string_view(call.name).starts_with("vpn_"); }
bool is_hotspot_call(const Call& call) {
    const std::string_view name = call.name;
    return name.starts_with("hotspot_") || name.starts_with("sharing_");
}

// Runs `body` in a child with the other user's identity; true when it returned true there.
template <class Body>
bool as_other_user(Body body) {
    const pid_t child = ::fork();
    if (child == 0) {
        const bool done = ::setgroups(0, nullptr) == 0 && ::setresgid(other_user, other_user, other_user) == 0 &&
                          ::setresuid(other_user, other_user, other_user) == 0 && body();
        ::_exit(done ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(FolderSwap, TheDataFolderSwappedByAnotherUserLeavesEveryFileAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // Root started through sudo by the other user, in a folder of theirs (as with sudo -E).
    testing::ScopedEnvironmentVariable sudo_user("SUDO_UID", std::to_string(other_user));
    testing::CommandCaller caller;
    const fs::path data = caller.app.data_folder();
    const fs::path users_folder = data.parent_path();
    fs::create_directories(users_folder);
    ASSERT_EQ(::chown(users_folder.c_str(), other_user, other_user), 0);
    fs::permissions(caller.app.root(), fs::perms::owner_all | fs::perms::others_exec);
    const fs::path victim = make_victim(caller.app.root());

    // Start-up: the folder is opened and some files are written through it.
    const std::string tunnel = Json(testing::tunnel_with("", "")).dump();
    ASSERT_TRUE(caller.reply("vpn_import", R"({"name":"home","text":)" + tunnel + "}"));
    ASSERT_TRUE(caller.reply("hotspot_save", R"({"ssid":"Home","password":"password1"})"));
    ASSERT_TRUE(caller.reply("set_settings", R"({"settings":{}})"));

    const fs::path moved = users_folder / "moved";
    ASSERT_TRUE(as_other_user(
        [&] { return ::rename(data.c_str(), moved.c_str()) == 0 && ::symlink(victim.c_str(), data.c_str()) == 0; }));
    const auto victim_before = snapshot(victim);
    const auto original_before = snapshot(moved);

    const std::string refused =
        "Larkspan does not use its data folder " + data.string() +
        ": it was moved or replaced while Larkspan was running. Put it back or restart Larkspan.";
    for (const Call& call : writing_calls()) {
        const auto reply = caller.reply(call.name, call.arguments);
        EXPECT_EQ(reply ? "(succeeded)" : reply.error().text(), refused) << call.name << " " << call.arguments;
    }
    EXPECT_EQ(snapshot(victim), victim_before);
    EXPECT_EQ(snapshot(moved), original_before);
}

TEST(FolderSwap, ALinkInPlaceOfTheTunnelOrHotspotFolderIsRefusedByName) {
    testing::CommandCaller caller;
    const fs::path data = caller.app.data_folder();
    const std::string tunnel = Json(testing::tunnel_with("", "")).dump();
    ASSERT_TRUE(caller.reply("vpn_import", R"({"name":"home","text":)" + tunnel + "}"));
    ASSERT_TRUE(caller.reply("hotspot_save", R"({"ssid":"Home","password":"password1"})"));
    const fs::path victim = make_victim(caller.app.root());

    for (const char* folder : {"vpn", "hotspot"}) {
        fs::rename(data / folder, data / (std::string(folder) + ".moved"));
        fs::create_directory_symlink(victim / folder, data / folder);
    }
    const auto victim_before = snapshot(victim);
    const auto moved_before = std::pair(snapshot(data / "vpn.moved"), snapshot(data / "hotspot.moved"));

    const auto link_text = [&](const char* folder) {
        const std::string path = (data / folder).string();
        return "The folder " + path + " cannot be used: " + path + " is a symbolic link.";
    };
    for (const Call& call : writing_calls()) {
        const auto reply = caller.reply(call.name, call.arguments);
        const std::string outcome = reply ? "(succeeded)" : reply.error().text();
        if (is_vpn_call(call)) {
            EXPECT_EQ(outcome, link_text("vpn")) << call.name;
        } else if (is_hotspot_call(call)) {
            EXPECT_EQ(outcome, link_text("hotspot")) << call.name;
        }
    }
    EXPECT_EQ(snapshot(victim), victim_before);
    EXPECT_EQ(std::pair(snapshot(data / "vpn.moved"), snapshot(data / "hotspot.moved")), moved_before);
    // The data folder itself is still ours and still used.
    EXPECT_EQ(read_bytes(data / "settings.json").find("\"updateCheck\": false") != std::string::npos, true);
}

std::string city_database(const std::string& city) {
    return testing::make_database({{"8.8.8.0", 24, testing::city_record(city, "Region")}});
}

void set_modified(const fs::path& file, std::chrono::system_clock::time_point when) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// `ip_details` and the city download neither of which has a reply that could carry a refusal
// (the first never fails, the second reports nothing): after the swap they read and write the
// `ipdb` folder held at start-up, and the folder the link points at stays as it was.
TEST(FolderSwap, TheLookUpsKeepToTheIpdbFolderTheyHoldWhenItOrTheDataFolderIsSwapped) {
    const auto now = std::chrono::system_clock::from_time_t(1'799'143'200);  // 5 January 2027
    for (const bool whole_data_folder : {false, true}) {
        SCOPED_TRACE(whole_data_folder ? "the data folder swapped" : "the ipdb folder swapped");
        testing::TestApp app;
        IpdbFolder ipdb;
        setup_app(app, ipdb, {});
        const fs::path data = app.data_folder();
        testing::write_binary_file(data / "ipdb" / "city.mmdb", city_database("Ours"));
        set_modified(data / "ipdb" / "city.mmdb", now - std::chrono::hours(24 * 45));

        // The link's target: a fresh city database of its own, which must be neither read, aged
        // nor replaced.
        const fs::path victim = app.root() / "victim";
        fs::create_directories(victim / "ipdb");
        testing::write_binary_file(victim / "ipdb" / "city.mmdb", city_database("Victim"));
        set_modified(victim / "ipdb" / "city.mmdb", now);
        const fs::path swapped = whole_data_folder ? data : data / "ipdb";
        const fs::path moved = app.root() / "moved";
        fs::rename(swapped, moved);
        fs::create_directory_symlink(whole_data_folder ? victim : victim / "ipdb", swapped);
        const fs::path original_ipdb = whole_data_folder ? moved / "ipdb" : moved;
        const auto victim_before = snapshot(victim);

        LookupState state;
        const Json details = ip_details(state, ipdb.held().get(), {"8.8.8.8"}).value();
        ASSERT_EQ(details.size(), 1u);
        EXPECT_EQ(details[0]["city"], "Ours");

        testing::HttpsTestServer server;
        server.answer("/free/dbip-city-lite-2027-01.mmdb.gz",
                      testing::text_answer(testing::gzip_bytes(city_database("Downloaded"))));
        CityRefreshSetup setup = city_refresh_setup(ipdb.held(), std::nullopt);
        setup.origin = server.url("");
        setup.client_options.extra_root_pem = testing::https_test_certificates().authority_pem;
        setup.now = [now] { return now; };
        EXPECT_EQ(refresh_city_db(state.city, setup, {}), CityRefreshOutcome::downloaded);
        EXPECT_EQ(testing::read_binary_file(original_ipdb / "city.mmdb"), city_database("Downloaded"));
        EXPECT_FALSE(fs::exists(original_ipdb / "city.part"));
        EXPECT_EQ(snapshot(victim), victim_before);
    }
}

}  // namespace
}  // namespace lark
