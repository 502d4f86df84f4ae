/*
 * Defines the values passed between the frame layer and the sessions: a DeviceRequest is encoded
 * into a frame, and a received DeviceFrame is decoded into one DeviceMessage alternative.
 * Consumers pick the alternative by type, and DeviceInfo gathers the status ones across frames.
 */
#pragma once
// The TQ19 vocabulary on top of frames: the requests the client writes, the
// typed messages the recorder answers with, and what a frame tells about the
// device.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ble/protocol/frame.hpp"

namespace quor::ble {

// The factories keep kind and fields consistent: name and offset stay empty and zero except for a
// file request, which also keeps the defaulted comparison meaningful.
struct DeviceRequest {
  enum class Kind { Battery, Firmware, Serial, RecordingState, FileList, FileRequest };
  Kind kind = Kind::Battery;
  std::string name;          // FileRequest
  std::uint32_t offset = 0;  // FileRequest

  static DeviceRequest battery() { return {Kind::Battery, {}, 0}; }
  static DeviceRequest firmware() { return {Kind::Firmware, {}, 0}; }
  static DeviceRequest serial() { return {Kind::Serial, {}, 0}; }
  static DeviceRequest recording_state() { return {Kind::RecordingState, {}, 0}; }
  static DeviceRequest file_list() { return {Kind::FileList, {}, 0}; }
  static DeviceRequest file(std::string name, std::uint32_t offset) {
    return {Kind::FileRequest, std::move(name), offset};
  }
  bool operator==(const DeviceRequest&) const = default;
};

Result<Bytes> encode_request(std::uint8_t sequence, const DeviceRequest& request);

namespace msg {
struct Battery {
  enum class State { Charge, Charging, Unknown } state;
  // A percentage in state Charge; in the other states it is the raw byte received.
  std::uint8_t value;
};
struct Firmware { std::string text; };
struct Serial { std::string text; };
struct RecordingState { std::uint8_t code; };
struct FileListPage { std::vector<DeviceRecording> entries; };
struct EndOfList {};
struct TransferStarted {};
struct DataChunk { Bytes bytes; };
struct TransferEnd { std::uint8_t status; };
struct Capacity {};
// Also stands for a known pair whose body could not be decoded, so these numbers may belong to a
// listed command.
struct Unknown { std::uint8_t data_type; std::uint8_t command; };
}  // namespace msg

using DeviceMessage = std::variant<msg::Battery, msg::Firmware, msg::Serial, msg::RecordingState, msg::FileListPage,
                                   msg::EndOfList, msg::TransferStarted, msg::DataChunk, msg::TransferEnd,
                                   msg::Capacity, msg::Unknown>;

DeviceMessage decode_device_message(const DeviceFrame& frame);

// An empty optional means the device has not reported that value yet. The serial has no such
// marker; an empty string has to serve.
struct DeviceInfo {
  std::string serial;
  std::optional<std::string> firmware;
  std::optional<std::uint8_t> battery_percent;
  bool charging = false;
  std::optional<std::uint8_t> recording;
};

void update_device_info(DeviceInfo& info, const DeviceFrame& frame);
bool reply_answers_request(const DeviceRequest& request, const DeviceFrame& frame);

}  // namespace quor::ble
