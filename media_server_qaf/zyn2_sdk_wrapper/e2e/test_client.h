// A small client of the server's wire protocol for tests: it frames requests,
// reads answer frames and tells when the server has closed the connection.
// The framing is written out here on purpose, independently of the server's
// codec, so that the tests check the bytes on the wire. One thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zyn2.pb.h"

namespace orvex {
namespace zyn_wrapper {
namespace e2e {

constexpr uint16_t kCommonReqUri = 4094;
constexpr uint16_t kCommonRespUri = 4095;

// The variable-length unsigned integer of the frame format: 2 bytes up to
// 32767, else 3 bytes.
std::string EncodeVarLength(uint32_t value);

// One whole frame: total length (counting itself), server type, uri, body.
std::string EncodeFrame(uint16_t server_type, uint16_t uri, const std::string& body);

// A request frame (server type 0, uri 4094) whose one string holds `msg`.
std::string EncodeCommonReq(const std::string& msg);

// A request envelope; `message` is the serialized request message.
Header MakeRequest(int64_t seq_id, int32_t uri, const std::string& message = std::string());

struct Frame {
  uint16_t server_type = 0;
  uint16_t uri = 0;
  std::string body;
};

class TestClient {
 public:
  TestClient() = default;
  ~TestClient();
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  // One blocking connect attempt to ip:port.
  bool Connect(const std::string& ip, uint16_t port);
  bool Connected() const { return fd_ >= 0; }
  void Close();

  // Sends fail once a send has waited `timeout` for room (default: no limit).
  void SetSendTimeout(std::chrono::milliseconds timeout);
  bool SendRaw(const std::string& bytes);
  bool SendHeader(const Header& header);
  bool SendRequest(int64_t seq_id, int32_t uri, const std::string& message = std::string());

  // The next complete frame, waiting at most `timeout`; nullopt on time-out or
  // when the connection ends first.
  std::optional<Frame> ReadFrame(std::chrono::milliseconds timeout);
  // The next answer: a frame with server type 0 and uri 4095 whose body is one
  // string holding a Header. Anything else is a test failure.
  std::optional<Header> ReadHeader(std::chrono::milliseconds timeout);
  // True when the server ends the connection within `timeout`. Frames that
  // arrive meanwhile are kept for ReadFrame.
  bool WaitClosed(std::chrono::milliseconds timeout);

 private:
  // Reads what the socket has until `deadline`; false on time-out or end.
  bool FillUntil(std::chrono::steady_clock::time_point deadline);
  std::optional<Frame> TakeFrame();

  int fd_ = -1;
  bool eof_ = false;
  std::string in_;
};

// A listening IPv4 socket of this host, as /proc/net/tcp shows it.
struct Listener {
  std::string address;  // dotted quad
  uint64_t inode = 0;   // the socket's inode, which tells its owner
};

// The sockets that listen on `port`. Looking does not connect, so a server
// that admits one client at a time is not disturbed.
std::vector<Listener> ListenersOn(uint16_t port);

// A TCP port that was free on the loopback address a moment ago. Another
// process may take it before the caller binds: see ListenOnFreePort.
uint16_t PickFreePort();

// Calls `listen` with freshly picked ports until it returns true, a few
// times at most; the port it listens on, or 0.
uint16_t ListenOnFreePort(const std::function<bool(uint16_t port)>& listen);

}  // namespace e2e
}  // namespace zyn_wrapper
}  // namespace orvex
