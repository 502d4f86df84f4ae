#pragma once
// Raw recorder files made at test time with libopus's encoder: CBR 16 kbit/s,
// 20 ms frames at 16 kHz mono gives exactly 40-byte packets.
#include <opus.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace quor::testing {

// `packets` packets of a sine tone; `frame_ms` 20 (320 samples) or 10 (160
// samples at 32 kbit/s, also 40 bytes).
inline std::vector<std::uint8_t> make_raw_opus(std::size_t packets, int frame_ms = 20, double hz = 440.0) {
  int error = 0;
  OpusEncoder* enc = opus_encoder_create(16000, 1, OPUS_APPLICATION_AUDIO, &error);
  if (!enc || error != OPUS_OK) throw std::runtime_error("opus_encoder_create failed");
  const int frame = frame_ms == 20 ? 320 : 160;
  opus_encoder_ctl(enc, OPUS_SET_BITRATE(frame_ms == 20 ? 16000 : 32000));
  opus_encoder_ctl(enc, OPUS_SET_VBR(0));
  std::vector<std::uint8_t> out;
  std::vector<opus_int16> pcm(frame);
  std::size_t t = 0;
  for (std::size_t p = 0; p < packets; ++p) {
    for (int i = 0; i < frame; ++i, ++t) {
      pcm[i] = static_cast<opus_int16>(8000 * std::sin(2 * M_PI * hz * static_cast<double>(t) / 16000.0));
    }
    unsigned char packet[40];
    const int n = opus_encode(enc, pcm.data(), frame, packet, 40);
    if (n != 40) {
      opus_encoder_destroy(enc);
      throw std::runtime_error("expected a 40-byte packet, got " + std::to_string(n));
    }
    out.insert(out.end(), packet, packet + 40);
  }
  opus_encoder_destroy(enc);
  return out;
}

}  // namespace quor::testing
