// IPv4 endpoint value of a connection and the text form of an address.
// Plain values: any thread.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace orvex {
namespace network {

// Text form "a.b.c.d:port" of an IPv4 socket address (port in host order).
std::string SockAddr4ToString(const sockaddr_in& addr);

// An IPv4 endpoint; both fields are kept in network byte order.
struct SocketAddress4 {
  uint32_t ip = 0;
  uint16_t port = 0;

  SocketAddress4() = default;
  SocketAddress4(const sockaddr_in& addr)  // NOLINT: converts like the value it mirrors
      : ip(addr.sin_addr.s_addr), port(addr.sin_port) {}

  SocketAddress4& operator=(const sockaddr_in& addr) {
    ip = addr.sin_addr.s_addr;
    port = addr.sin_port;
    return *this;
  }

  operator sockaddr_in() const {  // NOLINT: converts like the value it mirrors
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = port;
    addr.sin_addr.s_addr = ip;
    return addr;
  }

  std::string ToDebugString() const { return SockAddr4ToString(*this); }
};

}  // namespace network
}  // namespace orvex
