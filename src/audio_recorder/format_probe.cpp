/*
 * Finds out which presets this machine can record with, in three stages:
 * probe_recording_formats_with tries to create a writer for one preset after another,
 * summarize_format_probe turns the tries into a report with user-facing texts, and
 * capability_report_json serialises it. A preset that is merely refused is marked unusable and the
 * run goes on. A failure of the folder, the format listing, the file or the container sets
 * probe_error, and the summary then drops the tries and reports an unfinished check.
 */
#include "audio_recorder/format_probe.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include "audio_recorder/recording_files.hpp"
#include "platform/text/text.hpp"

namespace quor::audio {
namespace {

// Result of a run that ended before any preset was tried: its one candidate, the contract preset,
// carries the text, and probe_error makes summarize_format_probe report an unfinished check.
ProbeResult failed_start(const std::string& e) {
  ProbeResult r;
  r.candidates.push_back({e, kContractPreset.rate, kContractPreset.bit_rate, false});
  r.probe_error = e;
  return r;
}

}  // namespace

std::atomic<std::uint64_t>& capability_probe_counter() {
  static std::atomic<std::uint64_t> counter{1};
  return counter;
}

ProbeDeps default_probe_deps() {
  ProbeDeps deps;
  deps.list_formats = list_aac_encoder_formats;
  deps.create_writer = create_m4a_writer;
  std::error_code ec;
  // The error_code overload reports a missing temporary folder without throwing.
  deps.temp_root = std::filesystem::temp_directory_path(ec);
  if (ec) deps.temp_root = "/tmp";
  return deps;
}

ProbeResult probe_recording_formats() { return probe_recording_formats_with(default_probe_deps()); }

ProbeResult probe_recording_formats_with(const ProbeDeps& deps) {
  // A private folder (0700) keeps the probe names out of reach of other users.
  std::string pattern = (deps.temp_root / "quor-audio-probe-XXXXXX").native();
  // mkdtemp overwrites the six X's in place, so pattern names the real folder only after this
  // call.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return failed_start("Could not create the recording capability probe folder: " + text::os_error_text(errno));
  }
  const std::filesystem::path folder(pattern);

  auto listed = deps.list_formats();
  if (!listed) {
    (void)::rmdir(folder.c_str());
    return failed_start(listed.error());
  }

  ProbeResult result;
  for (const FormatPreset& preset : build_format_presets(*listed)) {
    std::uint64_t n = capability_probe_counter().fetch_add(1);
    std::filesystem::path path = folder / (".quor-audio-probe-" + std::to_string(::getpid()) + "-" +
                                           std::to_string(n) + "-" + std::to_string(preset.rate) + "-" +
                                           std::to_string(preset.bit_rate) + ".m4a");
    std::optional<CreateError> failure;
    // O_EXCL and O_NOFOLLOW make the open fail on a name that already exists, a link included, so
    // a probe never writes into a file it did not create.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      failure = CreateError{CreateFailure::WriterFailed, "Could not create the M4A container: " + text::os_error_text(errno)};
    } else {
      CreateResult created = deps.create_writer(fd, preset);
      created.writer.reset();  // released at once, never finalized
      ::close(fd);
      failure = created.error;
      // A file that cannot be removed outweighs a successful create: the preset turns into
      // WriterFailed and the loop ends. ENOENT counts as removed.
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        failure = CreateError{CreateFailure::WriterFailed,
                              "Could not clean up the recording capability probe file: " + text::os_error_text(errno)};
      }
    }
    if (!failure) {
      result.candidates.push_back({std::nullopt, preset.rate, preset.bit_rate, true});
      continue;
    }
    result.candidates.push_back({failure->text, preset.rate, preset.bit_rate, false});
    // WriterFailed is held against the run, not the preset, so later presets are not tried;
    // another kind only marks this preset unusable.
    if (failure->kind == CreateFailure::WriterFailed) {
      result.probe_error = failure->text;
      break;
    }
  }
  (void)::rmdir(folder.c_str());
  return result;
}

AudioCapabilityReport probe_failed_report() {
  AudioCapabilityReport r;
  r.contract_format = format_label(kContractPreset.rate, kContractPreset.bit_rate);
  r.effective_format = "自检未完成";
  r.probe_failed = true;
  r.summary = "本次没能完成录音档位自检。这不代表本机不能录音，请直接试录一段；如录音失败，请把提示文字反馈给我们。";
  return r;
}

AudioCapabilityReport summarize_format_probe(const ProbeResult& result) {
  if (result.probe_error) return probe_failed_report();
  AudioCapabilityReport r;
  r.contract_format = format_label(kContractPreset.rate, kContractPreset.bit_rate);
  for (const auto& c : result.candidates) {
    if (c.usable && c.rate == kContractPreset.rate && c.bit_rate == kContractPreset.bit_rate) r.contract_usable = true;
  }
  // Candidates keep the order of build_format_presets and the first usable one becomes the
  // effective format: with the results no, yes, yes the second is named. Without candidates the
  // pointer stays null and the report says recording is unavailable.
  const ProbeCandidate* first = nullptr;
  for (const auto& c : result.candidates) {
    if (c.usable) {
      first = &c;
      break;
    }
  }
  if (first != nullptr) {
    r.effective_format = format_label(first->rate, first->bit_rate);
    r.recording_usable = true;
    r.summary = r.contract_usable ? "本机可录音（默认格式 " + r.contract_format + "）。"
                                  : "本机可录音（录音会自动使用 " + r.effective_format + "）。";
  } else {
    r.effective_format = "无可用档位";
    r.summary = "本机没有任何可用的录音档位（默认 " + r.contract_format +
                " 也不可用），内置麦克风录音无法使用，请改用「上传录音」。";
  }
  for (const auto& c : result.candidates) {
    r.candidates.push_back({c.rate, c.bit_rate, format_label(c.rate, c.bit_rate), c.usable});
  }
  r.probe_failed = false;
  return r;
}

json::OrderedJson capability_report_json(const AudioCapabilityReport& report) {
  // Created as an array so that a report without candidates gives [] and not null.
  json::OrderedJson candidates = json::OrderedJson::array();
  for (const auto& c : report.candidates) {
    json::OrderedJson j = json::OrderedJson::object();
    j["rate"] = c.rate;
    j["bit_rate"] = c.bit_rate;
    j["label"] = c.label;
    j["usable"] = c.usable;
    candidates.push_back(std::move(j));
  }
  json::OrderedJson j = json::OrderedJson::object();
  j["contract_format"] = report.contract_format;
  j["effective_format"] = report.effective_format;
  j["contract_usable"] = report.contract_usable;
  j["recording_usable"] = report.recording_usable;
  j["probe_failed"] = report.probe_failed;
  j["candidates"] = std::move(candidates);
  j["summary"] = report.summary;
  return j;
}

}  // namespace quor::audio
