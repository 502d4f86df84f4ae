#pragma once
// Workaround for machines without a usable GPU (Xvfb, virtual machines,
// containers): WebKitGTK's DMA-BUF renderer and hardware-accelerated
// compositing fail or draw nothing there. When no DRM render node can be
// opened, the app turns the DMA-BUF renderer off (WEBKIT_DISABLE_DMABUF_RENDERER=1,
// unless the user set the variable) and sets the view's hardware acceleration
// policy to "never". On machines with a GPU nothing changes.

typedef struct _WebKitSettings WebKitSettings;

namespace quor::webview {

// True when a DRM render node (/dev/dri/renderD*) can be opened for reading and writing.
bool gpu_usable();

// Must run before WebKit starts its processes. Returns whether the workaround is active.
bool apply_headless_gpu_workaround_env();
// Applies the view side of the workaround when it is active.
void apply_headless_gpu_workaround(WebKitSettings* settings, bool active);

}  // namespace quor::webview
