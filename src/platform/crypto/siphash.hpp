#pragma once
// SipHash with configurable compression/finalisation rounds and 64- or 128-bit
// output. One streaming implementation serves every user: the staged-file
// names (SipHash-1-3, 64 bits, zero key), the embedded asset map (SipHash-1-3,
// 128 bits) and the reference check against SipHash-2-4.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quor::crypto {

struct SipHashParams {
  int c_rounds = 2;  // compression rounds per 8-byte block
  int d_rounds = 4;  // finalisation rounds
};

inline constexpr SipHashParams kSipHash24{2, 4};
inline constexpr SipHashParams kSipHash13{1, 3};

// The two 64-bit words of the 128-bit output, in output order.
struct SipHash128 {
  std::uint64_t h1 = 0;
  std::uint64_t h2 = 0;
  friend bool operator==(const SipHash128&, const SipHash128&) = default;
};

// Streaming hasher: writing "ab" then "c" equals writing "abc".
class SipHasher {
 public:
  // The 128-bit form tweaks the initial state, so the width is fixed up front.
  SipHasher(std::uint64_t k0, std::uint64_t k1, SipHashParams params, bool wide = false) noexcept;

  void write(std::span<const std::uint8_t> bytes) noexcept;
  void write(std::string_view bytes) noexcept;
  void write_u8(std::uint8_t b) noexcept;
  void write_u64_le(std::uint64_t v) noexcept;

  // Both leave the hasher unchanged; finish64 needs wide == false, finish128 wide == true.
  std::uint64_t finish64() const noexcept;
  SipHash128 finish128() const noexcept;

 private:
  struct State {
    std::uint64_t v0, v1, v2, v3;
  };
  void compress(State& s, std::uint64_t m) const noexcept;
  State finalise_block(State s) const noexcept;

  State state_{};
  std::uint64_t tail_ = 0;    // pending bytes, little-endian
  std::size_t ntail_ = 0;     // number of pending bytes (0..7)
  std::uint64_t length_ = 0;  // total bytes written
  SipHashParams params_;
  bool wide_;
};

std::uint64_t siphash64(std::uint64_t k0, std::uint64_t k1, SipHashParams params,
                        std::span<const std::uint8_t> bytes) noexcept;
std::uint64_t siphash64(std::uint64_t k0, std::uint64_t k1, SipHashParams params, std::string_view bytes) noexcept;
SipHash128 siphash128(std::uint64_t k0, std::uint64_t k1, SipHashParams params,
                      std::span<const std::uint8_t> bytes) noexcept;
SipHash128 siphash128(std::uint64_t k0, std::uint64_t k1, SipHashParams params, std::string_view bytes) noexcept;

// Key from 16 bytes: k0 = first 8 bytes little-endian, k1 = last 8.
void siphash_key_from_bytes(std::span<const std::uint8_t, 16> key, std::uint64_t& k0, std::uint64_t& k1) noexcept;

}  // namespace quor::crypto
