// Throughput of the recorder's frame parser (MB/s) and of the raw Opus to WAV
// conversion, the latter as a ratio to a bare libopus decode loop over the
// same packets (the floor: what any converter must spend).
#include <opus.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ble/protocol/frame.hpp"
#include "tq19_opus/opus_fixture.hpp"
#include "tq19_opus/tq19_opus.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using quor::ble::Bytes;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void bench_parser() {
  // 64 MiB of data-chunk frames (body 236 bytes) cut into 244-byte notifications.
  Bytes stream;
  const Bytes body(236, 0x42);
  const auto frame = quor::ble::encode_frame(1, 2, 4, body).value();
  while (stream.size() < (64u << 20)) stream.insert(stream.end(), frame.begin(), frame.end());
  for (int variant = 0; variant < 2; ++variant) {
    Bytes input = stream;
    if (variant == 1) {
      // One stray byte every 4 KiB: resynchronisation and damaged frames.
      for (std::size_t i = 4096; i < input.size(); i += 4096) input[i] ^= 0xFF;
    }
    quor::ble::FrameParser parser;
    parser.notify_characteristic = "ae22";
    std::size_t frames = 0, errors = 0;
    const auto t = Clock::now();
    for (std::size_t pos = 0; pos < input.size(); pos += 244) {
      quor::ble::Notification n{"ae22", Bytes(input.begin() + pos, input.begin() + std::min(input.size(), pos + 244))};
      for (auto& r : quor::ble::feed_notification(parser, n)) {
        if (std::holds_alternative<quor::ble::DeviceFrame>(r)) ++frames;
        else ++errors;
      }
    }
    const double s = seconds_since(t);
    std::printf("parser %-10s %8.1f MB/s  (%zu frames, %zu errors, %.3f s)\n", variant ? "damaged" : "clean",
                static_cast<double>(input.size()) / s / 1e6, frames, errors, s);
  }
}

void bench_conversion(std::size_t audio_seconds) {
  const std::size_t packets = audio_seconds * 50;
  const auto raw = quor::testing::make_raw_opus(packets);
  const auto dir = std::filesystem::temp_directory_path() / ("tq19-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto src = dir / "bench.opus";
  std::ofstream(src, std::ios::binary).write(reinterpret_cast<const char*>(raw.data()), raw.size());

  // Floor: decode every packet in memory, nothing else.
  int error = 0;
  OpusDecoder* dec = opus_decoder_create(16000, 1, &error);
  opus_int16 pcm[320];
  long long checksum = 0;
  auto t = Clock::now();
  for (std::size_t i = 0; i < packets; ++i) {
    const int n = opus_decode(dec, raw.data() + i * 40, 40, pcm, 320, 0);
    checksum += n > 0 ? pcm[n - 1] : 0;
  }
  const double floor_s = seconds_since(t);
  opus_decoder_destroy(dec);

  t = Clock::now();
  auto r = quor::tq19::convert_tq19_opus_to_wav(src, dir / "bench.wav");
  const double convert_s = seconds_since(t);
  std::filesystem::remove_all(dir);
  if (!r.ok()) {
    std::printf("conversion failed: %s\n", r.error().c_str());
    return;
  }
  std::printf("opus->wav %zu s of audio: converter %.3f s, bare decode %.3f s, ratio %.3f (%.0fx real time)\n",
              audio_seconds, convert_s, floor_s, convert_s / floor_s, static_cast<double>(audio_seconds) / convert_s);
  if (checksum == 42) std::printf(" ");
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t audio_seconds = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 600;
  bench_parser();
  bench_conversion(audio_seconds);
  return 0;
}
