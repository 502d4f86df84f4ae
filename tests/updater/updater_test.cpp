// The updater against a loopback HTTPS server, with minisign keys and a
// certificate made for this run.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/crypto/digest.hpp"
#include "updater/minisign.hpp"
#include "updater/updater.hpp"

namespace fs = std::filesystem;
using quor::json::Json;
using namespace quor::updater;
using namespace std::chrono_literals;

namespace {

// Returns an empty string when the file cannot be opened, so a missing file shows up as a content
// mismatch and not as an exception.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// Replaces any earlier content. The temporary stream closes at the end of the statement, so the
// server or a command started next reads the finished file.
void put(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}
// Returns the status from std::system, which is 0 when the command ran and succeeded; callers
// compare with 0 only.
int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

// Everything made once per run: keys, certificate, server.
struct World {
  fs::path dir;
  // Each holds a whole minisign .pub file in base64, comment line included, which is the form the
  // updater is configured with.
  std::string pubkey_b64, other_pubkey_b64;
  // Path of the certificate file, not its content.
  std::string ca;
  // Stays -1 until the fork, and is -1 again if the fork fails; the destructor relies on that.
  pid_t server = -1;
  int port = 0;
  // Set last. Each early return in the constructor leaves it false, and the Updater fixture turns
  // that into a test failure.
  bool ready = false;

  // Order matters: the server needs the www folder and the certificate before it starts, and its
  // port is known only once it has printed it.
  World() {
    std::string pattern = (fs::temp_directory_path() / "quor-upd-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    fs::create_directories(dir / "www");
    // -W makes keys without a password, so the later signing commands do not stop at a prompt.
    if (sh("cd " + dir.string() + " && minisign -G -W -p key.pub -s key.sec >/dev/null 2>&1 && "
           "minisign -G -W -p other.pub -s other.sec >/dev/null 2>&1") != 0)
      return;
    pubkey_b64 = quor::crypto::base64_encode(slurp(dir / "key.pub"));
    other_pubkey_b64 = quor::crypto::base64_encode(slurp(dir / "other.pub"));
    if (sh("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=127.0.0.1 "
           "-addext subjectAltName=IP:127.0.0.1 -keyout " + (dir / "tls.key").string() + " -out " +
           (dir / "tls.crt").string() + " >/dev/null 2>&1") != 0)
      return;
    ca = (dir / "tls.crt").string();
    int out[2];
    if (::pipe(out) != 0) return;
    // The child makes the pipe its standard output and becomes the Python server. If exec fails it
    // leaves through _exit, so it does not run the exit handlers and static destructors copied
    // from the test process.
    server = ::fork();
    if (server == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::execl("/usr/bin/python3", "python3", QUOR_HTTPS_SERVER, (dir / "www").c_str(), ca.c_str(),
              (dir / "tls.key").c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // The write end was closed just above. While the parent held it open, read would block forever
    // after the server died; now it returns 0 and the loop ends.
    char buf[32] = {0};
    std::size_t n = 0;
    // Reads the port line a byte at a time, at most 31 bytes, so the last byte of buf stays zero.
    // A newline remains in buf, but atoi stops there: "43121\n" gives 43121.
    while (n < sizeof buf - 1) {
      const ssize_t r = ::read(out[0], buf + n, 1);
      if (r <= 0 || buf[n] == '\n') break;
      ++n;
    }
    ::close(out[0]);
    // No output at all gives 0, and ready stays false.
    port = std::atoi(buf);
    ready = port > 0;
  }
  ~World() {
    // The test for a positive pid is essential: kill with -1 would signal every process this user
    // may signal. waitpid then reaps the server so it does not stay a zombie.
    if (server > 0) {
      ::kill(server, SIGTERM);
      ::waitpid(server, nullptr, 0);
    }
    // The error_code overload keeps a failed cleanup from throwing out of a destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // path must begin with a slash, since it directly follows the port.
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port) + path; }

  // Packs `files` into www/<name>, signed with `key` ("key" or "other"); `legacy` for "Ed" signatures.
  std::string package(const std::string& name, const std::map<std::string, std::string>& files,
                      const std::string& key = "key", bool legacy = false) const {
    const fs::path src = dir / ("src-" + name);
    // Clears files from an earlier package of the same name, which would otherwise be packed
    // again.
    fs::remove_all(src);
    for (const auto& [rel, content] : files) put(src / rel, content);
    const fs::path pkg = dir / "www" / name;
    // With -C and "." the archive holds the files at its top level, without a wrapping folder.
    sh("tar -czf " + pkg.string() + " -C " + src.string() + " .");
    sh("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + (dir / (key + ".sec")).string() + " -m " +
       pkg.string() + " -x " + pkg.string() + ".minisig -t 'quor test' >/dev/null 2>&1");
    // Returns the whole signature file in base64, ready for the manifest or for Update::signature.
    return quor::crypto::base64_encode(slurp(pkg.string() + ".minisig"));
  }

  // Writes a manifest for linux-x86_64 alone. The signature is stored as given, so tests that stop
  // at check() need no signed package.
  void manifest(const std::string& path, const std::string& version, const std::string& signature,
                const std::string& package_url) const {
    Json m = {{"version", version},
              {"notes", "修复\\n改进"},
              {"pub_date", "2026-12-01T00:00:00Z"},
              {"force_update", false},
              {"platforms", {{"linux-x86_64", {{"url", package_url}, {"signature", signature}}}}}};
    put(dir / "www" / path, m.dump());
  }

  // 0.2.45 is the installed version that the manifests are measured against. No install folder is
  // set; the install test adds one to its own copy.
  UpdaterConfig config(const std::string& manifest_path) const {
    UpdaterConfig c;
    c.endpoints = {url(manifest_path)};
    c.pubkey = pubkey_b64;
    c.current_version = "0.2.45";
    c.ca_file = ca;
    return c;
  }
};

// Built on first use and shared by the tests that call it, so keys and server are made once. Files
// in www outlive a test, so a new test needs file names of its own. The UpdaterRules tests do not
// call it and run without the external tools.
World& world() {
  static World w;
  return w;
}

class Updater : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs against a half-built
  // World.
  void SetUp() override { ASSERT_TRUE(world().ready) << "minisign, openssl or the loopback server failed"; }
};

}  // namespace

TEST(UpdaterRules, VersionComparison) {
  // Parts compare as numbers, so 0.10.0 is above 0.9.0. Missing parts count as zero, a suffix such
  // as -beta is ignored, and "x" counts as 0.
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {{"0.2.45", "0.2.46", -1}, {"0.2.45", "0.3", -1},     {"0.2.45", "0.2.45.0", 0},
               {"0.2.45-beta", "0.2.45", 0}, {"1", "0.9.9", 1},     {"0.10.0", "0.9.0", 1},
               {"x.2", "0.2", 0},           {"", "0", 0}};
  for (const auto& c : cases) {
    const int r = compare_versions(c.a, c.b);
    // Reduces the result to -1, 0 or 1, because only its sign matters here.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(UpdaterRules, ManifestShapes) {
  const std::string entry = R"({"url":"https://x/p.tar.gz","signature":"c2ln"})";
  auto good = parse_manifest(R"({"version":"v0.2.46","notes":"n","pub_date":"d","platforms":{"linux-x86_64":)" + entry +
                                 R"(},"min_supported_version":"0.2.40"})",
                             "0.2.45");
  ASSERT_TRUE(good.ok()) << good.error();
  // The leading v of the manifest version is dropped.
  EXPECT_EQ(good->version, "0.2.46");
  const Json rec = update_record(*good);
  EXPECT_EQ(rec["currentVersion"], "0.2.45");
  EXPECT_EQ(rec["body"], "n");
  // A field the parser has no need of must still reach the record through rawJson.
  EXPECT_EQ(rec["rawJson"]["min_supported_version"], "0.2.40");

  // Each text in contains must occur somewhere in the error; the rest of the wording is free. A
  // missing version, a missing signature and a top-level array must read like broken JSON, while a
  // missing platform has its own message.
  struct Bad {
    std::string text;
    std::vector<std::string> contains;
  } bad[] = {
      {"not json", {"invalid", "json"}},
      {R"({"platforms":{}})", {"invalid", "json"}},
      {R"({"version":"1","platforms":{"windows-x86_64":)" + entry + "}}", {"platform linux-x86_64 was not found"}},
      {R"({"version":"1","platforms":{"linux-x86_64":{"url":"u"}}})", {"invalid", "json"}},
      {"[1]", {"invalid", "json"}},
  };
  for (const auto& b : bad) {
    auto r = parse_manifest(b.text, "0.2.45");
    ASSERT_FALSE(r.ok()) << b.text;
    for (const auto& c : b.contains) EXPECT_NE(r.error().find(c), std::string::npos) << r.error();
    EXPECT_EQ(r.error().find("plugin"), std::string::npos);
  }
}

TEST_F(Updater, MinisignKeysAndSignaturesFromTheCli) {
  const World& w = world();
  auto key = parse_configured_public_key(w.pubkey_b64);
  ASSERT_TRUE(key.ok()) << key.error();
  // The configured form is the whole public key file in base64. minisign writes the key id in its comment
  // without leading zeros, so the file is 98 to 113 bytes long.
  EXPECT_GE(w.pubkey_b64.size(), 132u);
  EXPECT_LE(w.pubkey_b64.size(), 152u);
  const fs::path data = w.dir / "data.bin";
  put(data, "payload bytes");
  // By default minisign signs a hash of the file; with -l it signs the content itself. Both forms
  // must pass the same checks, from memory and from a file.
  for (const bool legacy : {false, true}) {
    sh("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + (w.dir / "key.sec").string() + " -m " +
       data.string() + " -x " + data.string() + ".minisig -t 'trusted words' >/dev/null 2>&1");
    auto sig = parse_signature_file(slurp(data.string() + ".minisig"));
    ASSERT_TRUE(sig.ok()) << sig.error();
    EXPECT_EQ(sig->prehashed, !legacy);
    EXPECT_EQ(sig->trusted_comment, "trusted words");
    EXPECT_TRUE(verify_minisign("payload bytes", *sig, *key).ok());
    EXPECT_TRUE(verify_minisign_file(data, *sig, *key).ok());
    EXPECT_EQ(verify_minisign("payload byteS", *sig, *key).error().rfind("signature verification failed", 0), 0u);
    // The trusted comment is signed as well, so changing it has to fail although the data still
    // matches.
    auto forged = *sig;
    forged.trusted_comment = "other words";
    EXPECT_FALSE(verify_minisign("payload bytes", forged, *key).ok());
    auto other = parse_configured_public_key(w.other_pubkey_b64);
    ASSERT_TRUE(other.ok());
    EXPECT_FALSE(verify_minisign("payload bytes", *sig, *other).ok());
    // The refusal above could come from the differing key id alone. With the id copied over, the
    // signature itself has to fail.
    auto same_id = *other;
    same_id.key_id = key->key_id;  // a key that claims the right id still fails
    EXPECT_FALSE(verify_minisign("payload bytes", *sig, same_id).ok());
  }
  EXPECT_FALSE(parse_configured_public_key("bm90IGEga2V5").ok());
  // The four lines are in the right order, but the signature fields are far too short to hold
  // signatures.
  EXPECT_FALSE(parse_signature_file("untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n").ok());
}

TEST_F(Updater, CheckOffersOnlyStrictlyNewerVersions) {
  const World& w = world();
  w.manifest("newer.json", "0.2.46", "c2ln", w.url("/p.tar.gz"));
  w.manifest("equal.json", "0.2.45", "c2ln", w.url("/p.tar.gz"));
  // As text "0.2.9" sorts after "0.2.45"; as numbers 9 is below 45, so this release is older.
  w.manifest("older.json", "0.2.9", "c2ln", w.url("/p.tar.gz"));
  put(w.dir / "www" / "bad.json", "{\"version\":");

  // check() has three outcomes: an error, success with an update, and success with an empty
  // optional when there is nothing newer.
  auto newer = check(w.config("/newer.json"), 5s);
  ASSERT_TRUE(newer.ok()) << newer.error();
  ASSERT_TRUE(newer->has_value());
  EXPECT_EQ((*newer)->version, "0.2.46");
  EXPECT_EQ(update_record(**newer)["rawJson"]["force_update"], false);
  EXPECT_FALSE(check(w.config("/equal.json"), 5s).value().has_value());
  EXPECT_FALSE(check(w.config("/older.json"), 5s).value().has_value());
  // A release for other platforms only: nothing to offer at the same version,
  // an error once it is newer.
  const std::string other_only =
      R"({"platforms":{"windows-x86_64":{"url":"https://x/p.zip","signature":"c2ln"}},"version":)";
  // other_only ends just after the version key, so each use appends the value and the closing
  // brace. The pair shows that the version decides first and a missing platform matters only for a
  // newer release.
  put(w.dir / "www" / "other-equal.json", other_only + R"("0.2.45"})");
  put(w.dir / "www" / "other-newer.json", other_only + R"("0.2.46"})");
  EXPECT_FALSE(check(w.config("/other-equal.json"), 5s).value().has_value());
  auto other_newer = check(w.config("/other-newer.json"), 5s);
  ASSERT_FALSE(other_newer.ok());
  EXPECT_NE(other_newer.error().find("platform linux-x86_64 was not found"), std::string::npos) << other_newer.error();

  auto bad = check(w.config("/bad.json"), 5s);
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("invalid"), std::string::npos);
  EXPECT_NE(bad.error().find("json"), std::string::npos);
  EXPECT_EQ(check(w.config("/missing.json"), 5s).error(),
            "Could not fetch a valid release JSON from the remote (status: 404)");

  auto untrusted = w.config("/newer.json");
  // The server is the same as before, so the CA file is the one thing that can make this request
  // fail.
  untrusted.ca_file = (w.dir / "key.pub").string();  // not the server's certificate
  auto refused = check(untrusted, 5s);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("network"), std::string::npos) << refused.error();
  EXPECT_EQ(refused.error().find("plugin"), std::string::npos);

  auto none = w.config("/newer.json");
  none.endpoints.clear();
  EXPECT_EQ(check(none, 5s).error(), kNotAvailable);
}

TEST_F(Updater, DownloadReportsProgressAndVerifies) {
  const World& w = world();
  // The repeated letters compress well, so the byte counts below are those of the archive and not
  // of its files.
  const std::string sig = w.package("good.tar.gz", {{"quor", "new binary"}, {"resources/a.txt", std::string(200000, 'a')}});
  w.manifest("dl.json", "0.3.0", sig, w.url("/good.tar.gz"));
  auto update = check(w.config("/dl.json"), 5s);
  ASSERT_TRUE(update.ok() && update->has_value()) << (update.ok() ? "none" : update.error());

  std::vector<Json> events;
  auto sink = [&](const Json& e) { events.push_back(e); };
  auto pkg = download(w.config("/dl.json"), **update, w.dir / "downloads", sink);
  ASSERT_TRUE(pkg.ok()) << pkg.error();
  // Started, at least one Progress, and Finished.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front()["event"], "Started");
  const auto total = fs::file_size(w.dir / "www" / "good.tar.gz");
  EXPECT_EQ(events.front()["data"]["contentLength"], total);
  // chunkLength is the size of one chunk, not a running total, so the chunks must add up to the
  // archive size. The loop leaves out the first and last events.
  std::uint64_t sum = 0;
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "Progress");
    sum += events[i]["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(sum, total);
  EXPECT_EQ(events.back(), (Json{{"event", "Finished"}}));

  // Install: the folder is replaced by the package's contents.
  const fs::path app = w.dir / "opt" / "quor";
  put(app / "quor", "old binary");
  put(app / "stale.txt", "gone after the update");
  auto cfg = w.config("/dl.json");
  cfg.install_dir = app;
  cfg.executable_name = "quor";
  // Only a folder of our own is replaced.
  EXPECT_FALSE(install(cfg, *pkg).ok());
  EXPECT_EQ(slurp(app / "quor"), "old binary");
  put(app / "resources" / "old.txt", "old");
  auto installed = install(cfg, *pkg);
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(slurp(app / "quor"), "new binary");
  EXPECT_FALSE(fs::exists(app / "stale.txt"));
  EXPECT_FALSE(fs::exists(app / "resources" / "old.txt"));
  // One entry means that no backup or unpacking folder is left beside the application.
  EXPECT_EQ(std::distance(fs::directory_iterator(w.dir / "opt"), fs::directory_iterator{}), 1);
}

TEST_F(Updater, RefusedPackagesAreNeverKept) {
  const World& w = world();
  // download() takes the Update directly, so x.json is not fetched and need not exist.
  auto cfg = w.config("/x.json");
  struct Case {
    std::string name;
    std::string expect;
  };
  // Signed with another key.
  const std::string other_sig = w.package("other.tar.gz", {{"quor", "x"}}, "other");
  // Signed, then changed.
  const std::string tampered_sig = w.package("tampered.tar.gz", {{"quor", "x"}});
  {
    // Appended after signing, so the signature is genuine but the served bytes no longer match it.
    std::ofstream(w.dir / "www" / "tampered.tar.gz", std::ios::app | std::ios::binary) << "extra";
  }
  const std::string legacy_sig = w.package("legacy.tar.gz", {{"quor", "x"}}, "key", true);
  const fs::path into = w.dir / "refused";
  for (const auto& [name, sig] : std::vector<std::pair<std::string, std::string>>{
           {"other.tar.gz", other_sig}, {"tampered.tar.gz", tampered_sig}}) {
    Update u;
    u.download_url = w.url("/" + name);
    u.signature = sig;
    // A null sink is allowed; progress reports are optional.
    auto r = download(cfg, u, into, nullptr);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error().rfind("signature verification failed", 0), 0u) << r.error();
  }
  // Has to come before the legacy download, which succeeds. is_empty throws for a missing path, so
  // the folder itself must exist.
  EXPECT_TRUE(fs::is_empty(into));

  Update legacy;
  legacy.download_url = w.url("/legacy.tar.gz");
  legacy.signature = legacy_sig;
  EXPECT_TRUE(download(cfg, legacy, into, nullptr).ok());

  Update missing;
  missing.download_url = w.url("/nothing.tar.gz");
  missing.signature = legacy_sig;
  EXPECT_EQ(download(cfg, missing, into, nullptr).error(), "Download request failed with status: 404");
  // Keeps the good signature and changes the URL alone, to plain http.
  Update plain = legacy;
  plain.download_url = "http://127.0.0.1:1/legacy.tar.gz";
  EXPECT_FALSE(download(cfg, plain, into, nullptr).ok());
}
