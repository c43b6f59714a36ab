// Command line of the load client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace orvex {
namespace zyn_wrapper {
namespace bench {

enum class LoadMode {
  kPublish,  // log in, subscribe, publish to the subscribed channel
  kRefused,  // publish before logging in: every request is refused at once
};

struct LoadOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 4001;
  LoadMode mode = LoadMode::kPublish;
  int window = 32;  // requests in flight
  double duration_seconds = 5.0;
  double warmup_seconds = 1.0;  // load before the measured interval
  size_t payload_bytes = 64;    // the first 8 carry the publish time
  std::string channel = "bench-channel";
  std::string app_id = "bench-app";
  std::string user_id = "bench-user";
};

constexpr size_t kMinPayloadBytes = 8;
constexpr size_t kMaxPayloadBytes = 4 * 1024 * 1024;

// Fills `options` from the command line; false with `error` filled on a bad
// one. `help` is set when the usage was asked for.
bool ParseLoadOptions(int argc, char** argv, LoadOptions* options, bool* help, std::string* error);
void PrintLoadUsage(std::ostream& out);

const char* LoadModeName(LoadMode mode);

}  // namespace bench
}  // namespace zyn_wrapper
}  // namespace orvex
