#include "server/admin_grants.h"

#include <algorithm>

#include "server/account_rules.h"

namespace lark::server {

Status grant_named_admin(DatabaseConnection& db, const std::vector<std::string>& admin_names, const std::string& key) {
    const bool named = std::any_of(admin_names.begin(), admin_names.end(),
                                   [&](const std::string& name) { return name_key(name) == key; });
    if (!named) return {};
    LARK_TRY(auto holder, db.run("SELECT user_id FROM accounts WHERE username_key = ?", {key}));
    if (holder.rows.empty() || !holder.rows[0][0]) return {};
    const std::string user_id = *holder.rows[0][0];
    LARK_TRY(auto recorded, db.run("INSERT INTO admin_grants (username_key, user_id) VALUES (?, ?)"
                                   " ON CONFLICT (username_key) DO NOTHING",
                                   {key, user_id}));
    if (recorded.changed != 1) return {};
    LARK_TRY(auto granted, db.run("UPDATE profiles SET is_admin = 1 WHERE user_id = ?", {user_id}));
    return {};
}

Status grant_admins_at_start(DatabaseConnection& db, const std::vector<std::string>& admin_names) {
    for (const auto& name : admin_names) {
        LARK_CHECK(in_transaction(db, [&]() -> Status { return grant_named_admin(db, admin_names, name_key(name)); }));
    }
    return {};
}

}  // namespace lark::server
