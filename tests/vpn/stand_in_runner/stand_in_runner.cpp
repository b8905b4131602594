// A stand-in for the tunnel runner in the tests of the tunnel job. It follows the runner's side
// of the file protocol ("--vpn-run <folder> <name>": state file, stop file) without running a
// tunnel. Like the runner it first takes its life lock on "<name>.lock" (and ends with 2 when
// another holds it). What it does is read from "<name>.stand-in" in the tunnel folder:
//   up            writes "starting {pid}", then "up {pid}", then stops when the stop file appears
//   up-at-once    the same, but watches the folder and takes the stop file the moment it is made
//   old-up        the same without the life lock, as a runner of an earlier version
//   hang          writes "starting {pid}" and never comes up, but stops when asked
//   stubborn      writes "up {pid}" and ignores the stop file
//   error <text>  writes "starting {pid}", then "error <text>", and ends with exit code 1
//   exit          ends with exit code 2 before writing anything
//   log-exit      takes the lock, writes a log of its own and ends with exit code 1 without a
//                 state line (as a runner that cannot write its state on a full disk)
//   pose          takes no lock and writes nothing: a process that only carries the runner's
//                 command line (as another local user can make one), until it is killed
// The environment entry STAND_IN_BEHAVIOUR, when set, is read in place of the file (for a stand-in
// started as a user who may not read the folder).
// Every start appends its process id to "<name>.starts" and describes itself in "<name>.report"
// (open descriptors, session, parent, working folder, arguments). It always ends when
// "<name>.quit" appears, and after two minutes at the latest, so a failed test leaves nothing
// running.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string folder_path;
std::string tunnel_name;

std::string file_of(const std::string& extension) { return folder_path + "/" + tunnel_name + "." + extension; }

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The runner's life lock: an open-file-description write lock on the whole of "<name>.lock".
bool take_life_lock() {
    const int fd = ::open(file_of("lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;  // the descriptor stays open for the process's life
}

// As the runner does: remove the file, create it anew, write the line without a line break.
void write_state(const std::string& line) {
    const std::string path = file_of("state");
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ssize_t written = ::write(fd, line.data(), line.size());
    (void)written;
    ::close(fd);
}

void append(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::app);
    out << text;
}

void write_report(int argc, char** argv) {
    std::string report = "fds";
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(fds);
        while (const dirent* entry = ::readdir(fds)) {
            const std::string name = entry->d_name;
            if (name == "." || name == ".." || name == std::to_string(own)) continue;
            report += " " + name;
        }
        ::closedir(fds);
    }
    char handed[4096] = {};
    const ssize_t handed_size = ::readlink("/proc/self/fd/3", handed, sizeof handed - 1);
    report += "\nfd3 " + std::string(handed_size > 0 ? handed : "-");
    const char* handed_variable = std::getenv("LARKSPAN_TUNNEL_FOLDER_FD");
    report += "\nhanded " + std::string(handed_variable ? handed_variable : "-");
    report += "\nsession-leader " + std::string(::getsid(0) == ::getpid() ? "yes" : "no");
    report += "\nparent " + std::to_string(::getppid());
    char cwd[4096] = {};
    report += "\ncwd " + std::string(::getcwd(cwd, sizeof cwd) ? cwd : "?");
    report += "\nargs";
    for (int i = 1; i < argc; ++i) report += std::string(" ") + argv[i];
    report += "\n";
    append(file_of("report.tmp"), report);
    ::rename(file_of("report.tmp").c_str(), file_of("report").c_str());
}

// Waits for the stop file (when honoured) or the quit file; the exit code says which came. With
// `at_once` the folder is watched, so that the stop file is taken the moment the job has made it
// (as a runner may take it on a loaded machine) rather than at the next look 5 ms later.
int wait_for_stop(bool honour_stop, bool at_once = false) {
    const int watch = at_once ? ::inotify_init1(IN_CLOEXEC) : -1;
    if (at_once && (watch < 0 || ::inotify_add_watch(watch, folder_path.c_str(), IN_CREATE) < 0)) return 5;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < give_up) {
        if (honour_stop && exists(file_of("stop"))) {
            ::unlink(file_of("stop").c_str());
            ::unlink(file_of("state").c_str());
            return 0;
        }
        if (exists(file_of("quit"))) return 3;
        // Without a watch this only sleeps; with one it wakes at a creation, whose events are
        // drained, not read.
        pollfd events{watch, POLLIN, 0};
        if (::poll(&events, watch >= 0 ? 1 : 0, 5) > 0) {
            char buffer[4096];
            if (::read(watch, buffer, sizeof buffer) < 0) continue;
        }
    }
    return 4;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || std::string(argv[1]) != "--vpn-run") return 2;
    folder_path = argv[2];
    tunnel_name = argv[3];
    const std::string pid = std::to_string(::getpid());
    append(file_of("starts"), pid + "\n");
    write_report(argc, argv);
    const char* told = std::getenv("STAND_IN_BEHAVIOUR");
    std::string behaviour = told ? std::string(told) : read_text(file_of("stand-in"));
    if (behaviour == "pose") {
        std::this_thread::sleep_for(std::chrono::minutes(2));
        return 4;
    }
    while (!behaviour.empty() && behaviour.back() == '\n') behaviour.pop_back();
    if (behaviour == "exit") return 2;
    if (behaviour != "old-up" && !take_life_lock()) return 2;
    if (behaviour == "log-exit") {
        ::unlink(file_of("log").c_str());
        append(file_of("log"), "peer 1 resolved\n");
        return 1;
    }
    ::unlink(file_of("stop").c_str());
    write_state("starting " + pid);
    if (behaviour.starts_with("error ")) {
        write_state(behaviour);
        return 1;
    }
    if (behaviour == "hang") return wait_for_stop(true);
    write_state("up " + pid);
    return wait_for_stop(behaviour != "stubborn", behaviour == "up-at-once");
}
