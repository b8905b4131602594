#pragma once
// The city database "city.mmdb" in the `ipdb` folder (held open, see IpdbFolder), and the slot that keeps it open
// between calls: a read-write lock over an optional shared reader. A reader taken out of the slot stays valid for
// whoever holds it, even after the slot has been emptied.
#include <atomic>
#include <memory>
#include <optional>
#include <shared_mutex>

#include "capture/mmdb_file.h"
#include "common/held_folder.h"

namespace lark {

using CityReader = std::shared_ptr<const MappedMmdb>;

inline constexpr const char* city_file_name = "city.mmdb";

class CityReaderSlot {
public:
    // The cached reader (null when empty); none when the lock is unusable.
    std::optional<CityReader> peek() const;
    // Stores the reader, replacing whatever is there; false when the lock is unusable.
    bool store(CityReader reader);
    // Drops the cached reader; false when the lock is unusable.
    bool empty();
    // A holder failed while holding the lock: from now on the slot is unusable.
    void mark_unusable() { unusable_.store(true); }

private:
    mutable std::shared_mutex mutex_;
    CityReader reader_;
    std::atomic<bool> unusable_{false};
};

// The reader for one `ip_details` call: the cached one, else "city.mmdb" of the held `ipdb`
// folder opened now (memory mapped, a link refused) and cached. Null when there is no usable
// city database or no folder (null); a failed open is not remembered, so the next call tries
// again.
CityReader get_city_reader(CityReaderSlot& slot, const HeldFolder* ipdb_folder);

}  // namespace lark
