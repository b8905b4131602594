#pragma once
// The command bridge: the page POSTs a command's JSON arguments to "ipc://localhost/<command>"
// and gets status 200 with the JSON reply, or an error status with the error text.
#include <string>
#include <string_view>

#include "core/dispatch.h"
#include "shell/gtk/scheme_answer.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace lark {

struct CommandBridge {
    CommandContext context;
    // The only web view whose page may call commands; none until the view exists.
    WebKitWebView* page_view = nullptr;
};

// The bridge must outlive the web context (the desktop process keeps both until it ends).
void register_command_scheme(WebKitWebContext* web_context, CommandBridge& bridge);

// The command name of a request path: one leading "/" removed, then percent-decoded. A path
// whose escapes do not decode keeps its text as it is, and so matches no command.
std::string command_name_from_path(std::string_view path);

// The answer that carries one reply (or error text) to the page.
SchemeAnswer command_answer(const CommandReply& reply);

}  // namespace lark
