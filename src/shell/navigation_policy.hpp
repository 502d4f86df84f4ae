#pragma once
// What the window may show. The main frame only ever shows the embedded front
// end; a page from elsewhere would hold the whole command bridge. Links the
// user follows to the web, mail or phone go to the system's handler instead.

#include <string_view>

namespace quor::shell {

enum class NavigationKind {
  navigation,     // a frame (main or sub; the UI process cannot tell which) is about to load
  new_window,     // the page asks for a new window (target="_blank", window.open)
  main_frame_response,  // the main frame's document has arrived and is about to be shown
};

enum class NavigationDecision { allow, deny, open_externally };

struct NavigationRequest {
  NavigationKind kind = NavigationKind::navigation;
  std::string_view uri;
  bool user_gesture = false;
};

bool is_app_uri(std::string_view uri);
NavigationDecision decide_navigation(const NavigationRequest& request);

// The page-side link-click handler: a plain left click on an http(s), mailto
// or tel link that targets "_blank" or is made with Ctrl or Shift is
// cancelled and handed to plugin:opener|open_url.
std::string_view link_click_script();

}  // namespace quor::shell
