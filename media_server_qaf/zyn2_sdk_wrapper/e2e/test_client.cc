/*
 * Talks the server's framing over one TCP socket from the test side. A frame is its total length,
 * prefix included, in 2 little-endian bytes or, when their top bit is set, 3, then a 16-bit server
 * type, a 16-bit uri and the body; requests carry a serialized Header as one length-prefixed
 * string in the body. Received bytes pile up in in_ through FillUntil and TakeFrame cuts whole
 * frames off its front; ReadFrame alternates the two until a deadline and ReadHeader unwraps the
 * Header. Port helpers pick free ports and list sockets listening on one.
 */
#include "media_server_qaf/zyn2_sdk_wrapper/e2e/test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

namespace orvex {
namespace zyn_wrapper {
namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

void AppendUint16(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>(v >> 8));
}

uint16_t ReadUint16(const std::string& s, size_t pos) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[pos]) | (static_cast<uint8_t>(s[pos + 1]) << 8));
}

// Decodes a variable-length integer at `pos`; false when the bytes end first.
bool ReadVarLength(const std::string& s, size_t pos, uint32_t* value, size_t* used) {
  if (s.size() < pos + 2) return false;
  uint16_t w = ReadUint16(s, pos);
  if ((w & 0x8000) == 0) {
    *value = w;
    *used = 2;
    return true;
  }
  // The third byte brings bits 15 to 22: bytes 40 9C 01 give 0x1C40 plus 1 shifted by 15, 7232 +
  // 32768 = 40000.
  if (s.size() < pos + 3) return false;
  *value = (static_cast<uint32_t>(static_cast<uint8_t>(s[pos + 2])) << 15) + (w & 0x7FFF);
  *used = 3;
  return true;
}

sockaddr_in MakeAddress(const std::string& ip, uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  inet_pton(AF_INET, ip.c_str(), &addr.sin_addr);
  return addr;
}

}  // namespace

// Inverse of ReadVarLength, up to 8,388,607: 40000 becomes 40 9C 01, its low 15 bits with the top
// bit set, then 40000 >> 15 = 1.
std::string EncodeVarLength(uint32_t value) {
  std::string out;
  if (value <= 0x7FFF) {
    AppendUint16(&out, static_cast<uint16_t>(value));
  } else {
    AppendUint16(&out, static_cast<uint16_t>((value & 0x7FFF) | 0x8000));
    out.push_back(static_cast<char>((value >> 15) & 0xFF));
  }
  return out;
}

std::string EncodeFrame(uint16_t server_type, uint16_t uri, const std::string& body) {
  std::string content;
  AppendUint16(&content, server_type);
  AppendUint16(&content, uri);
  content += body;
  // A 2-byte prefix covers frames up to 32767 bytes; the writer never makes
  // a frame of exactly 32768.
  uint32_t total = static_cast<uint32_t>(content.size()) + 2;
  // Content of 32765 bytes gives 32767 with a 2-byte prefix; 32766 would give 32768, too big, so
  // it becomes 32769 with a 3-byte one.
  if (total > 0x7FFF) total = static_cast<uint32_t>(content.size()) + 3;
  return EncodeVarLength(total) + content;
}

// The body is the message as one string, its length first, so ReadHeader expects the same layout
// back.
std::string EncodeCommonReq(const std::string& msg) {
  return EncodeFrame(0, kCommonReqUri, EncodeVarLength(static_cast<uint32_t>(msg.size())) + msg);
}

Header MakeRequest(int64_t seq_id, int32_t uri, const std::string& message) {
  Header h;
  h.set_seqid(seq_id);
  h.set_uri(uri);
  h.set_message(message);
  return h;
}

TestClient::~TestClient() { Close(); }

bool TestClient::Connect(const std::string& ip, uint16_t port) {
  // A reconnect drops the old socket, the eof mark and any unread bytes, so nothing of the old
  // connection is parsed.
  Close();
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr = MakeAddress(ip, port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  eof_ = false;
  in_.clear();
  return true;
}

void TestClient::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// Only takes effect on an open socket, so it belongs after Connect; a send that times out makes
// SendRaw return false.
void TestClient::SetSendTimeout(std::chrono::milliseconds timeout) {
  const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  timeval tv{static_cast<time_t>(usec / 1000000), static_cast<suseconds_t>(usec % 1000000)};
  if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

bool TestClient::SendRaw(const std::string& bytes) {
  size_t sent = 0;
  while (fd_ >= 0 && sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE; partial
    // sends loop until every byte is out.
    ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return fd_ >= 0;
}

bool TestClient::SendHeader(const Header& header) { return SendRaw(EncodeCommonReq(header.SerializeAsString())); }

bool TestClient::SendRequest(int64_t seq_id, int32_t uri, const std::string& message) {
  return SendHeader(MakeRequest(seq_id, uri, message));
}

// Appends at most one recv's bytes; returns false on timeout, with eof_ untouched, or on close or
// error, which set eof_ and keep later calls failing until Connect.
bool TestClient::FillUntil(Clock::time_point deadline) {
  if (fd_ < 0 || eof_) return false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd_, POLLIN, 0};
    int r = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char buf[65536];
    ssize_t n = recv(fd_, buf, sizeof(buf), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    in_.append(buf, static_cast<size_t>(n));
    return true;
  }
}

std::optional<Frame> TestClient::TakeFrame() {
  uint32_t total = 0;
  size_t prefix = 0;
  // A frame is only taken once all its bytes are in: 08 00 then 6 more bytes is a frame of 8, with
  // a prefix of 2, type and uri of 4 and a body of 2.
  if (!ReadVarLength(in_, 0, &total, &prefix) || total < prefix + 4 || in_.size() < total) return std::nullopt;
  Frame f;
  f.server_type = ReadUint16(in_, prefix);
  f.uri = ReadUint16(in_, prefix + 2);
  f.body = in_.substr(prefix + 4, total - prefix - 4);
  in_.erase(0, total);
  return f;
}

std::optional<Frame> TestClient::ReadFrame(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    if (auto f = TakeFrame()) return f;
    // The deadline covers the whole read; after a failed fill the bytes already buffered get one
    // last try.
    if (!FillUntil(deadline)) return TakeFrame();
  }
}

std::optional<Header> TestClient::ReadHeader(std::chrono::milliseconds timeout) {
  auto frame = ReadFrame(timeout);
  if (!frame) return std::nullopt;
  EXPECT_EQ(frame->server_type, 0);
  EXPECT_EQ(frame->uri, kCommonRespUri);
  uint32_t len = 0;
  size_t used = 0;
  // The body must be one length-prefixed string with nothing after it.
  if (!ReadVarLength(frame->body, 0, &len, &used) || frame->body.size() != used + len) {
    ADD_FAILURE() << "answer body is not one string, " << frame->body.size() << " bytes";
    return std::nullopt;
  }
  Header h;
  if (!h.ParseFromString(frame->body.substr(used))) {
    ADD_FAILURE() << "answer string is not a Header";
    return std::nullopt;
  }
  return h;
}

bool TestClient::WaitClosed(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (!eof_) {
    // Bytes read while waiting stay in in_; false means the deadline passed with the socket still
    // open.
    if (!FillUntil(deadline) && !eof_) return false;
  }
  return true;
}

std::vector<Listener> ListenersOn(uint16_t port) {
  std::vector<Listener> out;
  // Only IPv4 sockets are listed, from the kernel's table with one line per socket after the
  // titles.
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);  // column titles
  while (std::getline(in, line)) {
    unsigned ip = 0, local_port = 0, state = 0;
    unsigned long long inode = 0;
    // "sl: local rem st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ..."
    if (std::sscanf(line.c_str(), " %*u: %x:%x %*x:%*x %x %*x:%*x %*x:%*x %*x %*u %*u %llu", &ip, &local_port,
                    &state, &inode) != 4) {
      continue;
    }
    if (local_port != port || state != 0x0A) continue;  // 0x0A: LISTEN
    in_addr addr{};
    addr.s_addr = ip;  // the kernel prints the address as it stands in memory
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr, text, sizeof(text));
    out.push_back(Listener{text, inode});
  }
  return out;
}

uint16_t PickFreePort() {
  // Binds port 0 so the kernel chooses, reads the port back and closes; 0 on failure. The port is
  // free again once closed, so another socket may take it first.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr = MakeAddress("127.0.0.1", 0);
  socklen_t len = sizeof(addr);
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

// Up to 5 fresh ports are tried until `listen` accepts one; 0 when none is.
uint16_t ListenOnFreePort(const std::function<bool(uint16_t port)>& listen) {
  constexpr int kAttempts = 5;
  for (int i = 0; i < kAttempts; ++i) {
    const uint16_t port = PickFreePort();
    if (port != 0 && listen(port)) return port;
  }
  return 0;
}

}  // namespace e2e
}  // namespace zyn_wrapper
}  // namespace orvex
