/*
 * Turns a LoadReport into rates and prints it as a readable block followed by one RESULT line.
 * Rates divide the counts by measured_seconds. Latencies are stored in nanoseconds and printed in
 * microseconds. PrintLoadReport takes a non-const report because reading a percentile may sort the
 * recorder's samples.
 */
#include "media_server_qaf/zyn2_sdk_wrapper/bench/load_report.h"

#include <cstdio>
#include <ostream>

namespace orvex {
namespace zyn_wrapper {
namespace bench {

namespace {

// Zero or negative seconds give a rate of 0 instead of a division by zero, as in a report that was
// never filled.
double PerSecond(uint64_t count, double seconds) { return seconds > 0 ? static_cast<double>(count) / seconds : 0; }

// For example, 1500 ns prints as 1.5 us.
double Micros(int64_t nanoseconds) { return static_cast<double>(nanoseconds) / 1000.0; }

void PrintLatency(const char* label, LatencyRecorder& latency, std::ostream& out) {
  char line[256];
  std::snprintf(line, sizeof(line), "%-22s p50 %.1f  p90 %.1f  p99 %.1f  p99.9 %.1f  max %.1f  (%zu samples)\n", label,
                Micros(latency.Percentile(50)), Micros(latency.Percentile(90)), Micros(latency.Percentile(99)),
                Micros(latency.Percentile(99.9)), Micros(latency.Max()), latency.Count());
  out << line;
}

}  // namespace

double LoadReport::AnswersPerSecond() const { return PerSecond(answers, measured_seconds); }

double LoadReport::EventsPerSecond() const { return PerSecond(events, measured_seconds); }

void PrintLoadReport(LoadReport& report, std::ostream& out) {
  char line[512];
  std::snprintf(line, sizeof(line), "mode %s, window %d, payload %zu bytes, measured %.2f s\n", LoadModeName(report.mode),
                report.window, report.payload_bytes, report.measured_seconds);
  out << line;
  // The cast makes %llu match the count whatever type uint64_t is on the platform.
  std::snprintf(line, sizeof(line), "requests sent          %llu\n", static_cast<unsigned long long>(report.sent));
  out << line;
  std::snprintf(line, sizeof(line), "answers                %llu (%.0f/s), %llu with an unexpected errCode\n",
                static_cast<unsigned long long>(report.answers), report.AnswersPerSecond(),
                static_cast<unsigned long long>(report.unexpected_codes));
  out << line;
  std::snprintf(line, sizeof(line), "message events         %llu (%.0f/s)\n", static_cast<unsigned long long>(report.events),
                report.EventsPerSecond());
  out << line;
  PrintLatency("answer latency us", report.answer_latency, out);
  PrintLatency("event latency us", report.event_latency, out);
  // A share of 0.5 prints as "50% of one core".
  std::snprintf(line, sizeof(line), "client cpu             %.0f%% of one core\n", report.client_cpu_share * 100);
  out << line;
  // The RESULT line keeps client_cpu as a fraction with two decimals, not a percent, and leaves
  // out answer p90 and p99.9.
  std::snprintf(line, sizeof(line),
                "RESULT mode=%s window=%d answers_per_s=%.0f events_per_s=%.0f unexpected=%llu "
                "answer_p50_us=%.1f answer_p99_us=%.1f event_p50_us=%.1f event_p90_us=%.1f event_p99_us=%.1f "
                "event_p999_us=%.1f client_cpu=%.2f\n",
                LoadModeName(report.mode), report.window, report.AnswersPerSecond(), report.EventsPerSecond(),
                static_cast<unsigned long long>(report.unexpected_codes), Micros(report.answer_latency.Percentile(50)),
                Micros(report.answer_latency.Percentile(99)), Micros(report.event_latency.Percentile(50)),
                Micros(report.event_latency.Percentile(90)), Micros(report.event_latency.Percentile(99)),
                Micros(report.event_latency.Percentile(99.9)), report.client_cpu_share);
  out << line;
}

}  // namespace bench
}  // namespace zyn_wrapper
}  // namespace orvex
