#pragma once
// What both of the window's schemes share: registering a scheme for the page, and finishing a
// request with a status, a media type, headers and a body.
#include "shell/serve_page.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace lark {

// A status, a media type, headers and a body: the same answer the page files are served as.
using SchemeAnswer = PageResponse;

using SchemeHandler = void (*)(WebKitURISchemeRequest* request, void* data);

// Registers the scheme with its handler, as secure and as CORS-enabled: the page is then a secure
// context, and its fetches to the command scheme may carry a body and read the reply.
void register_app_scheme(WebKitWebContext* context, const char* scheme, SchemeHandler handler, void* data);

void finish_scheme_request(WebKitURISchemeRequest* request, SchemeAnswer answer);

}  // namespace lark
