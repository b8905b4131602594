#include "capture/city_database.h"

#include <sys/stat.h>

#include <mutex>

namespace lark {

std::optional<std::filesystem::path> city_db_path(const std::filesystem::path& ipdb_folder) {
    if (ipdb_folder.empty()) return std::nullopt;
    return ipdb_folder / city_file_name;
}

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

CityReader get_city_reader(CityReaderSlot& slot, const std::optional<std::filesystem::path>& city_file) {
    auto cached = slot.peek();
    if (!cached) return nullptr;
    if (*cached) return *cached;
    if (!city_file) return nullptr;
    struct stat info {};
    if (::stat(city_file->c_str(), &info) != 0) return nullptr;
    auto opened = MappedMmdb::open(*city_file);
    if (!opened) return nullptr;
    if (!slot.store(*opened)) return nullptr;
    return *opened;
}

}  // namespace lark
