// postgres_cluster start|stop <file>
//
// The PostgreSQL server one CTest run of the server's tests shares: `start` starts it and writes
// its folder into <file>, which the tests find through LARKSPAN_TEST_POSTGRES; `stop` stops it,
// removes its folder and the file. A server a killed run left behind is stopped by the next start.
// Where PostgreSQL is not installed, `start` leaves the file empty and the tests skip their
// PostgreSQL runs, as they do on their own.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "server/postgres_instance.h"

namespace {

using lark::server::testing::PostgresInstance;

void stop_listed(const std::string& file) {
    const std::string folder = PostgresInstance::folder_listed_in(file);
    if (!folder.empty()) PostgresInstance::in_folder(folder)->stop();
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::string_view(argv[1]) != "start" && std::string_view(argv[1]) != "stop")) {
        std::fprintf(stderr, "usage: postgres_cluster start|stop <file>\n");
        return 2;
    }
    const std::string file = argv[2];
    stop_listed(file);
    if (std::string_view(argv[1]) == "stop") return 0;
    const auto server = PostgresInstance::start_new();
    std::ofstream out(file);
    if (!server) {
        std::printf("no PostgreSQL server for this run: %s\n", PostgresInstance::why().c_str());
        return PostgresInstance::why().starts_with("PostgreSQL 15 is not installed") ? 0 : 1;
    }
    out << server->folder() << '\n';
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
        server->stop();
        return 1;
    }
    std::printf("PostgreSQL for this run in %s\n", server->folder().c_str());
    return 0;
}
