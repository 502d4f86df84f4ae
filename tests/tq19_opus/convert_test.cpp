// Raw Opus to WAV conversion and the recorder folder rules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "tq19_opus/opus_fixture.hpp"
#include "tq19_opus/tq19_opus.hpp"

namespace quor::tq19 {
namespace {

// Gives each test a new directory of its own, so tests can reuse source names. gtest runs TearDown
// even when SetUp fails, and remove_all on the then empty path removes nothing.
class Tq19Dir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tq19-opus-XXXXXX";
    // mkdtemp writes the final name over the six X characters, so tmpl has to be a writable array
    // and not a pointer to a literal.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path p = dir / name;
    fs::create_directories(p.parent_path());
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // code under test sees the full content.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return p;
  }
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // directory_iterator has no fixed order, hence the sort. It throws for a missing folder, so
  // comparing with an empty list also demands that the folder exists.
  std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir;
};

TEST_F(Tq19Dir, OnePacketGivesGoldenWav) {
  const fs::path src = write("in/REC1.opus", quor::testing::make_raw_opus(1));
  // Nothing has made out/ yet, so the conversion has to create it.
  const fs::path dst = dir / "out" / "REC1.wav";
  auto r = convert_tq19_opus_to_wav(src, dst);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->skipped);
  EXPECT_EQ(r->samples, 320u);
  EXPECT_EQ(r->source_bytes, 40u);
  EXPECT_EQ(to_json_text(*r),
            "{\"path\":\"" + dst.string() + "\",\"source_bytes\":40,\"samples\":320,\"seconds\":0.02,\"skipped\":false}");
  const std::string wav = read(dst);
  // 44 header bytes plus 320 samples of 2 bytes each.
  ASSERT_EQ(wav.size(), 684u);
  // Numbers are little-endian: 0xA4 0x02 is 676, the 684-byte file less its first 8 bytes, and
  // 0x80 0x02 is 640, the size of the sample data. 0x3E80 is 16000 samples a second, 0x7D00 is
  // 32000 bytes a second.
  const unsigned char golden[44] = {'R', 'I', 'F', 'F', 0xA4, 0x02, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                    16,  0,   0,    0, 1,    0,    1, 0, 0x80, 0x3E, 0, 0, 0x00, 0x7D, 0, 0,
                                    2,   0,   16,   0, 'd',  'a',  't', 'a', 0x80, 0x02, 0, 0};
  // The length is passed explicitly because the header contains zero bytes, which would end a C
  // string early.
  EXPECT_EQ(wav.substr(0, 44), std::string(reinterpret_cast<const char*>(golden), 44));
  EXPECT_EQ(listing(dir / "out"), std::vector<std::string>{"REC1.wav"});  // no temporary file left

  // Converting again keeps the existing file and decodes nothing.
  auto again = convert_tq19_opus_to_wav(src, dst);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->skipped);
  // A skipped conversion must still report the sample count, so a caller can treat both results
  // alike.
  EXPECT_EQ(again->samples, 320u);
  EXPECT_EQ(listing(dir / "out"), std::vector<std::string>{"REC1.wav"});
}

TEST_F(Tq19Dir, SilencePacketsFillWholePackets) {
  // Three 40-byte packets of zeros. An Opus packet that starts with a zero byte announces a 10 ms
  // frame, 160 samples at 16 kHz, yet 320 are expected for each here: 3 * 320 = 960. Compare the
  // encoded 10 ms packet in RefusedSources, which is an error.
  const fs::path src = write("zero.opus", std::vector<std::uint8_t>(120, 0));
  auto r = convert_tq19_opus_to_wav(src, dir / "zero.wav");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->samples, 960u);
  EXPECT_EQ(fs::file_size(dir / "zero.wav"), 44u + 960 * 2);
}

TEST_F(Tq19Dir, RefusedSources) {
  // 4000 is a multiple of 40, so the length rule lets this through and the OggS mark has to refuse
  // it. With one byte more both rules are broken, and the length error is the one expected.
  std::vector<std::uint8_t> ogg(4000, 0);
  ogg[0] = 'O', ogg[1] = 'g', ogg[2] = 'g', ogg[3] = 'S';
  std::vector<std::uint8_t> ogg_odd = ogg;
  ogg_odd.push_back(0);
  // Overwrites bytes 80 to 119, the third packet, with a 10 ms one that is also 40 bytes long. The
  // length rule cannot notice it; decoding does, and reports index 2 because packets count from
  // zero.
  auto ten_ms = quor::testing::make_raw_opus(3);
  const auto short_packet = quor::testing::make_raw_opus(1, 10);
  std::copy(short_packet.begin(), short_packet.end(), ten_ms.begin() + 80);
  fs::create_directories(dir / "folder.opus");
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string error;
  } cases[] = {
      {"41.opus", std::vector<std::uint8_t>(41, 1), "TQ19 data is 41 bytes, not a non-empty multiple of 40."},
      {"0.opus", {}, "TQ19 data is 0 bytes, not a non-empty multiple of 40."},
      {"ogg.opus", ogg, "The selected .opus file is an Ogg container, not TQ19 raw Opus."},
      {"oggodd.opus", ogg_odd, "TQ19 data is 4001 bytes, not a non-empty multiple of 40."},
      {"tenms.opus", ten_ms, "TQ19 packet 2 decoded to 160 samples; expected 320."},
  };
  for (const auto& c : cases) {
    const fs::path src = write(c.name, c.bytes);
    auto r = convert_tq19_opus_to_wav(src, dir / "out" / (c.name + ".wav"));
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error);
  }
  auto folder = convert_tq19_opus_to_wav(dir / "folder.opus", dir / "out" / "f.wav");
  EXPECT_EQ(folder.error(), "TQ19 source is not a file: " + (dir / "folder.opus").string());
  auto missing = convert_tq19_opus_to_wav(dir / "missing.opus", dir / "out" / "m.wav");
  // rfind with position 0 can match at the start only, so this is a prefix test. The text after
  // the colon is left open.
  EXPECT_EQ(missing.error().rfind("Could not read TQ19 source " + (dir / "missing.opus").string() + ": ", 0), 0u);
  // Nothing published, no temporary files.
  EXPECT_EQ(listing(dir / "out"), std::vector<std::string>{});
}

TEST_F(Tq19Dir, UndecodablePacketNamesItsIndex) {
  // Packet 7 covers bytes 280 to 319. Packets 0 to 6 stay valid, so the error has to name the
  // failing index and out/ must still end up empty.
  auto bytes = quor::testing::make_raw_opus(10);
  // A code-3 packet announcing zero frames is malformed.
  std::fill(bytes.begin() + 7 * 40, bytes.begin() + 8 * 40, 0);
  // The low two bits of the first byte select code 3; the low six bits of the second byte then
  // hold the frame count.
  bytes[7 * 40] = 0x03;
  bytes[7 * 40 + 1] = 0x00;
  const fs::path src = write("bad.opus", bytes);
  auto r = convert_tq19_opus_to_wav(src, dir / "out" / "bad.wav");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("TQ19 packet 7 could not be decoded: ", 0), 0u) << r.error();
  EXPECT_EQ(listing(dir / "out"), std::vector<std::string>{});
}

TEST_F(Tq19Dir, OutputBeyondWavLimitIsRefused) {
  // 6,710,887 packets decode to more than 4 GiB of WAV data; a sparse file is enough.
  const fs::path src = dir / "huge.opus";
  { std::ofstream(src, std::ios::binary) << std::string(40, '\x01'); }
  // Growing the file adds zeros. Each packet becomes 640 bytes of WAV data, so 6,710,887 * 640 +
  // 44 = 4,294,967,724, which is 429 bytes over the 32-bit limit.
  fs::resize_file(src, 6710887ull * 40);
  auto r = convert_tq19_opus_to_wav(src, dir / "huge.wav");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "TQ19 WAV would be 4294967724 bytes, more than a WAV file can hold (4294967295 bytes).");
  // One packet less still fits.
  fs::resize_file(src, 6710886ull * 40);
  EXPECT_FALSE(fs::exists(dir / "huge.wav"));
}

TEST(Tq19Names, WavNameRules) {
  // An empty result means the name must be refused. Only the last extension is replaced, in
  // whatever letter case, and the name with a NUL needs its explicit length of 8 or it would
  // shrink to "a".
  struct Case {
    std::string name, result;
  } cases[] = {
      {"REC0001.OPUS", "/w/REC0001.wav"}, {"a.b.opus", "/w/a.b.wav"}, {"x.Opus", "/w/x.wav"},
      {".opus", ""},  {".hidden.opus", ""}, {"a/b.opus", ""}, {"..", ""}, {"", ""}, {"rec.wav", ""},
      {"opus", ""},   {std::string("a\0b.opus", 8), ""},
  };
  for (const auto& c : cases) {
    auto r = tq19_wav_name("/w", c.name);
    if (c.result.empty()) {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error(), "TQ19 recording file name is unsafe and was rejected.");
    } else {
      ASSERT_TRUE(r.ok()) << c.name;
      EXPECT_EQ(r->string(), c.result);
    }
  }
}

TEST_F(Tq19Dir, StagingPathAndImportRules) {
  RecordingsWorkspace ws;
  const fs::path root = dir / "root";
  fs::create_directories(root);
  // Both callbacks capture by reference, so root and user must outlive ws, and changing user later
  // changes the answer the workspace gives.
  ws.workspace_root = [&]() -> Result<fs::path> { return root; };
  std::optional<std::string> user = "u1";
  ws.current_user_id = [&](const fs::path&) -> Result<std::optional<std::string>> { return user; };

  // Bad ids must be refused before any folder is made, which the exists check below confirms.
  EXPECT_EQ(ble_staging_path(ws, root, "..").error(), "Recordings workspace user id is invalid.");
  EXPECT_EQ(ble_staging_path(ws, root, "a/b").error(), "Recordings workspace user id is invalid.");
  EXPECT_FALSE(fs::exists(root / "quor"));

  auto folders = current_recorder_folders(ws);
  ASSERT_TRUE(folders.ok()) << folders.error();
  const fs::path raw = root / "quor" / "users" / "u1" / "sources" / "raw";
  EXPECT_EQ(folders->wav_folder, raw);
  EXPECT_TRUE(fs::is_directory(root / "quor" / "users" / "u1" / ".state" / "recordings" / "ble"));

  // A link inside the user's tree is refused.
  fs::create_directories(dir / "elsewhere");
  fs::create_directories(root / "quor" / "users" / "u2");
  // The link is sources, the parent of raw, so looking at the last path component alone would miss
  // it. The staging folder lies under .state, yet asking for its path must fail too.
  fs::create_directory_symlink(dir / "elsewhere", root / "quor" / "users" / "u2" / "sources");
  EXPECT_EQ(ble_staging_path(ws, root, "u2").error(), "The recordings sources/raw folder cannot traverse a symbolic link.");

  fs::create_directories(raw / "sub");
  // The target x.wav does not exist. A check that follows the link would see no file here, so the
  // link itself has to be examined.
  fs::create_symlink(dir / "elsewhere" / "x.wav", raw / "link.wav");
  const fs::path src = write("in/REC.opus", quor::testing::make_raw_opus(2));
  // error is compared as a prefix, and an empty one means the import must succeed. Unlike the
  // source names in WavNameRules, the destination extension is case-sensitive: a.WAV is refused.
  struct Case {
    fs::path dest;
    std::string error;
  } cases[] = {
      {raw / "a.WAV", "TQ19 import destination must be a WAV file."},
      {folders->staging_folder / "a.wav", "TQ19 import destination must stay under workspace sources/raw."},
      {raw / "link.wav", "TQ19 import destination cannot be a symbolic link."},
      {raw / "nope" / "a.wav", "Could not resolve TQ19 import destination folder " + (raw / "nope").string() + ": "},
      {raw / "sub" / "a.wav", ""},
      {raw / "a.wav", ""},
  };
  for (const auto& c : cases) {
    auto r = import_tq19_file(ws, src.string(), c.dest.string());
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      // Two packets of 320 samples.
      EXPECT_EQ(r->samples, 640u);
      EXPECT_TRUE(fs::exists(c.dest));
    } else {
      ASSERT_FALSE(r.ok()) << c.dest;
      EXPECT_EQ(r.error().substr(0, c.error.size()), c.error);
    }
  }
  // The path still ends in .opus, but a C call would stop at the NUL and open the real REC.opus.
  // The explicit length 6 keeps the NUL in the string.
  EXPECT_EQ(import_tq19_file(ws, src.string() + std::string("\0.opus", 6), (raw / "z.wav").string()).error(),
            "TQ19 import path contains a NUL character and was rejected.");
  EXPECT_EQ(check_import_destination(dir / "root", raw / "x.wav").error(),
            "TQ19 import workspace must point to its sources/raw folder.");
  // The callback now reports no user. The paths are otherwise good, so the missing user is what
  // must stop the import.
  user.reset();
  EXPECT_EQ(import_tq19_file(ws, src.string(), (raw / "y.wav").string()).error(),
            "recordings require a current Quor user");
}

TEST_F(Tq19Dir, StagingFileChecks) {
  RecordingsWorkspace ws;
  const fs::path staging = dir / "ble";
  fs::create_directories(staging);
  const fs::path inside = write("ble/A.opus", {1, 2, 3});
  const fs::path outside = write("B.opus", {1});
  // The link lies inside staging but points outside. The symbolic link error is expected, not the
  // "must stay under" one, so the link must be noticed before it is resolved.
  fs::create_symlink(outside, staging / "L.opus");
  auto ok = check_ble_staging_file(ws, staging, inside);
  ASSERT_TRUE(ok.ok()) << ok.error();
  // The result is the resolved path, so the comparison also holds if a parent of the test
  // directory is a link.
  EXPECT_EQ(*ok, fs::canonical(inside));
  EXPECT_EQ(check_ble_staging_file(ws, staging, staging / "L.opus").error(),
            "TQ19 Bluetooth staging file cannot be a symbolic link.");
  EXPECT_EQ(check_ble_staging_file(ws, staging, outside).error(),
            "TQ19 Bluetooth staging file must stay under workspace recordings state.");
  EXPECT_EQ(check_ble_staging_file(ws, staging, staging / "gone.opus").error().rfind(
                "Could not resolve TQ19 Bluetooth staging file ", 0),
            0u);
}

TEST_F(Tq19Dir, PublishNeverReplaces) {
  const fs::path temp = write("t.tmp", {1});
  const fs::path dest = write("d.bin", {2});
  // On Exists the temporary file has to survive, because the next publish uses the same one.
  EXPECT_EQ(publish_no_replace(temp, dest).first, PublishOutcome::Exists);
  EXPECT_EQ(read(dest), std::string("\x02"));
  EXPECT_EQ(publish_no_replace(temp, dir / "new.bin").first, PublishOutcome::Published);
  EXPECT_EQ(read(dir / "new.bin"), std::string("\x01"));
}

}  // namespace
}  // namespace quor::tq19
