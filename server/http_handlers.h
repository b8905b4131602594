#pragma once
// What the HTTP layer asks of the routes: a look at each head before its body is read, the
// handler that answers a whole request, and the dress of the layer's own refusals.
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string_view>

#include "server/http_message.h"

namespace lark::server {

// Sees each piece of a body as it arrives; a refusal stops the reading (the rest is discarded).
using BodyWatch = std::function<std::optional<HttpResponse>(std::string_view piece)>;

// What the head allows: the most body bytes its route takes, and what watches the body, if any.
struct BodyAllowance {
    std::size_t limit = 0;
    BodyWatch watch;
};

// From the request's head alone: a refusal, or what body it may have.
using HeadCheck = std::function<std::expected<BodyAllowance, HttpResponse>(const HttpRequest&)>;
using RequestHandler = std::function<HttpResponse(const HttpRequest&)>;
// Adds to an answer this layer makes itself (busy, too large, malformed) what the routes' own
// answers carry, such as the headers that let the calling page read it.
using RefusalDress = std::function<void(const HttpRequest&, HttpResponse&)>;

}  // namespace lark::server
