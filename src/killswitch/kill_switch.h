#pragma once
// The kill switch installed: one nftables table owned by this process's netlink socket, so the
// kernel removes it when the holder closes it or when the process ends in any way (also when it
// is killed). While it exists, this computer reaches only the tunnel, loopback, its local ranges,
// DHCP and the tunnel's servers.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "killswitch/kill_switch_rules.h"

namespace lark {

class NftablesSession;

// Holds the kill switch: destroying it (or ending the process) removes the table.
class KillSwitch {
public:
    KillSwitch(KillSwitch&& other) noexcept;
    KillSwitch& operator=(KillSwitch&& other) noexcept;
    KillSwitch(const KillSwitch&) = delete;
    KillSwitch& operator=(const KillSwitch&) = delete;
    ~KillSwitch();

    // The table's name in the inet family.
    const std::string& table_name() const { return table_name_; }

private:
    friend Result<KillSwitch> install_kill_switch(std::uint32_t, const std::vector<ServerAddress>&,
                                                  const std::vector<IpAddress>&);
    KillSwitch(std::unique_ptr<NftablesSession> session, std::string table_name);
    void release() noexcept;

    std::unique_ptr<NftablesSession> session_;
    std::string table_name_;
};

// Installs the kill switch for the tunnel adapter with this interface index (it stands where
// the adapter's LUID stands on Windows) and the tunnel's servers, in peer order. On an error
// ("Kill switch: {step} failed (Windows error {code}).") nothing of it remains. With the tunnel's
// DNS servers given, name queries to any other server are refused too.
Result<KillSwitch> install_kill_switch(std::uint32_t interface_index, const std::vector<ServerAddress>& servers,
                                       const std::vector<IpAddress>& dns_servers = {});

// The table name of the runner with this process id, made from its filter-group key, so two
// runners never share a table.
std::string kill_switch_table_name(std::uint32_t process_id);

}  // namespace lark
