#pragma once
// The page command ip_details: network operator (with its hosting and mobile flags) from the
// packed operator database, and city and region from "city.mmdb" when that file is present.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/lookup_state.h"
#include "common/held_folder.h"
#include "common/json.h"
#include "common/result.h"

namespace lark {

inline constexpr std::size_t ip_details_address_limit = 2000;

inline constexpr std::array<std::string_view, 76> hosting_keywords{
    "amazon",        "aws",        "microsoft",   "azure",      "google",      "digitalocean",
    "digital ocean", "ovh",        "hetzner",     "linode",     "akamai",      "vultr",
    "choopa",        "m247",       "leaseweb",    "contabo",    "oracle",      "cloudflare",
    "datacamp",      "nordvpn",    "expressvpn",  "proton",     "mullvad",     "private internet access",
    "surfshark",     "cyberghost", "tefincom",    "packethub",  "quadranet",   "colocrossing",
    "psychz",        "frantech",   "hostinger",   "scaleway",   "alibaba",     "tencent",
    "hosting",       "vpn",        "proxy",       "datacenter", "data center", "datacentre",
    "cloud",         "server",     "colo",        "dedicated",  "vps",         "online s.a.s",
    "ionos",         "godaddy",    "rackspace",   "softlayer",  "ibm",         "packet host",
    "equinix",       "zenlayer",   "cdn77",       "gcore",      "fastly",      "limelight",
    "internap",      "serverius",  "worldstream", "hostwinds",  "hivelocity",  "interserver",
    "bluehost",      "dreamhost",  "namecheap",   "terrahost",  "g-core",      "ipxo",
    "ipvolume",      "xtom",       "tzulo",       "clouvider"};

inline constexpr std::array<std::string_view, 4> mobile_keywords{"mobile", "wireless", "cellular", "lte"};

struct IpDetails {
    std::string address;
    std::string city;
    std::string region;
    std::string isp;
    bool vpn = false;
    bool mobile = false;
    bool operator==(const IpDetails&) const = default;
};

Json ip_details_json(const IpDetails& details);

// The organisation lower-cased as far as matching the (ASCII) keywords needs: exactly the
// matches full Unicode lower-casing would give.
std::string lower_case_for_keywords(std::string_view organisation);
bool is_hosting_operator(std::string_view organisation);
bool is_mobile_operator(std::string_view organisation);

// The details of one address text; none when it is not a public address or neither its
// operator nor its city is known.
std::optional<IpDetails> lookup_ip_details(LookupState& state, std::string_view text, const MappedMmdb* city);

// The reply of ip_details: one element per known address, in input order, repeats repeated.
// `ipdb_folder` is the held `ipdb` folder, null while none is known. Never fails.
Result<Json> ip_details(LookupState& state, const HeldFolder* ipdb_folder, const std::vector<std::string>& ips);

}  // namespace lark
