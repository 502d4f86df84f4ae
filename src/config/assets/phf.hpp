#pragma once
// Perfect-hash maps over a fixed key set, built when the program is built.
//
// A key's bytes are hashed with 128-bit SipHash-1-3 under the keys (0, map key).
// g is the high half of the first output word, f1 its low half, f2 the low half
// of the second word. The map holds ceil(n / 5) displacement pairs (d1, d2);
// a key uses the pair at g mod (number of pairs) and lives in slot
// (d2 + f1 * d1 + f2) mod n, computed in wrapping 32-bit arithmetic. A lookup
// compares the stored key with the probe byte for byte.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quor::assets {

struct PhfHashes {
  std::uint32_t g = 0;
  std::uint32_t f1 = 0;
  std::uint32_t f2 = 0;
};

struct Displacement {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
};

PhfHashes phf_hash(std::string_view key, std::uint64_t map_key) noexcept;

inline std::uint32_t phf_displace(std::uint32_t f1, std::uint32_t f2, std::uint32_t d1, std::uint32_t d2) noexcept {
  return d2 + f1 * d1 + f2;  // unsigned: wraps modulo 2^32
}

// Slot of a key in a map of n entries; n > 0 and disps non-empty.
inline std::size_t phf_slot(const PhfHashes& h, std::span<const Displacement> disps, std::size_t n) noexcept {
  const Displacement& d = disps[h.g % static_cast<std::uint32_t>(disps.size())];
  return phf_displace(h.f1, h.f2, d.d1, d.d2) % static_cast<std::uint32_t>(n);
}

// Lookup in a map whose entries (in slot order) carry a `path` member.
template <class Entry>
const Entry* phf_find(std::uint64_t map_key, std::span<const Displacement> disps, std::span<const Entry> entries,
                      std::string_view key) noexcept {
  if (entries.empty() || disps.empty()) return nullptr;
  const Entry& e = entries[phf_slot(phf_hash(key, map_key), disps, entries.size())];
  return std::string_view(e.path) == key ? &e : nullptr;
}

// Result of building a map: the chosen map key, the displacement pairs and,
// for every slot, the index of the input key stored there.
struct PhfLayout {
  std::uint64_t map_key = 0;
  std::vector<Displacement> disps;
  std::vector<std::size_t> slot_to_key;
};

// Builds a map for distinct keys. The map key comes from a fixed-seed
// generator, so the same key set always gives the same layout. Fails only for
// duplicate keys (or a key set no tried map key can place).
std::optional<PhfLayout> phf_build(const std::vector<std::string>& keys);

}  // namespace quor::assets
