#pragma once
// Full collections of the page's JavaScript heap at the moments a window program chooses, through
// the web process extension built beside it (full_collection_extension.cpp). WebKitGTK's UI
// process has no call that collects.
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace lark::testing {

// Has the context's web processes load the extension; before the first page loads.
void load_full_collection_extension(WebKitWebContext* context);

// Asks the page's web process for a full collection and lets the main loop run until it is done:
// true when the extension answered that it collected, false when it did not within the time.
bool collect_in_full(WebKitWebView* view, double seconds);

}  // namespace lark::testing
