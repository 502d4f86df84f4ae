/*
 * Checks the hashing and encoding helpers against fixed answers and, for SipHash, against OpenSSL
 * as a second implementation. Both sides start from the same key bytes, and le_bytes turns the
 * hash words into the byte order that OpenSSL writes, so results compare as plain vectors. Further
 * tests split the input over several writes and expect the one-shot result, since callers may feed
 * data in pieces.
 */
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/crypto/digest.hpp"
#include "platform/crypto/siphash.hpp"

namespace {

using namespace quor::crypto;

// SipHash-2-4 reference vectors: key 00 01 .. 0f, message 00 01 .. (i-1).
constexpr std::uint64_t kSip24Vectors[64] = {
    0x726fdb47dd0e0e31, 0x74f839c593dc67fd, 0x0d6c8009d9a94f5a, 0x85676696d7fb7e2d, 0xcf2794e0277187b7,
    0x18765564cd99a68d, 0xcbc9466e58fee3ce, 0xab0200f58b01d137, 0x93f5f5799a932462, 0x9e0082df0ba9e4b0,
    0x7a5dbbc594ddb9f3, 0xf4b32f46226bada7, 0x751e8fbc860ee5fb, 0x14ea5627c0843d90, 0xf723ca908e7af2ee,
    0xa129ca6149be45e5, 0x3f2acc7f57c29bdb, 0x699ae9f52cbe4794, 0x4bc1b3f0968dd39c, 0xbb6dc91da77961bd,
    0xbed65cf21aa2ee98, 0xd0f2cbb02e3b67c7, 0x93536795e3a33e88, 0xa80c038ccd5ccec8, 0xb8ad50c6f649af94,
    0xbce192de8a85b8ea, 0x17d835b85bbb15f3, 0x2f2e6163076bcfad, 0xde4daaaca71dc9a5, 0xa6a2506687956571,
    0xad87a3535c49ef28, 0x32d892fad841c342, 0x7127512f72f27cce, 0xa7f32346f95978e3, 0x12e0b01abb051238,
    0x15e034d40fa197ae, 0x314dffbe0815a3b4, 0x027990f029623981, 0xcadcd4e59ef40c4d, 0x9abfd8766a33735c,
    0x0e3ea96b5304a7d0, 0xad0c42d6fc585992, 0x187306c89bc215a9, 0xd4a60abcf3792b95, 0xf935451de4f21df2,
    0xa9538f0419755787, 0xdb9acddff56ca510, 0xd06c98cd5c0975eb, 0xe612a3cb9ecba951, 0xc766e62cfcadaf96,
    0xee64435a9752fe72, 0xa192d576b245165a, 0x0a8787bf8ecb74b2, 0x81b3e73d20b49b6f, 0x7fa8220ba3b2ecea,
    0x245731c13ca42499, 0xb78dbfaf3a8d83bd, 0xea1ad565322a1a0b, 0x60e61c23a3795013, 0x6606d7e446282b93,
    0x6ca4ecb15c5f91e1, 0x9f626da15c9625f3, 0xe51b38608ef25f57, 0x958a324ceb064572,
};

// Gives 00, 01, 02 and so on, or an empty vector for n = 0. The longest message used here is 63
// bytes, so the values never wrap.
std::vector<std::uint8_t> counting_bytes(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i);
  return v;
}

std::uint8_t kKeyBytes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// The OpenSSL side takes the raw key bytes, so a mistake in this conversion to two words would
// also show up as a mismatch.
void reference_key(std::uint64_t& k0, std::uint64_t& k1) {
  siphash_key_from_bytes(std::span<const std::uint8_t, 16>(kKeyBytes), k0, k1);
}

// OpenSSL's SipHash MAC as an independent oracle; its output is the
// little-endian bytes of the output words.
std::vector<std::uint8_t> openssl_siphash(const std::uint8_t key[16], SipHashParams p, std::size_t out_len,
                                          const std::vector<std::uint8_t>& msg) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  unsigned int c = static_cast<unsigned int>(p.c_rounds);
  unsigned int d = static_cast<unsigned int>(p.d_rounds);
  size_t size = out_len;
  // The parameters hold pointers to size, c and d, so those locals must stay alive until
  // EVP_MAC_init has read them.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size),
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c),
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d),
      OSSL_PARAM_construct_end(),
  };
  std::vector<std::uint8_t> out(out_len);
  size_t written = 0;
  // The outcome is stored rather than returned at once, so that the context and the MAC are freed
  // on failure too.
  const bool ok = EVP_MAC_init(ctx, key, 16, params) == 1 && EVP_MAC_update(ctx, msg.data(), msg.size()) == 1 &&
                  EVP_MAC_final(ctx, out.data(), &written, out.size()) == 1;
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  // The expected side has 8 or 16 bytes, so an empty vector makes the comparison fail instead of
  // hiding an OpenSSL error.
  if (!ok || written != out_len) return {};
  return out;
}

// Writes each word with its lowest byte first, in the order given: 0x0102 becomes 02 01 followed
// by six zero bytes.
std::vector<std::uint8_t> le_bytes(std::initializer_list<std::uint64_t> words) {
  std::vector<std::uint8_t> out;
  for (std::uint64_t w : words)
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  return out;
}

TEST(SipHash, MatchesReferenceVectors24) {
  std::uint64_t k0, k1;
  reference_key(k0, k1);
  // n is both the message length and the table index; n = 0 is the empty message.
  for (std::size_t n = 0; n < 64; ++n) {
    EXPECT_EQ(siphash64(k0, k1, kSipHash24, counting_bytes(n)), kSip24Vectors[n])
        << "length " << n;
  }
}

// Every round count and width, for every message length up to 64, agrees with
// OpenSSL's implementation.
TEST(SipHash, AgreesWithOpenSslForRoundsAndWidths) {
  std::uint64_t k0, k1;
  reference_key(k0, k1);
  for (SipHashParams p : {kSipHash24, kSipHash13}) {
    // Lengths 0 to 63 cover every remainder modulo the 8-byte word that SipHash reads.
    for (std::size_t n = 0; n < 64; ++n) {
      const auto msg = counting_bytes(n);
      EXPECT_EQ(le_bytes({siphash64(k0, k1, p, msg)}), openssl_siphash(kKeyBytes, p, 8, msg))
          << p.c_rounds << "-" << p.d_rounds << " 64-bit, length " << n;
      const SipHash128 wide = siphash128(k0, k1, p, msg);
      EXPECT_EQ(le_bytes({wide.h1, wide.h2}), openssl_siphash(kKeyBytes, p, 16, msg))
          << p.c_rounds << "-" << p.d_rounds << " 128-bit, length " << n;
    }
  }
}

TEST(SipHash, StreamingSplitsGiveTheSameHash) {
  const auto msg = counting_bytes(37);
  const std::uint64_t whole = siphash64(1, 2, kSipHash13, msg);
  for (std::size_t a = 0; a <= msg.size(); ++a) {
    // Cuts the message at a and b, so partial words must carry over between writes. Pieces may be
    // empty, as when b equals a; a = 30 tries b = 30 and 35.
    for (std::size_t b = a; b <= msg.size(); b += 5) {
      SipHasher h(1, 2, kSipHash13);
      std::span<const std::uint8_t> s(msg);
      h.write(s.subspan(0, a));
      h.write(s.subspan(a, b - a));
      h.write(s.subspan(b));
      ASSERT_EQ(h.finish64(), whole) << a << "/" << b;
    }
  }
}

std::string hex_no_leading_zeros(std::uint64_t v) {
  // 64 bits take at most 16 hex digits, plus the terminating zero.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
  return buf;
}

// The staged-file names: SipHash-1-3, 64 bits, all-zero key.
TEST(SipHash, StagedFileHashTexts) {
  SipHasher content(0, 0, kSipHash13);
  content.write_u64_le(3);  // byte count first
  content.write("abc");
  EXPECT_EQ(hex_no_leading_zeros(content.finish64()), "4aa3e4b34416e6c9");

  // Text is closed by 0xff instead of being preceded by its length; that byte never occurs in
  // valid UTF-8, so it cannot be confused with the text.
  SipHasher text(0, 0, kSipHash13);
  text.write("abc");
  text.write_u8(0xff);  // text terminator
  EXPECT_EQ(hex_no_leading_zeros(text.finish64()), "ef09e0f4895a251d");
}

TEST(Sha256, KnownDigestsAndIncrementalForm) {
  EXPECT_EQ(hex_lower(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex_lower(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 h;
  h.update("a");
  // An empty update must leave the running state unchanged.
  h.update("");
  h.update("bc");
  EXPECT_EQ(h.finish(), sha256("abc"));
}

TEST(Base64, RoundTripsAndRejectsMalformedText) {
  struct Case {
    std::string plain, encoded;
  };
  // Covers input lengths with remainders 0, 1 and 2 modulo 3, so no, two and one padding signs.
  // The last case contains a zero byte and needs its explicit length.
  for (const Case& c : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
                        Case{"foob", "Zm9vYg=="}, Case{std::string("\xff\xfe\x00", 3), "//4A"}}) {
    EXPECT_EQ(base64_encode(c.plain), c.encoded);
    auto back = base64_decode(c.encoded);
    ASSERT_TRUE(back.has_value()) << c.encoded;
    EXPECT_EQ(std::string(back->begin(), back->end()), c.plain);
  }
  // Besides wrong padding and foreign characters, "Zh==" is refused for its spare bits: h is 33,
  // binary 100001, and the low four bits must be zero, as in "Zg==" where g is 32.
  for (const char* bad : {"Zg=", "Zg", "Z===", "Zm=v", "Zh==", "Zm9v\n", "Zm9-"}) {
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
  }
}

}  // namespace
