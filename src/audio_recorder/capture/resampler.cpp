/*
 * Converts a sample stream from one rate to another by linear interpolation, with one template
 * serving both the float capture stage and the 16-bit writer stage. The position and the last
 * input live in LinearResampler between calls, so a stream can be fed in blocks of any size.
 * Padding the tail belongs after the last block, as later input does not replace the copies it
 * adds.
 */
#include "audio_recorder/capture/resampler.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quor::audio {
namespace {

using u128 = unsigned __int128;

template <class In, class Convert>
void resample(LinearResampler& r, std::span<const In> input, std::vector<std::int16_t>& out, Convert convert) {
  for (In sample : input) {
    double x = static_cast<double>(sample);
    // The first input has no predecessor to interpolate from, so it becomes output 0 unchanged.
    if (!r.has_previous) {
      out.push_back(convert(x));
      r.output_count = 1;
    } else {
      // Output k lies at input position k * input_rate / output_rate and is due once that is not
      // past the current input. From 48000 to 32000, output 1 lies at 1.5: at input 2, 48000 <=
      // 64000 holds, p is 48000 - 32000 = 16000 and t is 0.5.
      while (static_cast<u128>(r.output_count) * r.input_rate <= static_cast<u128>(r.input_count) * r.output_rate) {
        // Cannot go below zero: the previous input already emitted each output up to position
        // input_count - 1.
        u128 p128 = static_cast<u128>(r.output_count) * r.input_rate -
                    static_cast<u128>(r.input_count - 1) * r.output_rate;
        double p = static_cast<double>(p128);
        double t = p / static_cast<double>(r.output_rate);
        out.push_back(convert(t * (x - r.previous) + r.previous));
        ++r.output_count;
      }
    }
    r.previous = x;
    r.has_previous = true;
    ++r.input_count;
  }
}

}  // namespace

Result<LinearResampler> LinearResampler::create(std::uint32_t input_rate, std::uint32_t output_rate) {
  if (input_rate == 0 || output_rate == 0) return err("recording sample rates must be non-zero");
  LinearResampler r;
  r.input_rate = input_rate;
  r.output_rate = output_rate;
  return r;
}

std::int16_t float_to_recording_sample(float x) {
  // NaN passes through clamp, and converting it to an integer is undefined. For normal values, 0.5
  // gives 16383.5 and then 16383, while -1.0 gives -32767.
  if (std::isnan(x)) x = 0.0f;
  float c = std::clamp(x, -1.0f, 1.0f);
  float scaled = c * 32767.0f;
  scaled = std::clamp(scaled, -32768.0f, 32767.0f);
  return static_cast<std::int16_t>(std::trunc(scaled));
}

std::int16_t round_to_sample(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);  // halves away from zero
  r = std::clamp(r, -32768.0, 32767.0);
  return static_cast<std::int16_t>(r);
}

void resample_to_recording_rate(LinearResampler& r, std::span<const float> input, std::vector<std::int16_t>& out) {
  resample(r, input, out, [](double v) { return float_to_recording_sample(static_cast<float>(v)); });
}

void resample_writer_input(LinearResampler& r, std::span<const std::int16_t> input, std::vector<std::int16_t>& out) {
  resample(r, input, out, [](double v) { return round_to_sample(v); });
}

Status pad_resampler_tail(LinearResampler& r, std::vector<std::int16_t>& out) {
  // From 32000 to 48000, two inputs emit 2 outputs while the target is 3, so one copy of the last
  // input is added. With no input both counts are 0 and nothing is written.
  u128 target128 = static_cast<u128>(r.input_count) * r.output_rate / r.input_rate;
  if (target128 > std::numeric_limits<std::uint64_t>::max()) return err("recording sample counter overflow");
  auto target = static_cast<std::uint64_t>(target128);
  if (r.output_count > target) return err("recording resampler produced too many samples");
  if (r.output_count < target) {
    if (!r.has_previous) return err("recording resampler has no final sample");
    std::int16_t v = round_to_sample(r.previous);
    out.insert(out.end(), static_cast<std::size_t>(target - r.output_count), v);
    r.output_count = target;
  }
  return ok();
}

}  // namespace quor::audio
