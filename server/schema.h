#pragma once
#include "server/database.h"

namespace lark::server {

// Creates every table and index that is missing. Several servers may start on one PostgreSQL
// database at once; they take turns.
Status create_schema(DatabaseConnection& connection, Engine engine);

// Creates the attempts table where it is missing: SQLite's file of attempts (PostgreSQL keeps
// them with the rest, in create_schema).
Status create_attempts_schema(DatabaseConnection& connection);

}  // namespace lark::server
