#include "shell/gtk/command_scheme.h"

#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "shell/gtk/app_origin.h"
#include "shell/gtk/main_thread.h"

namespace lark {
namespace {

constexpr const char* refused_caller_text = "Commands are answered only for the app's own page.";
constexpr const char* refused_method_text = "Commands are called with POST.";
constexpr const char* bytes_content_type = "application/octet-stream";
constexpr const char* parts_out_of_order_text = "The file's parts arrived out of order. Open it again.";

std::vector<std::pair<std::string, std::string>> bridge_headers() {
    return {{"Access-Control-Allow-Origin", page_origin}, {"Cache-Control", "no-store"}};
}

SchemeAnswer error_answer(int status, std::string text) {
    return SchemeAnswer{status, "text/plain; charset=utf-8", bridge_headers(), std::move(text)};
}

// The answer to a CORS preflight: the page's POST with a JSON content type is allowed.
SchemeAnswer preflight_answer() {
    auto headers = bridge_headers();
    headers.emplace_back("Access-Control-Allow-Methods", "POST");
    headers.emplace_back("Access-Control-Allow-Headers", "Content-Type");
    headers.emplace_back("Access-Control-Max-Age", "600");
    return SchemeAnswer{204, "text/plain; charset=utf-8", std::move(headers), {}};
}

bool comes_from_app_page(WebKitURISchemeRequest* request, const CommandBridge& bridge) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    if (!view || view != bridge.page_view) return false;
    const char* page = webkit_web_view_get_uri(view);
    const char* address = webkit_uri_scheme_request_get_uri(request);
    return page && is_app_page_address(page) && address && is_command_address(address);
}

// One command call in flight; holds the request until its one answer is sent.
struct PendingCall {
    WebKitURISchemeRequest* request;
    CommandBridge* bridge;
    std::string name;
    GOutputStream* body = nullptr;
    // A call that sent a part of a file: the file it reads into.
    std::shared_ptr<FileInParts> file;

    PendingCall(WebKitURISchemeRequest* call_request, CommandBridge* call_bridge, std::string call_name)
        : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(call_request))),
          bridge(call_bridge),
          name(std::move(call_name)) {}
    ~PendingCall() {
        if (body) g_object_unref(body);
        g_object_unref(request);
    }
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;
};

// A task replies on a worker thread; the request is finished on the main thread.
ReplyChannel reply_channel(const std::shared_ptr<PendingCall>& call) {
    return [call](CommandOutcome outcome) {
        auto answer = std::make_shared<SchemeAnswer>(command_scheme_answer(std::move(outcome)));
        run_on_main_thread([call, answer] { finish_scheme_request(call->request, std::move(*answer)); });
    };
}

void dispatch_call(std::shared_ptr<PendingCall> call, std::string arguments_text) {
    ReplyChannel reply = reply_channel(call);
    const Dispatcher* dispatcher = call->bridge->dispatcher;
    if (!dispatcher || !dispatcher->dispatch(call->name, std::move(arguments_text), std::move(reply)))
        finish_scheme_request(call->request, command_scheme_answer(fail(command_not_found_text(call->name))));
}

void on_body_read(GObject* source, GAsyncResult* result, gpointer data) {
    std::shared_ptr<PendingCall> call(static_cast<PendingCall*>(data));
    GError* error = nullptr;
    if (g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &error) < 0) {
        finish_scheme_request(call->request, error_answer(400, error->message));
        g_error_free(error);
        return;
    }
    auto* memory = G_MEMORY_OUTPUT_STREAM(call->body);
    std::string arguments(static_cast<const char*>(g_memory_output_stream_get_data(memory)),
                          g_memory_output_stream_get_data_size(memory));
    dispatch_call(std::move(call), std::move(arguments));
}

// Which part of a file a body of raw bytes holds, from its content type's parameters
// ("application/octet-stream; call=ID; part=K; parts=N"); without them the body is the whole file.
struct FilePart {
    std::string call;
    std::uint64_t part = 0;
    std::uint64_t parts = 1;
};

std::uint64_t number_or(GHashTable* parameters, const char* key, std::uint64_t fallback, std::uint64_t least) {
    const auto* text = parameters ? static_cast<const char*>(g_hash_table_lookup(parameters, key)) : nullptr;
    guint64 value = 0;
    if (!text || !g_ascii_string_to_unsigned(text, 10, least, G_MAXUINT32, &value, nullptr)) return fallback;
    return value;
}

// A body of raw bytes rather than an argument object: a file, or a part of one, sent to a command
// that takes one (the page sends a capture file so; the test bridge's callers send base64 in JSON).
std::optional<FilePart> file_part_of(WebKitURISchemeRequest* request) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    GHashTable* parameters = nullptr;
    const char* type = headers ? soup_message_headers_get_content_type(headers, &parameters) : nullptr;
    std::optional<FilePart> part;
    if (type && g_ascii_strcasecmp(type, bytes_content_type) == 0) {
        const auto* call = parameters ? static_cast<const char*>(g_hash_table_lookup(parameters, "call")) : nullptr;
        part = FilePart{call ? call : "", number_or(parameters, "part", 0, 0), number_or(parameters, "parts", 1, 1)};
    }
    if (parameters) g_hash_table_destroy(parameters);
    return part;
}

// The part's command answers with one reply: from the last part's request, or from the part that
// took the file past the command's limit (refused by its size, the rest never read).
void dispatch_file(const std::shared_ptr<PendingCall>& call, std::string bytes) {
    const Dispatcher* dispatcher = call->bridge->dispatcher;
    if (!dispatcher || !dispatcher->dispatch_bytes(call->name, std::move(bytes), reply_channel(call)))
        finish_scheme_request(call->request, command_scheme_answer(fail(command_not_found_text(call->name))));
}

// A part's bytes are in (`read` of them, or the read failed with `error`).
void part_read(const std::shared_ptr<PendingCall>& call, GError* error, std::size_t read) {
    FileInParts& file = *call->file;
    const bool full = read == file.bytes.size() - file.filled;
    // Failed, past the limit or complete: the next file starts afresh.
    if (call->bridge->file == call->file && (error || full || file.next == file.parts)) call->bridge->file.reset();
    if (error) {
        finish_scheme_request(call->request, error_answer(400, error->message));
        g_error_free(error);
        return;
    }
    file.filled += read;
    if (full || file.next == file.parts) {
        file.bytes.resize(file.filled);
        dispatch_file(call, std::move(file.bytes));
        return;
    }
    finish_scheme_request(call->request, SchemeAnswer{204, "text/plain; charset=utf-8", bridge_headers(), {}});
}

void on_part_read(GObject* source, GAsyncResult* result, gpointer data) {
    const std::shared_ptr<PendingCall> call(static_cast<PendingCall*>(data));
    GError* error = nullptr;
    gsize read = 0;
    if (!g_input_stream_read_all_finish(G_INPUT_STREAM(source), result, &read, &error)) read = 0;
    g_input_stream_close(G_INPUT_STREAM(source), nullptr, nullptr);
    part_read(call, error, read);
}

// Appends the body to the file it is a part of: its first part starts a new file in a buffer
// sized once to one byte past the command's limit and never cleared (the bytes arrive from
// WebKit's body stream straight into it, with no growing copies); a later part must follow the
// one before it in the same file.
void read_file_part(PendingCall* call, GInputStream* body, const FilePart& part) {
    CommandBridge& bridge = *call->bridge;
    if (part.part == 0) {
        const auto limit = bridge.dispatcher ? bridge.dispatcher->argument_limit(call->name) : std::nullopt;
        if (!limit) {
            const std::shared_ptr<PendingCall> unknown(call);
            finish_scheme_request(call->request, command_scheme_answer(fail(command_not_found_text(call->name))));
            return;
        }
        bridge.file = std::make_shared<FileInParts>(FileInParts{part.call, call->name, 0, part.parts, 0, {}});
        bridge.file->bytes.resize_and_overwrite(*limit + 1, [](char*, std::size_t size) { return size; });
    } else if (!bridge.file || bridge.file->call != part.call || bridge.file->name != call->name ||
               bridge.file->next != part.part || bridge.file->parts != part.parts) {
        bridge.file.reset();
        const std::shared_ptr<PendingCall> stray(call);
        finish_scheme_request(call->request, error_answer(400, parts_out_of_order_text));
        return;
    }
    call->file = bridge.file;
    FileInParts& file = *call->file;
    ++file.next;
    if (!body) {
        part_read(std::shared_ptr<PendingCall>(call), nullptr, 0);  // an empty part
        return;
    }
    g_input_stream_read_all_async(body, file.bytes.data() + file.filled, file.bytes.size() - file.filled,
                                  G_PRIORITY_DEFAULT, nullptr, on_part_read, call);
}

void answer_command_request(WebKitURISchemeRequest* request, void* data) {
    auto& bridge = *static_cast<CommandBridge*>(data);
    if (!comes_from_app_page(request, bridge)) {
        finish_scheme_request(request, error_answer(403, refused_caller_text));
        return;
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (method && g_strcmp0(method, "OPTIONS") == 0) {
        finish_scheme_request(request, preflight_answer());
        return;
    }
    if (g_strcmp0(method, "POST") != 0) {
        finish_scheme_request(request, error_answer(405, refused_method_text));
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto* call = new PendingCall(request, &bridge, command_name_from_path(path ? path : ""));
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (const auto part = file_part_of(request)) {
        read_file_part(call, body, *part);
        if (body) g_object_unref(body);
        return;
    }
    if (!body) {
        dispatch_call(std::shared_ptr<PendingCall>(call), {});
        return;
    }
    call->body = g_memory_output_stream_new_resizable();
    g_output_stream_splice_async(call->body, body,
                                 static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                                                       G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
                                 G_PRIORITY_DEFAULT, nullptr, on_body_read, call);
    g_object_unref(body);
}

}  // namespace

SchemeAnswer command_scheme_answer(CommandOutcome reply) { return command_answer(std::move(reply), bridge_headers()); }

void register_command_scheme(WebKitWebContext* web_context, CommandBridge& bridge) {
    register_app_scheme(web_context, command_scheme, answer_command_request, &bridge);
}

}  // namespace lark
