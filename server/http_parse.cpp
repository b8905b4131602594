#include "server/http_parse.h"

#include <algorithm>
#include <cctype>

namespace lark::server {

namespace {

bool is_token_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char); }

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

Result<RequestHead> parse_request_head(std::string_view head) {
    if (head.size() > max_request_head_bytes) return fail("The request head is too large.");
    const auto line_end = head.find("\r\n");
    const std::string_view request_line = head.substr(0, line_end);
    const auto first_space = request_line.find(' ');
    const auto second_space = request_line.find(' ', first_space == std::string_view::npos ? 0 : first_space + 1);
    if (first_space == std::string_view::npos || second_space == std::string_view::npos ||
        request_line.find(' ', second_space + 1) != std::string_view::npos)
        return fail("The request line is malformed.");
    RequestHead out;
    HttpRequest& request = out.request;
    request.method = std::string(request_line.substr(0, first_space));
    const std::string_view target = request_line.substr(first_space + 1, second_space - first_space - 1);
    const std::string_view version = request_line.substr(second_space + 1);
    if (!is_token(request.method)) return fail("The request method is malformed.");
    if (target.empty() || target.front() != '/') return fail("The request target is malformed.");
    for (const char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            return fail("The request target is malformed.");
    if (version == "HTTP/1.1") request.keep_alive = true;
    else if (version == "HTTP/1.0") request.keep_alive = false;
    else return fail("Only HTTP/1.1 is spoken here.");
    const auto question = target.find('?');
    request.path = std::string(target.substr(0, question));
    if (question != std::string_view::npos) request.query = std::string(target.substr(question + 1));

    std::optional<std::size_t> length;
    std::size_t position = line_end == std::string_view::npos ? head.size() : line_end + 2;
    while (position < head.size()) {
        auto next = head.find("\r\n", position);
        if (next == std::string_view::npos) next = head.size();
        const std::string_view field = head.substr(position, next - position);
        position = next + 2;
        if (request.headers.size() >= max_header_fields) return fail("The request has too many header fields.");
        const auto colon = field.find(':');
        if (colon == std::string_view::npos || !is_token(field.substr(0, colon)))
            return fail("A header field is malformed.");
        const std::string_view value = trim_blanks(field.substr(colon + 1));
        for (const char c : value)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
                return fail("A header field is malformed.");
        std::string name = lower(field.substr(0, colon));
        if (name == "transfer-encoding") return fail("Send the body with a Content-Length.");
        if (name == "content-length") {
            if (value.empty() || value.size() > 12 ||
                !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return fail("The Content-Length is malformed.");
            const std::size_t given = std::stoull(std::string(value));
            if (length && *length != given) return fail("The Content-Length is malformed.");
            length = given;
        }
        if (name == "connection") {
            const std::string token = lower(value);
            if (token == "close") request.keep_alive = false;
            else if (token == "keep-alive") request.keep_alive = true;
        }
        request.headers.emplace_back(std::move(name), std::string(value));
    }
    out.content_length = length.value_or(0);
    return out;
}

std::string_view reason_phrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 413: return "Payload Too Large";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Unknown";
    }
}

std::string serialise_response(const HttpResponse& response, bool keep_alive) {
    std::string out =
        "HTTP/1.1 " + std::to_string(response.status) + " " + std::string(reason_phrase(response.status)) + "\r\n";
    if (response.status != 204) {
        if (!response.body.empty() || response.status != 201) out += "Content-Type: " + response.content_type + "\r\n";
        out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    }
    out += "Cache-Control: no-store\r\n";
    out += keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    out += "\r\n";
    if (response.status != 204) out += response.body;
    return out;
}

}  // namespace lark::server
