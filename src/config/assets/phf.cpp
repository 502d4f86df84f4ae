/*
 * Searches for a layout in which n keys fill exactly n slots, so a lookup needs a single probe.
 * phf_build turns down repeated keys, then hands candidate map keys to try_layout until one
 * attempt places each bucket. phf_hash feeds both this search and phf_find, so changing it makes
 * layouts built earlier unusable.
 */
#include "config/assets/phf.hpp"

#include <algorithm>
#include <set>

#include "platform/crypto/siphash.hpp"

namespace quor::assets {

PhfHashes phf_hash(std::string_view key, std::uint64_t map_key) noexcept {
  const crypto::SipHash128 h = crypto::siphash128(0, map_key, crypto::kSipHash13, key);
  PhfHashes out;
  out.g = static_cast<std::uint32_t>(h.h1 >> 32);
  out.f1 = static_cast<std::uint32_t>(h.h1);
  out.f2 = static_cast<std::uint32_t>(h.h2);
  return out;
}

namespace {

// splitmix64: a small deterministic source of candidate map keys.
std::uint64_t next_candidate(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::optional<PhfLayout> try_layout(const std::vector<std::string>& keys, std::uint64_t map_key) {
  const std::size_t n = keys.size();
  // Rounds up: 11 keys give (11 + 4) / 5 = 3 buckets, and a single key still gets one.
  const std::size_t nbuckets = (n + 4) / 5;

  std::vector<PhfHashes> hashes;
  hashes.reserve(n);
  for (const std::string& k : keys) hashes.push_back(phf_hash(k, map_key));

  struct Bucket {
    std::size_t index;
    std::vector<std::size_t> keys;
  };
  std::vector<Bucket> buckets(nbuckets);
  for (std::size_t i = 0; i < nbuckets; ++i) buckets[i].index = i;
  for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].g % static_cast<std::uint32_t>(nbuckets)].keys.push_back(i);
  // Place the crowded buckets first while the table is still empty.
  std::stable_sort(buckets.begin(), buckets.end(),
                   [](const Bucket& a, const Bucket& b) { return a.keys.size() > b.keys.size(); });

  constexpr std::size_t kFree = static_cast<std::size_t>(-1);
  std::vector<std::size_t> slots(n, kFree);
  std::vector<std::uint64_t> tried(n, 0);  // generation that last claimed a slot in a trial
  // Raised before each trial, so the initial zeros in `tried` match no trial and a failed trial
  // needs no clean-up.
  std::uint64_t generation = 0;
  std::vector<Displacement> disps(nbuckets);
  std::vector<std::size_t> placed;

  for (const Bucket& bucket : buckets) {
    bool done = false;
    // One pair moves all keys of a bucket. With f1 = 7, f2 = 3 and n = 5, the pair (1, 2) gives 2
    // + 7 * 1 + 3 = 12, so slot 2.
    for (std::uint32_t d1 = 0; d1 < n && !done; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !done; ++d2) {
        ++generation;
        placed.clear();
        bool fits = true;
        for (std::size_t k : bucket.keys) {
          const std::size_t slot = phf_displace(hashes[k].f1, hashes[k].f2, d1, d2) % static_cast<std::uint32_t>(n);
          if (slots[slot] != kFree || tried[slot] == generation) {
            fits = false;
            break;
          }
          tried[slot] = generation;
          placed.push_back(slot);
        }
        if (!fits) continue;
        // Slots are claimed only once the whole bucket fits; a rejected pair leaves `slots`
        // untouched.
        for (std::size_t j = 0; j < bucket.keys.size(); ++j) slots[placed[j]] = bucket.keys[j];
        // Sorting moved the buckets, so the saved index puts the pair where phf_slot looks it up.
        disps[bucket.index] = Displacement{d1, d2};
        done = true;
      }
    }
    if (!done) return std::nullopt;
  }
  return PhfLayout{map_key, std::move(disps), std::move(slots)};
}

}  // namespace

std::optional<PhfLayout> phf_build(const std::vector<std::string>& keys) {
  if (std::set<std::string>(keys.begin(), keys.end()).size() != keys.size()) return std::nullopt;
  std::uint64_t state = 0x51a7c0de5eedULL;
  if (keys.empty()) return PhfLayout{next_candidate(state), {}, {}};
  // A new map key changes the hashes, so a set that failed under one candidate may fit under the
  // next.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (auto layout = try_layout(keys, next_candidate(state))) return layout;
  }
  return std::nullopt;
}

}  // namespace quor::assets
