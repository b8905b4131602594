#pragma once
// Outgoing mail. Without an SMTP relay, each message is one file in the outbox folder, where an
// operator (or a test) picks it up.
#include <filesystem>
#include <string>

#include "common/result.h"

namespace lark::server {

struct MailMessage {
    std::string to;
    std::string subject;
    std::string text;
};

// Writes "<time>-<random>.eml" (mode 0600) into the folder, created 0700 when missing.
Status deliver_to_outbox(const std::filesystem::path& folder, const MailMessage& message);

// Does the work of delivering the message, then throws the file away: what a request that must
// not reveal whether it sent a mail does instead.
Status write_and_discard(const std::filesystem::path& folder, const MailMessage& message);

}  // namespace lark::server
