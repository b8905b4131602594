#include "postgres_instance.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "server_process.h"

namespace lark::server::testing {

namespace {

const char* const postgres_bin = "/usr/lib/postgresql/15/bin";
std::string failure_reason;

std::vector<std::string> as_user(bool as_nobody, std::vector<std::string> argv) {
    if (!as_nobody) return argv;
    std::vector<std::string> out = {"/usr/sbin/runuser", "-u", "nobody", "--"};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

PostgresInstance* started_instance = nullptr;

void stop_at_exit() {
    if (started_instance) started_instance->stop();
}

}  // namespace

std::string PostgresInstance::why() { return failure_reason; }

PostgresInstance* PostgresInstance::shared() {
    static PostgresInstance* instance = []() -> PostgresInstance* {
        if (!std::filesystem::exists(std::string(postgres_bin) + "/initdb")) {
            failure_reason = "PostgreSQL 15 is not installed (scripts/setup installs it)";
            return nullptr;
        }
        auto* made = new PostgresInstance();
        made->as_nobody_ = ::geteuid() == 0;
        std::string pattern = "/tmp/larkspan-pg-XXXXXX";
        if (!::mkdtemp(pattern.data())) return nullptr;
        made->folder_ = pattern;
        made->socket_folder_ = made->folder_;
        if (made->as_nobody_) {
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody || ::chown(made->folder_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
                failure_reason = "the user nobody is missing, so PostgreSQL cannot run as root";
                return nullptr;
            }
        }
        const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
        const std::string data = made->folder_ + "/data";
        if (run_program(as_user(made->as_nobody_, {std::string(postgres_bin) + "/initdb", "-D", data, "-A", "trust",
                                                   "-U", "postgres", "-E", "UTF8", "--no-sync"}),
                        env) != 0) {
            failure_reason = "initdb failed";
            return nullptr;
        }
        const std::string server_options =
            "-k " + made->socket_folder_ + " -c listen_addresses='' -c fsync=off -c max_connections=200";
        if (run_program(
                as_user(made->as_nobody_, {std::string(postgres_bin) + "/pg_ctl", "-D", data, "-o", server_options,
                                           "-l", made->folder_ + "/server.log", "-w", "-t", "60", "start"}),
                env) != 0) {
            failure_reason = "pg_ctl start failed";
            return nullptr;
        }
        started_instance = made;
        std::atexit(stop_at_exit);
        return made;
    }();
    return instance;
}

std::optional<std::string> PostgresInstance::fresh_database() {
    const std::string name = "larkspan_" + std::to_string(::getpid()) + "_" + std::to_string(++databases_);
    const std::string admin = "postgresql:///postgres?host=" + socket_folder_ + "&user=postgres";
    PGconn* connection = PQconnectdb(admin.c_str());
    if (PQstatus(connection) != CONNECTION_OK) {
        PQfinish(connection);
        return std::nullopt;
    }
    PGresult* result = PQexec(connection, ("CREATE DATABASE " + name).c_str());
    const bool made = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    PQfinish(connection);
    if (!made) return std::nullopt;
    return "postgresql:///" + name + "?host=" + socket_folder_ + "&user=postgres";
}

void PostgresInstance::stop() {
    if (folder_.empty()) return;
    run_program(as_user(as_nobody_,
                        {std::string(postgres_bin) + "/pg_ctl", "-D", folder_ + "/data", "-m", "fast", "-w", "stop"}),
                {"PATH=/usr/bin:/bin"});
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
}

}  // namespace lark::server::testing
