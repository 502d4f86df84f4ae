#include <libsecret/secret.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/keyring/keyring.hpp"
#include "platform/text/text.hpp"

namespace quor::keyring {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kAccountAttribute = "account";
// After the deadline has cancelled a call, how long to wait for the call to
// wind down (libsecret first dismisses the prompt and waits for the service
// to confirm). A service that never confirms is left behind.
constexpr std::chrono::milliseconds kWindDown{5000};

std::atomic<std::int64_t> g_limit_ms{120000};
std::atomic<bool> g_reached{false};
thread_local std::optional<Clock::time_point> t_scope_deadline;

Clock::time_point call_deadline() {
  if (t_scope_deadline) return *t_scope_deadline;
  return Clock::now() + user_wait_limit();
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;

struct TableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using TablePtr = std::unique_ptr<GHashTable, TableUnref>;

struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// The bus or the service itself is missing (as opposed to a refused call).
bool is_unavailable_error(const GError* e) {
  if (e == nullptr) return false;
  if (e->domain == G_DBUS_ERROR) {
    return e->code == G_DBUS_ERROR_SERVICE_UNKNOWN || e->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
           e->code == G_DBUS_ERROR_NO_SERVER || e->code == G_DBUS_ERROR_DISCONNECTED ||
           e->code == G_DBUS_ERROR_FILE_NOT_FOUND || e->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND;
  }
  if (e->domain == G_IO_ERROR) {
    return e->code == G_IO_ERROR_CLOSED || e->code == G_IO_ERROR_NOT_FOUND ||
           e->code == G_IO_ERROR_CONNECTION_REFUSED;
  }
  return false;
}

// The outcome of one asynchronous libsecret call. Shared with the completion
// callback, so a call left behind after its wind-down writes into memory that
// is still alive.
struct Completion {
  GAsyncResult* result = nullptr;
  ~Completion() {
    if (result != nullptr) g_object_unref(result);
  }
};

void on_complete(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Completion>> holder(static_cast<std::shared_ptr<Completion>*>(data));
  (*holder)->result = G_ASYNC_RESULT(g_object_ref(result));
}

// Runs one asynchronous libsecret call to its end on a private main context
// of the calling thread (as libsecret's own blocking calls do), cancelling it
// at the deadline. Cancelling a call that waits on a prompt dismisses it.
class Call {
 public:
  explicit Call(Clock::time_point deadline)
      : context_(g_main_context_new()), cancellable_(g_cancellable_new()), deadline_(deadline),
        completion_(std::make_shared<Completion>()) {
    g_main_context_push_thread_default(context_);
    // A flow whose deadline has passed makes no further call to the service.
    if (deadline_ <= Clock::now()) g_cancellable_cancel(cancellable_);
  }

  ~Call() {
    for (GSource* source : {deadline_source_, wind_down_source_}) {
      if (source != nullptr) {
        g_source_destroy(source);
        g_source_unref(source);
      }
    }
    g_main_context_pop_thread_default(context_);
    g_object_unref(cancellable_);
    g_main_context_unref(context_);
  }

  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  GAsyncReadyCallback callback() const { return on_complete; }
  gpointer user_data() const { return new std::shared_ptr<Completion>(completion_); }

  // The call's result, or nullptr when it was left behind.
  GAsyncResult* wait() {
    const auto now = Clock::now();
    if (g_cancellable_is_cancelled(cancellable_)) {
      wind_down();
    } else if (deadline_ <= now) {
      expire();
    } else {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - now).count();
      deadline_source_ = g_timeout_source_new(static_cast<guint>(std::min<std::int64_t>(left, G_MAXUINT)));
      g_source_set_callback(deadline_source_, &Call::on_deadline, this, nullptr);
      g_source_attach(deadline_source_, context_);
    }
    while (completion_->result == nullptr && !abandoned_) g_main_context_iteration(context_, TRUE);
    return completion_->result;
  }

  // The deadline cancelled the call.
  bool timed_out() const { return g_cancellable_is_cancelled(cancellable_); }

 private:
  static gboolean on_deadline(gpointer data) {
    static_cast<Call*>(data)->expire();
    return G_SOURCE_REMOVE;
  }

  static gboolean on_wind_down(gpointer data) {
    static_cast<Call*>(data)->abandoned_ = true;
    return G_SOURCE_REMOVE;
  }

  void expire() {
    g_cancellable_cancel(cancellable_);
    wind_down();
  }

  void wind_down() {
    if (wind_down_source_ != nullptr) return;
    wind_down_source_ = g_timeout_source_new(static_cast<guint>(kWindDown.count()));
    g_source_set_callback(wind_down_source_, &Call::on_wind_down, this, nullptr);
    g_source_attach(wind_down_source_, context_);
  }

  GMainContext* context_;
  GCancellable* cancellable_;
  Clock::time_point deadline_;
  std::shared_ptr<Completion> completion_;
  GSource* deadline_source_ = nullptr;
  GSource* wind_down_source_ = nullptr;
  bool abandoned_ = false;
};

class SecretServiceStore final : public SecretStore {
 public:
  explicit SecretServiceStore(std::string schema_name) : name_(std::move(schema_name)) {
    schema_.name = name_.c_str();
    schema_.flags = SECRET_SCHEMA_NONE;
    schema_.attributes[0].name = kAccountAttribute;
    schema_.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    schema_.attributes[1].name = nullptr;
  }

  Outcome store(std::string_view account, std::string_view label, std::string_view secret) override {
    const auto deadline = call_deadline();
    Outcome outcome = Outcome::ok;
    ServicePtr service = open(deadline, outcome);
    if (!service) return outcome;
    std::string account_text(account);
    std::string label_text(label);
    TablePtr attributes = make_attributes(account_text);
    ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    Call call(deadline);
    secret_service_store(service.get(), &schema_, attributes.get(), SECRET_COLLECTION_DEFAULT, label_text.c_str(),
                         value.get(), call.cancellable(), call.callback(), call.user_data());
    GAsyncResult* result = call.wait();
    if (result == nullptr) return Outcome::unavailable;
    GError* raw = nullptr;
    gboolean stored = secret_service_store_finish(service.get(), result, &raw);
    ErrorPtr error(raw);
    if (stored) return Outcome::ok;
    return classify(call, error.get());
  }

  Lookup lookup(std::string_view account) override {
    const auto deadline = call_deadline();
    Lookup result;
    ServicePtr service = open(deadline, result.outcome);
    if (!service) return result;
    std::string account_text(account);
    TablePtr attributes = make_attributes(account_text);
    Call call(deadline);
    secret_service_lookup(service.get(), &schema_, attributes.get(), call.cancellable(), call.callback(),
                          call.user_data());
    GAsyncResult* done = call.wait();
    if (done == nullptr) {
      result.outcome = Outcome::unavailable;
      return result;
    }
    GError* raw = nullptr;
    ValuePtr value(secret_service_lookup_finish(service.get(), done, &raw));
    ErrorPtr error(raw);
    if (error || (!value && call.timed_out())) {
      result.outcome = classify(call, error.get());
      return result;
    }
    if (!value) {
      result.outcome = Outcome::not_found;
      return result;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    std::string secret(bytes == nullptr ? "" : std::string(bytes, length));
    if (!text::is_valid_utf8(secret)) {
      result.outcome = Outcome::not_utf8;
      return result;
    }
    result.outcome = Outcome::ok;
    result.secret = std::move(secret);
    return result;
  }

  Outcome clear(std::string_view account) override {
    const auto deadline = call_deadline();
    Outcome outcome = Outcome::ok;
    ServicePtr service = open(deadline, outcome);
    if (!service) return outcome;
    std::string account_text(account);
    TablePtr attributes = make_attributes(account_text);
    Call call(deadline);
    secret_service_clear(service.get(), &schema_, attributes.get(), call.cancellable(), call.callback(),
                         call.user_data());
    GAsyncResult* result = call.wait();
    if (result == nullptr) return Outcome::unavailable;
    GError* raw = nullptr;
    // FALSE without an error: nothing matched, which counts as removed.
    secret_service_clear_finish(service.get(), result, &raw);
    ErrorPtr error(raw);
    if (!error) return Outcome::ok;
    return classify(call, error.get());
  }

 private:
  // A call the deadline cancelled counts as an unreachable keyring, whatever
  // error the cancellation surfaced as.
  static Outcome classify(const Call& call, const GError* error) {
    if (call.timed_out() || is_unavailable_error(error)) return Outcome::unavailable;
    return Outcome::failed;
  }

  // The shared service object with a session for transferring secrets; any
  // failure to reach it means the keyring is unavailable.
  static ServicePtr open(Clock::time_point deadline, Outcome& outcome) {
    Call call(deadline);
    secret_service_get(SECRET_SERVICE_OPEN_SESSION, call.cancellable(), call.callback(), call.user_data());
    GAsyncResult* result = call.wait();
    if (result == nullptr) {
      outcome = Outcome::unavailable;
      return nullptr;
    }
    GError* raw = nullptr;
    ServicePtr service(secret_service_get_finish(result, &raw));
    ErrorPtr error(raw);
    if (!service || error) {
      outcome = Outcome::unavailable;
      return nullptr;
    }
    g_reached.store(true);
    return service;
  }

  // The table borrows the account text; keep it alive for the call.
  static TablePtr make_attributes(const std::string& account) {
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(table, const_cast<char*>(kAccountAttribute), const_cast<char*>(account.c_str()));
    return TablePtr(table);
  }

  std::string name_;
  SecretSchema schema_{};
};

}  // namespace

std::chrono::milliseconds user_wait_limit() { return std::chrono::milliseconds(g_limit_ms.load()); }

void set_user_wait_limit(std::chrono::milliseconds limit) { g_limit_ms.store(limit.count()); }

DeadlineScope::DeadlineScope() {
  if (t_scope_deadline) return;
  t_scope_deadline = Clock::now() + user_wait_limit();
  outermost_ = true;
}

DeadlineScope::~DeadlineScope() {
  if (outermost_) t_scope_deadline.reset();
}

bool service_reached() { return g_reached.load(); }

std::unique_ptr<SecretStore> make_secret_service_store(std::string schema_name) {
  return std::make_unique<SecretServiceStore>(std::move(schema_name));
}

}  // namespace quor::keyring
