/*
 * Sorts each navigation request into allow, deny or open externally, and supplies the page script
 * that catches link clicks which would otherwise ask for a new window. A main-frame response is
 * settled by its origin alone. The other kinds, unless allowed earlier, reach one shared last
 * step, where a URI leaves for the system's handler only if a user gesture caused it and the
 * configured URL scope covers it.
 */
#include "shell/navigation_policy.hpp"

#include "config/grants.hpp"
#include "config/identity.hpp"

namespace quor::shell {

bool is_app_uri(std::string_view uri) {
  if (!uri.starts_with(config::kAppOrigin)) return false;
  const std::string_view rest = uri.substr(config::kAppOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

namespace {
// Documents a subframe may hold besides the app's own.
bool is_embedded_document(std::string_view uri) {
  return uri == "about:srcdoc" || uri.starts_with("blob:") || uri.starts_with("data:");
}
}  // namespace

NavigationDecision decide_navigation(const NavigationRequest& request) {
  switch (request.kind) {
    case NavigationKind::main_frame_response:
      return is_app_uri(request.uri) ? NavigationDecision::allow : NavigationDecision::deny;
    case NavigationKind::new_window:
      // A new window is never allowed, not even for the app's own URIs; at best the link opens
      // externally.
      break;
    case NavigationKind::navigation:
      // A blob: or data: document in the main frame is stopped when its
      // response arrives (main_frame_response).
      if (is_app_uri(request.uri) || is_embedded_document(request.uri)) return NavigationDecision::allow;
      break;
  }
  if (request.user_gesture && config::open_url_in_scope(request.uri)) return NavigationDecision::open_externally;
  return NavigationDecision::deny;
}

std::string_view link_click_script() {
  // The listener sits on window in the bubbling phase, so handlers of the page's own elements run
  // first and can keep a click for themselves through preventDefault. A plain click on a link
  // without "_blank" is left alone and becomes an ordinary navigation, judged by
  // decide_navigation.
  static constexpr std::string_view script = R"JS((function () {
  'use strict';
  function linkOf(target) {
    while (target && target.tagName !== 'A') target = target.parentElement;
    return target;
  }
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var a = linkOf(e.target);
    if (!a || !a.href) return;
    var url;
    try { url = new URL(a.href); } catch (_) { return; }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    if (!(a.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    e.preventDefault();
    var ipc = window.__QUOR_IPC__;
    if (!ipc) return;
    // A link the system could not open is the page's to report: it shows the
    // reason (the opener's text) the way it shows any failure.
    ipc.invoke('plugin:opener|open_url', { url: url.href }).catch(function (error) {
      window.dispatchEvent(new CustomEvent('quor:open-url-failed', { detail: { error: error } }));
    });
  });
})();)JS";
  return script;
}

}  // namespace quor::shell
