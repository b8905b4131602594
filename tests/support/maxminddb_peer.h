#pragma once
// libmaxminddb as the test peer of the project's reader: the same look-ups, and whole records
// written out in one canonical text that the project's reader can also produce.
#include <maxminddb.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "capture/mmdb_reader.h"
#include "capture/public_address.h"

namespace lark::testing {

struct PeerMatch {
    bool found = false;
    unsigned netmask = 0;  // as libmaxminddb counts it (IPv4 in an IPv6 tree: 96 more)
    std::string record;    // canonical text of the whole record, empty when not found
};

class MaxmindPeer {
public:
    explicit MaxmindPeer(const std::filesystem::path& file);
    ~MaxmindPeer();
    MaxmindPeer(const MaxmindPeer&) = delete;
    MaxmindPeer& operator=(const MaxmindPeer&) = delete;

    bool opened() const { return opened_; }
    // False when libmaxminddb reported an error for the look-up.
    bool look_up(const IpAddress& address, PeerMatch& match);
    // The text at the path in the address's record, none when absent or not a text.
    std::optional<std::string> text(const IpAddress& address, const std::vector<std::string>& path);

private:
    MMDB_s database_{};
    bool opened_ = false;
};

// The same canonical text from the project's reader.
std::string canonical_record(const MmdbReader& reader, std::size_t entry);

}  // namespace lark::testing
