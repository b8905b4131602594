#pragma once
// The `ipdb` folder of the app data folder: set once by the set-up step, then only read.
#include <atomic>
#include <filesystem>

namespace lark {

class IpdbFolder {
public:
    // Empty until the set-up step has stored the folder.
    const std::filesystem::path& get() const;

    // Stores the folder when none is stored yet; returns false (and keeps the first) otherwise.
    // Called on one thread before the readers start.
    bool set(const std::filesystem::path& folder);

private:
    std::filesystem::path folder_;
    std::atomic<bool> stored_{false};
};

}  // namespace lark
