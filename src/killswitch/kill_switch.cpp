#include "killswitch/kill_switch.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "killswitch/kill_switch_nft.h"
#include "platform/linux/nftables_session.h"

namespace lark {
namespace {

Status step_failure(const Error& error, std::string_view step) {
    return check_wfp_status(static_cast<std::uint32_t>(error.cause() != 0 ? error.cause() : EINVAL), step);
}

// The kernel refuses a flag it does not know, but the table is also read back: without the
// owner flag the table would outlive a killed runner, and there is no kill switch then.
bool table_is_owned(NftablesSession& session, const std::string& table) {
    const auto listing = session.run("list table inet " + table);
    return listing && listing->find("flags owner") != std::string::npos;
}

}  // namespace

std::string kill_switch_table_name(std::uint32_t process_id) {
    const SublayerKey key = kill_switch_sublayer_key(process_id);
    char text[64];
    std::snprintf(text, sizeof text, "larkspan_kill_switch_%08x_%04x_%04x_%02x%02x_%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned>(key.data1), static_cast<unsigned>(key.data2), static_cast<unsigned>(key.data3),
                  key.data4[0], key.data4[1], key.data4[2], key.data4[3], key.data4[4], key.data4[5], key.data4[6],
                  key.data4[7]);
    return text;
}

KillSwitch::KillSwitch(std::unique_ptr<NftablesSession> session, std::string table_name)
    : session_(std::move(session)), table_name_(std::move(table_name)) {}

KillSwitch::KillSwitch(KillSwitch&& other) noexcept
    : session_(std::move(other.session_)), table_name_(std::move(other.table_name_)) {}

KillSwitch& KillSwitch::operator=(KillSwitch&& other) noexcept {
    if (this != &other) {
        release();
        session_ = std::move(other.session_);
        table_name_ = std::move(other.table_name_);
    }
    return *this;
}

KillSwitch::~KillSwitch() { release(); }

// Deleting the table first makes its end immediate; closing the session would remove it too.
void KillSwitch::release() noexcept {
    if (!session_) return;
    (void)session_->run("delete table inet " + table_name_);
    session_.reset();
}

Result<KillSwitch> install_kill_switch(std::uint32_t interface_index, const std::vector<ServerAddress>& servers,
                                       const std::vector<IpAddress>& dns_servers) {
    auto session = NftablesSession::open();
    if (!session) return fail(step_failure(session.error(), "opening the filter engine").error());
    const std::string table = kill_switch_table_name(static_cast<std::uint32_t>(::getpid()));
    KillSwitch holder(std::move(*session), table);

    if (auto added = holder.session_->run(kill_switch_table_commands(table)); !added)
        return fail(step_failure(added.error(), "adding the filter group").error());
    if (!table_is_owned(*holder.session_, table))
        return fail(check_wfp_status(EOPNOTSUPP, "adding the filter group").error());

    const auto permits = build_kill_switch_rules(interface_index, servers);
    const auto blocks = kill_switch_blocks();
    if (auto added = holder.session_->run(kill_switch_dns_commands(table, dns_servers) +
                                          kill_switch_rule_commands(table, permits, blocks));
        !added)
        return fail(step_failure(added.error(), "adding a filter").error());
    return holder;
}

}  // namespace lark
