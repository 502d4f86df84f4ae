#include <gtest/gtest.h>

#include "deployment_binding/deployment_binding.hpp"
#include "support/temp_dir.hpp"
#include "workspace/root.hpp"

namespace quor::workspace {
namespace {
namespace fs = std::filesystem;
using quor::testing::TempDir;
using quor::testing::write_file;

// The base-folder cell is write-once per process, so one test walks the states.
TEST(WorkspaceRoot, FollowsTheBindingOnEveryCall) {
  TempDir base;
  binding::record_workspace_base_root(base.path());

  EXPECT_EQ(resolve_workspace_root(), base / "control/unbound");
  EXPECT_FALSE(fs::exists(base / "control/unbound"));  // never created
  EXPECT_EQ(resolve_logout_context().error(), "deployment_binding_required");
  EXPECT_FALSE(any_session_running());

  write_file(base / "quor/users.json", "{}");
  ASSERT_TRUE(binding::init_deployment_binding(base.path(), binding::kAppVersion).ok());
  EXPECT_EQ(resolve_workspace_root(), base.path());
  auto logout = resolve_logout_context();
  ASSERT_TRUE(logout.ok()) << logout.error();
  EXPECT_FALSE(logout->has_value());  // legacy bindings carry no deployment

  write_file(base / "quor/users/someone/sessions/s1/session.json", R"({"status":"running"})");
  EXPECT_TRUE(any_session_running());
}

}  // namespace
}  // namespace quor::workspace
