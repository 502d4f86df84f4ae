#pragma once
// One workspace base folder per test process (the base is a write-once cell):
// without a binding the active root is <base>/control/unbound.

#include <filesystem>
#include <fstream>
#include <string>

#include "deployment_binding/deployment_binding.hpp"
#include "workspace/root.hpp"

namespace quor::testing {

inline const std::filesystem::path& local_base() {
  static const std::filesystem::path base = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "quor-local-XXXXXX").string();
    std::filesystem::path p = ::mkdtemp(pattern.data());
    binding::record_workspace_base_root(p);
    return p;
  }();
  return base;
}

inline std::filesystem::path local_root() {
  local_base();
  return workspace::resolve_workspace_root();
}

inline void put_file(const std::filesystem::path& p, const std::string& content) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

inline std::string get_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes <root>/quor/settings.json with the signed-in user (or none).
inline void sign_in(const std::string& user) {
  put_file(local_root() / "quor" / "settings.json",
           user.empty() ? std::string("{}") : "{\"current_user_id\": \"" + user + "\"}");
}

}  // namespace quor::testing
