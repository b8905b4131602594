#pragma once
// The command line of larkspan-sync-server and its defaults for one machine.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace lark::server {

inline constexpr std::uint16_t default_port = 54321;

struct ServerOptions {
    std::string host = "127.0.0.1";
    std::uint16_t port = default_port;
    std::filesystem::path data_folder;  // the server's own folder: secret, default database and outbox
    std::string database;               // SQLite path or postgresql:// address
    std::filesystem::path outbox;
    std::string publishable_key;
    bool confirm_email = false;
    std::vector<std::string> admins;  // usernames made administrators at sign-up
    std::vector<std::string> extra_origins;
    std::string reset_address;   // the only address reset links may point to
    std::string public_address;  // how mail links reach this server
};

// The usage text printed for --help and after a wrong command line.
std::string usage_text();

// Reads the arguments after the program name. The defaults: 127.0.0.1 on the default port, the
// folder "larkspan-sync-server" in $XDG_DATA_HOME (else ~/.local/share) holding the SQLite file
// "sync.sqlite3" and the "outbox" folder, the build's development key, no confirmation.
Result<ServerOptions> parse_server_options(const std::vector<std::string>& arguments);

}  // namespace lark::server
