#pragma once
// Network namespaces that a test makes for itself and removes at the end: the only places where
// tests send packets. Needs root and iproute2's `ip`.
#include <functional>
#include <string>
#include <vector>

namespace lark::testing {

// Why network namespace tests cannot run here, or empty when they can.
std::string netns_unavailable_reason();

// Runs /usr/sbin/ip with the arguments; true on exit 0.
bool run_ip(const std::vector<std::string>& arguments);

// Joins namespaces `a` and `b` with a veth pair: its end `end_a` in A at 198.18.0.1/24 and
// `end_b` in B at 198.18.0.2/24, both up. False when a step fails.
bool join_with_veth(const std::string& a, const std::string& end_a, const std::string& b, const std::string& end_b);

class TestNamespaces {
public:
    // Names are made unique to this process: "<prefix>-<pid>-<name>".
    TestNamespaces() = default;
    ~TestNamespaces();
    TestNamespaces(const TestNamespaces&) = delete;
    TestNamespaces& operator=(const TestNamespaces&) = delete;

    // Creates a namespace with its loopback up; returns its full name.
    std::string add(const std::string& name);
    const std::vector<std::string>& names() const { return names_; }

private:
    std::vector<std::string> names_;
};

// Moves the calling thread into a namespace until the guard ends; threads it starts meanwhile
// are born in that namespace.
class InNamespace {
public:
    explicit InNamespace(const std::string& name);
    ~InNamespace();
    InNamespace(const InNamespace&) = delete;
    InNamespace& operator=(const InNamespace&) = delete;
    bool entered() const { return entered_; }

private:
    int original_ = -1;
    bool entered_ = false;
};

// One end of a NamespacePair's link.
struct NamespaceSide {
    std::string netns;      // the namespace's full name
    std::string interface;  // the veth end inside it
    std::string ipv4;       // 10.213.<n>.1 or .2
    std::string ipv6;       // fd13:<n>::1 or ::2
    std::string mac;
};

// Two namespaces joined by a veth pair, with IPv4 and IPv6 addresses and each side's neighbour
// known, so that no ARP or neighbour discovery runs between the packets of a test.
class NamespacePair {
public:
    NamespacePair();  // check ready() before use
    NamespacePair(const NamespacePair&) = delete;
    NamespacePair& operator=(const NamespacePair&) = delete;

    bool ready() const { return ready_; }
    const std::string& failure() const { return failure_; }
    const NamespaceSide& a() const { return a_; }
    const NamespaceSide& b() const { return b_; }

    // Runs `ip` with these arguments; false (and the failure text set) when it fails.
    bool ip(const std::vector<std::string>& arguments);

private:
    TestNamespaces namespaces_;
    bool ready_ = false;
    std::string failure_;
    NamespaceSide a_, b_;
};

// Runs `work` on a thread that has entered the namespace; sockets and capture handles opened
// there belong to it, and so do the threads it starts.
void in_namespace(const std::string& name, const std::function<void()>& work);

}  // namespace lark::testing
