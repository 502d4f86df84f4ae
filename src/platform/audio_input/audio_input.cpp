/*
 * Maps each sample format to its printed names and byte width, and narrows a range of supported
 * rates to one concrete stream configuration. The functions keep no state and do not call each
 * other. The PulseAudio backend uses the lower-case name in an error text and the byte width to
 * turn buffer sizes into sample counts.
 */
#include "platform/audio_input/audio_input.hpp"

namespace quor::audio_input {

const char* upper_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8: return "I8";
    case SampleFormat::I16: return "I16";
    case SampleFormat::I24: return "I24";
    case SampleFormat::I32: return "I32";
    case SampleFormat::I64: return "I64";
    case SampleFormat::U8: return "U8";
    case SampleFormat::U16: return "U16";
    case SampleFormat::U32: return "U32";
    case SampleFormat::U64: return "U64";
    case SampleFormat::F32: return "F32";
    case SampleFormat::F64: return "F64";
  }
  return "?";
}

const char* lower_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8: return "i8";
    case SampleFormat::I16: return "i16";
    case SampleFormat::I24: return "i24";
    case SampleFormat::I32: return "i32";
    case SampleFormat::I64: return "i64";
    case SampleFormat::U8: return "u8";
    case SampleFormat::U16: return "u16";
    case SampleFormat::U32: return "u32";
    case SampleFormat::U64: return "u64";
    case SampleFormat::F32: return "f32";
    case SampleFormat::F64: return "f64";
  }
  return "?";
}

std::size_t sample_bytes(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
    case SampleFormat::U8: return 1;
    case SampleFormat::I16:
    case SampleFormat::U16: return 2;
    case SampleFormat::I24: return 3;
    case SampleFormat::I32:
    case SampleFormat::U32:
    case SampleFormat::F32: return 4;
    case SampleFormat::I64:
    case SampleFormat::U64:
    case SampleFormat::F64: return 8;
  }
  // Reached only by a value outside the enumerators. The result is never 0, so callers can divide
  // by it.
  return 1;
}

std::optional<StreamConfig> with_sample_rate(const SupportedConfigRange& range, std::uint32_t rate) {
  // Both bounds are inclusive: for 8000 to 48000, a rate of 48000 passes and 48001 gives nullopt.
  if (rate < range.min_rate || rate > range.max_rate) return std::nullopt;
  return StreamConfig{range.channels, rate, range.format};
}

}  // namespace quor::audio_input
