/*
 * Computes SipHash over data fed in pieces of any size. The constructor mixes the key into four
 * state words, write() compresses whole 8-byte blocks and parks up to 7 leftover bytes in tail_,
 * and the finish methods close a copy of the state. The free functions run that sequence once over
 * a single buffer, choosing the wide flag that matches their output size.
 */
#include "platform/crypto/siphash.hpp"

#include <bit>

namespace quor::crypto {
namespace {

// Assembles the word from the highest byte down, so the result depends neither on host byte order
// nor on the alignment of p. Bytes 01 02 followed by six zeros give 0x0201.
inline std::uint64_t load_le64(const std::uint8_t* p) noexcept {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) noexcept {
  v0 += v1;
  v1 = std::rotl(v1, 13);
  v1 ^= v0;
  v0 = std::rotl(v0, 32);
  v2 += v3;
  v3 = std::rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = std::rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = std::rotl(v1, 17);
  v1 ^= v2;
  v2 = std::rotl(v2, 32);
}

}  // namespace

SipHasher::SipHasher(std::uint64_t k0, std::uint64_t k1, SipHashParams params, bool wide) noexcept
    : params_(params), wide_(wide) {
  // SipHash's published starting constants; changing one changes every hash.
  state_.v0 = k0 ^ 0x736f6d6570736575ULL;
  state_.v1 = k1 ^ 0x646f72616e646f6dULL;
  state_.v2 = k0 ^ 0x6c7967656e657261ULL;
  state_.v3 = k1 ^ 0x7465646279746573ULL;
  if (wide_) state_.v1 ^= 0xee;
}

void SipHasher::compress(State& s, std::uint64_t m) const noexcept {
  // The block enters v3 before the rounds and v0 after them; both steps are part of the algorithm.
  s.v3 ^= m;
  for (int i = 0; i < params_.c_rounds; ++i) sip_round(s.v0, s.v1, s.v2, s.v3);
  s.v0 ^= m;
}

void SipHasher::write(std::span<const std::uint8_t> bytes) noexcept {
  length_ += bytes.size();
  std::size_t i = 0;
  // Fill the pending partial block first.
  while (ntail_ != 0 && i < bytes.size()) {
    // Byte number ntail_ goes to its little-endian place: with 3 bytes pending, the next is
    // shifted by 24 bits.
    tail_ |= static_cast<std::uint64_t>(bytes[i++]) << (8 * ntail_);
    if (++ntail_ == 8) {
      compress(state_, tail_);
      tail_ = 0;
      ntail_ = 0;
    }
  }
  // Here either no bytes are pending or the input is used up, so whole blocks can be read straight
  // from the input. At most 7 bytes then remain for tail_.
  for (; i + 8 <= bytes.size(); i += 8) compress(state_, load_le64(bytes.data() + i));
  for (; i < bytes.size(); ++i) tail_ |= static_cast<std::uint64_t>(bytes[i]) << (8 * ntail_++);
}

void SipHasher::write(std::string_view bytes) noexcept {
  write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void SipHasher::write_u8(std::uint8_t b) noexcept { write(std::span<const std::uint8_t>(&b, 1)); }

void SipHasher::write_u64_le(std::uint64_t v) noexcept {
  std::uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  write(std::span<const std::uint8_t>(b, 8));
}

// Takes the state by value, which lets the finish methods be const. The last block holds the low
// byte of the total length on top and the pending bytes below; 7 pending bytes fill 56 bits, so
// they cannot overlap. After "abc" it is 0x0300000000636261.
SipHasher::State SipHasher::finalise_block(State s) const noexcept {
  const std::uint64_t last = ((length_ & 0xff) << 56) | tail_;
  compress(s, last);
  s.v2 ^= wide_ ? 0xee : 0xff;
  for (int i = 0; i < params_.d_rounds; ++i) sip_round(s.v0, s.v1, s.v2, s.v3);
  return s;
}

std::uint64_t SipHasher::finish64() const noexcept {
  const State s = finalise_block(state_);
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

SipHash128 SipHasher::finish128() const noexcept {
  State s = finalise_block(state_);
  SipHash128 out;
  out.h1 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  // The second word comes from the same state after another tweak and d_rounds more rounds, so h1
  // must be taken first.
  s.v1 ^= 0xdd;
  for (int i = 0; i < params_.d_rounds; ++i) sip_round(s.v0, s.v1, s.v2, s.v3);
  out.h2 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  return out;
}

std::uint64_t siphash64(std::uint64_t k0, std::uint64_t k1, SipHashParams params,
                        std::span<const std::uint8_t> bytes) noexcept {
  SipHasher h(k0, k1, params, false);
  h.write(bytes);
  return h.finish64();
}

std::uint64_t siphash64(std::uint64_t k0, std::uint64_t k1, SipHashParams params, std::string_view bytes) noexcept {
  SipHasher h(k0, k1, params, false);
  h.write(bytes);
  return h.finish64();
}

SipHash128 siphash128(std::uint64_t k0, std::uint64_t k1, SipHashParams params,
                      std::span<const std::uint8_t> bytes) noexcept {
  SipHasher h(k0, k1, params, true);
  h.write(bytes);
  return h.finish128();
}

SipHash128 siphash128(std::uint64_t k0, std::uint64_t k1, SipHashParams params, std::string_view bytes) noexcept {
  SipHasher h(k0, k1, params, true);
  h.write(bytes);
  return h.finish128();
}

void siphash_key_from_bytes(std::span<const std::uint8_t, 16> key, std::uint64_t& k0, std::uint64_t& k1) noexcept {
  k0 = load_le64(key.data());
  k1 = load_le64(key.data() + 8);
}

}  // namespace quor::crypto
