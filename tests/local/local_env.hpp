#pragma once
// One workspace base folder per test process (the base is a write-once cell),
// bound as a legacy workspace: the active root is the base folder itself.

#include <filesystem>
#include <string>

#include "deployment_binding/deployment_binding.hpp"
#include "support/temp_dir.hpp"
#include "workspace/root.hpp"

namespace quor::testing {

inline const std::filesystem::path& local_base() {
  static const std::filesystem::path base = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "quor-local-XXXXXX").string();
    std::filesystem::path p = ::mkdtemp(pattern.data());
    binding::record_workspace_base_root(p);
    // A legacy binding: the base folder itself is the workspace root.
    binding::StoredBinding b;
    b.mode = "legacy-root";
    b.legacy_root_preserved = true;
    b.updated_at_ms = 1700000000000ULL;
    (void)binding::write_deployment_binding(p, b);
    return p;
  }();
  return base;
}

inline std::filesystem::path local_root() {
  local_base();
  return workspace::resolve_workspace_root();
}

// Writes <root>/quor/settings.json with the signed-in user (or none).
inline void sign_in(const std::string& user) {
  write_file(local_root() / "quor" / "settings.json",
           user.empty() ? std::string("{}") : "{\"current_user_id\": \"" + user + "\"}");
}

}  // namespace quor::testing
