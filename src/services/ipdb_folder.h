#pragma once
// The `ipdb` folder of the app data folder: set once by the set-up step, then only read. It is
// held open like the data folder itself, so the city database is read, replaced and aged there
// and nowhere else, even when its path is changed while the program runs.
#include <atomic>
#include <filesystem>
#include <memory>

#include "common/held_folder.h"

namespace lark {

class IpdbFolder {
public:
    // Empty until the set-up step has stored the folder.
    const std::filesystem::path& get() const;
    // The folder held open; null until stored, or when it could not be opened.
    std::shared_ptr<const HeldFolder> held() const;

    // Stores the folder's path and the folder held open (null when it could not be opened) when
    // none is stored yet; returns false (and keeps the first) otherwise. Called on one thread
    // before the readers start.
    bool set(const std::filesystem::path& folder, std::shared_ptr<const HeldFolder> held);

private:
    std::filesystem::path folder_;
    std::shared_ptr<const HeldFolder> held_;
    std::atomic<bool> stored_{false};
};

}  // namespace lark
