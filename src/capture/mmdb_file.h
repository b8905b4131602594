#pragma once
// A MaxMind DB file opened through a read-only memory map. The map lives as long as the object;
// the file itself may be renamed over meanwhile (the map keeps the old contents).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "capture/mmdb_reader.h"
#include "common/result.h"
#include "common/unique_fd.h"

namespace lark {

class MappedMmdb {
public:
    // Maps the file open on `file` (a regular file, not empty); the descriptor may be closed
    // afterwards.
    static Result<std::shared_ptr<const MappedMmdb>> map(const UniqueFd& file);
    ~MappedMmdb();
    MappedMmdb(const MappedMmdb&) = delete;
    MappedMmdb& operator=(const MappedMmdb&) = delete;

    const MmdbReader& reader() const { return reader_; }

private:
    MappedMmdb(void* address, std::size_t size, MmdbReader reader)
        : address_(address), size_(size), reader_(std::move(reader)) {}
    void* address_;
    std::size_t size_;
    MmdbReader reader_;
};

}  // namespace lark
