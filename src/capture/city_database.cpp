#include "capture/city_database.h"

#include <fcntl.h>

#include <mutex>

namespace lark {

std::optional<CityReader> CityReaderSlot::peek() const {
    std::shared_lock lock(mutex_);
    if (unusable_.load()) return std::nullopt;
    return reader_;
}

bool CityReaderSlot::store(CityReader reader) {
    std::unique_lock lock(mutex_);
    if (unusable_.load()) return false;
    reader_ = std::move(reader);
    return true;
}

bool CityReaderSlot::empty() {
    CityReader dropped;  // released after the lock, so the unmap never happens under it
    std::unique_lock lock(mutex_);
    if (unusable_.load()) return false;
    dropped = std::move(reader_);
    reader_.reset();
    return true;
}

CityReader get_city_reader(CityReaderSlot& slot, const HeldFolder* ipdb_folder) {
    auto cached = slot.peek();
    if (!cached) return nullptr;
    if (*cached) return *cached;
    if (ipdb_folder == nullptr) return nullptr;
    // Not blocking: something other than a file in its place must not hold up the main thread.
    const auto file = ipdb_folder->open_file(city_file_name, O_RDONLY | O_NONBLOCK);
    if (!file) return nullptr;
    auto opened = MappedMmdb::map(*file);
    if (!opened) return nullptr;
    if (!slot.store(*opened)) return nullptr;
    return *opened;
}

}  // namespace lark
