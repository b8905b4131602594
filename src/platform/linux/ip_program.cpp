#include "platform/linux/ip_program.h"

#include <linux/capability.h>

#include <utility>

namespace lark {

ChildProgram ip_program(std::vector<std::string> arguments) {
    ChildProgram child{
        ip_program_path, std::move(arguments), {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"}, std::nullopt};
    child.passed_capabilities = {CAP_NET_ADMIN};
    return child;
}

}  // namespace lark
