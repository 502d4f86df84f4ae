/*
 * Finds the recorder, connects to it and talks to it in numbered request frames written to one
 * characteristic and answered by notifications on another. locate_recorder scans and connects,
 * open_recorder_session then sets up the stream and parser and checks the serial number, and
 * collect_file_list or a transfer works on that session. The session carries the parser's buffered
 * bytes and the next sequence number from one request to the next, so its calls must follow one
 * another. Failures come back as finished user texts, and whoever holds the connection closes it
 * with close_recorder_session.
 */
#include "ble/transport/transport.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/text/text.hpp"

namespace quor::ble {
namespace {

constexpr const char* kNotFoundText = "未发现 TQ19 录音笔。请确认设备已开机并在附近。";
constexpr const char* kCancelledText = "已取消 TQ19 文件拉取。";
constexpr const char* kStreamEndedText = "TQ19 通知流意外结束。";

bool contains_tq19(const std::optional<std::string>& name) {
  return name && name->find("TQ19") != std::string::npos;
}

}  // namespace

// Hex digits come out in lower case (0xAE20 gives 0000ae20-0000-1000-8000-00805f9b34fb), so
// characteristic names are lower-cased before they are compared with the result.
std::string tq19_uuid(std::uint16_t id) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "0000%04x-0000-1000-8000-00805f9b34fb", id);
  return buf;
}

std::string address_text(const Address& a) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
  return buf;
}

// Accepts exactly six two-digit groups, in either case, separated by colons. Group i starts at i *
// 3, so group 1 reads characters 3 and 4 and expects its colon at 2. Each digit shifts the value
// by four bits: "1F" becomes 1, then 16 + 15 = 31.
std::optional<Address> parse_address(std::string_view text) {
  if (text.size() != 17) return std::nullopt;
  Address out{};
  for (int i = 0; i < 6; ++i) {
    if (i > 0 && text[i * 3 - 1] != ':') return std::nullopt;
    unsigned v = 0;
    for (int k = 0; k < 2; ++k) {
      const char c = text[i * 3 + k];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
      else return std::nullopt;
    }
    out[i] = static_cast<std::uint8_t>(v);
  }
  return out;
}

// Polls the adapter's list until a recorder is chosen, an error occurs, the flag is set or the
// limit has passed. The limit is tested at the end of a pass, so the list is read at least once
// unless the scan is cancelled first. Running out of time is no error: both fields of the outcome
// stay empty.
ScanOutcome scan_for_recorder(Clock& clock, BleAdapter& adapter, Duration limit,
                              const std::optional<Address>& remembered, const CancelFlag& cancel) {
  ScanOutcome out;
  if (auto r = adapter.clear_known_peripherals(kScanCallLimit); !r.ok()) {
    out.error = r.error();
    return out;
  }
  if (auto r = adapter.start_scan({tq19_uuid(0xAE20)}, kScanCallLimit); !r.ok()) {
    out.error = r.error();
    return out;
  }
  const Instant start = clock.now();
  const std::string service = tq19_uuid(0xAE20);
  while (true) {
    // Leaves the loop instead of returning, so that stop_scan below still runs. The outcome is
    // then the same as for nothing found, and the caller has to look at the flag to tell them
    // apart.
    if (cancelled(cancel)) break;
    // Starts empty on each pass, so a nameless device is accepted only if it is still listed when
    // the delay is over.
    std::optional<FoundRecorder> candidate;
    auto list = adapter.peripherals(kScanCallLimit);
    if (!list.ok()) {
      out.error = list.error();
      break;
    }
    bool found = false;
    for (const auto& peripheral : list.value()) {
      auto props = peripheral->properties(kScanCallLimit);
      if (!props.ok()) {
        out.error = props.error();
        break;
      }
      // No properties yet is not a failure; the device is looked at again on the next pass.
      if (!props.value()) continue;
      const PeripheralProperties& p = *props.value();
      if (std::find(p.services.begin(), p.services.end(), service) == p.services.end()) continue;
      // Once an address is remembered, another recorder is passed over even if its name and
      // service match.
      if (remembered && p.address != *remembered) continue;
      const std::optional<std::string>& name = p.local_name ? p.local_name : p.alternative_name;
      // The service together with a TQ19 name settles the search at once. A device with the
      // service but no such name is kept as a second choice, and the last one listed wins.
      if (contains_tq19(name)) {
        out.found = FoundRecorder{peripheral, p};
        found = true;
        break;
      }
      candidate = FoundRecorder{peripheral, p};
    }
    if (out.error || found) break;
    const Duration since = std::chrono::duration_cast<Duration>(clock.now() - start);
    // Gives a properly named device time to appear before a second choice is taken. A candidate
    // seen at 0 ms is held back; after the 300 ms pause it may be accepted on the next pass.
    if (candidate && since >= kScanNamelessDelay) {
      out.found = std::move(candidate);
      break;
    }
    if (since >= limit) break;
    clock.sleep_for(kScanPause);
  }
  // Reached from each way out of the loop, since the scan is running by then. If stopping fails,
  // the recorder found is given up, but an earlier error is kept as the more useful cause.
  auto stopped = adapter.stop_scan(kScanCallLimit);
  if (!stopped.ok() && !out.error) {
    out.found.reset();
    out.error = stopped.error();
  }
  return out;
}

// On success the recorder is connected and the caller has to disconnect it; on failure nothing is
// left for the caller to close.
Result<FoundRecorder> locate_recorder(TransportContext& ctx, const std::optional<Address>& remembered,
                                      const CancelFlag& cancel) {
  ScanOutcome scan = scan_for_recorder(ctx.clock, ctx.adapter, kLocateScan, remembered, cancel);
  if (scan.error) return err("扫描 TQ19 录音笔失败：" + scan.error->text + "。");
  if (!scan.found) {
    if (cancelled(cancel)) return err(kCancelledText);
    return err(connection_failure_message({ConnectionFailure::Kind::NotFound, {}}));
  }
  {
    // The lock ends before connect, which may take up to 6 seconds, so readers of the status are
    // not held up.
    std::lock_guard g(ctx.status.mutex);
    ctx.status.status.last_seen = ctx.clock.now();
    ctx.status.status.rssi = scan.found->properties.rssi;
  }
  auto connected = scan.found->peripheral->connect(kConnectLimit);
  if (connected.ok()) return std::move(*scan.found);
  // A connect that failed or timed out may still have left a link behind, so it is taken down
  // before the error is reported.
  disconnect_cleanup(*scan.found->peripheral);
  return err(connection_failure_message(classify_connection_failure(true, connected.error())));
}

// Compares in lower case but returns the platform's own spelling, because that string is handed
// back to the platform for writes and subscriptions. Services must have been discovered first.
Result<std::string> find_characteristic(BlePeripheral& peripheral, std::uint16_t id) {
  const std::string uuid = tq19_uuid(id);
  for (const auto& c : peripheral.characteristics()) {
    if (text::ascii_lower(c) == uuid) return c;
  }
  // Only the low byte is printed, as the text already holds "AE": 0xAE21 & 0xFF is 0x21, giving
  // "AE21".
  char hex[4];
  std::snprintf(hex, sizeof hex, "%02X", id & 0xFF);
  return err(std::string("TQ19 缺少必需的 AE") + hex + " 特征。");
}

Status subscribe_notifications(BlePeripheral& peripheral, const std::string& characteristic, std::string_view label) {
  auto r = peripheral.subscribe(characteristic, kSessionCallLimit);
  if (r.ok()) return ok();
  if (r.error().kind == BleError::Kind::TimedOut) return err("订阅 TQ19 " + std::string(label) + "通知超时。");
  return err("无法订阅 TQ19 " + std::string(label) + "通知：" + r.error().text + "。");
}

// Needs a connected peripheral. On failure it leaves the connection up, so the caller must still
// run close_recorder_session. The serial query doubles as a test that requests and replies get
// through.
Result<RecorderSession> open_recorder_session(TransportContext& ctx, BlePeripheral& peripheral) {
  if (auto r = peripheral.discover_services(kSessionCallLimit); !r.ok()) {
    return err("已发现 TQ19，但服务发现失败：" + r.error().text + "。");
  }
  auto write = find_characteristic(peripheral, 0xAE21);
  if (!write) return err(write.error());
  auto notify = find_characteristic(peripheral, 0xAE22);
  if (!notify) return err(notify.error());
  // Taken before subscribing, so that a notification sent right after the subscription already has
  // a stream to arrive on.
  auto stream = peripheral.notifications(kSessionCallLimit);
  if (!stream.ok()) {
    if (stream.error().kind == BleError::Kind::TimedOut) return err("等待 TQ19 通知流超时。");
    return err("无法接收 TQ19 通知：" + stream.error().text + "。");
  }
  QUOR_TRY_STATUS(subscribe_notifications(peripheral, *notify, "文件"));
  RecorderSession session;
  // await_tq19_notification compares this with a lower-cased name, so any other spelling here
  // would make it skip all replies.
  session.parser.notify_characteristic = text::ascii_lower(*notify);
  session.notifications = stream.value();
  session.write_characteristic = *write;
  session.notify_characteristic = *notify;
  session.sequence = 1;
  DeviceInfo info;
  QUOR_TRY_STATUS(send_query_and_await(ctx.clock, peripheral, session.write_characteristic, *session.notifications,
                                       session.parser, DeviceRequest::serial(), info, 1));
  // The serial query used number 1; the first file request continues with 2.
  session.sequence = 2;
  {
    std::lock_guard g(ctx.status.mutex);
    auto& known = ctx.status.status.serial;
    // The first serial read binds the status to that recorder, and later sessions with another one
    // are refused. Comparing and storing happen under one lock.
    if (known && *known != info.serial) {
      return err("发现了另一台 TQ19（序列号 " + info.serial + "），已忽略以保持当前设备绑定。");
    }
    known = info.serial;
  }
  return session;
}

// Reads notifications until a frame answers the request. timed_out is set only when the deadline
// passes, which lets the caller word that case itself and pass other errors on unchanged.
Status await_tq19_notification(Clock& clock, NotificationStream& notifications, FrameParser& parser,
                               const DeviceRequest& request, std::uint8_t sequence, DeviceInfo& info,
                               Instant deadline, bool& timed_out) {
  timed_out = false;
  while (true) {
    const Instant now = clock.now();
    if (now >= deadline) {
      timed_out = true;
      return err("timed out");
    }
    GattNotification n;
    // Rounded up, because a last fraction cut down to zero would make the loop spin without
    // waiting until the deadline.
    const auto wait = notifications.next(std::chrono::ceil<Duration>(deadline - now), n);
    if (wait == NotificationStream::Wait::Ended) return err(kStreamEndedText);
    // The check at the top of the loop decides whether time is really up.
    if (wait == NotificationStream::Wait::TimedOut) continue;
    if (text::ascii_lower(n.characteristic) != parser.notify_characteristic) continue;
    append_notification_bytes(parser, n.value);
    // One notification may complete several frames or none; an incomplete one stays in the parser
    // until more bytes arrive. A damaged frame is only logged, since the reply may still follow.
    while (auto r = parse_frame(parser)) {
      if (auto* e = std::get_if<FrameError>(&*r)) {
        log_frame_error("AE22", *e);
        continue;
      }
      const auto& frame = std::get<DeviceFrame>(*r);
      // Done for each good frame, also one that is not the awaited reply, so values the recorder
      // sends in between are not lost.
      update_device_info(info, frame);
      // Both must match: the number alone could belong to an unrelated frame, and the kind alone
      // to a late reply to an earlier query.
      if (frame.sequence == sequence && reply_answers_request(request, frame)) return ok();
    }
  }
}

Status send_query_and_await(Clock& clock, BlePeripheral& peripheral, const std::string& write_characteristic,
                            NotificationStream& notifications, FrameParser& parser, const DeviceRequest& request,
                            DeviceInfo& info, std::uint8_t sequence) {
  auto frame = encode_request(sequence, request);
  if (!frame) return err("向 TQ19 发送状态查询失败：" + frame.error() + "。");
  auto w = peripheral.write_without_response(write_characteristic, *frame, kWriteLimit);
  if (!w.ok()) {
    if (w.error().kind == BleError::Kind::TimedOut) return err("向 TQ19 发送状态查询超时。");
    return err("向 TQ19 发送状态查询失败：" + w.error().text + "。");
  }
  bool timed_out = false;
  // The 3 seconds start after the write has returned, so a slow write does not shorten the time
  // for the reply.
  auto r = await_tq19_notification(clock, notifications, parser, request, sequence, info, clock.now() + kReplyLimit,
                                   timed_out);
  if (!r.ok() && timed_out) return err("TQ19 状态查询在 3 秒内没有响应。");
  return r;
}

Status send_file_request(BlePeripheral& peripheral, RecorderSession& session, const DeviceRequest& request) {
  auto frame = encode_request(session.sequence, request);
  if (!frame) return err("向 TQ19 发送文件请求失败：" + frame.error() + "。");
  auto w = peripheral.write_without_response(session.write_characteristic, *frame, kWriteLimit);
  if (!w.ok()) {
    if (w.error().kind == BleError::Kind::TimedOut) return err("向 TQ19 发送文件请求超时。");
    return err("向 TQ19 发送文件请求失败：" + w.error().text + "。");
  }
  // Advanced only after a successful write, so a failed request uses up no number. The cast lets
  // it wrap from 255 to 0.
  session.sequence = static_cast<std::uint8_t>(session.sequence + 1);
  return ok();
}

// Feeds frames and idle ticks to the list session and carries out the steps it returns. The
// request is sent again when the session asks for it, up to kListResends times; cancellation is
// noticed between waits.
Result<std::vector<DeviceRecording>> collect_file_list(Clock& clock, BlePeripheral& peripheral,
                                                       RecorderSession& session, const CancelFlag& cancel) {
  FileListSession list;
  QUOR_TRY_STATUS(send_file_request(peripheral, session, DeviceRequest::file_list()));
  Instant last_activity = clock.now();
  int resends = 0;
  // One step, handled as soon as it is made: a list completed by a frame is
  // answered even when damaged bytes follow it in the same notification.
  auto handle = [&](const SessionStep& s) -> std::optional<Result<std::vector<DeviceRecording>>> {
    if (const auto* send = std::get_if<step::SendRequest>(&s)) {
      // Counts repeats, not the first request: five resends are allowed and the sixth demand
      // fails, so at most six requests go out.
      if (resends >= kListResends) {
        return Result<std::vector<DeviceRecording>>(err("TQ19 文件列表在 5 次重试后仍未完成。"));
      }
      resends += 1;
      if (auto st = send_file_request(peripheral, session, send->request); !st.ok()) {
        return Result<std::vector<DeviceRecording>>(err(st.error()));
      }
      // Gives the repeated request a fresh idle period instead of the one that had just run out.
      last_activity = clock.now();
    } else if (std::holds_alternative<step::Complete>(s)) {
      log_parser_summary(session.parser);
      return file_list_result(finish_file_list(list));
    }
    return std::nullopt;
  };
  while (true) {
    if (cancelled(cancel)) return err(kCancelledText);
    GattNotification n;
    const auto wait = session.notifications->next(kListWait, n);
    if (wait == NotificationStream::Wait::Ended) return err(kStreamEndedText);
    if (wait == NotificationStream::Wait::Item) {
      for (auto& r : feed_notification(session.parser, Notification{text::ascii_lower(n.characteristic), n.value})) {
        if (auto* e = std::get_if<FrameError>(&r)) {
          log_frame_error("AE22", *e);
          // The damaged frame may have held an entry, so the list is dropped rather than returned
          // with a gap.
          return err("TQ19 文件列表中有损坏的数据帧，已放弃本次列表。");
        }
        last_activity = clock.now();
        if (auto done = handle(file_list_step(list, std::get<DeviceFrame>(r)))) return std::move(*done);
      }
    } else {
      // The tick carries the time since the last frame or resend, not the length of this wait:
      // after three empty waits of 200 ms it reports about 600.
      if (auto done = handle(file_list_step(list, IdleTick{whole_ms_between(last_activity, clock.now())}))) {
        return std::move(*done);
      }
    }
  }
}

// Cases are tried from certain to vague: nothing found, no error given, the error's kind, and last
// its text. The text is searched in lower case, so "Device Busy" counts as possibly occupied;
// anything unmatched keeps its own text as Failed.
ConnectionFailure classify_connection_failure(bool found, const std::optional<BleError>& error) {
  using K = ConnectionFailure::Kind;
  if (!found) return {K::NotFound, {}};
  if (!error) return {K::Failed, "未知连接错误"};
  if (error->kind == BleError::Kind::NotConnected || error->kind == BleError::Kind::TimedOut) {
    return {K::PossiblyOccupied, {}};
  }
  const std::string lower = text::ascii_lower(error->text);
  for (const char* fragment : {"failed to connect", "connection timeout", "busy", "in use"}) {
    if (lower.find(fragment) != std::string::npos) return {K::PossiblyOccupied, {}};
  }
  return {K::Failed, error->text};
}

std::string connection_failure_message(const ConnectionFailure& f) {
  switch (f.kind) {
    case ConnectionFailure::Kind::NotFound: return kNotFoundText;
    case ConnectionFailure::Kind::PossiblyOccupied:
      return "TQ19 录音笔可能正被其他设备占用。请关闭手机端官方 App 后再试。";
    case ConnectionFailure::Kind::Failed: return "连接 TQ19 录音笔失败：" + f.text + "。";
  }
  return kNotFoundText;
}

std::string connection_failure_debug(const ConnectionFailure& f) {
  switch (f.kind) {
    case ConnectionFailure::Kind::NotFound: return "NotFound";
    case ConnectionFailure::Kind::PossiblyOccupied: return "PossiblyOccupied";
    case ConnectionFailure::Kind::Failed: break;
  }
  std::string out = "Failed(\"";
  for (unsigned char c : f.text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\")";
}

void log_connection_failure(StatusCell& status, const ConnectionFailure& failure) {
  // Written before the lock is taken, so output never holds up readers of the status.
  write_stderr_line("[BLE] TQ19 connection failure class=" + connection_failure_debug(failure) + ": " +
                    connection_failure_message(failure));
  std::lock_guard g(status.mutex);
  // A recorder that is absent is an ordinary state, so it clears the error shown to the user; the
  // log line above still records it.
  if (failure.kind == ConnectionFailure::Kind::NotFound) status.status.error.reset();
  else status.status.error = connection_failure_message(failure);
}

// The texts name the platform's settings without naming a particular system.
std::string adapter_error_message(const BleError& error) {
  switch (error.kind) {
    case BleError::Kind::PermissionDenied: return bluetooth_permission_message();
    case BleError::Kind::NoAdapter: return "蓝牙不可用：这台电脑没有可用的蓝牙适配器。";
    default: return "蓝牙无法启动：" + error.text + "。";
  }
}

std::string bluetooth_permission_message() { return "蓝牙不可用：请在系统设置中打开蓝牙并允许 Quor 使用。"; }

void unsubscribe_cleanup(BlePeripheral& peripheral, const std::string& characteristic, std::string_view label) {
  auto r = peripheral.unsubscribe(characteristic, Duration(3000));
  if (r.ok()) return;
  if (r.error().kind == BleError::Kind::TimedOut) {
    write_stderr_line("[BLE] TQ19 " + std::string(label) + " unsubscribe cleanup timed out");
  } else {
    write_stderr_line("[BLE] TQ19 " + std::string(label) + " unsubscribe cleanup failed: " + r.error().text);
  }
}

void disconnect_cleanup(BlePeripheral& peripheral) {
  auto r = peripheral.disconnect(Duration(3000));
  if (r.ok()) return;
  if (r.error().kind == BleError::Kind::TimedOut) write_stderr_line("[BLE] TQ19 disconnect cleanup timed out");
  else write_stderr_line("[BLE] TQ19 disconnect cleanup failed: " + r.error().text);
}

// Looks the characteristic up afresh, so it also works when the session failed to open. Without
// AE22 it goes straight to the disconnect; otherwise unsubscribing comes first, while the link is
// still up.
void close_recorder_session(BlePeripheral& peripheral) {
  if (auto notify = find_characteristic(peripheral, 0xAE22)) unsubscribe_cleanup(peripheral, *notify, "AE22");
  disconnect_cleanup(peripheral);
}

}  // namespace quor::ble
