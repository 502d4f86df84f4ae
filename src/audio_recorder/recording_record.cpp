/*
 * Keeps a small JSON record of the running and the finished recordings and, at start, turns it
 * back into outcomes by owner, finishing a file that a crash left behind. Savers build the JSON
 * while holding the file lock, then replace the file by a rename, or delete it when there is
 * nothing to hold. On restore, finished entries are checked against the disk, while a leftover
 * temporary file has its AAC payload cut out, decoded at one candidate rate after another and
 * encoded again through the capture environment's writer. The file lock is taken before the
 * recorder's slot lock and the folder lock. With no folder set, saving returns at once and
 * restoring gives an empty map.
 */
#include "audio_recorder/recording_record.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "audio_recorder/capture/capture_log.hpp"
#include "audio_recorder/capture/ffmpeg_library.hpp"
#include "audio_recorder/capture/resampler.hpp"
#include "audio_recorder/recording_files.hpp"
#include "audio_recorder/recording_place.hpp"
#include "platform/json/json.hpp"
#include "platform/text/text.hpp"

namespace quor::audio {
namespace {

constexpr const char* kRecordName = "recording-record.json";
// Checked on reading: a record larger than this counts as no record at all.
constexpr std::size_t kMaxRecordBytes = 1024 * 1024;
constexpr std::size_t kMaxOwnerBytes = 1024;
// Restoring tests only that the "version" key is there, not its value; a record without the key is
// read as the earlier form.
constexpr int kRecordVersion = 2;
// The AAC encoder's priming: one frame of silence before the first sample.
constexpr std::size_t kEncoderPriming = 1024;

// No folder means that no record is kept. The mutex is needed because the path is read from
// blocking jobs as well as from the code that sets it.
struct RecordFolder {
  std::mutex mu;
  std::optional<fs::path> folder;
};
RecordFolder& record_folder() {
  // A function-local static is built on first use, and C++ makes that thread-safe, so callers do
  // not depend on start-up order.
  static RecordFolder f;
  return f;
}

// An owner text the record can hold: valid UTF-8, at most 1 KiB ("" is nobody).
bool usable_owner(const std::string& owner) { return owner.size() <= kMaxOwnerBytes && text::is_valid_utf8(owner); }

// JSON text must be UTF-8, but a POSIX path may hold other bytes, and a path changed to fit would
// no longer find its file. An absent path passes, since it is written as null.
bool usable_path(const std::optional<fs::path>& p) { return !p || text::is_valid_utf8(p->native()); }

void log_error(const std::string& message) {
  if (capture_log_enabled(LogLevel::Error)) capture_log(LogLevel::Error, message);
}

json::Json text_or_null(const std::optional<std::string>& s) { return s ? json::Json(*s) : json::Json(nullptr); }

// A missing key, a null and a value of another type all give none, so a damaged entry cannot make
// get throw.
std::optional<std::string> string_field(const json::Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// One writer of the record file at a time (a stop's job and the exit's may meet).
std::mutex& record_file_mu() {
  static std::mutex mu;
  return mu;
}

// Written whole under a temporary name, then moved over the record. The
// caller holds record_file_mu.
void write_record(const json::Json& value) {
  auto path = recording_record_path();
  if (!path) return;
  std::error_code ec;
  // The error code is not looked at: if the folder could not be made, the open below fails and
  // logs the reason.
  fs::create_directories(path->parent_path(), ec);
  // In the record's own folder, so that the rename stays within one file system. The name is
  // fixed, which works because the caller's lock admits one writer at a time.
  const fs::path tmp = path->parent_path() / (std::string(kRecordName) + ".tmp");
  const std::string text = json::dump(value);
  // O_TRUNC clears what an interrupted write may have left under this name, and O_NOFOLLOW refuses
  // a symbolic link in its place. Mode 0600 because the text names users and their folders.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    log_error("recording record not written: " + text::os_error_text(errno));
    return;
  }
  UniqueFd guard(fd);
  std::size_t done = 0;
  // write may take fewer bytes than it is given, so the loop goes on from `done`. A result of 0
  // counts as a failure, or the loop could spin without end.
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      log_error("recording record not written: " + text::os_error_text(errno));
      (void)::unlink(tmp.c_str());
      return;
    }
    done += static_cast<std::size_t>(n);
  }
  (void)::fsync(fd);
  guard.reset();
  // The rename swaps the record in one step: a reader finds the old text or the new one, not a
  // half-written file. The fsync comes first so that the new name does not get ahead of its bytes.
  if (::rename(tmp.c_str(), path->c_str()) != 0) {
    log_error("recording record not written: " + text::os_error_text(errno));
    (void)::unlink(tmp.c_str());
  }
}

// No folder, no file, a symbolic link, too much text and anything but a JSON object all give none,
// which the restore treats as nothing to restore.
std::optional<json::Json> read_record() {
  auto path = recording_record_path();
  if (!path) return std::nullopt;
  int fd = ::open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  UniqueFd guard(fd);
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    // Tested after each chunk, so a huge file costs little more memory than the limit.
    if (text.size() > kMaxRecordBytes) return std::nullopt;
  }
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

// lstat does not follow links, so a symbolic link counts as no regular file even when its target
// is one.
bool is_regular_file(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Asked before a path read from the record is recovered, because recovery may delete the file it
// is given.
bool is_temporary_name(const fs::path& p) {
  const std::string name = p.filename().native();
  return name.starts_with(".recording-") && name.ends_with(".m4a.tmp");
}

// ".recording-{secs}-..." : the start time in the name, else the file's change time.
std::time_t started_at(const fs::path& temp_path) {
  // ".recording-1700000000-7.m4a.tmp": the digits start at 11 and end at 21, which gives
  // 1700000000. A name without digits there falls through to the file's times.
  const std::string name = temp_path.filename().native();
  std::size_t pos = std::strlen(".recording-");
  std::size_t end = pos;
  // A minus sign is let through for times before 1970. A sign with no digits after it makes stoll
  // throw, and the catch leads on to the file's time.
  if (end < name.size() && name[end] == '-') ++end;
  while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
  // At most 18 characters, which fit a 64-bit integer whatever the digits are.
  if (end > pos && end - pos < 19) {
    try {
      return static_cast<std::time_t>(std::stoll(name.substr(pos, end - pos)));
    } catch (...) {
    }
  }
  struct stat st;
  if (::lstat(temp_path.c_str(), &st) == 0) return st.st_mtime;
  return std::time(nullptr);
}

// There is no size limit here, since a recording may be long. `error` is set only when none is
// returned.
std::optional<std::string> read_whole_file(const fs::path& p, std::string& error) {
  int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = text::os_error_text(errno);
    return std::nullopt;
  }
  UniqueFd guard(fd);
  std::string bytes;
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // What was read so far is dropped, so that the caller does not take part of a recording for
    // the whole and delete the rest with the old file.
    if (n < 0) {
      error = text::os_error_text(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  return bytes;
}

// Big-endian: the bytes 00 00 01 10 give 272. The cast to unsigned char keeps bytes from 0x80 up
// from being sign-extended. The caller must have checked that `at + bytes` lies within the string.
std::uint64_t be(const std::string& b, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

// The payload of the top-level media-data box; a box cut short by the end of
// the file (the writer never came back to fix its size) runs to that end.
std::optional<std::span<const std::uint8_t>> media_data(const std::string& b) {
  std::size_t pos = 0;
  const std::size_t n = b.size();
  // Each MP4 box starts with a 4-byte size, which counts the header too, and a 4-byte type. With a
  // 28-byte first box and an mdat of size 0 at 28, the payload runs from byte 36 to the end of the
  // file.
  while (pos + 8 <= n) {
    std::uint64_t size = be(b, pos, 4);
    std::size_t header = 8;
    // Size 1 means that the real size follows the type as 8 bytes; size 0 means that the box runs
    // to the end of the file.
    if (size == 1) {
      if (pos + 16 > n) return std::nullopt;
      size = be(b, pos + 8, 8);
      header = 16;
    } else if (size == 0) {
      size = n - pos;
    }
    // A size smaller than its own header is damage; going on would misplace the next box or give a
    // negative payload length.
    if (size < header) return std::nullopt;
    const bool is_mdat = b.compare(pos + 4, 4, "mdat") == 0;
    // Compared with the bytes left, not as `pos + size`, which could overflow for a 64-bit size. A
    // box at 28 claiming 5000 bytes in a file of 1028 ends at 1028.
    const std::size_t end = size > n - pos ? n : pos + static_cast<std::size_t>(size);
    if (is_mdat) {
      // The span points into `b`, so that string must outlive it.
      return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(b.data()) + pos + header,
                                           end - pos - header);
    }
    if (end >= n) return std::nullopt;
    pos = end;
  }
  return std::nullopt;
}

std::optional<int> frequency_index(std::uint32_t rate) {
  // The position in this table is the index AAC uses for the rate, so the order matters: 48000 is
  // 3 and 32000 is 5.
  static constexpr std::array<std::uint32_t, 13> kRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                           22050, 16000, 12000, 11025, 8000,  7350};
  for (std::size_t i = 0; i < kRates.size(); ++i) {
    if (kRates[i] == rate) return static_cast<int>(i);
  }
  return std::nullopt;
}

// Raw AAC-LC frames, one after another without sizes, decoded as one stream:
// the decoder tells where each frame ends. Decoding stops at the first frame
// it refuses (the cut-off end). Mono samples at 32 kHz; none when the frames
// hold nothing past the encoder's priming, or when the decoder refuses the very
// first frame (`refused`: the data is no AAC at this rate).
struct DecodedAudio {
  std::vector<std::int16_t> samples;
  bool refused = false;
};

// An error means that decoding cannot work here at all (no library, decoder, memory or resampler),
// and the caller stops trying rates. `refused` speaks of this data at this rate only, and the
// caller goes on to the next one.
Result<DecodedAudio> decode_media_data(std::span<const std::uint8_t> data, std::uint32_t rate) {
  std::string unavailable;
  const Ffmpeg* loaded = ffmpeg(&unavailable);
  if (loaded == nullptr) return err(unavailable);
  const Ffmpeg& av = *loaded;
  auto index = frequency_index(rate);
  if (!index) return DecodedAudio{{}, true};
  // The packet size is an int, and the limit of INT32_MAX / 8 leaves room for counting the data in
  // bits. Larger data counts as refused, so its file is kept.
  if (data.empty() || data.size() >= static_cast<std::size_t>(INT32_MAX / 8)) return DecodedAudio{{}, true};
  const AVCodec* codec = av.avcodec_find_decoder(AV_CODEC_ID_AAC);
  if (codec == nullptr) return err("no AAC decoder");
  AVCodecContext* ctx = av.avcodec_alloc_context3(codec);
  AVPacket* pkt = av.av_packet_alloc();
  AVFrame* frame = av.av_frame_alloc();
  // Holds references to the three pointers and is set up before the null check, so that each
  // return below frees whichever of them were allocated.
  struct Release {
    const Ffmpeg& av;
    AVCodecContext*& ctx;
    AVPacket*& pkt;
    AVFrame*& frame;
    ~Release() {
      if (frame) av.av_frame_free(&frame);
      if (pkt) av.av_packet_free(&pkt);
      if (ctx) av.avcodec_free_context(&ctx);
    }
  } release{av, ctx, pkt, frame};
  if (ctx == nullptr || pkt == nullptr || frame == nullptr) return err("out of memory");
  // AudioSpecificConfig: AAC-LC, the rate's index, one channel.
  auto* extra = static_cast<std::uint8_t*>(av.av_malloc(2 + AV_INPUT_BUFFER_PADDING_SIZE));
  if (extra == nullptr) return err("out of memory");
  // FFmpeg may read past the end of the extradata, so the padding has to be there and be zero.
  std::memset(extra, 0, 2 + AV_INPUT_BUFFER_PADDING_SIZE);
  // Five bits of object type (2), four of rate index, four of channel count (1). For 32000 Hz,
  // index 5, the bytes are 0x12 and 0x88.
  extra[0] = static_cast<std::uint8_t>((2 << 3) | (*index >> 1));
  extra[1] = static_cast<std::uint8_t>(((*index & 1) << 7) | (1 << 3));
  // The context owns the buffer from here on and frees it with itself, which is why it came from
  // av_malloc.
  ctx->extradata = extra;
  ctx->extradata_size = 2;
  ctx->sample_rate = static_cast<int>(rate);
  av.av_channel_layout_default(&ctx->ch_layout, 1);
  // A failed open counts as a refusal, not an error, so the other rates still get their turn.
  if (av.avcodec_open2(ctx, codec, nullptr) < 0) return DecodedAudio{{}, true};

  // The packet borrows the caller's bytes: it has no buffer reference, so freeing it does not free
  // them. The cast is needed because AVPacket's data pointer is not const.
  pkt->data = const_cast<std::uint8_t*>(data.data());
  pkt->size = static_cast<int>(data.size());
  std::vector<float> decoded;
  // The whole payload goes in as one packet, and the loop below draws frames from it until the
  // decoder asks for more input.
  bool refused = av.avcodec_send_packet(ctx, pkt) < 0;
  if (!refused) {
    for (;;) {
      int rc = av.avcodec_receive_frame(ctx, frame);
      if (rc < 0) {
        // Consumed (EAGAIN), or the first refused frame.
        refused = rc != AVERROR(EAGAIN) && rc != AVERROR_EOF;
        break;
      }
      const int count = frame->nb_samples;
      if (count > 0 && frame->data[0] != nullptr) {
        if (frame->format == AV_SAMPLE_FMT_FLTP || frame->format == AV_SAMPLE_FMT_FLT) {
          const auto* s = reinterpret_cast<const float*>(frame->data[0]);
          // Only the first channel is taken. Planar formats hold it alone in data[0], so the step
          // is 1; interleaved ones are stepped by the channel count, so L R L R with step 2 gives
          // L L.
          const int step = frame->format == AV_SAMPLE_FMT_FLT ? std::max(1, frame->ch_layout.nb_channels) : 1;
          for (int i = 0; i < count; ++i) decoded.push_back(s[i * step]);
        } else if (frame->format == AV_SAMPLE_FMT_S16P || frame->format == AV_SAMPLE_FMT_S16) {
          const auto* s = reinterpret_cast<const std::int16_t*>(frame->data[0]);
          const int step = frame->format == AV_SAMPLE_FMT_S16 ? std::max(1, frame->ch_layout.nb_channels) : 1;
          // Scaled to the range of the float formats: -16384 becomes -0.5.
          for (int i = 0; i < count; ++i) decoded.push_back(static_cast<float>(s[i * step]) / 32768.0f);
        }
      }
      av.av_frame_unref(frame);
    }
  }
  pkt->data = nullptr;
  pkt->size = 0;
  // With nothing past the priming, `refused` stays true only when not one sample came out; a
  // refusal after some samples is just the cut-off end. Three frames of 1024 samples leave 2048
  // once the priming is dropped.
  if (decoded.size() <= kEncoderPriming) return DecodedAudio{{}, decoded.empty() && refused};
  std::span<const float> audio(decoded.data() + kEncoderPriming, decoded.size() - kEncoderPriming);
  std::vector<std::int16_t> out;
  if (rate == kRecordingRate) {
    out.reserve(audio.size());
    for (float x : audio) out.push_back(float_to_recording_sample(x));
    return DecodedAudio{std::move(out), false};
  }
  auto r = LinearResampler::create(rate, kRecordingRate);
  if (!r) return err(r.error());
  resample_to_recording_rate(*r, audio, out);
  return DecodedAudio{std::move(out), false};
}

// The rates the writer may have used, the contract rate first.
std::vector<std::uint32_t> candidate_rates() {
  // The contract rate is in the list even when the encoder's formats cannot be listed. Order
  // matters, as recovery takes the first rate that gives samples.
  std::vector<std::uint32_t> rates{kContractPreset.rate};
  auto formats = list_aac_encoder_formats();
  if (formats) {
    for (const auto& p : build_format_presets(*formats)) {
      if (std::find(rates.begin(), rates.end(), p.rate) == rates.end()) rates.push_back(p.rate);
    }
  }
  return rates;
}

constexpr std::string_view kNoAudioText = "the recording file holds no audio";

// The path goes both into the error text and into `retained_path`. `seconds` stays 0 when the
// failure came before any audio was decoded.
FinishedRecording retained(const fs::path& temp_path, const std::string& reason, double seconds = 0.0) {
  FinishedRecording f{err("录音已保留在 " + path_text(temp_path) + "：" + reason), temp_path, seconds};
  return f;
}

// A fresh temporary name beside the old one, for the re-encoded audio.
Result<std::pair<fs::path, UniqueFd>> reserve_recovery_file(const fs::path& temp_path) {
  // The name must end in ".m4a.tmp", because that many bytes are cut off without a look.
  // ".recording-17-1.m4a.tmp" becomes ".recording-17-1-recovered.m4a.tmp", then "-recovered-1" and
  // so on.
  std::string stem = temp_path.filename().native();
  stem.resize(stem.size() - std::strlen(".m4a.tmp"));
  for (int n = 0; n < 1000; ++n) {
    fs::path p = temp_path.parent_path() /
                 (stem + "-recovered" + (n == 0 ? std::string() : "-" + std::to_string(n)) + ".m4a.tmp");
    // O_EXCL creates the file or fails, so an existing file is not overwritten. A taken name leads
    // to the next number; other errors end the search.
    int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) return std::make_pair(p, UniqueFd(fd));
    if (errno != EEXIST) return err("Could not reserve the recording file: " + text::os_error_text(errno));
  }
  return err("recording filename suffix space exhausted");
}

}  // namespace

void set_recording_record_folder(std::optional<fs::path> folder) {
  std::lock_guard g(record_folder().mu);
  record_folder().folder = std::move(folder);
}

std::optional<fs::path> recording_record_path() {
  std::lock_guard g(record_folder().mu);
  if (!record_folder().folder) return std::nullopt;
  return *record_folder().folder / kRecordName;
}

namespace {

// One outcome as the record holds it; none when a path cannot be held exactly.
std::optional<json::Json> outcome_json(const std::string& owner, const KeptOutcome& kept) {
  const FinishedRecording& f = kept.finished;
  if (!usable_owner(owner) || !usable_path(kept.folder) || !usable_path(f.retained_path)) return std::nullopt;
  if (f.outcome.ok() && !text::is_valid_utf8(f.outcome->path.native())) return std::nullopt;
  // outcome_from_json reads these fields back after a restart; for a retained file it takes
  // `warning` as the error text.
  RecordingStatus s = build_stopped_status(f.outcome, f.retained_path, f.seconds);
  json::Json j = json::Json::object();
  j["owner"] = owner;
  j["dir"] = kept.folder ? json::Json(kept.folder->native()) : json::Json(nullptr);
  j["path"] = text_or_null(s.path);
  j["retained_path"] = text_or_null(s.retained_path);
  j["seconds"] = s.seconds;
  j["warning"] = text_or_null(s.warning);
  j["notice"] = text_or_null(s.notice);
  j["collected"] = kept.collected;
  return j;
}

json::Json record_json(const std::optional<json::Json>& running, const json::Json& outcomes) {
  json::Json j = json::Json::object();
  j["version"] = kRecordVersion;
  j["running"] = running ? *running : json::Json(nullptr);
  j["outcomes"] = outcomes;
  return j;
}

std::optional<json::Json> running_json(const fs::path& temp_path, const std::string& owner,
                                       const std::optional<fs::path>& folder) {
  // None leaves the recording out of the record: with an altered path the leftover file could not
  // be found again.
  if (!text::is_valid_utf8(temp_path.native()) || !usable_owner(owner) || !usable_path(folder)) return std::nullopt;
  json::Json j = json::Json::object();
  j["owner"] = owner;
  j["temp_path"] = temp_path.native();
  j["dir"] = folder ? json::Json(folder->native()) : json::Json(nullptr);
  return j;
}

// Written under the file lock, so that the last write holds the latest state.
void write_or_forget(const std::optional<json::Json>& running, const json::Json& outcomes);

}  // namespace

void save_recorder_record(RecorderCore& core) {
  if (!recording_record_path()) return;
  // Taken before the state is read and held until the file is written. If the state were read
  // first, a slower saver could put an older state over a newer one.
  std::lock_guard file_lock(record_file_mu());
  std::optional<json::Json> running;
  json::Json outcomes = json::Json::array();
  {
    // Held while the JSON is built but not during the disk write, so other users of the slot do
    // not wait for an fsync.
    std::lock_guard<std::mutex> g(core.slot_mu);
    if (const auto* active = std::get_if<ActiveRecording>(&core.slot)) {
      running = running_json(active->temp_path, core.active_owner, core.active_folder);
    }
    for (const auto& [owner, kept] : core.outcomes) {
      // An outcome that cannot be held exactly is left out; the others are still saved.
      if (auto j = outcome_json(owner, kept)) outcomes.push_back(std::move(*j));
    }
  }
  write_or_forget(running, outcomes);
}

async::Task<void> save_recorder_record_async(RecorderCore& core) {
  try {
    // The job works on the core through a bare pointer, so the core must outlive it.
    RecorderCore* c = &core;
    auto job = [c] { save_recorder_record(*c); };
    auto task = async::run_blocking(std::move(job));
    co_await std::move(task);
  } catch (...) {
    log_error("recording record not written: the blocking task failed");
  }
}

void record_running_recording(const fs::path& temp_path, const std::string& owner) {
  if (!recording_record_path()) return;
  std::lock_guard file_lock(record_file_mu());
  // The outcome list is empty, so earlier outcomes are dropped from the file. If the path or owner
  // cannot be held, there is nothing at all to write and the record is deleted.
  write_or_forget(running_json(temp_path, owner, temp_path.parent_path()), json::Json::array());
}

void record_finished_recording(const FinishedRecording& finished, const std::string& owner,
                               const std::optional<fs::path>& folder) {
  if (!recording_record_path()) return;
  std::lock_guard file_lock(record_file_mu());
  json::Json outcomes = json::Json::array();
  if (auto j = outcome_json(owner, KeptOutcome{finished, folder, false})) outcomes.push_back(std::move(*j));
  write_or_forget(std::nullopt, outcomes);
}

void forget_recording_record() {
  auto path = recording_record_path();
  if (!path) return;
  std::lock_guard file_lock(record_file_mu());
  if (::unlink(path->c_str()) != 0 && errno != ENOENT) {
    log_error("recording record not removed: " + text::os_error_text(errno));
  }
}

namespace {

// The caller holds record_file_mu. An empty state is stored as no file, which read_record reports
// as no record.
void write_or_forget(const std::optional<json::Json>& running, const json::Json& outcomes) {
  auto path = recording_record_path();
  if (!path) return;
  if (!running && outcomes.empty()) {
    if (::unlink(path->c_str()) != 0 && errno != ENOENT) {
      log_error("recording record not removed: " + text::os_error_text(errno));
    }
    return;
  }
  write_record(record_json(running, outcomes));
}

}  // namespace

namespace {

// A leftover file that holds no recording, removed; reported as not saved, with no kept file.
FinishedRecording removed_without_audio(const fs::path& temp_path) {
  // A file that is already gone counts as removed. If removing fails, the file is still there, so
  // it is reported as retained with its path.
  if (::unlink(temp_path.c_str()) != 0 && errno != ENOENT) {
    log_error("empty recording file not removed: " + text::os_error_text(errno));
    return retained(temp_path, std::string(kNoAudioText));
  }
  if (capture_log_enabled(LogLevel::Info)) capture_log(LogLevel::Info, "empty recording file removed: " + path_text(temp_path));
  return FinishedRecording{err(std::string(kNoAudioText)), std::nullopt, 0.0};
}

}  // namespace

FinishedRecording recover_recording_file(const fs::path& temp_path, const CaptureEnv& env) {
  std::string error;
  auto bytes = read_whole_file(temp_path, error);
  if (!bytes) return retained(temp_path, "the recording file cannot be read: " + error);
  auto data = media_data(*bytes);
  // A crash before the first frame leaves a header at most: nothing to keep, nothing to report as kept.
  if (!data || data->empty()) return removed_without_audio(temp_path);

  std::vector<std::int16_t> samples;
  std::string decode_error;
  // Becomes true when at least one rate was accepted but gave no sound; this is what tells an
  // empty recording from data the decoder cannot read.
  bool read_as_aac = false;
  for (std::uint32_t rate : candidate_rates()) {
    auto decoded = decode_media_data(*data, rate);
    if (!decoded) {
      decode_error = decoded.error();
      break;
    }
    if (!decoded->samples.empty()) {
      samples = std::move(decoded->samples);
      break;
    }
    read_as_aac = read_as_aac || !decoded->refused;
  }
  // Frees the file's bytes before encoding starts. `data` points into them and must not be used
  // below this line.
  bytes.reset();
  // Frames that decode to no sound past the encoder's priming are a crash in
  // the recording's first moments: there was nothing to save. Data the
  // decoder refuses may still be someone's audio, so that file is kept.
  if (samples.empty() && decode_error.empty() && read_as_aac) return removed_without_audio(temp_path);
  if (samples.empty()) {
    return retained(temp_path, decode_error.empty() ? "no audio could be recovered from the recording file"
                                                    : "the audio could not be recovered: " + decode_error);
  }
  // Taken from the decoded samples, since the unfinished file has no index to ask: 96000 samples
  // at 32 kHz are 3 seconds.
  const double seconds = static_cast<double>(samples.size()) / static_cast<double>(kRecordingRate);

  auto reserved = reserve_recovery_file(temp_path);
  if (!reserved) return retained(temp_path, reserved.error(), seconds);
  auto& [recovery_path, recovery_fd] = *reserved;
  // recovery_fd keeps the descriptor open for the writer until finalize_recording has returned.
  auto writer = env.open_writer(recovery_fd.get());
  if (!writer) {
    (void)::unlink(recovery_path.c_str());
    return retained(temp_path, writer.error(), seconds);
  }
  // One second at a time: 80000 samples go out as 32000, 32000 and 16000.
  for (std::size_t at = 0; at < samples.size(); at += kRecordingRate) {
    const std::size_t n = std::min<std::size_t>(kRecordingRate, samples.size() - at);
    if (Status w = (*writer)->write(std::span<const std::int16_t>(samples.data() + at, n)); !w) {
      // The old file still holds all the audio, so the half-written copy can go.
      writer->reset();
      (void)::unlink(recovery_path.c_str());
      return retained(temp_path, w.error(), seconds);
    }
  }
  const fs::path final_path = temp_path.parent_path() / final_file_name(started_at(temp_path));
  RecordingOutcome outcome = finalize_recording(recovery_path, final_path, std::move(*writer), std::nullopt, env);
  recovery_fd.reset();
  if (!outcome) {
    // Only the old file is kept: it holds everything the new one would.
    const std::string prefix = "录音已保留在 " + path_text(recovery_path) + "：";
    // The error may name the new file, which is deleted next. That opening is cut off, and
    // retained() puts the old file's path in its place.
    std::string reason = outcome.error().starts_with(prefix) ? outcome.error().substr(prefix.size()) : outcome.error();
    (void)::unlink(recovery_path.c_str());
    return retained(temp_path, reason, seconds);
  }
  // Done only after publishing succeeded, so the audio is in at least one file throughout. A
  // failure here is just logged, as the recording itself is saved.
  if (::unlink(temp_path.c_str()) != 0) log_error("recovered recording file not removed: " + text::os_error_text(errno));
  if (capture_log_enabled(LogLevel::Info)) capture_log(LogLevel::Info, "recording recovered: " + path_text(outcome->path));
  return FinishedRecording{std::move(outcome), std::nullopt, seconds};
}

namespace {

std::optional<KeptOutcome> outcome_from_json(const json::Json& j) {
  const auto path = string_field(j, "path");
  const auto retained_path = string_field(j, "retained_path");
  const auto warning = string_field(j, "warning");
  const auto notice = string_field(j, "notice");
  auto seconds_it = j.find("seconds");
  const double seconds = seconds_it != j.end() && seconds_it->is_number() ? seconds_it->get<double>() : 0.0;
  // A file no longer there has nothing left to report.
  if (path ? !is_regular_file(*path) : !(retained_path && is_regular_file(*retained_path))) return std::nullopt;
  const fs::path file = path ? fs::path(*path) : fs::path(*retained_path);
  std::optional<fs::path> folder;
  if (auto dir = string_field(j, "dir")) {
    folder = fs::path(*dir);
  } else {
    // An entry without a folder gets the one its file lies in.
    folder = file.parent_path();
  }
  auto collected_it = j.find("collected");
  // A missing or odd value counts as not collected, so the owner is still told.
  const bool collected = collected_it != j.end() && collected_it->is_boolean() && collected_it->get<bool>();
  if (path) {
    return KeptOutcome{{PublishedRecording{fs::path(*path), warning, notice}, std::nullopt, seconds}, folder, collected};
  }
  return KeptOutcome{{err(warning.value_or("录音已保留在 " + *retained_path + "：the recording was not finished")),
                      fs::path(*retained_path), seconds},
                     folder, collected};
}

// A running recording's leftover file, finished now; none when its own recorder published or deleted it.
std::optional<FinishedRecording> recover_leftover(const std::optional<std::string>& temp, const CaptureEnv& env) {
  // None also when the name is not a temporary recording name or the path is a symbolic link; such
  // a file is left alone.
  if (!temp || !is_temporary_name(*temp) || !is_regular_file(*temp)) return std::nullopt;
  return recover_recording_file(*temp, env);
}

// The user id the earlier form's owner text named (the page's own JSON array: deployment, company, user, ...).
std::optional<std::string> earlier_owner_user(const json::Json& record) {
  auto owner = string_field(record, "owner");
  if (!owner) return std::nullopt;
  auto parsed = json::parse(*owner);
  // The owner text is JSON inside a JSON string, so it is parsed a second time: ["d","c","u"]
  // gives "u".
  if (!parsed || !parsed->is_array() || parsed->size() < 3 || !(*parsed)[2].is_string()) return std::nullopt;
  return (*parsed)[2].get<std::string>();
}

// The earlier form: {"state": "running" | "finished", ...} with at most one recording.
void restore_earlier_record(const json::Json& record, const CaptureEnv& env, std::map<std::string, KeptOutcome>& out) {
  const auto state = string_field(record, "state");
  const auto hint = earlier_owner_user(record);
  std::optional<KeptOutcome> kept;
  if (state == "running") {
    const auto temp = string_field(record, "temp_path");
    if (auto finished = recover_leftover(temp, env)) kept = KeptOutcome{std::move(*finished), fs::path(*temp).parent_path()};
  } else if (state == "finished") {
    kept = outcome_from_json(record);
  }
  if (!kept) return;
  // A leftover removed for holding no audio has neither path, so the empty path finds no owner and
  // the outcome is dropped.
  const fs::path file = kept->finished.outcome.ok() ? kept->finished.outcome->path
                                                     : kept->finished.retained_path.value_or(fs::path());
  // Only a file in some user's own folder has an owner to wait for.
  if (auto owner = owner_of_recording_file(file, hint)) out.insert_or_assign(*owner, std::move(*kept));
}

}  // namespace

std::map<std::string, KeptOutcome> restore_recording_record(const CaptureEnv& env) {
  std::map<std::string, KeptOutcome> out;
  auto record = read_record();
  if (!record) return out;
  if (!record->contains("version")) {
    restore_earlier_record(*record, env, out);
    return out;
  }
  if (auto it = record->find("outcomes"); it != record->end() && it->is_array()) {
    for (const auto& j : *it) {
      if (!j.is_object()) continue;
      auto owner = string_field(j, "owner");
      // Bad entries are skipped one by one, so a single damaged outcome does not cost the other
      // owners theirs.
      if (!owner || !usable_owner(*owner)) continue;
      if (auto kept = outcome_from_json(j)) out.insert_or_assign(*owner, std::move(*kept));
    }
  }
  // Read after the outcomes, so that the recovered recording replaces an older outcome of the same
  // owner. Without a usable owner the leftover file is not touched.
  if (auto it = record->find("running"); it != record->end() && it->is_object()) {
    auto owner = string_field(*it, "owner");
    if (owner && usable_owner(*owner)) {
      const auto temp = string_field(*it, "temp_path");
      if (auto finished = recover_leftover(temp, env)) {
        const auto dir = string_field(*it, "dir");
        out.insert_or_assign(*owner, KeptOutcome{std::move(*finished), dir ? fs::path(*dir) : fs::path(*temp).parent_path()});
      }
    }
  }
  return out;
}

namespace {

async::Task<void> restore_into(RecorderState& state) {
  RecorderCore& core = state.core();
  bool expected = false;
  // Taking the command flag keeps recorder commands out during the restore. If a command already
  // holds it, the restore is given up, and `restoring` is cleared so that status reads do not wait
  // for ever.
  if (!core.command_in_progress.compare_exchange_strong(expected, true)) {
    core.restoring.store(false);
    co_return;
  }
  std::shared_ptr<std::map<std::string, KeptOutcome>> restored;
  try {
    // The job gets its own copy of the environment and hands back a map, so it does not touch the
    // core from the pool's thread.
    auto env = std::make_shared<CaptureEnv>(core.env);
    auto job = [env] { return std::make_shared<std::map<std::string, KeptOutcome>>(restore_recording_record(*env)); };
    auto task = async::run_blocking(std::move(job));
    // An exception leaves `restored` null and ends here, so the code below still runs and clears
    // both flags.
    restored = co_await std::move(task);
  } catch (...) {
  }
  if (restored) {
    std::lock_guard<std::mutex> g(core.slot_mu);
    // Nothing has run yet; an owner's outcome of this process would be newer.
    for (auto& [owner, kept] : *restored) core.outcomes.try_emplace(owner, std::move(kept));
  }
  // The record in the current form, a recovered file's outcome with it.
  co_await save_recorder_record_async(core);
  // Cleared only after the outcomes are in place and the save has ended, so a waiting status read
  // sees them and a new command's save does not meet this one.
  core.restoring.store(false);
  core.command_in_progress.store(false);
}

}  // namespace

async::Task<void> restore_recorded_outcome(RecorderState& state) {
  // Marked before the task runs, so that no status read comes in between.
  state.core().restoring.store(true);
  return restore_into(state);
}

}  // namespace quor::audio
