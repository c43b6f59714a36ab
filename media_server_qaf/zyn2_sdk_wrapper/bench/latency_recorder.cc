/*
 * Keeps raw samples and sorts them only when asked for a result; sorted_count_ stores the size at
 * the last sort, so repeated queries with no Add between them skip the sort.
 */
#include "media_server_qaf/zyn2_sdk_wrapper/bench/latency_recorder.h"

#include <algorithm>
#include <cmath>

namespace orvex {
namespace zyn_wrapper {
namespace bench {

void LatencyRecorder::Sort() {
  if (sorted_count_ == samples_.size()) return;
  std::sort(samples_.begin(), samples_.end());
  sorted_count_ = samples_.size();
}

int64_t LatencyRecorder::Percentile(double percent) {
  if (samples_.empty()) return 0;
  Sort();
  // Nearest rank: 50 percent of 4 samples gives rank 2 and index 1. Percent 0 maps to index 0, and
  // ranks past the end are clamped to the last sample.
  double rank = std::ceil(percent / 100.0 * static_cast<double>(samples_.size()));
  size_t index = rank < 1 ? 0 : static_cast<size_t>(rank) - 1;
  return samples_[std::min(index, samples_.size() - 1)];
}

int64_t LatencyRecorder::Max() {
  if (samples_.empty()) return 0;
  Sort();
  return samples_.back();
}

}  // namespace bench
}  // namespace zyn_wrapper
}  // namespace orvex
