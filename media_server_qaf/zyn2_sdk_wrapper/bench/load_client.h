// Drives one server connection with a window of publish requests in flight and
// measures answers, message events and their latencies. One thread only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "media_server_qaf/zyn2_sdk_wrapper/bench/frame_channel.h"
#include "media_server_qaf/zyn2_sdk_wrapper/bench/load_options.h"
#include "media_server_qaf/zyn2_sdk_wrapper/bench/load_report.h"
#include "zyn2.pb.h"

namespace orvex {
namespace zyn_wrapper {
namespace bench {

class LoadClient {
 public:
  explicit LoadClient(const LoadOptions& options);
  LoadClient(const LoadClient&) = delete;
  LoadClient& operator=(const LoadClient&) = delete;

  // Connects, prepares what the mode needs (publish: log in and subscribe),
  // runs the load for the warm-up and the measured interval, waits for the
  // answers still in flight and closes. False with `error` filled.
  bool Run(LoadReport* report, std::string* error);

 private:
  bool Prepare(std::string* error);
  // Sends one request and waits for its answer, which must carry errCode 0.
  bool Call(int uri, const std::string& message, const char* what, std::string* error);
  bool RunLoad(LoadReport* report, std::string* error);
  bool Drain(std::string* error);
  void SendPublish(int64_t now_ns);
  void OnLoadHeader(const Header& header, LoadReport* report);

  const LoadOptions options_;
  const int expected_code_;
  FrameChannel channel_;
  int64_t next_seq_id_ = 0;
  Header request_;
  MessagePublishReq publish_;
  std::string payload_;
  MessageEvent event_;
  std::unordered_map<int64_t, int64_t> in_flight_;  // seqId to send time
  int64_t measure_begin_ns_ = 0;
  int64_t measure_end_ns_ = 0;
};

}  // namespace bench
}  // namespace zyn_wrapper
}  // namespace orvex
