#include "common/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace lark {

void advise_huge_pages(char* start, std::size_t size) {
    constexpr std::uintptr_t page = huge_page_bytes;
    const auto first = (reinterpret_cast<std::uintptr_t>(start) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(start) + size) & ~(page - 1);
    if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace lark
