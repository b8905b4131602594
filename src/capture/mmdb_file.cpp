#include "capture/mmdb_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/os_error.h"

namespace lark {

Result<std::shared_ptr<const MappedMmdb>> MappedMmdb::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return fail(last_os_error_text());
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const auto text = last_os_error_text();
        ::close(fd);
        return fail(text);
    }
    if (!S_ISREG(info.st_mode) || info.st_size <= 0) {
        ::close(fd);
        return fail("This is not a MaxMind DB file.");
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    const auto map_error = last_os_error_text();
    ::close(fd);  // the map keeps the file's contents
    if (address == MAP_FAILED) return fail(map_error);
    auto reader = MmdbReader::open(std::span(static_cast<const std::uint8_t*>(address), size));
    if (!reader) {
        ::munmap(address, size);
        return fail(std::move(reader).error());
    }
    return std::shared_ptr<const MappedMmdb>(new MappedMmdb(address, size, std::move(*reader)));
}

MappedMmdb::~MappedMmdb() { ::munmap(address_, size_); }

}  // namespace lark
