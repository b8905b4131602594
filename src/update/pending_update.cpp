#include "update/pending_update.h"

namespace lark {
namespace {

struct PendingSlot {
    std::mutex mutex;
    std::optional<PendingUpdate> value;
};

}  // namespace

PendingUpdateAccess lock_pending_update() {
    // Never destroyed: a task may still use it while the process ends.
    static PendingSlot* slot = new PendingSlot;
    return PendingUpdateAccess(slot->mutex, slot->value);
}

}  // namespace lark
