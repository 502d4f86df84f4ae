// Every command that hands a file to its default program, through the command
// table: the same runnable files are refused and the same data files pass,
// by name (any case) and by what the file holds.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "commands/services.hpp"
#include "fake_desktop.hpp"
#include "local_env.hpp"
#include "platform/desktop/runnable.hpp"

// g++ 12 reports a false mismatched-new-delete on Asio coroutine frames.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace fs = std::filesystem;
using quor::Result;
using quor::json::Json;
using quor::testing::FakeDesktop;

namespace {

struct File {
  std::string name;
  std::string content;
};

// Gives report.txt the bytes of the host's own /bin/true, so a real program stands behind a text
// name.
std::string bytes_of(const fs::path& p) { return quor::testing::read_file(p); }

// The length of 10 is needed: the literal holds zero bytes, and a string built without a length
// would end at the first one, after 5 bytes. The same bytes serve tool.jar and report.docx, so for
// those two the name alone decides.
const std::string kZip("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10);
const std::string kShell = "#!/bin/sh\necho hi\n";

// Entries such as setup.bin hold just "x" and can be refused by name only. The last three have
// data names and can be refused by content only.
std::vector<File> runnable_files() {
  return {
      {"tool.jar", kZip},
      {"Setup.JAR", kZip},
      {"launch.jnlp", "<?xml version=\"1.0\"?>\n<jnlp spec=\"1.0+\"></jnlp>\n"},
      {"app.flatpakref", "[Flatpak Ref]\nName=org.example.App\n"},
      {"repo.flatpakrepo", "[Flatpak Repo]\nTitle=x\n"},
      {"bundle.flatpak", "xdg-app\n"},
      {"pkg.deb", "!<arch>\ndebian-binary   \n"},
      {"pkg.rpm", std::string("\xED\xAB\xEE\xDB\x03\x00", 6)},
      {"setup.msi", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)},
      {"setup.exe", "MZ\x90"},
      {"app.apk", kZip},
      {"app.snap", "hsqs"},
      {"App.AppImage", "\x7F" "ELF"},
      {"run.sh", kShell},
      {"run.bash", "echo hi\n"},
      {"tool.py", "print(1)\n"},
      {"tool.pl", "print 1;\n"},
      {"tool.rb", "puts 1\n"},
      {"setup.run", "x"},
      {"setup.bin", "x"},
      {"start.command", "x"},
      {"start.bat", "@echo off\r\n"},
      {"start.CMD", "@echo off\r\n"},
      {"start.com", "x"},
      {"start.ps1", "Write-Host 1\r\n"},
      {"start.vbs", "MsgBox 1\r\n"},
      {"open-me.desktop", "[Desktop Entry]\nType=Application\nName=x\nExec=/bin/true\n"},
      // By content, whatever the name says.
      {"report.txt", bytes_of("/bin/true")},
      {"notes.md", kShell},
      {"data.csv", "[Desktop Entry]\nType=Application\nName=x\nExec=/bin/true\n"},
  };
}

// The counterpart of the list above: old.doc has the same bytes as setup.msi, and list.csv the
// same extension as the refused data.csv.
std::vector<File> data_files() {
  return {
      {"data.json", "{\"a\": [1, 2]}\n"},
      {"DATA.JSON", "[]"},
      {"list.csv", "a,b\n1,2\n"},
      {"note.txt", "plain words\n"},
      {"readme.md", "# 标题\n"},
      {"report.docx", kZip},
      {"sheet.xlsx", kZip},
      {"slides.pptx", kZip},
      {"old.doc", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)},
      {"paper.pdf", "%PDF-1.4\n"},
      {"photo.png", "\x89PNG\r\n\x1A\n"},
      {"Photo.JPG", "\xFF\xD8\xFF\xE0"},
      {"voice.mp3", "ID3\x03"},
      {"voice.m4a", std::string("\0\0\0\x18" "ftypM4A ", 12)},
      {"clip.mp4", std::string("\0\0\0\x18" "ftypmp42", 12)},
  };
}

// The runtime: the material download names the cached file, the save writes
// the file where the dialog pointed.
struct Runtime {
  fs::path material;
  std::string content;
};
// One instance for the whole process. open_everywhere must fill it before it invokes a command,
// because answer() reads it while that command runs.
Runtime& runtime() {
  static Runtime r;
  return r;
}

// The download branch just names a path, so the file must already be there; the save branch
// creates the file itself. Other actions get an empty object.
quor::async::Task<Result<Json>> answer(std::string action, Json input) {
  if (action == "project-material-download") co_return Json{{"file_path", runtime().material.string()}};
  if (action == "save-fetched-source") {
    quor::testing::write_file(input["target_path"].get<std::string>(), runtime().content);
    co_return Json{{"status", "saved"}};
  }
  co_return Json::object();
}

// Runs either kind of command to its end, so a test sees the final result and the finished desktop
// record. An unknown name gives an error whose text differs from the refusal, so a missing command
// cannot pass for a refused file.
Result<Json> invoke(std::string_view name, Json args) {
  const auto* command = quor::commands::find_command(name);
  if (command == nullptr) return quor::err("no such command");
  if (command->synchronous) return quor::commands::run_sync(*command, args);
  return quor::async::block_on(quor::commands::run_async(*command, std::move(args)));
}

class Opening : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name must match the "wang" folder in the material path that open_everywhere builds.
    quor::testing::sign_in("wang");
    quor::commands::CommandServices s;
    s.runtime_request = answer;
    quor::commands::set_command_services(std::move(s));
    // The fixture keeps its own reference to read the records. A new fake per test means no opened
    // paths or unused dialog answers carry over.
    desktop_ = std::make_shared<FakeDesktop>();
    quor::desktop::set_desktop(desktop_);
  }
  void TearDown() override { quor::desktop::set_desktop(nullptr); }

  // Opens `f` through each command; answers what each one said, and whether
  // the desktop was asked to open the file.
  struct Outcome {
    std::string place;
    Result<Json> answer;
    // Pushed as false and set afterwards, since the desktop record can be judged only once the
    // command has returned.
    bool handed_over;
  };
  std::vector<Outcome> open_everywhere(const File& f) {
    const fs::path root = quor::testing::local_root();
    std::vector<Outcome> out;
    // Compares with the canonical path, so a command has to hand over the resolved file.
    // fs::canonical throws for a missing file, but it is reached only when something was opened.
    auto handed = [&](const fs::path& p) {
      return !desktop_->opened.empty() && desktop_->opened.back() == fs::canonical(p).string();
    };

    // Follows the staged form of hash, "__" and name, with "h" in the hash's place: tool.jar
    // becomes h__tool.jar.
    const fs::path staged = root / "quor" / "staged-sources" / ("h__" + f.name);
    quor::testing::write_file(staged, f.content);
    // Cleared before each command, or a path opened by the one before could count for this one.
    desktop_->opened.clear();
    out.push_back({"open local file", invoke("quor_open_local_file", Json{{"path", staged.string()}}), false});
    out.back().handed_over = handed(staged);

    // The p1 and m1 folders agree with the projectId and materialId sent below.
    runtime().material = root / "quor" / "users" / "wang" / ".state" / "quillmart-project-material-downloads" / "p1" /
                         "m1" / f.name;
    quor::testing::write_file(runtime().material, f.content);
    desktop_->opened.clear();
    out.push_back({"material open",
                   invoke("quor_pmo_material_action", Json{{"action", "open"}, {"projectId", "p1"}, {"materialId", "m1"}}),
                   false});
    out.back().handed_over = handed(runtime().material);

    const fs::path saved = root / "saved" / f.name;
    runtime().content = f.content;
    // Each round queues one answer for the one save dialog it expects; an answer left over would
    // send the next file to the wrong place.
    desktop_->save_answers.push_back(FakeDesktop::local(saved.string()));
    desktop_->opened.clear();
    out.push_back({"save then open",
                   invoke("quor_save_fetched_source",
                          Json{{"kind", "material"}, {"id", "s1"}, {"fileName", f.name}, {"openAfterSave", true}}),
                   false});
    // The existence check ties the result to a file that was really written where the dialog
    // pointed.
    out.back().handed_over = fs::exists(saved) && handed(saved);
    return out;
  }

  std::shared_ptr<FakeDesktop> desktop_;
};

TEST_F(Opening, RunnableFilesNeverReachTheirProgramDataFilesDo) {
  for (const auto& f : runnable_files()) {
    for (const auto& o : open_everywhere(f)) {
      // Stops here on success, because the next line reads an error that only a failed result has.
      ASSERT_FALSE(o.answer.ok()) << f.name << " opened by " << o.place;
      EXPECT_EQ(o.answer.error(), quor::desktop::kRefusedExecutable) << f.name << " in " << o.place;
      EXPECT_FALSE(o.handed_over) << f.name << " handed over by " << o.place;
    }
  }
  for (const auto& f : data_files()) {
    for (const auto& o : open_everywhere(f)) {
      EXPECT_TRUE(o.answer.ok()) << f.name << " in " << o.place << ": " << o.answer.error();
      EXPECT_TRUE(o.handed_over) << f.name << " not handed over by " << o.place;
    }
  }
}

// A link is judged by what it points to: a harmless name in front of an
// installer is refused.
TEST_F(Opening, ALinkIsJudgedByItsTarget) {
  const fs::path dir = quor::testing::local_root() / "quor" / "staged-sources";
  quor::testing::write_file(dir / "h__tool.jar", kZip);
  // create_symlink fails if the name is taken, while removing a missing name is no error.
  fs::remove(dir / "h__tool.zip");
  fs::create_symlink(dir / "h__tool.jar", dir / "h__tool.zip");
  // The target's bytes also pass as report.docx, so the refusal has to come from the target's .jar
  // name, not from its content.
  auto r = invoke("quor_open_local_file", Json{{"path", (dir / "h__tool.zip").string()}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), quor::desktop::kRefusedExecutable);
  EXPECT_TRUE(desktop_->opened.empty());
}

}  // namespace
