// Recording folder checks, publishing under a free final name, and the
// guarded delete of a cancelled recording's temporary file.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "audio_recorder/recording_files.hpp"
#include "audio_recorder/fakes.hpp"
#include "platform/text/text.hpp"
#include "support/temp_dir.hpp"

namespace quor::audio {
namespace {

using testing::FakeEncoder;
using testing::FakeWriter;
using quor::testing::TempDir;

// Creates the file or replaces its content. The temporary stream closes at the end of the
// statement, so the next line already sees the bytes on disk.
void touch(const fs::path& p, const std::string& content = "x") { std::ofstream(p) << content; }

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RecordingFolder, AcceptsRealDirectoriesOnly) {
  TempDir t;
  fs::create_directory(t.path() / "real");
  // The link leads to a folder that is accepted under its own name, so refusing it shows that the
  // link itself is the reason.
  fs::create_directory_symlink(t.path() / "real", t.path() / "link");
  touch(t.path() / "file");
  auto ok = resolve_recording_folder(t.path() / "real");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, fs::canonical(t.path() / "real"));
  for (const char* bad : {"link", "file", "missing"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(resolve_recording_folder(t.path() / bad).error(), "录音目录不可用");
  }
}

TEST(RecordingFiles, NamesOfTemporaryAndFinalFiles) {
  // The last number appears in the name when it is not 0: 3, 0 ends in "-3" and 3, 1 in "-3-1". A
  // negative first number keeps its sign, hence the double hyphen below.
  EXPECT_EQ(temp_file_name(1741356309, 3, 0), ".recording-1741356309-3.m4a.tmp");
  EXPECT_EQ(temp_file_name(1741356309, 3, 1), ".recording-1741356309-3-1.m4a.tmp");
  EXPECT_EQ(temp_file_name(-5, 0, 2), ".recording--5-0-2.m4a.tmp");
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, so 125 and 2 mean March 2025. With tm_isdst at -1,
  // mktime works out daylight saving itself, and the expected clock time holds in any time zone.
  tm.tm_year = 125;
  tm.tm_mon = 2;
  tm.tm_mday = 7;
  tm.tm_hour = 14;
  tm.tm_min = 5;
  tm.tm_sec = 9;
  tm.tm_isdst = -1;
  EXPECT_EQ(final_file_name(std::mktime(&tm)), "local 2025-03-07_14-05-09.m4a");
}

// A recording at the point of being published: its temporary file exists and is open, and the fake
// writer finishes at once. dir is declared first, so it is destroyed after the descriptor and the
// environment.
struct Publish {
  TempDir dir;
  fs::path temp;
  fs::path final_path;
  std::shared_ptr<FakeEncoder> enc = std::make_shared<FakeEncoder>();
  std::shared_ptr<std::vector<int>> sleeps = std::make_shared<std::vector<int>>();
  CaptureEnv env;
  UniqueFd fd;

  Publish() {
    temp = dir.path() / ".recording-100-1.m4a.tmp";
    final_path = dir.path() / "local 2025-03-07_14-05-09.m4a";
    fd.reset(::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644));
    env = testing::fake_env(std::make_shared<testing::FakeMic>(), enc, sleeps);
  }
  // Meant for one call per fixture, because a successful run renames the temporary file away. The
  // writer gets a bare descriptor number; fd stays the owner.
  RecordingOutcome run(std::optional<std::string> warning = std::nullopt) {
    return finalize_recording(temp, final_path, std::make_unique<FakeWriter>(enc, fd.get()), std::move(warning), env);
  }
};

TEST(Publishing, MovesTheFileToItsFinalName) {
  Publish p;
  auto out = p.run();
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->path, p.final_path);
  EXPECT_FALSE(out->warning);
  EXPECT_FALSE(out->notice);
  EXPECT_FALSE(fs::exists(p.temp));
  EXPECT_EQ(p.enc->finished.load(), 1);
}

TEST(Publishing, TakenNamesGetTheNextFreeSuffix) {
  Publish p;
  touch(p.final_path, "older");
  // With the plain name and "(2)" both taken, the search has to go on to "(3)".
  touch(p.dir.path() / "local 2025-03-07_14-05-09 (2).m4a", "older");
  auto out = p.run("the microphone stopped working: gone");
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->path, p.dir.path() / "local 2025-03-07_14-05-09 (3).m4a");
  EXPECT_EQ(read_all(p.final_path), "older");
  EXPECT_EQ(out->warning.value_or(""), "录音中途出错，已保存出错前的部分：the microphone stopped working: gone");
}

TEST(Publishing, NameTakenBetweenCheckAndRenameIsNeverReplaced) {
  Publish p;
  int calls = 0;
  // The first call creates the target just before the real rename runs, which is the moment a
  // check for existence made earlier cannot cover. The real call then has to refuse, and
  // publishing moves on to "(2)".
  auto real = default_capture_env().rename_noreplace;
  p.env.rename_noreplace = [&](const fs::path& from, const fs::path& to) {
    if (calls++ == 0) touch(to, "raced");  // someone else takes the name first
    return real(from, to);
  };
  auto out = p.run();
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(read_all(p.final_path), "raced");
  EXPECT_EQ(out->path, p.dir.path() / "local 2025-03-07_14-05-09 (2).m4a");
  // A taken name is answered with another name at once, not with a delayed retry.
  EXPECT_TRUE(p.sleeps->empty());
}

TEST(Publishing, EightFailedRenamesRetainTheTemporaryFile) {
  Publish p;
  p.env.rename_noreplace = [](const fs::path&, const fs::path&) { return EACCES; };
  auto out = p.run("ignored");
  ASSERT_FALSE(out.ok());
  // Eight attempts have seven waits between them. They double from 100 to 3200 ms, and the last is
  // 3700 instead of 6400, which makes the total exactly 10000 ms.
  EXPECT_EQ(*p.sleeps, (std::vector<int>{100, 200, 400, 800, 1600, 3200, 3700}));
  EXPECT_EQ(out.error(), "录音已保留在 " + p.temp.native() + "：recording rename failed after 8 attempts for " +
                             p.final_path.native() + ": " + text::os_error_text(EACCES));
  EXPECT_TRUE(fs::exists(p.temp));
}

TEST(Publishing, FailedFinishRetainsAndFallbackFormatGetsANotice) {
  {
    Publish p;
    p.enc->finish_error = "Could not finalize the M4A container: disk full";
    auto out = p.run();
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), "录音已保留在 " + p.temp.native() + "：Could not finalize the M4A container: disk full");
  }
  {
    Publish p;
    // Any preset other than the contract one calls for a notice. The numbers are shown in
    // thousands: 44100 and 96000 become 44.1 kHz and 96 kbps.
    p.enc->preset = FormatPreset{44100, 96000};
    auto out = p.run();
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->notice.value_or(""), "本次录音的默认格式（32.0 kHz / 48 kbps）不可用，已自动改用 44.1 kHz / 96 kbps。");
  }
}

// A recording folder one level below the temporary directory, so that cases can put files outside
// the folder but still within the directory that is cleaned up.
struct DeleteFixture {
  TempDir dir;
  fs::path folder;
  fs::path temp;
  FileIdentity identity;
  DeleteFixture() {
    folder = dir.path() / "rec";
    fs::create_directory(folder);
    temp = folder / ".recording-5-2.m4a.tmp";
    touch(temp);
    identity = *read_file_identity(temp);
  }
};

TEST(GuardedDelete, ChecksInOrder) {
  struct Case {
    const char* name;
    // The references are the arguments of the later delete call: both generations, folder, file
    // and identity. A case changes either these or, through the fixture, what is on disk. An empty
    // want means the delete succeeds.
    std::function<void(DeleteFixture&, std::uint64_t&, std::uint64_t&, fs::path&, fs::path&, FileIdentity&)> arrange;
    std::string want;
  };
  std::vector<Case> cases{
      {"generation", [](auto&, auto& a, auto& b, auto&, auto&, auto&) { a = 2, b = 3; }, "recording generation mismatch"},
      {"current generation 0 is not compared", [](auto&, auto& a, auto& b, auto&, auto&, auto&) { a = 2, b = 0; }, ""},
      {"other parent",
       [](auto& f, auto&, auto&, auto&, auto& temp, auto&) { temp = f.dir.path() / temp.filename(); },
       "recording path mismatch"},
      {"name pattern",
       [](auto& f, auto&, auto&, auto&, auto& temp, auto&) {
         // The file exists in the right folder, so its name is the sole ground for refusing it.
         temp = f.folder / "keep.m4a";
         touch(temp);
       },
       "recording path mismatch"},
      {"folder gone",
       [](auto& f, auto&, auto&, auto& folder, auto& temp, auto&) {
         // The file path moves along with the folder; otherwise the parent comparison would refuse
         // first and the folder check would not be reached.
         folder = f.dir.path() / "nope";
         temp = folder / ".recording-5-2.m4a.tmp";
       },
       "录音目录不可用"},
      {"file missing", [](auto& f, auto&, auto&, auto&, auto&, auto&) { fs::remove(f.temp); }, "recording file unavailable"},
      {"directory",
       [](auto& f, auto&, auto&, auto&, auto&, auto&) {
         fs::remove(f.temp);
         fs::create_directory(f.temp);
       },
       "recording file is not a regular file"},
      {"symlink",
       [](auto& f, auto&, auto&, auto&, auto&, auto&) {
         fs::remove(f.temp);
         // The target is a regular file, so a check that followed the link would accept it.
         touch(f.dir.path() / "elsewhere");
         fs::create_symlink(f.dir.path() / "elsewhere", f.temp);
       },
       "recording file is not a regular file"},
      {"replaced by another file",
       [](auto& f, auto&, auto&, auto&, auto&, auto&) {
         // Made while the original still exists, so the two have different inodes. Removing the
         // original first could let the file system hand its number to the new file.
         touch(f.folder / "other");
         fs::rename(f.folder / "other", f.temp);
       },
       "recording file identity mismatch"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFixture f;
    std::uint64_t a = 2, b = 2;
    fs::path folder = f.folder, temp = f.temp;
    FileIdentity id = f.identity;
    c.arrange(f, a, b, folder, temp, id);
    Status st = delete_recording_file(a, b, folder, temp, id);
    if (c.want.empty()) {
      EXPECT_TRUE(st.ok()) << st.error();
      EXPECT_FALSE(fs::exists(temp));
    } else {
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error(), c.want);
      // The file now under that name belongs to someone else and must survive the refusal.
      if (c.want == "recording file identity mismatch") {
        EXPECT_TRUE(fs::exists(temp));
      }
    }
  }
}

TEST(GuardedDelete, FolderReachedThroughALinkIsRefused) {
  DeleteFixture f;
  fs::create_directory_symlink(f.folder, f.dir.path() / "via");
  // Folder and file path both go through the link and agree with each other, and the identity is
  // right, so the refusal comes from the link alone.
  Status st = delete_recording_file(2, 2, f.dir.path() / "via", f.dir.path() / "via" / f.temp.filename(), f.identity);
  EXPECT_EQ(st.error(), "录音目录不可用");
  EXPECT_TRUE(fs::exists(f.temp));
}

}  // namespace
}  // namespace quor::audio
