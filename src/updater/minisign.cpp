/*
 * Parses minisign keys and signatures and checks data or a file against them. The parsers turn
 * text into fixed-size arrays and refuse other lengths, so the checks can rely on the sizes. Both
 * verify functions first run check_common, which starts libsodium and compares key ids, then check
 * the package signature and last the global signature over the trusted comment. The first failing
 * step decides the error text.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/crypto/digest.hpp"

namespace quor::updater {
namespace {

constexpr std::string_view kBadKey = "invalid updater public key";
constexpr std::string_view kBadSignature = "invalid minisign signature";
constexpr std::string_view kFailed = "signature verification failed";

// The views point into `text`, which must outlive them. A final newline adds no line and blank
// lines at the end are dropped, but a blank line in the middle stays and upsets the line counts
// the parsers expect.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// The static runs sodium_init once even when threads arrive together, and later calls reuse the
// answer. A result of 1 means already initialised, so only negative values are failures.
bool sodium_ready() {
  static const bool ready = ::sodium_init() >= 0;
  return ready;
}

// Unkeyed BLAKE2b with 64 bytes of output, fed in pieces of any size. Call finish once and last,
// as it closes the state.
struct Blake2b512 {
  crypto_generichash_state state;
  Blake2b512() { crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX); }
  void update(const void* data, std::size_t n) {
    crypto_generichash_update(&state, static_cast<const unsigned char*>(data), n);
  }
  std::array<std::uint8_t, 64> finish() {
    std::array<std::uint8_t, 64> out{};
    crypto_generichash_final(&state, out.data(), out.size());
    return out;
  }
};

// Rebuilds the signed bytes, the 64 raw signature bytes followed by the comment text without its
// prefix. This ties the comment to this one signature, so it cannot be moved to another.
Status check_global(const MinisignSignature& sig, const MinisignPublicKey& key) {
  std::string signed_text(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  signed_text += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(signed_text.data()), signed_text.size(),
                                  key.key.data()) != 0) {
    return err(std::string(kFailed) + ": the trusted comment does not verify");
  }
  return ok();
}

// The id comparison only yields a clearer message for a wrong key; the proof is the signature
// check that follows.
Status check_common(const MinisignSignature& sig, const MinisignPublicKey& key) {
  if (!sodium_ready()) return err(std::string(kFailed) + ": the crypto library could not start");
  if (sig.key_id != key.key_id) return err(std::string(kFailed) + ": the package was signed with another key");
  return ok();
}

Status check_detached(const unsigned char* msg, std::size_t n, const MinisignSignature& sig,
                      const MinisignPublicKey& key) {
  if (crypto_sign_verify_detached(sig.signature.data(), msg, n, key.key.data()) != 0) {
    return err(std::string(kFailed) + ": the package does not match its signature");
  }
  return check_global(sig, key);
}

}  // namespace

Result<MinisignPublicKey> parse_public_key_file(std::string_view text) {
  const auto lines = lines_of(text);
  std::string_view key_line;
  if (lines.size() == 1) {
    key_line = lines[0];
  } else if (lines.size() == 2 && lines[0].rfind("untrusted comment:", 0) == 0) {
    key_line = lines[1];
  } else {
    return err(std::string(kBadKey));
  }
  auto raw = crypto::base64_decode(key_line);
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, which gives the offsets
  // 2 and 10 below.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return err(std::string(kBadKey));
  MinisignPublicKey k;
  std::copy_n(raw->begin() + 2, 8, k.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, k.key.begin());
  return k;
}

Result<MinisignPublicKey> parse_configured_public_key(std::string_view base64_file) {
  auto file = crypto::base64_decode(base64_file);
  if (!file) return err(std::string(kBadKey));
  return parse_public_key_file(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

Result<MinisignSignature> parse_signature_file(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.size() != 4 || lines[0].rfind("untrusted comment:", 0) != 0) return err(std::string(kBadSignature));
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (lines[2].rfind(kTrusted, 0) != 0) return err(std::string(kBadSignature));
  auto sig = crypto::base64_decode(lines[1]);
  auto global = crypto::base64_decode(lines[3]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return err(std::string(kBadSignature));
  MinisignSignature s;
  // The case of the second letter alone chooses between signing the hash and signing the file
  // itself.
  if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    s.prehashed = true;
  } else if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    s.prehashed = false;
  } else {
    return err(std::string(kBadSignature));
  }
  std::copy_n(sig->begin() + 2, 8, s.key_id.begin());
  std::copy_n(sig->begin() + 10, 64, s.signature.begin());
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::copy_n(global->begin(), 64, s.global_signature.begin());
  return s;
}

Result<MinisignSignature> parse_manifest_signature(std::string_view base64_file) {
  auto file = crypto::base64_decode(base64_file);
  if (!file) return err(std::string(kBadSignature));
  return parse_signature_file(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

Status verify_minisign(std::string_view data, const MinisignSignature& sig, const MinisignPublicKey& key) {
  QUOR_TRY_STATUS(check_common(sig, key));
  if (sig.prehashed) {
    Blake2b512 h;
    h.update(data.data(), data.size());
    const auto digest = h.finish();
    return check_detached(digest.data(), digest.size(), sig, key);
  }
  return check_detached(reinterpret_cast<const unsigned char*>(data.data()), data.size(), sig, key);
}

Status verify_minisign_file(const std::filesystem::path& file, const MinisignSignature& sig,
                            const MinisignPublicKey& key) {
  // Has to come before the hash is set up, since libsodium must be initialised first.
  QUOR_TRY_STATUS(check_common(sig, key));
  std::ifstream in(file, std::ios::binary);
  if (!in) return err(std::string(kFailed) + ": the package cannot be read");
  // A legacy signature covers the file's own bytes, and the one-shot check needs them all in
  // memory at once.
  if (!sig.prehashed) {
    std::string all((std::istreambuf_iterator<char>(in)), {});
    return verify_minisign(all, sig, key);
  }
  Blake2b512 h;
  std::vector<char> buf(1 << 16);
  // The last read usually comes up short and sets the fail state, yet its bytes count, so gcount
  // decides what is hashed. Reaching the end is normal; only bad() reports a read error.
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    if (in.gcount() > 0) h.update(buf.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) return err(std::string(kFailed) + ": the package cannot be read");
  const auto digest = h.finish();
  return check_detached(digest.data(), digest.size(), sig, key);
}

}  // namespace quor::updater
