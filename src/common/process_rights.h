#pragma once
// Whether this process runs with rights that the user who started it does not have: root reached
// through sudo, or rights gained at exec (set-user-ID, set-group-ID, file capabilities), which the
// kernel marks as secure execution. Such a process must not let its environment choose a program
// it starts or a server it trusts: the environment is the starting user's.
#include <sys/types.h>

namespace lark {

struct ProcessRights {
    uid_t real_user = 0;
    uid_t effective_user = 0;
    bool secure_execution = false;  // getauxval(AT_SECURE)
    bool under_sudo = false;        // SUDO_UID is set
};

ProcessRights current_process_rights();

// True when the rights are the starting user's own: a real root not started through sudo, or a
// user running without any right gained at exec. Only then may environment variables that choose
// a program or a server take effect.
bool environment_may_choose_programs(const ProcessRights& rights);

// The same for this process as it is now.
bool environment_may_choose_programs();

}  // namespace lark
