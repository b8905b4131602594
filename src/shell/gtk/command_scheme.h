#pragma once
// The command bridge: the page POSTs a command's JSON arguments to "ipc://localhost/<command>"
// and gets status 200 with the JSON reply, or an error status with the error text. A command
// whose one argument is a file also takes the file's bytes themselves, in parts, each sent with the
// content type "application/octet-stream; call=ID; part=K; parts=N; size=BYTES" (see
// shell/file_in_parts.h for where each part goes): WebKit carries a body of tens of megabytes to
// the UI process several times slower than the same bytes in parts. The first part is answered
// before the page sends the others, a few at once; each is answered 204 once kept, and the one
// that completes the file carries the command's answer (as does the first part of a file past the
// command's limit, which refuses it by its size).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/dispatcher.h"
#include "shell/command_answer.h"
#include "shell/file_in_parts.h"
#include "shell/gtk/scheme_answer.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace lark {

struct CommandBridge {
    // Set once the app has started (the set-up step); until then no command is found.
    const Dispatcher* dispatcher = nullptr;
    // The only web view whose page may call commands; none until the view exists.
    WebKitWebView* page_view = nullptr;
    // The file whose parts are arriving: one at a time, a new first part replaces it (the page's
    // newer pick wins). The older file's parts still being read finish, but it is never handed
    // to its command, and its later parts are refused.
    std::shared_ptr<FileInParts> file;
};

// The bridge must outlive the web context (the desktop process keeps both until it ends).
void register_command_scheme(WebKitWebContext* web_context, CommandBridge& bridge);

// The answer that carries one reply (or error text) to the page, with the bridge's headers.
SchemeAnswer command_scheme_answer(CommandOutcome reply);

}  // namespace lark
