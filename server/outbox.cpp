#include "server/outbox.h"

#include "common/files.h"
#include "common/folders.h"
#include "server/secrets.h"
#include "server/time_text.h"

namespace lark::server {

Status deliver_to_outbox(const std::filesystem::path& folder, const MailMessage& message) {
    LARK_CHECK(create_private_folders(folder));
    const auto time = now_ms();
    const std::string name = std::to_string(time) + "-" + random_token(6) + ".eml";
    std::string bytes = "Date: " + iso_time_text(time) + "\r\n";
    bytes += "From: Larkspan <no-reply@larkspan.invalid>\r\n";
    bytes += "To: " + message.to + "\r\n";
    bytes += "Subject: " + message.subject + "\r\n";
    bytes += "Content-Type: text/plain; charset=utf-8\r\n\r\n";
    bytes += message.text;
    return write_file_atomically(folder / name, bytes);
}

}  // namespace lark::server
