/*
 * Turns a recording made of 40-byte Opus packets into a WAV file that gets its final name only
 * once it is complete. The source is checked first; then a single loop reads each packet through
 * BufferedReader, decodes it and hands the samples to WavWriter. The writer fills a temp file
 * beside the destination, and publish_no_replace gives that file its final name without touching
 * one already there. Failures come back as a Result with readable text, and those before
 * publishing also remove the temp file. The remaining functions derive destination names and the
 * JSON form of a result.
 */
#include "tq19_opus/tq19_opus.hpp"

#include <errno.h>
#include <fcntl.h>
#include <opus.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/text/text.hpp"
#include "tq19_opus/json_text.hpp"

namespace quor::tq19 {
namespace {

// Shared by all conversions in the process; together with the process id it keeps the temp names
// of parallel conversions into one folder apart.
std::atomic<std::uint64_t> g_temp_counter{0};

// Paths may hold bytes that are not UTF-8, so this form serves messages and the reported path,
// while system calls use the path itself.
std::string show(const fs::path& p) { return text::lossy_utf8(p.native()); }
std::string os_text(int e) { return text::os_error_text(e); }

// Owns one descriptor, with -1 for none. Copying is disabled because two owners would close the
// same number twice, the second time perhaps hitting a file opened since.
class FdGuard {
 public:
  explicit FdGuard(int fd = -1) : fd_(fd) {}
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  ~FdGuard() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Hands the result of close to the caller, which the destructor cannot do. The member is cleared
  // first, so the destructor does not close the number again after a failure.
  int release_close() {
    const int fd = fd_;
    fd_ = -1;
    return fd >= 0 ? ::close(fd) : 0;
  }

 private:
  int fd_;
};

// Reads exactly `size` bytes through an 8 KiB buffer; EINTR is retried, an
// early end of file is an error.
class BufferedReader {
 public:
  explicit BufferedReader(int fd) : fd_(fd) {}
  // 0 on success, else an errno value (EIO stands for an early end of file).
  int read_exact(std::uint8_t* out, std::size_t size) {
    while (size > 0) {
      // Refills only when the buffer is used up. A full first fill of 8192 bytes holds 204 packets
      // and 32 bytes of the next; the loop joins such a split packet from two fills.
      if (pos_ == len_) {
        ssize_t n;
        do {
          n = ::read(fd_, buf_.data(), buf_.size());
        } while (n < 0 && errno == EINTR);
        if (n < 0) return errno;
        // The file ended before `size` bytes arrived. Errno values are positive, so -1 cannot be
        // mistaken for one; read_error_text puts it into words.
        if (n == 0) return -1;
        pos_ = 0;
        len_ = static_cast<std::size_t>(n);
      }
      const std::size_t take = std::min(size, len_ - pos_);
      std::memcpy(out, buf_.data() + pos_, take);
      pos_ += take;
      out += take;
      size -= take;
    }
    return 0;
  }

 private:
  int fd_;
  std::array<std::uint8_t, 8192> buf_{};
  std::size_t pos_ = 0, len_ = 0;
};

std::string read_error_text(int code) {
  return code < 0 ? std::string("failed to fill whole buffer") : os_text(code);
}

// write may accept only part of the data, so the loop advances by the count it returned. Answers 0
// or the errno value of the failed call.
int write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// 16-bit mono 16 kHz WAV over a buffered file descriptor.
class WavWriter {
 public:
  explicit WavWriter(int fd) : fd_(fd) {}
  // Writes a header that claims no data, to occupy the first 44 bytes until finalize knows the
  // length. It must run before write_samples, or samples would land where the header belongs.
  int start() {
    const std::string header = wav_header(0);
    return put(reinterpret_cast<const std::uint8_t*>(header.data()), header.size());
  }
  int write_samples(const opus_int16* samples, std::size_t count) {
    std::uint8_t le[2];
    // Low byte first, whatever the machine's own order. The cast to unsigned keeps the bit
    // pattern: -2 becomes 0xFFFE and is stored as FE FF.
    for (std::size_t i = 0; i < count; ++i) {
      const auto v = static_cast<std::uint16_t>(samples[i]);
      le[0] = static_cast<std::uint8_t>(v & 0xFF);
      le[1] = static_cast<std::uint8_t>(v >> 8);
      if (int e = put(le, 2)) return e;
    }
    data_bytes_ += 2 * count;
    return 0;
  }
  // Buffered samples go out first, then the header is written again at offset 0 with the true
  // length. The descriptor stays open, so closing it and checking that result is left to the
  // caller.
  int finalize() {
    if (int e = flush()) return e;
    const std::string header = wav_header(static_cast<std::uint32_t>(data_bytes_));
    if (::pwrite(fd_, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size())) {
      return errno ? errno : EIO;
    }
    return 0;
  }

 private:
  // A piece is copied without being split, so it must not exceed the 8192-byte buffer; the callers
  // pass 44 and 2 bytes.
  int put(const std::uint8_t* data, std::size_t size) {
    if (len_ + size > buf_.size()) {
      if (int e = flush()) return e;
    }
    std::memcpy(buf_.data() + len_, data, size);
    len_ += size;
    return 0;
  }
  int flush() {
    const int e = write_all(fd_, buf_.data(), len_);
    len_ = 0;
    return e;
  }
  int fd_;
  std::array<std::uint8_t, 8192> buf_{};
  std::size_t len_ = 0;
  std::uint64_t data_bytes_ = 0;
};

// RIFF numbers are little-endian: 16000 is 0x3E80 and is appended as 80 3E 00 00.
void put_le32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put_le16(std::string& s, std::uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}

// Compares the name with what the path library takes for its last component: "a/b.opus" yields
// "b.opus" and "a/" yields nothing, so both fail. The two dot names need their own test because
// filename() returns them unchanged.
bool name_is_single_component(std::string_view name) {
  if (name.empty() || has_nul(name)) return false;
  const fs::path p{std::string(name)};
  return p.filename().native() == name && name != "." && name != "..";
}

// JSON has no infinity or NaN, hence null. to_chars ignores the locale and gives the shortest text
// that reads back as the same double; a whole number gains ".0", so 2 seconds become "2.0".
std::string seconds_json(double seconds) {
  if (!std::isfinite(seconds)) return "null";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, seconds);
  std::string out(buf, ec == std::errc() ? end : buf);
  if (out.find_first_of(".eE") == std::string::npos) out += ".0";
  return out;
}

}  // namespace

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::string to_json_text(const Tq19ConversionResult& r) {
  return "{\"path\":" + json_string(r.path) + ",\"source_bytes\":" + std::to_string(r.source_bytes) +
         ",\"samples\":" + std::to_string(r.samples) + ",\"seconds\":" + seconds_json(r.seconds) +
         ",\"skipped\":" + (r.skipped ? "true" : "false") + "}";
}

std::string wav_header(std::uint32_t data_bytes) {
  std::string h;
  h.reserve(44);
  h += "RIFF";
  // The RIFF size leaves out its own first 8 bytes, so it is the data plus 36: one packet has 640
  // data bytes and gives 676. The sum has to fit in 32 bits, which the length limit in
  // convert_tq19_opus_to_wav ensures.
  put_le32(h, data_bytes + 36);
  h += "WAVE";
  h += "fmt ";
  put_le32(h, 16);
  put_le16(h, 1);
  put_le16(h, 1);
  put_le32(h, kSampleRate);
  put_le32(h, kSampleRate * 2);
  put_le16(h, 2);
  put_le16(h, 16);
  h += "data";
  put_le32(h, data_bytes);
  return h;
}

// link tests for the name and creates it in one step, so no other process can slip a file in
// between. After a link both names refer to the same file and the caller still has to unlink
// `temp`; after the rename `temp` is gone.
std::pair<PublishOutcome, int> publish_no_replace(const fs::path& temp, const fs::path& destination) {
  if (::link(temp.c_str(), destination.c_str()) == 0) return {PublishOutcome::Published, 0};
  int e = errno;
  if (e == EEXIST) return {PublishOutcome::Exists, e};
  // File systems without hard links: a rename that refuses to replace.
  if (e == EPERM || e == ENOTSUP || e == EOPNOTSUPP || e == EMLINK || e == ENOSYS) {
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) {
      return {PublishOutcome::Published, 0};
    }
    const int e2 = errno;
    if (e2 == EEXIST) return {PublishOutcome::Exists, e2};
    // These two codes can mean just that this kind of rename is not supported here, so the error
    // from link is kept instead.
    if (e2 != EINVAL && e2 != ENOSYS) e = e2;
  }
  return {PublishOutcome::Error, e};
}

// Nothing is created until the source has passed its checks and the destination has been found
// free. The source must pass even when the destination exists, because the reported sizes are
// computed from it.
Result<Tq19ConversionResult> convert_tq19_opus_to_wav(const fs::path& source, const fs::path& destination) {
  if (has_nul(source.native()) || has_nul(destination.native())) {
    return err("TQ19 path contains a NUL character and was rejected.");
  }
  struct stat st{};
  if (::stat(source.c_str(), &st) != 0) {
    return err("Could not read TQ19 source " + show(source) + ": " + os_text(errno));
  }
  // Only regular files: a folder, a device or a pipe (which could block the
  // reader forever) is refused.
  if (!S_ISREG(st.st_mode)) return err("TQ19 source is not a file: " + show(source));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // Packets carry no length field, so the file size alone gives their number: 400 bytes are 10
  // packets, 3200 samples and 0.2 seconds.
  if (size == 0 || size % kPacketBytes != 0) {
    return err("TQ19 data is " + std::to_string(size) + " bytes, not a non-empty multiple of 40.");
  }
  {
    // Ogg files also use the .opus ending and may happen to have a size divisible by 40, so the
    // first four bytes decide. Decoding later opens the file afresh and starts at byte 0.
    FdGuard fd(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return err("Could not inspect TQ19 source " + show(source) + ": " + os_text(errno));
    BufferedReader reader(fd.get());
    std::uint8_t magic[4];
    if (int e = reader.read_exact(magic, 4)) {
      return err("Could not inspect TQ19 source " + show(source) + ": " + read_error_text(e));
    }
    if (std::memcmp(magic, "OggS", 4) == 0) {
      return err("The selected .opus file is an Ogg container, not TQ19 raw Opus.");
    }
  }
  const std::uint64_t packets = size / kPacketBytes;
  if (packets > std::numeric_limits<std::uint64_t>::max() / kSamplesPerPacket) {
    return err("TQ19 decoded sample count overflowed.");
  }
  const std::uint64_t samples = packets * kSamplesPerPacket;
  Tq19ConversionResult result;
  result.path = show(destination);
  result.source_bytes = size;
  result.samples = samples;
  result.seconds = static_cast<double>(samples) / 16000.0;

  struct stat dst{};
  // lstat looks at a symbolic link itself, so even a dangling one counts as taken. This test only
  // saves work; publish_no_replace has the last word, since a file may appear during decoding.
  if (::lstat(destination.c_str(), &dst) == 0) {
    result.skipped = true;
    return result;
  }
  // RIFF sizes are 32-bit: a longer recording cannot be written as one WAV.
  if (samples > (0xFFFFFFFFull - kWavHeaderBytes) / 2) {
    return err("TQ19 WAV would be " + std::to_string(kWavHeaderBytes + samples * 2) +
               " bytes, more than a WAV file can hold (4294967295 bytes).");
  }
  const fs::path parent = destination.parent_path();
  if (parent.empty()) return err("TQ19 WAV destination has no parent: " + show(destination));
  {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return err("Could not create TQ19 WAV folder " + show(parent) + ": " + os_text(ec.value()));
  }
  const std::uint64_t counter = g_temp_counter.fetch_add(1);
  // Placed in the destination's own folder because neither a hard link nor a rename works across
  // file systems.
  const fs::path temp = parent / ("." + destination.filename().native() + ".decode-" + std::to_string(::getpid()) +
                                  "-" + std::to_string(counter) + ".tmp");

  bool temp_created = false;
  // Unlinks only once this call has created the file. Before that the name may belong to someone
  // else, as O_EXCL makes open fail on an existing file.
  auto fail = [&](std::string text) -> Result<Tq19ConversionResult> {
    if (temp_created) ::unlink(temp.c_str());
    return err(std::move(text));
  };

  FdGuard src(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (src.get() < 0) return fail("Could not open TQ19 source " + show(source) + ": " + os_text(errno));
  FdGuard out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (out.get() < 0) return fail("Could not create TQ19 WAV temp " + show(temp) + ": " + os_text(errno));
  temp_created = true;

  BufferedReader reader(src.get());
  WavWriter wav(out.get());
  if (int e = wav.start()) return fail("Could not initialize TQ19 WAV " + show(temp) + ": " + os_text(e));

  int opus_error = OPUS_OK;
  OpusDecoder* decoder = opus_decoder_create(static_cast<opus_int32>(kSampleRate), 1, &opus_error);
  if (!decoder || opus_error != OPUS_OK) {
    return fail(std::string("Could not create the TQ19 Opus decoder: ") + opus_strerror(opus_error));
  }
  // Frees the decoder on every return below, those through `fail` included.
  struct DecoderGuard {
    OpusDecoder* d;
    ~DecoderGuard() { opus_decoder_destroy(d); }
  } decoder_guard{decoder};

  std::array<std::uint8_t, kPacketBytes> packet{};
  std::array<opus_int16, kSamplesPerPacket> pcm{};
  for (std::uint64_t i = 0; i < packets; ++i) {
    if (int e = reader.read_exact(packet.data(), packet.size())) {
      return fail("Could not read TQ19 packet " + std::to_string(i) + ": " + read_error_text(e));
    }
    // A short decode leaves the rest of the buffer untouched; clearing it makes that rest silence
    // instead of samples from the packet before.
    pcm.fill(0);
    const int n = opus_decode(decoder, packet.data(), static_cast<opus_int32>(packet.size()), pcm.data(),
                              static_cast<int>(kSamplesPerPacket), 0);
    if (n < 0) {
      return fail("TQ19 packet " + std::to_string(i) + " could not be decoded: " + opus_strerror(n));
    }
    // An all-zero packet may decode to 160 samples. All 320 are written even then, so the file
    // matches the count in `result.samples`.
    const bool silence = std::all_of(packet.begin(), packet.end(), [](std::uint8_t b) { return b == 0; });
    if (!(n == static_cast<int>(kSamplesPerPacket) || (n == 160 && silence))) {
      return fail("TQ19 packet " + std::to_string(i) + " decoded to " + std::to_string(n) + " samples; expected 320.");
    }
    if (int e = wav.write_samples(pcm.data(), pcm.size())) {
      return fail("Could not write TQ19 packet " + std::to_string(i) + " to WAV: " + os_text(e));
    }
  }
  if (int e = wav.finalize()) return fail("Could not finalize TQ19 WAV " + show(temp) + ": " + os_text(e));
  // Some write errors show up only at close, so the result is checked before the file gets its
  // public name.
  if (out.release_close() != 0) return fail("Could not finalize TQ19 WAV " + show(temp) + ": " + os_text(errno));
  src.reset();

  const auto [outcome, code] = publish_no_replace(temp, destination);
  switch (outcome) {
    case PublishOutcome::Published:
      // After a hard link the temp name still exists and is removed here; after the rename it is
      // already gone, which is why ENOENT is accepted.
      if (::unlink(temp.c_str()) != 0 && errno != ENOENT) {
        return err("Could not remove published TQ19 temp " + show(temp) + ": " + os_text(errno));
      }
      break;
    case PublishOutcome::Exists:
      // Another writer took the name during decoding: its file stays and this copy is dropped.
      if (::unlink(temp.c_str()) != 0) {
        return err("Could not remove duplicate TQ19 temp " + show(temp) + ": " + os_text(errno));
      }
      break;
    case PublishOutcome::Error:
      return fail("Could not publish TQ19 WAV " + show(destination) + ": " + os_text(code));
  }
  return result;
}

// Maps "Call.OPUS" to Call.wav directly inside `wav_folder`. Only the last ending is replaced, so
// "a.b.opus" gives a.b.wav. The size test must come before the substr, whose start would otherwise
// wrap below zero.
Result<fs::path> tq19_wav_name(const fs::path& wav_folder, std::string_view name) {
  const auto ends_with_opus = [&] {
    if (name.size() < 5) return false;
    return text::ascii_lower(name.substr(name.size() - 5)) == ".opus";
  };
  if (!name_is_single_component(name) || name.front() == '.' || !ends_with_opus()) {
    return err("TQ19 recording file name is unsafe and was rejected.");
  }
  fs::path file{std::string(name)};
  file.replace_extension("wav");
  return wav_folder / file;
}

}  // namespace quor::tq19
