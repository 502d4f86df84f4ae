#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "config/asset_protocol/asset_protocol.hpp"
#include "log_capture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quor;

constexpr std::string_view kOrigin = "quor://localhost";

// Percent-encodes like the page's convertFileSrc (every byte outside the
// unreserved set, "/" included).
std::string asset_uri(const std::string& path) {
  std::string out = "asset://localhost/";
  // The unsigned type matters: where char is signed, a byte above 0x7F would be widened to a
  // negative int, and "%02X" would print eight digits instead of two.
  for (unsigned char c : path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      // Holds exactly the percent sign, two hex digits and the closing NUL.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

class AssetProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the X's in place, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/quor-asset-protocol-XXXXXX";
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs without its
    // folder.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directories(dir_ / "media" / "sub");
    fs::create_directories(dir_ / "outside");
    song_ = (dir_ / "media" / "song.m4a").string();
    write(song_, kSong);
    write((dir_ / "media" / "other.m4a").string(), kSong);
    write((dir_ / "media" / "sub" / "deep.wav").string(), "RIFF\0\0\0\0WAVEfmt ");
    write((dir_ / "outside" / "secret.txt").string(), "secret");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The bytes come as a view with a length and are written in binary mode, so NUL bytes inside the
  // song reach the disk unchanged.
  static void write(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // Used for refusals and errors as well as for served files. Content-Length must match the body
  // actually sent: 8 for a part of 8 bytes, 0 for an empty 403. Content-Range has to be exposed
  // because browsers hide it from page scripts on cross-origin responses otherwise. A failed
  // ASSERT leaves only this helper, and the calling test goes on.
  static void expect_common_headers(const HttpResponse& r, const std::string& what) {
    ASSERT_NE(r.header("Access-Control-Allow-Origin"), nullptr) << what;
    EXPECT_EQ(*r.header("Access-Control-Allow-Origin"), kOrigin) << what;
    ASSERT_NE(r.header("Accept-Ranges"), nullptr) << what;
    EXPECT_EQ(*r.header("Accept-Ranges"), "bytes") << what;
    ASSERT_NE(r.header("Access-Control-Expose-Headers"), nullptr) << what;
    EXPECT_NE(r.header("Access-Control-Expose-Headers")->find("Content-Range"), std::string::npos) << what;
    EXPECT_NE(r.header("Access-Control-Expose-Headers")->find("Content-Length"), std::string::npos) << what;
    ASSERT_NE(r.header("Content-Length"), nullptr) << what;
    EXPECT_EQ(*r.header("Content-Length"), std::to_string(r.body.size())) << what;
  }

  // Leaving out the range means that the request has no Range header at all. That is a different
  // input from an empty header, which RangeForms covers.
  HttpResponse get(const AssetScope& scope, const std::string& path,
                   std::optional<std::string_view> range = std::nullopt) {
    return serve_asset_request(asset_uri(path), range, scope, kOrigin);
  }

  // The literal is split after \x18 because a hex escape takes every hex digit that follows, and
  // the "f" of "ftyp" is one. The length of 36 is explicit because of the NUL bytes, and the range
  // tests depend on it.
  static inline const std::string kSong = std::string("\0\0\0\x18" "ftypM4A \0\0\0\0isomM4A mdat-payload", 36);
  fs::path dir_;
  std::string song_;
};

TEST_F(AssetProtocol, UnauthorisedThenAuthorisedFile) {
  AssetScope scope;
  {
    LogCapture log;
    const HttpResponse r = get(scope, song_);
    EXPECT_EQ(r.status, 403);
    EXPECT_TRUE(r.body.empty());
    expect_common_headers(r, "403");
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, AssetLogLevel::Error);
    EXPECT_EQ(lines[0].second, "asset protocol not configured to allow the path: " + song_);
  }

  // The same scope object is widened between two requests, so permission is looked up on each
  // request and the earlier refusal is not remembered.
  scope.allow_file(song_);
  const HttpResponse whole = get(scope, song_);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, kSong);
  EXPECT_EQ(*whole.header("Content-Type"), "audio/mp4");
  expect_common_headers(whole, "200");

  const HttpResponse part = get(scope, song_, "bytes=4-11");
  EXPECT_EQ(part.status, 206);
  // Both ends of a range are inclusive: 4-11 covers 11 - 4 + 1 = 8 bytes, here "ftypM4A ".
  EXPECT_EQ(part.body, kSong.substr(4, 8));
  ASSERT_NE(part.header("Content-Range"), nullptr);
  EXPECT_EQ(*part.header("Content-Range"), "bytes 4-11/" + std::to_string(kSong.size()));
  EXPECT_EQ(*part.header("Content-Type"), "audio/mp4");
  expect_common_headers(part, "206");

  // Only the file itself: its neighbour stays refused.
  EXPECT_EQ(get(scope, (dir_ / "media" / "other.m4a").string()).status, 403);
}

TEST_F(AssetProtocol, RangeForms) {
  AssetScope scope;
  scope.allow_file(song_);
  const std::uint64_t n = kSong.size();
  struct Case {
    const char* header;
    int status;
    std::string body;
    std::string content_range;  // "" = none
  };
  const Case cases[] = {
      {"bytes=0-0", 206, kSong.substr(0, 1), "bytes 0-0/" + std::to_string(n)},
      {"bytes=30-", 206, kSong.substr(30), "bytes 30-35/" + std::to_string(n)},
      {"bytes=-4", 206, kSong.substr(n - 4), "bytes 32-35/" + std::to_string(n)},
      {"bytes=-1000", 206, kSong, "bytes 0-35/" + std::to_string(n)},
      {"bytes=10-1000", 206, kSong.substr(10), "bytes 10-35/" + std::to_string(n)},
      {" Bytes = 2 - 3 ", 206, kSong.substr(2, 2), "bytes 2-3/" + std::to_string(n)},
      {"bytes=36-", 416, "", "bytes */" + std::to_string(n)},
      {"bytes=-0", 416, "", "bytes */" + std::to_string(n)},
      // Not a single well-formed range: ignored, the whole file.
      {"bytes=5-2", 200, kSong, ""},
      {"bytes=0-1,4-5", 200, kSong, ""},
      {"items=0-1", 200, kSong, ""},
      {"bytes=a-b", 200, kSong, ""},
      {"bytes=-", 200, kSong, ""},
      {"", 200, kSong, ""},
  };
  for (const Case& c : cases) {
    const HttpResponse r = get(scope, song_, c.header);
    EXPECT_EQ(r.status, c.status) << c.header;
    EXPECT_EQ(r.body, c.body) << c.header;
    if (c.content_range.empty()) {
      EXPECT_EQ(r.header("Content-Range"), nullptr) << c.header;
    } else {
      ASSERT_NE(r.header("Content-Range"), nullptr) << c.header;
      EXPECT_EQ(*r.header("Content-Range"), c.content_range) << c.header;
    }
    expect_common_headers(r, c.header);
  }
}

TEST_F(AssetProtocol, TraversalAndForeignRequestsAreRefused) {
  AssetScope scope;
  // The whole media folder is allowed, so each refusal below must come from the form of the
  // request or from where the path really leads, not from an empty scope.
  scope.allow_directory(dir_ / "media", true);
  LogCapture log;
  // Joining with "/" does not normalise, so the ".." reaches the server as a component of its own.
  const std::string via_dotdot = (dir_ / "media" / ".." / "outside" / "secret.txt").string();
  EXPECT_EQ(get(scope, via_dotdot).status, 403);
  // Encoded slashes and dots are decoded before the component check.
  EXPECT_EQ(serve_asset_request("asset://localhost/" + (dir_ / "media").string() + "%2F..%2Foutside%2Fsecret.txt",
                                std::nullopt, scope, kOrigin)
                .status,
            403);
  EXPECT_EQ(serve_asset_request("asset://localhost/" + (dir_ / "media").string() + "/%2e%2e/outside/secret.txt",
                                std::nullopt, scope, kOrigin)
                .status,
            403);
  // ".." is refused outright, before the scope is consulted: no log line.
  EXPECT_TRUE(log.lines().empty());

  // Another host, another scheme, a relative path.
  EXPECT_EQ(serve_asset_request("asset://evil/" + asset_uri(song_).substr(18), std::nullopt, scope, kOrigin).status,
            403);
  EXPECT_EQ(serve_asset_request("quor://localhost/" + asset_uri(song_).substr(18), std::nullopt, scope, kOrigin).status,
            403);
  // Decodes to "media/song.m4a" with no leading slash. It must not be resolved against the working
  // directory or the allowed folder.
  EXPECT_EQ(serve_asset_request("asset://localhost/media%2Fsong.m4a", std::nullopt, scope, kOrigin).status, 403);

  // A NUL byte would cut the path short in the C library.
  EXPECT_EQ(get(scope, (dir_ / "media" / "song.m4a").string() + std::string(1, '\0') + "x").status, 403);

  // A link inside the allowed folder that points outside it.
  fs::create_symlink(dir_ / "outside" / "secret.txt", dir_ / "media" / "link.txt");
  // The link's own path lies inside the allowed folder and contains no "..", so the refusal has to
  // come from checking its target.
  EXPECT_EQ(get(scope, (dir_ / "media" / "link.txt").string()).status, 403);
}

// Only regular files are served. A FIFO in scope used to hold the serving
// thread forever (the test's time limit catches a regression).
TEST_F(AssetProtocol, MissingFilesAndWhatIsNotARegularFileAre404) {
  AssetScope scope;
  // A file can be allowed before it exists. Being in scope is what makes the answer 404; outside
  // it the same path would give 403.
  scope.allow_file(dir_ / "media" / "gone.m4a");
  scope.allow_directory(dir_ / "media", true);
  const HttpResponse missing = get(scope, (dir_ / "media" / "gone.m4a").string());
  EXPECT_EQ(missing.status, 404);
  EXPECT_TRUE(missing.body.empty());
  expect_common_headers(missing, "404");
  EXPECT_EQ(get(scope, (dir_ / "media" / "sub").string()).status, 404);

  const fs::path fifo = dir_ / "media" / "pipe.m4a";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  scope.allow_file(fifo);
  // A device that never reaches its end: reading it to the end would not finish, so it must be
  // turned down by file type before any read.
  scope.allow_file("/dev/zero");
  for (const std::string& path : {fifo.string(), std::string("/dev/zero")}) {
    EXPECT_EQ(get(scope, path).status, 404) << path;
    EXPECT_EQ(get(scope, path, "bytes=0-1").status, 404) << path;
  }
}

TEST(AssetScopeRules, FilesAndDirectories) {
  AssetScope scope;
  EXPECT_FALSE(scope.allows("/data/a.m4a"));
  scope.allow_file("/data/a.m4a");
  scope.allow_directory("/flat/", false);
  scope.allow_directory("/tree", true);
  struct Case {
    const char* path;
    bool allowed;
  };
  // Paths are compared by component: "." and doubled slashes drop out, and "/flatter" does not
  // match "/flat". Any ".." is refused, even in "/data/../data/a.m4a", which leads back to an
  // allowed file. Allowing a folder covers what is inside it but not the folder itself, and
  // without recursion only its direct children.
  for (const Case& c : {Case{"/data/a.m4a", true}, Case{"/data/./a.m4a", true}, Case{"/data//a.m4a", true},
                        Case{"/data/b.m4a", false}, Case{"/data", false}, Case{"data/a.m4a", false},
                        Case{"/flat/x.wav", true}, Case{"/flat/sub/x.wav", false}, Case{"/flat", false},
                        Case{"/flatter/x.wav", false}, Case{"/tree/x.wav", true}, Case{"/tree/a/b/c.wav", true},
                        Case{"/tree", false}, Case{"/treehouse/x.wav", false}, Case{"/tree/../etc/passwd", false},
                        Case{"/data/../data/a.m4a", false}}) {
    EXPECT_EQ(scope.allows(c.path), c.allowed) << c.path;
  }
}

TEST(AssetScopeRules, GrowsWhileBeingReadFromOtherThreads) {
  AssetScope scope;
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      // The answer is thrown away because it depends on timing: file 17 may or may not have been
      // added yet. What is exercised is reading while the main thread adds entries.
      for (int i = 0; i < 2000; ++i) (void)scope.allows("/media/file-17.m4a");
    });
  }
  for (int i = 0; i < 500; ++i) scope.allow_file("/media/file-" + std::to_string(i) + ".m4a");
  // The readers hold a reference to the local scope, so they must finish before it is destroyed.
  // The final checks then see all of 0 to 499, and 500 was not added.
  for (auto& t : readers) t.join();
  EXPECT_TRUE(scope.allows("/media/file-17.m4a"));
  EXPECT_TRUE(scope.allows("/media/file-499.m4a"));
  EXPECT_FALSE(scope.allows("/media/file-500.m4a"));
}

TEST(AssetScopeRules, ProcessWideScopeStartsEmpty) {
  // The tests above use scopes of their own. One that added to this shared object would change
  // what later code in the same process sees.
  EXPECT_FALSE(asset_scope().allows("/"));
  EXPECT_EQ(&asset_scope(), &asset_scope());
}

}  // namespace
