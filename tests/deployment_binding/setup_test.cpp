// The setup step of start-up and the install fingerprint file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "deployment_binding/deployment_binding.hpp"
#include "deployment_binding/helpers.hpp"
#include "platform/json/json.hpp"
#include "shell/install_fingerprint.hpp"
#include "shell/setup.hpp"

namespace quor::shell {
namespace {

using binding::test::read_file;
using binding::test::TempDir;
using binding::test::write_file;
namespace fs = std::filesystem;

// Looks in the quor folder below the application folder, which is where the setup step puts the
// file. A parse error is recorded as a test failure and a default Json is returned.
json::Json fingerprint_file(const fs::path& app) {
  auto j = json::parse(read_file(app / "quor" / "install-fingerprint.json"));
  EXPECT_TRUE(j.ok());
  return j.ok() ? *j : json::Json();
}

TEST(BuildFingerprint, FortyLowerHexDigits) {
  const std::string_view b = build_fingerprint();
  ASSERT_EQ(b.size(), 40u);
  for (char c : b) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << b;
}

// The text starts with the build and grows with what is known about the executable. A missing file
// leaves build and path, and no path at all leaves the build alone.
TEST(InstallFingerprint, TextForms) {
  TempDir dir;
  // The folder name holds a backslash and non-ASCII letters to show that the path enters the text
  // unescaped.
  const fs::path exe = dir.path() / "bin\\\xC3\xA9t\xC3\xA9" / "quor";
  write_file(exe, "12345");
  const std::string full = install_fingerprint_text("b", exe);
  // Calling rfind with position 0 makes this a prefix test, so the time after modified=, which
  // differs from run to run, is not compared. The length 5 is that of 12345.
  EXPECT_EQ(full.rfind("b|exe=" + exe.string() + "|len=5|modified=", 0), 0u) << full;
  EXPECT_NE(full.find("|created="), std::string::npos);
  EXPECT_EQ(install_fingerprint_text("b", dir.path() / "missing"), "b|exe=" + (dir.path() / "missing").string());
  EXPECT_EQ(install_fingerprint_text("b", std::nullopt), "b");
  // The byte FF is not valid UTF-8 and turns into U+FFFD, bytes EF BF BD, so the text can go into
  // a JSON file.
  EXPECT_EQ(install_fingerprint_text("b", fs::path("/x/\xFF")), "b|exe=/x/\xEF\xBF\xBD");
}

// The file has its keys in alphabetical order, a two-space indent and no line end after the brace.
// A write first picks up the fingerprint of the existing file and stores it as the previous one,
// so the order of the calls here matters.
TEST(InstallFingerprint, FileFormatAndPrevious) {
  TempDir dir;
  ASSERT_TRUE(write_install_fingerprint(dir.path(), "fp \"one\" C:\\x", "bb", 42));
  EXPECT_EQ(read_file(dir.path() / "install-fingerprint.json"),
            "{\n"
            "  \"build_fingerprint\": \"bb\",\n"
            "  \"fingerprint\": \"fp \\\"one\\\" C:\\\\x\",\n"
            "  \"preserved_user_data\": true,\n"
            "  \"previous_fingerprint\": null,\n"
            "  \"updated_at\": 42\n"
            "}");
  ASSERT_TRUE(write_install_fingerprint(dir.path(), "two", "bb", 43));
  {
    auto j = json::parse(read_file(dir.path() / "install-fingerprint.json"));
    ASSERT_TRUE(j.ok());
    // The earlier value comes back as it was passed in, so escaping and parsing have cancelled
    // out.
    EXPECT_EQ((*j)["previous_fingerprint"], "fp \"one\" C:\\x");
  }

  // A file that doesn't parse, a fingerprint that isn't text and a document that isn't an object
  // count as no previous value. The write still succeeds and replaces the file.
  for (const char* old : {"not json", R"({"fingerprint": 7})", "[\"fingerprint\"]"}) {
    write_file(dir.path() / "install-fingerprint.json", old);
    ASSERT_TRUE(write_install_fingerprint(dir.path(), "three", "bb", 44));
    auto j = json::parse(read_file(dir.path() / "install-fingerprint.json"));
    ASSERT_TRUE(j.ok());
    EXPECT_TRUE((*j)["previous_fingerprint"].is_null()) << old;
  }
}

TEST(SetupStep, StartsBindsAndFingerprints) {
  TempDir dir;
  const fs::path app = dir.path() / "data" / "ai.tobrimax.quor";
  const fs::path exe = dir.path() / "quor-exe";
  write_file(exe, "first build");
  bool published = false;
  SetupOptions options{[&] { published = true; }, app, "0.2.45", exe};

  // First start on a clean machine.
  ASSERT_TRUE(run_setup_step(options).ok());
  EXPECT_TRUE(published);
  EXPECT_TRUE(fs::is_directory(app / "quor"));
  EXPECT_FALSE(fs::exists(app / "control"));  // no legacy data: stays unbound
  // Holds only if nothing in this process has recorded a base folder before, because the first one
  // recorded stays.
  EXPECT_EQ(binding::workspace_base_root(), app);
  const json::Json first = fingerprint_file(app);
  EXPECT_TRUE(first["previous_fingerprint"].is_null());
  EXPECT_EQ(first["build_fingerprint"], std::string(build_fingerprint()));
  EXPECT_EQ(first["fingerprint"], install_fingerprint_text(build_fingerprint(), exe));
  EXPECT_TRUE(first["preserved_user_data"].get<bool>());

  // Second start, same executable.
  ASSERT_TRUE(run_setup_step(options).ok());
  const json::Json second = fingerprint_file(app);
  EXPECT_EQ(second["fingerprint"], first["fingerprint"]);
  // The second start writes the file again, so current and previous are now the same value.
  EXPECT_EQ(second["previous_fingerprint"], first["fingerprint"]);

  // The executable replaced by another build.
  fs::remove(exe);
  write_file(exe, "the second, longer build");
  ASSERT_TRUE(run_setup_step(options).ok());
  const json::Json third = fingerprint_file(app);
  EXPECT_NE(third["fingerprint"], first["fingerprint"]);
  EXPECT_EQ(third["previous_fingerprint"], first["fingerprint"]);
  // The new contents are 24 bytes against 11 for the first build, so the two fingerprints differ
  // by length even if the times were equal.
  EXPECT_NE(third["fingerprint"].get<std::string>().find("|len=24|"), std::string::npos);

  // The base folder cell keeps its first value.
  const fs::path other = dir.path() / "other";
  // The callback is left empty here, and the step still succeeds.
  ASSERT_TRUE(run_setup_step(SetupOptions{{}, other, "0.2.45", exe}).ok());
  EXPECT_EQ(binding::workspace_base_root(), app);
}

TEST(SetupStep, LegacyDataIsBoundAtFirstStart) {
  TempDir dir;
  write_file(dir.path() / "quor" / "settings.json", "{}");
  ASSERT_TRUE(run_setup_step(SetupOptions{{}, dir.path(), "0.2.45", std::nullopt}).ok());
  // Reading the binding back from disk shows that the step stored it and didn't just keep it in
  // memory.
  auto stored = binding::read_deployment_binding(dir.path(), "0.2.45");
  ASSERT_TRUE(stored.ok() && stored->has_value());
  EXPECT_EQ((*stored)->mode, "legacy-root");
}

TEST(SetupStep, FailuresEndStartUpBeforeTheFingerprint) {
  TempDir dir;
  // A folder in place of the settings file makes the legacy check fail instead of reporting that
  // there is no legacy data.
  fs::create_directories(dir.path() / "quor" / "settings.json");
  auto r = run_setup_step(SetupOptions{{}, dir.path(), "0.2.45", std::nullopt});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "legacy_workspace_unavailable");
  EXPECT_FALSE(fs::exists(dir.path() / "quor" / "install-fingerprint.json"));

  // With a plain file as its parent, the application folder can't be created. The system answers
  // ENOTDIR, which is 20 on Linux, and the error text carries that number.
  write_file(dir.path() / "afile", "x");
  auto blocked = run_setup_step(SetupOptions{{}, dir.path() / "afile" / "app", "0.2.45", std::nullopt});
  ASSERT_FALSE(blocked.ok());
  EXPECT_NE(blocked.error().find("(os error 20)"), std::string::npos) << blocked.error();

  bool published = false;
  // Without a data folder the step still runs the callback and reports success.
  EXPECT_TRUE(run_setup_step(SetupOptions{[&] { published = true; }, std::nullopt, "0.2.45", std::nullopt}).ok());
  EXPECT_TRUE(published);
}

TEST(AppDataFolder, XdgThenHome) {
  const char* old_xdg = std::getenv("XDG_DATA_HOME");
  // The old values are copied into strings, since a pointer from getenv may no longer be valid
  // after setenv.
  const std::string saved_xdg = old_xdg ? old_xdg : "";
  const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("XDG_DATA_HOME", "/data/xdg", 1);
  EXPECT_EQ(app_data_folder("ai.tobrimax.quor"), fs::path("/data/xdg/ai.tobrimax.quor"));
  ::setenv("XDG_DATA_HOME", "relative", 1);
  ::setenv("HOME", "/home/someone", 1);
  // A relative XDG_DATA_HOME is ignored, so the folder falls back to .local/share below HOME.
  EXPECT_EQ(app_data_folder("ai.tobrimax.quor"), fs::path("/home/someone/.local/share/ai.tobrimax.quor"));
  // A variable that was unset is unset again, because an empty value would leave it defined.
  if (old_xdg) {
    ::setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
  ::setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
}  // namespace quor::shell
