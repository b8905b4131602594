#include "server/replies.h"

#include <iostream>

namespace lark::server {

HttpResponse json_reply(int status, const Json& body) {
    HttpResponse response;
    response.status = status;
    response.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    return response;
}

HttpResponse json_text_reply(int status, std::string text) {
    HttpResponse response;
    response.status = status;
    response.body = std::move(text);
    return response;
}

HttpResponse message_reply(int status, std::string_view message) {
    Json body = Json::object();
    body["message"] = std::string(message);
    return json_reply(status, body);
}

HttpResponse function_error(int status, std::string_view error) {
    Json body = Json::object();
    body["error"] = std::string(error);
    return json_reply(status, body);
}

HttpResponse empty_reply(int status) {
    HttpResponse response;
    response.status = status;
    return response;
}

namespace {
std::string escape_html(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}
}  // namespace

HttpResponse html_reply(int status, std::string_view title, std::string_view text) {
    HttpResponse response;
    response.status = status;
    response.content_type = "text/html; charset=utf-8";
    response.headers.emplace_back("Content-Security-Policy", "default-src 'none'");
    response.body = "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + escape_html(title) +
                    "</title></head><body><h1>" + escape_html(title) + "</h1><p>" + escape_html(text) +
                    "</p></body></html>";
    return response;
}

HttpResponse database_failure(std::string_view cause) {
    std::cerr << "database: " << cause << std::endl;
    return message_reply(500, database_failure_text);
}

}  // namespace lark::server
