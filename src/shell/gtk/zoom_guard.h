#pragma once
// The page is never zoomed: Ctrl with the mouse wheel and Ctrl with plus, minus or 0 do nothing.

typedef struct _WebKitWebView WebKitWebView;
typedef unsigned int guint;

namespace lark {

// True for the keys that would zoom with Ctrl held: plus, equals, minus, underscore and 0, also
// on the keypad.
bool is_zoom_key(guint key_value);

void keep_zoom_fixed(WebKitWebView* view);

}  // namespace lark
