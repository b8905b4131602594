#pragma once
// The command bridge: the page POSTs a command's JSON arguments to "ipc://localhost/<command>"
// and gets status 200 with the JSON reply, or an error status with the error text.
#include <string>
#include <string_view>

#include "runtime/dispatcher.h"
#include "shell/command_answer.h"
#include "shell/gtk/scheme_answer.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace lark {

struct CommandBridge {
    // Set once the app has started (the set-up step); until then no command is found.
    const Dispatcher* dispatcher = nullptr;
    // The only web view whose page may call commands; none until the view exists.
    WebKitWebView* page_view = nullptr;
};

// The bridge must outlive the web context (the desktop process keeps both until it ends).
void register_command_scheme(WebKitWebContext* web_context, CommandBridge& bridge);

// The answer that carries one reply (or error text) to the page, with the bridge's headers.
SchemeAnswer command_scheme_answer(CommandOutcome reply);

}  // namespace lark
