// The live-transcription tap, the recording roots and the format self-check.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

#include "audio_recorder/format_probe.hpp"
#include "audio_recorder/pcm_tap.hpp"
#include "audio_recorder/recording_roots.hpp"
#include "platform/text/text.hpp"

namespace quor::audio {
namespace {

namespace fs = std::filesystem;

// Checks three parts of the recorder: the PCM tap that turns 16-bit blocks into JSON lines, the
// scan for recorder folders on removable mounts, and the probe that tries the writer presets. The
// tap tests read their lines back through Lines, whose destructor takes out the tap and then the
// sink, because the sink's lambda holds this. The sequence number, the roots cache and the probe
// counter live longer than one test, so the tests compare with values read during the run. Roots
// come from a fake mount table and device tree, and most probe cases swap the writer for a verdict
// function.
struct Lines {
  std::mutex mu;
  std::vector<std::string> lines;
  Lines() {
    set_runtime_line_sink([this](std::string line) {
      std::lock_guard<std::mutex> g(mu);
      lines.push_back(std::move(line));
      return true;
    });
  }
  ~Lines() {
    install_recording_pcm_tap(nullptr);
    set_runtime_line_sink(nullptr);
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> g(mu);
    return std::exchange(lines, {});
  }
};

// Reads the digits between the six-character key and the next comma, so a line with "seq":7,"data"
// gives 7. The key must be present in the line.
std::uint64_t seq_of(const std::string& line) {
  auto at = line.find("\"seq\":") + 6;
  return std::stoull(line.substr(at, line.find(',', at) - at));
}

TEST(PcmTap, LineFormatIsExact) {
  std::vector<std::int16_t> piece{1, -1, 0x1234};
  // Samples are written little-endian: 1, -1 and 0x1234 become the bytes 01 00 FF FF 34 12. Six
  // bytes make exactly eight base64 characters, so no padding shows here, and the newline is part
  // of the line.
  EXPECT_EQ(recording_pcm_line(7, piece), "{\"type\":\"recording-pcm\",\"seq\":7,\"data\":\"AQD//zQS\"}\n");
  // The padded endings, which the six-byte piece above cannot reach: one leftover byte ends in two
  // equals signs, two leftover bytes in one.
  std::vector<unsigned char> one{'M'}, two{'M', 'a'};
  EXPECT_EQ(base64_encode(one), "TQ==");
  EXPECT_EQ(base64_encode(two), "TWE=");
}

TEST(PcmTap, DecimatesPerBlockAndCutsPiecesOf3200) {
  Lines sink;
  // Installing a tap also empties its buffer, so the counts below start from zero whatever an
  // earlier test fed.
  install_recording_pcm_tap(recording_pcm_line_sink());
  // Halving turns 3200 samples into 1600, half a piece, so the first feed sends nothing and the
  // second completes a piece of 3200.
  std::vector<std::int16_t> block(3200);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::int16_t>(i);
  feed_recording_pcm_tap(block);
  EXPECT_TRUE(sink.take().empty());
  feed_recording_pcm_tap(block);
  auto lines = sink.take();
  ASSERT_EQ(lines.size(), 1u);
  // The 8 skips the key, the colon and the opening quote. A piece of 3200 samples is 6400 bytes,
  // which is 2134 groups of three with the last one padded, and 2134 * 4 = 8536 characters.
  auto data_at = lines[0].find("\"data\":\"") + 8;
  EXPECT_EQ(lines[0].find('"', data_at) - data_at, 8536u);
  // Every second sample: 0, 2, 4 ... of each block.
  std::vector<std::int16_t> want;
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 3200; i += 2) want.push_back(static_cast<std::int16_t>(i));
  // The number is taken from the line itself, because other tests in the same process may already
  // have spent some.
  EXPECT_EQ(lines[0], recording_pcm_line(seq_of(lines[0]), want));

  // 6401 samples on an empty buffer: 3201 kept, one piece, one left over.
  std::vector<std::int16_t> odd(6401, 5);
  feed_recording_pcm_tap(odd);
  auto more = sink.take();
  ASSERT_EQ(more.size(), 1u);
  EXPECT_EQ(seq_of(more[0]), seq_of(lines[0]) + 1);
  std::vector<std::int16_t> rest(6398, 5);  // 3199 more completes the next piece
  feed_recording_pcm_tap(rest);
  EXPECT_EQ(sink.take().size(), 1u);
}

TEST(PcmTap, OffMeansNothingBufferedAndSwitchingEmptiesTheBuffer) {
  Lines sink;
  install_recording_pcm_tap(nullptr);
  // Halved, this block is 3200 samples, exactly one piece. With a tap installed it would produce a
  // line at once, so silence here shows that nothing is sent while the tap is off.
  std::vector<std::int16_t> block(6400, 1);
  feed_recording_pcm_tap(block);
  EXPECT_TRUE(sink.take().empty());

  install_recording_pcm_tap(recording_pcm_line_sink());
  feed_recording_pcm_tap(block);
  auto first = sink.take();
  ASSERT_EQ(first.size(), 1u);
  std::vector<std::int16_t> half(3200, 1);
  feed_recording_pcm_tap(half);  // 1600 buffered
  // Putting in the same kind of sink again counts as a switch too. Had the 1600 samples survived,
  // the next feed would reach 3200 and send a line.
  install_recording_pcm_tap(recording_pcm_line_sink());
  feed_recording_pcm_tap(half);  // the partial piece was thrown away
  EXPECT_TRUE(sink.take().empty());
  // The buffer holds 1600 samples from the last feed. This block adds 3200, which gives one piece
  // and leaves 1600, and the single sample after it makes 1601, still too few for a second line.
  feed_recording_pcm_tap(block);
  feed_recording_pcm_tap(std::vector<std::int16_t>(1, 1));
  auto next = sink.take();
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(seq_of(next[0]), seq_of(first[0]) + 1);  // seq continues, no number was spent while off
}

TEST(PcmTap, ClosedChannelStillSpendsTheNumber) {
  std::vector<std::uint64_t> seqs;
  // This sink holds a reference to the local vector, so it is removed before the first ASSERT,
  // which could leave the test early.
  set_runtime_line_sink([&](std::string line) {
    // The number is noted before the verdict, so the refused line is counted as well: the size is
    // 1 for the first line, which returns false, and 2 for the second.
    seqs.push_back(seq_of(line));
    return seqs.size() != 1;  // the first line is refused
  });
  std::vector<std::int16_t> piece(3200, 0);
  // Called directly, without the tap's halving and buffering, so each call makes one line.
  send_recording_pcm_line(piece);
  send_recording_pcm_line(piece);
  set_runtime_line_sink(nullptr);
  ASSERT_EQ(seqs.size(), 2u);
  EXPECT_EQ(seqs[1], seqs[0] + 1);
}

// Gives the scan a mount table and a device tree of its own below a temporary folder, so the
// result does not depend on the disks of the machine running the test.
class RootsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quor-roots-XXXXXX").native();
    // mkdtemp writes the final name over the X characters, so it needs the string's own writable
    // buffer.
    root_ = ::mkdtemp(pattern.data());
    sys_ = root_ / "sys";
    // A USB stick (partition below a usb controller), a removable SD card
    // (whole disk, removable=1) and a fixed disk.
    add_device("8:17", "devices/pci0000:00/0000:00:14.0/usb1/1-1/host0/block/sdb/sdb1", true, "0");
    add_device("179:0", "devices/platform/mmc0/block/mmcblk0", false, "1");
    add_device("259:1", "devices/pci0000:00/nvme/block/nvme0n1/nvme0n1p1", true, "0");
    for (const char* m : {"stick", "my card", "fixed", "stacked"}) fs::create_directories(root_ / "mnt" / m);
    fs::create_directories(root_ / "mnt/stick/RECORD");
    fs::create_directories(root_ / "mnt/stick/RECORDER");
    fs::create_directories(root_ / "mnt/my card/RECORDER");
    fs::create_directories(root_ / "mnt/fixed/RECORDER");
    // A plain file with the right name must not be listed as a root. RECORD, made next to it, is
    // the folder that counts on this mount.
    std::ofstream(root_ / "mnt/stacked/RECORDER") << "a file, not a folder";
    fs::create_directories(root_ / "mnt/stacked/RECORD");
    std::ofstream mi(root_ / "mountinfo");
    auto mp = [&](const char* m) { return (root_ / "mnt").native() + "/" + m; };
    mi << "22 1 259:1 / / rw - ext4 /dev/nvme0n1p1 rw\n";
    mi << "40 22 8:17 / " << mp("stick") << " rw - vfat /dev/sdb1 rw\n";
    // The mount table writes a space in a path as \040, so this line cannot use mp(). The folder
    // on disk has the real space, and the scan must unescape the field to find it.
    mi << "41 22 179:0 / " << (root_ / "mnt").native() << "/my\\040card rw - exfat /dev/mmcblk0 rw\n";
    mi << "42 22 259:1 / " << mp("fixed") << " rw - ext4 /dev/nvme0n1p1 rw\n";
    // Two mounts share this point. The fixed disk comes first and the USB partition lies on top of
    // it, with 43 as its parent, so the upper one decides and the folder counts as removable.
    mi << "43 22 259:1 / " << mp("stacked") << " rw - ext4 /dev/nvme0n1p1 rw\n";
    mi << "44 43 8:17 / " << mp("stacked") << " rw - vfat /dev/sdb1 rw\n";
    // No device entry exists for 0:5, so the scan has to pass over mounts without a block device.
    mi << "45 22 0:5 / /proc rw - proc proc rw\n";
  }
  void TearDown() override {
    // The error_code form keeps a failed clean-up from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Lays out one device as sysfs does. The removable flag belongs to the whole disk, so for a
  // partition it goes into the parent: 8:17 gets its partition file in sdb1 and its flag in sdb.
  void add_device(const std::string& numbers, const std::string& rel, bool partition, const char* removable) {
    fs::path dev = sys_ / rel;
    fs::create_directories(dev);
    fs::path disk = partition ? dev.parent_path() : dev;
    if (partition) std::ofstream(dev / "partition") << "1\n";
    std::ofstream(disk / "removable") << removable << "\n";
    fs::create_directories(sys_ / "dev/block");
    // The link named after the device numbers is what leads from a mount line, such as 8:17, to
    // the device folder and the controllers above it.
    fs::create_directory_symlink(dev, sys_ / "dev/block" / numbers);
  }
  fs::path root_, sys_;
};

TEST_F(RootsFixture, ListsRecorderFoldersOfRemovableMountsInOrder) {
  auto roots = scan_recording_roots({root_ / "mountinfo", sys_});
  ASSERT_TRUE(roots.ok()) << roots.error();
  auto mnt = (root_ / "mnt").native();
  // The order is by mount path, not by mount table, where the stick comes first. Within one mount
  // RECORDER precedes RECORD. The fixed disk has a RECORDER folder too but is neither on USB nor
  // marked removable, so it is left out.
  EXPECT_EQ(*roots, (std::vector<std::string>{mnt + "/my card/RECORDER", mnt + "/stacked/RECORD",
                                              mnt + "/stick/RECORDER", mnt + "/stick/RECORD"}));
}

TEST_F(RootsFixture, CacheIsFilledOnlyByAForcedScan) {
  set_recording_roots_source({root_ / "mountinfo", sys_});
  static bool first_in_process = true;  // the cache lives as long as the process
  // Only the first run in a process can see an empty cache. When the test is repeated in the same
  // process, the cache still holds the roots of the earlier run and this check is passed over.
  if (std::exchange(first_in_process, false)) {
    EXPECT_TRUE(recording_roots(false)->empty());
  }
  auto forced = recording_roots(true);
  ASSERT_TRUE(forced.ok());
  EXPECT_EQ(forced->size(), 4u);
  // The folder is gone from the disk, yet the unforced call still returns it, which shows that it
  // answers from the cache without scanning.
  fs::remove_all(root_ / "mnt/stick/RECORD");
  EXPECT_EQ(*recording_roots(false), *forced);
  set_recording_roots_source({root_ / "missing", sys_});
  auto failed = recording_roots(true);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Failed to enumerate logical drives: " + text::os_error_text(ENOENT));
  EXPECT_EQ(*recording_roots(false), *forced);  // a failed scan keeps the cache
  // The source is process-wide, so it is reset before TearDown deletes the tree it points to. The
  // cached list is not reset.
  set_recording_roots_source({});
}

TEST(RecordingRootsText, UnescapesMountinfoFields) {
  // Each escape is a backslash and three octal digits: 040 is a space, 011 a tab and 134 the
  // backslash itself.
  EXPECT_EQ(unescape_mount_field("/media/u/My\\040Disk\\011x\\134y"), "/media/u/My Disk\tx\\y");
  // A backslash without three octal digits after it is kept as it stands.
  EXPECT_EQ(unescape_mount_field("/a\\0"), "/a\\0");
}

// Keeps the default dependencies apart from two: the encoder list succeeds but is empty, and the
// writer is replaced by the verdict. No error from the verdict makes the preset usable, even
// though the writer pointer is null.
ProbeDeps fake_probe(std::function<std::optional<CreateError>(FormatPreset)> verdict,
                     std::vector<std::string>* seen = nullptr) {
  ProbeDeps deps = default_probe_deps();
  deps.list_formats = [] { return Result<std::vector<std::pair<std::uint32_t, std::uint32_t>>>(
                                std::vector<std::pair<std::uint32_t, std::uint32_t>>{}); };
  deps.create_writer = [verdict, seen](int fd, FormatPreset p) {
    if (seen) {
      // The writer is handed only a descriptor, so the file's path is read from the link in /proc.
      // That has to happen here, while the descriptor is open and the file still exists.
      char link[64];
      std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
      seen->push_back(fs::read_symlink(link).native());
    }
    return CreateResult{nullptr, verdict(p)};
  };
  return deps;
}

TEST(FormatProbe, RealEncoderAcceptsEveryPresetAndLeavesNoFiles) {
  ProbeResult r = probe_recording_formats();
  ASSERT_FALSE(r.probe_error) << *r.probe_error;
  auto report = summarize_format_probe(r);
  // Runs with the default dependencies, so the machine needs a working AAC encoder. Comparing the
  // whole text also fixes the key order, the order of the presets and the one-decimal labels, such
  // as 44.1 kHz for 44100.
  EXPECT_EQ(json::dump(capability_report_json(report)),
            "{\"contract_format\":\"32.0 kHz / 48 kbps\",\"effective_format\":\"32.0 kHz / 48 kbps\","
            "\"contract_usable\":true,\"recording_usable\":true,\"probe_failed\":false,\"candidates\":["
            "{\"rate\":32000,\"bit_rate\":48000,\"label\":\"32.0 kHz / 48 kbps\",\"usable\":true},"
            "{\"rate\":48000,\"bit_rate\":96000,\"label\":\"48.0 kHz / 96 kbps\",\"usable\":true},"
            "{\"rate\":44100,\"bit_rate\":96000,\"label\":\"44.1 kHz / 96 kbps\",\"usable\":true}],"
            "\"summary\":\"本机可录音（默认格式 32.0 kHz / 48 kbps）。\"}");
}

TEST(FormatProbe, ProbeFilesLiveInAPrivateFolderAndCountUp) {
  std::vector<std::string> seen;
  auto deps = fake_probe([](FormatPreset) { return std::nullopt; }, &seen);
  std::string pattern = (fs::temp_directory_path() / "quor-probe-root-XXXXXX").native();
  deps.temp_root = ::mkdtemp(pattern.data());
  // The counter is shared by the whole process, so it is read before the run. The three presets
  // then use first, first + 1 and first + 2 in their file names.
  std::uint64_t first = capability_probe_counter().load();
  (void)probe_recording_formats_with(deps);
  ASSERT_EQ(seen.size(), 3u);
  fs::path folder = fs::path(seen[0]).parent_path();
  EXPECT_EQ(folder.parent_path(), deps.temp_root);
  EXPECT_EQ(fs::path(seen[0]).filename().native(),
            ".quor-audio-probe-" + std::to_string(::getpid()) + "-" + std::to_string(first) + "-32000-48000.m4a");
  EXPECT_EQ(fs::path(seen[2]).filename().native(),
            ".quor-audio-probe-" + std::to_string(::getpid()) + "-" + std::to_string(first + 2) + "-44100-96000.m4a");
  EXPECT_TRUE(fs::is_empty(deps.temp_root)) << "probe folder and files are removed";
  fs::remove_all(deps.temp_root);
}

TEST(FormatProbe, ReportsForRefusalsAndFailures) {
  auto rejected = [](std::uint32_t rate) {
    // The verdict outlives this call, so it keeps its own copy of the rate.
    return [rate](FormatPreset p) -> std::optional<CreateError> {
      if (p.rate == rate) return CreateError{CreateFailure::FormatRejected, "refused"};
      return std::nullopt;
    };
  };
  // A rejected format is an answer about one preset, so the probe goes on. With 32000 refused, the
  // next usable preset, 48000, becomes the effective one.
  auto fallback = summarize_format_probe(probe_recording_formats_with(fake_probe(rejected(32000))));
  EXPECT_FALSE(fallback.contract_usable);
  EXPECT_TRUE(fallback.recording_usable);
  EXPECT_EQ(fallback.effective_format, "48.0 kHz / 96 kbps");
  EXPECT_EQ(fallback.summary, "本机可录音（录音会自动使用 48.0 kHz / 96 kbps）。");
  EXPECT_FALSE(fallback.candidates[0].usable);

  // Refusing every preset is still a finished self-check: the three candidates stay in the report,
  // and the summary says that recording is unavailable.
  auto none = summarize_format_probe(probe_recording_formats_with(fake_probe(
      [](FormatPreset) { return std::optional<CreateError>(CreateError{CreateFailure::FormatRejected, "no"}); })));
  EXPECT_FALSE(none.recording_usable);
  EXPECT_EQ(none.effective_format, "无可用档位");
  EXPECT_EQ(none.summary,
            "本机没有任何可用的录音档位（默认 32.0 kHz / 48 kbps 也不可用），内置麦克风录音无法使用，请改用「上传录音」。");
  EXPECT_EQ(none.candidates.size(), 3u);

  // A container failure on the second preset ends the self-check.
  auto failed_r = probe_recording_formats_with(fake_probe([](FormatPreset p) -> std::optional<CreateError> {
    if (p.rate == 48000) return CreateError{CreateFailure::WriterFailed, "Could not create the M4A container: x"};
    return std::nullopt;
  }));
  // The list holds 32000, which passed, and 48000, which failed; 44100 is not tried. The summary
  // then drops both entries, because an unfinished check must not look like a verdict on the
  // machine.
  EXPECT_EQ(failed_r.candidates.size(), 2u);
  auto failed = summarize_format_probe(failed_r);
  EXPECT_TRUE(failed.probe_failed);
  EXPECT_EQ(failed.effective_format, "自检未完成");
  EXPECT_TRUE(failed.candidates.empty());
  EXPECT_EQ(json::dump(capability_report_json(failed)),
            "{\"contract_format\":\"32.0 kHz / 48 kbps\",\"effective_format\":\"自检未完成\",\"contract_usable\":false,"
            "\"recording_usable\":false,\"probe_failed\":true,\"candidates\":[],\"summary\":\"本次没能完成录音档位自检。"
            "这不代表本机不能录音，请直接试录一段；如录音失败，请把提示文字反馈给我们。\"}");

  auto deps = fake_probe([](FormatPreset) { return std::nullopt; });
  // Here the failure comes before any preset is tried. The error text is passed on unchanged, and
  // the result still carries one entry, for the 32000 preset.
  deps.list_formats = [] {
    return Result<std::vector<std::pair<std::uint32_t, std::uint32_t>>>(err("Could not enumerate AAC encoders: none"));
  };
  auto no_encoder = probe_recording_formats_with(deps);
  EXPECT_EQ(no_encoder.probe_error.value_or(""), "Could not enumerate AAC encoders: none");
  ASSERT_EQ(no_encoder.candidates.size(), 1u);
  EXPECT_EQ(no_encoder.candidates[0].rate, 32000u);
}

}  // namespace
}  // namespace quor::audio
