#pragma once
// Large buffers written soon after they are made. With the system's transparent huge pages set to
// "madvise" (Debian's default) the kernel gives 2 MiB pages only to memory that asks, and maps the
// rest 4 KiB at a time, one page fault per first touch: about 25 us each on a virtual machine,
// some 6 ms for each MiB written.
#include <cstddef>

namespace lark {

inline constexpr std::size_t huge_page_bytes = 2 * 1024 * 1024;

// Asks the kernel to back the whole huge pages inside [start, start + size) with huge pages on
// their first touch. Only advice: without it the memory is written all the same.
void advise_huge_pages(char* start, std::size_t size);

}  // namespace lark
