/*
 * Sends the protobuf runtime's messages into this log by installing a handler, and can put the
 * earlier handler back; the saved handler is meaningful only while the routed flag is set.
 */
#include "media_server_library/logging/protobuf_log_routing.h"

#include <google/protobuf/stubs/logging.h>

#include "media_server_library/logging/log.h"

namespace orvex {
namespace logging {
namespace {

google::protobuf::LogHandler* g_previous_handler = nullptr;
bool g_routed = false;

// The runtime's levels INFO..FATAL are ours shifted by one (DEBUG sits below).
void ProtobufLogHandler(google::protobuf::LogLevel level, const char* filename, int line,
                        const std::string& message) {
  const LogSeverity severity = static_cast<LogSeverity>(level) + 1;
  if (severity < FLAGS_minloglevel) return;
  LogMessage(filename, line, severity).stream() << message;
}

}  // namespace

void RouteProtobufLogs() {
  // A second install would save our own handler as the previous one, so stopping would leave it in
  // place.
  if (g_routed) return;
  g_previous_handler = google::protobuf::SetLogHandler(&ProtobufLogHandler);
  g_routed = true;
}

void StopRoutingProtobufLogs() {
  if (!g_routed) return;
  google::protobuf::SetLogHandler(g_previous_handler);
  g_routed = false;
}

}  // namespace logging
}  // namespace orvex
