/*
 * Checks how a user id becomes a folder name and then a folder on disk, how running sessions are
 * found, how file operations retry, and how workspace folders are created without passing through
 * links. Tests that touch the disk build their own temporary tree and mostly compare exact
 * results, error texts included. The retry tests also install process-wide hooks whose lambdas
 * hold references to locals of the test, so the hooks have to be reset before those locals go out
 * of scope.
 */
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "workspace/file_ops.hpp"
#include "workspace/folder_guards.hpp"
#include "workspace/layout.hpp"

namespace quor::workspace {
namespace {
namespace fs = std::filesystem;
using quor::testing::TempDir;
using quor::testing::write_file;

TEST(UserFolderName, Rule) {
  // Underscores inside a name are kept (a__b), while those at the end are dropped (li_ gives li).
  // An id that has nothing left after that, such as ___ or one made only of replaced characters,
  // falls back to quor-default.
  const std::pair<std::string, std::string> cases[] = {
      {"  Sales Team!! ", "sales_team"},
      {"a__b", "a__b"},
      {"Ops.Lead's", "ops.lead_s"},
      {"___", "quor-default"},
      {"\xE7\x94\xA8\xE6\x88\xB7", "quor-default"},  // 用户
      {"", "quor-default"},
      {"Wang.Li", "wang.li"},
      {"\xC4\xB0pek", "i_pek"},  // İ lowers to i + U+0307, the mark becomes '_'
      {"li_", "li"},
      {"a@b.c", "a_b.c"},
  };
  for (const auto& [id, name] : cases) EXPECT_EQ(user_folder_name_from_id(id), name) << id;
}

TEST(UserFolderName, SettingsFileProblemsGiveDefault) {
  // A wrong value type, a missing key, broken JSON and a top level that is not an object all give
  // the default name instead of an error.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"current_user_id": 7})", "quor-default"},
      {R"({"current_user_id": null})", "quor-default"},
      {R"({"other": "x"})", "quor-default"},
      {"{broken", "quor-default"},
      {R"(["Wang"])", "quor-default"},
      {R"({"current_user_id": "Wang.Li"})", "wang.li"},
  };
  for (const auto& [settings, name] : cases) {
    // A new folder for each case, so no settings file is left over from the one before.
    TempDir dir;
    write_file(dir / "quor/settings.json", settings);
    EXPECT_EQ(user_folder_name(dir.path()), name) << settings;
  }
  TempDir none;
  EXPECT_EQ(user_folder_name(none.path()), "quor-default");
}

TEST(UserFolderPath, BothSpellingsMeetInOneFolder) {
  TempDir dir;
  write_file(dir / "quor/settings.json", R"({"current_user_id": "Wang.Li"})");
  // Nothing exists yet: the stored spelling is used, as the runtime would.
  EXPECT_EQ(user_dir(dir.path()).filename(), "Wang.Li");
  // Both names fold to wang.li. 'W' (0x57) sorts before 'w' (0x77), so WANG.LI wins whatever order
  // the directory is listed in. The test needs a case-sensitive file system to hold these folders
  // side by side.
  fs::create_directories(dir / "quor/users/WANG.LI");
  fs::create_directories(dir / "quor/users/wang.LI");
  // Case-folded matches: the byte-wise smallest wins.
  EXPECT_EQ(user_folder_path(dir.path(), "wang.li").filename(), "WANG.LI");
  fs::create_directories(dir / "quor/users/wang.li");
  EXPECT_EQ(user_folder_path(dir.path(), "wang.li").filename(), "wang.li");  // exact spelling first
}

TEST(AnySessionRunning, ScansEveryUserAndSkipsLinks) {
  TempDir dir;
  EXPECT_FALSE(any_session_running_under(dir.path()));
  // The status is compared exactly: "Running" with a capital does not count. The unparsable s4
  // file stays in place for the rest of the test, so it must not keep the scan from finding s9
  // later.
  write_file(dir / "quor/users/a/sessions/s1/session.json", R"({"status":"Running"})");
  write_file(dir / "quor/users/a/sessions/s2/session.json", R"({"status":"done"})");
  write_file(dir / "quor/users/a/sessions/s3/session.json", R"({})");
  write_file(dir / "quor/users/a/sessions/s4/session.json", "not json");
  EXPECT_FALSE(any_session_running_under(dir.path()));

  TempDir outside;
  write_file(outside / "sessions/x/session.json", R"({"status":"running"})");
  // At this point the one running session can be reached only through this link, so a false answer
  // shows that the scan did not follow it.
  fs::create_directory_symlink(outside.path(), dir / "quor/users/linked");
  EXPECT_FALSE(any_session_running_under(dir.path()));

  write_file(dir / "quor/users/b/sessions/s9/session.json", R"({"status":"running"})");
  EXPECT_TRUE(any_session_running_under(dir.path()));
}

TEST(RetriedFileOps, PauseSequenceAndCap) {
  TempDir dir;
  std::vector<long> pauses;
  int calls = 0;
  // The first hook stands in for sleeping and records each pause. The second is asked before each
  // attempt: a non-zero errno refuses it, and 0 lets the real operation run. The limit of 100 is
  // out of reach, so here every attempt is refused.
  set_retry_hooks_for_tests({[&](std::chrono::milliseconds d) { pauses.push_back(d.count()); },
                             [&](std::string_view, int) { return ++calls <= 100 ? EACCES : 0; }});
  auto r = write_with_retry(dir / "a.txt", "x");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error.code, EACCES);
  // One first attempt plus eight retries. The pause starts at 25 ms and doubles each time, ending
  // at 25 * 2^7 = 3200, with none after the last refusal.
  EXPECT_EQ(calls, 9);
  EXPECT_EQ(pauses, (std::vector<long>{25, 50, 100, 200, 400, 800, 1600, 3200}));

  // Succeeds on the eighth attempt after seven refusals.
  pauses.clear();
  calls = 0;
  // Attempts are numbered from 1, so refusing 1 to 7 gives seven pauses and a success on the
  // eighth call. EPERM is retried just as EACCES is.
  set_retry_hooks_for_tests({[&](std::chrono::milliseconds d) { pauses.push_back(d.count()); },
                             [&](std::string_view, int attempt) { ++calls; return attempt <= 7 ? EPERM : 0; }});
  EXPECT_TRUE(write_with_retry(dir / "a.txt", "x").ok);
  EXPECT_EQ(calls, 8);
  EXPECT_EQ(pauses.size(), 7u);
  reset_retry_hooks_for_tests();
}

TEST(RetriedFileOps, OtherErrorsFailAtOnce) {
  TempDir dir;
  int calls = 0;
  // This hook refuses nothing, so errors come from the operation itself, and a count of 1 means
  // there was no retry.
  set_retry_hooks_for_tests({[](std::chrono::milliseconds) {}, [&](std::string_view, int) { ++calls; return 0; }});
  auto missing_folder = write_with_retry(dir / "nope/a.txt", "x");
  EXPECT_FALSE(missing_folder.ok);
  EXPECT_EQ(missing_folder.error.text, "No such file or directory (os error 2)");
  EXPECT_EQ(calls, 1);

  // Neither 0xFF nor 0xFE can occur in UTF-8, so the read fails although the file itself can be
  // opened.
  write_file(dir / "bad.md", "\xFF\xFE");
  calls = 0;
  auto bad = read_with_retry(dir / "bad.md");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(calls, 1);
  reset_retry_hooks_for_tests();

  EXPECT_TRUE(create_dir_all_with_retry(dir.path()).ok);
  write_file(dir / "old", "old");
  write_file(dir / "new", "new");
  // The target already exists: the rename has to replace it.
  ASSERT_TRUE(rename_with_retry(dir / "new", dir / "old").ok);
  EXPECT_EQ(quor::testing::read_file(dir / "old"), "new");
}

TEST(FolderGuards, CreatesLevelByLevelAndRefusesLinksAndFiles) {
  TempDir dir;
  const fs::path root = dir.path();
  fs::create_directories(root / "quor");
  auto canonical_root = checked_real_directory(root, "workspace");
  ASSERT_TRUE(canonical_root.ok()) << canonical_root.error();
  // Only quor exists below the root, so users, u1, sources and raw must all be created.
  const fs::path raw = root / "quor/users/u1/sources/raw";
  const std::string label = "recordings sources/raw";
  ASSERT_TRUE(ensure_workspace_folder(root, *canonical_root, raw, label).ok());
  EXPECT_TRUE(fs::is_directory(raw));
  EXPECT_TRUE(ensure_workspace_folder(root, *canonical_root, raw, label).ok());  // idempotent

  TempDir elsewhere;
  fs::create_directories(root / "quor/users/u2");
  fs::create_directory_symlink(elsewhere.path(), root / "quor/users/u2/sources");
  EXPECT_EQ(ensure_workspace_folder(root, *canonical_root, root / "quor/users/u2/sources/raw", label).error(),
            "The recordings sources/raw folder cannot traverse a symbolic link.");
  // The link is in the middle of the path. Besides the error, nothing may have been created on its
  // far side.
  EXPECT_FALSE(fs::exists(elsewhere / "raw"));

  write_file(root / "quor/users/u3/sources/raw", "file");
  EXPECT_EQ(ensure_workspace_folder(root, *canonical_root, root / "quor/users/u3/sources/raw", label).error(),
            "The recordings sources/raw path contains a non-directory component.");

  EXPECT_EQ(ensure_workspace_folder(root, *canonical_root, elsewhere / "raw", label).error(),
            "The recordings sources/raw folder must stay under the active workspace.");
  // A sibling whose name merely starts like the root is not under it.
  EXPECT_EQ(ensure_workspace_folder(root, *canonical_root, fs::path(root.string() + "2") / "x", label).error(),
            "The recordings sources/raw folder must stay under the active workspace.");

  // The target is the same folder that passed as root above; it is refused only because it is
  // named through a link.
  fs::create_directory_symlink(root, elsewhere / "linked-root");
  EXPECT_EQ(checked_real_directory(elsewhere / "linked-root", "workspace").error(),
            "The workspace folder must be a real directory.");
  EXPECT_EQ(checked_real_directory(root / "missing", "workspace").error(),
            "Could not inspect workspace folder " + (root / "missing").string() +
                ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quor::workspace
