#pragma once
// Two network namespaces joined by a veth pair, made by a test and removed with it, and the
// child processes the test starts inside them. Nothing here touches the machine's own namespace
// beyond creating and deleting the two namespaces.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace lark::testing {

struct ProgramRun {
    int exit_code = -1;
    std::string output;  // standard output and standard error together
};

// Runs a program by its absolute path with an explicit environment and waits for it.
ProgramRun run_program(const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"});

// Starts a program whose output goes to `log`; `wait_for_program` or `stop_program` ends it.
pid_t start_program(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                    const std::filesystem::path& log);
int wait_for_program(pid_t child);
void stop_program(pid_t child);

// Empty when namespaces can be made here (root, `ip netns` working), else why not.
std::string network_namespaces_unavailable();

class NamespacePair {
public:
    // Names carry the process id, so parallel test runs do not meet.
    NamespacePair();
    ~NamespacePair();
    NamespacePair(const NamespacePair&) = delete;
    NamespacePair& operator=(const NamespacePair&) = delete;

    // Creates both namespaces and the veth pair with `address_a`/`address_b` (CIDR) on its ends.
    bool create(const std::string& address_a, const std::string& address_b);

    // `ip netns exec <namespace>` followed by the arguments.
    std::vector<std::string> in_a(const std::vector<std::string>& arguments) const;
    std::vector<std::string> in_b(const std::vector<std::string>& arguments) const;

    const std::string& name_a() const { return a_; }
    const std::string& name_b() const { return b_; }

private:
    std::string a_;
    std::string b_;
    std::string veth_a_;
    std::string veth_b_;
    bool created_ = false;
};

inline constexpr char ip_program[] = "/usr/sbin/ip";

}  // namespace lark::testing
