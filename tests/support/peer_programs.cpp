#include "support/peer_programs.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/netns.h"
#include "wireguard/test_programs.h"

namespace lark::testing {

std::string peer_unavailable_reason() {
    std::string why = netns_unavailable_reason();
    if (!why.empty()) return why;
    for (const char* program : {programs::wireguard_go, programs::wg, programs::ping})
        if (::access(program, X_OK) != 0) return std::string(program) + " is not installed";
    return {};
}

std::vector<std::string> in_netns(const std::string& name, const std::vector<std::string>& arguments) {
    std::vector<std::string> command{programs::ip, "netns", "exec", name};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

pid_t start_wireguard_go(const std::string& netns, const std::string& interface, const std::filesystem::path& log) {
    const std::vector<std::string> environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                                  "WG_I_PREFER_BUGGY_USERSPACE_TO_POLISHED_KMOD=1", "LOG_LEVEL=error"};
    return start_logged(in_netns(netns, {programs::wireguard_go, "-f", interface}), environment, log);
}

bool wait_for_wireguard_interface(const std::string& netns, const std::string& interface) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (run_captured(in_netns(netns, {programs::wg, "show", interface})).exit_code == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace lark::testing
