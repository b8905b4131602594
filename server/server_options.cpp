#include "server/server_options.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <type_traits>

#include "common/environment.h"

#ifndef LARKSPAN_PUBLISHABLE_KEY
#error "LARKSPAN_PUBLISHABLE_KEY is set by the build"
#endif
#ifndef LARKSPAN_RESET_ADDRESS
#error "LARKSPAN_RESET_ADDRESS is set by the build"
#endif

namespace lark::server {

namespace {

Result<std::filesystem::path> default_data_folder() {
    const auto data_home = environment_value("XDG_DATA_HOME");
    if (data_home && !data_home->empty() && std::filesystem::path(*data_home).is_absolute())
        return std::filesystem::path(*data_home) / "larkspan-sync-server";
    const auto home = environment_value("HOME");
    if (!home || home->empty()) return fail("Neither XDG_DATA_HOME nor HOME is set; give --database and --outbox.");
    return std::filesystem::path(*home) / ".local" / "share" / "larkspan-sync-server";
}

Result<std::pair<std::string, std::uint16_t>> read_listen(const std::string& text) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size() || text.size() - colon > 6)
        return fail("--listen takes HOST:PORT, for example 127.0.0.1:54321.");
    unsigned long port = 0;
    for (std::size_t i = colon + 1; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return fail("--listen takes HOST:PORT, for example 127.0.0.1:54321.");
        port = port * 10 + static_cast<unsigned long>(text[i] - '0');
    }
    if (port > 65535) return fail("The port of --listen must lie between 0 and 65535.");
    std::string host = text.substr(0, colon);
    const bool bracketed = host.starts_with('[') || host.ends_with(']');
    if (bracketed && (host.size() < 3 || !host.starts_with('[') || !host.ends_with(']')))
        return fail("--listen takes an IPv6 address in brackets, for example [::1]:54321.");
    if (bracketed) host = host.substr(1, host.size() - 2);
    else if (host.find(':') != std::string::npos)
        return fail("--listen takes an IPv6 address in brackets, for example [::1]:54321.");
    return std::pair{host, static_cast<std::uint16_t>(port)};
}

// The --limit names, each with where its number goes.
struct LimitSetting {
    std::string_view name;
    void (*set)(ServerLimits&, std::uint64_t);
};

template <auto Member>
void set_limit(ServerLimits& limits, std::uint64_t value) {
    using Target = std::remove_reference_t<decltype(limits.*Member)>;
    limits.*Member = static_cast<Target>(value);
}

constexpr LimitSetting limit_settings[] = {
    {"tunnel-text-bytes", set_limit<&ServerLimits::tunnel_text_bytes>},
    {"filter-list-bytes", set_limit<&ServerLimits::filter_list_bytes>},
    {"shared-filter-bytes", set_limit<&ServerLimits::shared_filter_bytes>},
    {"shared-ip-list-bytes", set_limit<&ServerLimits::shared_ip_list_bytes>},
    {"account-rows", set_limit<&ServerLimits::account_rows>},
    {"account-bytes", set_limit<&ServerLimits::account_bytes>},
    {"reply-bytes", set_limit<&ServerLimits::reply_bytes>},
    {"connections", set_limit<&ServerLimits::connections>},
    {"connections-per-address", set_limit<&ServerLimits::connections_per_address>},
    {"connection-timeout-seconds", set_limit<&ServerLimits::connection_timeout_seconds>},
    {"head-seconds", set_limit<&ServerLimits::head_seconds>},
    {"min-bytes-per-second", set_limit<&ServerLimits::min_bytes_per_second>},
    {"replies-in-flight-bytes", set_limit<&ServerLimits::replies_in_flight_bytes>},
    {"requests-in-flight-bytes", set_limit<&ServerLimits::requests_in_flight_bytes>},
    {"sign-in-failures-per-account", set_limit<&ServerLimits::sign_in_failures_per_account>},
    {"sign-in-delay-ms", set_limit<&ServerLimits::sign_in_delay_ms>},
    {"sign-ins-per-address", set_limit<&ServerLimits::sign_ins_per_address>},
    {"reset-mails-per-address", set_limit<&ServerLimits::reset_mails_per_address>},
    {"reset-requests-per-client", set_limit<&ServerLimits::reset_requests_per_client>},
    {"password-waiting", set_limit<&ServerLimits::password_waiting>},
    {"password-waiting-per-client", set_limit<&ServerLimits::password_waiting_per_client>},
};

Status read_limit(const std::string& text, ServerLimits& limits) {
    const auto equals = text.find('=');
    const std::string_view name = std::string_view(text).substr(0, equals);
    const auto setting = std::find_if(std::begin(limit_settings), std::end(limit_settings),
                                      [&](const LimitSetting& s) { return s.name == name; });
    if (equals == std::string::npos || setting == std::end(limit_settings))
        return fail("--limit takes NAME=NUMBER with one of the names in the usage text.");
    const std::string digits = text.substr(equals + 1);
    if (digits.empty() || digits.size() > 12 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoull(digits) > 2'000'000'000ULL)
        return fail("The number of --limit " + std::string(name) + " must lie between 0 and 2000000000.");
    setting->set(limits, std::stoull(digits));
    return {};
}

}  // namespace

std::string address_text(const std::string& host, std::uint16_t port) {
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string usage_text() {
    return "usage: larkspan-sync-server [--listen HOST:PORT|[IPV6]:PORT] [--database PATH|postgresql://...]\n"
           "         [--outbox FOLDER] [--publishable-key KEY] [--confirm-email] [--admin USERNAME]...\n"
           "         [--allow-origin ORIGIN]... [--reset-address URL] [--public-address URL]\n"
           "         [--tls-cert FILE --tls-key FILE] [--limit NAME=NUMBER]...\n"
           "limits: tunnel-text-bytes, filter-list-bytes, shared-filter-bytes, shared-ip-list-bytes,\n"
           "        account-rows, account-bytes, reply-bytes, connections, connections-per-address,\n"
           "        connection-timeout-seconds, head-seconds, min-bytes-per-second,\n"
           "        replies-in-flight-bytes, requests-in-flight-bytes, sign-in-failures-per-account,\n"
           "        sign-in-delay-ms, sign-ins-per-address, reset-mails-per-address,\n"
           "        reset-requests-per-client, password-waiting, password-waiting-per-client\n";
}

Result<ServerOptions> parse_server_options(const std::vector<std::string>& arguments) {
    ServerOptions options;
    options.publishable_key = LARKSPAN_PUBLISHABLE_KEY;
    options.reset_address = LARKSPAN_RESET_ADDRESS;
    bool database_given = false, outbox_given = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        const auto value = [&]() -> Result<std::string> {
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) return fail(name + " needs a value.");
            return arguments[++i];
        };
        if (name == "--confirm-email") {
            options.confirm_email = true;
        } else if (name == "--listen") {
            LARK_TRY(const std::string text, value());
            LARK_TRY(auto listen, read_listen(text));
            options.host = listen.first;
            options.port = listen.second;
        } else if (name == "--database") {
            LARK_TRY(options.database, value());
            database_given = true;
        } else if (name == "--outbox") {
            LARK_TRY(const std::string text, value());
            options.outbox = text;
            outbox_given = true;
        } else if (name == "--publishable-key") {
            LARK_TRY(options.publishable_key, value());
        } else if (name == "--admin") {
            LARK_TRY(const std::string text, value());
            options.admins.push_back(text);
        } else if (name == "--allow-origin") {
            LARK_TRY(const std::string text, value());
            options.extra_origins.push_back(text);
        } else if (name == "--reset-address") {
            LARK_TRY(options.reset_address, value());
        } else if (name == "--public-address") {
            LARK_TRY(options.public_address, value());
        } else if (name == "--tls-cert") {
            LARK_TRY(options.tls_certificate, value());
        } else if (name == "--tls-key") {
            LARK_TRY(options.tls_key, value());
        } else if (name == "--limit") {
            LARK_TRY(const std::string text, value());
            LARK_CHECK(read_limit(text, options.limits));
        } else {
            return fail("Unknown option " + name + ".");
        }
    }
    if (options.tls_certificate.empty() != options.tls_key.empty())
        return fail("--tls-cert and --tls-key go together.");
    LARK_TRY(options.data_folder, default_data_folder());
    if (!database_given) options.database = (options.data_folder / "sync.sqlite3").string();
    if (!outbox_given) options.outbox = options.data_folder / "outbox";
    if (options.public_address.empty()) options.public_address = "http://" + address_text(options.host, options.port);
    return options;
}

}  // namespace lark::server
