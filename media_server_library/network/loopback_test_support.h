// Test support for the transport: a loop driven until a condition holds and
// plain blocking client sockets on the loopback interface. Test thread only.
#pragma once

#include <arpa/inet.h>
#include <event2/event.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>

namespace orvex {
namespace network {
namespace testing {

// Long enough never to trip on a loaded machine; only a broken build waits it out.
constexpr int kWaitMs = 10000;

// Runs the loop until `done` holds or kWaitMs has passed; returns `done()`.
inline bool RunUntil(event_base* base, const std::function<bool()>& done) {
  bool expired = false;
  event* guard = evtimer_new(
      base, [](evutil_socket_t, short, void* flag) { *static_cast<bool*>(flag) = true; }, &expired);
  const timeval limit{kWaitMs / 1000, 0};
  evtimer_add(guard, &limit);
  while (!done() && !expired) event_base_loop(base, EVLOOP_ONCE);
  event_free(guard);
  return done();
}

// Waits until `fd` is readable (data or end of stream); false on timeout.
inline bool WaitReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, kWaitMs) == 1;
}

inline bool IsReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// Runs the loop until the read handler of the connection over `server_fd` has
// taken every byte that reached the socket. Waits for the first byte first.
inline bool RunUntilDrained(event_base* base, int server_fd) {
  if (!WaitReadable(server_fd)) return false;
  return RunUntil(base, [server_fd] {
    int unread = 0;
    return ioctl(server_fd, FIONREAD, &unread) == 0 && unread == 0;
  });
}

inline sockaddr_in Loopback(uint16_t port, uint32_t host_order_ip = INADDR_LOOPBACK) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(host_order_ip);
  return addr;
}

inline uint16_t PortOf(const sockaddr_in& addr) { return ntohs(addr.sin_port); }

inline sockaddr_in LocalAddressOf(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return addr;
}

// A blocking client socket. Small writes never block on loopback.
class Client {
 public:
  Client() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {}
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // 0 on success, else the errno of connect.
  int Connect(uint16_t port, uint32_t host_order_ip = INADDR_LOOPBACK) {
    const sockaddr_in addr = Loopback(port, host_order_ip);
    return connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0 ? 0 : errno;
  }

  // With `base`, the loop runs whenever the socket cannot take more, so that
  // a server on the same thread reads what is more than the kernel buffers.
  bool Send(const std::string& bytes, event_base* base = nullptr) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n =
          send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | (base ? MSG_DONTWAIT : 0));
      if (n > 0) {
        sent += static_cast<size_t>(n);
      } else if (base != nullptr && n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        event_base_loop(base, EVLOOP_ONCE | EVLOOP_NONBLOCK);
      } else {
        return false;
      }
    }
    return true;
  }

  // Reads until `count` bytes arrived, end of stream or timeout.
  std::string Receive(size_t count) {
    std::string out;
    char buf[4096];
    while (out.size() < count && WaitReadable(fd_)) {
      const ssize_t n = recv(fd_, buf, std::min(sizeof(buf), count - out.size()), 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

  // True when the peer closed the connection and sent nothing more.
  bool SeesEndOfStream() {
    char c;
    return WaitReadable(fd_) && recv(fd_, &c, 1, 0) == 0;
  }

  void Close() {
    close(fd_);
    fd_ = -1;
  }

  int fd() const { return fd_; }
  sockaddr_in LocalAddress() const { return LocalAddressOf(fd_); }

 private:
  int fd_;
};

}  // namespace testing
}  // namespace network
}  // namespace orvex
