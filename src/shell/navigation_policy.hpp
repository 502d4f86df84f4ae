#pragma once
// What the window may show. The main frame only ever shows the embedded front
// end; a page from elsewhere would hold the whole command bridge. Links the
// user follows to the web, mail or phone go to the system's handler instead.

#include <string_view>

#include "platform/webview/navigation.hpp"

namespace quor::shell {

using webview::NavigationDecision;
using webview::NavigationKind;
using webview::NavigationRequest;

bool is_app_uri(std::string_view uri);
NavigationDecision decide_navigation(const NavigationRequest& request);

// The page-side link-click handler: a plain left click on an http(s), mailto
// or tel link that targets "_blank" or is made with Ctrl or Shift is
// cancelled and handed to plugin:opener|open_url.
std::string_view link_click_script();

}  // namespace quor::shell
