/*
 * Checks which files a reference may open: artifact references, paths into the local data folder,
 * and media paths for the signed-in user. Each fixture builds a small tree in a temporary folder,
 * and its helpers fold both outcomes into one string, "=" plus a relative path for success or the
 * bare error text for failure, so that one table can hold both kinds. Further tests add links or
 * extra copies to the tree and ask again. The last test covers string rules and needs no fixture.
 */
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "workspace/artifact_paths.hpp"
#include "workspace/folder_guards.hpp"
#include "workspace/local_paths.hpp"

namespace quor::workspace {
namespace {
namespace fs = std::filesystem;
using quor::testing::TempDir;
using quor::testing::write_file;

class ArtifactPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "quor/settings.json", R"({"current_user_id": "Wang.Li"})");
    // The folder is lower case while the stored id is Wang.Li, so the cases also depend on the id
    // being matched to the folder that exists.
    user = dir / "quor/users/wang.li";
    write_file(user / "workspace/a.md", "user");
    write_file(user / "workspace/\xE6\x8A\xA5\xE5\x91\x8A.docx", "report");
    write_file(user / "sources/processed/x.md", "p");
    // b.md exists only in the workspace folder at the top of the tree, so finding it proves the
    // fallback from the user's own workspace.
    write_file(dir / "workspace/b.md", "root");
    fs::create_directories(user / "workspace/sub");
    root = *canonicalize(dir.path());
  }
  std::string resolve(const std::string& ref) {
    auto r = resolve_artifact_path(dir.path(), ref);
    // fs::relative resolves links on both sides before comparing, so the text shows where the file
    // really lies, not the spelling that was returned.
    return r.ok() ? "=" + fs::relative(*r, root).string() : r.error();
  }
  TempDir dir;
  fs::path user, root;
};

TEST_F(ArtifactPaths, Table) {
  // Outer spaces are trimmed, backslashes count as slashes, and the leading folder names match in
  // any case. "Not a file" means the form was accepted but no regular file is there. "Not allowed"
  // means the form itself was refused: sources/processed exists and still gets that answer. The
  // private-data reference finds the plain quor/users file, as no private-data folder exists in
  // this fixture.
  const std::pair<std::string, std::string> cases[] = {
      {"  workspace\\\xE6\x8A\xA5\xE5\x91\x8A.docx ", "=quor/users/wang.li/workspace/\xE6\x8A\xA5\xE5\x91\x8A.docx"},
      {"WorkSpace/a.md", "=quor/users/wang.li/workspace/a.md"},
      {"workspace/b.md", "=workspace/b.md"},
      {"sources/processed/x.md", "=quor/users/wang.li/sources/processed/x.md"},
      {"QUOR/Users/WANG.LI/workspace/a.md", "=quor/users/wang.li/workspace/a.md"},
      {"private-data/quor/users/wang.li/workspace/a.md", "=quor/users/wang.li/workspace/a.md"},
      {"", "Artifact file is missing"},
      {"   ", "Artifact file is missing"},
      {"workspace", "Artifact is not a file"},
      {"workspace/sub", "Artifact is not a file"},
      {"workspace/missing.md", "Artifact is not a file"},
      {"sources/processed", "Artifact path is not allowed"},
      {"sources/raw/a.m4a", "Artifact path is not allowed"},
      {"templates/t.md", "Artifact path is not allowed"},
      {"workspace//a.md", "Artifact path is not allowed"},
      {"workspace/./a.md", "Artifact path is not allowed"},
      {"workspace/../x", "Artifact path is not allowed"},
      {"workspace/a.md/", "Artifact path is not allowed"},
      {"quor/users/zhao/workspace/a.md", "Artifact path is not allowed"},
      {"quor/users/wang.li", "Artifact path is not allowed"},
      {"private-data/quor/users/wang.li", "Artifact path is not allowed"},
      {"C:/x/a.md", "Artifact path is not allowed"},
      {"/workspace/a.md", "Artifact path must be relative to the workspace"},
      {"\\\\srv\\share\\a.md", "Artifact path must be relative to the workspace"},
  };
  for (const auto& [ref, expected] : cases) EXPECT_EQ(resolve(ref), expected) << ref;
}

// The system reads a path only up to a NUL byte: "a.md\0…" must not name a.md.
TEST_F(ArtifactPaths, NulBytesNameNothing) {
  // Built by count, because a NUL inside a C string literal would end the string there.
  const std::string nul(1, '\0');
  EXPECT_EQ(resolve("workspace/a.md" + nul), "Artifact is not a file");
  EXPECT_EQ(resolve("workspace/a.md" + nul + "/x"), "Artifact is not a file");
  EXPECT_EQ(canonicalize(user / ("workspace/a.md" + nul + "x")).error(), "Invalid argument (os error 22)");
}

TEST_F(ArtifactPaths, PrivateDataIsTheSecondCandidate) {
  // The table showed a private-data reference answered from quor/users. This file exists only
  // under private-data, so the lookup has to go on to its second place.
  write_file(dir / "private-data/quor/users/wang.li/workspace/only.md", "p");
  EXPECT_EQ(resolve("private-data/quor/users/wang.li/workspace/only.md"),
            "=private-data/quor/users/wang.li/workspace/only.md");
}

TEST_F(ArtifactPaths, LinksCannotEscape) {
  TempDir outside;
  write_file(outside / "secret.md", "s");
  // The link hides the real workspace/b.md at the top of the tree. The lookup must stop with an
  // error at the link and not fall back to that file.
  fs::create_symlink(outside / "secret.md", user / "workspace/b.md");
  EXPECT_EQ(resolve("workspace/b.md"), "Artifact path escapes its allowed root");

  TempDir ws2;
  write_file(ws2 / "quor/settings.json", R"({"current_user_id": "u"})");
  fs::create_directories(ws2 / "quor/users");
  // Here the user's folder itself is the link, so the allowed root already lies outside the
  // workspace, which has its own error text.
  fs::create_directory_symlink(outside.path(), ws2 / "quor/users/u");
  EXPECT_EQ(resolve_artifact_path(ws2.path(), "workspace/secret.md").error(), "Artifact path escapes the workspace");
  // A workspace that does not exist reports the system error instead of "Artifact is not a file".
  EXPECT_EQ(resolve_artifact_path(dir / "nope", "workspace/a.md").error(), "No such file or directory (os error 2)");
}

class LocalPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "quor/staged-sources/1a2b__a.pdf", "pdf");
    write_file(dir / "quor/users/u1/sessions/s1/notes.md", "u1");
    write_file(dir / "quor/users/u1/sources/raw/rec.m4a", "m4a");
    fs::create_directories(dir / "quor/users/u1/sources/processed/recordings");
    // The folder name keeps its trailing underscore, which the folder name rule would drop, so it
    // can be reached only through the id as written.
    fs::create_directories(dir / "quor/users/li_/workspace/templates");
    q = *canonicalize(dir / "quor");
  }
  // The default argument signs in u1; std::nullopt means that nobody is signed in.
  std::string resolve(const std::string& p, std::optional<std::string> uid = "u1") {
    auto r = resolve_local_path(p, dir.path(), uid);
    return r.ok() ? "=" + fs::relative(*r, q).string() : r.error();
  }
  std::string media(const std::string& p, std::optional<std::string> uid = "u1") {
    auto r = check_local_media_path(p, dir.path(), uid);
    return r.ok() ? "=" + fs::relative(*r, q).string() : r.error();
  }
  TempDir dir;
  fs::path q;
};

TEST_F(LocalPaths, Table) {
  const std::string staged = (dir / "quor/staged-sources/1a2b__a.pdf").string();
  const std::pair<std::string, std::string> cases[] = {
      {"file://" + staged, "=staged-sources/1a2b__a.pdf"},
      {"file://file://" + staged, "=staged-sources/1a2b__a.pdf"},
      {"", "文件路径为空"},
      {"   ", "文件路径为空"},
      {"file://", "文件路径为空"},
      {"sessions/s1/notes.md", "=users/u1/sessions/s1/notes.md"},
      {"Sessions/s1/notes.md", "文件或目录不存在：Sessions/s1/notes.md"},
      {"/etc/hostname", "只能打开 Quor 已收录到本地资料库的文件"},
      {"users/u1/sources/raw", "=users/u1/sources/raw"},
      {"users/u1/sources", "只能打开当前用户的录音、纪要或模板目录"},
  };
  for (const auto& [p, expected] : cases) EXPECT_EQ(resolve(p), expected) << p;
  // Without a signed-in user, the same folder that opened in the table is refused.
  EXPECT_EQ(resolve("users/u1/sources/raw", std::nullopt), "只能打开当前用户的录音、纪要或模板目录");
  // An id that differs from its normalised form still opens the folder spelled like the id.
  EXPECT_EQ(resolve("users/li_/workspace/templates", "li_"), "=users/li_/workspace/templates");
}

TEST_F(LocalPaths, NulBytesNameNothing) {
  const std::string nul(1, '\0');
  const std::string staged = (dir / "quor/staged-sources/1a2b__a.pdf").string();
  const std::string rec = (dir / "quor/users/u1/sources/raw/rec.m4a").string();
  // Cut at the NUL, each of these would name an existing file, so an answer of "does not exist"
  // shows that the whole string was judged.
  for (const std::string& p : {staged + nul + "/../../../../etc/passwd", "file://" + staged + nul,
                               "sessions/s1/notes.md" + nul + "x", rec + nul + "/../x"}) {
    // The expected text contains the NUL as well: both sides are std::string, so the comparison
    // does not stop there.
    EXPECT_EQ(resolve(p), "文件或目录不存在：" + p);
    EXPECT_EQ(media(p), "文件或目录不存在：" + p);
  }
}

TEST_F(LocalPaths, CacheBrainIsPreferredAndLinksAreRefused) {
  // The fixture already has sessions/s1/notes.md directly under u1. With both copies present, the
  // one in cache/brain must win.
  write_file(dir / "quor/users/u1/cache/brain/sessions/s1/notes.md", "cached");
  EXPECT_EQ(resolve("sessions/s1/notes.md"), "=users/u1/cache/brain/sessions/s1/notes.md");

  TempDir outside;
  write_file(outside / "x.md", "x");
  // The link lies inside the data folder, but its target does not, and the target decides.
  fs::create_symlink(outside / "x.md", dir / "quor/link.md");
  EXPECT_EQ(resolve("link.md"), "只能打开 Quor 已收录到本地资料库的文件");

  // A linked workspace folder: its templates cannot be opened as a folder.
  fs::create_directories(dir / "quor/shared/templates");
  fs::create_directories(dir / "quor/users/u2");
  // The target stays inside the data folder, so this refusal comes from the rule about the user's
  // own folders, as the error text shows.
  fs::create_directory_symlink(dir / "quor/shared", dir / "quor/users/u2/workspace");
  EXPECT_EQ(resolve("users/u2/workspace/templates", "u2"), "只能打开当前用户的录音、纪要或模板目录");
}

TEST_F(LocalPaths, MediaMustBeTheUsersOwnFile) {
  EXPECT_EQ(media("users/u1/sources/raw/rec.m4a"), "=users/u1/sources/raw/rec.m4a");
  // The path is the one that just succeeded. With no id the answer asks for a login, while the id
  // quor-default is told that the file is not its own.
  EXPECT_EQ(media("users/u1/sources/raw/rec.m4a", std::nullopt), "请先登录 Quor，再打开录音所在位置");
  EXPECT_EQ(media("users/u1/sources/raw/rec.m4a", "quor-default"), "只能定位当前用户的录音文件");
  // The general resolver opens staged files; the media check does not, as they lie outside the
  // user's folder.
  EXPECT_EQ(media("staged-sources/1a2b__a.pdf"), "只能定位当前用户的录音文件");
  // A folder that exists is answered like a recording that is gone, because only a file will do.
  EXPECT_EQ(media("users/u1/sources/raw"), "录音文件已不在本机，可能已被删除或移动");
}

// Two accounts share the data folder. The signed-in "ana@corp" owns the
// folder the layout names (ana_corp) and the one named by the id itself;
// "bo"'s folder is out of reach however the path is written.
class TwoAccounts : public ::testing::Test {
 protected:
  // Each session number belongs to one folder: s1 to bo, s2 to ana_corp, s3 to ana@corp, s4 to
  // quor-default. The number in a result therefore tells which folder was searched. Only s3 also
  // has a cached copy.
  void SetUp() override {
    write_file(dir / "quor/users/bo/sessions/s1/notes.md", "bo");
    write_file(dir / "quor/users/bo/sources/raw/b.m4a", "bo");
    write_file(dir / "quor/users/ana_corp/sessions/s2/notes.md", "ana");
    write_file(dir / "quor/users/ana@corp/sessions/s3/notes.md", "ana");
    write_file(dir / "quor/users/ana@corp/cache/brain/sessions/s3/notes.md", "ana cached");
    write_file(dir / "quor/users/quor-default/sessions/s4/notes.md", "nobody");
    write_file(dir / "quor/staged-sources/1a__a.pdf", "pdf");
    write_file(dir / "quor/shared/x.md", "shared");
    // The link sits in ana's own folder but leads to bo's file, so a check of the path as written
    // would let it through.
    fs::create_symlink(dir / "quor/users/bo/sessions/s1/notes.md", dir / "quor/users/ana_corp/sessions/s2/link.md");
    q = *canonicalize(dir / "quor");
  }
  std::string resolve(const std::string& p, std::optional<std::string> uid = "ana@corp") {
    auto r = resolve_local_path(p, dir.path(), uid);
    return r.ok() ? "=" + fs::relative(*r, q).string() : r.error();
  }
  TempDir dir;
  fs::path q;
};

TEST_F(TwoAccounts, OnlyTheSignedInUsersFoldersAreReached) {
  const std::string refused = "只能打开 Quor 已收录到本地资料库的文件";
  const std::string bo_rec = (dir / "quor/users/bo/sources/raw/b.m4a").string();
  // A relative session path is looked up only in the user's own folders, so bo's s1 is simply not
  // found, while a path that names bo's existing file is refused. For s3 the short form gives the
  // cached copy and the full form gives exactly the file it names. Files outside users, such as
  // shared/x.md, stay open to the account.
  const std::pair<std::string, std::string> cases[] = {
      {"sessions/s1/notes.md", "文件或目录不存在：sessions/s1/notes.md"},
      {"sessions/s2/notes.md", "=users/ana_corp/sessions/s2/notes.md"},
      {"sessions/s3/notes.md", "=users/ana@corp/cache/brain/sessions/s3/notes.md"},
      {"sessions/s4/notes.md", "文件或目录不存在：sessions/s4/notes.md"},
      {"users/bo/sessions/s1/notes.md", refused},
      {"quor/users/bo/sessions/s1/notes.md", refused},
      {"sessions/s2/link.md", refused},
      {bo_rec, refused},
      {"file://" + bo_rec, refused},
      {(dir / "quor/users/ana_corp/../bo/sources/raw/b.m4a").string(), refused},
      {(dir / "quor/staged-sources/1a__a.pdf").string(), "=staged-sources/1a__a.pdf"},
      {"shared/x.md", "=shared/x.md"},
      {"users/ana@corp/sessions/s3/notes.md", "=users/ana@corp/sessions/s3/notes.md"},
  };
  for (const auto& [p, expected] : cases) EXPECT_EQ(resolve(p), expected) << p;

  // Nobody signed in: only the folder of no account.
  EXPECT_EQ(resolve("sessions/s4/notes.md", std::nullopt), "=users/quor-default/sessions/s4/notes.md");
  EXPECT_EQ(resolve("users/bo/sessions/s1/notes.md", std::nullopt), refused);
  EXPECT_EQ(resolve("sessions/s2/notes.md", std::nullopt), "文件或目录不存在：sessions/s2/notes.md");
  // Signed in as bo, the same relative path finds bo's own file.
  EXPECT_EQ(resolve("sessions/s1/notes.md", "bo"), "=users/bo/sessions/s1/notes.md");
}

// An own folder that is a link into another account's folder lends no access.
TEST_F(TwoAccounts, ALinkedOwnFolderReachesNothingElse) {
  // The real folder has to go first, since creating a link fails when the name is taken.
  fs::remove_all(dir / "quor/users/ana@corp");
  fs::create_directory_symlink(dir / "quor/users/bo", dir / "quor/users/ana@corp");
  // The session is now found through the link, so the answer is a refusal and no longer "does not
  // exist".
  EXPECT_EQ(resolve("sessions/s1/notes.md"), "只能打开 Quor 已收录到本地资料库的文件");
  EXPECT_EQ(resolve("users/ana@corp/sources/raw/b.m4a"), "只能打开 Quor 已收录到本地资料库的文件");
}

TEST(LocalPathRules, UserFolderNameAndDesktopLength) {
  // Only the exact lower-case quor-default is reserved; a different case passes as an ordinary
  // name.
  EXPECT_TRUE(is_user_folder_name("Quor-Default"));
  EXPECT_TRUE(is_user_folder_name("a.b"));
  for (const char* bad : {"quor-default", "..", ".", "a/b", "a\\b", ""}) EXPECT_FALSE(is_user_folder_name(bad)) << bad;

  // Bytes, not UTF-16 units: the system takes paths shorter than 4,096 bytes.
  std::string cjk;
  // 1,365 characters of three bytes are 4,095 bytes, and the leading slash makes 4,096, one too
  // many. With one character replaced by "ab" the sum is 1 + 4,092 + 2 = 4,095, which fits.
  // Counted in UTF-16 units, both would be far below the limit.
  for (int i = 0; i < 1365; ++i) cjk += "\xE6\x96\x87";  // 文: three bytes
  const std::string too_long = "材料缓存路径过长，无法交给桌面应用打开";
  const std::pair<std::string, std::string> cases[] = {
      {"/" + std::string(4094, 'a'), ""},
      {"/" + std::string(4095, 'a'), too_long},
      {"/" + std::string(300, 'a'), ""},  // a deep cache path the desktop opens fine
      {"/" + cjk.substr(3) + "ab", ""},   // 4,095 bytes
      {"/" + cjk, too_long},              // 4,096 bytes
      {"\\\\?\\" + std::string(4095, 'a'), ""},  // the prefix is not counted
  };
  for (const auto& [path, error] : cases) {
    auto r = check_desktop_path_length(path);
    EXPECT_EQ(r.ok() ? "" : r.error(), error) << path.size() << " bytes";
  }
  EXPECT_EQ(*check_desktop_path_length("\\\\?\\UNC\\srv\\share\\a"), "\\\\srv\\share\\a");
  EXPECT_EQ(*check_desktop_path_length("/home/u/a"), "/home/u/a");
}

}  // namespace
}  // namespace quor::workspace
