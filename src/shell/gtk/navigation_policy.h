#pragma once
// Keeps the web view on the app's own page: navigations to any other origin and new windows are
// refused, so no other page can ever reach the command bridge.
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

namespace lark {

enum class NavigationVerdict { allow, download, refuse };

// What happens to a navigation to this address. Addresses of the page's own origin load; a blob
// of the page's origin or a data: address is saved as a download (the page's file downloads);
// everything else is refused.
NavigationVerdict navigation_verdict(std::string_view address);

void keep_to_app_page(WebKitWebView* view);

}  // namespace lark
