/*
 * Checks that the log, webview and local data folders follow XDG_STATE_HOME, with .local/state
 * under HOME as the fallback when it is unset or relative.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "shell/paths.hpp"
#include "support/scoped_env.hpp"

namespace {

using quor::testing::ScopedEnv;

TEST(LocalDataFolder, FollowsXdgStateHomeWithTheHomeFallback) {
  // Both guards must come before the setenv calls, so that they remember the values found on
  // entry.
  ScopedEnv state("XDG_STATE_HOME");
  ScopedEnv home("HOME");
  ::setenv("HOME", "/home/u", 1);
  ::setenv("XDG_STATE_HOME", "/var/state", 1);
  EXPECT_EQ(quor::shell::log_folder(), "/var/state/ai.tobrimax.quor/logs");
  EXPECT_EQ(quor::shell::webview_data_folder(), "/var/state/ai.tobrimax.quor/webview/data");
  EXPECT_EQ(quor::shell::webview_cache_folder(), "/var/state/ai.tobrimax.quor/webview/cache");
  ::setenv("XDG_STATE_HOME", "relative/state", 1);  // invalid: ignored
  EXPECT_EQ(quor::shell::local_data_folder(), "/home/u/.local/state/ai.tobrimax.quor");
  ::unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(quor::shell::log_folder(), "/home/u/.local/state/ai.tobrimax.quor/logs");
}

}  // namespace
