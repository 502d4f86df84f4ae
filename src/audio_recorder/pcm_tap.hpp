#pragma once
// The live-transcription tap: while switched on, every block the recorder
// writes is halved to 16 kHz and cut into 3,200-sample pieces (200 ms), each
// sent to the runtime as one "recording-pcm" line.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace quor::audio {

using PcmSink = std::function<void(std::span<const std::int16_t> piece)>;

inline constexpr std::size_t kPcmPieceSamples = 3200;

// Switches the tap on with `sink`, or off with nullptr; empties the buffer.
void install_recording_pcm_tap(std::shared_ptr<const PcmSink> sink);

// Called by the recorder thread with every block of 32 kHz samples it writes.
void feed_recording_pcm_tap(std::span<const std::int16_t> block);

// Where finished lines go: the runtime's line channel, installed at start-up
// (e.g. the runtime bridge's send_runtime_line). The function answers false
// when the channel no longer accepts lines. Without a sink lines are dropped.
void set_runtime_line_sink(std::function<bool(std::string)> sink);

// The sink that the live-transcription command installs.
void send_recording_pcm_line(std::span<const std::int16_t> piece);
std::shared_ptr<const PcmSink> recording_pcm_line_sink();

// {"type":"recording-pcm","seq":N,"data":"<base64>"} followed by LF.
std::string recording_pcm_line(std::uint64_t seq, std::span<const std::int16_t> piece);
std::string base64_encode(std::span<const unsigned char> bytes);

}  // namespace quor::audio
