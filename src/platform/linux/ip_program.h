#pragma once
// iproute2's `ip` as the tunnel's network steps run it: by its fixed path (a program started with
// rights its user lacks takes no program from its environment), with a fixed environment, and with
// CAP_NET_ADMIN passed on when this process holds it. Under the README's capability install the
// executable holds that capability but an exec would drop it, and `ip` would be refused every
// address, route and rule.
#include <string>
#include <vector>

#include "common/child_process.h"

namespace lark {

inline constexpr char ip_program_path[] = "/usr/sbin/ip";

// The child that runs `ip` with these arguments.
ChildProgram ip_program(std::vector<std::string> arguments);

}  // namespace lark
