/*
 * Wraps OpenSSL's SHA-256 and Base64 encoder, and adds a strict Base64 decoder and a hex printer
 * of its own. Text overloads view their characters as bytes without copying and forward to the
 * byte versions. The one-shot sha256 runs the incremental class through its required order:
 * construct, any number of updates, one finish.
 */
#include "platform/crypto/digest.hpp"

#include <openssl/evp.h>

#include <cstdlib>

namespace quor::crypto {

namespace {
std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
}  // namespace

Sha256::Sha256() noexcept : ctx_(EVP_MD_CTX_new()) {
  // Allocation failure of a context is treated like any allocation failure.
  if (ctx_ == nullptr || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr) != 1) std::abort();
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Sha256::update(std::span<const std::uint8_t> bytes) noexcept {
  // An empty span may carry a null data pointer, so it never reaches OpenSSL; the digest is
  // unaffected.
  if (!bytes.empty()) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), bytes.data(), bytes.size());
}

void Sha256::update(std::string_view bytes) noexcept { update(as_bytes(bytes)); }

// Finalising ends the context and nothing here initialises it again, so call this once, after the
// last update.
Sha256Digest Sha256::finish() noexcept {
  Sha256Digest out{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out.data(), &len);
  return out;
}

Sha256Digest sha256(std::span<const std::uint8_t> bytes) noexcept {
  Sha256 h;
  h.update(bytes);
  return h.finish();
}

Sha256Digest sha256(std::string_view bytes) noexcept { return sha256(as_bytes(bytes)); }

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  // Each started group of 3 bytes takes 4 characters: 3 bytes give 4, 4 bytes give 4 * (6 / 3) =
  // 8.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  if (bytes.empty()) return out;
  // EVP_EncodeBlock also writes a terminating NUL after the text; it lands on the string's own
  // terminator. The returned count excludes it.
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string base64_encode(std::string_view bytes) { return base64_encode(as_bytes(bytes)); }

// Turns each group of 4 characters into a 24-bit number and emits 3 bytes minus the padding count.
// "TQ==" gives 19 and 16, so 0x4D0000 and the single byte 0x4D. "TR==" gives 0x4D1000, whose stray
// bits make it fail. Empty text decodes to an empty vector, not to nullopt.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int j = 0; j < 4; ++j) {
      const char c = text[i + j];
      // Padding counts only in the last two places of the final group; an '=' elsewhere falls
      // through to value() and is refused.
      if (c == '=' && last && j >= 2) {
        v[j] = 0;
        ++pad;
        continue;
      }
      if (pad != 0) return std::nullopt;  // data after padding
      v[j] = value(c);
      if (v[j] < 0) return std::nullopt;
    }
    const std::uint32_t triple = (static_cast<std::uint32_t>(v[0]) << 18) | (static_cast<std::uint32_t>(v[1]) << 12) |
                                 (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
    // Non-canonical encodings (stray low bits before the padding) are refused.
    if ((pad == 1 && (triple & 0xff) != 0) || (pad == 2 && (triple & 0xffff) != 0)) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(triple >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(triple >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(triple));
  }
  return out;
}

std::string hex_lower(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xf]);
  }
  return out;
}

}  // namespace quor::crypto
