/*
 * Drives LogFile against real files in a folder per test, with a fixed clock so that names and
 * lines can be compared exactly. Rotation is provoked in two ways: by opening a file that has
 * already reached the limit, and by writing bytes that would pass it. Both move quor.log to a name
 * carrying the time stamp, and old moved-aside files are pruned. The results are read back from
 * the folder listing, the file sizes and, for appended records, the text itself.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/log/log_file.hpp"

namespace fs = std::filesystem;
using quor::logging::LogFile;
using quor::logging::LogLevel;
using namespace std::chrono;

namespace {

// The folder name carries the process id and the test name, so test programs running side by side
// do not share files. The clock lambda reads now_ through this, so the fixture must outlive each
// LogFile. No test moves now_, hence a rotation always yields the same name.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("quor-log-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Leftovers of an earlier run under the same process id would upset the tests that compare the
    // complete listing.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  LogFile::Options options() {
    return LogFile::Options{.folder = dir_, .clock = [this] { return now_; }};
  }
  void write_file(const std::string& name, std::size_t size, char fill = 'x') {
    // The temporary stream is closed at the end of this statement, so the full size is on disk
    // before LogFile looks at it.
    std::ofstream(dir_ / name, std::ios::binary) << std::string(size, fill);
  }
  std::set<std::string> names() const {
    // Directory iteration has no fixed order; a set makes the comparison independent of it.
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.insert(e.path().filename().string());
    return out;
  }
  std::uintmax_t size_of(const std::string& name) const { return fs::file_size(dir_ / name); }

  fs::path dir_;
  // 2026-03-01 08:15:00 UTC
  system_clock::time_point now_ = sys_days{year{2026} / 3 / 1} + hours{8} + minutes{15};
};

TEST_F(LogFileTest, MovedAsideNameIsUtcTimestamp) {
  EXPECT_EQ(LogFile::moved_aside_name("quor", now_), "quor_2026-03-01_08-15-00.log");
  EXPECT_EQ(LogFile::format_line(now_, LogLevel::warn, "webview:App", "hi"),
            "[2026-03-01][08:15:00][webview:App][WARN] hi\n");
}

TEST_F(LogFileTest, StartUpRotatesOnlyAtTheLimit) {
  struct Case {
    std::size_t size;
    bool rotated;
  };
  // At start-up, reaching the default limit is enough: 4,999,999 bytes stay in place and 5,000,000
  // are moved aside. A write, by contrast, may fill the file exactly to the limit.
  for (const Case c : {Case{4'999'999, false}, Case{5'000'000, true}}) {
    SCOPED_TRACE(c.size);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    write_file("quor.log", c.size);
    LogFile log(options());
    ASSERT_TRUE(log.open().ok());
    if (c.rotated) {
      EXPECT_EQ(names(), (std::set<std::string>{"quor.log", "quor_2026-03-01_08-15-00.log"}));
      EXPECT_EQ(size_of("quor.log"), 0u);
      EXPECT_EQ(size_of("quor_2026-03-01_08-15-00.log"), c.size);
    } else {
      EXPECT_EQ(names(), (std::set<std::string>{"quor.log"}));
      EXPECT_EQ(size_of("quor.log"), c.size);
    }
  }
}

TEST_F(LogFileTest, StartUpPrunesSevenMovedAsideFilesByNameTimestamp) {
  // Created newest-first so creation order disagrees with the time stamps.
  const char* aside[] = {"quor_2026-02-07_00-00-00.log", "quor_2026-02-06_00-00-00.log",
                         "quor_2026-02-05_00-00-00.log", "quor_2026-02-04_00-00-00.log",
                         "quor_2026-02-03_00-00-00.log", "quor_2025-12-31_23-59-59.log",
                         "quor_2026-02-01_00-00-00.log"};
  for (const char* name : aside) write_file(name, 10);
  write_file("quor.log.bak", 1);       // not a moved-aside name
  write_file("quor_notes.txt", 1);     // not one either
  write_file("other_2020-01-01_00-00-00.log", 1);
  LogFile log(options());
  ASSERT_TRUE(log.open().ok());
  // Five of the seven remain. The stamps 2025-12-31 and 2026-02-01 are the earliest and go,
  // although the latter file was created last. The three names that do not match stay and do not
  // count towards the five.
  EXPECT_EQ(names(), (std::set<std::string>{"quor.log", "quor.log.bak", "quor_notes.txt",
                                            "other_2020-01-01_00-00-00.log", "quor_2026-02-03_00-00-00.log",
                                            "quor_2026-02-04_00-00-00.log", "quor_2026-02-05_00-00-00.log",
                                            "quor_2026-02-06_00-00-00.log", "quor_2026-02-07_00-00-00.log"}));
}

TEST_F(LogFileTest, WriteRotatesWhenThePendingBytesWouldPassTheLimit) {
  LogFile::Options o = options();
  o.max_bytes = 100;
  LogFile log(o);
  ASSERT_TRUE(log.open().ok());
  ASSERT_TRUE(log.write_raw(std::string(60, 'a')).ok());
  ASSERT_TRUE(log.write_raw(std::string(40, 'b')).ok());  // exactly 100: no rotation
  EXPECT_EQ(names(), (std::set<std::string>{"quor.log"}));
  ASSERT_TRUE(log.write_raw("c").ok());  // 101 would pass the limit
  EXPECT_EQ(names(), (std::set<std::string>{"quor.log", "quor_2026-03-01_08-15-00.log"}));
  // The byte that caused the rotation lands in the new file; the old one keeps its 100 bytes.
  EXPECT_EQ(size_of("quor.log"), 1u);
  EXPECT_EQ(size_of("quor_2026-03-01_08-15-00.log"), 100u);
}

TEST_F(LogFileTest, OversizedBatchGoesWholeIntoAnEmptyFile) {
  LogFile::Options o = options();
  o.max_bytes = 100;
  LogFile log(o);
  ASSERT_TRUE(log.open().ok());
  // The batch alone is larger than the limit, but the file is still empty, so it is neither split
  // nor preceded by a rotation.
  ASSERT_TRUE(log.write_raw(std::string(250, 'a')).ok());
  EXPECT_EQ(names(), (std::set<std::string>{"quor.log"}));
  EXPECT_EQ(size_of("quor.log"), 250u);
  // Now 250 bytes are present and one more would pass 100, so the file is moved aside and the new
  // one holds just this byte.
  ASSERT_TRUE(log.write_raw("b").ok());
  EXPECT_EQ(size_of("quor.log"), 1u);
}

TEST_F(LogFileTest, CollidingNameIsMovedToBakAndKeepCountHolds) {
  for (int day = 1; day <= 5; ++day) write_file("quor_2026-01-0" + std::to_string(day) + "_00-00-00.log", 1);
  write_file("quor_2026-03-01_08-15-00.log", 7);  // same second as the rotation below
  LogFile::Options o = options();
  o.max_bytes = 10;
  LogFile log(o);
  ASSERT_TRUE(log.open().ok());  // 6 moved-aside files: the oldest goes
  // Ten bytes fill the file exactly to the limit, which leaves the rotation to the next write.
  ASSERT_TRUE(log.write_raw(std::string(10, 'a')).ok());
  ASSERT_TRUE(log.write_raw("b").ok());  // rotates: prune to 4, then move aside
  const auto n = names();
  EXPECT_TRUE(n.count("quor_2026-03-01_08-15-00.log.bak"));
  EXPECT_EQ(size_of("quor_2026-03-01_08-15-00.log.bak"), 7u);
  EXPECT_EQ(size_of("quor_2026-03-01_08-15-00.log"), 10u);
  // Opening removes January 1 and the rotation removes January 2. The old March file then becomes
  // ".bak" and the full log takes over its name, so January 3, 4 and 5 plus March make four.
  int aside = 0;
  for (const auto& name : n) aside += name.starts_with("quor_") && name.ends_with(".log");
  EXPECT_EQ(aside, 4);  // the colliding file now ends in ".bak"
  EXPECT_FALSE(n.count("quor_2026-01-01_00-00-00.log"));
  EXPECT_FALSE(n.count("quor_2026-01-02_00-00-00.log"));
}

TEST_F(LogFileTest, RecordsAreAppendedAcrossReopen) {
  {
    // The inner scope ends this instance before the second one opens the same file.
    LogFile log(options());
    ASSERT_TRUE(log.open().ok());
    log.write(LogLevel::info, "quor", "one");
  }
  LogFile log(options());
  ASSERT_TRUE(log.open().ok());
  log.write(LogLevel::error, "quor", "two");
  // The second instance is still open here, so its record must reach the file without waiting for
  // the destructor.
  std::ifstream in(dir_ / "quor.log");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(all, "[2026-03-01][08:15:00][quor][INFO] one\n[2026-03-01][08:15:00][quor][ERROR] two\n");
}

}  // namespace
