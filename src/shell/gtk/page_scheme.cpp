#include "shell/gtk/page_scheme.h"

#include <webkit2/webkit2.h>

#include "shell/gtk/app_origin.h"
#include "shell/gtk/scheme_answer.h"
#include "shell/serve_page.h"

namespace lark {
namespace {

void answer_page_request(WebKitURISchemeRequest* request, void* data) {
    const auto& context = *static_cast<const AppContext*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    finish_scheme_request(request, serve_page_file(path ? path : "/", context.assets, context.csp));
}

}  // namespace

void register_page_scheme(WebKitWebContext* web_context, const AppContext& context) {
    register_app_scheme(web_context, page_scheme, answer_page_request,
                        const_cast<void*>(static_cast<const void*>(&context)));
}

}  // namespace lark
