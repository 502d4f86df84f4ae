// The injected bridge script run by the engine the page uses: how a command's
// promise settles from its message's reply, and from a long answer that comes
// in pieces under a one-time token.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <map>
#include <string>
#include <vector>

#include "shell/bridge_protocol.hpp"

namespace {

using quor::shell::LongReplyWriter;

// Stands in for the browser window. postMessage keeps each message with its resolve function in
// posted, so a test decides when and in which order replies arrive. results logs every settlement
// as it happens, so a promise settled twice or never would show.
constexpr const char* kPage = R"JS(
var window = this;
window.top = window;
var posted = [];
window.webkit = { messageHandlers: { quor_ipc: { postMessage: function (m) {
  return new Promise(function (resolve, reject) { posted.push({ message: m, resolve: resolve, reject: reject }); });
} } } };
var results = [];
function call(cmd) {
  window.__QUOR_IPC__.invoke(cmd).then(function (v) { results.push([cmd, 'ok', v]); },
                                       function (e) { results.push([cmd, 'error', e]); });
}
)JS";

// Owns one script context with the fake window and the bridge in it. The fake window has to run
// first, because it defines the window object and the message handler that the bridge works with.
// Copying is off since the destructor releases the context's reference.
class Page {
 public:
  Page() : context_(jsc_context_new()) {
    run(kPage);
    run(quor::shell::bridge_script(std::string(64, 'f')));
  }
  ~Page() { g_object_unref(context_); }
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // Returns the text of a string result, "exception: ..." if the script threw, and an empty string
  // for any other value. Callers rely on this: comparing with "" checks that a script ran without
  // throwing.
  std::string run(const std::string& script) {
    JSCValue* value = jsc_context_evaluate(context_, script.c_str(), static_cast<gssize>(script.size()));
    JSCException* exception = jsc_context_get_exception(context_);
    std::string out;
    if (exception != nullptr) {
      out = std::string("exception: ") + jsc_exception_get_message(exception);
      // The exception stays on the context until it is cleared, and the next run would report it
      // again as its own.
      jsc_context_clear_exception(context_);
    } else if (jsc_value_is_string(value)) {
      // The caller owns the returned C string, so it is copied into out before g_free.
      char* text = jsc_value_to_string(value);
      out = text;
      g_free(text);
    }
    g_object_unref(value);
    return out;
  }

 private:
  JSCContext* context_;
};

// One step the page sees: a command posted, the reply to the n-th message, or
// the next `count` scripts of a long answer (-1: the rest).
struct Step {
  enum Kind { call, reply, scripts, raw } kind;
  std::string text;  // call: the command; reply: the reply as JSON; scripts: the envelope
  int number = 0;    // reply: which message; scripts: how many
  std::string token;  // scripts
};

Step call(std::string cmd) { return {Step::call, std::move(cmd), 0, {}}; }
Step reply(int message, std::string json) { return {Step::reply, std::move(json), message, {}}; }
// The script is run as it stands, to send the page something the writer would not produce.
// run_steps expects it neither to throw nor to give back a string.
Step raw(std::string script) { return {Step::raw, std::move(script), 0, {}}; }
Step scripts(std::string token, std::string envelope, int count = -1) {
  return {Step::scripts, std::move(envelope), count, std::move(token)};
}

const std::string kA(32, 'a');
const std::string kB(32, 'b');
// The marker is the short reply that says the real answer will come later under this token.
const std::string kMarkerA = R"({"later":")" + kA + R"("})";
const std::string kMarkerB = R"({"later":")" + kB + R"("})";
// Long strings (over 4 bytes) go in pieces of 8 bytes: the first envelope takes three scripts.
const std::string kLong = R"({"ok":true,"value":{"text":"长文一二","n":1}})";
const std::string kLongError = R"({"ok":false,"error":"长的错误文本"})";

// Plays the steps in order against one page. The writers live as long as the call, so the scripts
// of one token can be spread over several steps with replies or other tokens between them.
void run_steps(Page& page, const std::vector<Step>& steps) {
  std::map<std::string, LongReplyWriter> writers;
  int calls = 0;
  for (const Step& step : steps) {
    switch (step.kind) {
      case Step::call:
        page.run("call('" + step.text + "');");
        ++calls;
        break;
      case Step::reply:
        // Message numbers start at 0 and follow the order of the calls, so a reply is only valid
        // once that call has been posted.
        ASSERT_LT(step.number, calls);
        page.run("posted[" + std::to_string(step.number) + "].resolve(" + step.text + ");");
        break;
      case Step::raw:
        EXPECT_EQ(page.run(step.text), "");
        break;
      case Step::scripts: {
        // The writer is built when its token first appears. A later step with the same token picks
        // up where that writer stopped, and its own envelope text is not used. The 8 is the piece
        // size and the 4 the length above which a string is sent apart, both in bytes.
        auto it = writers.try_emplace(step.token, step.token, step.text, 8, 4).first;
        // A negative count runs until the writer returns an empty string, its sign that nothing is
        // left. With a count of 1 the loop sends a single script and leaves the rest for a later
        // step.
        for (int n = 0; step.number < 0 || n < step.number; ++n) {
          const std::string script = it->second.next();
          if (script.empty()) break;
          EXPECT_EQ(page.run(script), "");
        }
        break;
      }
    }
  }
}

TEST(BridgeScript, SettlesEachCommandOnceWhicheverWayItsAnswerComes) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* results;  // JSON.stringify(results)
  };
  // Results appear in the order of settling, not of calling. In the interleaved case x comes first
  // because its marker completes it while the second answer still has scripts to come. An empty
  // list means that the command is still waiting, as when its scripts came before the call and
  // were dropped.
  const std::vector<Case> cases = {
      {"a short answer in the reply", {call("x"), reply(0, R"({"ok":true,"value":[1,"二"]})")}, R"([["x","ok",[1,"二"]]])"},
      {"an error keeps its text",
       {call("x"), reply(0, R"({"ok":false,"error":"Command quor_nope not found"})")},
       R"([["x","error","Command quor_nope not found"]])"},
      {"marker first, then the scripts",
       {call("x"), reply(0, kMarkerA), scripts(kA, kLong)},
       R"([["x","ok",{"text":"长文一二","n":1}]])"},
      {"the scripts first, then the marker",
       {call("x"), scripts(kA, kLong), reply(0, kMarkerA)},
       R"([["x","ok",{"text":"长文一二","n":1}]])"},
      {"a long error, one script before the marker and the rest after",
       {call("x"), scripts(kA, kLongError, 1), reply(0, kMarkerA), scripts(kA, kLongError)},
       R"([["x","error","长的错误文本"]])"},
      {"two long answers interleaved reach their own commands",
       {call("x"), call("y"), reply(1, kMarkerB), scripts(kA, kLong, 1), scripts(kB, kLongError, 2),
        scripts(kA, kLong), reply(0, kMarkerA), scripts(kB, kLongError)},
       R"([["x","ok",{"text":"长文一二","n":1}],["y","error","长的错误文本"]])"},
      {"scripts under a token no command waits for are dropped",
       {scripts(kA, kLong), call("x"), reply(0, kMarkerA)},
       R"([])"},
      {"a token settles once",
       {call("x"), reply(0, kMarkerA), scripts(kA, kLong), call("y"), scripts(kA, kLongError), reply(1, kMarkerA)},
       R"([["x","ok",{"text":"长文一二","n":1}],["y","error","invalid reply from the core"]])"},
      {"an answer whose marker never came is dropped once no message is unanswered",
       {call("x"), scripts(kB, kLong), reply(0, R"({"ok":true,"value":0})"), call("y"), reply(1, kMarkerB)},
       R"([["x","ok",0]])"},
      {"an answer missing a long string rejects",
       {call("x"), reply(0, kMarkerA), raw(R"(__QUOR_IPC__.__answer({"later":")" + kA + R"(","rest":"{\"ok\":true,\"value\":{\")" + kA + R"(\":1}}"});)")},
       R"([["x","error","invalid reply from the core"]])"},
  };
  for (const Case& c : cases) {
    // Adds the case name to failures raised inside run_steps, which does not know it.
    SCOPED_TRACE(c.name);
    Page page;
    run_steps(page, c.steps);
    EXPECT_EQ(page.run("JSON.stringify(results)"), c.results);
  }
}

TEST(BridgeScript, LongAnswersArriveExactlyAsSent) {
  // Pieces of 8 bytes cut everywhere: inside escapes, UTF-8 sequences and
  // surrogate pairs; a long key stays a key.
  const std::string envelope =
      R"({"ok":true,"value":{"a key longer than four":["\"quoted\" \\ back\\\\slash\\",)"
      R"("\u2028 line \ud83d\ude00 😀 长文本 \n\t\u0001 end","ab",{"__proto__":"原型不是原型"},)"
      R"([],{},null,12.5,false,"\\\\\\\"\\u0041"]}})";
  Page page;
  run_steps(page, {call("x"), reply(0, kMarkerA), scripts(kA, envelope)});
  // The expected side lets the same engine parse the whole envelope at once. Dumping the envelope
  // as a JSON string turns it into a script literal, so any difference comes from cutting and
  // joining the pieces.
  EXPECT_EQ(page.run("JSON.stringify(results[0][2])"),
            page.run("JSON.stringify(JSON.parse(" + quor::json::dump(quor::json::Json(envelope)) + ").value)"));
  // Element 3 is the object with the "__proto__" key. That key must remain plain data, and putting
  // its long string back must not change the object's prototype.
  EXPECT_EQ(page.run("String(Object.getPrototypeOf(results[0][2]['a key longer than four'][3]) === Object.prototype)"),
            "true");
}

TEST(BridgeScript, LongAnswerScriptsAreOneCallOfAJsonLiteral) {
  LongReplyWriter writer(kA, kLong, 8, 4);
  std::vector<std::string> written;
  for (std::string script = writer.next(); !script.empty(); script = writer.next()) written.push_back(script);
  const std::string head = "__QUOR_IPC__.__answer({\"later\":\"" + kA + "\",";
  // Each of these characters takes 3 bytes in UTF-8, so two fit into a piece of 8 and a third
  // would need 9. The cut falls at 6 bytes, between characters. The last script holds the
  // envelope, with an object of token and string number 0 where the long text belongs.
  EXPECT_EQ(written, (std::vector<std::string>{
                         head + "\"text\":0,\"part\":\"长文\"});",
                         head + "\"text\":0,\"part\":\"一二\"});",
                         head + "\"rest\":\"{\\\"ok\\\":true,\\\"value\\\":{\\\"text\\\":{\\\"" + kA +
                             "\\\":0},\\\"n\\\":1}}\"});"}));
  EXPECT_EQ(quor::shell::long_reply_marker(kA), kMarkerA);
  // The token is written into script text inside quotes, so one that is empty, has capitals or has
  // other characters must yield no script at all.
  for (const char* token : {"", "ABCD", "ab'cd", "ab\"+alert(1)+\""}) {
    EXPECT_EQ(LongReplyWriter(token, kLong).next(), "") << token;
  }
}

}  // namespace
