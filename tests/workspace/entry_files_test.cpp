/*
 * Reads and writes the fixed-name Quor user files below a temporary root and checks the replies,
 * the error texts and what is left on disk. The tests pass just a root and a file name; the files
 * then appear in quor/users/quor-default/quor. A write first checks that the text is JSON, then
 * goes through a neighbour file ending in .tmp, and the old content must survive a failure at
 * either step. The last test runs several writers at once against one file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>
#include <vector>

#include "platform/json/json.hpp"
#include "support/temp_dir.hpp"
#include "workspace/entry_files.hpp"

namespace quor::workspace {
namespace {
namespace fs = std::filesystem;
using quor::testing::read_file;
using quor::testing::TempDir;
using quor::testing::write_file;

TEST(EntryFiles, NamesAreExact) {
  TempDir dir;
  // The first name differs from a supported one in letter case only. The refused name is repeated
  // in the error, so for the empty name the text ends after the colon and space.
  for (const char* name : {"entry-sessions.JSON", "../settings.json", ""}) {
    EXPECT_EQ(read_user_quor_file(dir.path(), name).error(), std::string("Unsupported Quor user file: ") + name);
  }
}

TEST(EntryFiles, ReadMissingThenWriteAndReadBack) {
  TempDir dir;
  // A file that does not exist yet is a success with exists false, not an error.
  auto missing = read_user_quor_file(dir.path(), "entry-sessions.json");
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(entry_file_reply_json(*missing), R"({"content":"","exists":false,"mtime_ms":null})");

  auto written = write_entry_json(dir.path(), "entry-sessions.json", " [] \n");
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_TRUE(written->exists);
  EXPECT_EQ(written->content, " [] \n");  // stored byte for byte
  EXPECT_TRUE(written->mtime_ms.has_value());
  const fs::path folder = dir / "quor/users/quor-default/quor";
  // A single name in the folder shows that the temporary file is gone after a successful write.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"entry-sessions.json"});

  auto read = read_user_quor_file(dir.path(), "entry-sessions.json");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->content, " [] \n");
}

TEST(EntryFiles, InvalidJsonLeavesTheOldFile) {
  TempDir dir;
  ASSERT_TRUE(write_entry_json(dir.path(), "entry-registry.json", "{\"a\":1}").ok());
  auto bad = write_entry_json(dir.path(), "entry-registry.json", "{");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "entry-registry.json must be valid JSON: EOF while parsing an object at line 1 column 1");
  // A byte order mark before valid JSON is refused too, not stripped.
  auto bom = write_entry_json(dir.path(), "entry-registry.json", "\xEF\xBB\xBF{}");
  EXPECT_FALSE(bom.ok());
  EXPECT_EQ(read_file(dir / "quor/users/quor-default/quor/entry-registry.json"), "{\"a\":1}");
}

// The temporary file is written only as a regular file of our own: a FIFO
// there used to block the writer for good, a link used to be written through.
TEST(EntryFiles, TemporaryFileThatIsNotARegularFileFailsTheWrite) {
  TempDir dir;
  const fs::path folder = dir / "quor/users/quor-default/quor";
  ASSERT_TRUE(write_entry_json(dir.path(), "entry-registry.json", "{\"a\":1}").ok());
  const fs::path temp = folder / "entry-registry.json.tmp";
  write_file(dir / "elsewhere.txt", "keep");
  ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0);
  auto through_fifo = write_entry_json(dir.path(), "entry-registry.json", "{}");
  ASSERT_FALSE(through_fifo.ok());
  // Only the form of the system error is checked, not its number.
  EXPECT_NE(through_fifo.error().find("(os error "), std::string::npos) << through_fifo.error();
  // The name has to be free again, or create_symlink would fail.
  fs::remove(temp);
  fs::create_symlink(dir / "elsewhere.txt", temp);
  auto through_link = write_entry_json(dir.path(), "entry-registry.json", "{}");
  ASSERT_FALSE(through_link.ok());
  // Error 40 is ELOOP on Linux, which open reports for a link when told not to follow it.
  EXPECT_EQ(through_link.error(), "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(read_file(dir / "elsewhere.txt"), "keep");
  EXPECT_EQ(read_file(folder / "entry-registry.json"), "{\"a\":1}");
}

TEST(EntryFiles, NonUtf8OverviewFailsAtOnce) {
  TempDir dir;
  // The byte 0xFF cannot occur anywhere in UTF-8.
  write_file(dir / "quor/users/quor-default/quor/operating-overview.md", "\xFF");
  EXPECT_EQ(read_user_quor_file(dir.path(), "operating-overview.md").error(), "stream did not contain valid UTF-8");
}

TEST(EntryFiles, ConcurrentWritesNeverLeaveInvalidJson) {
  TempDir dir;
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    writers.emplace_back([&, t] {
      // Bodies run from 20,000 to 26,839 spaces, so they differ in length. If writers shared a
      // half-written file, a short body over a long one would leave trailing bytes and break the
      // JSON.
      const std::string body = "[" + std::string(20000 + t * 977, ' ') + std::to_string(t) + "]";
      for (int i = 0; i < 20; ++i) ASSERT_TRUE(write_entry_json(dir.path(), "entry-sessions.json", body).ok());
    });
  }
  for (auto& w : writers) w.join();
  const auto text = read_file(dir / "quor/users/quor-default/quor/entry-sessions.json");
  // Which writer came last is open, so the test asks for valid JSON and not for a certain body.
  EXPECT_TRUE(json::parse(text).ok());
  EXPECT_FALSE(fs::exists(dir / "quor/users/quor-default/quor/entry-sessions.json.tmp"));
}

}  // namespace
}  // namespace quor::workspace
