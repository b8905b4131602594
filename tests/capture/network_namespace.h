#pragma once
// A pair of network namespaces joined by a veth pair, created by a test and removed at its end.
// Captures and traffic of the tests stay inside them; the machine's own namespace sees nothing.
#include <functional>
#include <string>

namespace lark::test {

struct NamespaceSide {
    std::string netns;      // name under /run/netns
    std::string interface;  // the veth end inside it
    std::string ipv4;       // 10.213.<n>.1 or .2
    std::string ipv6;       // fd13:<n>::1 or ::2
    std::string mac;
};

class NamespacePair {
public:
    NamespacePair();  // check ready() before use
    ~NamespacePair();
    NamespacePair(const NamespacePair&) = delete;
    NamespacePair& operator=(const NamespacePair&) = delete;

    bool ready() const { return ready_; }
    const std::string& failure() const { return failure_; }
    const NamespaceSide& a() const { return a_; }
    const NamespaceSide& b() const { return b_; }

    // Runs `ip` with these arguments; false (and the failure text set) when it fails.
    bool ip(const std::vector<std::string>& arguments);

private:
    bool ready_ = false;
    std::string failure_;
    NamespaceSide a_, b_;
};

// Runs `work` on a thread that has entered the namespace; sockets and capture handles opened
// there belong to it, and so do the threads it starts.
void in_namespace(const std::string& netns, const std::function<void()>& work);

bool can_create_namespaces();

}  // namespace lark::test
