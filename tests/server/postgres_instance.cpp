#include "postgres_instance.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "server_process.h"
#include "support/run_program.h"

namespace lark::server::testing {

namespace {

const char* const postgres_bin = "/usr/lib/postgresql/15/bin";
std::string failure_reason;

bool running_as_root() { return ::geteuid() == 0; }

// Runs one of PostgreSQL's programs, as nobody when the tests run as root (PostgreSQL refuses
// root); its exit code, or -1.
int run_postgres_program(bool as_nobody, const std::string& program, std::vector<std::string> arguments,
                         const std::vector<std::string>& environment) {
    std::string path = std::string(postgres_bin) + "/" + program;
    if (as_nobody) {
        arguments.insert(arguments.begin(), {"-u", "nobody", "--", path});
        path = "/usr/sbin/runuser";
    }
    return lark::testing::run_program(path, arguments, {.environment = environment, .errors_too = true}).exit_code;
}

bool installed() {
    if (std::filesystem::exists(std::string(postgres_bin) + "/initdb")) return true;
    failure_reason = "PostgreSQL 15 is not installed (scripts/setup installs it)";
    return false;
}

std::unique_ptr<PostgresInstance> own_instance;

void stop_at_exit() {
    if (own_instance) own_instance->stop();
}

}  // namespace

std::string PostgresInstance::why() { return failure_reason; }

std::string PostgresInstance::folder_listed_in(const std::string& file) {
    std::ifstream in(file);
    std::string folder;
    std::getline(in, folder);
    return folder;
}

std::unique_ptr<PostgresInstance> PostgresInstance::start_new() {
    if (!installed()) return nullptr;
    auto made = std::make_unique<PostgresInstance>();
    made->as_nobody_ = running_as_root();
    std::string pattern = "/tmp/larkspan-pg-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        failure_reason = "no temporary folder for PostgreSQL";
        return nullptr;
    }
    made->folder_ = pattern;
    if (made->as_nobody_) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody || ::chown(made->folder_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            failure_reason = "the user nobody is missing, so PostgreSQL cannot run as root";
            return nullptr;
        }
    }
    const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
    const std::string data = made->folder_ + "/data";
    if (run_postgres_program(made->as_nobody_, "initdb",
                             {"-D", data, "-A", "trust", "-U", "postgres", "-E", "UTF8", "--no-sync"}, env) != 0) {
        failure_reason = "initdb failed";
        made->stop();
        return nullptr;
    }
    // One server may serve every test program of a run at once, each with servers of its own
    // holding a pool of connections.
    const std::string server_options =
        "-k " + made->folder_ + " -c listen_addresses='' -c fsync=off -c max_connections=500";
    if (run_postgres_program(
            made->as_nobody_, "pg_ctl",
            {"-D", data, "-o", server_options, "-l", made->folder_ + "/server.log", "-w", "-t", "60", "start"},
            env) != 0) {
        failure_reason = "pg_ctl start failed";
        made->stop();
        return nullptr;
    }
    return made;
}

std::unique_ptr<PostgresInstance> PostgresInstance::in_folder(const std::string& folder) {
    auto found = std::make_unique<PostgresInstance>();
    found->folder_ = folder;
    found->as_nobody_ = running_as_root();
    return found;
}

PostgresInstance* PostgresInstance::shared() {
    static PostgresInstance* instance = []() -> PostgresInstance* {
        if (!installed()) return nullptr;
        if (const char* file = std::getenv("LARKSPAN_TEST_POSTGRES")) {
            static std::unique_ptr<PostgresInstance> run_server;
            const std::string folder = folder_listed_in(file);
            if (folder.empty()) {
                failure_reason = "the test run's PostgreSQL server did not start (see postgres_cluster_start)";
                return nullptr;
            }
            run_server = in_folder(folder);
            return run_server.get();
        }
        own_instance = start_new();
        if (!own_instance) return nullptr;
        std::atexit(stop_at_exit);
        return own_instance.get();
    }();
    return instance;
}

std::optional<std::string> PostgresInstance::fresh_database() {
    const std::string name = "larkspan_" + std::to_string(::getpid()) + "_" + std::to_string(++databases_);
    const std::string admin = "postgresql:///postgres?host=" + folder_ + "&user=postgres";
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
    return "postgresql:///" + name + "?host=" + folder_ + "&user=postgres";
}

void PostgresInstance::stop() {
    if (folder_.empty()) return;
    if (std::filesystem::exists(folder_ + "/data/postmaster.pid")) {
        run_postgres_program(as_nobody_, "pg_ctl", {"-D", folder_ + "/data", "-m", "fast", "-w", "stop"},
                             {"PATH=/usr/bin:/bin"});
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
}

}  // namespace lark::server::testing
