#pragma once
// The country and network operator databases packed into the program's read-only data, and a
// reader over such bytes that is opened once, on first use, and then shared without a lock.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

#include "capture/mmdb_reader.h"

namespace lark {

std::span<const std::uint8_t> packed_country_database();
std::span<const std::uint8_t> packed_operator_database();

class OpenedOnce {
public:
    explicit OpenedOnce(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    OpenedOnce(const OpenedOnce&) = delete;
    OpenedOnce& operator=(const OpenedOnce&) = delete;

    // The reader, or null when the bytes do not open as a MaxMind DB; decided by the first
    // caller (the others wait for it) and never retried.
    const MmdbReader* get() const {
        std::call_once(once_, [this] {
            if (auto reader = MmdbReader::open(bytes_)) reader_.emplace(std::move(*reader));
            tried_.store(true);
        });
        return reader_ ? &*reader_ : nullptr;
    }

    // Whether the first caller has come yet (nothing is read before).
    bool tried() const { return tried_.load(); }

private:
    std::span<const std::uint8_t> bytes_;
    mutable std::atomic<bool> tried_{false};
    mutable std::once_flag once_;
    mutable std::optional<MmdbReader> reader_;
};

}  // namespace lark
