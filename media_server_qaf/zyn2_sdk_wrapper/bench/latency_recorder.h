// Collects latency samples of one run and reports their percentiles.
// One thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvex {
namespace zyn_wrapper {
namespace bench {

class LatencyRecorder {
 public:
  void Add(int64_t nanoseconds) { samples_.push_back(nanoseconds); }
  size_t Count() const { return samples_.size(); }

  // The sample at or below which `percent` of the samples lie (nearest rank);
  // 0 without samples. Sorts the samples on first use after an Add.
  int64_t Percentile(double percent);
  int64_t Max();

 private:
  void Sort();

  std::vector<int64_t> samples_;
  size_t sorted_count_ = 0;
};

}  // namespace bench
}  // namespace zyn_wrapper
}  // namespace orvex
