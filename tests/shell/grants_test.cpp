/*
 * Pins down the permission decisions for plugin commands and the rewriting of links before they
 * are opened. Decisions are read through check_plugin_call, which takes a command key, a caller
 * and a URL; only the ok() flag of its result is examined. The command table, the mailto rewriting
 * and the recognition of command names are checked on their own, and nothing but one constant
 * caller is shared between the tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "config/grants.hpp"

using quor::config::check_plugin_call;
using quor::config::PluginCaller;

namespace {

// The Decisions rows show that both fields count: changing only the name or only the flag gets the
// same command refused.
const PluginCaller kMain{"main", true};

TEST(Grants, TableHoldsTheThirtyThreeKeysOnce) {
  const auto keys = quor::config::granted_plugin_commands();
  EXPECT_EQ(keys.size(), 33u);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  // adjacent_find sees duplicates only when equal keys are neighbours, so this check leans on the
  // sorted order verified just above.
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
  // The opener command is refused with an empty URL, so an https one is passed for every key.
  for (std::string_view key : keys) EXPECT_TRUE(check_plugin_call(key, kMain, "https://x").ok()) << key;
}

TEST(Grants, Decisions) {
  struct Case {
    std::string_view key;
    PluginCaller caller;
    std::string_view url;
    bool allowed;
  };
  const Case cases[] = {
      {"plugin:opener|open_url", kMain, "https://example.com/plan", true},
      {"plugin:opener|open_url", kMain, "http://example.com", true},
      {"plugin:opener|open_url", kMain, "mailto:a@b.c", true},
      {"plugin:opener|open_url", kMain, "tel:+86123", true},
      {"plugin:opener|open_url", kMain, "file:///etc/passwd", false},
      {"plugin:opener|open_url", kMain, "ftp://example.com", false},
      {"plugin:opener|open_url", kMain, "", false},
      {"plugin:opener|open_url", kMain, "javascript:alert(1)", false},
      {"plugin:updater|check", kMain, "", true},
      {"plugin:process|restart", kMain, "", true},
      {"plugin:log|log", kMain, "", true},
      {"plugin:event|listen", kMain, "", true},
      {"plugin:resources|close", kMain, "", false},
      {"plugin:window|set_title", kMain, "", false},
      {"plugin:webview|create_webview_window", kMain, "", false},
      {"plugin:path|resolve_directory", kMain, "", false},
      {"plugin:opener|open_url_extra", kMain, "https://x", false},
      {"plugin:updater|check", PluginCaller{"other", true}, "", false},
      {"plugin:updater|check", PluginCaller{"main", false}, "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_plugin_call(c.key, c.caller, c.url).ok(), c.allowed) << c.key << " " << c.url;
  }
}

TEST(Grants, MailtoLinksLoseTheirAttachments) {
  // Parameter names are compared whole, without regard to case and after percent-decoding:
  // "%61ttach" is dropped, "attachments" stays. If the first parameter goes, the next one follows
  // the '?'; if none is left, the '?' goes too.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"mailto:a@b.c?attach=/etc/passwd", "mailto:a@b.c"},
      {"mailto:a@b.c?subject=hi&attach=/etc/passwd&body=x", "mailto:a@b.c?subject=hi&body=x"},
      {"mailto:a@b.c?ATTACHMENT=%2Fetc%2Fshadow&Attach=~/.ssh/id_rsa", "mailto:a@b.c"},
      {"MAILTO:a@b.c?%61ttach=/etc/passwd&cc=d@e.f", "MAILTO:a@b.c?cc=d@e.f"},
      {"mailto:a@b.c?attach", "mailto:a@b.c"},
      {"mailto:a@b.c?subject=attach%3D1&attachments=kept", "mailto:a@b.c?subject=attach%3D1&attachments=kept"},
      {"mailto:a@b.c?body=x#attach=y", "mailto:a@b.c?body=x#attach=y"},
      {"mailto:a@b.c", "mailto:a@b.c"},
      {"https://example.com/?attach=/etc/passwd", "https://example.com/?attach=/etc/passwd"},
      {"tel:+86123", "tel:+86123"},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(quor::config::openable_url(url), want) << url;
}

TEST(Grants, AppCommandsAreNotPluginCommands) {
  EXPECT_FALSE(quor::config::is_plugin_command("quor_list_sessions"));
  EXPECT_TRUE(quor::config::is_plugin_command("plugin:log|log"));
}

}  // namespace
