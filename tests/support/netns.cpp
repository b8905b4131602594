#include "support/netns.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "support/peer_programs.h"
#include "support/run_program.h"

namespace lark::testing {

namespace {
std::atomic<int> pairs_made{0};
}  // namespace

bool run_ip(const std::vector<std::string>& arguments) { return run_program(programs::ip, arguments).exit_code == 0; }

std::string netns_unavailable_reason() {
    if (::geteuid() != 0) return "network namespace tests need root";
    if (!std::filesystem::exists(programs::ip)) return "iproute2's ip is not installed";
    const std::string probe = "lark-probe-" + std::to_string(::getpid());
    if (!run_ip({"netns", "add", probe})) return "network namespaces cannot be made here";
    run_ip({"netns", "del", probe});
    return {};
}

bool join_with_veth(const std::string& a, const std::string& end_a, const std::string& b, const std::string& end_b) {
    return run_ip({"link", "add", end_a, "netns", a, "type", "veth", "peer", "name", end_b, "netns", b}) &&
           run_ip({"-n", a, "addr", "add", "198.18.0.1/24", "dev", end_a}) &&
           run_ip({"-n", b, "addr", "add", "198.18.0.2/24", "dev", end_b}) &&
           run_ip({"-n", a, "link", "set", end_a, "up"}) && run_ip({"-n", b, "link", "set", end_b, "up"});
}

TestNamespaces::~TestNamespaces() {
    for (const auto& name : names_) run_ip({"netns", "del", name});
}

std::string TestNamespaces::add(const std::string& name) {
    std::string full = "lark-" + std::to_string(::getpid()) + "-" + name;
    if (!run_ip({"netns", "add", full})) return {};
    names_.push_back(full);
    run_ip({"-n", full, "link", "set", "lo", "up"});
    return full;
}

InNamespace::InNamespace(const std::string& name) {
    original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (original_ >= 0 && target >= 0) entered_ = ::setns(target, CLONE_NEWNET) == 0;
    if (target >= 0) ::close(target);
}

InNamespace::~InNamespace() {
    if (entered_) ::setns(original_, CLONE_NEWNET);
    if (original_ >= 0) ::close(original_);
}

bool NamespacePair::ip(const std::vector<std::string>& arguments) {
    if (run_ip(arguments)) return true;
    failure_ = "ip";
    for (const std::string& argument : arguments) failure_ += " " + argument;
    failure_ += " failed";
    return false;
}

NamespacePair::NamespacePair() {
    const int serial = (static_cast<int>(::getpid()) * 7 + pairs_made++) % 200 + 20;
    const std::string tag = std::to_string(::getpid() % 100000) + "x" + std::to_string(serial);
    const std::string subnet = std::to_string(serial);
    const std::string mac_prefix = "02:13:00:00:" + std::to_string(serial % 90 + 10);
    a_ = {"", "lkca" + tag, "10.213." + subnet + ".1", "fd13:" + subnet + "::1", mac_prefix + ":01"};
    b_ = {"", "lkcb" + tag, "10.213." + subnet + ".2", "fd13:" + subnet + "::2", mac_prefix + ":02"};
    if (a_.interface.size() > 15) a_.interface.resize(15), b_.interface.resize(15);
    a_.netns = namespaces_.add("cap" + subnet + "-a");
    b_.netns = namespaces_.add("cap" + subnet + "-b");
    if (a_.netns.empty() || b_.netns.empty()) {
        failure_ = "the namespaces could not be made";
        return;
    }
    ready_ = ip({"link", "add", a_.interface, "netns", a_.netns, "address", a_.mac, "type", "veth", "peer", "name",
                 b_.interface, "netns", b_.netns, "address", b_.mac});
    for (const auto& [self, peer] : {std::pair{&a_, &b_}, std::pair{&b_, &a_}}) {
        ready_ = ready_ && ip({"-n", self->netns, "addr", "add", self->ipv4 + "/24", "dev", self->interface}) &&
                 ip({"-n", self->netns, "addr", "add", self->ipv6 + "/64", "dev", self->interface, "nodad"}) &&
                 ip({"-n", self->netns, "link", "set", self->interface, "up"}) &&
                 ip({"-n", self->netns, "neigh", "replace", peer->ipv4, "lladdr", peer->mac, "dev", self->interface,
                     "nud", "permanent"}) &&
                 ip({"-n", self->netns, "neigh", "replace", peer->ipv6, "lladdr", peer->mac, "dev", self->interface,
                     "nud", "permanent"});
    }
}

void in_namespace(const std::string& name, const std::function<void()>& work) {
    std::thread worker([&] {
        InNamespace inside(name);
        if (!inside.entered()) {
            ADD_FAILURE() << "cannot enter the namespace " << name;
            return;
        }
        work();
    });
    worker.join();
}

}  // namespace lark::testing
