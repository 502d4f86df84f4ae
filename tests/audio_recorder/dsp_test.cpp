// Sample conversion, mixing, both resampling stages and the writer presets.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "audio_recorder/capture/m4a_writer.hpp"
#include "audio_recorder/capture/recording_input.hpp"
#include "audio_recorder/capture/resampler.hpp"
#include "audio_recorder/recording_files.hpp"

namespace quor::audio {
namespace {

LinearResampler make(std::uint32_t in, std::uint32_t out) { return *LinearResampler::create(in, out); }

TEST(Resampler, RefusesZeroRates) {
  EXPECT_EQ(LinearResampler::create(0, 32000).error(), "recording sample rates must be non-zero");
  EXPECT_EQ(LinearResampler::create(32000, 0).error(), "recording sample rates must be non-zero");
}

TEST(Resampler, SameRatePassesSamplesThroughScaledBy32767) {
  auto r = make(32000, 32000);
  std::vector<float> in{0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 2.0f, -32768.0f / 32768.0f};
  std::vector<std::int16_t> out;
  resample_to_recording_rate(r, in, out);
  // Values are clamped to -1..1, scaled by 32767 and cut toward zero: 0.5 gives 16383.5 and so
  // 16383, and 2.0 gives 32767. The lowest result is therefore -32767, not -32768.
  std::vector<std::int16_t> want{0, 16383, -16383, 32767, -32767, 32767, -32767};
  EXPECT_EQ(out, want);
}

TEST(Resampler, FirstSampleIsEmittedAtOnceAndLaterOnesInterpolate) {
  // Each output step is 48000 / 32000 = 1.5 input samples. The resampler keeps its position
  // between calls and the output vector is appended to, so the second call yields one more sample.
  auto r = make(48000, 32000);
  std::vector<float> in{0.25f};
  std::vector<std::int16_t> out;
  resample_to_recording_rate(r, in, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], float_to_recording_sample(0.25f));
  // Output 1 (t = 1/32000 s) lies at 1.5 input samples: halfway between inputs 1 and 2.
  std::vector<float> more{0.0f, 1.0f};
  resample_to_recording_rate(r, more, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1], float_to_recording_sample(0.5f));
}

TEST(Resampler, FortyEightToThirtyTwoKeepsTwoOfThreeWithoutDriftOverTenMillionSamples) {
  auto r = make(48000, 32000);
  std::vector<float> block(48000, 0.1f);
  std::vector<std::int16_t> out;
  std::uint64_t produced = 0;
  for (int i = 0; i < 208; ++i) {  // 9,984,000 samples
    // The resampler appends, so clearing here keeps memory to one block while the resampler's own
    // counters run on.
    out.clear();
    resample_to_recording_rate(r, block, out);
    produced += out.size();
  }
  std::vector<float> tail(16000, 0.1f);
  out.clear();
  resample_to_recording_rate(r, tail, out);
  produced += out.size();
  const std::uint64_t n = 10'000'000;
  EXPECT_EQ(r.input_count, n);
  // The last input has index n - 1 and outputs lie 1.5 inputs apart starting at 0, so with
  // whole-number division the count is 9,999,999 * 2 / 3 + 1 = 6,666,667.
  EXPECT_EQ(produced, (n - 1) * 2 / 3 + 1);
  EXPECT_EQ(r.output_count, produced);
}

TEST(Resampler, WriterStageRoundsHalvesAwayFromZero) {
  EXPECT_EQ(round_to_sample(2.5), 3);
  EXPECT_EQ(round_to_sample(-2.5), -3);
  EXPECT_EQ(round_to_sample(40000.0), 32767);
  EXPECT_EQ(round_to_sample(-40000.0), -32768);
  // 32 kHz -> 48 kHz: output 1 lies at 2/3 of the way from input 0 to input 1.
  auto r = make(32000, 48000);
  std::vector<std::int16_t> in{0, 3}, out;
  resample_writer_input(r, in, out);
  // 3 * 2/3 = 2. Output 2 would lie at input position 4/3, past the last input, so it is not made
  // yet.
  EXPECT_EQ(out, (std::vector<std::int16_t>{0, 2}));
}

TEST(Resampler, WriterStagePadsToTheInputDuration) {
  auto r = make(32000, 48000);
  std::vector<std::int16_t> in{100, 200}, out;
  resample_writer_input(r, in, out);
  EXPECT_EQ(out.size(), 2u);
  ASSERT_TRUE(pad_resampler_tail(r, out).ok());
  // Two inputs at 32000 Hz last as long as three samples at 48000 Hz, so one sample is missing and
  // the last input value fills it.
  EXPECT_EQ(out.size(), 3u);
  EXPECT_EQ(out.back(), 200);

  auto second = make(32000, 48000);
  std::vector<std::int16_t> second_in(32000, 7), second_out;
  resample_writer_input(second, second_in, second_out);
  ASSERT_TRUE(pad_resampler_tail(second, second_out).ok());
  // One second in gives one second out: 47999 samples come from interpolation and the padding adds
  // one.
  EXPECT_EQ(second_out.size(), 48000u);

  auto empty = make(32000, 48000);
  std::vector<std::int16_t> none;
  EXPECT_TRUE(pad_resampler_tail(empty, none).ok());
  EXPECT_TRUE(none.empty());
}

TEST(Resampler, WriterStageAtContractRateIsIdentity) {
  auto r = make(32000, 32000);
  std::vector<std::int16_t> in{-32768, -1, 0, 1, 32767}, out;
  resample_writer_input(r, in, out);
  EXPECT_EQ(out, in);
}

struct MixCase {
  const char* name;
  audio_input::SampleFormat format;
  std::vector<unsigned char> bytes;
  std::size_t count;
  std::size_t channels;
  std::vector<std::int16_t> want;
};

// Copies the values as they lie in memory, in the machine's byte order, to stand for a device
// buffer.
template <class T>
std::vector<unsigned char> raw(std::vector<T> v) {
  std::vector<unsigned char> out(v.size() * sizeof(T));
  std::memcpy(out.data(), v.data(), out.size());
  return out;
}

TEST(InputCallback, ConvertsEachFormatMixesFramesAndQueues) {
  using F = audio_input::SampleFormat;
  // The wanted values follow from dividing signed integers by their negative full scale, centring
  // unsigned ones first, and then scaling as for floats. For i16, 32767 / 32768 * 32767 is cut to
  // 32766; for u8, 192 gives 64 / 128 = 0.5 and so 16383. In the stereo row the first frame is
  // (0.5 + 0) / 2 = 0.25, so 8191.
  std::vector<MixCase> cases{
      {"i16 full scale", F::I16, raw<std::int16_t>({-32768, 32767, 16384}), 3, 1, {-32767, 32766, 16383}},
      {"i8", F::I8, raw<std::int8_t>({-128, 64}), 2, 1, {-32767, 16383}},
      {"u8", F::U8, raw<std::uint8_t>({0, 128, 192}), 3, 1, {-32767, 0, 16383}},
      {"u16", F::U16, raw<std::uint16_t>({0, 32768}), 2, 1, {-32767, 0}},
      {"i32", F::I32, raw<std::int32_t>({1 << 30}), 1, 1, {16383}},
      {"f64", F::F64, raw<double>({0.5, -2.0}), 2, 1, {16383, -32767}},
      // Stereo with an odd count: the last frame holds one sample and is that sample alone.
      {"stereo odd", F::F32, raw<float>({0.5f, 0.0f, 1.0f, 1.0f, -0.5f}), 5, 2, {8191, 32767, -16383}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [commands, rx] = make_writer_commands();
    InputCallbackState state;
    // Equal rates keep the samples from being interpolated, so the wanted values show conversion
    // and mixing alone.
    state.resampler = make(32000, 32000);
    state.commands = commands;
    state.paused = std::make_shared<std::atomic<bool>>(false);
    state.stop = std::make_shared<std::atomic<bool>>(false);
    state.writer_error = std::make_shared<ErrorSlot>();
    state.channels = c.channels;
    on_input_samples(state, c.format, c.bytes.data(), c.count);
    WriterCommand cmd;
    ASSERT_EQ(rx.try_recv(cmd), RecvStatus::Item);
    EXPECT_EQ(std::get<SamplesCommand>(cmd).samples, c.want);
  }
}

TEST(InputCallback, EmptyBufferQueuesNothing) {
  auto [commands, rx] = make_writer_commands();
  InputCallbackState state;
  state.resampler = make(48000, 32000);
  state.commands = commands;
  state.paused = std::make_shared<std::atomic<bool>>(false);
  state.stop = std::make_shared<std::atomic<bool>>(false);
  state.writer_error = std::make_shared<ErrorSlot>();
  // A null buffer is allowed with a count of 0, and no command is queued, not even one with an
  // empty sample list.
  on_input_samples(state, audio_input::SampleFormat::F32, nullptr, 0);
  WriterCommand cmd;
  EXPECT_EQ(rx.try_recv(cmd), RecvStatus::Empty);
}

TEST(Presets, EmptyListGivesContractAndTwoFallbacks) {
  EXPECT_EQ(build_format_presets({}),
            (std::vector<FormatPreset>{{32000, 48000}, {48000, 96000}, {44100, 96000}}));
}

TEST(Presets, ExampleListsFromTheEncoderCatalogue) {
  // The pairs 32000/48000 and 48000/96000 are both in the list and among the fixed presets, yet
  // appear once; 22050/64000 is left out.
  EXPECT_EQ(build_format_presets({{48000, 128000}, {44100, 64000}, {32000, 48000}, {22050, 64000}, {48000, 96000}}),
            (std::vector<FormatPreset>{{32000, 48000}, {48000, 128000}, {44100, 64000}, {48000, 96000}, {44100, 96000}}));
  // Here the first three of the four listed pairs stand between the contract preset and the two
  // fallbacks, and 44100/192000 is dropped.
  EXPECT_EQ(build_format_presets({{48000, 128000}, {48000, 192000}, {44100, 128000}, {44100, 192000}}),
            (std::vector<FormatPreset>{
                {32000, 48000}, {48000, 128000}, {48000, 192000}, {44100, 128000}, {48000, 96000}, {44100, 96000}}));
  // Duplicates, low bit rates and other rates after 48000/44100.
  EXPECT_EQ(build_format_presets({{96000, 64000}, {48000, 40000}, {48000, 64000}, {48000, 64000}}),
            (std::vector<FormatPreset>{{32000, 48000}, {48000, 64000}, {96000, 64000}, {48000, 96000}, {44100, 96000}}));
}

TEST(Presets, FormatLabel) {
  EXPECT_EQ(format_label(32000, 48000), "32.0 kHz / 48 kbps");
  EXPECT_EQ(format_label(44100, 96000), "44.1 kHz / 96 kbps");
  // The rate is rounded to one decimal, 22.05 to 22.1, while the bit rate is cut to whole kbps,
  // 64999 to 64.
  EXPECT_EQ(format_label(22050, 64999), "22.1 kHz / 64 kbps");
}

}  // namespace
}  // namespace quor::audio
