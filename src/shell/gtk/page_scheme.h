#pragma once
// The page's own scheme: every request is answered from the packed page files.
#include "shell/app_context.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace lark {

// The context must outlive the web context (the desktop process keeps both until it ends).
void register_page_scheme(WebKitWebContext* web_context, const AppContext& context);

}  // namespace lark
