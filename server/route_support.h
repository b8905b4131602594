#pragma once
// Shared by the route files: outcomes that are a value or a refusal, database failures as
// refusals, and write transactions around them.
#include <expected>
#include <iostream>
#include <string>

#include "server/database.h"
#include "server/replies.h"
#include "server/sessions.h"

namespace lark::server {

template <class T>
using Outcome = std::expected<T, Refusal>;

inline Refusal database_refusal(const std::string& cause) {
    std::cerr << "database: " << cause << std::endl;
    return Refusal{500, std::string(database_failure_text)};
}

// A database call's value, or the refusal every failure of the database gets: with LARK_TRY
// and LARK_CHECK, a failure leaves the enclosing Outcome function.
template <class T>
Outcome<T> outcome_of(Result<T> result) {
    if (!result) return std::unexpected(database_refusal(result.error()));
    return std::move(*result);
}

inline Outcome<void> outcome_of(const Status& status) {
    if (!status) return std::unexpected(database_refusal(status.error()));
    return {};
}

inline std::unexpected<Refusal> refuse(int status, std::string text) {
    return std::unexpected(Refusal{status, std::move(text)});
}

// Runs body in a write transaction; a refusal or failure rolls everything back.
template <class Body>
auto transact(DatabaseConnection& db, Body&& body) -> decltype(body()) {
    return in_transaction(db, std::forward<Body>(body),
                          [](const Error& error) { return std::unexpected(database_refusal(error)); });
}

}  // namespace lark::server
