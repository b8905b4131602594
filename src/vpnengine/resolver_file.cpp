#include "vpnengine/resolver_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <type_traits>
#include <variant>

#include "common/child_process.h"
#include "common/json.h"
#include "common/system_calls.h"
#include "common/utf8.h"
#include "vpnconf/tunnel_files.h"
#include "vpnconf/tunnel_lines.h"
#include "vpnengine/runner_folder.h"

namespace lark {
namespace {

constexpr char record_extension[] = "resolv";
constexpr char tunnel_marker[] = "# Larkspan tunnel ";
constexpr std::size_t largest_resolver_file = 65536;
// A record holds two resolver texts, escaped as JSON (at most six characters a byte).
constexpr std::size_t largest_record = 2 * 6 * largest_resolver_file + 4096;
constexpr std::size_t servers_read_by_the_resolver = 3;

constexpr char record_not_written_text[] = "The DNS record could not be written: ";
constexpr char resolvconf_record_prefix[] = "tun.";
constexpr std::chrono::seconds resolvconf_time_limit{10};

struct ResolverRecord {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string original;
    std::string written;
};

// The name of the record the tunnel's servers were given to resolvconf under.
struct ResolvconfRecord {
    std::string interface;
};

using AnyResolverRecord = std::variant<ResolverRecord, ResolvconfRecord>;

struct OpenResolver {
    UniqueFd file;
    struct stat status {};
    std::string text;
};

Result<OpenResolver> open_resolver(const std::filesystem::path& path) {
    LARK_TRY(UniqueFd file, open_file(path, O_RDWR | O_NONBLOCK));
    LARK_TRY(const struct stat status, file_status(file.get()));
    if (!S_ISREG(status.st_mode)) return fail(system_error(EINVAL));
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            return fail(last_system_error());
        }
        if (count == 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
        if (text.size() > largest_resolver_file) return fail(system_error(EFBIG));
    }
    return OpenResolver{std::move(file), status, std::move(text)};
}

Status write_in_place(int fd, std::string_view text) {
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return fail(last_system_error());
    LARK_CHECK(write_all(fd, text));
    return sync_file(fd);
}

std::string record_text(const ResolverRecord& record) {
    Json json = Json::object();
    json["device"] = record.device;
    json["inode"] = record.inode;
    json["original"] = record.original;
    json["written"] = record.written;
    return json.dump();
}

std::string record_text(const ResolvconfRecord& record) {
    Json json = Json::object();
    json["resolvconf"] = record.interface;
    return json.dump();
}

// resolvconf's answer to `-a` or `-d`: nothing when it took it, else what it said.
Status run_resolvconf(const std::filesystem::path& program, std::vector<std::string> arguments,
                      std::string input = {}) {
    ChildProgram child{
        program, std::move(arguments), {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"}, resolvconf_time_limit};
    child.input = std::move(input);
    LARK_TRY(const ChildOutcome outcome, run_child(child));
    if (outcome.exit_code == 0) return {};
    const std::string said = std::string(trim_white_space(outcome.errors + outcome.output));
    return fail(said.empty() ? "resolvconf failed." : said);
}

std::optional<AnyResolverRecord> parse_record(std::string_view text) {
    if (!is_valid_utf8(text)) return std::nullopt;
    const auto json = parse_json_strict(text);
    if (!json || !json->is_object()) return std::nullopt;
    if (json->contains("resolvconf")) {
        const Json& interface = (*json)["resolvconf"];
        if (!interface.is_string() || !interface.get<std::string>().starts_with(resolvconf_record_prefix))
            return std::nullopt;
        return ResolvconfRecord{interface.get<std::string>()};
    }
    for (const char* key : {"device", "inode"})
        if (!json->contains(key) || !(*json)[key].is_number_unsigned()) return std::nullopt;
    for (const char* key : {"original", "written"})
        if (!json->contains(key) || !(*json)[key].is_string()) return std::nullopt;
    return ResolverRecord{(*json)["device"].get<std::uint64_t>(), (*json)["inode"].get<std::uint64_t>(),
                          (*json)["original"].get<std::string>(), (*json)["written"].get<std::string>()};
}

enum class GiveBack { done, not_this_file };

// The file is given back when it is the recorded one and still holds what was written; the record
// is then no longer needed (also when someone else has rewritten the file since).
GiveBack give_back(const ResolverRecord& record, const std::filesystem::path& path) {
    auto resolver = open_resolver(path);
    if (!resolver) return GiveBack::not_this_file;
    if (static_cast<std::uint64_t>(resolver->status.st_dev) != record.device ||
        static_cast<std::uint64_t>(resolver->status.st_ino) != record.inode)
        return GiveBack::not_this_file;
    if (resolver->text == record.written) (void)write_in_place(resolver->file.get(), record.original);
    return GiveBack::done;
}

// resolvconf forgets the tunnel's record; where resolvconf is gone, so is what it kept.
GiveBack give_back(const ResolvconfRecord& record, const ResolverPlaces& places) {
    if (places.resolvconf) (void)run_resolvconf(*places.resolvconf, {"-d", record.interface});
    return GiveBack::done;
}

void give_back_record(int folder_fd, std::string_view name, const ResolverPlaces& places) {
    const std::string record_name = tunnel_file_name(name, record_extension);
    const auto text = read_folder_file(folder_fd, record_name, largest_record);
    const auto record = text ? parse_record(*text) : std::nullopt;
    if (record) {
        const GiveBack outcome = std::visit(
            [&](const auto& kept) {
                if constexpr (std::is_same_v<std::decay_t<decltype(kept)>, ResolverRecord>)
                    return give_back(kept, places.file);
                else return give_back(kept, places);
            },
            *record);
        if (outcome == GiveBack::not_this_file) return;
    }
    remove_folder_entry(folder_fd, record_name);
}

// The cause of a record that could not be written: never 0, which marks the other failures.
int record_failure_cause(const Error& failure) { return failure.cause() != 0 ? failure.cause() : EIO; }

// Writes the record durably before anything it describes is changed: a runner killed between the
// two steps still leaves the way back.
Status keep_record(int folder_fd, std::string_view name, const std::string& text) {
    const std::string record_name = tunnel_file_name(name, record_extension);
    auto kept = create_fresh_file_at(folder_fd, record_name);
    if (!kept) return fail(record_not_written_text + kept.error().text(), record_failure_cause(kept.error()));
    Status written = write_all(kept->get(), text);
    if (written) written = sync_file(kept->get());
    if (!written) {
        remove_folder_entry(folder_fd, record_name);
        return fail(record_not_written_text + written.error().text(), record_failure_cause(written.error()));
    }
    return {};
}

Result<ResolverTakeover> take_over_through_resolvconf(int folder_fd, std::string_view name,
                                                      std::string_view interface_name,
                                                      const std::vector<IpAddress>& servers,
                                                      const ResolverPlaces& places) {
    const ResolvconfRecord record{resolvconf_record_prefix + std::string(interface_name)};
    LARK_CHECK(keep_record(folder_fd, name, record_text(record)));
    std::string lines;
    for (const IpAddress& server : servers) lines += "nameserver " + ip_address_text(server) + "\n";
    if (auto added = run_resolvconf(*places.resolvconf, {"-a", record.interface}, std::move(lines)); !added) {
        (void)give_back(record, places);
        remove_folder_entry(folder_fd, tunnel_file_name(name, record_extension));
        return fail("resolvconf refused the tunnel's DNS servers: " + added.error().text());
    }
    return ResolverTakeover(folder_fd, std::string(name), places);
}

}  // namespace

std::string tunnel_resolver_text(std::string_view name, const std::vector<IpAddress>& servers,
                                 std::string_view replaced) {
    std::string text =
        std::string(tunnel_marker) + std::string(name) + ": the previous file comes back when the tunnel stops.\n";
    for (std::size_t i = 0; i < servers.size() && i < servers_read_by_the_resolver; ++i)
        text += "nameserver " + ip_address_text(servers[i]) + "\n";
    for (const std::string_view line : split_tunnel_lines(replaced)) {
        const std::string_view trimmed = trim_white_space(line);
        if (trimmed.starts_with("search ") || trimmed.starts_with("domain ") || trimmed.starts_with("options "))
            text += std::string(trimmed) + "\n";
    }
    return text;
}

ResolverPlaces system_resolver_places() {
    ResolverPlaces places;
    for (const char* program : {"/usr/sbin/resolvconf", "/sbin/resolvconf"}) {
        if (::access(program, X_OK) == 0) {
            places.resolvconf = program;
            break;
        }
    }
    return places;
}

ResolverTakeover::ResolverTakeover(int folder_fd, std::string name, ResolverPlaces places)
    : folder_fd_(folder_fd), name_(std::move(name)), places_(std::move(places)) {}

ResolverTakeover::ResolverTakeover(ResolverTakeover&& other) noexcept
    : folder_fd_(std::exchange(other.folder_fd_, -1)),
      name_(std::move(other.name_)),
      places_(std::move(other.places_)) {}

ResolverTakeover::~ResolverTakeover() {
    if (folder_fd_ >= 0) give_back_record(folder_fd_, name_, places_);
}

Result<ResolverTakeover> take_over_resolver_file(int folder_fd, std::string_view name,
                                                 const std::vector<IpAddress>& servers,
                                                 const std::filesystem::path& file) {
    auto resolver = open_resolver(file);
    if (!resolver) {
        // The program given only the README's capabilities: the resolver file is root's, and no
        // network capability lets another user write it.
        const int cause = resolver.error().cause();
        if ((cause == EACCES || cause == EPERM) && ::geteuid() != 0)
            return fail(file.string() +
                        " may be changed only by root, so the tunnel's DNS servers are not used: "
                        "run Larkspan as root to send DNS through the tunnel.");
        return fail(file.string() + " could not be changed: " + resolver.error().text());
    }
    if (resolver->text.starts_with(tunnel_marker))
        return fail(file.string() + " holds another tunnel's DNS servers already.");
    if (!is_valid_utf8(resolver->text)) return fail(file.string() + " is not text.");
    ResolverRecord record{static_cast<std::uint64_t>(resolver->status.st_dev),
                          static_cast<std::uint64_t>(resolver->status.st_ino), resolver->text,
                          tunnel_resolver_text(name, servers, resolver->text)};
    LARK_CHECK(keep_record(folder_fd, name, record_text(record)));
    if (auto written = write_in_place(resolver->file.get(), record.written); !written) {
        (void)write_in_place(resolver->file.get(), record.original);
        remove_folder_entry(folder_fd, tunnel_file_name(name, record_extension));
        return fail(file.string() + " could not be changed: " + written.error().text());
    }
    return ResolverTakeover(folder_fd, std::string(name), ResolverPlaces{file, std::nullopt});
}

Result<ResolverTakeover> take_over_resolver(int folder_fd, std::string_view name, std::string_view interface_name,
                                            const std::vector<IpAddress>& servers, const ResolverPlaces& places) {
    if (places.resolvconf) return take_over_through_resolvconf(folder_fd, name, interface_name, servers, places);
    return take_over_resolver_file(folder_fd, name, servers, places.file);
}

void give_back_left_over_resolver_files(const HeldFolder& folder, const std::function<bool(std::string_view)>& running,
                                        const std::filesystem::path& file) {
    give_back_left_over_resolver_files(folder, running, ResolverPlaces{file, std::nullopt});
}

namespace {

// A record names a file and the text to put into it: it is followed only from a folder that
// nobody but this process's user can fill (root's, when the program runs as root).
bool records_trusted_in(const HeldFolder& folder) {
    struct stat status {};
    return ::fstat(folder.fd(), &status) == 0 && status.st_uid == ::geteuid() &&
           (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

void give_back_resolver_record(const HeldFolder& folder, std::string_view name, const ResolverPlaces& places) {
    if (records_trusted_in(folder)) give_back_record(folder.fd(), name, places);
}

bool has_resolver_record(const HeldFolder& folder, std::string_view name) {
    return folder_entry_exists(folder.fd(), tunnel_file_name(name, record_extension));
}

std::vector<std::string> tunnels_with_resolver_records(const HeldFolder& folder) {
    std::vector<std::string> names;
    const auto entries = folder.list();
    if (!entries) return names;
    const std::string suffix = std::string(".") + record_extension;
    for (const FolderEntry& entry : *entries)
        if (entry.is_file() && entry.name.size() > suffix.size() && entry.name.ends_with(suffix))
            names.push_back(entry.name.substr(0, entry.name.size() - suffix.size()));
    return names;
}

void give_back_left_over_resolver_files(const HeldFolder& folder, const std::function<bool(std::string_view)>& running,
                                        const ResolverPlaces& places) {
    for (const std::string& name : tunnels_with_resolver_records(folder))
        if (!running(name)) give_back_resolver_record(folder, name, places);
}

}  // namespace lark
