/*
 * Carries recorded samples to the runtime: feed_recording_pcm_tap thins and buffers each block and
 * hands full pieces to the installed sink. The sink from recording_pcm_line_sink numbers a piece,
 * encodes it as a JSON line and passes it to the line channel. Tap sink and channel are set
 * separately, and with this sink a piece gets through only when both are present. Sinks run
 * outside the tap's lock.
 */
#include "audio_recorder/pcm_tap.hpp"

#include <atomic>
#include <exception>
#include <vector>

#include "audio_recorder/capture/sync.hpp"
#include "platform/core/shared_cell.hpp"

namespace quor::audio {
namespace {

struct Tap {
  PoisonMutex mu;
  std::shared_ptr<const PcmSink> sink;
  std::vector<std::int16_t> buffer;
};

Tap& tap() {
  static Tap t;
  return t;
}

std::atomic<std::uint64_t> g_line_counter{0};

constinit SharedCell<std::function<bool(std::string)>> g_line_sink;

}  // namespace

void install_recording_pcm_tap(std::shared_ptr<const PcmSink> sink) {
  // Declared outside the locked block so that the replaced sink is released after the lock, not
  // under it.
  std::shared_ptr<const PcmSink> old;
  {
    auto guard = tap().mu.lock();
    if (guard.poisoned()) return;
    old = std::move(tap().sink);
    tap().sink = std::move(sink);
    tap().buffer.clear();
  }
}

void feed_recording_pcm_tap(std::span<const std::int16_t> block) {
  if (block.empty()) return;
  std::shared_ptr<const PcmSink> sink;
  std::vector<std::vector<std::int16_t>> pieces;
  {
    auto guard = tap().mu.lock();
    if (guard.poisoned() || !tap().sink) return;
    // This copy keeps the sink alive if install_recording_pcm_tap swaps it out before the pieces
    // are sent.
    sink = tap().sink;
    auto& buf = tap().buffer;
    // Counting restarts with each block: samples 0, 2, 4 and so on stay, so a block of 1,024 adds
    // 512.
    for (std::size_t i = 0; i < block.size(); i += 2) buf.push_back(block[i]);
    std::size_t cut = 0;
    // 7,000 buffered samples give two pieces and cut = 6,400; the last 600 wait for the next
    // block.
    while (buf.size() - cut >= kPcmPieceSamples) {
      pieces.emplace_back(buf.begin() + static_cast<std::ptrdiff_t>(cut),
                          buf.begin() + static_cast<std::ptrdiff_t>(cut + kPcmPieceSamples));
      cut += kPcmPieceSamples;
    }
    buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(cut));
  }
  for (const auto& piece : pieces) {
    try {
      (*sink)(piece);
    } catch (...) {
      // A failing sink loses the piece; the recording goes on.
    }
  }
}

void set_runtime_line_sink(std::function<bool(std::string)> sink) {
  g_line_sink.set(share_callback(std::move(sink)));
}

std::string base64_encode(std::span<const unsigned char> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  // One byte left gives two characters and "==", two bytes give three and "=": the single byte
  // 0x4D becomes TQ==.
  if (rest > 0) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string recording_pcm_line(std::uint64_t seq, std::span<const std::int16_t> piece) {
  std::vector<unsigned char> bytes;
  bytes.reserve(piece.size() * 2);
  for (std::int16_t s : piece) {
    // Low byte first: -2 is 0xFFFE and goes out as FE, FF.
    auto u = static_cast<std::uint16_t>(s);
    bytes.push_back(static_cast<unsigned char>(u & 0xff));
    bytes.push_back(static_cast<unsigned char>(u >> 8));
  }
  std::string line = R"({"type":"recording-pcm","seq":)";
  line += std::to_string(seq);
  line += R"(,"data":")";
  line += base64_encode(bytes);
  line += "\"}\n";
  return line;
}

void send_recording_pcm_line(std::span<const std::int16_t> piece) {
  // Numbers start at 1 and are taken before the sink is looked up, so a dropped line leaves a gap.
  std::uint64_t seq = g_line_counter.fetch_add(1) + 1;
  const auto sink = g_line_sink.get();
  std::string line = recording_pcm_line(seq, piece);
  if (sink) (void)(*sink)(std::move(line));
}

std::shared_ptr<const PcmSink> recording_pcm_line_sink() {
  return std::make_shared<const PcmSink>([](std::span<const std::int16_t> piece) { send_recording_pcm_line(piece); });
}

}  // namespace quor::audio
