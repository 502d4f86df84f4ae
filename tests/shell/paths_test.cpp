#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/shell/paths.hpp"

namespace {

// Restores an environment variable when the test ends.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) saved_ = v;
  }
  ~EnvGuard() {
    if (saved_) ::setenv(name_, saved_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(LocalDataFolder, FollowsXdgStateHomeWithTheHomeFallback) {
  EnvGuard state("XDG_STATE_HOME");
  EnvGuard home("HOME");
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
