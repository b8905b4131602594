#pragma once
// DNS into the tunnel where systemd-resolved does not serve: the machine's resolver configuration
// takes the tunnel's servers for the runner's life and gets back what it had when the runner ends.
// Where resolvconf is installed (it owns /etc/resolv.conf there and would write over any change
// made beside it), the servers are fed to it as a record of the tunnel's own ("tun." and the
// interface name, an interface kind its configured order puts first) and that record is deleted
// at the end; elsewhere the resolver file (/etc/resolv.conf) itself is replaced.
//
// Before anything is changed, the runner keeps a record "<name>.resolv" in its tunnel folder: the
// file's identity (device and inode, as the runner's own mount namespace sees it), the text it
// had and the text written; or the name of the record given to resolvconf. The file is rewritten in place, not
// replaced, so a file that is a bind mount (a network namespace's own resolver file) is changed where it is. Given back
// means: only while the file is still the one recorded and still holds what was written; a file that someone else
// rewrote meanwhile stays theirs. A record left by a killed runner is given back at the next start of the app or of a
// runner of that folder; a record of another file (another mount namespace) is left alone.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/held_folder.h"
#include "common/ip_address.h"
#include "common/result.h"

namespace lark {

inline constexpr char system_resolver_file[] = "/etc/resolv.conf";

// Where the resolver configuration is changed.
struct ResolverPlaces {
    std::filesystem::path file = system_resolver_file;
    std::optional<std::filesystem::path> resolvconf;  // the program, where installed
};

// The resolver file, and resolvconf where it is installed on this machine.
ResolverPlaces system_resolver_places();

// The resolver text of a tunnel: a note of whose it is, the servers (the first three, which is
// all the system resolver reads), then the "search", "domain" and "options" lines of the text it
// replaces.
std::string tunnel_resolver_text(std::string_view name, const std::vector<IpAddress>& servers,
                                 std::string_view replaced);

// The resolver file of the runner, taken over; destroying it gives the file back.
class ResolverTakeover {
public:
    ResolverTakeover(int folder_fd, std::string name, ResolverPlaces places);
    ResolverTakeover(ResolverTakeover&& other) noexcept;
    ResolverTakeover& operator=(ResolverTakeover&&) = delete;
    ResolverTakeover(const ResolverTakeover&) = delete;
    ResolverTakeover& operator=(const ResolverTakeover&) = delete;
    ~ResolverTakeover();

private:
    int folder_fd_ = -1;  // borrowed: the runner holds its folder longer than this
    std::string name_;
    ResolverPlaces places_;
};

// Records and replaces the file. The error says why DNS could not be set (no such file, no right
// to change it, another tunnel's servers in it already). Its cause is not 0 only when the record
// itself could not be written in the tunnel folder (a full disk): nothing was changed then, and
// without a record nothing could ever be given back.
Result<ResolverTakeover> take_over_resolver_file(int folder_fd, std::string_view name,
                                                 const std::vector<IpAddress>& servers,
                                                 const std::filesystem::path& file = system_resolver_file);

// Through resolvconf when `places` names it, else in the file. `interface_name` is the tunnel's
// adapter, which names its resolvconf record. The error says why DNS could not be set; its cause
// as take_over_resolver_file's.
Result<ResolverTakeover> take_over_resolver(int folder_fd, std::string_view name, std::string_view interface_name,
                                            const std::vector<IpAddress>& servers, const ResolverPlaces& places);

// Gives back what the tunnel's record has changed, and removes the record; a record of another file
// (another mount namespace) stays. Only for a caller that holds the tunnel's life lock
// (ended_runner.h), so that a live runner never loses its DNS. Records in a folder of another user,
// or one that others may write to, are left alone.
void give_back_resolver_record(const HeldFolder& folder, std::string_view name, const ResolverPlaces& places);

// Whether the tunnel has a resolver record in the folder.
bool has_resolver_record(const HeldFolder& folder, std::string_view name);

// The tunnels that have a resolver record in the folder.
std::vector<std::string> tunnels_with_resolver_records(const HeldFolder& folder);

// Gives back what every record in the folder whose tunnel `running` does not name has changed.
// Records in a folder of another user, or one that others may write to, are left alone.
void give_back_left_over_resolver_files(const HeldFolder& folder, const std::function<bool(std::string_view)>& running,
                                        const ResolverPlaces& places = system_resolver_places());
void give_back_left_over_resolver_files(const HeldFolder& folder, const std::function<bool(std::string_view)>& running,
                                        const std::filesystem::path& file);

}  // namespace lark
