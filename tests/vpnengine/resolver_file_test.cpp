// The resolver file taken over and given back, on a file of the test's own in place of the
// system's (the machine's own resolver file is never touched here).
#include "vpnengine/resolver_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/test_files.h"
#include "support/test_app.h"

namespace lark {
namespace {

using testing::read_bytes;
using testing::write_bytes;

const std::string lan_text = "# from DHCP\nnameserver 192.168.1.1\nsearch lan.example\noptions edns0\n";

class ResolverFile : public ::testing::Test {
protected:
    ResolverFile() : folder_path(temporary.path() / "vpn"), resolver(temporary.path() / "resolv.conf") {
        std::filesystem::create_directory(folder_path);
        std::filesystem::permissions(folder_path, std::filesystem::perms::owner_all);
        write_bytes(resolver, lan_text);
        held.emplace(std::move(*HeldFolder::open(folder_path)));
    }

    virtual Result<ResolverTakeover> take_over(const std::string& name = "home") {
        return take_over_resolver_file(held->fd(), name,
                                       {*parse_ip_address("10.0.0.53"), *parse_ip_address("fd00::53")}, resolver);
    }

    // A runner killed while it held the file: it never gives it back.
    void take_over_and_die() {
        const pid_t child = ::fork();
        if (child == 0) {
            auto taken = take_over();
            ::_exit(taken ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    testing::TemporaryFolder temporary;
    std::filesystem::path folder_path;
    std::filesystem::path resolver;
    std::optional<HeldFolder> held;
};

const std::string tunnel_text =
    "# Larkspan tunnel home: the previous file comes back when the tunnel stops.\n"
    "nameserver 10.0.0.53\nnameserver fd00::53\nsearch lan.example\noptions edns0\n";

TEST_F(ResolverFile, TakenForTheTunnelsLifeAndGivenBack) {
    {
        auto taken = take_over();
        ASSERT_TRUE(taken) << taken.error();
        EXPECT_EQ(read_bytes(resolver), tunnel_text);
        EXPECT_TRUE(std::filesystem::exists(folder_path / "home.resolv"));
        // A second tunnel does not take a file that holds the first one's servers.
        const auto second = take_over("work");
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error().text(), resolver.string() + " holds another tunnel's DNS servers already.");
        EXPECT_FALSE(std::filesystem::exists(folder_path / "work.resolv"));
    }
    EXPECT_EQ(read_bytes(resolver), lan_text);
    EXPECT_FALSE(std::filesystem::exists(folder_path / "home.resolv"));
}

TEST_F(ResolverFile, AFileRewrittenMeanwhileStaysAsItWasRewritten) {
    {
        auto taken = take_over();
        ASSERT_TRUE(taken);
        write_bytes(resolver, "nameserver 9.9.9.9\n");  // the network manager, say
    }
    EXPECT_EQ(read_bytes(resolver), "nameserver 9.9.9.9\n");
    EXPECT_FALSE(std::filesystem::exists(folder_path / "home.resolv"));
}

TEST_F(ResolverFile, AKilledRunnersFileComesBackAtTheNextStartOnlyForItsOwnFile) {
    take_over_and_die();
    ASSERT_EQ(read_bytes(resolver), tunnel_text);
    const auto nobody_runs = [](std::string_view) { return false; };

    // Another resolver file (another mount namespace's) is not this record's: both stay.
    const std::filesystem::path other = temporary.path() / "other-resolv.conf";
    write_bytes(other, tunnel_text);
    give_back_left_over_resolver_files(*held, nobody_runs, other);
    EXPECT_EQ(read_bytes(other), tunnel_text);
    EXPECT_TRUE(std::filesystem::exists(folder_path / "home.resolv"));

    // A tunnel that runs keeps its file.
    give_back_left_over_resolver_files(
        *held, [](std::string_view name) { return name == "home"; }, resolver);
    EXPECT_EQ(read_bytes(resolver), tunnel_text);

    give_back_left_over_resolver_files(*held, nobody_runs, resolver);
    EXPECT_EQ(read_bytes(resolver), lan_text);
    EXPECT_FALSE(std::filesystem::exists(folder_path / "home.resolv"));
}

TEST_F(ResolverFile, TheTunnelTextKeepsTheSearchLinesAndTheFirstThreeServers) {
    const std::vector<IpAddress> servers = {*parse_ip_address("10.0.0.1"), *parse_ip_address("10.0.0.2"),
                                            *parse_ip_address("10.0.0.3"), *parse_ip_address("10.0.0.4")};
    EXPECT_EQ(tunnel_resolver_text("t", servers, "nameserver 1.1.1.1\n  domain corp.example\r\nsortlist 10.0.0.0\n"),
              "# Larkspan tunnel t: the previous file comes back when the tunnel stops.\n"
              "nameserver 10.0.0.1\nnameserver 10.0.0.2\nnameserver 10.0.0.3\ndomain corp.example\n");
}

// Where resolvconf is installed, the servers go through it: a stand-in that notes what it is told
// (as resolvconf keeps one record per interface) stands for it here.
class ResolverThroughResolvconf : public ResolverFile {
protected:
    ResolverThroughResolvconf() { use_resolvconf("exit 0"); }

    // The stand-in notes its arguments and input, then runs `then`.
    void use_resolvconf(const std::string& then) {
        const std::filesystem::path program = temporary.path() / "resolvconf";
        write_bytes(program,
                    "#!/bin/sh\n{ echo \"$*\"; [ \"$1\" = -a ] && cat; } >> '" + told.string() + "'\n" + then + "\n");
        ::chmod(program.c_str(), 0700);
        places = ResolverPlaces{resolver, program};
    }

    Result<ResolverTakeover> take_over(const std::string& name = "home") override {
        return take_over_resolver(held->fd(), name, "lk-" + name,
                                  {*parse_ip_address("10.0.0.53"), *parse_ip_address("fd00::53")}, places);
    }

    std::filesystem::path told = temporary.path() / "told";
    ResolverPlaces places;
};

TEST_F(ResolverThroughResolvconf, FedForTheTunnelsLifeAndTakenBack) {
    {
        auto taken = take_over();
        ASSERT_TRUE(taken) << taken.error();
        EXPECT_EQ(read_bytes(told), "-a tun.lk-home\nnameserver 10.0.0.53\nnameserver fd00::53\n");
        EXPECT_TRUE(std::filesystem::exists(folder_path / "home.resolv"));
        // A second tunnel's servers go in beside the first one's.
        auto second = take_over("work");
        ASSERT_TRUE(second) << second.error();
    }
    EXPECT_EQ(read_bytes(told),
              "-a tun.lk-home\nnameserver 10.0.0.53\nnameserver fd00::53\n"
              "-a tun.lk-work\nnameserver 10.0.0.53\nnameserver fd00::53\n-d tun.lk-work\n-d tun.lk-home\n");
    EXPECT_EQ(read_bytes(resolver), lan_text);  // resolvconf's own, never written beside it
    EXPECT_FALSE(std::filesystem::exists(folder_path / "home.resolv"));
    EXPECT_FALSE(std::filesystem::exists(folder_path / "work.resolv"));
}

TEST_F(ResolverThroughResolvconf, AKilledRunnersServersAreTakenBackAtTheNextStart) {
    take_over_and_die();
    ASSERT_EQ(read_bytes(told), "-a tun.lk-home\nnameserver 10.0.0.53\nnameserver fd00::53\n");

    give_back_left_over_resolver_files(
        *held, [](std::string_view name) { return name == "home"; }, places);
    EXPECT_TRUE(std::filesystem::exists(folder_path / "home.resolv"));
    give_back_left_over_resolver_files(
        *held, [](std::string_view) { return false; }, places);
    EXPECT_TRUE(read_bytes(told).ends_with("fd00::53\n-d tun.lk-home\n")) << read_bytes(told);
    EXPECT_FALSE(std::filesystem::exists(folder_path / "home.resolv"));
}

TEST_F(ResolverThroughResolvconf, ARefusalSaysWhatResolvconfSaidAndLeavesNothing) {
    use_resolvconf("[ \"$1\" = -a ] && { echo 'resolvconf: Error: /run/resolvconf is not writable' >&2; exit 1; }");
    const auto taken = take_over();
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().text(),
              "resolvconf refused the tunnel's DNS servers: resolvconf: Error: /run/resolvconf is not writable");
    EXPECT_TRUE(read_bytes(told).ends_with("-d tun.lk-home\n")) << read_bytes(told);
    EXPECT_FALSE(std::filesystem::exists(folder_path / "home.resolv"));
    EXPECT_EQ(read_bytes(resolver), lan_text);
}

}  // namespace
}  // namespace lark
