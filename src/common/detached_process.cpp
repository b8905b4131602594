#include "common/detached_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "common/system_calls.h"

namespace lark {
namespace {

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Reports an error number through the pipe and ends the child. Only calls that are safe after a
// fork in a process with threads are made from here on.
[[noreturn]] void report_and_exit(int pipe_fd, int error_number) {
    ssize_t ignored = ::write(pipe_fd, &error_number, sizeof error_number);
    (void)ignored;
    ::_exit(127);
}

// The program's side of the start: runs in the grandchild, never returns.
[[noreturn]] void become_program(const char* path, char* const* argv, char* const* envp, int pipe_fd, int handed_fd) {
    // The report pipe must not sit where the standard streams or the handed descriptor go.
    constexpr int handed_number = 3;
    if (pipe_fd <= handed_number) {
        const int moved = ::fcntl(pipe_fd, F_DUPFD_CLOEXEC, handed_number + 1);
        if (moved < 0) report_and_exit(pipe_fd, errno);
        pipe_fd = moved;
    }
    // Out of the way too until the standard streams are in place; closed on exec.
    if (handed_fd >= 0) {
        handed_fd = ::fcntl(handed_fd, F_DUPFD_CLOEXEC, handed_number + 1);
        if (handed_fd < 0) report_and_exit(pipe_fd, errno);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);  // NOLINT(concurrency-mt-unsafe): the child has one thread
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &defaults, nullptr);
    if (::setsid() < 0) report_and_exit(pipe_fd, errno);
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0) report_and_exit(pipe_fd, errno);
    for (int fd = 0; fd <= 2; ++fd)
        if (::dup2(null_fd, fd) < 0) report_and_exit(pipe_fd, errno);
    // dup2 to another number leaves the copy open across the exec.
    if (handed_fd >= 0 && ::dup2(handed_fd, handed_number) < 0) report_and_exit(pipe_fd, errno);
    // Everything else is closed; the report pipe closes itself when the program is executed.
    const int first_closed = handed_fd >= 0 ? handed_number + 1 : handed_number;
    if (pipe_fd > first_closed)
        ::close_range(static_cast<unsigned>(first_closed), static_cast<unsigned>(pipe_fd - 1), 0);
    ::close_range(static_cast<unsigned>(pipe_fd + 1), UINT_MAX, 0);
    if (::chdir("/") < 0) report_and_exit(pipe_fd, errno);
    ::execve(path, argv, envp);
    report_and_exit(pipe_fd, errno);
}

// One byte with room for one descriptor beside it: what the intermediate child sends and the
// starter receives. It points into itself, so it is neither copied nor moved.
struct DescriptorMessage {
    char byte = 0;
    struct iovec data {
        &byte, 1
    };
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    struct msghdr message {};

    DescriptorMessage() {
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    DescriptorMessage(const DescriptorMessage&) = delete;
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;
};

// Sends the descriptor over the socket (the intermediate child to the starter).
void send_descriptor(int socket_fd, int fd) {
    DescriptorMessage sent;
    struct msghdr& message = sent.message;
    struct cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    while (::sendmsg(socket_fd, &message, MSG_NOSIGNAL) < 0 && errno == EINTR) {}
}

// The descriptor the intermediate child sent, or none when it sent nothing.
UniqueFd receive_descriptor(int socket_fd) {
    DescriptorMessage received;
    struct msghdr& message = received.message;
    ssize_t count = 0;
    while ((count = ::recvmsg(socket_fd, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {}
    if (count <= 0) return UniqueFd();
    const struct cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (!header || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) return UniqueFd();
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return UniqueFd(fd);
}

}  // namespace

bool detached_process_ended(const UniqueFd& process) {
    if (!process) return false;
    struct pollfd watched {
        process.get(), POLLIN, 0
    };
    return ::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

Result<UniqueFd> start_detached_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& environment, int handed_descriptor) {
    if (!program.is_absolute()) return fail(system_error(ENOENT));
    // Everything the children need is prepared before the fork.
    std::string path = program.string();
    std::vector<std::string> argument_texts{path};
    argument_texts.insert(argument_texts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment_texts = environment;
    const std::vector<char*> argv = pointers_to(argument_texts);
    const std::vector<char*> envp = pointers_to(environment_texts);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return fail(last_system_error());
    // The intermediate child sends the program's process descriptor over this socket. It opens the
    // descriptor while the program is still its own child, unreaped, so the descriptor names the
    // program even when that has ended already.
    int watch[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, watch) != 0) {
        const int error_number = errno;
        ::close(report[0]);
        ::close(report[1]);
        return fail(system_error(error_number));
    }
    const pid_t intermediate = ::fork();
    if (intermediate < 0) {
        const int error_number = errno;
        for (const int fd : {report[0], report[1], watch[0], watch[1]}) ::close(fd);
        return fail(system_error(error_number));
    }
    if (intermediate == 0) {
        ::close(report[0]);
        ::close(watch[0]);
        const pid_t program_pid = ::fork();
        if (program_pid < 0) report_and_exit(report[1], errno);
        if (program_pid == 0) become_program(path.c_str(), argv.data(), envp.data(), report[1], handed_descriptor);
        const long process = ::syscall(SYS_pidfd_open, program_pid, 0);
        if (process >= 0) send_descriptor(watch[1], static_cast<int>(process));
        ::_exit(0);
    }
    ::close(report[1]);
    ::close(watch[1]);
    UniqueFd process = receive_descriptor(watch[0]);
    ::close(watch[0]);
    int status = 0;
    while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {}
    // The pipe reaches its end when the program has been executed (its copy closes on exec) or
    // carries the error number of the step that failed.
    int error_number = 0;
    std::size_t received = 0;
    while (received < sizeof error_number) {
        const ssize_t count =
            ::read(report[0], reinterpret_cast<char*>(&error_number) + received, sizeof error_number - received);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        received += static_cast<std::size_t>(count);
    }
    ::close(report[0]);
    if (received == sizeof error_number) return fail(system_error(error_number));
    return process;
}

}  // namespace lark
