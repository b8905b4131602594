#include "capture/network_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "capture/capture_test_support.h"

namespace lark::test {
namespace {

std::atomic<int> pairs_made{0};

std::string ip_program() {
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
        if (std::filesystem::exists(path)) return path;
    return {};
}

}  // namespace

bool can_create_namespaces() { return ::geteuid() == 0 && !ip_program().empty(); }

bool NamespacePair::ip(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {ip_program()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const ProgramResult result = run_program(command);
    if (result.exit_code == 0) return true;
    failure_ = "ip";
    for (const std::string& argument : arguments) failure_ += " " + argument;
    failure_ += ": " + result.output;
    return false;
}

NamespacePair::NamespacePair() {
    const int serial = (static_cast<int>(::getpid()) * 7 + pairs_made++) % 200 + 20;
    const std::string tag = std::to_string(::getpid() % 100000) + "x" + std::to_string(serial);
    const std::string hex_serial = std::to_string(serial);
    a_ = {"lkcap-" + tag + "-a", "lkca" + tag, "10.213." + hex_serial + ".1", "fd13:" + hex_serial + "::1",
          "02:13:00:00:" + std::to_string(serial % 90 + 10) + ":01"};
    b_ = {"lkcap-" + tag + "-b", "lkcb" + tag, "10.213." + hex_serial + ".2", "fd13:" + hex_serial + "::2",
          "02:13:00:00:" + std::to_string(serial % 90 + 10) + ":02"};
    if (a_.interface.size() > 15) a_.interface.resize(15), b_.interface.resize(15);

    ready_ = ip({"netns", "add", a_.netns}) && ip({"netns", "add", b_.netns}) &&
             ip({"link", "add", a_.interface, "netns", a_.netns, "address", a_.mac, "type", "veth", "peer", "name",
                 b_.interface, "netns", b_.netns, "address", b_.mac});
    for (const auto& [self, peer] : {std::pair{&a_, &b_}, std::pair{&b_, &a_}}) {
        ready_ = ready_ && ip({"-n", self->netns, "addr", "add", self->ipv4 + "/24", "dev", self->interface}) &&
                 ip({"-n", self->netns, "addr", "add", self->ipv6 + "/64", "dev", self->interface, "nodad"}) &&
                 ip({"-n", self->netns, "link", "set", self->interface, "up"}) &&
                 ip({"-n", self->netns, "link", "set", "lo", "up"}) &&
                 // Known neighbours: no ARP or neighbour discovery between the packets of a test.
                 ip({"-n", self->netns, "neigh", "replace", peer->ipv4, "lladdr", peer->mac, "dev", self->interface,
                     "nud", "permanent"}) &&
                 ip({"-n", self->netns, "neigh", "replace", peer->ipv6, "lladdr", peer->mac, "dev", self->interface,
                     "nud", "permanent"});
    }
}

NamespacePair::~NamespacePair() {
    ip({"netns", "del", a_.netns});
    ip({"netns", "del", b_.netns});
}

void in_namespace(const std::string& netns, const std::function<void()>& work) {
    std::thread worker([&] {
        const int fd = ::open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
            ADD_FAILURE() << "cannot enter the namespace " << netns;
            if (fd >= 0) ::close(fd);
            return;
        }
        ::close(fd);
        work();
    });
    worker.join();
}

}  // namespace lark::test
