#include "full_collection.h"

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>

#include "window_checks.h"

namespace lark::testing {
namespace {

// The extension's folder, beside the program (the build puts it there). WebKit loads every
// shared object of the folder, so it holds only the extension.
constexpr const char* extension_folder = "web-extensions";

struct Reply {
    bool came = false;
    std::string name;
};

void reply_came(GObject* view, GAsyncResult* result, gpointer data) {
    auto* reply = static_cast<Reply*>(data);
    WebKitUserMessage* message = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (message != nullptr) {
        reply->name = webkit_user_message_get_name(message);
        g_object_unref(message);
    }
    reply->came = true;
}

}  // namespace

void load_full_collection_extension(WebKitWebContext* context) {
    std::error_code failed;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", failed);
    const auto folder = program.parent_path() / extension_folder;
    check(!failed && std::filesystem::exists(folder / "libfull_collection_extension.so"),
          "the full collection extension is built beside the program");
    webkit_web_context_set_web_extensions_directory(context, folder.c_str());
}

bool collect_in_full(WebKitWebView* view, double seconds) {
    // Kept alive past a reply that comes after the time is up.
    auto* reply = new Reply();
    webkit_web_view_send_message_to_page(view, webkit_user_message_new("collect-in-full", nullptr), nullptr, reply_came,
                                         reply);
    spin_until([&] { return reply->came; }, seconds);
    const bool collected = reply->came && reply->name == "collected";
    if (reply->came) delete reply;
    return collected;
}

}  // namespace lark::testing
