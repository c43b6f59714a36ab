#include "media_server_library/network/server_address_types.h"

#include <arpa/inet.h>

#include <cstdio>

namespace orvex {
namespace network {

std::string SockAddr4ToString(const sockaddr_in& addr) {
  // inet_ntop gives the same dotted quad as inet_ntoa without its shared static buffer.
  char ip[INET_ADDRSTRLEN] = {0};
  inet_ntop(AF_INET, &addr.sin_addr, ip, sizeof(ip));
  char text[32];
  std::snprintf(text, sizeof(text), "%s:%u", ip, static_cast<unsigned>(ntohs(addr.sin_port)));
  return text;
}

}  // namespace network
}  // namespace orvex
