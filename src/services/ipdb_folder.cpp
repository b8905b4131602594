#include "services/ipdb_folder.h"

namespace lark {

const std::filesystem::path& IpdbFolder::get() const {
    static const std::filesystem::path* const empty = new std::filesystem::path();
    return stored_.load(std::memory_order_acquire) ? folder_ : *empty;
}

bool IpdbFolder::set(const std::filesystem::path& folder) {
    if (stored_.load(std::memory_order_acquire)) return false;
    folder_ = folder;
    stored_.store(true, std::memory_order_release);
    return true;
}

}  // namespace lark
