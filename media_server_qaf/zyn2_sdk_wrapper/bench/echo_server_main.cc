// zyn2_echo_server: answers every request frame at once with the same Header,
// the reference rate for zyn2_load_client. Runs until it is killed.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "media_server_library/base/event_loop.h"
#include "media_server_qaf/zyn2_sdk_wrapper/bench/echo_server.h"

namespace {

void PrintUsage(std::ostream& out) {
  out << "zyn2 echo server: answers every request frame at once with the same Header\n"
         "  --port=N   port on 127.0.0.1 (default 4002)\n";
}

// Accepts only a decimal number from 1 to 65535 with nothing after it.
bool ParsePort(const std::string& text, uint16_t* port) {
  if (text.empty()) return false;
  // Reset first, so that a stale errno is not taken as an overflow from strtol.
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  // For example, "4002x" fails on the trailing character, "70000" fails the range check, and "0"
  // is refused even though Listen would accept port 0.
  if (errno != 0 || *end != '\0' || value < 1 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  uint16_t port = 4002;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help") {
      PrintUsage(std::cout);
      return 0;
    }
    const std::string prefix = "--port=";
    // Every argument other than --help must be a valid --port=; a later --port overrides an
    // earlier one.
    if (arg.compare(0, prefix.size(), prefix) != 0 || !ParsePort(arg.substr(prefix.size()), &port)) {
      std::cerr << "zyn2_echo_server: bad argument: " << arg << "\n";
      PrintUsage(std::cerr);
      return 1;
    }
  }
  orvex::base::EventLoop loop;
  orvex::zyn_wrapper::bench::EchoServer server(&loop);
  if (!server.Listen(port)) {
    std::cerr << "zyn2_echo_server: cannot listen on port " << port << "\n";
    return 1;
  }
  std::cout << "zyn2_echo_server listening on 127.0.0.1:" << port << std::endl;
  // The exit status is 1 only if Run returns a negative value.
  return loop.Run() < 0 ? 1 : 0;
}
