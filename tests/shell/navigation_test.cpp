/*
 * Fixes the navigation policy as a table: decide_navigation gets the kind of request, the URI and
 * whether a user gesture was behind it, and answers allow, deny or open externally. A second test
 * searches the text of the link script for the fragments it must contain, without running it.
 */
#include <gtest/gtest.h>

#include "shell/navigation_policy.hpp"

using quor::shell::decide_navigation;
using quor::shell::NavigationDecision;
using quor::shell::NavigationKind;

namespace {

TEST(NavigationPolicy, DecisionTable) {
  constexpr auto nav = NavigationKind::navigation;
  constexpr auto win = NavigationKind::new_window;
  constexpr auto main = NavigationKind::main_frame_response;
  constexpr auto allow = NavigationDecision::allow;
  constexpr auto deny = NavigationDecision::deny;
  constexpr auto ext = NavigationDecision::open_externally;
  struct Case {
    NavigationKind kind;
    const char* uri;
    bool gesture;
    NavigationDecision expected;
  };
  // The app's own origin has to match exactly, so a longer host name or an added port is denied
  // although the text begins alike. Web, mailto and tel links go outside only with a gesture. A
  // main frame response is judged more strictly than a navigation: data: and blob: pass as the
  // latter but not as the former.
  const Case cases[] = {
      {nav, "quor://localhost/index.html", false, allow},
      {nav, "quor://localhost", false, allow},
      {nav, "quor://localhost/route?x#y", false, allow},
      {nav, "quor://localhost.evil.com/", false, deny},
      {nav, "quor://localhost:80/", false, deny},
      {nav, "quor://evil/index.html", false, deny},
      {nav, "about:srcdoc", false, allow},
      {nav, "blob:quor://localhost/1234", false, allow},
      {nav, "data:text/html,<p>x</p>", false, allow},
      {nav, "about:blank", false, deny},
      {nav, "https://example.com/", true, ext},
      {nav, "http://example.com/", true, ext},
      {nav, "mailto:a@b.c", true, ext},
      {nav, "tel:123", true, ext},
      {nav, "https://example.com/", false, deny},  // a script-driven redirect
      {nav, "file:///etc/passwd", true, deny},
      {nav, "asset://localhost/%2Ftmp%2Fa", false, deny},
      {win, "https://example.com/", true, ext},
      {win, "https://example.com/", false, deny},   // window.open from script
      {win, "quor://localhost/index.html", true, deny},  // never a second window
      {win, "ftp://example.com/", true, deny},
      {main, "quor://localhost/index.html", false, allow},
      {main, "data:text/html,x", false, deny},
      {main, "blob:quor://localhost/1", false, deny},
      {main, "https://example.com/", false, deny},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decide_navigation({c.kind, c.uri, c.gesture}), c.expected)
        << static_cast<int>(c.kind) << " " << c.uri << " gesture=" << c.gesture;
  }
}

TEST(NavigationPolicy, LinkScriptHandsAllowedSchemesToTheOpener) {
  // These searches notice a renamed command or event, but say nothing about how the script behaves
  // when a link is clicked.
  const std::string_view script = quor::shell::link_click_script();
  EXPECT_NE(script.find("plugin:opener|open_url"), std::string_view::npos);
  EXPECT_NE(script.find("'_blank'"), std::string_view::npos);
  // A refused open reaches the page, which tells the user.
  EXPECT_NE(script.find("quor:open-url-failed"), std::string_view::npos);
}

}  // namespace
