/*
 * Drives one benchmark run over a FrameChannel. Run connects; Prepare logs in and subscribes,
 * except in refused mode; RunLoad keeps options_.window publish requests in flight until the
 * measurement window closes; Drain then waits for the answers still missing. Each publish carries
 * its send time in the first eight payload bytes. Answer latency comes from the send time stored
 * in in_flight_ under the request's seqid, and event latency comes from the time echoed in the
 * event payload. Only frames arriving in [measure_begin_ns_, measure_end_ns_) are counted.
 */
#include "media_server_qaf/zyn2_sdk_wrapper/bench/load_client.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "media_server_qaf/zyn2_sdk_wrapper/protocol.h"

namespace orvex {
namespace zyn_wrapper {
namespace bench {

namespace {

// In refused mode, every publish answer is expected to carry this errCode instead of 0.
constexpr int kRefusedCode = 999;
constexpr int64_t kCallTimeoutNs = 10'000'000'000;
constexpr int64_t kDrainTimeoutNs = 5'000'000'000;
constexpr int kMaxPollMs = 100;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t SecondsToNs(double seconds) { return static_cast<int64_t>(seconds * 1e9); }

// The +1 rounds the wait up, so poll does not wake just short of the deadline: 2.5 ms left gives
// 3. The clamp to 100 ms makes callers recheck the clock at least that often.
int PollMsUntil(int64_t deadline_ns, int64_t now_ns) {
  int64_t ms = (deadline_ns - now_ns) / 1'000'000 + 1;
  return static_cast<int>(std::clamp<int64_t>(ms, 0, kMaxPollMs));
}

// User plus system CPU time of the whole process.
double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

LoadClient::LoadClient(const LoadOptions& options)
    : options_(options), expected_code_(options.mode == LoadMode::kRefused ? kRefusedCode : 0) {
  request_.set_uri(static_cast<int>(UriMessagePublish));
  publish_.set_channel(options_.channel);
  payload_.assign(std::max(options_.payload_bytes, kMinPayloadBytes), 'x');
  // Room for twice the window, so the map does not rehash during the run.
  in_flight_.reserve(static_cast<size_t>(options_.window) * 2);
}

bool LoadClient::Run(LoadReport* report, std::string* error) {
  report->mode = options_.mode;
  report->window = options_.window;
  report->payload_bytes = payload_.size();
  // Each step runs only if the one before succeeded, and the channel is closed whichever step
  // fails.
  bool ok = channel_.Connect(options_.host, options_.port, error) && Prepare(error) && RunLoad(report, error) &&
            Drain(error);
  channel_.Close();
  return ok;
}

bool LoadClient::Prepare(std::string* error) {
  // Refused mode publishes without logging in.
  if (options_.mode == LoadMode::kRefused) return true;
  LoginReq login;
  login.set_appid(options_.app_id);
  login.set_userid(options_.user_id);
  login.set_token("bench-token");
  if (!Call(static_cast<int>(UriLogin), login.SerializeAsString(), "login", error)) return false;
  MessageSubReq subscribe;
  subscribe.set_channel(options_.channel);
  subscribe.set_message(true);
  return Call(static_cast<int>(UriMessageSubscribe), subscribe.SerializeAsString(), "subscribe", error);
}

bool LoadClient::Call(int uri, const std::string& message, const char* what, std::string* error) {
  Header request;
  // Sequence ids are shared by Call and SendPublish, so no two requests in a run carry the same
  // id.
  request.set_seqid(++next_seq_id_);
  request.set_uri(uri);
  request.set_message(message);
  channel_.Queue(request);
  bool answered = false;
  int code = 0;
  auto on_header = [&](const Header& header) {
    // Only the frame with both the request's seqid and uri ends the wait; other frames are
    // ignored.
    if (header.seqid() == request.seqid() && header.uri() == uri) {
      answered = true;
      code = header.errcode();
    }
  };
  const int64_t deadline = NowNs() + kCallTimeoutNs;
  while (!answered) {
    int64_t now = NowNs();
    if (now >= deadline) {
      *error = std::string("no answer to the ") + what + " request";
      return false;
    }
    if (!channel_.Pump(PollMsUntil(deadline, now), on_header, error)) return false;
  }
  if (code != 0) {
    *error = std::string("the ") + what + " request was answered with errCode " + std::to_string(code);
    return false;
  }
  return true;
}

void LoadClient::SendPublish(int64_t now_ns) {
  // Writes the send time over the first eight payload bytes in native byte order; OnLoadHeader
  // reads it back the same way.
  std::memcpy(&payload_[0], &now_ns, sizeof(now_ns));
  publish_.set_message(payload_);
  request_.set_seqid(++next_seq_id_);
  // Reuses request_ and its message buffer for every publish.
  publish_.SerializeToString(request_.mutable_message());
  channel_.Queue(request_);
  // The send time is stored under the seqid, so the matching answer can be timed and removed.
  in_flight_.emplace(request_.seqid(), now_ns);
}

void LoadClient::OnLoadHeader(const Header& header, LoadReport* report) {
  const int64_t now = NowNs();
  const bool measured = now >= measure_begin_ns_ && now < measure_end_ns_;
  if (header.uri() == static_cast<int>(UriMessageEvent)) {
    if (!measured) return;
    ++report->events;
    // An event counts even when its payload fails to decode; latency is recorded only when at
    // least eight payload bytes are present.
    if (event_.ParseFromString(header.message()) && event_.message().size() >= sizeof(int64_t)) {
      int64_t sent_ns = 0;
      std::memcpy(&sent_ns, event_.message().data(), sizeof(sent_ns));
      report->event_latency.Add(now - sent_ns);
    }
    return;
  }
  if (header.uri() != request_.uri()) return;
  auto it = in_flight_.find(header.seqid());
  // Unknown seqids, such as a second answer to the same request, are ignored.
  if (it == in_flight_.end()) return;
  const int64_t sent_ns = it->second;
  in_flight_.erase(it);
  // Answers outside the window still leave in_flight_, so the window keeps refilling during
  // warm-up.
  if (!measured) return;
  ++report->answers;
  report->answer_latency.Add(now - sent_ns);
  if (header.errcode() != expected_code_) ++report->unexpected_codes;
}

bool LoadClient::RunLoad(LoadReport* report, std::string* error) {
  const int64_t start = NowNs();
  measure_begin_ns_ = start + SecondsToNs(options_.warmup_seconds);
  measure_end_ns_ = measure_begin_ns_ + SecondsToNs(options_.duration_seconds);
  const double cpu_start = CpuSeconds();
  auto on_header = [this, report](const Header& header) { OnLoadHeader(header, report); };
  // Each pass refills the window to its limit and then pumps once; now is read again after the
  // pump.
  for (int64_t now = start; now < measure_end_ns_; now = NowNs()) {
    while (in_flight_.size() < static_cast<size_t>(options_.window)) {
      SendPublish(now);
      // Requests sent during warm-up are not counted as sent.
      if (now >= measure_begin_ns_) ++report->sent;
    }
    if (!channel_.Pump(PollMsUntil(measure_end_ns_, now), on_header, error)) return false;
  }
  const int64_t end = NowNs();
  // The planned window length, not the measured elapsed time.
  report->measured_seconds = static_cast<double>(measure_end_ns_ - measure_begin_ns_) / 1e9;
  // The CPU share covers warm-up too, because both the CPU time and the wall time are measured
  // from start.
  report->client_cpu_share = (CpuSeconds() - cpu_start) / (static_cast<double>(end - start) / 1e9);
  return true;
}

bool LoadClient::Drain(std::string* error) {
  // Removes by seqid alone, whatever the uri or errCode of the frame.
  auto on_header = [this](const Header& header) { in_flight_.erase(header.seqid()); };
  const int64_t deadline = NowNs() + kDrainTimeoutNs;
  while (!in_flight_.empty()) {
    int64_t now = NowNs();
    if (now >= deadline) {
      *error = std::to_string(in_flight_.size()) + " requests still unanswered after the run";
      return false;
    }
    if (!channel_.Pump(PollMsUntil(deadline, now), on_header, error)) return false;
  }
  return true;
}

}  // namespace bench
}  // namespace zyn_wrapper
}  // namespace orvex
