/*
 * Builds the credentials that the store tests write and compare, and gives file tests a scratch
 * folder with whole-file read and write helpers. The two credential builders default to the same
 * deployment and user, so they describe one account with different content.
 */
#pragma once
// Shared bits of the credential tests: a sample credential, a private
// workspace folder and a scoped environment variable.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "service_credentials/service_credentials.hpp"
#include "support/scoped_env.hpp"

namespace quor::service_credentials::test {

inline ServiceCredential sample_credential(std::string deployment = "dep_acme-prod", std::string user = "alice") {
  ServiceCredential c;
  c.deployment_id = std::move(deployment);
  c.canonical_user_id = std::move(user);
  c.access_token = "at-123";
  c.token_type = "Bearer";
  c.expires_at = "2030-01-01T00:00:00Z";
  return c;
}

inline ServiceCredential full_credential(std::string deployment = "dep_acme-prod", std::string user = "alice") {
  ServiceCredential c = sample_credential(std::move(deployment), std::move(user));
  c.refresh_token = "rt-456";
  c.refresh_expires_at = "2030-02-01T00:00:00Z";
  c.username = "Alice Ämmä";
  return c;
}

using quor::testing::ScopedEnv;

// A fresh folder removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    const char* base = ::getenv("QUOR_TEST_RUN_DIR");
    std::string tmpl = std::string(base ? base : "/tmp") + "/quor-cred-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
    // buffer. If it fails, path() is empty.
    char* made = ::mkdtemp(tmpl.data());
    path_ = made ? std::filesystem::path(made) : std::filesystem::path();
  }
  ~TempDir() {
    // The error_code overload reports failure without a filesystem exception, which must not leave
    // a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace quor::service_credentials::test
