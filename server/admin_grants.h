#pragma once
// The administrator role of --admin USERNAME: granted once to the account that holds the name
// (compared as usernames are compared) and recorded by account id, so that it stays with that
// account through renames and never passes to a later account of the same name.
#include <string>
#include <vector>

#include "common/result.h"
#include "server/database.h"

namespace lark::server {

// Grants the role to the account holding the name key when the key is one of the --admin names
// and that name was never granted before. Runs inside the caller's transaction.
Status grant_named_admin(DatabaseConnection& db, const std::vector<std::string>& admin_names, const std::string& key);

// At start: each --admin name not yet granted goes to the account that holds it now, if any.
Status grant_admins_at_start(DatabaseConnection& db, const std::vector<std::string>& admin_names);

}  // namespace lark::server
