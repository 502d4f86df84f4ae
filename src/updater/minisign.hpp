#pragma once
// minisign public keys and signatures, verified with libsodium's Ed25519.
//
// Public-key file:  "untrusted comment: ...\n" + Base64("Ed" + key id(8) + key(32)) + "\n"
// Signature file:   "untrusted comment: ...\n"
//                   Base64(alg(2) + key id(8) + signature(64)) + "\n"
//                   "trusted comment: <text>\n"
//                   Base64(global signature(64)) + "\n"
// alg "ED": the signature covers BLAKE2b-512 of the file; "Ed" (legacy): the
// file itself. The global signature covers signature(64) + <text>.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/core/result.hpp"

namespace quor::updater {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = true;  // "ED"
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// From the text of a public-key file, or from its key line alone.
Result<MinisignPublicKey> parse_public_key_file(std::string_view text);
// From the configured form: standard Base64 of the whole public-key file.
Result<MinisignPublicKey> parse_configured_public_key(std::string_view base64_file);

Result<MinisignSignature> parse_signature_file(std::string_view text);
// The manifest's form: standard Base64 of the whole .minisig file.
Result<MinisignSignature> parse_manifest_signature(std::string_view base64_file);

// Every failure answers a text beginning "signature verification failed".
Status verify_minisign(std::string_view data, const MinisignSignature& sig, const MinisignPublicKey& key);
// Streams the file (prehashed signatures need no copy of it in memory).
Status verify_minisign_file(const std::filesystem::path& file, const MinisignSignature& sig,
                            const MinisignPublicKey& key);

}  // namespace quor::updater
