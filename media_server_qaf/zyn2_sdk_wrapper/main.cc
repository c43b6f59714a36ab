// The server process: options, logging, the event loop and the controller.
#include <glog/logging.h>
#include <syslog.h>

#include <cstdint>
#include <iostream>
#include <string>

#include "media_server_library/base/argument_parser.h"
#include "media_server_library/base/event_loop.h"
#include "media_server_library/logging/glog_log.h"
#include "media_server_library/logging/log.h"
#include "media_server_qaf/zyn2_sdk_wrapper/zyn-wrapper.h"

namespace {

// A port is a whole decimal number from 0 to 65535, nothing else.
bool ParsePort(const std::string& text, uint16_t* port) {
  if (text.empty() || text.size() > 5) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  orvex::base::ArgumentParser topOpt;
  std::string str_port = "4001";
  int mode = 0;
  topOpt.AddLongArgument("port", &str_port);
  topOpt.AddLongArgument("mode", &mode);
  if (!topOpt.ParseArguments(argc, argv)) {
    topOpt.PrintUsage("zyn2 sdk wrapper", std::cout);
    return 1;
  }
  uint16_t port = 0;
  if (!ParsePort(str_port, &port)) {
    LOG2(Error, "Invalid port argument: %s", str_port.c_str());
    topOpt.PrintUsage("zyn2 sdk wrapper", std::cout);
    return 1;
  }

  // Created before the controller, so that the controller's SIGTERM handling
  // replaces the logging library's; the overrides below come after the flag
  // files, which cannot undo them.
  orvex::logging::LoggingGuard guard(nullptr);
  std::string ext = str_port + "-";
  orvex::logging::SetLogFilenameExtension(ext.c_str());
  openlog(nullptr, LOG_PID | LOG_NDELAY, LOG_DAEMON);
  FLAGS_alsologtostderr = true;
  orvex::logging::EnableDebugLogging(true);

  // Both live until the process ends.
  auto* loop = new orvex::base::EventLoop();
  auto* zyn_wrapper = new orvex::zyn_wrapper::ZynWrapperController(loop, port, mode);
  if (!zyn_wrapper->Start()) {
    LOG2(Fatal, "fail to listen port %d", port);
  }
  LOG2(Info, "start zyn wrapper");
  loop->Run();
  LOG2(Info, "zyn wrapper stop");
  return 0;
}
