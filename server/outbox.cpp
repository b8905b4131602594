#include "server/outbox.h"

#include "common/files.h"
#include "common/folders.h"
#include "server/secrets.h"
#include "server/time_text.h"

namespace lark::server {

namespace {

std::string mail_bytes(const MailMessage& message, std::int64_t time) {
    std::string bytes = "Date: " + mail_date_text(time) + "\r\n";
    bytes += "From: Larkspan <no-reply@larkspan.invalid>\r\n";
    bytes += "To: " + message.to + "\r\n";
    bytes += "Subject: " + message.subject + "\r\n";
    bytes += "Content-Type: text/plain; charset=utf-8\r\n\r\n";
    bytes += message.text;
    return bytes;
}

}  // namespace

Status deliver_to_outbox(const std::filesystem::path& folder, const MailMessage& message) {
    LARK_CHECK(create_private_folders(folder));
    const auto time = now_ms();
    const std::string name = std::to_string(time) + "-" + random_token(6) + ".eml";
    return write_file_atomically(folder / name, mail_bytes(message, time));
}

Status write_and_discard(const std::filesystem::path& folder, const MailMessage& message) {
    LARK_CHECK(create_private_folders(folder));
    const auto time = now_ms();
    const auto path = folder / (".discarded-" + std::to_string(time) + "-" + random_token(6));
    LARK_CHECK(write_file_atomically(path, mail_bytes(message, time)));
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return {};
}

}  // namespace lark::server
