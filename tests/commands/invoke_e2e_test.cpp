// quor-invoke end to end against the stand-in runtime: every forwarded
// command's sample invocation reaches the runtime as the exact action and
// input (the stand-in records every line it receives), and the tool's own
// output, binding and usage.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "platform/json/json.hpp"

namespace fs = std::filesystem;
using quor::json::Json;

namespace {

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs quor-invoke with `args`; stdout and stderr captured (stderr through a file).
Ran run_invoke(const std::vector<std::string>& args, const fs::path& scratch) {
  const fs::path err_file = scratch / "stderr.txt";
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], 1);
    FILE* e = std::fopen(err_file.c_str(), "w");
    if (e) ::dup2(::fileno(e), 2);
    ::close(pipe_fds[0]);
    std::vector<char*> argv;
    std::string exe = QUOR_INVOKE_PATH;
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  Ran ran;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
    if (n <= 0) break;
    ran.out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(err_file);
  ran.err.assign(std::istreambuf_iterator<char>(in), {});
  return ran;
}

// Every "$WS" in the sample's texts becomes the workspace folder.
Json with_workspace(Json value, const std::string& ws) {
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    for (auto at = text.find("$WS"); at != std::string::npos; at = text.find("$WS", at + ws.size())) {
      text.replace(at, 3, ws);
    }
    return text;
  }
  if (value.is_structured()) {
    for (auto& member : value) member = with_workspace(member, ws);
  }
  return value;
}

std::vector<Json> json_lines(const std::string& text) {
  std::vector<Json> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    auto parsed = quor::json::parse(line);
    EXPECT_TRUE(parsed.ok()) << line;
    if (parsed) out.push_back(std::move(*parsed));
  }
  return out;
}

class InvokeTool : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    scratch_ = fs::temp_directory_path() / ("quor-invoke-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(scratch_, ec);
  }
  // A base folder holding data of the single-tenant layout: start-up binds it
  // as the legacy root, which is then the workspace (and the stand-in's folder).
  fs::path legacy_base() {
    const fs::path base = scratch_ / "base";
    fs::create_directories(base / "quor");
    std::ofstream(base / "quor" / "settings.json") << "{}\n";
    // Record every received line; the bare answers (no sample world), so every
    // forwarded sample is answered with a value.
    std::ofstream(base / "stand-in-scenario.json") << R"({"world":false})" << "\n";
    return base;
  }
  fs::path scratch_;
};

TEST_F(InvokeTool, EveryForwardedCommandSendsItsActionAndInput) {
  std::vector<Json> samples;
  {
    std::ifstream in(std::string(QUOR_COMMANDS_TEST_DIR) + "/forwarded_samples.jsonl");
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty()) samples.push_back(Json::parse(line));
    }
  }
  // Every forwarded command of the table has a sample that reaches the runtime.
  std::set<std::string> sampled;
  for (const Json& s : samples) {
    if (s.contains("action")) sampled.insert(s["command"].get<std::string>());
  }
  std::size_t forwarded = 0;
  for (const auto& command : quor::commands::command_table()) {
    if (command.action.empty() || command.name == "quor_validate_service_auth") continue;
    ++forwarded;
    EXPECT_TRUE(sampled.count(std::string(command.name))) << "no sample sends " << command.name;
  }
  EXPECT_EQ(forwarded, 120u);

  const fs::path base = legacy_base();
  // The files the recording job samples name: a staged upload and recordings
  // of the user folder of no account (nobody is signed in).
  for (const char* file : {"quor/staged-sources/h__a.m4a", "quor/users/quor-default/sources/raw/r.m4a",
                           "quor/users/quor-default/sources/raw/x.wav"}) {
    fs::create_directories((base / file).parent_path());
    std::ofstream(base / file) << "audio";
  }
  for (Json& s : samples) s = with_workspace(std::move(s), base.string());
  std::vector<std::string> args = {"--base", base.string()};
  for (const Json& s : samples) {
    args.push_back(s["command"].get<std::string>());
    args.push_back(quor::json::dump(s["args"]));
  }
  const Ran ran = run_invoke(args, scratch_);
  ASSERT_EQ(ran.status, 0) << ran.err;

  std::vector<Json> answers;
  for (Json& line : json_lines(ran.out)) {
    if (line.contains("command")) answers.push_back(std::move(line));
  }
  ASSERT_EQ(answers.size(), samples.size()) << ran.out;

  std::vector<Json> received;
  {
    std::ifstream in(base / "stand-in-received.log");
    std::string line;
    while (std::getline(in, line)) {
      auto parsed = quor::json::parse(line);
      if (parsed && parsed->is_object() && parsed->contains("action")) received.push_back(std::move(*parsed));
    }
  }
  // Requests that other work sends beside the commands' own (the deferred
  // agent turn, the model-credential check and push).
  const std::set<std::string> background = {"resume-deferred-agent-turn", "validate-service-auth",
                                            "__private-runtime-model-credential"};
  std::size_t next = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const Json& s = samples[i];
    const std::string label = quor::json::dump(s);
    ASSERT_EQ(answers[i]["command"], s["command"]) << label;
    if (s.contains("err")) {
      EXPECT_EQ(answers[i].value("err", Json("(answered a value)")), s["err"]) << label;
      continue;
    }
    EXPECT_TRUE(answers[i].contains("ok")) << label << " answered " << quor::json::dump(answers[i]);
    const std::string action = s["action"].get<std::string>();
    while (next < received.size() && received[next]["action"] != action &&
           background.count(received[next]["action"].get<std::string>())) {
      ++next;
    }
    ASSERT_LT(next, received.size()) << "nothing received for " << label;
    const Json& got = received[next++];
    EXPECT_EQ(got["action"], action) << label;
    Json input = got["input"];
    const Json root = input.value("workspace_root", Json(nullptr));
    EXPECT_EQ(root, s.value("workspace_root", Json(base.string()))) << label;
    input.erase("workspace_root");
    EXPECT_EQ(input, s["input"]) << label;
  }
}

TEST_F(InvokeTool, BindsByLoginThenAnswersAndDeclinesUnknownNames) {
  const fs::path base = scratch_ / "fresh";
  const Ran ran = run_invoke({"--base", base.string(), "quor_list_sessions", "quor_login",
                              R"({"username":"ana@glimhaven.test","password":"pw"})", "quor_list_sessions",
                              "quor_list_session", R"({"x":1})", "quor_get_deployment_binding"},
                             scratch_);
  ASSERT_EQ(ran.status, 0) << ran.err;
  std::vector<Json> answers;
  for (Json& line : json_lines(ran.out)) {
    if (line.contains("command")) answers.push_back(std::move(line));
    else EXPECT_TRUE(line.contains("event") && line.contains("payload")) << quor::json::dump(line);
  }
  ASSERT_EQ(answers.size(), 5u) << ran.out;
  EXPECT_EQ(quor::json::dump(answers[0]), R"({"command":"quor_list_sessions","err":"deployment_binding_required"})");
  ASSERT_TRUE(answers[1].contains("ok")) << quor::json::dump(answers[1]);
  EXPECT_EQ(answers[1]["ok"]["deploymentBinding"]["deployment_id"], "dep_glimhaven_local");
  // The stand-in's sample world seeds the new user's conversations: ten for
  // the list and one bound to an operating-overview entry (the page hides it).
  ASSERT_TRUE(answers[2]["ok"].is_array()) << quor::json::dump(answers[2]);
  EXPECT_EQ(answers[2]["ok"].size(), 11u);
  EXPECT_EQ(quor::json::dump(answers[3]), R"({"command":"quor_list_session","err":"Command quor_list_session not found"})");
  EXPECT_EQ(answers[4]["ok"]["status"], "bound");
  // The binding file was written into the given base folder.
  EXPECT_TRUE(fs::exists(base / "control" / "deployment-binding.json"));
  // The output lines keep their members in the documented order.
  EXPECT_NE(ran.out.find(R"({"command":"quor_list_session","err":)"), std::string::npos);
}

TEST_F(InvokeTool, LocalCommandsReachTheirSubsystems) {
  const fs::path base = legacy_base();
  const Ran ran = run_invoke({"--base", base.string(), "quor_write_entry_sessions", R"({"content":"{\"a\":1}"})",
                              "quor_read_user_quor_file", R"({"fileName":"entry-sessions.json"})",
                              "quor_write_entry_registry", R"({"content":"not json"})", "quor_recording_status",
                              "quor_recording_pause", "ble_cancel_pull", "quor_open_local_file", R"({"path":""})"},
                             scratch_);
  ASSERT_EQ(ran.status, 0) << ran.err;
  std::vector<Json> answers;
  for (Json& line : json_lines(ran.out)) {
    if (line.contains("command")) answers.push_back(std::move(line));
  }
  ASSERT_EQ(answers.size(), 7u) << ran.out;
  EXPECT_EQ(answers[0]["ok"]["content"], R"({"a":1})");
  EXPECT_EQ(answers[0]["ok"]["exists"], true);
  EXPECT_EQ(answers[1]["ok"], answers[0]["ok"]);
  EXPECT_TRUE(answers[2].contains("err")) << quor::json::dump(answers[2]);
  EXPECT_EQ(answers[3]["ok"]["recording"], false);
  EXPECT_EQ(quor::json::dump(answers[4]), R"({"command":"quor_recording_pause","err":"not recording"})");
  EXPECT_EQ(quor::json::dump(answers[5]), R"({"command":"ble_cancel_pull","ok":null})");
  EXPECT_EQ(quor::json::dump(answers[6]), R"({"command":"quor_open_local_file","err":"文件路径为空"})");
}

TEST_F(InvokeTool, UsageAndHelp) {
  const Ran help = run_invoke({"--help"}, scratch_);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: quor-invoke --base DIR [--resources DIR] COMMAND [JSON-ARGS]"), std::string::npos);
  EXPECT_NE(help.out.find("{\"command\":NAME,\"ok\":VALUE}"), std::string::npos);

  EXPECT_EQ(run_invoke({"quor_list_sessions"}, scratch_).status, 2);                     // no --base
  EXPECT_EQ(run_invoke({"--base", scratch_.string()}, scratch_).status, 2);              // no command
  EXPECT_EQ(run_invoke({"--base", scratch_.string(), "{}"}, scratch_).status, 2);        // args first
  const Ran bad = run_invoke({"--base", scratch_.string(), "quor_sync_now", "{bad"}, scratch_);
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("not a JSON object"), std::string::npos) << bad.err;
  EXPECT_TRUE(bad.out.empty()) << "nothing runs after a usage error";
}

}  // namespace
