#include "capture/mmdb_file.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include "common/system_calls.h"

namespace lark {

Result<std::shared_ptr<const MappedMmdb>> MappedMmdb::map(const UniqueFd& file) {
    LARK_TRY(const struct stat info, file_status(file.get()));
    if (!S_ISREG(info.st_mode) || info.st_size <= 0) return fail("This is not a MaxMind DB file.");
    const auto size = static_cast<std::size_t>(info.st_size);
    void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.get(), 0);
    if (address == MAP_FAILED) return fail(last_system_error());
    // The map keeps the file's contents; the descriptor closes here.
    auto reader = MmdbReader::open(std::span(static_cast<const std::uint8_t*>(address), size));
    if (!reader) {
        ::munmap(address, size);
        return fail(std::move(reader).error());
    }
    return std::shared_ptr<const MappedMmdb>(new MappedMmdb(address, size, std::move(*reader)));
}

MappedMmdb::~MappedMmdb() { ::munmap(address_, size_); }

}  // namespace lark
