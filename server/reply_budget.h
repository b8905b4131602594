#pragma once
// Replies waiting to be read count against one budget of bytes for the whole server: a reply
// counts from the moment it is handed to the HTTP library until the library frees it (read by
// the client, or the connection gone). A read sets aside room for the largest reply it may build
// while it runs; one that finds no room left by replies already handed out is answered 503 at
// once, since that room comes back only as clients read. Writes are not counted: their replies
// are small.
#include <cstddef>
#include <mutex>

#include "server/http_message.h"

namespace lark::server {

class ReplyBudget {
public:
    ReplyBudget(std::size_t total_bytes, std::size_t reserve_bytes) : total_(total_bytes), reserve_(reserve_bytes) {}

    // Whether the request needs room for its reply (a read).
    static bool needs_room(const HttpRequest& request) { return request.method == "GET"; }
    // Replies handed out leave room for one more read's reply.
    bool room_left() const;
    // That room is there even with what running reads have set aside: a read may start now.
    bool room_to_start() const;
    void set_aside();
    void give_back();
    void queued(std::size_t bytes);
    void sent(std::size_t bytes);

private:
    std::size_t total_;
    std::size_t reserve_;
    mutable std::mutex mutex_;
    std::size_t in_flight_ = 0;  // bytes of replies handed to the library and not yet freed
    std::size_t set_aside_ = 0;  // bytes set aside for reads whose replies are being built
};

}  // namespace lark::server
