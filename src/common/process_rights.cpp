#include "common/process_rights.h"

#include <sys/auxv.h>
#include <unistd.h>

#include "common/environment.h"

namespace lark {

ProcessRights current_process_rights() {
    return ProcessRights{::getuid(), ::geteuid(), ::getauxval(AT_SECURE) != 0,
                         environment_value("SUDO_UID").has_value()};
}

bool environment_may_choose_programs(const ProcessRights& rights) {
    // Started through sudo: the rights are another user's, the environment partly the starter's.
    if (rights.under_sudo) return false;
    if (rights.real_user == 0) return true;
    return !rights.secure_execution && rights.real_user == rights.effective_user;
}

bool environment_may_choose_programs() { return environment_may_choose_programs(current_process_rights()); }

}  // namespace lark
