#include "shell/gtk/command_scheme.h"

#include <webkit2/webkit2.h>

#include <memory>

#include "shell/gtk/app_origin.h"
#include "shell/gtk/main_thread.h"

namespace lark {
namespace {

constexpr const char* refused_caller_text = "Commands are answered only for the app's own page.";
constexpr const char* refused_method_text = "Commands are called with POST.";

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

void dispatch_call(std::shared_ptr<PendingCall> call, std::string arguments_text) {
    // A task replies on a worker thread; the request is finished on the main thread.
    ReplyChannel reply = [call](CommandOutcome outcome) {
        auto answer = std::make_shared<SchemeAnswer>(command_scheme_answer(std::move(outcome)));
        run_on_main_thread([call, answer] { finish_scheme_request(call->request, std::move(*answer)); });
    };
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
