#pragma once
// Obsidian's vault registry (read only) and the two Obsidian commands.
// Registry: $XDG_CONFIG_HOME/obsidian/obsidian.json (XDG_CONFIG_HOME defaults
// to $HOME/.config); the user's home folder must be known as well.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/async/async.hpp"
#include "platform/core/result.hpp"
#include "platform/json/json.hpp"

namespace quor::desktop {
class Desktop;
}

namespace quor::workspace {

inline constexpr std::size_t kObsidianRegistryMaxBytes = 1048576;
inline constexpr std::size_t kObsidianMaxVaults = 128;

struct ObsidianVault {
  std::string id;
  std::string name;
  bool open = false;
  std::string path;
};

struct ObsidianVaultList {
  bool installed = false;
  std::vector<ObsidianVault> vaults;
};

// The registry files to try (one), or "obsidian_config_path_unavailable".
Result<std::vector<std::filesystem::path>> obsidian_config_path();

// One registry entry as parsed, before the entry checks.
struct RegistryEntry {
  std::string id;
  std::string path;
  bool open = false;
};
// Parses the registry text: an object with `vaults`, or an array holding only
// the `vaults` value. A repeated vault id keeps the later entry (in the place
// of the first). Errors: "obsidian_vault_registry_invalid",
// "obsidian_vault_registry_too_large".
Result<std::vector<RegistryEntry>> parse_obsidian_registry(std::string_view text);

// 1 to 64 ASCII letters, digits, '_' or '-'.
bool is_valid_vault_id(std::string_view id);

// Reads, checks, sorts and de-duplicates.
Result<ObsidianVaultList> read_obsidian_vaults(const std::vector<std::filesystem::path>& files);

// Open rows first, then by lower-cased name (bytes), then by id; then drops a
// row whose path equals an earlier row's path (compared exactly: the file
// system is case-sensitive).
void sort_and_dedup_vaults(std::vector<ObsidianVault>& rows);

json::Json vault_list_json(const ObsidianVaultList& list);

// "obsidian://open?vault=<id>" or "obsidian_vault_id_invalid".
Result<std::string> obsidian_vault_url(std::string_view vault_id);
inline constexpr std::string_view kObsidianChooserUrl = "obsidian://choose-vault";

// Command bodies (blocking: run them on the blocking pool).
Result<json::Json> obsidian_vaults();
Result<json::Json> open_obsidian(const std::optional<std::string>& vault_id, desktop::Desktop& desktop);

// The same on the blocking pool, for the asynchronous command handlers.
async::Task<Result<json::Json>> obsidian_vaults_task();
async::Task<Result<json::Json>> open_obsidian_task(std::optional<std::string> vault_id, desktop::Desktop& desktop);

}  // namespace quor::workspace
