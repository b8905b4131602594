#pragma once
#include "server/database.h"

namespace lark::server {

// Creates every table and index that is missing. Several servers may start on one PostgreSQL
// database at once; they take turns.
Status create_schema(DatabaseConnection& connection, Engine engine);

}  // namespace lark::server
