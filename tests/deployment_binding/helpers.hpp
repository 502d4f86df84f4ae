/*
 * Builds one sample deployment for the binding tests, as a profile and as a stored binding around
 * it, and reads or writes whole files for them. The stored binding takes its profile, accepted
 * revision and digest from the same profile builder, so the three agree for whatever revision is
 * passed.
 */
#pragma once
// Shared fixtures of the deployment binding tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "deployment_binding/deployment_binding.hpp"
#include "support/temp_dir.hpp"

namespace quor::binding::test {

namespace fs = std::filesystem;

// A profile served at https://acme.example.com, valid for 0.2.45.
inline DeploymentProfile acme_profile(std::uint64_t revision = 3) {
  DeploymentProfile p;
  p.profile_version = 1;
  p.config_revision = revision;
  p.deployment_id = "dep_acme_prod01";
  p.company_slug = "acme";
  p.company_name = "Acme";
  p.environment = "production";
  p.auth = {"local-jwt", "https://acme.example.com", "https://acme.example.com", {"tobrimax"}};
  p.brain = {"https://acme.example.com", 1};
  p.compatibility = {"0.2.4", std::nullopt};
  return p;
}
inline constexpr char kAcmeDiscovery[] = "https://acme.example.com/.well-known/tobrimax-deployment";

using quor::testing::TempDir;

inline void write_file(const fs::path& p, std::string_view text) {
  // Missing parent folders are made first, because an ofstream can't create them and the write
  // would be lost without an error.
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A stored deployment binding for acme_profile(revision) that the reader accepts.
inline StoredBinding acme_binding(std::uint64_t revision = 3) {
  StoredBinding b;
  b.mode = "deployment";
  b.discovery_url = kAcmeDiscovery;
  b.profile = acme_profile(revision);
  // Key, revision and digest describe the profile set just above. A test that edits the profile
  // afterwards has to recompute the digest.
  b.accepted_deployments["dep_acme_prod01"] =
      AcceptedDeployment{kAcmeDiscovery, revision, *deployment_profile_sha256(*b.profile)};
  b.legacy_root_preserved = false;
  b.updated_at_ms = 1700000000000ULL;
  return b;
}

}  // namespace quor::binding::test
