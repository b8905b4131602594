#include "shell/gtk/navigation_policy.h"

#include <webkit2/webkit2.h>

#include <string>

#include "shell/gtk/app_origin.h"

namespace lark {
namespace {

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // the view's own handling
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    switch (navigation_verdict(address ? address : "")) {
        case NavigationVerdict::allow: webkit_policy_decision_use(decision); break;
        case NavigationVerdict::download: webkit_policy_decision_download(decision); break;
        case NavigationVerdict::refuse: webkit_policy_decision_ignore(decision); break;
    }
    return TRUE;
}

GtkWidget* refuse_new_window(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

NavigationVerdict navigation_verdict(std::string_view address) {
    if (is_app_page_address(address)) return NavigationVerdict::allow;
    if (starts_with(address, "data:")) return NavigationVerdict::download;
    const std::string blob_prefix = std::string("blob:") + page_origin + "/";
    if (starts_with(address, blob_prefix)) return NavigationVerdict::download;
    return NavigationVerdict::refuse;
}

void keep_to_app_page(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(refuse_new_window), nullptr);
}

}  // namespace lark
