#pragma once
// A small, full disk for the tests of what a full disk does: a tmpfs of a few pages, mounted in a
// mount namespace that only one child process of the test has, so nothing of it is seen outside.
// Needs root.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace lark::testing {

// Why the tests of a full disk cannot run here (not root), or empty.
std::string small_disk_unavailable_reason();

// Runs `body` in a child process that has a mount namespace of its own, private from the root
// down: a mount made there (mount_small_disk) is seen by the child's threads and the processes it
// starts, never by this process or the machine. The result is what `body` returned (empty when
// all its checks passed), or a note of what went wrong around it. Folders held open from before
// (a test app's data folder) still see the mounts of the namespace they were opened in.
std::string in_own_mount_namespace(const std::function<std::string()>& body);

// Mounts a tmpfs of `bytes` bytes (mode 0700, this user's) on the existing folder `place`, for as
// long as the object lives. Only inside in_own_mount_namespace.
class SmallDisk {
public:
    SmallDisk(const std::filesystem::path& place, std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::filesystem::path place_;
    bool mounted_ = false;
};

// Fills the file system of `folder` until not one byte more fits, with the file "filler" in it.
// False when the disk did not fill.
bool fill_disk(const std::filesystem::path& folder);

}  // namespace lark::testing
