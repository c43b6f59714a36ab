// A small client of the server's wire protocol for tests: it frames requests,
// reads answer frames and tells when the server has closed the connection.
// The framing is written out here on purpose, independently of the server's
// codec, so that the tests check the bytes on the wire. One thread only.
#pragma once

#include <chrono>
#include <cstdint>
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

// The IPv4 addresses (dotted quads) on which a socket of this host listens on
// `port`, read from /proc/net/tcp. Looking does not connect, so a server that
// admits one client at a time is not disturbed.
std::vector<std::string> ListeningAddresses(uint16_t port);

// Polls ListeningAddresses until `port` is listened on or `timeout` passes.
bool WaitUntilListening(uint16_t port, std::chrono::milliseconds timeout);

// A TCP port that was free on the loopback address a moment ago.
uint16_t PickFreePort();

}  // namespace e2e
}  // namespace zyn_wrapper
}  // namespace orvex
