// A web process extension for the window programs that measure the page's memory: on the user
// message "collect-in-full" to a page it runs a full, synchronous collection of that page's
// JavaScript heap, then replies "collected". Loaded only where a program sets the web context's
// extensions directory to the folder that holds it (see full_collection.h).
#include <webkit2/webkit-web-extension.h>

#include <cstring>

// The engine's library exports this call, but the installed headers leave it out: it is meant
// for debugging. The public JSGarbageCollect only asks for a collection at some later moment,
// which a measurement cannot wait for.
extern "C" JS_EXPORT void JSSynchronousGarbageCollectForDebugging(JSContextRef context);

namespace {

gboolean message_received(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (std::strcmp(webkit_user_message_get_name(message), "collect-in-full") != 0) return FALSE;
    // The engine's own context reference, which the call above takes, is reached only through
    // these older calls: the JavaScriptCore GLib context that replaces it offers no way to it.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef context = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (context != nullptr) JSSynchronousGarbageCollectForDebugging(context);
    webkit_user_message_send_reply(message,
                                   webkit_user_message_new(context != nullptr ? "collected" : "no-context", nullptr));
    return TRUE;
}

void page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(message_received), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(page_created), nullptr);
}
