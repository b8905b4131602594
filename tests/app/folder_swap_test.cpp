// The data folder, the tunnel folder and the hotspot folder replaced by a link after start-up:
// every command that writes, renames or removes refuses, says why, and touches nothing outside
// the folder it opened at start-up.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "common/json.h"
#include "common/test_files.h"
#include "support/https_test_environment.h"
#include "support/test_app.h"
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

}  // namespace
}  // namespace lark
