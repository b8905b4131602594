#include "comparison.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace lark::bench {
namespace {

double seconds_left(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
}

std::string seconds_text(double seconds) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.3f s", seconds);
    return text.data();
}

void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

}  // namespace

std::vector<std::optional<double>> measure_in_child(std::size_t figures, double limit_seconds,
                                                    const std::function<void(const Report&)>& body) {
    std::vector<std::optional<double>> reported(figures);
    std::array<int, 2> pipe_ends{};
    if (::pipe2(pipe_ends.data(), O_CLOEXEC) != 0) return reported;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
        return reported;
    }
    if (child == 0) {
        ::close(pipe_ends[0]);
        body([&](double seconds) { write_all(pipe_ends[1], std::to_string(seconds) + "\n"); });
        ::_exit(0);
    }
    ::close(pipe_ends[1]);

    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(limit_seconds));
    std::string received;
    for (;;) {
        const double left = seconds_left(deadline);
        if (left <= 0) break;
        pollfd waiting{pipe_ends[0], POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        std::array<char, 256> buffer{};
        const ssize_t got = ::read(pipe_ends[0], buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        received.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(pipe_ends[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}

    std::istringstream lines(received);
    for (auto& figure : reported) {
        double seconds = 0;
        if (!(lines >> seconds)) break;
        figure = seconds;
    }
    return reported;
}

std::optional<std::string> run_peer(const std::vector<std::string>& arguments) {
    if (arguments.empty() || arguments.front().empty() || arguments.front().front() != '/') return std::nullopt;
    std::array<int, 2> pipe_ends{};
    if (::pipe2(pipe_ends.data(), O_CLOEXEC) != 0) return std::nullopt;

    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::array<char*, 3> environment{const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("LC_ALL=C.UTF-8"),
                                     nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    pid_t child = 0;
    const int started = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    if (started != 0) {
        ::close(pipe_ends[0]);
        return std::nullopt;
    }
    std::string output;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t got = ::read(pipe_ends[0], buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        output.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(pipe_ends[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
}

int runs() {
    const char* text = std::getenv("LARKSPAN_BENCH_RUNS");  // NOLINT(concurrency-mt-unsafe)
    const int count = text ? std::atoi(text) : 0;
    return count > 0 ? count : 5;
}

std::optional<double> median(const std::vector<std::optional<double>>& values) {
    std::vector<double> figures;
    for (const auto& value : values) {
        if (!value) return std::nullopt;
        figures.push_back(*value);
    }
    if (figures.empty()) return std::nullopt;
    std::sort(figures.begin(), figures.end());
    const std::size_t middle = figures.size() / 2;
    return figures.size() % 2 ? figures[middle] : (figures[middle - 1] + figures[middle]) / 2;
}

void LoadRange::sample() {
    double load = 0;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1) load = -1;
        std::fclose(file);
    } else {
        return;
    }
    if (load < 0) return;
    lowest_ = lowest_ ? std::min(*lowest_, load) : load;
    highest_ = highest_ ? std::max(*highest_, load) : load;
}

std::string LoadRange::text() const {
    if (!lowest_ || !highest_) return "load -";
    std::array<char, 48> text{};
    if (*highest_ - *lowest_ < 0.005) std::snprintf(text.data(), text.size(), "load %.2f", *lowest_);
    else std::snprintf(text.data(), text.size(), "load %.2f-%.2f", *lowest_, *highest_);
    return text.data();
}

std::string ratio_text(std::optional<double> times_better, const std::string& meaning) {
    if (!times_better) return "-";
    std::array<char, 32> text{};
    // Two decimals, or two significant digits below 0.1, where two decimals would say "0.00x".
    std::snprintf(text.data(), text.size(), *times_better < 0.1 ? "%.2gx " : "%.2fx ", *times_better);
    return "ours " + std::string(text.data()) + meaning;
}

void print_line(const std::string& what, const std::string& ours, const std::string& peer, const std::string& ratio,
                const LoadRange& load) {
    std::printf("%s | %s | %s | %s | %s\n", what.c_str(), ours.c_str(), peer.c_str(), ratio.c_str(),
                load.text().c_str());
    std::fflush(stdout);
}

void print_figure(const std::string& what, const std::string& figure, const LoadRange& load) {
    std::printf("%s (no peer): %s | %s\n", what.c_str(), figure.c_str(), load.text().c_str());
    std::fflush(stdout);
}

void print_comparison(const std::string& what, std::optional<double> ours, std::optional<double> peer,
                      double limit_seconds, const LoadRange& load) {
    const std::string over = "> " + seconds_text(limit_seconds);
    const bool both = ours && peer && *ours > 0;
    print_line(what, ours ? seconds_text(*ours) : over, peer ? seconds_text(*peer) : "failed",
               ratio_text(both ? std::optional<double>(*peer / *ours) : std::nullopt), load);
}

}  // namespace lark::bench
