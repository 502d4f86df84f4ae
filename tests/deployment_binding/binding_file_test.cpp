// deployment-binding.json: reader rules, writer format and atomicity, guards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <functional>

#include "deployment_binding/deployment_binding.hpp"
#include "deployment_binding/helpers.hpp"

namespace quor::binding::test {
namespace {

fs::path binding_path(const fs::path& base) { return base / "control" / "deployment-binding.json"; }

// Folds the three outcomes of a read into one string: the error code on failure, "none" when the
// read succeeds without a binding, "binding" when one was loaded. The table below can then compare
// successes and failures the same way.
std::string read_code(const fs::path& base) {
  auto r = read_deployment_binding(base, kAppVersion);
  if (!r.ok()) return r.error();
  return *r ? "binding" : "none";
}

// Changes the first match only, so callers pick a fragment whose first occurrence is the one they
// mean. A fragment that is absent fails the test by name and leaves the text as it was.
std::string replace_once(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(BindingRead, NoFileCreatesNothing) {
  TempDir dir;
  const fs::path base = dir.path() / "base";
  EXPECT_EQ(read_code(base), "none");
  // A read must not create the base folder as a side effect; check_legacy_workspace, tested below,
  // does create it.
  EXPECT_FALSE(fs::exists(base));
}

// Starts from two texts that read correctly and breaks one rule per case, either by editing the
// text or by changing a StoredBinding before it is serialized. The second way relies on
// serialize_deployment_binding writing bad values out unchanged, so the reader is what refuses
// them.
TEST(BindingRead, OneBrokenFilePerCode) {
  const std::string good = serialize_deployment_binding(acme_binding());
  // Has no profile and no accepted entries, so an entry added to a copy is judged by the entry
  // rules alone and not against a bound profile.
  StoredBinding legacy;
  legacy.mode = "legacy-root";
  legacy.legacy_root_preserved = true;
  const std::string legacy_text = serialize_deployment_binding(legacy);
  const std::string sha = acme_binding().accepted_deployments.begin()->second.profile_sha256;
  std::string upper_sha = sha;
  for (auto& c : upper_sha) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  StoredBinding too_new = acme_binding();
  too_new.profile->compatibility.max_quor_version = "0.2.44";
  // The digest is recomputed after the edit. With the old one, the read would stop at the digest
  // mismatch and never report the version code this case expects.
  too_new.accepted_deployments.begin()->second.profile_sha256 = *deployment_profile_sha256(*too_new.profile);
  StoredBinding edited = acme_binding();
  // Here the digest is left stale on purpose: the profile no longer hashes to the value accepted
  // for its revision.
  edited.profile->company_name = "Acme Two";
  StoredBinding above = acme_binding();
  // The bound profile is at revision 3, so an entry claiming 4 says that a newer profile was
  // accepted than the one stored.
  above.accepted_deployments.begin()->second.max_config_revision = 4;
  StoredBinding two_same_url = acme_binding();
  // Copies the entry under a second id, which leaves two ids claiming one discovery URL.
  two_same_url.accepted_deployments["dep_other_deploy"] = two_same_url.accepted_deployments.begin()->second;
  StoredBinding rev0 = legacy;
  rev0.accepted_deployments["dep_other_deploy"] = AcceptedDeployment{kAcmeDiscovery, 0, sha};
  StoredBinding short_sha = legacy;
  // Dropping the first character leaves 63 of the 64 hex digits, all of them still valid digits.
  short_sha.accepted_deployments["dep_other_deploy"] = AcceptedDeployment{kAcmeDiscovery, 1, sha.substr(1)};
  StoredBinding bad_key = legacy;
  bad_key.accepted_deployments["dep_BAD_key_1"] = AcceptedDeployment{kAcmeDiscovery, 1, sha};
  StoredBinding http_entry = legacy;
  http_entry.accepted_deployments["dep_other_deploy"] =
      AcceptedDeployment{"http://acme.example.com/.well-known/tobrimax-deployment", 1, sha};
  StoredBinding upper_entry = legacy;
  // An upper-case digest is accepted here because no stored profile belongs to this entry. The
  // same digest on the bound entry, just below, is refused, since there it has to equal the
  // computed lower-case one.
  upper_entry.accepted_deployments["dep_other_deploy"] = AcceptedDeployment{kAcmeDiscovery, 1, upper_sha};
  StoredBinding upper_bound = acme_binding();
  upper_bound.accepted_deployments.begin()->second.profile_sha256 = upper_sha;
  // The packaged record is left unset, and the file is still expected to read.
  StoredBinding packaged;
  packaged.mode = "packaged-legacy-deployment";

  struct Case {
    const char* name;
    std::string text;
    const char* expected;
  };
  // The writer puts schema_version, mode and discovery_url ahead of the profile, so replace_once
  // reaches those top-level values before it meets the same names deeper in the text. Note the
  // code for bad UTF-8: it counts as unreadable, while text that decodes but breaks the format
  // counts as invalid.
  const Case cases[] = {
      {"valid deployment", good, "binding"},
      {"valid legacy root with nulls", legacy_text, "binding"},
      {"packaged mode reads", serialize_deployment_binding(packaged), "binding"},
      {"other entry with upper-case digest", serialize_deployment_binding(upper_entry), "binding"},
      {"byte-order mark", "\xEF\xBB\xBF" + good, "deployment_binding_invalid"},
      {"extra key", replace_once(good, "\"mode\"", "\"x\": 1,\n  \"mode\""), "deployment_binding_invalid"},
      {"mode twice", replace_once(good, "\"mode\"", "\"mode\": \"deployment\",\n  \"mode\""), "deployment_binding_invalid"},
      {"no accepted_deployments", replace_once(legacy_text, "\"accepted_deployments\": {},", ""),
       "deployment_binding_invalid"},
      {"schema 1.0", replace_once(good, "\"schema_version\": 1", "\"schema_version\": 1.0"), "deployment_binding_invalid"},
      {"second value after the object", good + "{}", "deployment_binding_invalid"},
      {"invalid UTF-8", replace_once(good, "Acme", "Ac\xFFme"), "deployment_binding_unreadable"},
      {"schema 2", replace_once(good, "\"schema_version\": 1", "\"schema_version\": 2"),
       "deployment_binding_version_unsupported"},
      {"mode letter case", replace_once(legacy_text, "legacy-root", "Legacy-root"), "deployment_binding_mode_invalid"},
      {"mode underscore", replace_once(legacy_text, "legacy-root", "legacy_root"), "deployment_binding_mode_invalid"},
      {"legacy root not preserved", replace_once(legacy_text, "true", "false"), "deployment_binding_invalid"},
      {"legacy root with profile", replace_once(good, "\"deployment\"", "\"legacy-root\""), "deployment_binding_invalid"},
      {"stored URL not normalised", replace_once(good, "\"discovery_url\": \"https://acme", "\"discovery_url\": \"https://ACME"),
       "deployment_binding_invalid"},
      {"profile edited at same revision", serialize_deployment_binding(edited), "deployment_binding_invalid"},
      {"entry revision above profile", serialize_deployment_binding(above), "deployment_binding_invalid"},
      {"bound digest in upper case", serialize_deployment_binding(upper_bound), "deployment_binding_invalid"},
      {"profile too new for the app", serialize_deployment_binding(too_new), "quor_version_too_new"},
      {"two entries share a URL", serialize_deployment_binding(two_same_url), "deployment_binding_invalid"},
      {"entry revision 0", serialize_deployment_binding(rev0), "deployment_binding_invalid"},
      {"entry digest 63 digits", serialize_deployment_binding(short_sha), "deployment_binding_invalid"},
      {"entry key no deployment id", serialize_deployment_binding(bad_key), "deployment_profile_id_invalid"},
      {"entry URL over http", serialize_deployment_binding(http_entry), "deployment_discovery_url_invalid"},
  };
  for (const auto& c : cases) {
    // A new folder per case keeps one case's file from being read by the next.
    TempDir dir;
    write_file(binding_path(dir.path()), c.text);
    EXPECT_EQ(read_code(dir.path()), c.expected) << c.name;
  }
}

// A repeated id inside accepted_deployments is tolerated, unlike the repeated top-level "mode" in
// the table above. The first entry has a URL and a revision that would each be refused, so a
// successful read shows that the entry rules run on the surviving entry only.
TEST(BindingRead, LaterDuplicateEntryWins) {
  TempDir dir;
  const std::string sha = acme_binding().accepted_deployments.begin()->second.profile_sha256;
  const std::string entry_bad = "\"dep_other_deploy\": {\"discovery_url\": \"x\", \"max_config_revision\": 0, "
                                "\"profile_sha256\": \"\"}";
  const std::string entry_good = "\"dep_other_deploy\": {\"discovery_url\": \"https://other.example.com/.well-known/"
                                 "tobrimax-deployment\", \"max_config_revision\": 7, \"profile_sha256\": \"" + sha + "\"}";
  write_file(binding_path(dir.path()),
             "{\"schema_version\": 1, \"mode\": \"legacy-root\", \"accepted_deployments\": {" + entry_bad + ", " +
                 entry_good + "}, \"legacy_root_preserved\": true, \"updated_at_ms\": 5}");
  auto r = read_deployment_binding(dir.path(), kAppVersion);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r->has_value());
  // 7 comes from the second entry; the first one carried 0.
  EXPECT_EQ((*r)->accepted_deployments.at("dep_other_deploy").max_config_revision, 7u);
}

TEST(BindingRead, SpecialFilesAndLinkedFolders) {
  {  // a FIFO would block a plain read forever
    TempDir dir;
    fs::create_directories(dir.path() / "control");
    ASSERT_EQ(::mkfifo(binding_path(dir.path()).c_str(), 0600), 0);
    EXPECT_EQ(read_code(dir.path()), "deployment_binding_unreadable");
  }
  {
    TempDir dir;
    // create_directories gets the full file path, so a directory sits where the JSON file belongs.
    fs::create_directories(binding_path(dir.path()));
    EXPECT_EQ(read_code(dir.path()), "deployment_binding_unreadable");
  }
  {  // control linked to a folder inside the base
    TempDir dir;
    fs::create_directories(dir.path() / "elsewhere");
    fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "control");
    // With no file behind the link there is nothing to refuse, so the result is the same as for an
    // empty base. The link matters once a file can be reached through it.
    EXPECT_EQ(read_code(dir.path()), "none");
    write_file(dir.path() / "elsewhere" / "deployment-binding.json", serialize_deployment_binding(acme_binding()));
    // The file's content is valid, so the linked parent folder is the only reason for the refusal,
    // even though its target lies inside the base.
    EXPECT_EQ(read_code(dir.path()), "deployment_binding_unreadable");
    EXPECT_EQ(write_deployment_binding(dir.path(), acme_binding()).error(), "deployment_binding_write_failed");
  }
  {  // legacy root whose legacy folder is a link
    TempDir dir;
    StoredBinding legacy;
    legacy.mode = "legacy-root";
    legacy.legacy_root_preserved = true;
    write_file(binding_path(dir.path()), serialize_deployment_binding(legacy));
    fs::create_directories(dir.path() / "real");
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "quor");
    // The binding file itself is valid. For a legacy root the reader also looks at the "quor"
    // folder under the base, and a link there fails the whole read.
    EXPECT_EQ(read_code(dir.path()), "legacy_workspace_unavailable");
  }
}

TEST(BindingWrite, GoldenTextAndRoundTrip) {
  StoredBinding legacy;
  legacy.mode = "legacy-root";
  legacy.legacy_root_preserved = true;
  // Larger than 4294967295, so a cast to 32 bits on the way to the text would show up in the
  // comparison.
  legacy.updated_at_ms = 1700000000123ULL;
  // Pins the exact bytes: key order, two-space indent, unset values written as null, an empty map
  // on one line and the final newline. Any change to the writer's layout has to be made here too.
  EXPECT_EQ(serialize_deployment_binding(legacy),
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"mode\": \"legacy-root\",\n"
            "  \"discovery_url\": null,\n"
            "  \"profile\": null,\n"
            "  \"accepted_deployments\": {},\n"
            "  \"legacy_root_preserved\": true,\n"
            "  \"updated_at_ms\": 1700000000123\n"
            "}\n");

  StoredBinding b = acme_binding();
  // Added after the acme entry but sorting before it, as "dep_aa" is less than "dep_ac"; the order
  // check below needs this pair.
  b.accepted_deployments["dep_aaa_first1"] = AcceptedDeployment{"https://a.example.com/.well-known/tobrimax-deployment",
                                                                1, std::string(64, 'a')};
  const std::string text = serialize_deployment_binding(b);
  EXPECT_NE(text.find("  \"profile\": {\n    \"profile_version\": 1,\n    \"config_revision\": 3,\n"), std::string::npos);
  EXPECT_NE(text.find("      \"audiences\": [\n        \"tobrimax\"\n      ]\n"), std::string::npos);
  EXPECT_NE(text.find("\"max_quor_version\": null"), std::string::npos);
  // The colon and brace make the search match the map key. The bare id also appears earlier, as a
  // value inside the profile.
  EXPECT_LT(text.find("dep_aaa_first1"), text.find("\"dep_acme_prod01\": {"));
  // An unset packaged record leaves its key out altogether, while an unset discovery URL or
  // profile is written as null.
  EXPECT_EQ(text.find("packaged_legacy_deployment"), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);

  TempDir dir;
  // Neither folder exists yet, so the writer has to create the base as well as "control" inside
  // it.
  const fs::path base = dir.path() / "new" / "base";
  ASSERT_TRUE(write_deployment_binding(base, b).ok());
  EXPECT_EQ(read_file(binding_path(base)), text);
  auto back = read_deployment_binding(base, kAppVersion);
  ASSERT_TRUE(back.ok()) << back.error();
  // One dereference opens the result, the other the optional binding. The comparison covers the
  // whole struct, timestamp included.
  EXPECT_EQ(**back, b);

  StoredBinding packaged;
  packaged.mode = "packaged-legacy-deployment";
  packaged.packaged_legacy_deployment = PackagedLegacyDeployment{"dep_pack_legacy1", "glimhaven", "G", "staging",
                                                                 "quor-legacy", "https://a.example", "https://a.example"};
  // Writes over the deployment binding from above, so this also checks that a second write
  // replaces the file and leaves nothing of the old one.
  ASSERT_TRUE(write_deployment_binding(base, packaged).ok());
  EXPECT_EQ(**read_deployment_binding(base, kAppVersion), packaged);
}

TEST(BindingWrite, FailedWriteKeepsOldFileAndLeavesNoTemporaryFolder) {
  TempDir dir;
  StoredBinding legacy;
  legacy.mode = "legacy-root";
  legacy.legacy_root_preserved = true;
  ASSERT_TRUE(write_deployment_binding(dir.path(), legacy).ok());
  // The bytes are saved before the limit is set, to compare after the failed write.
  const std::string before = read_file(binding_path(dir.path()));

  // A file size limit makes the temporary file's write fail (even for root).
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // SIGXFSZ ends the process by default. Once it is ignored, a write past the limit returns an
  // error that the code under test can handle.
  auto* old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Lowers the soft limit only. The hard limit stays, so the old value can be restored without
  // privileges. 16 bytes is less than the opening lines of a binding file.
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // Only the call runs under the limit, and its result is checked after the limit and the handler
  // are restored. A failed ASSERT returns from the test at once and would leave the rest of the
  // process with the 16-byte limit.
  auto r = write_deployment_binding(dir.path(), acme_binding());
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "deployment_binding_write_failed");
  EXPECT_EQ(read_file(binding_path(dir.path())), before);
  for (const auto& entry : fs::directory_iterator(dir.path() / "control")) {
    // rfind with position 0 can match only at the start, so this is a prefix test: 0 means the
    // name begins with ".atomicwrite".
    EXPECT_NE(entry.path().filename().string().rfind(".atomicwrite", 0), 0u) << entry.path();
  }
}

TEST(LegacyGuards, FolderAndEntries) {
  TempDir dir;
  const fs::path base = dir.path() / "base";
  // A missing legacy folder is a success without a value, not an error. The call creates the base,
  // but no "quor" folder inside it, as the empty check confirms.
  auto none = check_legacy_workspace(base);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  EXPECT_TRUE(fs::is_directory(base));
  EXPECT_TRUE(fs::is_empty(base));

  // The two entries get swapped kinds: users.json becomes a directory and users a plain file. Each
  // is then checked with the flag that asks for the other kind, true for a directory and false for
  // a file.
  fs::create_directories(base / "quor" / "users.json");
  write_file(base / "quor" / "users", "x");
  auto legacy = check_legacy_workspace(base);
  ASSERT_TRUE(legacy.ok() && legacy->has_value());
  EXPECT_EQ(check_legacy_entry(base / "quor" / "users.json", **legacy, false).error(), "legacy_workspace_unavailable");
  EXPECT_EQ(check_legacy_entry(base / "quor" / "users", **legacy, true).error(), "legacy_workspace_unavailable");
  // An entry that does not exist yet is fine: the result is ok and holds no value.
  EXPECT_FALSE(check_legacy_entry(base / "quor" / "settings.json", **legacy, false)->has_value());
  // The link leads to a plain file, the kind asked for, so the link itself is what gets refused.
  fs::create_symlink(base / "quor" / "users", base / "quor" / "settings.json");
  EXPECT_EQ(check_legacy_entry(base / "quor" / "settings.json", **legacy, false).error(), "legacy_workspace_unavailable");
}

TEST(SafeDirectory, RefusesLinksAndNonNames) {
  TempDir dir;
  auto made = ensure_safe_directory(dir.path(), "control", "code_x");
  ASSERT_TRUE(made.ok());
  // The returned path is the canonical one, which can differ from the plain join when the
  // temporary folder is itself reached through a link.
  EXPECT_EQ(*made, fs::canonical(dir.path() / "control"));
  // The third argument is the error code to report, so each caller gets its own code back from the
  // same checks.
  EXPECT_EQ(ensure_safe_directory(dir.path(), "..", "code_x").error(), "code_x");
  write_file(dir.path() / "afile", "x");
  EXPECT_EQ(ensure_safe_directory(dir.path(), "afile", "code_x").error(), "code_x");
  // The target is the directory accepted a few lines up; only access through a link makes it fail.
  fs::create_directory_symlink(dir.path() / "control", dir.path() / "linked");
  EXPECT_EQ(ensure_safe_directory(dir.path(), "linked", "code_x").error(), "code_x");
}

}  // namespace
}  // namespace quor::binding::test
