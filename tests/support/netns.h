#pragma once
// Network namespaces that a test makes for itself and removes at the end: the only places where
// tests send packets. Needs root and iproute2's `ip`.
#include <string>
#include <vector>

namespace lark::testing {

// Why network namespace tests cannot run here, or empty when they can.
std::string netns_unavailable_reason();

// Runs /usr/sbin/ip (or another program by absolute path) with the arguments; true on exit 0.
bool run_program(const std::string& program, const std::vector<std::string>& arguments);
bool run_ip(const std::vector<std::string>& arguments);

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

}  // namespace lark::testing
