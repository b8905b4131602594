#include "common/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "common/os_error.h"
#include "common/unique_fd.h"

namespace lark {
namespace {

struct Pipe {
    UniqueFd read_end;
    UniqueFd write_end;
};

Result<Pipe> open_pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return fail(last_os_error_text());
    return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// The child's standard input when it is given a text. A socket rather than a pipe: a child that
// stops reading would make a write to a pipe raise SIGPIPE in this process, which nothing here
// may turn off for the whole program; a socket is written with MSG_NOSIGNAL instead.
Result<Pipe> open_input_channel() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return fail(last_os_error_text());
    // The child only reads, this process only writes.
    ::shutdown(ends[0], SHUT_WR);
    ::shutdown(ends[1], SHUT_RD);
    return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// Sends what the child takes now; false once all is sent or the child no longer reads.
bool feed(int fd, std::string_view input, std::size_t& sent) {
    while (sent < input.size()) {
        const ssize_t wrote = ::send(fd, input.data() + sent, input.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (wrote > 0) {
            sent += static_cast<std::size_t>(wrote);
            continue;
        }
        if (wrote < 0 && errno == EINTR) continue;
        return wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return false;
}

class SpawnSettings {
public:
    SpawnSettings() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
            sigaddset(&defaults, signal);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setsigdefault(&attributes_, &defaults);
        // A group of its own, so a time limit or a stop ends whatever the child started too.
        posix_spawnattr_setpgroup(&attributes_, 0);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    posix_spawn_file_actions_t* actions() { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

std::optional<int> exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return std::nullopt;
}

int wait_for_child(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return status;
}

// Reads what is there now; false once the pipe is at its end (or broken).
bool drain(int fd, std::string& into) {
    std::array<char, 16384> buffer;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got > 0) {
            into.append(buffer.data(), static_cast<std::size_t>(got));
            continue;
        }
        if (got == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

}  // namespace

EnvironmentEntries environment_with(EnvironmentEntries entries, const EnvironmentVariables& variables) {
    for (const auto& [name, value] : variables) {
        const std::string prefix = name + "=";
        std::erase_if(entries, [&](const std::string& entry) { return entry.starts_with(prefix); });
        entries.push_back(prefix + value);
    }
    return entries;
}

Result<ChildOutcome> run_child(const ChildProgram& child, std::stop_token stop) {
    if (!child.program.is_absolute()) return fail(os_error_text(ENOENT));
    if (stop.stop_requested()) return fail(os_error_text(ECANCELED));

    LARK_TRY(Pipe output, open_pipe());
    LARK_TRY(Pipe errors, open_pipe());
    std::optional<Pipe> input;
    if (!child.input.empty()) {
        LARK_TRY(Pipe channel, open_input_channel());
        input.emplace(std::move(channel));
    }
    UniqueFd stop_event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stop_event) return fail(last_os_error_text());

    SpawnSettings settings;
    if (input) posix_spawn_file_actions_adddup2(settings.actions(), input->read_end.get(), 0);
    else posix_spawn_file_actions_addopen(settings.actions(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(settings.actions(), output.write_end.get(), 1);
    posix_spawn_file_actions_adddup2(settings.actions(), errors.write_end.get(), 2);
    posix_spawn_file_actions_addclosefrom_np(settings.actions(), 3);

    std::string path = child.program.string();
    std::vector<std::string> argument_texts{path};
    argument_texts.insert(argument_texts.end(), child.arguments.begin(), child.arguments.end());
    std::vector<char*> arguments;
    for (auto& argument : argument_texts) arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    std::vector<std::string> environment_texts = child.environment;
    std::vector<char*> environment;
    for (auto& entry : environment_texts) environment.push_back(entry.data());
    environment.push_back(nullptr);

    pid_t pid = 0;
    int spawn_error = 0;
    {
        const PassedCapabilities passed(child.passed_capabilities);
        spawn_error = ::posix_spawn(&pid, path.c_str(), settings.actions(), settings.attributes(), arguments.data(),
                                    environment.data());
    }
    if (spawn_error != 0) return fail(os_error_text(spawn_error));
    output.write_end.reset();
    errors.write_end.reset();
    if (input) input->read_end.reset();

    // From here the child is always reaped, whatever happens.
    UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    const int stop_fd = stop_event.get();
    std::stop_callback on_stop(stop, [stop_fd] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(stop_fd, &one, sizeof one);
    });
    for (int fd : {output.read_end.get(), errors.read_end.get()})
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

    const bool limited = child.time_limit.has_value();
    const auto deadline = std::chrono::steady_clock::now() + child.time_limit.value_or(std::chrono::milliseconds(0));
    ChildOutcome outcome;
    bool output_open = true;
    bool errors_open = true;
    std::size_t input_sent = 0;
    bool input_open = input.has_value();
    bool exited = !process;  // without a process descriptor, the pipes' end marks the exit
    int failure = 0;
    while ((output_open || errors_open || !exited) && failure == 0) {
        std::vector<pollfd> watched;
        if (output_open) watched.push_back({output.read_end.get(), POLLIN, 0});
        if (errors_open) watched.push_back({errors.read_end.get(), POLLIN, 0});
        if (input_open) watched.push_back({input->write_end.get(), POLLOUT, 0});
        if (!exited) watched.push_back({process.get(), POLLIN, 0});
        watched.push_back({stop_fd, POLLIN, 0});
        int wait_ms = -1;
        if (limited) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            wait_ms = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
        }
        const int ready = ::poll(watched.data(), watched.size(), wait_ms);
        if (ready < 0 && errno != EINTR) {
            failure = errno;
            break;
        }
        for (const pollfd& entry : watched) {
            if (entry.revents == 0) continue;
            if (entry.fd == stop_fd) failure = ECANCELED;
            else if (entry.fd == output.read_end.get()) output_open = drain(entry.fd, outcome.output);
            else if (entry.fd == errors.read_end.get()) errors_open = drain(entry.fd, outcome.errors);
            else if (input_open && entry.fd == input->write_end.get()) {
                input_open = feed(entry.fd, child.input, input_sent);
                // Closed once all is sent: the child then reads the end of its input.
                if (!input_open) input->write_end.reset();
            } else if (entry.fd == process.get()) exited = true;
        }
        if (exited && (output_open || errors_open) && failure == 0) {
            // The child has ended: what it wrote is in the pipes now. A process it left behind may
            // still hold them open; that one is not waited for.
            if (output_open) drain(output.read_end.get(), outcome.output);
            if (errors_open) drain(errors.read_end.get(), outcome.errors);
            output_open = errors_open = false;
        }
        if (exited) input_open = false;
        if (failure == 0 && limited && std::chrono::steady_clock::now() >= deadline &&
            (output_open || errors_open || !exited))
            failure = ETIME;
    }
    if (failure != 0) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        wait_for_child(pid);
        return fail(os_error_text(failure));
    }
    outcome.exit_code = exit_code_of(wait_for_child(pid));
    return outcome;
}

}  // namespace lark
