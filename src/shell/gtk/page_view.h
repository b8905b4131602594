#pragma once
// The web view that shows the page: scripts on, developer extras off, zoom fixed, and kept to
// the app's own page.

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace lark {

WebKitWebView* create_page_view(WebKitWebContext* web_context);

}  // namespace lark
