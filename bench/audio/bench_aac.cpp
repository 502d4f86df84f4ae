// Encoding cost of the recorder's M4A writer against the ffmpeg command-line
// encoder on the same samples: CPU seconds per minute of audio.
//
//   quor_bench_aac [MINUTES]      (default 5)

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "audio_recorder/capture/m4a_writer.hpp"

namespace {

double cpu_seconds(const rusage& r) {
  // Seconds and microseconds are added up separately: 1 s 900000 us of user time plus 0 s 300000
  // us of system time gives 1 + 1.2 = 2.2 s.
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

double self_cpu() {
  rusage r{};
  // Counts all threads of this process but no child processes, so the ffmpeg run cannot leak into
  // the writer's figure.
  getrusage(RUSAGE_SELF, &r);
  return cpu_seconds(r);
}

}  // namespace

int main(int argc, char** argv) {
  const int minutes = argc > 1 ? std::atoi(argv[1]) : 5;
  // Mono at 32000 samples a second; the default 5 minutes make 9,600,000. The cast comes first so
  // that the product is not computed in int.
  const std::size_t total = static_cast<std::size_t>(minutes) * 60 * 32000;
  // Speech-like test signal: two tones with a slow envelope and some noise.
  std::vector<std::int16_t> samples(total);
  // A fixed seed, so that repeated runs encode the same noise.
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 600.0);
  for (std::size_t i = 0; i < total; ++i) {
    double t = static_cast<double>(i) / 32000.0;
    double env = 0.5 + 0.5 * std::sin(2 * M_PI * 0.7 * t);
    double v = env * (7000 * std::sin(2 * M_PI * 220 * t) + 3000 * std::sin(2 * M_PI * 1330 * t)) + noise(rng);
    // Converting an out-of-range double to int16 is undefined. The tones stay within 10000, so
    // only extreme noise could get there.
    samples[i] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
  }

  char dir_pattern[] = "/tmp/quor-bench-aac-XXXXXX";
  if (mkdtemp(dir_pattern) == nullptr) return 1;
  std::filesystem::path dir(dir_pattern);
  std::filesystem::path ours = dir / "ours.m4a", raw = dir / "in.raw", theirs = dir / "theirs.m4a";

  // Ours: the recorder's writer, fed in 40 ms chunks as the capture callback does.
  int fd = ::open(ours.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  // The span runs from opening the writer to finish(), so set-up and closing costs count as well.
  double before = self_cpu();
  auto writer = quor::audio::open_recording_writer(fd);
  if (!writer) {
    std::fprintf(stderr, "%s\n", writer.error().c_str());
    return 1;
  }
  for (std::size_t i = 0; i < total; i += 1280) {
    std::size_t n = std::min<std::size_t>(1280, total - i);
    if (!(*writer)->write(std::span<const std::int16_t>(samples.data() + i, n)).ok()) return 1;
  }
  if (!(*writer)->finish().ok()) return 1;
  double ours_cpu = self_cpu() - before;
  ::close(fd);

  // Theirs: the same samples through the ffmpeg command-line encoder.
  {
    FILE* f = std::fopen(raw.c_str(), "wb");
    std::fwrite(samples.data(), 2, samples.size(), f);
    // Closed before the fork, so that ffmpeg finds the complete file and the child inherits no
    // unwritten buffer.
    std::fclose(f);
  }
  pid_t pid = fork();
  if (pid == 0) {
    execlp("ffmpeg", "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "s16le", "-ar", "32000", "-ac", "1", "-i",
           raw.c_str(), "-c:a", "aac", "-b:a", "48k", "-f", "ipod", theirs.c_str(), static_cast<char*>(nullptr));
    // Reached only if exec failed. _exit skips the parent's inherited stdio buffers and exit
    // handlers, and 127 makes theirs_ok false.
    _exit(127);
  }
  int status = 0;
  rusage child{};
  // wait4 reports the usage of this one child, which includes ffmpeg's start-up and file access.
  wait4(pid, &status, 0, &child);
  double theirs_cpu = cpu_seconds(child);
  bool theirs_ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;

  // A ratio below 1 means the writer used less CPU: 1.5 s against 3.0 s prints 0.500. If ffmpeg
  // failed, the line is still printed, with ffmpeg_bytes 0 and ffmpeg_ok false.
  std::printf(
      "{\"bench\":\"aac_encode\",\"minutes\":%d,\"ours_cpu_s_per_min\":%.4f,\"ffmpeg_cli_cpu_s_per_min\":%.4f,"
      "\"ratio\":%.3f,\"ours_bytes\":%ju,\"ffmpeg_bytes\":%ju,\"ffmpeg_ok\":%s}\n",
      minutes, ours_cpu / minutes, theirs_cpu / minutes, theirs_cpu > 0 ? ours_cpu / theirs_cpu : 0.0,
      static_cast<std::uintmax_t>(std::filesystem::file_size(ours)),
      theirs_ok ? static_cast<std::uintmax_t>(std::filesystem::file_size(theirs)) : 0,
      theirs_ok ? "true" : "false");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return theirs_ok ? 0 : 1;
}
