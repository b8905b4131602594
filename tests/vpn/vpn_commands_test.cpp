#include "vpn/vpn_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/sha256.h"
#include "common/test_files.h"
#include "support/run_program.h"
#include "support/test_app.h"
#include "vpn/tunnel_folder.h"
#include "vpn/tunnel_listing.h"
#include "vpn/vpn_test_support.h"
#include "vpnconf/tunnel_files.h"
#include "vpnconf/tunnel_test_keys.h"
#include "vpnconf/tunnel_text.h"
#include "vpnengine/runner_lock.h"

namespace lark {
namespace {

using namespace lark::testing;

const std::string name_text = "Tunnel names use letters, numbers and _ = + . - only, up to 32 characters.";

std::string error_of(const CommandReply& reply) { return reply ? std::string("(succeeded)") : reply.error().text(); }

class VpnCommands : public ::testing::Test {
protected:
    VpnCommands() : held(*tunnel_folder(app)), folder(held->path()) {
        // What ended runners left is given back to the test's own resolver file; no rule of the
        // machine is looked at.
        vpn.settings.remove_stale_rules = [this] { ++rule_cleanups; };
        vpn.settings.resolver_places = ResolverPlaces{folder.parent_path() / "resolv.conf", std::nullopt};
    }

    void store(const std::string& file_name, const std::string& bytes) {
        write_bytes(join_file_name(folder, file_name), bytes);
    }
    std::string stored(const std::string& file_name) { return read_bytes(join_file_name(folder, file_name)); }
    bool exists(const std::string& file_name) {
        struct stat info {};
        return ::lstat(join_file_name(folder, file_name).c_str(), &info) == 0;
    }

    std::vector<std::string> status_names() {
        std::vector<std::string> names;
        const Json status = *vpn_status(app, vpn);
        for (const Json& tunnel : status["tunnels"]) names.push_back(tunnel["name"]);
        return names;
    }
    std::vector<std::string> sync_names() {
        std::vector<std::string> names;
        const Json list = *vpn_sync_list(app);
        for (const Json& entry : list) names.push_back(entry["name"]);
        return names;
    }
    // Marks the tunnel as running: its life lock held (here by this process) until the result goes.
    UniqueFd mark_running(const std::string& name) {
        const UniqueFd held(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        auto lock = take_runner_lock(held.get(), name);
        EXPECT_TRUE(lock) << lock.error();
        return lock ? std::move(*lock) : UniqueFd();
    }

    TestApp app;
    std::shared_ptr<const HeldFolder> held;
    std::filesystem::path folder;
    VpnState vpn;
    int rule_cleanups = 0;
};

TEST_F(VpnCommands, AnEmptyFolderIsCreatedPrivateAndListsNothing) {
    TestApp fresh;
    const auto status = vpn_status(fresh, vpn);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->dump(), R"({"installed":true,"tunnels":[]})");
    EXPECT_EQ(vpn_sync_list(fresh)->dump(), "[]");
    EXPECT_EQ(permission_bits(fresh.data_folder() / "vpn"), 0700);
    EXPECT_EQ(permission_bits(fresh.data_folder()), 0700);

    TestApp unknown;
    unknown.make_data_folder_unknown();
    EXPECT_EQ(error_of(vpn_status(unknown, vpn)), "unknown path");
    EXPECT_EQ(error_of(vpn_sync_list(unknown)), "unknown path");
    EXPECT_EQ(error_of(vpn_sync_read(unknown, "home")), "unknown path");
    EXPECT_EQ(error_of(vpn_sync_read(unknown, "con")), name_text);
}

TEST_F(VpnCommands, StatusAndSyncListTheirOwnOrdersAndSkipWhatIsNoTunnel) {
    const std::string text = tunnel_with("", "");
    for (const std::string name : {"b", "a", "A", "a.b", "a-1", "B"}) store(name + ".conf", text);
    store("x.CONF", text);
    store("con.conf", text);
    store(".conf", text);
    store("has space.conf", text);
    store(std::string(33, 'n') + ".conf", text);
    store("\xFF.conf", text);
    store("notutf8.conf", "[Interface]\n# \xFF\n");
    store("damaged.conf", "\xEF\xBB\xBF" + text);
    std::filesystem::create_directory(join_file_name(folder, "folder.conf"));

    // vpn_status: lower-cased names, stable, so A and a (and B and b) keep the listing's order.
    std::vector<std::string> listed;
    const auto entries = list_tunnel_files(*held);
    for (const auto& entry : *entries) listed.push_back(entry.name);
    const auto first_of = [&](const std::string& x, const std::string& y) {
        return std::find(listed.begin(), listed.end(), x) < std::find(listed.begin(), listed.end(), y) ? x : y;
    };
    const std::string a_first = first_of("A", "a");
    const std::string b_first = first_of("B", "b");
    EXPECT_EQ(status_names(), (std::vector<std::string>{a_first, a_first == "A" ? "a" : "A", "a-1", "a.b", b_first,
                                                        b_first == "B" ? "b" : "B"}));
    // vpn_sync_list: plain byte order; damaged texts are listed, text that is not UTF-8 is not.
    EXPECT_EQ(sync_names(), (std::vector<std::string>{"A", "B", "a", "a-1", "a.b", "b", "damaged"}));
    EXPECT_EQ(error_of(vpn_sync_read(app, "notutf8")), "That tunnel no longer exists.");
    EXPECT_EQ(*vpn_sync_read(app, "damaged"), Json("\xEF\xBB\xBF" + text));
    EXPECT_EQ(error_of(vpn_sync_read(app, std::string(33, 'n'))), name_text);
}

TEST_F(VpnCommands, SyncListHashIsTheStartOfSha256sumAndModifiedIsTheFileTime) {
    store("home.conf", tunnel_with("DNS = 1.1.1.1", ""));
    store("empty.conf", "");
    store("old.conf", "old");
    const struct timespec home_time[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
    ::utimensat(AT_FDCWD, join_file_name(folder, "home.conf").c_str(), home_time, 0);
    const struct timespec old_time[2] = {{-100000, 0}, {-100000, 0}};
    ::utimensat(AT_FDCWD, join_file_name(folder, "old.conf").c_str(), old_time, 0);

    const Json list = *vpn_sync_list(app);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["name"], "empty");
    EXPECT_EQ(list[0]["hash"], "e3b0c44298fc1c149afbf4c8996fb924");
    EXPECT_EQ(list[1].dump().find(R"({"name":"home","hash":")"), 0u);
    EXPECT_EQ(list[1]["modified"], 1700000000123);
    EXPECT_EQ(list[2]["modified"], 0);
    for (const Json& entry : list) {
        const auto sum =
            run_program("/usr/bin/sha256sum", {join_file_name(folder, entry["name"].get<std::string>() + ".conf")});
        ASSERT_EQ(sum.exit_code, 0);
        EXPECT_EQ(entry["hash"], sum.output.substr(0, 32));
    }
}

TEST_F(VpnCommands, ImportStoresTheFixedRenderingPrivately) {
    const std::string text = "# my tunnel\n[interface]\nprivatekey=" + private_key_1 +
                             "\naddress = 10.0.0.2/32\n[peer]\npublickey = " + public_key_2 + " # server\n";
    EXPECT_EQ(*vpn_import(app, "home", text), Json(nullptr));
    const std::string rendering = write_tunnel_text(*parse_tunnel_text(text));
    EXPECT_EQ(stored("home.conf"), rendering);
    EXPECT_EQ(*vpn_sync_read(app, "home"), Json(rendering));
    EXPECT_EQ(permission_bits(join_file_name(folder, "home.conf")), 0600);
    EXPECT_FALSE(exists("home.conf.tmp"));

    EXPECT_EQ(error_of(vpn_import(app, "home", text)),
              "A tunnel named home already exists. Delete it first or choose another name.");
    store("broken.conf", "nonsense");
    EXPECT_EQ(error_of(vpn_import(app, "broken", text)),
              "A tunnel named broken already exists. Delete it first or choose another name.");
    EXPECT_EQ(error_of(vpn_import(app, "aux", text)), name_text);
    EXPECT_EQ(error_of(vpn_import(app, "new", "[Interface]\nMTU = 1\n")),
              "Line 2: MTU must be a number from 576 to 9000.");
    EXPECT_EQ(error_of(vpn_import(app, "new", std::string(16385, '#'))),
              "That file is too large to be a WireGuard tunnel.");
    EXPECT_FALSE(exists("new.conf"));
}

TEST_F(VpnCommands, ReadHidesEveryKeyAndUpdatePutsThemBack) {
    const std::string text = "[Interface]\nPrivateKey = " + private_key_1 +
                             "\nAddress = 10.0.0.2/32\n\n[Peer]\nPublicKey = " + public_key_2 +
                             "\nPresharedKey = " + preshared_key_1 + "\nAllowedIPs = 0.0.0.0/0\n\n[Peer]\n" +
                             "PublicKey = " + public_key_3 + "\nEndpoint = vpn.example.com:51820\n";
    ASSERT_TRUE(vpn_import(app, "home", text));
    const Json shown = *vpn_read(app, "home");
    const std::string expected =
        "[Interface]\nPrivateKey = <unchanged>\nAddress = 10.0.0.2/32\n\n[Peer]\nPublicKey = " + public_key_2 +
        "\nPresharedKey = <unchanged>\nAllowedIPs = 0.0.0.0/0\n\n[Peer]\nPublicKey = " + public_key_3 +
        "\nEndpoint = vpn.example.com:51820\n";
    EXPECT_EQ(shown, Json(expected));

    ASSERT_EQ(*vpn_update(app, "home", shown.get<std::string>()), Json(nullptr));
    EXPECT_EQ(stored("home.conf"), text);
    EXPECT_EQ(permission_bits(join_file_name(folder, "home.conf")), 0600);

    std::string edited = shown.get<std::string>();
    edited.replace(edited.find("vpn.example.com"), 15, "other.example");
    edited += "PersistentKeepalive = 25\n";
    ASSERT_TRUE(vpn_update(app, "home", edited));
    const auto updated = parse_tunnel_text(stored("home.conf"));
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->private_key, private_key_1);
    EXPECT_EQ(updated->peers[0].preshared_key, preshared_key_1);
    EXPECT_EQ(updated->peers[1].endpoint, "other.example:51820");
    EXPECT_EQ(updated->peers[1].persistent_keepalive, 25);

    EXPECT_EQ(error_of(vpn_read(app, "missing")), "That tunnel no longer exists.");
    EXPECT_EQ(error_of(vpn_update(app, "missing", edited)), "That tunnel no longer exists.");
    // The size comes before the file: a missing tunnel with a large text gets the size text.
    EXPECT_EQ(error_of(vpn_update(app, "missing", std::string(16385, '#'))),
              "That text is too large to be a WireGuard tunnel.");
    EXPECT_EQ(error_of(vpn_update(app, "home", "[Interface]\nPrivateKey = <unchanged>\nAddress = x\n")),
              "Line 3: Address has an address that is not valid: x");
    EXPECT_EQ(error_of(vpn_update(app, "nul.x", edited)), name_text);
}

TEST_F(VpnCommands, ARunningTunnelCannotBeChangedButCanBeReadAndListed) {
    ASSERT_TRUE(vpn_import(app, "home", tunnel_with("", "")));
    const UniqueFd running = mark_running("home");
    EXPECT_EQ(error_of(vpn_update(app, "home", std::string(16385, '#'))), "Turn the tunnel off before editing it.");
    EXPECT_EQ(error_of(vpn_delete(app, "home")), "Turn the tunnel off before deleting it.");
    EXPECT_EQ(error_of(vpn_set_option(app, "home", true)), "Turn the tunnel off before changing this setting.");
    EXPECT_EQ(error_of(vpn_sync_write(app, "home", tunnel_with("", ""))), "home is on. Turn it off, then sync again.");
    EXPECT_TRUE(vpn_read(app, "home"));
    EXPECT_TRUE(vpn_sync_read(app, "home"));
    EXPECT_EQ((*vpn_status(app, vpn))["tunnels"][0]["active"], true);
    EXPECT_EQ((*vpn_status(app, vpn))["tunnels"][0]["dnsNote"], nullptr);
    // The runner's note (why DNS could not be set) reaches the view while it runs.
    write_runner_note(running.get(), "DNS could not be set: no right to change /etc/resolv.conf");
    EXPECT_EQ((*vpn_status(app, vpn))["tunnels"][0]["dnsNote"],
              "DNS could not be set: no right to change /etc/resolv.conf");
    EXPECT_TRUE(vpn_import(app, "copy", tunnel_with("", "")));

    // A stale state file does not keep a missing tunnel alive.
    EXPECT_EQ(error_of(vpn_set_option(app, "ghost", true)), "That tunnel no longer exists.");
    const UniqueFd ghost = mark_running("ghost");
    EXPECT_EQ(error_of(vpn_set_option(app, "ghost", true)), "That tunnel no longer exists.");
}

TEST_F(VpnCommands, StatusSummarisesEachTunnelWithoutItsSecrets) {
    const std::string text =
        "[Interface]\nPrivateKey = " + private_key_1 +
        "\nAddress = 10.0.0.2/32, fd00::2/128\nDNS = 1.1.1.1\nMTU = 1280\nListenPort = 51000\n\n[Peer]\n"
        "PublicKey = " +
        public_key_2 + "\nPresharedKey = " + preshared_key_1 +
        "\nAllowedIPs = 10.0.0.0/8, ::/0\nEndpoint = fe80::1:51820\nPersistentKeepalive = 25\n\n"
        "[Peer]\nPublicKey = " +
        public_key_3 + "\n";
    store("home.conf", text);
    store("home.options", "{\"killswitch\":true}\n");
    store("halves.conf",
          tunnel_with("", "AllowedIPs = 128.0.0.0/1").replace(tunnel_with("", "").find("0.0.0.0/0"), 9, "0.0.0.0/1"));
    const Json status = *vpn_status(app, vpn);
    EXPECT_EQ(
        status["tunnels"][1].dump(),
        R"({"name":"home","active":false,"publicKey":")" + public_key_1 +
            R"(","addresses":["10.0.0.2/32","fd00::2/128"],"dns":["1.1.1.1"],"dnsNote":null,"mtu":1280,)"
            R"("listenPort":51000,)"
            R"("fullTunnel":true,"killswitch":true,"peers":[{"publicKey":")" +
            public_key_2 +
            R"(","hasPresharedKey":true,"allowedIps":["10.0.0.0/8","::/0"],"endpoint":"[fe80::1]:51820","keepalive":25},)"
            R"({"publicKey":")" +
            public_key_3 + R"(","hasPresharedKey":false,"allowedIps":[],"endpoint":null,"keepalive":null}]})");
    EXPECT_EQ(status["tunnels"][0]["name"], "halves");
    EXPECT_EQ(status["tunnels"][0]["fullTunnel"], false);
    EXPECT_EQ(status["tunnels"][0]["killswitch"], false);
    EXPECT_EQ(status["tunnels"][0]["mtu"], nullptr);
    EXPECT_EQ(status.dump().find(private_key_1), std::string::npos);
    EXPECT_EQ(status.dump().find(preshared_key_1), std::string::npos);
}

TEST_F(VpnCommands, DeleteRemovesTheSideFilesThenTheTunnelAndWritesNoTombstone) {
    ASSERT_TRUE(vpn_import(app, "home", tunnel_with("", "")));
    for (const std::string extension : {"state", "stop", "log", "options", "lock"}) store("home." + extension, "x");
    store("homer.conf", tunnel_with("", ""));
    EXPECT_EQ(*vpn_delete(app, "home"), Json(nullptr));
    for (const std::string extension : {"conf", "state", "stop", "log", "options", "lock"})
        EXPECT_FALSE(exists("home." + extension));
    EXPECT_TRUE(exists("homer.conf"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(app.data_folder()), {}), 1);  // only "vpn"

    store("gone.log", "x");
    EXPECT_EQ(error_of(vpn_delete(app, "gone")), "No such file or directory (os error 2)");
    EXPECT_FALSE(exists("gone.log"));
    EXPECT_EQ(error_of(vpn_delete(app, "")), name_text);
}

TEST_F(VpnCommands, LogAnswersTheLastLinesOfTheLastBytes) {
    EXPECT_EQ(*vpn_log(app, "home"), Json(""));
    std::string lines;
    for (int i = 1; i <= 300; ++i) lines += "line " + std::to_string(i) + "\r\n";
    store("home.log", lines);
    std::string expected;
    for (int i = 101; i <= 300; ++i) expected += (i > 101 ? "\n" : "") + ("line " + std::to_string(i));
    EXPECT_EQ(*vpn_log(app, "home"), Json(expected));

    // 200 KB: only the last 65,536 bytes are read, and a character cut after any of its bytes
    // becomes one U+FFFD.
    const std::size_t size = 200 * 1024;
    for (const auto& [character, kept] : std::vector<std::pair<std::string, std::size_t>>{
             {"\xE2\x82\xAC", 1}, {"\xE2\x82\xAC", 2}, {"\xF0\x9F\x98\x80", 3}}) {
        std::string big(size - 65536 - (character.size() - kept), 'h');
        big.back() = '\n';
        big += character;  // the tail starts with the last `kept` bytes of this character
        big += std::string(size - big.size() - 300 - 1, 'y') + "\n";
        for (int i = 0; i < 3; ++i) big += std::string(99, 'z') + "\n";
        ASSERT_EQ(big.size(), size);
        store("big.log", big);
        const std::string tail = *vpn_log(app, "big");
        EXPECT_EQ(tail.substr(0, 4), "\xEF\xBF\xBDy") << kept;
        EXPECT_TRUE(tail.ends_with(std::string(99, 'z')));
    }

    std::string many;
    for (int i = 0; i < 30000; ++i) many += "a\n";
    store("many.log", many);
    const std::string many_tail = *vpn_log(app, "many");
    EXPECT_EQ(std::count(many_tail.begin(), many_tail.end(), '\n'), 199);
    EXPECT_EQ(error_of(vpn_log(app, "lpt1")), name_text);
}

TEST_F(VpnCommands, SetOptionWritesTheCompactLinePrivatelyThroughATemporaryFile) {
    ASSERT_TRUE(vpn_import(app, "home", tunnel_with("", "")));
    EXPECT_EQ(*vpn_set_option(app, "home", true), Json(nullptr));
    EXPECT_EQ(stored("home.options"), "{\"killswitch\":true}\n");
    EXPECT_EQ(permission_bits(join_file_name(folder, "home.options")), 0600);
    EXPECT_FALSE(exists("home.options.tmp"));
    EXPECT_EQ((*vpn_status(app, vpn))["tunnels"][0]["killswitch"], true);
    EXPECT_TRUE(vpn_set_option(app, "home", false));
    EXPECT_EQ(stored("home.options"), "{\"killswitch\":false}\n");
    EXPECT_EQ((*vpn_status(app, vpn))["tunnels"][0]["killswitch"], false);
    for (const std::string text : {"{\"killswitch\":1}", "{\"killswitch\":true", "[true]", "true"}) {
        store("home.options", text);
        EXPECT_EQ((*vpn_status(app, vpn))["tunnels"][0]["killswitch"], false) << text;
    }
}

TEST_F(VpnCommands, SyncWriteStoresTheTextAsReceived) {
    const std::string text = "# from the account\n" + tunnel_with("", "");
    EXPECT_EQ(*vpn_sync_write(app, "home", text), Json(nullptr));
    EXPECT_EQ(stored("home.conf"), text);
    EXPECT_EQ(permission_bits(join_file_name(folder, "home.conf")), 0600);
    EXPECT_EQ((*vpn_sync_list(app))[0]["hash"], sha256_hex(text).substr(0, 32));
    EXPECT_EQ(*vpn_sync_read(app, "home"), Json(text));
    store("home.options", "{\"killswitch\":true}\n");
    EXPECT_TRUE(vpn_sync_write(app, "home", tunnel_with("DNS = 1.1.1.1", "")));
    EXPECT_EQ(stored("home.options"), "{\"killswitch\":true}\n");

    EXPECT_EQ(error_of(vpn_sync_write(app, "home", std::string(16385, '#'))), "That synced tunnel is too large.");
    EXPECT_EQ(error_of(vpn_sync_write(app, "home", "[Peer]\n")),
              "The file needs an [Interface] section with a PrivateKey.");
    EXPECT_EQ(error_of(vpn_sync_write(app, "a b", text)), name_text);
    EXPECT_EQ(stored("home.conf"), tunnel_with("DNS = 1.1.1.1", ""));
}

// A file larger than any tunnel text, here a sparse one of 2 GiB, is refused by its size before it
// is read: the status and the sync list leave it out as they leave out a file that does not
// parse, and the commands about that tunnel answer with the parser's size text.
TEST_F(VpnCommands, ATunnelFileTooLargeIsRefusedByItsSizeUnread) {
    ASSERT_TRUE(vpn_import(app, "home", tunnel_with("", "")));
    const auto make_sparse = [&](const std::string& file_name) {
        const UniqueFd file(::open(join_file_name(folder, file_name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(file);
        ASSERT_EQ(::ftruncate(file.get(), off_t{2} << 30), 0);
    };
    make_sparse("huge.conf");
    make_sparse("home.options");
    EXPECT_EQ(status_names(), std::vector<std::string>{"home"});
    EXPECT_EQ(sync_names(), std::vector<std::string>{"home"});
    EXPECT_EQ((*vpn_status(app, vpn))["tunnels"][0]["killswitch"], false);
    const std::string too_large = "That file is too large to be a WireGuard tunnel.";
    EXPECT_EQ(error_of(vpn_read(app, "huge")), too_large);
    EXPECT_EQ(error_of(vpn_update(app, "huge", tunnel_with("", ""))), too_large);
    EXPECT_EQ(error_of(vpn_sync_read(app, "huge")), too_large);
    // One byte over is refused the same way; the largest tunnel text is not.
    store("over.conf", tunnel_with("", "") + std::string(16385 - tunnel_with("", "").size(), '#'));
    EXPECT_EQ(error_of(vpn_read(app, "over")), too_large);
    EXPECT_EQ(error_of(vpn_sync_read(app, "over")), too_large);
    store("over.conf", tunnel_with("", "") + std::string(16384 - tunnel_with("", "").size(), '#'));
    EXPECT_TRUE(vpn_read(app, "over"));
    EXPECT_TRUE(vpn_sync_read(app, "over"));
}

// A runner that ended without its stop sequence (killed, out of memory) leaves the resolver file
// with its tunnel's servers, the record of the way back and its state line. The next status read
// gives them back, and removes the rules of adapters that are gone; never while a runner holds the
// tunnel's lock, nor while a change of this window may be starting one.
TEST_F(VpnCommands, StatusGivesBackWhatARunnerThatEndedUnseenLeft) {
    ASSERT_TRUE(vpn_import(app, "home", tunnel_with("DNS = 10.0.0.1", "")));
    const std::filesystem::path resolver = vpn.settings.resolver_places->file;
    const std::string original = "nameserver 192.0.2.53\n";
    const std::string written = "# tunnel home\nnameserver 10.0.0.1\n";
    write_bytes(resolver, written);
    struct stat info {};
    ASSERT_EQ(::stat(resolver.c_str(), &info), 0);
    Json record = Json::object();
    record["device"] = static_cast<std::uint64_t>(info.st_dev);
    record["inode"] = static_cast<std::uint64_t>(info.st_ino);
    record["original"] = original;
    record["written"] = written;
    store("home.resolv", record.dump());
    store("home.state", "up 4242");

    const auto untouched = [&] {
        return read_bytes(resolver) == written && exists("home.resolv") && exists("home.state") && rule_cleanups == 0;
    };
    {
        const UniqueFd running = mark_running("home");
        EXPECT_EQ((*vpn_status(app, vpn))["tunnels"][0]["active"], true);
        EXPECT_TRUE(untouched());
    }
    (*vpn.job->lock())->running = true;
    EXPECT_EQ((*vpn_status(app, vpn))["tunnels"][0]["active"], false);
    EXPECT_TRUE(untouched());
    (*vpn.job->lock())->running = false;

    EXPECT_EQ((*vpn_status(app, vpn))["tunnels"][0]["active"], false);
    EXPECT_EQ(read_bytes(resolver), original);
    EXPECT_FALSE(exists("home.resolv"));
    EXPECT_FALSE(exists("home.state"));
    EXPECT_EQ(rule_cleanups, 1);
    // Nothing is left, so the next reads do nothing more.
    EXPECT_TRUE(vpn_status(app, vpn));
    EXPECT_EQ(rule_cleanups, 1);

    // A runner's error line is its answer to the job that started it: it stays for that job.
    store("home.state", "error Could not create the network adapter: busy");
    EXPECT_TRUE(vpn_status(app, vpn));
    EXPECT_EQ(stored("home.state"), "error Could not create the network adapter: busy");
    EXPECT_EQ(rule_cleanups, 1);
}

}  // namespace
}  // namespace lark
