// BlueZ over D-Bus (GDBus). Method calls are made synchronously from the
// calling thread with the caller's limit as the D-Bus timeout; signals
// (advertisements seen, GATT notifications, disconnection) are dispatched on
// a GLib main context that runs on a thread of its own.
#include <gio/gio.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "platform/ble_central/ble_central.hpp"

namespace quor::ble {
namespace {

// This name is both the destination of method calls and the sender filter of signal subscriptions,
// so signals sent by other services on the bus do not reach the callbacks below.
constexpr const char* kBluez = "org.bluez";
constexpr const char* kAdapterIface = "org.bluez.Adapter1";
constexpr const char* kDeviceIface = "org.bluez.Device1";
constexpr const char* kCharIface = "org.bluez.GattCharacteristic1";
constexpr const char* kPropsIface = "org.freedesktop.DBus.Properties";
constexpr const char* kObjectManagerIface = "org.freedesktop.DBus.ObjectManager";

// Owns one GVariant reference. The constructor takes over the caller's reference without adding
// one, and the destructor gives it back. Copying is deleted because two owners would unref twice;
// a move leaves null behind, which the destructor skips.
struct VariantPtr {
  GVariant* v = nullptr;
  VariantPtr() = default;
  explicit VariantPtr(GVariant* x) : v(x) {}
  VariantPtr(const VariantPtr&) = delete;
  VariantPtr& operator=(const VariantPtr&) = delete;
  VariantPtr(VariantPtr&& o) noexcept : v(std::exchange(o.v, nullptr)) {}
  ~VariantPtr() {
    if (v) g_variant_unref(v);
  }
  explicit operator bool() const { return v != nullptr; }
};

// UUIDs are passed through here when stored and when looked up, so they match whatever their case.
// The lambda takes unsigned char because std::tolower is undefined for negative values other than
// EOF.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Maps a GError to a BleError without taking ownership: the caller still frees `e`. Generic D-Bus
// codes are tested first, then a BlueZ error name may override the kind.
BleError error_from(GError* e, Duration limit) {
  BleError out;
  out.kind = BleError::Kind::Other;
  out.text = e ? e->message : "unknown D-Bus error";
  if (!e) return out;
  // A timeout returns at once with the caller's limit in the text instead of the D-Bus message: a
  // limit of 5000 ms reads "Timed out after 5s". A missing reply counts as a timeout too.
  if (g_error_matches(e, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) || g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
      g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY)) {
    return BleError::timed_out(limit);
  }
  // BlueZ not running leaves its bus name without an owner. That becomes NoAdapter, which
  // BluezCentral::adapters turns into an empty list rather than an error.
  if (g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
    out.kind = BleError::Kind::NoAdapter;
  } else if (g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED) ||
             g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_AUTH_FAILED)) {
    out.kind = BleError::Kind::PermissionDenied;
  }
  // Null for an error raised locally. For one sent by the remote side, the name is copied so that
  // the GLib string can be freed straight away.
  if (gchar* remote = g_dbus_error_get_remote_error(e)) {
    const std::string name = remote;
    g_free(remote);
    if (name == "org.bluez.Error.NotConnected") out.kind = BleError::Kind::NotConnected;
    if (name == "org.bluez.Error.NotPermitted" || name == "org.bluez.Error.NotAuthorized") {
      out.kind = BleError::Kind::PermissionDenied;
    }
    // Removes the prefix GDBus puts before a remote message, so the text holds only what the
    // service said. This edits `e` in place, which is why the text is assigned again afterwards.
    g_dbus_error_strip_remote_error(e);
    out.text = e->message;
  }
  return out;
}

// GDBus reads a timeout of -1 as "use the default", so anything below 1 is raised to 1: a limit of
// 0 or -20 gives 1 ms, and 250 stays 250.
int timeout_ms(Duration limit) { return static_cast<int>(std::max<long long>(1, limit.count())); }

// The bus connection and the signal thread.
class Bus {
 public:
  Bus() {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] {
      // Makes context_ the thread default here, since GDBus delivers a subscription's signals to
      // the default context of the thread that subscribed. The bus connection itself is not opened
      // until the first call.
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }
  ~Bus() {
    // The loop is stopped and the thread joined before anything is released, so no callback is
    // running on that thread while the connection, loop and context lose their references.
    g_main_loop_quit(loop_);
    if (thread_.joinable()) thread_.join();
    if (connection_) g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  // The system bus (DBUS_SYSTEM_BUS_ADDRESS is honoured), opened once.
  GDBusConnection* connection(BleError& error) {
    std::lock_guard g(mutex_);
    if (connection_) return connection_;
    GError* e = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &e);
    if (address) {
      // A connection made from an address is a plain peer link unless told otherwise. The message
      // bus flag makes GDBus register with the bus daemon, which is needed to address services by
      // name and receive their signals.
      connection_ = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &e);
      g_free(address);
    }
    if (!connection_) {
      error = BleError{BleError::Kind::NoAdapter, e ? e->message : "no system bus"};
      if (e) g_error_free(e);
      return nullptr;
    }
    return connection_;
  }

  // Returns the connection only if it is already open, and null otherwise; it does not try to open
  // one.
  GDBusConnection* connection() {
    std::lock_guard g(mutex_);
    return connection_;
  }

  // Subscribes with callbacks delivered on the signal thread; `data` is freed
  // by `destroy` when the subscription ends.
  guint subscribe(const char* iface, const char* member, GDBusSignalCallback cb, gpointer data,
                  GDestroyNotify destroy) {
    GDBusConnection* c = connection();
    if (!c) {
      destroy(data);
      return 0;
    }
    // Signal callbacks go to the thread-default context of the subscriber:
    // subscribe on the signal thread so that they run there.
    struct Job {
      GDBusConnection* c;
      const char* iface;
      const char* member;
      GDBusSignalCallback cb;
      gpointer data;
      GDestroyNotify destroy;
      guint id = 0;
      std::mutex m;
      std::condition_variable cv;
      bool done = false;
    } job;
    job.c = c;
    job.iface = iface;
    job.member = member;
    job.cb = cb;
    job.data = data;
    job.destroy = destroy;
    g_main_context_invoke(
        context_,
        [](gpointer p) -> gboolean {
          auto* j = static_cast<Job*>(p);
          const guint id = g_dbus_connection_signal_subscribe(j->c, kBluez, j->iface, j->member, nullptr, nullptr,
                                                              G_DBUS_SIGNAL_FLAGS_NONE, j->cb, j->data, j->destroy);
          // The notification is sent with the mutex held, so the waiting caller cannot wake,
          // return and destroy the job, condition variable included, until this callback has
          // finished with it.
          std::lock_guard g(j->m);
          j->id = id;
          j->done = true;
          j->cv.notify_all();
          return G_SOURCE_REMOVE;
        },
        &job);
    std::unique_lock lock(job.m);
    // The predicate covers the case where the callback ran before the wait began: `done` is
    // already true and the wait returns immediately.
    job.cv.wait(lock, [&] { return job.done; });
    return job.id;
  }
  // An id of 0 means "not subscribed" and does nothing. A callback already dispatched can still be
  // running on the signal thread after this returns, which is why callbacks get their own
  // shared_ptr to the state instead of a pointer to the subscribing object.
  void unsubscribe(guint id) {
    if (id && connection()) g_dbus_connection_signal_unsubscribe(connection(), id);
  }

  // One synchronous call to BlueZ, opening the connection if needed. `args` may be a floating
  // variant, which is consumed whatever the outcome. A null `reply` accepts any reply type;
  // otherwise a mismatch is an error. `unknown_object` is written only when the call itself fails,
  // so the caller must initialise it.
  BleResult<VariantPtr> call(const std::string& path, const char* iface, const char* method, GVariant* args,
                             const GVariantType* reply, Duration limit, bool* unknown_object = nullptr) {
    BleError open_error;
    GDBusConnection* c = connection(open_error);
    if (!c) {
      // GDBus would normally consume the floating arguments. As no call is made, the reference is
      // sunk and dropped here, or the variant would leak.
      if (args) g_variant_unref(g_variant_ref_sink(args));
      return open_error;
    }
    GError* e = nullptr;
    GVariant* r = g_dbus_connection_call_sync(c, kBluez, path.c_str(), iface, method, args, reply,
                                              G_DBUS_CALL_FLAGS_NONE, timeout_ms(limit), nullptr, &e);
    if (!r) {
      if (unknown_object) {
        *unknown_object = g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
                          g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
                          g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                          g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS);
      }
      BleError err = error_from(e, limit);
      g_error_free(e);
      return err;
    }
    return VariantPtr(r);
  }

  // Unwraps the variant box that Properties.Get puts around a value. The inner type is whatever
  // BlueZ sent, so callers check it before reading.
  BleResult<VariantPtr> get_property(const std::string& path, const char* iface, const char* name, Duration limit) {
    auto r = call(path, kPropsIface, "Get", g_variant_new("(ss)", iface, name), G_VARIANT_TYPE("(v)"), limit);
    if (!r.ok()) return r.error();
    GVariant* inner = nullptr;
    g_variant_get(r.value().v, "(v)", &inner);
    return VariantPtr(inner);
  }

 private:
  std::mutex mutex_;
  GDBusConnection* connection_ = nullptr;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

// Object paths of one interface from GetManagedObjects, with their properties.
BleResult<std::map<std::string, VariantPtr>> managed_objects(Bus& bus, const char* iface, Duration limit) {
  auto r = bus.call("/", kObjectManagerIface, "GetManagedObjects", nullptr, G_VARIANT_TYPE("(a{oa{sa{sv}}})"), limit);
  if (!r.ok()) return r.error();
  std::map<std::string, VariantPtr> out;
  GVariantIter* objects = nullptr;
  g_variant_get(r.value().v, "(a{oa{sa{sv}}})", &objects);
  const gchar* path = nullptr;
  GVariant* ifaces = nullptr;
  // The path is borrowed from the reply, while `ifaces` is a new reference on each pass and has to
  // be released each time. Properties that are kept hold their own reference and so survive the
  // reply.
  while (g_variant_iter_next(objects, "{&o@a{sa{sv}}}", &path, &ifaces)) {
    GVariant* props = g_variant_lookup_value(ifaces, iface, G_VARIANT_TYPE("a{sv}"));
    if (props) out.emplace(path, VariantPtr(props));
    g_variant_unref(ifaces);
  }
  g_variant_iter_free(objects);
  return out;
}

bool has_key(GVariant* dict, const char* key) {
  GVariant* v = g_variant_lookup_value(dict, key, nullptr);
  if (!v) return false;
  g_variant_unref(v);
  return true;
}

// Returns nullopt both when the key is absent and when its value is not a string. The looked-up
// pointer borrows from `dict`, so the text is copied.
std::optional<std::string> lookup_string(GVariant* dict, const char* key) {
  const gchar* s = nullptr;
  if (g_variant_lookup(dict, key, "&s", &s)) return std::string(s);
  return std::nullopt;
}

// Notifications of one connected device.
struct StreamState {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<GattNotification> queue;
  bool ended = false;
  std::string device_path;
  std::map<std::string, std::string> char_uuids;  // characteristic path -> UUID

  void push(GattNotification n) {
    std::lock_guard g(mutex);
    queue.push_back(std::move(n));
    cv.notify_all();
  }
  void end() {
    std::lock_guard g(mutex);
    ended = true;
    cv.notify_all();
  }
};

// Turns two BlueZ signals into a blocking queue: PropertiesChanged brings values and
// disconnection, InterfacesRemoved tells that the device object went away. Both subscriptions last
// as long as the stream.
class BluezStream final : public NotificationStream {
 public:
  BluezStream(std::shared_ptr<Bus> bus, std::shared_ptr<StreamState> state) : bus_(std::move(bus)), state_(std::move(state)) {
    // Each subscription gets its own heap copy of the shared_ptr, freed by its destroy function.
    // The state therefore stays alive for a late callback even when the stream is already
    // destroyed.
    auto* holder = new std::shared_ptr<StreamState>(state_);
    props_id_ = bus_->subscribe(kPropsIface, "PropertiesChanged", &BluezStream::on_properties, holder,
                                [](gpointer p) { delete static_cast<std::shared_ptr<StreamState>*>(p); });
    auto* holder2 = new std::shared_ptr<StreamState>(state_);
    removed_id_ = bus_->subscribe(kObjectManagerIface, "InterfacesRemoved", &BluezStream::on_removed, holder2,
                                  [](gpointer p) { delete static_cast<std::shared_ptr<StreamState>*>(p); });
  }
  ~BluezStream() override {
    bus_->unsubscribe(props_id_);
    bus_->unsubscribe(removed_id_);
  }

  Wait next(Duration limit, GattNotification& out) override {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait_for(lock, limit, [&] { return !state_->queue.empty() || state_->ended; });
    // The queue is checked before `ended`, so values that arrived before a disconnection are still
    // delivered. With two queued and then end(), three calls give Item, Item, Ended.
    if (!state_->queue.empty()) {
      out = std::move(state_->queue.front());
      state_->queue.pop_front();
      return Wait::Item;
    }
    return state_->ended ? Wait::Ended : Wait::TimedOut;
  }

 private:
  static void on_properties(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*,
                            GVariant* params, gpointer data) {
    auto& state = **static_cast<std::shared_ptr<StreamState>*>(data);
    const gchar* iface = nullptr;
    GVariant* changed = nullptr;
    // The signature is checked before unpacking, because g_variant_get needs a matching format.
    // Returning here leaks nothing, as no reference has been taken yet.
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    g_variant_get(params, "(&s@a{sv}@as)", &iface, &changed, nullptr);
    const std::string p = path;
    if (std::strcmp(iface, kCharIface) == 0) {
      std::string uuid;
      {
        std::lock_guard g(state.mutex);
        auto it = state.char_uuids.find(p);
        if (it != state.char_uuids.end()) uuid = it->second;
      }
      GVariant* value = g_variant_lookup_value(changed, "Value", G_VARIANT_TYPE_BYTESTRING);
      if (!uuid.empty() && value) {
        gsize n = 0;
        const auto* bytes = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(value, &n, 1));
        // The bytes belong to `value`, which is released just below, so they are copied into the
        // queued item.
        state.push(GattNotification{uuid, std::vector<std::uint8_t>(bytes, bytes + n)});
      }
      if (value) g_variant_unref(value);
    } else if (std::strcmp(iface, kDeviceIface) == 0 && p == state.device_path) {
      // Starts as TRUE so that a change without a "Connected" entry, such as a new RSSI, does not
      // end the stream.
      gboolean connected = TRUE;
      if (g_variant_lookup(changed, "Connected", "b", &connected) && !connected) state.end();
    }
    g_variant_unref(changed);
  }
  static void on_removed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                         gpointer data) {
    auto& state = **static_cast<std::shared_ptr<StreamState>*>(data);
    const gchar* path = nullptr;
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(oas)"))) return;
    g_variant_get(params, "(&oas)", &path, nullptr);
    // The signal covers every BlueZ object, so only a removal at exactly this device's path ends
    // the stream; removal of one of its child objects does not.
    if (state.device_path == path) state.end();
  }

  std::shared_ptr<Bus> bus_;
  std::shared_ptr<StreamState> state_;
  guint props_id_ = 0;
  guint removed_id_ = 0;
};

// One remote device, named by its D-Bus object path. discover_services fills the UUID-to-path
// table that the characteristic operations and notifications() depend on; before it succeeds, they
// find no characteristics.
class BluezPeripheral final : public BlePeripheral {
 public:
  BluezPeripheral(std::shared_ptr<Bus> bus, std::string path) : bus_(std::move(bus)), path_(std::move(path)) {}

  BleResult<std::optional<PeripheralProperties>> properties(Duration limit) override {
    bool unknown = false;
    auto r = bus_->call(path_, kPropsIface, "GetAll", g_variant_new("(s)", kDeviceIface), G_VARIANT_TYPE("(a{sv})"),
                        limit, &unknown);
    if (!r.ok()) {
      // The device went away between listing and reading: nothing is known of it.
      if (unknown) return std::optional<PeripheralProperties>{};
      return r.error();
    }
    GVariant* dict = g_variant_get_child_value(r.value().v, 0);
    PeripheralProperties p;
    auto address = lookup_string(dict, "Address");
    // Without a readable address the device counts as not known yet, the same answer as for a
    // vanished object, rather than as an error.
    if (!address || !parse(*address, p.address)) {
      g_variant_unref(dict);
      return std::optional<PeripheralProperties>{};
    }
    gint16 rssi = 0;
    if (g_variant_lookup(dict, "RSSI", "n", &rssi)) p.rssi = rssi;
    p.local_name = lookup_string(dict, "Name");
    p.alternative_name = lookup_string(dict, "Alias");
    GVariantIter* uuids = nullptr;
    if (g_variant_lookup(dict, "UUIDs", "as", &uuids)) {
      const gchar* u = nullptr;
      while (g_variant_iter_next(uuids, "&s", &u)) p.services.push_back(lower(u));
      g_variant_iter_free(uuids);
    }
    g_variant_unref(dict);
    return std::optional<PeripheralProperties>(std::move(p));
  }

  BleDone connect(Duration limit) override { return simple(kDeviceIface, "Connect", limit); }
  // Ends the latest stream even when the D-Bus call fails, so a reader in next() wakes without
  // waiting for BlueZ's signal. Values already queued can still be read.
  BleDone disconnect(Duration limit) override {
    auto r = simple(kDeviceIface, "Disconnect", limit);
    if (stream_state_) stream_state_->end();
    return r;
  }

  BleDone discover_services(Duration limit) override {
    // BlueZ resolves services itself after connecting; wait for it.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      // Each poll gets only the time that remains: with a limit of 5000 ms and 1200 ms gone, the
      // property read may take 3800 ms. Less than a whole millisecond truncates to 0 and counts as
      // timed out.
      const auto left = std::chrono::duration_cast<Duration>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return BleError::timed_out(limit);
      auto v = bus_->get_property(path_, kDeviceIface, "ServicesResolved", left);
      // A timeout of the read would carry the shortened remainder, so it is replaced by one that
      // carries the caller's full limit.
      if (!v.ok()) return v.error().kind == BleError::Kind::TimedOut ? BleError::timed_out(limit) : v.error();
      if (g_variant_is_of_type(v.value().v, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(v.value().v)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    auto chars = managed_objects(*bus_, kCharIface, limit);
    if (!chars.ok()) return chars.error();
    // The table is replaced only after the object list has arrived, so a failed discovery leaves
    // the previous one in place.
    std::lock_guard g(mutex_);
    char_paths_.clear();
    // The trailing slash keeps out an object whose path merely starts with the same characters: a
    // path ending in "dev_1" must not claim what lies under "dev_10".
    const std::string prefix = path_ + "/";
    for (auto& [path, props] : chars.value()) {
      if (path.rfind(prefix, 0) != 0) continue;
      if (auto uuid = lookup_string(props.v, "UUID")) char_paths_.emplace_back(lower(*uuid), path);
    }
    return ble_ok();
  }

  std::vector<std::string> characteristics() override {
    std::lock_guard g(mutex_);
    std::vector<std::string> out;
    for (auto& [uuid, path] : char_paths_) out.push_back(uuid);
    return out;
  }

  // The stream works on a copy of the table as it stands now, so services must be discovered
  // first; characteristics found later are not known to it. Opening the stream before subscribe()
  // lets it catch the first values.
  BleResult<std::shared_ptr<NotificationStream>> notifications(Duration) override {
    auto state = std::make_shared<StreamState>();
    state->device_path = path_;
    {
      std::lock_guard g(mutex_);
      for (auto& [uuid, path] : char_paths_) state->char_uuids[path] = uuid;
    }
    stream_state_ = state;
    return std::shared_ptr<NotificationStream>(std::make_shared<BluezStream>(bus_, state));
  }

  BleDone subscribe(const std::string& c, Duration limit) override { return on_char(c, "StartNotify", limit); }
  BleDone unsubscribe(const std::string& c, Duration limit) override { return on_char(c, "StopNotify", limit); }

  BleDone write_without_response(const std::string& c, const std::vector<std::uint8_t>& bytes, Duration limit) override {
    auto path = char_path(c);
    if (!path) return BleError::other("characteristic " + c + " not found");
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    // The "command" type asks BlueZ for a GATT write without response, so success here does not
    // show that the device took the value.
    g_variant_builder_add(&options, "{sv}", "type", g_variant_new_string("command"));
    GVariant* value = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
    // The format takes `value` as it is and closes the options builder itself, so neither needs
    // releasing here.
    auto r = bus_->call(*path, kCharIface, "WriteValue", g_variant_new("(@aya{sv})", value, &options), nullptr, limit);
    if (!r.ok()) return r.error();
    return ble_ok();
  }

  // Expects 17 characters: six pairs of hex digits with a separator after each but the last. Byte
  // i starts at i * 3, so for "AA:BB:CC:DD:EE:FF" i = 2 reads "CC" at offset 6 and stores 0xCC. On
  // failure `out` may already be partly filled.
  static bool parse(const std::string& text, Address& out) {
    if (text.size() != 17) return false;
    for (int i = 0; i < 6; ++i) {
      char* end = nullptr;
      const std::string part = text.substr(i * 3, 2);
      const long v = std::strtol(part.c_str(), &end, 16);
      if (!end || *end != '\0') return false;
      out[i] = static_cast<std::uint8_t>(v);
    }
    return true;
  }

 private:
  BleDone simple(const char* iface, const char* method, Duration limit) {
    auto r = bus_->call(path_, iface, method, nullptr, nullptr, limit);
    if (!r.ok()) return r.error();
    return ble_ok();
  }
  // If several characteristics share a UUID, the first in path order is used. The argument may be
  // in any case, since the stored UUIDs are already lower-case.
  std::optional<std::string> char_path(const std::string& uuid) {
    std::lock_guard g(mutex_);
    for (auto& [u, path] : char_paths_) {
      if (u == lower(uuid)) return path;
    }
    return std::nullopt;
  }
  BleDone on_char(const std::string& c, const char* method, Duration limit) {
    auto path = char_path(c);
    if (!path) return BleError::other("characteristic " + c + " not found");
    auto r = bus_->call(*path, kCharIface, method, nullptr, nullptr, limit);
    if (!r.ok()) return r.error();
    return ble_ok();
  }

  std::shared_ptr<Bus> bus_;
  std::string path_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> char_paths_;  // (uuid, path) in path order
  // State of the most recent stream from notifications(), kept so that disconnect() can end it;
  // null until a stream has been asked for.
  std::shared_ptr<StreamState> stream_state_;
};

// Devices seen (advertising) since the last clearing, in the order seen.
struct SeenState {
  std::mutex mutex;
  std::string adapter_prefix;
  std::vector<std::string> order;
  std::set<std::string> seen;
  void mark(const std::string& path) {
    std::lock_guard g(mutex);
    if (path.rfind(adapter_prefix, 0) != 0) return;
    if (seen.insert(path).second) order.push_back(path);
  }
};

class BluezAdapter final : public BleAdapter {
 public:
  BluezAdapter(std::shared_ptr<Bus> bus, std::string path) : bus_(std::move(bus)), path_(std::move(path)) {
    seen_ = std::make_shared<SeenState>();
    // Signals arrive for devices of every adapter, and mark() uses this prefix to keep only this
    // one's. The slash stops "hci1" from also matching devices under "hci10".
    seen_->adapter_prefix = path_ + "/";
  }
  ~BluezAdapter() override { stop_watching(); }

  BleResult<State> state(Duration limit) override {
    auto v = bus_->get_property(path_, kAdapterIface, "Powered", limit);
    if (!v.ok()) return v.error();
    if (!g_variant_is_of_type(v.value().v, G_VARIANT_TYPE_BOOLEAN)) return State::Unknown;
    return g_variant_get_boolean(v.value().v) ? State::PoweredOn : State::PoweredOff;
  }

  // BlueZ keeps paired and cached devices as objects; they are not removed
  // here. Only devices that advertise after this call are listed.
  BleDone clear_known_peripherals(Duration) override {
    stop_watching();
    {
      std::lock_guard g(seen_->mutex);
      seen_->order.clear();
      seen_->seen.clear();
    }
    auto* h1 = new std::shared_ptr<SeenState>(seen_);
    added_id_ = bus_->subscribe(kObjectManagerIface, "InterfacesAdded", &BluezAdapter::on_added, h1,
                                [](gpointer p) { delete static_cast<std::shared_ptr<SeenState>*>(p); });
    auto* h2 = new std::shared_ptr<SeenState>(seen_);
    changed_id_ = bus_->subscribe(kPropsIface, "PropertiesChanged", &BluezAdapter::on_changed, h2,
                                  [](gpointer p) { delete static_cast<std::shared_ptr<SeenState>*>(p); });
    return ble_ok();
  }

  BleDone start_scan(const std::vector<std::string>& filter, Duration limit) override {
    GVariantBuilder uuids;
    g_variant_builder_init(&uuids, G_VARIANT_TYPE("as"));
    for (const auto& u : filter) g_variant_builder_add(&uuids, "s", u.c_str());
    GVariantBuilder dict;
    g_variant_builder_init(&dict, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&dict, "{sv}", "UUIDs", g_variant_builder_end(&uuids));
    g_variant_builder_add(&dict, "{sv}", "Transport", g_variant_new_string("le"));
    // The filter is set before discovery starts, so the scan begins with it in force. If setting
    // it fails, no scan is started.
    auto f = bus_->call(path_, kAdapterIface, "SetDiscoveryFilter", g_variant_new("(a{sv})", &dict), nullptr, limit);
    if (!f.ok()) return f.error();
    auto s = bus_->call(path_, kAdapterIface, "StartDiscovery", nullptr, nullptr, limit);
    if (!s.ok()) return s.error();
    return ble_ok();
  }

  BleDone stop_scan(Duration limit) override {
    auto s = bus_->call(path_, kAdapterIface, "StopDiscovery", nullptr, nullptr, limit);
    if (!s.ok()) return s.error();
    return ble_ok();
  }

  BleResult<std::vector<std::shared_ptr<BlePeripheral>>> peripherals(Duration) override {
    std::vector<std::string> order;
    {
      // The list is copied so that the signal thread is not held up while peripherals are created,
      // and the two mutexes are not held together.
      std::lock_guard g(seen_->mutex);
      order = seen_->order;
    }
    std::vector<std::shared_ptr<BlePeripheral>> out;
    std::lock_guard g(mutex_);
    for (const auto& path : order) {
      auto& p = devices_[path];
      // A path keeps the same object across calls and across clear_known_peripherals, so a
      // peripheral the caller gets again still has its discovered characteristics and its stream.
      if (!p) p = std::make_shared<BluezPeripheral>(bus_, path);
      out.push_back(p);
    }
    return out;
  }

 private:
  void stop_watching() {
    bus_->unsubscribe(added_id_);
    bus_->unsubscribe(changed_id_);
    added_id_ = changed_id_ = 0;
  }
  static void on_added(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                       gpointer data) {
    auto& seen = **static_cast<std::shared_ptr<SeenState>*>(data);
    const gchar* path = nullptr;
    GVariant* ifaces = nullptr;
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(oa{sa{sv}})"))) return;
    g_variant_get(params, "(&o@a{sa{sv}})", &path, &ifaces);
    // BlueZ announces GATT services and characteristics through the same signal, so only objects
    // that carry the device interface are marked.
    GVariant* dev = g_variant_lookup_value(ifaces, kDeviceIface, nullptr);
    if (dev) {
      seen.mark(path);
      g_variant_unref(dev);
    }
    g_variant_unref(ifaces);
  }
  static void on_changed(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*,
                         GVariant* params, gpointer data) {
    auto& seen = **static_cast<std::shared_ptr<SeenState>*>(data);
    const gchar* iface = nullptr;
    GVariant* changed = nullptr;
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    g_variant_get(params, "(&s@a{sv}@as)", &iface, &changed, nullptr);
    // An advertisement updates the signal strength or advertised data.
    if (std::strcmp(iface, kDeviceIface) == 0 &&
        (has_key(changed, "RSSI") || has_key(changed, "ManufacturerData") || has_key(changed, "ServiceData"))) {
      seen.mark(path);
    }
    g_variant_unref(changed);
  }

  std::shared_ptr<Bus> bus_;
  std::string path_;
  std::shared_ptr<SeenState> seen_;
  guint added_id_ = 0;
  guint changed_id_ = 0;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<BluezPeripheral>> devices_;
};

// Entry point of the backend. Each adapters() call builds new adapter objects with their own lists
// of seen devices, all sharing this central's Bus, which they keep alive after the central is
// gone.
class BluezCentral final : public BleCentral {
 public:
  BleResult<std::vector<std::shared_ptr<BleAdapter>>> adapters(Duration limit) override {
    auto objects = managed_objects(*bus_, kAdapterIface, limit);
    if (!objects.ok()) {
      // No org.bluez on the bus: no adapter.
      if (objects.error().kind == BleError::Kind::NoAdapter) return std::vector<std::shared_ptr<BleAdapter>>{};
      return objects.error();
    }
    std::vector<std::shared_ptr<BleAdapter>> out;
    for (auto& [path, props] : objects.value()) out.push_back(std::make_shared<BluezAdapter>(bus_, path));
    return out;
  }

 private:
  std::shared_ptr<Bus> bus_ = std::make_shared<Bus>();
};

}  // namespace

// The signal thread starts here, with the Bus. An unreachable system bus does not show until the
// first call that needs the connection.
std::shared_ptr<BleCentral> make_bluez_central() { return std::make_shared<BluezCentral>(); }

}  // namespace quor::ble
