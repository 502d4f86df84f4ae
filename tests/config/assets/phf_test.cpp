/*
 * Checks the perfect hash map that phf_build lays out and phf_find reads. key_set supplies
 * distinct paths, phf_build turns them into a map key, displacement pairs and a slot-to-key table,
 * and the test puts its rows into that slot order before looking paths up. The slot is also
 * computed by hand from the hash, so a build and a lookup that agree on a different rule still
 * fail.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/assets/phf.hpp"
#include "platform/crypto/siphash.hpp"

namespace {

using namespace quor::assets;

struct Row {
  std::string path;
};

std::vector<std::string> key_set(std::size_t n) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < n; ++i) keys.push_back("/assets/chunk-" + std::to_string(i) + ".js");
  return keys;
}

// Builds maps of several sizes and checks the stored layout against the lookup
// rule computed directly from SipHash-1-3 (128 bits, keys 0 and the map key).
TEST(PerfectHashMap, EveryKeyIsFoundWhereTheRulePutsIt) {
  for (std::size_t n : {1u, 2u, 5u, 6u, 20u, 21u, 137u}) {
    const auto keys = key_set(n);
    const auto layout = phf_build(keys);
    ASSERT_TRUE(layout.has_value()) << n;
    // One displacement pair serves up to five keys, rounded up: n = 5 gives 9 / 5 = 1, n = 6 gives
    // 10 / 5 = 2.
    EXPECT_EQ(layout->disps.size(), (n + 4) / 5) << n;
    ASSERT_EQ(layout->slot_to_key.size(), n);

    std::vector<Row> rows(n);
    // slot_to_key holds indexes into keys, so the rows must be permuted before a slot number can
    // index them.
    for (std::size_t slot = 0; slot < n; ++slot) rows[slot].path = keys[layout->slot_to_key[slot]];

    for (const std::string& key : keys) {
      const auto h = quor::crypto::siphash128(0, layout->map_key, quor::crypto::kSipHash13, key);
      const auto g = static_cast<std::uint32_t>(h.h1 >> 32);
      const auto f1 = static_cast<std::uint32_t>(h.h1);
      const auto f2 = static_cast<std::uint32_t>(h.h2);
      const Displacement d = layout->disps[g % layout->disps.size()];
      // The cast reduces the sum modulo 2^32 before the remainder by n is taken; for an n such as
      // 5, keeping higher bits would give other slots.
      const std::uint32_t slot = static_cast<std::uint32_t>(d.d2 + f1 * d.d1 + f2) % static_cast<std::uint32_t>(n);
      EXPECT_EQ(rows[slot].path, key);
      const Row* found = phf_find<Row>(layout->map_key, layout->disps, rows, key);
      ASSERT_NE(found, nullptr) << key;
      EXPECT_EQ(found->path, key);
    }
    // Keys outside the set land on some slot and fail the byte comparison.
    for (const std::string& other : {std::string("/assets/chunk-0.js "), std::string("/ASSETS/chunk-0.js"),
                                     std::string(""), std::string("/assets/chunk-") + std::to_string(n) + ".js"}) {
      EXPECT_EQ((phf_find<Row>(layout->map_key, layout->disps, rows, other)), nullptr) << other;
    }
  }
}

TEST(PerfectHashMap, EmptyMapFindsNothingAndDuplicatesAreRefused) {
  const auto empty = phf_build({});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->disps.empty());
  EXPECT_EQ((phf_find<Row>(empty->map_key, empty->disps, std::span<const Row>(), "/index.html")), nullptr);

  // Equal keys hash alike under every map key, so no layout can give them separate slots.
  EXPECT_FALSE(phf_build({"/a", "/b", "/a"}).has_value());
}

TEST(PerfectHashMap, LayoutIsReproducible) {
  const auto keys = key_set(20);
  const auto a = phf_build(keys);
  const auto b = phf_build(keys);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->map_key, b->map_key);
  EXPECT_EQ(a->slot_to_key, b->slot_to_key);
}

}  // namespace
