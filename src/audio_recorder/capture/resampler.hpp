#pragma once
// Linear-interpolating rate converter. Exact 128-bit products decide when an
// output sample is due, so the output timeline never drifts from the input.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/core/result.hpp"

namespace quor::audio {

struct LinearResampler {
  bool has_previous = false;
  double previous = 0.0;
  std::uint64_t input_count = 0;
  std::uint64_t output_count = 0;
  std::uint32_t input_rate = 0;
  std::uint32_t output_rate = 0;

  // Refuses a zero rate with "recording sample rates must be non-zero".
  static Result<LinearResampler> create(std::uint32_t input_rate, std::uint32_t output_rate);
};

// Capture side: clamp to [-1, 1], scale by 32767 in float, truncate.
std::int16_t float_to_recording_sample(float x);
// Writer side: nearest integer, halves away from zero, clamped.
std::int16_t round_to_sample(double v);

// First stage: mono float samples at the device rate -> 16-bit at the output rate.
void resample_to_recording_rate(LinearResampler& r, std::span<const float> input, std::vector<std::int16_t>& out);
// Second stage: 16-bit at 32 kHz -> 16-bit at the writer's rate.
void resample_writer_input(LinearResampler& r, std::span<const std::int16_t> input, std::vector<std::int16_t>& out);

// The samples that bring output_count up to floor(input_count * out / in):
// copies of the last input. Errors: "recording sample counter overflow",
// "recording resampler produced too many samples", "recording resampler has no final sample".
Status pad_resampler_tail(LinearResampler& r, std::vector<std::int16_t>& out);

}  // namespace quor::audio
