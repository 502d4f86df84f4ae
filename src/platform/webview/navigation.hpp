#pragma once
// The loads a view asks about, and the answers its owner gives.

#include <string_view>

namespace quor::webview {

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

}  // namespace quor::webview
