#include "support/small_disk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace lark::testing {

std::string small_disk_unavailable_reason() {
    if (::geteuid() != 0) return "needs root to mount a small disk in a mount namespace of its own";
    return {};
}

std::string in_own_mount_namespace(const std::function<std::string()>& body) {
    int answer[2];
    if (::pipe2(answer, O_CLOEXEC) != 0) return "no pipe";
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return "no fork";
    if (child == 0) {
        ::close(answer[0]);
        std::string said;
        // Private from the root down, so that no mount of the child reaches the machine's namespace.
        if (::unshare(CLONE_NEWNS) != 0) said = "unshare: " + std::to_string(errno);
        else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            said = "private: " + std::to_string(errno);
        else said = body();
        for (std::size_t sent = 0; sent < said.size();) {
            const ssize_t count = ::write(answer[1], said.data() + sent, said.size() - sent);
            if (count <= 0) break;
            sent += static_cast<std::size_t>(count);
        }
        std::fflush(nullptr);
        ::_exit(0);
    }
    ::close(answer[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t count; (count = ::read(answer[0], buffer, sizeof buffer)) != 0;) {
        if (count < 0) {
            if (errno == EINTR) continue;
            break;
        }
        said.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(answer[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) said += " (the child ended abnormally)";
    return said;
}

SmallDisk::SmallDisk(const std::filesystem::path& place, std::size_t bytes) : place_(place) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700,uid=" + std::to_string(::geteuid()) +
                                ",gid=" + std::to_string(::getegid());
    mounted_ = ::mount("larkspan-test", place.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
    if (mounted_) ::umount2(place_.c_str(), MNT_DETACH);
}

bool fill_disk(const std::filesystem::path& folder) {
    const int file = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (file < 0) return false;
    const std::string block(4096, 'x');
    // Whole pages first, then single bytes until the last one is refused.
    while (::write(file, block.data(), block.size()) > 0) {}
    while (::write(file, block.data(), 1) > 0) {}
    const bool full = errno == ENOSPC;
    ::close(file);
    struct statvfs space {};
    return full && ::statvfs(folder.c_str(), &space) == 0 && space.f_bavail == 0;
}

}  // namespace lark::testing
