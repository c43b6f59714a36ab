// The figures of one load run and their printed form.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "media_server_qaf/zyn2_sdk_wrapper/bench/latency_recorder.h"
#include "media_server_qaf/zyn2_sdk_wrapper/bench/load_options.h"

namespace orvex {
namespace zyn_wrapper {
namespace bench {

// Counts cover the measured interval only (after the warm-up).
struct LoadReport {
  LoadMode mode = LoadMode::kPublish;
  int window = 0;
  size_t payload_bytes = 0;
  double measured_seconds = 0;
  uint64_t sent = 0;
  uint64_t answers = 0;
  uint64_t unexpected_codes = 0;  // answers whose errCode is not the one the mode expects
  uint64_t events = 0;            // message events
  LatencyRecorder answer_latency;  // request sent to its answer
  LatencyRecorder event_latency;   // publish sent to its message event
  double client_cpu_share = 0;     // client CPU time over wall time during the load

  double AnswersPerSecond() const;
  double EventsPerSecond() const;
};

// A readable block, then one "RESULT key=value ..." line for scripts.
void PrintLoadReport(LoadReport& report, std::ostream& out);

}  // namespace bench
}  // namespace zyn_wrapper
}  // namespace orvex
