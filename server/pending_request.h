#pragma once
// One request from its head to its answer, as the HTTP layer carries it between the library's
// event threads and the workers.
#include <cstddef>
#include <optional>
#include <string>

#include "server/connection_watch.h"
#include "server/http_handlers.h"
#include "server/http_message.h"

struct MHD_Connection;

namespace lark::server {

class RequestRoom;

struct PendingRequest {
    MHD_Connection* connection = nullptr;
    WatchedConnection* watched = nullptr;
    HttpRequest request;
    std::string client;  // its connection's client_key()
    std::size_t body_limit = 0;
    BodyWatch body_watch;
    bool too_large = false;
    bool dispatched = false;
    bool reply_room = false;       // holds room in the reply budget while it runs
    bool slow = false;             // runs in the slow lane
    RequestRoom* room = nullptr;   // the budget its body counts against, if any
    std::size_t body_room = 0;     // bytes it holds of that budget
    bool waited_for_room = false;  // suspended at its head until that room was given
    std::optional<HttpResponse> response;
};

}  // namespace lark::server
