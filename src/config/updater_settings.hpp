#pragma once
// Settings of the updater plugin: where the manifest lives and the key that
// update packages must be signed with.

#include <array>
#include <string_view>

namespace quor::config {

// Both are build settings (QUOR_UPDATER_ENDPOINT, QUOR_UPDATER_PUBKEY).
inline constexpr std::array<std::string_view, 1> kUpdaterEndpoints{QUOR_UPDATER_ENDPOINT};

// Standard Base64 of a minisign public-key file (comment line and key line,
// each ended by a line feed).
inline constexpr std::string_view kUpdaterPubkey = QUOR_UPDATER_PUBKEY;

// The plugin section of the application context, as compact JSON text:
// {"updater":{"endpoints":[...],"pubkey":"..."}} with the keys in that order.
std::string_view plugin_settings_json();

}  // namespace quor::config
