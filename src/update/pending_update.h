#pragma once
// The installer that the last update check accepted: behind its own lock, never written to
// disk. The check fills or empties it; install_update only copies it.
#include <mutex>
#include <optional>
#include <string>

namespace lark {

struct PendingUpdate {
    std::string installer_url;
    std::string installer_sha256;  // 64 lower-case hexadecimal digits
};

// Exclusive access to the slot while it lives. Hold it only to copy or replace the value.
class PendingUpdateAccess {
public:
    PendingUpdateAccess(std::mutex& mutex, std::optional<PendingUpdate>& slot) : lock_(mutex), slot_(slot) {}
    std::optional<PendingUpdate>& operator*() { return slot_; }
    std::optional<PendingUpdate>* operator->() { return &slot_; }

private:
    std::unique_lock<std::mutex> lock_;
    std::optional<PendingUpdate>& slot_;
};

class PendingUpdateSlot {
public:
    PendingUpdateAccess lock() { return PendingUpdateAccess(mutex_, value_); }

private:
    std::mutex mutex_;
    std::optional<PendingUpdate> value_;
};

}  // namespace lark
