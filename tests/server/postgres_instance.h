#pragma once
// A PostgreSQL server of the tests' own: initdb and pg_ctl in a temporary folder, reached only
// through a Unix socket in that folder, stopped and removed at the end of the test program.
// As root it runs as the user "nobody" (PostgreSQL refuses to run as root).
#include <optional>
#include <string>

namespace lark::server::testing {

class PostgresInstance {
public:
    // The one instance of this test program, started on first use; nothing when PostgreSQL's
    // programs are missing or it did not start (why() says which).
    static PostgresInstance* shared();
    static std::string why();

    // A new, empty database; its address for the server's --database.
    std::optional<std::string> fresh_database();

    void stop();

private:
    std::string folder_;
    std::string socket_folder_;
    bool as_nobody_ = false;
    int databases_ = 0;
};

}  // namespace lark::server::testing
