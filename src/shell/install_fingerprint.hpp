#pragma once
// install-fingerprint.json in the application data folder's `quor` folder:
// which build and which executable file the latest start ran from, with the
// fingerprint of the start before it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quor::shell {

// 40 lower-case hex digits naming this build (the source revision it was
// built from), regenerated at every build.
std::string_view build_fingerprint();

// The three forms: "<build>|exe=<path>|len=<size>|modified=<ms>|created=<ms>",
// "<build>|exe=<path>" when the file's metadata cannot be read, and the build
// fingerprint alone when there is no executable path. Times are milliseconds
// since the epoch (0 before it); `created` is the birth time, 0 when the file
// system does not record one.
std::string install_fingerprint_text(std::string_view build, const std::optional<std::filesystem::path>& executable);

// The running executable (/proc/self/exe), nullopt when it cannot be read.
std::optional<std::filesystem::path> running_executable();

// Writes <quor_folder>/install-fingerprint.json (sorted keys, two-space
// indentation, no final newline), carrying the previous file's `fingerprint`
// as `previous_fingerprint`. Returns false when the write failed.
bool write_install_fingerprint(const std::filesystem::path& quor_folder, std::string_view fingerprint,
                               std::string_view build, std::uint64_t now_ms);

}  // namespace quor::shell
