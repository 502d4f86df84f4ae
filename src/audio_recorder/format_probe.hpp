#pragma once
// The recording format self-check: every writer preset is tried on a
// throw-away probe file in a private temporary folder; no microphone is
// opened and nothing is encoded.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio_recorder/capture/m4a_writer.hpp"
#include "platform/json/json.hpp"

namespace quor::audio {

struct ProbeCandidate {
  std::optional<std::string> error;
  std::uint32_t rate = 0;
  std::uint32_t bit_rate = 0;
  bool usable = false;
};

struct ProbeResult {
  std::vector<ProbeCandidate> candidates;
  std::optional<std::string> probe_error;
};

struct FormatCandidate {
  std::uint32_t rate = 0;
  std::uint32_t bit_rate = 0;
  std::string label;
  bool usable = false;
};

struct AudioCapabilityReport {
  std::string contract_format;
  std::string effective_format;
  bool contract_usable = false;
  bool recording_usable = false;
  bool probe_failed = false;
  std::vector<FormatCandidate> candidates;
  std::string summary;
};

struct ProbeDeps {
  std::function<Result<std::vector<std::pair<std::uint32_t, std::uint32_t>>>()> list_formats;
  CreateWriterFn create_writer;
  std::filesystem::path temp_root;  // where the private probe folder is made
};

ProbeDeps default_probe_deps();
// Process-wide, first value 1; each probe file takes one value.
std::atomic<std::uint64_t>& capability_probe_counter();

ProbeResult probe_recording_formats();
ProbeResult probe_recording_formats_with(const ProbeDeps& deps);
AudioCapabilityReport summarize_format_probe(const ProbeResult& result);
AudioCapabilityReport probe_failed_report();
json::OrderedJson capability_report_json(const AudioCapabilityReport& report);

}  // namespace quor::audio
