#pragma once
// SHA-256 and standard Base64 (RFC 4648, with padding), on OpenSSL.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quor::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> bytes) noexcept;
Sha256Digest sha256(std::string_view bytes) noexcept;

// Incremental form for data that arrives in pieces.
class Sha256 {
 public:
  Sha256() noexcept;
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::span<const std::uint8_t> bytes) noexcept;
  void update(std::string_view bytes) noexcept;
  Sha256Digest finish() noexcept;

 private:
  void* ctx_;  // EVP_MD_CTX*
};

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);
// Strict: standard alphabet, padding required, no white space.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// Lower-case hexadecimal, two digits per byte.
std::string hex_lower(std::span<const std::uint8_t> bytes);

}  // namespace quor::crypto
