#include "core/ipdb_folder.h"

#include <atomic>

namespace lark {
namespace {

const std::filesystem::path& empty_path() {
    static const auto* empty = new std::filesystem::path();
    return *empty;
}

std::atomic<const std::filesystem::path*> stored_folder{nullptr};

}  // namespace

const std::filesystem::path& ipdb_folder() {
    const auto* folder = stored_folder.load(std::memory_order_acquire);
    return folder ? *folder : empty_path();
}

bool set_ipdb_folder(const std::filesystem::path& folder) {
    auto* candidate = new std::filesystem::path(folder);  // kept for the whole process
    const std::filesystem::path* expected = nullptr;
    if (stored_folder.compare_exchange_strong(expected, candidate, std::memory_order_acq_rel)) return true;
    delete candidate;
    return false;
}

}  // namespace lark
