#include "common/passed_capabilities.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace lark {
namespace {

// The two system calls directly rather than libcap: libcap's setting of the sets (in the versions
// that bring its psx helper) changes every thread of the process, which is exactly what must not
// happen here, and three calls need no library.
struct CapabilitySets {
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
};

bool read_sets(CapabilitySets& sets) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, sets.data) == 0;
}

bool write_sets(CapabilitySets& sets) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, sets.data) == 0;
}

unsigned word_of(Capability capability) { return capability / 32; }
unsigned bit_of(Capability capability) { return 1u << (capability % 32); }

}  // namespace

PassedCapabilities::PassedCapabilities(const std::vector<Capability>& wanted) {
    CapabilitySets sets;
    if (wanted.empty() || !read_sets(sets)) return;
    std::vector<Capability> held;
    for (const Capability capability : wanted)
        if (capability <= CAP_LAST_CAP && (sets.data[word_of(capability)].permitted & bit_of(capability)))
            held.push_back(capability);
    if (held.empty()) return;
    inheritable_before_[0] = sets.data[0].inheritable;
    inheritable_before_[1] = sets.data[1].inheritable;
    // An ambient capability must be inheritable as well as permitted.
    for (const Capability capability : held) sets.data[word_of(capability)].inheritable |= bit_of(capability);
    if (!write_sets(sets)) return;
    changed_ = true;
    // One that is ambient already (the process was started so) stays so after the start.
    for (const Capability capability : held)
        if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_IS_SET, capability, 0, 0) == 0 &&
            ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, capability, 0, 0) == 0)
            raised_.push_back(capability);
}

PassedCapabilities::~PassedCapabilities() {
    for (const Capability capability : raised_) (void)::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_LOWER, capability, 0, 0);
    if (!changed_) return;
    CapabilitySets sets;
    if (!read_sets(sets)) return;
    sets.data[0].inheritable = inheritable_before_[0];
    sets.data[1].inheritable = inheritable_before_[1];
    (void)write_sets(sets);
}

}  // namespace lark
