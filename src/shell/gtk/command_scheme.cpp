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
constexpr const char* file_replaced_text = "Another file was opened before this one arrived whole.";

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
    // A call that sent a part of a file: the file it reads into, and where.
    std::shared_ptr<FileInParts> file;
    PartPlace place;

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

std::optional<std::uint64_t> number_of(GHashTable* parameters, const char* key) {
    const auto* text = static_cast<const char*>(g_hash_table_lookup(parameters, key));
    guint64 value = 0;
    if (!text || !g_ascii_string_to_unsigned(text, 10, 0, G_MAXUINT64, &value, nullptr)) return std::nullopt;
    return value;
}

// Which part of which file a body of raw bytes holds, from its content type's parameters
// ("application/octet-stream; call=ID; part=K; parts=N; size=BYTES"); empty when one is missing.
std::optional<FilePartHead> file_part_head(GHashTable* parameters) {
    const auto* call = parameters ? static_cast<const char*>(g_hash_table_lookup(parameters, "call")) : nullptr;
    if (!call) return std::nullopt;
    const auto part = number_of(parameters, "part"), parts = number_of(parameters, "parts");
    const auto size = number_of(parameters, "size");
    if (!part || !parts || !size) return std::nullopt;
    return FilePartHead{call, *part, *parts, *size};
}

// A body of raw bytes rather than an argument object: a part of a file sent to a command that
// takes one (the page sends a capture file so; the test bridge's callers send base64 in JSON).
// Outer empty: an argument object; inner empty: a body of bytes that does not say its place.
std::optional<std::optional<FilePartHead>> file_part_of(WebKitURISchemeRequest* request) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    GHashTable* parameters = nullptr;
    const char* type = headers ? soup_message_headers_get_content_type(headers, &parameters) : nullptr;
    std::optional<std::optional<FilePartHead>> part;
    if (type && g_ascii_strcasecmp(type, bytes_content_type) == 0) part = file_part_head(parameters);
    if (parameters) g_hash_table_destroy(parameters);
    return part;
}

// The file's command answers with one reply: from the request whose part completed the file, or
// from the first part of a file past the command's limit.
void dispatch_file(const std::shared_ptr<PendingCall>& call, std::string bytes) {
    const Dispatcher* dispatcher = call->bridge->dispatcher;
    if (!dispatcher || !dispatcher->dispatch_bytes(call->name, std::move(bytes), reply_channel(call)))
        finish_scheme_request(call->request, command_scheme_answer(fail(command_not_found_text(call->name))));
}

void refuse_part(const std::shared_ptr<PendingCall>& call) {
    finish_scheme_request(call->request, error_answer(400, parts_out_of_order_text));
}

// A part's bytes are in (`read` of them, or the read failed with `error`).
void part_read(const std::shared_ptr<PendingCall>& call, GError* error, std::size_t read) {
    FileInParts& file = *call->file;
    if (error) file.broken = true;
    const PartRead state = note_file_part_read(file, call->place, read);
    // A newer file started while this part was read: this one is not imported (its answer would
    // come after the newer one's, and its packets would replace the newer file's).
    const bool replaced = call->bridge->file != call->file;
    // Broken or complete: the next file starts afresh.
    if (!replaced && state != PartRead::kept) call->bridge->file.reset();
    if (error) {
        finish_scheme_request(call->request, error_answer(400, error->message));
        g_error_free(error);
    } else if (state == PartRead::broken) {
        refuse_part(call);
    } else if (state == PartRead::whole && replaced) {
        finish_scheme_request(call->request, error_answer(400, file_replaced_text));
    } else if (state == PartRead::whole) {
        dispatch_file(call, std::move(file.bytes));
    } else {
        finish_scheme_request(call->request, SchemeAnswer{204, "text/plain; charset=utf-8", bridge_headers(), {}});
    }
}

void on_part_read(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<std::shared_ptr<PendingCall>> held(static_cast<std::shared_ptr<PendingCall>*>(data));
    const std::shared_ptr<PendingCall> call = *held;
    GError* error = nullptr;
    gsize read = 0;
    if (!g_input_stream_read_all_finish(G_INPUT_STREAM(source), result, &read, &error)) read = 0;
    g_input_stream_close(G_INPUT_STREAM(source), nullptr, nullptr);
    part_read(call, error, read);
}

// The first part of a file starts it (a file past the command's limit is refused by its size at
// once, the rest never read); each part is read as it arrives straight into its place in the
// file's buffer, as many at once as the page sends (a body longer than its place is read to the
// place's end).
void read_file_part(PendingCall* pending, GInputStream* body, const FilePartHead& head) {
    std::shared_ptr<PendingCall> call(pending);
    CommandBridge& bridge = *call->bridge;
    if (head.part == 0) {
        bridge.file.reset();
        const auto limit = bridge.dispatcher ? bridge.dispatcher->bytes_limit(call->name) : std::nullopt;
        if (!limit) {
            finish_scheme_request(call->request, command_scheme_answer(fail(command_not_found_text(call->name))));
            return;
        }
        if (head.size > *limit) {
            // The dispatcher answers a call above the limit by its size alone: a buffer of that
            // size is made but never written, so it costs no memory. No part of the file is read.
            std::string oversize;
            oversize.resize_and_overwrite(*limit + 1, [size = *limit + 1](char*, std::size_t) { return size; });
            dispatch_file(call, std::move(oversize));
            return;
        }
        auto file = start_file_in_parts(head, call->name);
        if (!file) {
            refuse_part(call);
            return;
        }
        bridge.file = std::make_shared<FileInParts>(std::move(*file));
    }
    const auto place = take_file_part(bridge.file, head, call->name);
    if (!place) {
        refuse_part(call);
        return;
    }
    call->file = bridge.file;
    call->place = *place;
    if (!body || place->length == 0) {
        part_read(call, nullptr, 0);  // an empty part, or a part without its bytes
        return;
    }
    char* into = call->file->bytes.data() + place->start;
    // The read's callback owns the call from here.
    g_input_stream_read_all_async(body, into, place->length, G_PRIORITY_DEFAULT, nullptr, on_part_read,
                                  new std::shared_ptr<PendingCall>(std::move(call)));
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
        if (*part) read_file_part(call, body, **part);
        else refuse_part(std::shared_ptr<PendingCall>(call));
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
