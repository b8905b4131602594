#include "services/ipdb_folder.h"

namespace lark {

const std::filesystem::path& IpdbFolder::get() const {
    static const std::filesystem::path* const empty = new std::filesystem::path();
    return stored_.load(std::memory_order_acquire) ? folder_ : *empty;
}

std::shared_ptr<const HeldFolder> IpdbFolder::held() const {
    return stored_.load(std::memory_order_acquire) ? held_ : nullptr;
}

bool IpdbFolder::set(const std::filesystem::path& folder, std::shared_ptr<const HeldFolder> held) {
    if (stored_.load(std::memory_order_acquire)) return false;
    folder_ = folder;
    held_ = std::move(held);
    stored_.store(true, std::memory_order_release);
    return true;
}

}  // namespace lark
