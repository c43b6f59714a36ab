// Routes the protobuf runtime's own messages (for example its ERROR lines
// naming a string field with invalid UTF-8) into the log. Main thread, at
// start-up and shutdown.
#pragma once

namespace orvex {
namespace logging {

// Installs the route (once).
void RouteProtobufLogs();
// Puts back the handler that was there before.
void StopRoutingProtobufLogs();

}  // namespace logging
}  // namespace orvex
