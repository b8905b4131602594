#pragma once
// One HTTP/1.1 request and its response, as the server's routes see them.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lark::server {

struct HttpRequest {
    std::string method;
    std::string path;                                          // the target before "?"
    std::string query;                                         // the target after "?", still percent-encoded
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;
    std::string peer;  // the client's address

    // The value of the one header of that (lower-case) name; nullptr when there is none.
    const std::string* header(std::string_view name) const {
        for (const auto& [key, value] : headers)
            if (key == name) return &value;
        return nullptr;
    }
};

struct HttpResponse {
    int status = 200;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The answer is sent this long after it is ready, without holding a worker meanwhile.
    std::chrono::milliseconds hold{0};
};

}  // namespace lark::server
