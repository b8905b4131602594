#include "wireguard/keypair.h"

#include "wireguard/constants.h"

namespace lark::wireguard {

bool Keypair::is_expired(TimePoint now) const { return now - created >= reject_after_time; }

bool Keypair::can_send(TimePoint now) const { return !is_expired(now) && sending_counter < reject_after_messages; }

bool Keypair::wants_rekey_after_send(TimePoint now) const {
    return sending_counter >= rekey_after_messages || (we_initiated && now - created >= rekey_after_time);
}

Keypair* Keypairs::find(std::uint32_t local_index) const {
    for (Keypair* keypair : {current.get(), previous.get(), next.get()})
        if (keypair && keypair->local_index == local_index) return keypair;
    return nullptr;
}

void Keypairs::clear() {
    previous.reset();
    current.reset();
    next.reset();
}

}  // namespace lark::wireguard
