/*
 * Turns PCM samples into an AAC track, and picks the rate and bit rate to do it with. Within a
 * writer, write() resamples a block, encode() collects the result into codec frames, send_frame()
 * hands a full frame to the encoder and drain() moves finished packets to the muxer, which writes
 * through the io_ callbacks. finish() pads and flushes that chain, then writes the trailer. The
 * functions at the end build an ordered preset list and try each preset until a writer opens.
 */
#include "audio_recorder/capture/m4a_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>

#include "audio_recorder/capture/ffmpeg_library.hpp"
#include "audio_recorder/capture/resampler.hpp"
#include "audio_recorder/capture/writer_commands.hpp"
#include "platform/text/text.hpp"

namespace quor::audio {
namespace {

constexpr int kIoBufferSize = 64 * 1024;

std::string av_error_text(const Ffmpeg& av, int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
  // A negative result means FFmpeg has no description for the code, so the number alone is
  // reported.
  if (av.av_strerror(code, buf, sizeof buf) < 0) return "error " + std::to_string(code);
  return std::string(buf) + " (averror " + std::to_string(code) + ")";
}

void quiet_ffmpeg_log(const Ffmpeg& av) {
  static std::once_flag once;
  std::call_once(once, [&av] { av.av_log_set_level(AV_LOG_ERROR); });
}

// The muxer's output: our own descriptor, seekable (the ipod muxer writes
// its index at the end and patches earlier boxes).
int io_write(void* opaque, std::uint8_t* buf, int size) {
  int fd = *static_cast<int*>(opaque);
  int done = 0;
  // write() may accept fewer bytes than asked, so the loop continues from `done` until the whole
  // buffer is out; a signal interruption is simply retried.
  while (done < size) {
    ssize_t n = ::write(fd, buf + done, static_cast<std::size_t>(size - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return AVERROR(errno);
    }
    done += static_cast<int>(n);
  }
  return size;
}

int io_read(void* opaque, std::uint8_t* buf, int size) {
  int fd = *static_cast<int*>(opaque);
  for (;;) {
    ssize_t n = ::read(fd, buf, static_cast<std::size_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return AVERROR(errno);
    // FFmpeg expects AVERROR_EOF from a read callback at the end of the file, not 0.
    if (n == 0) return AVERROR_EOF;
    return static_cast<int>(n);
  }
}

std::int64_t io_seek(void* opaque, std::int64_t offset, int whence) {
  int fd = *static_cast<int*>(opaque);
  // AVSEEK_SIZE is a question about the file's size, not a seek, and must be answered without
  // moving the offset.
  if (whence & AVSEEK_SIZE) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return AVERROR(errno);
    return st.st_size;
  }
  // AVSEEK_FORCE is a hint FFmpeg may add to `whence`; lseek would not understand it.
  whence &= ~AVSEEK_FORCE;
  off_t r = ::lseek(fd, static_cast<off_t>(offset), whence);
  if (r < 0) return AVERROR(errno);
  return r;
}

class M4aWriter final : public RecordingWriter {
 public:
  explicit M4aWriter(FormatPreset preset) : preset_(preset) {}

  ~M4aWriter() override { release(); }

  CreateResult open(int fd) {
    // Every failure in open() goes through here, so whatever was built up to that point is
    // released before the error is returned.
    auto fail = [&](CreateFailure kind, std::string text) {
      release();
      return CreateResult{nullptr, CreateError{kind, std::move(text)}};
    };
    std::string unavailable;
    const Ffmpeg* loaded = ffmpeg(&unavailable);
    if (loaded == nullptr) return fail(CreateFailure::WriterFailed, "Could not create the AAC media type: " + unavailable);
    av_ = loaded;
    const Ffmpeg& av = *av_;
    quiet_ffmpeg_log(av);
    auto r = LinearResampler::create(kRecordingRate, preset_.rate);
    if (!r) return fail(CreateFailure::FormatRejected, "Could not configure PCM input for AAC: " + r.error());
    resampler_ = *r;

    const AVCodec* codec = av.avcodec_find_encoder_by_name("aac");
    if (codec == nullptr) return fail(CreateFailure::WriterFailed, "Could not create the AAC media type: no AAC encoder");
    codec_ = av.avcodec_alloc_context3(codec);
    if (codec_ == nullptr) return fail(CreateFailure::WriterFailed, "Could not create the AAC media type: out of memory");
    codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec_->sample_rate = static_cast<int>(preset_.rate);
    codec_->bit_rate = preset_.bit_rate;
    av.av_channel_layout_default(&codec_->ch_layout, 1);
    // One tick per output sample, so a frame's timestamp is simply the count of samples before it.
    codec_->time_base = AVRational{1, static_cast<int>(preset_.rate)};

    int rc = av.avformat_alloc_output_context2(&format_, nullptr, "ipod", nullptr);
    if (rc < 0 || format_ == nullptr) {
      return fail(CreateFailure::WriterFailed, "Could not select the MPEG-4 container: " + av_error_text(av, rc));
    }
    // Has to be set before avcodec_open2: this container wants the codec configuration in its
    // header, not repeated in the stream.
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    // A refusal of the rate or bit rate: the caller moves on to the next preset.
    rc = av.avcodec_open2(codec_, codec, nullptr);
    if (rc < 0) return fail(CreateFailure::FormatRejected, "Could not add the AAC output stream: " + av_error_text(av, rc));

    // The duplicate can be closed independently of the caller's descriptor, but both share one
    // file offset. It is also not inherited across exec.
    fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) {
      return fail(CreateFailure::WriterFailed, "Could not create the M4A container: " + text::os_error_text(errno));
    }
    auto* buffer = static_cast<std::uint8_t*>(av.av_malloc(kIoBufferSize));
    if (buffer == nullptr) return fail(CreateFailure::WriterFailed, "Could not create the M4A container: out of memory");
    // The callbacks get the address of fd_, so the writer must not move while io_ exists;
    // create_m4a_writer keeps it on the heap for that.
    io_ = av.avio_alloc_context(buffer, kIoBufferSize, 1, &fd_, io_read, io_write, io_seek);
    if (io_ == nullptr) {
      // Until the context exists nothing else owns the buffer, so it is freed by hand.
      av.av_free(buffer);
      return fail(CreateFailure::WriterFailed, "Could not create the M4A container: out of memory");
    }
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;

    stream_ = av.avformat_new_stream(format_, nullptr);
    if (stream_ == nullptr) return fail(CreateFailure::WriterFailed, "Could not create the AAC media type: out of memory");
    rc = av.avcodec_parameters_from_context(stream_->codecpar, codec_);
    if (rc < 0) return fail(CreateFailure::WriterFailed, "Could not configure the AAC media type: " + av_error_text(av, rc));
    // Only a request: the muxer may choose another time base while writing the header, which is
    // why drain() rescales each packet.
    stream_->time_base = codec_->time_base;

    // The movie time scale is the sample rate, so that the edit list (and
    // with it the container's duration) is exact to the sample rather than
    // rounded to milliseconds.
    AVDictionary* options = nullptr;
    av.av_dict_set_int(&options, "movie_timescale", preset_.rate, 0);
    rc = av.avformat_write_header(format_, &options);
    // The call above leaves options it did not use in the dictionary, so it is freed on success
    // and failure alike.
    av.av_dict_free(&options);
    if (rc < 0) {
      return fail(CreateFailure::WriterFailed, "Could not begin writing the M4A recording: " + av_error_text(av, rc));
    }
    header_written_ = true;

    frame_ = av.av_frame_alloc();
    packet_ = av.av_packet_alloc();
    if (frame_ == nullptr || packet_ == nullptr) {
      return fail(CreateFailure::WriterFailed, "Could not begin writing the M4A recording: out of memory");
    }
    frame_size_ = codec_->frame_size > 0 ? codec_->frame_size : 1024;
    // An empty `error` means success; create_m4a_writer puts the writer itself into the result.
    return CreateResult{nullptr, std::nullopt};
  }

  Status write(std::span<const std::int16_t> samples) override {
    if (samples.empty()) return ok();
    // The resampler's input count and our own must agree before a block is taken.
    // samples_appended_ advances only after the block went through encode().
    if (samples_appended_ != resampler_.input_count) {
      return err("non-contiguous PCM input: expected sample " + std::to_string(resampler_.input_count) + ", got " +
                 std::to_string(samples_appended_));
    }
    resampled_.clear();
    resample_writer_input(resampler_, samples, resampled_);
    QUOR_TRY_STATUS(encode(resampled_));
    // Written as a subtraction so that the check itself cannot wrap around.
    if (samples_appended_ > std::numeric_limits<std::uint64_t>::max() - samples.size()) {
      return err("recording sample counter overflow");
    }
    samples_appended_ += samples.size();
    return ok();
  }

  Status finish() override {
    if (!header_written_) return err("M4A writer is already closed");
    const Ffmpeg& av = *av_;
    // Without a single sample the muxer leaves the AAC track out altogether;
    // such a file is no recording, so it is never finalized.
    if (samples_appended_ == 0) return err("recording resampler has no final sample");
    resampled_.clear();
    QUOR_TRY_STATUS(pad_resampler_tail(resampler_, resampled_));
    QUOR_TRY_STATUS(encode(resampled_));
    // The remainder goes out as one short frame. The encoder accepts a short frame only as its
    // last, so nothing may be encoded after this.
    if (!pending_.empty()) QUOR_TRY_STATUS(send_frame(pending_.size()));
    // A null frame switches the encoder to flushing, and drain() then collects the packets it was
    // still holding back. AVERROR_EOF means it was already flushing.
    int rc = av.avcodec_send_frame(codec_, nullptr);
    if (rc < 0 && rc != AVERROR_EOF) return err("Could not encode M4A audio: " + av_error_text(av, rc));
    QUOR_TRY_STATUS(drain());
    // Cleared before the trailer is attempted, so a second finish() reports a closed writer even
    // if the trailer fails.
    header_written_ = false;
    rc = av.av_write_trailer(format_);
    if (rc < 0) return err("Could not finalize the M4A container: " + av_error_text(av, rc));
    av.avio_flush(io_);
    // Output is buffered, so a failed disk write may show only in the context's error field after
    // the flush.
    if (io_->error < 0) return err("Could not finalize the M4A container: " + av_error_text(av, io_->error));
    release();
    return ok();
  }

  std::optional<FormatPreset> format() const override { return preset_; }

 private:
  Status encode(const std::vector<std::int16_t>& samples) {
    if (samples.empty()) return ok();
    if (samples.size() > 2147483647u) return err("recording buffer is too large");
    if (!header_written_) return err("M4A writer is already closed");
    std::size_t i = 0;
    while (i < samples.size()) {
      // Takes what the current frame still lacks. With a frame size of 1024, 1000 samples pending
      // and 2000 new ones, it takes 24 and sends, takes 1024 and sends, and leaves 952 pending for
      // the next call.
      std::size_t take = std::min<std::size_t>(samples.size() - i, static_cast<std::size_t>(frame_size_) - pending_.size());
      // Maps 16-bit values into the encoder's float range: -32768 becomes -1.0 and 32767 just
      // under 1.0.
      for (std::size_t k = 0; k < take; ++k) pending_.push_back(static_cast<float>(samples[i + k]) / 32768.0f);
      i += take;
      if (pending_.size() == static_cast<std::size_t>(frame_size_)) QUOR_TRY_STATUS(send_frame(pending_.size()));
    }
    return ok();
  }

  Status send_frame(std::size_t count) {
    const Ffmpeg& av = *av_;
    // Drops only our reference to the previous buffer. The encoder may still hold its own, so each
    // frame gets a new buffer instead of overwriting the old one.
    av.av_frame_unref(frame_);
    frame_->nb_samples = static_cast<int>(count);
    frame_->format = AV_SAMPLE_FMT_FLTP;
    frame_->sample_rate = codec_->sample_rate;
    int rc = av.av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout);
    // Format, sample count and channel layout must be set by now, as the buffer size is computed
    // from them.
    if (rc >= 0) rc = av.av_frame_get_buffer(frame_, 0);
    if (rc < 0) return err("Could not allocate an AAC input buffer: " + av_error_text(av, rc));
    std::memcpy(frame_->data[0], pending_.data(), count * sizeof(float));
    // With full frames of 1024 samples the timestamps run 0, 1024, 2048.
    frame_->pts = static_cast<std::int64_t>(samples_encoded_);
    rc = av.avcodec_send_frame(codec_, frame_);
    if (rc < 0) return err("Could not encode M4A audio: " + av_error_text(av, rc));
    samples_encoded_ += count;
    pending_.clear();
    // Emptying the encoder after each frame keeps it ready to accept the next one.
    return drain();
  }

  Status drain() {
    const Ffmpeg& av = *av_;
    for (;;) {
      int rc = av.avcodec_receive_packet(codec_, packet_);
      // EAGAIN means the encoder needs more input before the next packet; EOF means the flush
      // begun in finish() is complete. Both are normal ends.
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return ok();
      if (rc < 0) return err("Could not encode M4A audio: " + av_error_text(av, rc));
      av.av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      rc = av.av_write_frame(format_, packet_);
      // av_write_frame leaves the packet with the caller, so it is released whether or not the
      // write succeeded.
      av.av_packet_unref(packet_);
      if (rc < 0) return err("Could not encode M4A audio: " + av_error_text(av, rc));
    }
  }

  // Can be called repeatedly and on a half-built writer: each resource is tested first and its
  // pointer or descriptor is reset once freed. finish(), a failed open() and the destructor all
  // rely on this.
  void release() {
    header_written_ = false;
    // Nothing is allocated before the libraries are loaded.
    if (av_ == nullptr) return;
    const Ffmpeg& av = *av_;
    if (packet_ != nullptr) av.av_packet_free(&packet_);
    if (frame_ != nullptr) av.av_frame_free(&frame_);
    if (format_ != nullptr) {
      // Frees the stream along with the container, but not the custom I/O context, which is freed
      // next.
      av.avformat_free_context(format_);
      format_ = nullptr;
      stream_ = nullptr;
    }
    if (io_ != nullptr) {
      // Freed through the context because FFmpeg may have replaced the buffer that open()
      // allocated.
      av.av_freep(&io_->buffer);
      av.avio_context_free(&io_);
    }
    if (codec_ != nullptr) av.avcodec_free_context(&codec_);
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }

  FormatPreset preset_;
  const Ffmpeg* av_ = nullptr;
  LinearResampler resampler_;
  AVCodecContext* codec_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVIOContext* io_ = nullptr;
  AVStream* stream_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int fd_ = -1;
  int frame_size_ = 1024;
  bool header_written_ = false;
  // Counted at the preset's rate, after resampling, unlike samples_appended_, which counts input
  // samples.
  std::uint64_t samples_encoded_ = 0;
  std::uint64_t samples_appended_ = 0;
  std::vector<std::int16_t> resampled_;
  // Samples waiting for a full frame; shorter than frame_size_ between successful calls.
  std::vector<float> pending_;
};

int rate_rank(std::uint32_t rate) {
  if (rate == 48000) return 0;
  if (rate == 44100) return 1;
  return 2;
}

}  // namespace

Result<std::vector<std::pair<std::uint32_t, std::uint32_t>>> list_aac_encoder_formats() {
  std::string unavailable;
  const Ffmpeg* av = ffmpeg(&unavailable);
  if (av == nullptr) return err("Could not enumerate AAC encoders: " + unavailable);
  if (av->avcodec_find_encoder_by_name("aac") == nullptr) return err("Could not enumerate AAC encoders: no AAC encoder");
  return std::vector<std::pair<std::uint32_t, std::uint32_t>>{};
}

// Sorts by rate preference, then bit rate, and puts the contract preset first. From 48000/128000,
// 48000/160000, 48000/192000 and 44100/128000 the first three are taken, the fourth meets the
// limit of 4, and the two 96000 presets follow, six in all. An empty list gives three presets:
// 32000/48000, 48000/96000 and 44100/96000.
std::vector<FormatPreset> build_format_presets(std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs) {
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
    int ra = rate_rank(a.first), rb = rate_rank(b.first);
    if (ra != rb) return ra < rb;
    if (a.first != b.first) return a.first < b.first;
    return a.second < b.second;
  });
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  std::vector<FormatPreset> out{kContractPreset};
  auto contains = [&](FormatPreset p) { return std::find(out.begin(), out.end(), p) != out.end(); };
  for (auto [rate, bit_rate] : pairs) {
    FormatPreset p{rate, bit_rate};
    if (rate < 32000 || bit_rate < 48000) continue;
    if (contains(p)) continue;
    // Held back because the last loop adds these two anyway; here they would use up places meant
    // for other pairs.
    if ((rate == 44100 || rate == 48000) && bit_rate == 96000) continue;
    // Stopping at 4 leaves room for both fallbacks within the limit of 6.
    if (out.size() >= 4) break;
    out.push_back(p);
  }
  for (FormatPreset p : {FormatPreset{48000, 96000}, FormatPreset{44100, 96000}}) {
    if (!contains(p) && out.size() < 6) out.push_back(p);
  }
  return out;
}

CreateResult create_m4a_writer(int fd, FormatPreset preset) {
  auto writer = std::make_unique<M4aWriter>(preset);
  CreateResult r = writer->open(fd);
  if (!r.error) r.writer = std::move(writer);
  return r;
}

Result<std::unique_ptr<RecordingWriter>> open_recording_writer_with(int fd, const std::vector<FormatPreset>& presets,
                                                                    const CreateWriterFn& create) {
  std::string failures;
  for (const FormatPreset& p : presets) {
    // Start each attempt on an empty file; errors here surface in the attempt.
    (void)::ftruncate(fd, 0);
    (void)::lseek(fd, 0, SEEK_SET);
    CreateResult r = create(fd, p);
    // A result with neither error nor writer counts as a failed attempt and is listed as "no
    // writer".
    if (!r.error && r.writer) return std::move(r.writer);
    std::string text = r.error ? r.error->text : std::string("no writer");
    failures += "; " + std::to_string(p.rate) + "Hz " + std::to_string(p.bit_rate) + "bps: " + text;
  }
  return err("Could not configure PCM input for AAC" + failures);
}

Result<std::unique_ptr<RecordingWriter>> open_recording_writer(int fd) {
  auto pairs = list_aac_encoder_formats();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> list;
  // A failed enumeration is not fatal: the built-in presets are still tried, and each attempt
  // reports its own reason.
  if (pairs) list = *pairs;
  return open_recording_writer_with(fd, build_format_presets(std::move(list)), create_m4a_writer);
}

}  // namespace quor::audio
