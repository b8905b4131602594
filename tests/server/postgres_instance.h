#pragma once
// A PostgreSQL server of the tests' own: initdb and pg_ctl in a temporary folder, reached only
// through a Unix socket in that folder. As root it runs as the user "nobody" (PostgreSQL refuses
// to run as root).
//
// Under CTest one server serves the whole run: tools/postgres_cluster.cpp starts it before the
// first test and stops it after the last, and writes its folder into the file named by
// LARKSPAN_TEST_POSTGRES, which each test program reads. Run on its own, a test program starts
// its own server and stops it when it ends.
#include <memory>
#include <optional>
#include <string>

namespace lark::server::testing {

class PostgresInstance {
public:
    // The server this test program uses, reached on first use; nothing when PostgreSQL's programs
    // are missing or it did not start (why() says which).
    static PostgresInstance* shared();
    static std::string why();

    // A new server in a new folder under /tmp; nothing when it did not start (why() says why).
    // It runs until stop(), also past the end of this process.
    static std::unique_ptr<PostgresInstance> start_new();
    // The server started in `folder` by another process; stop() stops it and removes the folder.
    static std::unique_ptr<PostgresInstance> in_folder(const std::string& folder);

    const std::string& folder() const { return folder_; }

    // The folder a run's server was started in, from the file the fixture wrote; empty when the
    // file is missing or empty (the fixture found PostgreSQL missing).
    static std::string folder_listed_in(const std::string& file);

    // A new, empty database; its address for the server's --database.
    std::optional<std::string> fresh_database();

    void stop();

private:
    std::string folder_;
    bool as_nobody_ = false;
    int databases_ = 0;
};

}  // namespace lark::server::testing
