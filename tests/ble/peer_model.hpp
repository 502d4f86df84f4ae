#pragma once
// A simulated TQ19 recorder. It parses every write with the real frame rules
// (a malformed request is recorded as a protocol error), answers status
// queries echoing the sequence byte, serves its file list in pages and file
// transfers in chunks that are not aligned to 40 from any offset, and can be
// scripted with faults.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ble/protocol/frame.hpp"
#include "ble/protocol/messages.hpp"

namespace quor::testing {

using ble::Bytes;

struct PeerFile {
  std::string name;
  std::uint32_t seconds = 0;
  Bytes data;
  std::uint32_t listed_size = 0xFFFFFFFF;  // size in the list; default: data size
};

struct PeerFaults {
  // Status queries (by data type/command of the request) left unanswered, each count once.
  std::map<std::pair<int, int>, int> no_reply;
  // Status replies sent with a sequence byte one higher first (count).
  int wrong_sequence = 0;
  // Corrupt the CRC of the n-th data chunk of the next transfer (1-based; 0 = none).
  int crc_fault_chunk = 0;
  // Stop sending a transfer after this many bytes (once; 0 = none), on the
  // n-th file request (1-based).
  std::uint64_t stall_after = 0;
  int stall_on_request = 1;
  // Every transfer stops at this file position (for abandon tests; 0 = none).
  std::uint64_t always_stall_at = 0;
  // End the transfer with status 0 after this many bytes (once).
  std::uint64_t early_end_after = 0;
  // Transfer end status other than 0.
  std::uint8_t end_status = 0;
  // List requests left unanswered (count; -1 forever).
  int list_silent = 0;
  // A burst of stray bytes before the next reply.
  std::size_t garbage_burst = 0;
  // Corrupt one list page (CRC).
  bool corrupt_list_page = false;
  // A stray byte right after the end of the list.
  bool garbage_after_list = false;
};

class Tq19PeerModel {
 public:
  std::string serial = "TQ19-0001";
  std::string firmware = "1.0.7";
  std::uint8_t battery = 80;
  std::uint8_t recording_state = 0;
  std::vector<PeerFile> files;
  std::size_t records_per_page = 2;
  std::size_t record_size = 32;
  std::size_t chunk_size = 97;          // not a multiple of 40
  std::size_t notification_size = 244;  // how frames are cut into notifications
  bool pack_frames = false;             // several frames per notification (cut only by size)
  PeerFaults faults;
  std::function<void(std::uint64_t sent)> on_chunk;  // called after each chunk is queued

  // Every request the client wrote, decoded; protocol errors are texts.
  std::vector<ble::DeviceFrame> requests;
  std::vector<std::string> protocol_errors;
  int file_requests = 0;

  // Takes one written value; returns the notifications to deliver, in order.
  std::vector<Bytes> on_write(const Bytes& value);

  int count_requests(std::uint8_t type, std::uint8_t command) const;

 private:
  void reply(Bytes& stream, std::uint8_t seq, std::uint8_t type, std::uint8_t cmd, const Bytes& body);
  void serve_list(Bytes& stream, std::uint8_t seq);
  void serve_file(Bytes& stream, std::uint8_t seq, const std::string& name, std::uint32_t offset);
};

// libopus-free recording content: a deterministic byte pattern.
Bytes pattern_bytes(std::size_t size, std::uint8_t seed = 1);

}  // namespace quor::testing
