#pragma once
// The web view that shows the page: scripts on, developer extras off, zoom fixed, and kept to
// the app's own page; drawn without GL compositing where the system has no GPU.
#include <filesystem>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace lark {

WebKitWebView* create_page_view(WebKitWebContext* web_context);

// Whether the folder of DRM devices (/dev/dri) holds a render node ("renderD…"), that is, a GPU
// that GL can use. Without one, GL is emulated on the processor.
bool has_gpu_render_node(const std::filesystem::path& devices = "/dev/dri");

}  // namespace lark
