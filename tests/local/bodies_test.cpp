// Command bodies of the local-file commands against a scripted desktop and a
// scripted runtime.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fake_desktop.hpp"
#include "local_env.hpp"
#include "workspace/desktop_commands.hpp"
#include "workspace/download_lock.hpp"
#include "workspace/obsidian.hpp"
#include "workspace/staging.hpp"

// g++ 12 reports a false mismatched-new-delete on Asio coroutine frames.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace fs = std::filesystem;
using quor::Result;
using quor::json::Json;
using quor::testing::FakeDesktop;
using namespace quor::workspace;
namespace async = quor::async;

namespace {

fs::path root() { return quor::testing::local_root(); }
fs::path user_folder(const std::string& u) { return root() / "quor" / "users" / u; }

// The returned path is built from root() and not resolved, so tests compare command results
// against fs::canonical of it. The content is a placeholder.
fs::path recording(const std::string& user, const std::string& name) {
  const fs::path p = user_folder(user) / "sources" / "raw" / name;
  quor::testing::write_file(p, "RIFF");
  return p;
}

// A runtime that records requests and answers from a script.
struct FakeRuntime {
  // Kept in call order, so a test can check the order of requests and also that none was made.
  std::vector<std::pair<std::string, Json>> requests;
  // Returned by every call until a test assigns another answer. It starts as an empty object,
  // which counts as a success.
  Result<Json> answer = Json::object();
  // The lambda is a coroutine that reads `this` through its closure, so both the FakeRuntime and
  // the returned function must live until the task has finished. The tests get this by calling
  // block_on in the same expression as fn().
  RuntimeRequest fn() {
    return [this](std::string action, Json input) -> async::Task<Result<Json>> {
      requests.emplace_back(action, input);
      co_return answer;
    };
  }
};

}  // namespace

TEST(OpenRevealMedia, RevealFallsBackToTheFolder) {
  quor::testing::sign_in("wang");
  const fs::path rec = recording("wang", "r1.m4a");
  FakeDesktop d;
  auto shown = reveal_local_file(rec.string(), d);
  ASSERT_TRUE(shown.ok()) << shown.error();
  EXPECT_EQ(*shown, (Json{{"status", "revealed"}}));
  EXPECT_EQ(d.revealed.back(), fs::canonical(rec).string());

  // With revealing refused, the command opens the parent folder instead and reports a different
  // status, so the caller can tell which of the two happened.
  d.reveal_ok = false;
  auto folder = reveal_local_file(rec.string(), d);
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(*folder, (Json{{"status", "folder_opened"}}));
  EXPECT_EQ(d.opened.back(), fs::canonical(rec.parent_path()).string());

  // Now both ways fail, and the error of the second one, the open, reaches the caller unchanged.
  d.open_ok = false;
  EXPECT_EQ(reveal_local_file(rec.string(), d).error(), "open failed");

  // Gone, signed out.
  d.open_ok = true;
  // The message quotes the path as the caller gave it. A missing file has no canonical form to
  // show.
  EXPECT_EQ(reveal_local_file((rec.parent_path() / "none.m4a").string(), d).error(),
            "文件或目录不存在：" + (rec.parent_path() / "none.m4a").string());
  // The recording still exists and opening works again, so the refusal can only come from the
  // missing sign-in.
  quor::testing::sign_in("");
  EXPECT_EQ(reveal_local_file(rec.string(), d).error(), "请先登录 Quor，再打开录音所在位置");
}

TEST(OpenRevealMedia, AuthorizeAddsOneFileOnly) {
  quor::testing::sign_in("wang");
  const fs::path rec = recording("wang", "r2.m4a");
  // This file really exists in another user's folder, so its refusal below is about ownership and
  // not about a missing file.
  const fs::path other = recording("li", "r3.m4a");
  std::vector<fs::path> allowed;
  auto allow = [&](const fs::path& p) -> quor::Status {
    allowed.push_back(p);
    return quor::ok();
  };
  auto ok = authorize_local_media(rec.string(), allow);
  ASSERT_TRUE(ok.ok()) << ok.error();
  // The answer is the canonical path, which is the form the page must use to ask for the file.
  EXPECT_EQ(*ok, Json(fs::canonical(rec).string()));
  EXPECT_EQ(authorize_local_media(other.string(), allow).error(), "只能定位当前用户的录音文件");
  // One entry from the first call and none from the second: a refused path must never reach the
  // callback, because the callback is what grants access.
  ASSERT_EQ(allowed.size(), 1u);
  // An error from the callback is not swallowed. Its text is appended to the command's own
  // message.
  auto refused = authorize_local_media(rec.string(), [](const fs::path&) { return quor::Status(quor::err("full")); });
  EXPECT_EQ(refused.error(), "无法放行本机录音播放：full");
}

TEST(OpenRevealMedia, OpenLocalFileAndArtifactFolder) {
  quor::testing::sign_in("wang");
  FakeDesktop d;
  // Staged sources lie beside the users folder and belong to no user's tree, yet open_local_file
  // accepts them.
  const fs::path staged = root() / "quor" / "staged-sources" / "x__a.txt";
  quor::testing::write_file(staged, "a");
  ASSERT_TRUE(open_local_file(staged.string(), d).ok());
  EXPECT_EQ(d.opened.back(), fs::canonical(staged).string());

  quor::testing::write_file(user_folder("wang") / "workspace" / "a.md", "#");
  // The reference is relative to the signed-in user's folder, so "workspace/a.md" names the file
  // written just above.
  auto revealed = open_artifact_folder("workspace/a.md", d);
  ASSERT_TRUE(revealed.ok()) << revealed.error();
  EXPECT_EQ(*revealed, (Json{{"status", "revealed"}}));
  d.reveal_ok = false;
  auto opened = open_artifact_folder("workspace/a.md", d);
  ASSERT_TRUE(opened.ok()) << opened.error();
  // The fallback opens the folder that holds the artifact, not the artifact itself.
  EXPECT_EQ(d.opened.back(), fs::canonical(user_folder("wang") / "workspace").string());
  // Revealing is still refused here, so a command that fell back too eagerly would open a folder
  // for the missing file. The unchanged count rules that out.
  const auto before = d.opened.size();
  EXPECT_EQ(open_artifact_folder("workspace/missing.md", d).error(), "Artifact is not a file");
  EXPECT_EQ(d.opened.size(), before);
}

TEST(Picker, DialogOptions) {
  // Spaces and leading dots are stripped and letters lowered, so " .PDF " becomes "pdf" and "..Md"
  // becomes "md". Entries with an inner dot or a plus sign, the empty one and the one of 17
  // letters are dropped. Repeats stay: eight inputs give four extensions, with "pdf" twice.
  auto o = picker_dialog_options(std::nullopt, std::nullopt,
                                 std::vector<std::string>{" .PDF ", "docx", "tar.gz", "", "..Md", "c++", "pdf",
                                                          std::string(17, 'a')});
  EXPECT_EQ(o.title.value_or(""), "选择 Quor 资料");
  EXPECT_TRUE(o.multiple);
  ASSERT_EQ(o.filters.size(), 1u);
  EXPECT_EQ(o.filters[0].name, "支持的文件");
  EXPECT_EQ(o.filters[0].extensions, (std::vector<std::string>{"pdf", "docx", "md", "pdf"}));
  // An empty title counts as given and does not turn into the default; value_or("x") tells it
  // apart from an absent one. When no extension survives, no filter is made, even though a name
  // for it was passed.
  auto none = picker_dialog_options(std::string(""), std::string("F"), std::vector<std::string>{"tar.gz"});
  EXPECT_EQ(none.title.value_or("x"), "");
  EXPECT_TRUE(none.filters.empty());
  EXPECT_TRUE(picker_dialog_options(std::nullopt, std::nullopt, std::nullopt).filters.empty());
  EXPECT_EQ(picker_dialog_options(std::nullopt, std::string("Docs"), std::vector<std::string>{"md"}).filters[0].name,
            "Docs");
}

TEST(Picker, StagesChosenFilesByTheirPath) {
  FakeDesktop d;
  // A dialog closed without a choice gives an empty list and not an error.
  d.open_answers.push_back(std::nullopt);
  EXPECT_EQ(async::block_on(pick_source_files(std::nullopt, std::nullopt, std::nullopt, d)).value(), Json::array());

  const fs::path src = quor::testing::local_base() / "picked" / "季度报告.pdf";
  quor::testing::write_file(src, "pdf!");
  std::vector<quor::desktop::ChosenLocation> chosen = {
      FakeDesktop::local(src.parent_path().string()),                       // a folder: skipped
      FakeDesktop::local((src.parent_path() / "vanished.txt").string()),    // missing: skipped
      {std::nullopt, "sftp://host/x.txt"},                                   // not local: skipped
      FakeDesktop::local(src.string())};
  // The answers are used up in order: the mixed choice goes to the first pick, and the single file
  // to the second.
  d.open_answers.push_back(chosen);
  d.open_answers.push_back(std::vector<quor::desktop::ChosenLocation>{FakeDesktop::local(src.string())});
  auto first = async::block_on(pick_source_files(std::nullopt, std::nullopt, std::nullopt, d));
  auto second = async::block_on(pick_source_files(std::nullopt, std::nullopt, std::nullopt, d));
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_EQ(first->size(), 1u);
  const Json& r = (*first)[0];
  // The hash is taken from the text of the path, not from the file's content. It gives both the id
  // and the prefix of the staged name.
  const std::string h = hash_text(src.string());
  EXPECT_EQ(r["id"], "source_" + h);
  EXPECT_EQ(r["name"], "季度报告.pdf");
  EXPECT_EQ(r["kind"], "document");
  EXPECT_EQ(r["mime_type"], "application/pdf");
  EXPECT_EQ(r["local_path"], (root() / "quor" / "staged-sources" / (h + "__季度报告.pdf")).string());
  EXPECT_EQ(quor::testing::read_file(r["local_path"].get<std::string>()), "pdf!");
  // Picking the same file again gives an identical record, so a source keeps its id and staged
  // path.
  EXPECT_EQ((*second)[0], r);

  // A name the file system takes whose staged name would not fit.
  std::string long_name;
  // Each character takes three bytes in UTF-8, so the name has 80 * 3 + 4 = 244 bytes. That is
  // under the limit of 255, but leaves only 11 bytes for the hash and the "__" that staging puts
  // in front.
  for (int i = 0; i < 80; ++i) long_name += "季";
  const fs::path cjk = src.parent_path() / (long_name + ".pdf");
  quor::testing::write_file(cjk, "long");
  d.open_answers.push_back(std::vector<quor::desktop::ChosenLocation>{FakeDesktop::local(cjk.string())});
  auto picked = async::block_on(pick_source_files(std::nullopt, std::nullopt, std::nullopt, d));
  ASSERT_TRUE(picked.ok()) << picked.error();
  const fs::path staged = (*picked)[0]["local_path"].get<std::string>();
  // native().size() counts bytes, which is what the file system limits, not characters.
  EXPECT_LE(staged.filename().native().size(), 255u);
  // The shortened name keeps its extension, and the cut falls between whole characters. A cut
  // inside the three bytes of one would leave broken UTF-8 before ".pdf".
  EXPECT_TRUE(staged.filename().native().ends_with("季.pdf")) << staged;
  EXPECT_EQ(quor::testing::read_file(staged), "long");
  // Only the name on disk is shortened. The name shown to the user stays complete.
  EXPECT_EQ((*picked)[0]["name"], long_name + ".pdf");
}

TEST(Minutes, SaveAndReveal) {
  // The record of the last saved download is shared by the whole process, so one left by an
  // earlier test would spoil the "nothing to reveal" check below.
  clear_saved_download();
  FakeDesktop d;
  quor::testing::sign_in("");
  EXPECT_EQ(async::block_on(save_document("a.md", "x", d)).error(), "请先登录 Quor，再保存会议纪要");
  // The sign-in check comes before the dialog, so a signed-out user is not asked for a place
  // first.
  EXPECT_TRUE(d.save_dialogs.empty());

  quor::testing::sign_in("wang");
  // One byte over the limit is enough to be refused. The next check shows that the refused save
  // recorded no download.
  EXPECT_EQ(async::block_on(save_document("a.md", std::string(kMaxMinutesBytes + 1, 'x'), d)).error(),
            "会议纪要内容过大，无法保存");
  EXPECT_EQ(async::block_on(reveal_saved_document(d)).error(), "还没有可打开位置的下载文件");

  d.save_answers.push_back(std::nullopt);
  // Dots at both ends are removed, and the colon and question mark become underscores. Cancelling
  // is a successful answer with its own status, and it carries the cleaned name that the dialog
  // had suggested.
  EXPECT_EQ(async::block_on(save_document("..报告:草稿?.md..", "x", d)).value(),
            (Json{{"file_name", "报告_草稿_.md"}, {"status", "cancelled"}}));
  EXPECT_EQ(d.save_dialogs.back().file_name.value_or(""), "报告_草稿_.md");

  const fs::path target = quor::testing::local_base() / "out" / "纪要.txt";
  fs::create_directories(target.parent_path());
  d.save_answers.push_back(FakeDesktop::local(target.string()));
  // The reported name is that of the chosen file, since the suggested one was empty. The text is
  // written byte for byte, so its "\r\n" is kept.
  EXPECT_EQ(async::block_on(save_document("", "正文\r\n", d)).value(),
            (Json{{"file_name", "纪要.txt"}, {"status", "saved"}}));
  EXPECT_EQ(quor::testing::read_file(target), "正文\r\n");

  // A location with only a URI has no path on this machine and is refused. The earlier download
  // stays on record, as the reveal below still finds it.
  d.save_answers.push_back(quor::desktop::ChosenLocation{std::nullopt, "smb://x/y"});
  EXPECT_EQ(async::block_on(save_document("a", "x", d)).error(), "所选位置不在本机磁盘上，请选择本机的文件夹");

  EXPECT_EQ(async::block_on(reveal_saved_document(d)).value(), (Json{{"status", "revealed"}}));
  EXPECT_EQ(d.revealed.back(), target.string());
  d.reveal_ok = false;
  EXPECT_EQ(async::block_on(reveal_saved_document(d)).value(), (Json{{"status", "folder_opened"}}));
  EXPECT_EQ(d.opened.back(), target.parent_path().string());

  // The record belongs to the user who saved the file. Another user is refused, but the record is
  // not cleared, so signing back in as "wang" reaches it again.
  quor::testing::sign_in("li");
  EXPECT_EQ(async::block_on(reveal_saved_document(d)).error(), "当前登录用户不能打开其他用户的下载位置");
  quor::testing::sign_in("wang");
  fs::remove(target);
  // A folder now stands at the saved path. Mere existence is not enough: the command wants a file
  // there and answers that the download is gone.
  fs::create_directory(target);
  EXPECT_EQ(async::block_on(reveal_saved_document(d)).error(), "下载文件已不存在，请重新下载");
  clear_saved_download();
  EXPECT_EQ(async::block_on(reveal_saved_document(d)).error(), "还没有可打开位置的下载文件");
}

TEST(Minutes, ASwitchWaitsForAnOpenSaveDialog) {
  quor::testing::sign_in("wang");
  // The save holds its share from before its dialog; the exclusive side queues behind it.
  auto share = async::block_on(download_lock().read());
  std::atomic<bool> switched{false};
  // The lambda has a name because its coroutine reads the captures through the closure. A
  // temporary would be destroyed at the end of the spawn statement, while the task is still
  // waiting for the lock.
  auto switcher = [&]() -> async::Task<void> {
    auto exclusive = co_await download_lock().write();
    switched = true;
  };
  async::spawn(switcher(), "switch");
  // Gives the spawned task time to reach the lock. Without the pause the check below could pass
  // just because the task had not started.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(switched.load());
  share.unlock();
  // Polls for up to 200 * 5 ms, about one second of sleeping, and stops as soon as the writer has
  // got through.
  for (int i = 0; i < 200 && !switched; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(switched.load());
}

TEST(Materials, IdRuleAndRequestOrder) {
  FakeDesktop d;
  FakeRuntime rt;
  // Action names are compared exactly, so the capital letter alone makes this one unknown.
  EXPECT_EQ(async::block_on(pmo_material_action("Open", "p", "m", rt.fn(), d)).error(), "不支持的材料原件操作");
  // One character over the longest accepted id; 128 characters pass further down.
  EXPECT_EQ(async::block_on(pmo_material_action("open", std::string(129, 'p'), "m", rt.fn(), d)).error(),
            "材料原件操作包含非法ID");
  // Refused before anything reaches the runtime: a runtime that joins the ids
  // into its cache path must not be led out of it by "." or "..".
  for (const auto& [project, material] : std::vector<std::pair<std::string, std::string>>{
           {"p", ""}, {"a/b", "m"}, {".", "m"}, {"..", "m"}, {"p", "."}, {"p", ".."}}) {
    SCOPED_TRACE(project + " / " + material);
    EXPECT_EQ(async::block_on(pmo_material_action("open", project, material, rt.fn(), d)).error(),
              "材料原件操作包含非法ID");
  }
  EXPECT_TRUE(rt.requests.empty());
  // Dots are refused only when the whole id is "." or "..". Three dots, a leading dot or two dots
  // inside a name are ordinary file names and pass.
  for (const std::string& id : {std::string(128, 'p'), std::string("..."), std::string(".m"), std::string("a..b"),
                               std::string("v1.2_x-y")}) {
    EXPECT_TRUE(is_material_id(id)) << id;
  }

  // A file_path that is not a string is treated like a missing one, instead of failing while the
  // JSON is read.
  rt.answer = Json{{"file_path", 3}};
  EXPECT_EQ(async::block_on(pmo_material_action("open", "p", "m", rt.fn(), d)).error(), "材料下载未返回本地文件");
  ASSERT_EQ(rt.requests.size(), 1u);
  EXPECT_EQ(rt.requests[0].first, "project-material-download");
  EXPECT_EQ(rt.requests[0].second, (Json{{"material_id", "m"}, {"project_id", "p"}}));
  // An error from the runtime is passed on as it is, without a text of the command's own.
  rt.answer = quor::err("runtime_not_ready");
  EXPECT_EQ(async::block_on(pmo_material_action("open", "p", "m", rt.fn(), d)).error(), "runtime_not_ready");

  quor::testing::sign_in("");
  rt.answer = Json{{"file_path", "/nowhere"}};
  EXPECT_EQ(async::block_on(pmo_material_action("download", "p", "m", rt.fn(), d)).error(),
            "当前用户未登录，请重新执行原件操作");
  // The three requests are the wrong type, the runtime's error and this signed-out call. The
  // sign-in is thus checked after the download has returned, so a user who signs out meanwhile is
  // still caught.
  EXPECT_EQ(rt.requests.size(), 3u);
}

TEST(Materials, CacheContract) {
  quor::testing::sign_in("Wang.Li");
  const fs::path cache = root() / "quor" / "users" / "Wang.Li" / ".state" / "quillmart-project-material-downloads";
  const fs::path good = cache / "p1" / "m1" / "方案.pdf";
  quor::testing::write_file(good, "pdf");
  quor::testing::write_file(cache / "p1" / "m2" / "x.pdf", "pdf");
  quor::testing::write_file(cache / "p1" / "m1" / "deeper" / "x.pdf", "pdf");
  quor::testing::write_file(root() / "quor" / "users" / "other" / ".state" / "quillmart-project-material-downloads" /
                              "p1" / "m1" / "x.pdf",
                          "pdf");
  const fs::path outside = quor::testing::local_base() / "outside.pdf";
  quor::testing::write_file(outside, "pdf");
  // The link sits in the right folder under an acceptable name, but it resolves to a file outside
  // the user's tree.
  fs::create_symlink(outside, cache / "p1" / "m1" / "link.pdf");

  // The cases cover three kinds of refusal: no regular file at the path, a real file in the wrong
  // folder, depth or user, and a link whose own place is right but whose target lies outside.
  struct Case {
    std::string path;
    std::string error;  // empty: accepted
  } cases[] = {
      {good.string(), ""},
      {"relative/方案.pdf", "材料缓存文件不存在"},
      {(cache / "p1" / "m1" / "none.pdf").string(), "材料缓存文件不存在"},
      {(cache / "p1" / "m1").string(), "材料缓存文件不存在"},
      {(cache / "p1" / "m2" / "x.pdf").string(), "材料缓存路径不符合受控目录契约"},
      {(cache / "p1" / "m1" / "deeper" / "x.pdf").string(), "材料缓存路径不符合受控目录契约"},
      {(root() / "quor" / "users" / "other" / ".state" / "quillmart-project-material-downloads" / "p1" / "m1" /
        "x.pdf")
           .string(),
       "材料缓存路径不符合受控目录契约"},
      {(cache / "p1" / "m1" / "link.pdf").string(), "材料缓存文件不在Quor用户目录"},
      // The runtime's path ends at no NUL byte: this names no file at all.
      {good.string() + std::string(1, '\0') + "/../../../../../../../../etc/passwd", "材料缓存文件不存在"},
  };
  for (const auto& c : cases) {
    auto r = check_material_cache_file(c.path, "Wang.Li", "p1", "m1");
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.path << ": " << r.error();
      EXPECT_EQ(*r, fs::canonical(good));
    } else {
      ASSERT_FALSE(r.ok()) << c.path;
      EXPECT_EQ(r.error(), c.error) << c.path;
    }
  }
  // The runtime's folder spelled "wang.li" still meets the stored id "Wang.Li"
  // (the folder lookup ignores case); the project and material compare exactly.
  EXPECT_EQ(check_material_cache_file(good.string(), "Wang.Li", "P1", "m1").error(), "材料缓存路径不符合受控目录契约");
}

TEST(Materials, OpenAndDownload) {
  quor::testing::sign_in("zhao");
  const fs::path good =
      root() / "quor" / "users" / "zhao" / ".state" / "quillmart-project-material-downloads" / "p" / "m" / "原件.docx";
  quor::testing::write_file(good, "DOCX");
  FakeDesktop d;
  FakeRuntime rt;
  // Only file_path matters here. Other fields in the runtime's answer are ignored.
  rt.answer = Json{{"file_path", good.string()}, {"extra", 1}};
  EXPECT_EQ(async::block_on(pmo_material_action("open", "p", "m", rt.fn(), d)).value(),
            (Json{{"file_name", "原件.docx"}, {"status", "opened"}}));
  EXPECT_EQ(d.opened.back(), fs::canonical(good).string());

  d.save_answers.push_back(std::nullopt);
  EXPECT_EQ(async::block_on(pmo_material_action("download", "p", "m", rt.fn(), d)).value(),
            (Json{{"file_name", "原件.docx"}, {"status", "cancelled"}}));
  EXPECT_EQ(d.save_dialogs.back().file_name.value_or(""), "原件.docx");

  const fs::path dest = quor::testing::local_base() / "dl" / "renamed.docx";
  // The old content is longer than the four new bytes, so a copy that did not truncate the file
  // would leave a visible tail.
  quor::testing::write_file(dest, "old content that is longer");
  d.save_answers.push_back(FakeDesktop::local(dest.string()));
  // The answer names the cached original, not the "renamed.docx" that the user chose.
  EXPECT_EQ(async::block_on(pmo_material_action("download", "p", "m", rt.fn(), d)).value(),
            (Json{{"file_name", "原件.docx"}, {"status", "saved"}}));
  EXPECT_EQ(quor::testing::read_file(dest), "DOCX");

  // Saving onto the cached file itself must not truncate it.
  d.save_answers.push_back(FakeDesktop::local(good.string()));
  auto self = async::block_on(pmo_material_action("download", "p", "m", rt.fn(), d));
  ASSERT_FALSE(self.ok());
  // On Linux, error 22 is EINVAL. The file is read again below, because an error reported after
  // truncation would come too late.
  EXPECT_NE(self.error().find("(os error 22)"), std::string::npos) << self.error();
  EXPECT_EQ(quor::testing::read_file(good), "DOCX");
}

TEST(FetchedSources, DialogThenRuntimeThenOpen) {
  FakeDesktop d;
  FakeRuntime rt;
  quor::testing::sign_in("");
  EXPECT_EQ(async::block_on(save_fetched_source("k", "i", std::nullopt, "a.md", false, rt.fn(), d)).error(),
            "请先登录 Quor，再下载材料");
  EXPECT_TRUE(d.save_dialogs.empty());

  quor::testing::sign_in("wang");
  d.save_answers.push_back(std::nullopt);
  // The name " . " has nothing left after cleaning, so the default name is used. The empty request
  // list then shows that a cancelled dialog ends the command before the runtime is asked.
  EXPECT_EQ(async::block_on(save_fetched_source("k", "i", std::nullopt, " . ", true, rt.fn(), d)).value(),
            (Json{{"file_name", "材料.md"}, {"status", "cancelled"}}));
  EXPECT_TRUE(rt.requests.empty());

  const std::string target = (quor::testing::local_base() / "fetched.md").string();
  rt.answer = Json{{"status", "saved"}, {"bytes", 10}};
  d.save_answers.push_back(FakeDesktop::local(target));
  // The runtime's answer is returned whole, including fields such as "bytes" that the command does
  // not use itself.
  EXPECT_EQ(async::block_on(save_fetched_source("k", "i", std::nullopt, "报告?.pdf", false, rt.fn(), d)).value(),
            rt.answer.value());
  EXPECT_EQ(d.save_dialogs.back().file_name.value_or(""), "报告_.pdf");
  ASSERT_EQ(rt.requests.size(), 1u);
  EXPECT_EQ(rt.requests[0].first, "save-fetched-source");
  // An absent source_id is sent as an explicit null and not left out. The runtime gets the chosen
  // path and writes the file itself.
  EXPECT_EQ(rt.requests[0].second,
            (Json{{"id", "i"}, {"kind", "k"}, {"source_id", nullptr}, {"target_path", target}}));
  EXPECT_TRUE(d.opened.empty());

  d.save_answers.push_back(FakeDesktop::local(target));
  // With the flag set and the status "saved", the target is opened after the runtime has answered.
  ASSERT_TRUE(async::block_on(save_fetched_source("k", "i", std::string("s"), "a", true, rt.fn(), d)).ok());
  EXPECT_EQ(rt.requests[1].second["source_id"], "s");
  ASSERT_EQ(d.opened.size(), 1u);
  EXPECT_EQ(d.opened[0], target);

  // A status other than "saved" is still a successful call and is returned as it is. Nothing is
  // opened despite the flag, so the count stays at one.
  rt.answer = Json{{"status", "failed"}};
  d.save_answers.push_back(FakeDesktop::local(target));
  EXPECT_EQ(async::block_on(save_fetched_source("k", "i", std::nullopt, "a", true, rt.fn(), d)).value(),
            rt.answer.value());
  EXPECT_EQ(d.opened.size(), 1u);

  rt.answer = Json{{"status", "saved"}};
  // The runtime reports the file as saved, yet the failed open becomes the result of the whole
  // command.
  d.open_ok = false;
  d.save_answers.push_back(FakeDesktop::local(target));
  EXPECT_EQ(async::block_on(save_fetched_source("k", "i", std::nullopt, "a", true, rt.fn(), d)).error(), "open failed");
}

TEST(ObsidianCommands, ChooserNeedsNoRegistryAndIdsMatchExactly) {
  const fs::path config = quor::testing::local_base() / "xdg-config";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  FakeDesktop d;
  // The registry cannot be parsed. Without an id the chooser opens anyway, as it never needs the
  // registry; with an id the lookup has to read it and fails.
  quor::testing::write_file(config / "obsidian" / "obsidian.json", "not json");
  EXPECT_EQ(open_obsidian(std::nullopt, d).value(), (Json{{"opened", true}}));
  EXPECT_EQ(d.urls.back(), "obsidian://choose-vault");
  EXPECT_EQ(open_obsidian(std::string("v1"), d).error(), "obsidian_vault_registry_invalid");

  fs::create_directories(config / "Vault");
  quor::testing::write_file(config / "obsidian" / "obsidian.json",
                          R"({"vaults":{"v1":{"path":")" + (config / "Vault").string() + R"("}}})");
  // The registry entry holds only a path, so the name comes from the last part of the folder's
  // path.
  EXPECT_EQ(async::block_on(obsidian_vaults_task()).value()["vaults"][0]["name"], "Vault");
  EXPECT_EQ(async::block_on(open_obsidian_task(std::string("v1"), d)).value(), (Json{{"opened", true}}));
  EXPECT_EQ(d.urls.back(), "obsidian://open?vault=v1");
  EXPECT_EQ(open_obsidian(std::string("V1"), d).error(), "obsidian_vault_not_found");
  // An empty id still counts as an id. It is looked up and not found, and does not fall back to
  // the chooser.
  EXPECT_EQ(open_obsidian(std::string(""), d).error(), "obsidian_vault_not_found");
  d.open_ok = false;
  // The desktop's own error text is replaced by a fixed code here, unlike in the file commands
  // above, which pass "open failed" through.
  EXPECT_EQ(open_obsidian(std::nullopt, d).error(), "obsidian_open_failed");
  ::unsetenv("XDG_CONFIG_HOME");
}
