/*
 * Parses the load client's command line with getopt_long, accepting long options only. Each option
 * id goes to Apply, which range-checks the text and writes the matching LoadOptions field. Every
 * refusal fills `error` with the option's name and value, and parsing stops at the first one.
 * Options applied before a bad one stay set in `options`. --help returns at once, and any word
 * that is not an option fails the parse.
 */
#include "media_server_qaf/zyn2_sdk_wrapper/bench/load_options.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ostream>

namespace orvex {
namespace zyn_wrapper {
namespace bench {

namespace {

// The ids start at 1 and stay small, so none equals getopt_long's '?' or ':' results, nor the 0 it
// returns for flag options.
enum OptionId { kHost = 1, kPort, kMode, kWindow, kDuration, kWarmup, kPayload, kChannel, kAppId, kUserId, kHelp };

// The explicit empty check is needed because strtoll on "" stops at the terminator and would pass
// as 0. *end != '\0' rejects trailing text such as "12x", and errno catches values past the range
// of long long.
bool ParseWhole(const char* text, long long min, long long max, long long* value) {
  if (*text == '\0') return false;
  errno = 0;
  char* end = nullptr;
  long long parsed = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || parsed < min || parsed > max) return false;
  *value = parsed;
  return true;
}

// isfinite rejects "inf" and "nan", which strtod accepts. min is inclusive, so duration may be
// 0.001 and warm-up exactly 0.
bool ParseSeconds(const char* text, double min, double* value) {
  if (*text == '\0') return false;
  errno = 0;
  char* end = nullptr;
  double parsed = std::strtod(text, &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(parsed) || parsed < min) return false;
  *value = parsed;
  return true;
}

// Always returns false, so callers can write `return Bad(...)` or `parse || Bad(...)`. For
// example, --port=0 gives "bad --port: '0'".
bool Bad(const char* name, const char* value, std::string* error) {
  *error = std::string("bad --") + name + ": '" + value + "'";
  return false;
}

// An empty value, as in "--app-id=", is refused rather than clearing the default.
bool SetText(const char* name, const char* value, std::string* field, std::string* error) {
  if (*value == '\0') return Bad(name, value, error);
  *field = value;
  return true;
}

// A field is written only after its value passes, so a refused value leaves the previous one in
// place.
bool Apply(int id, const char* value, LoadOptions* options, std::string* error) {
  long long number = 0;
  switch (id) {
    case kHost:
      return SetText("host", value, &options->host, error);
    case kPort:
      if (!ParseWhole(value, 1, 65535, &number)) return Bad("port", value, error);
      options->port = static_cast<uint16_t>(number);
      return true;
    case kMode:
      if (std::string(value) == "publish") {
        options->mode = LoadMode::kPublish;
      } else if (std::string(value) == "refused") {
        options->mode = LoadMode::kRefused;
      } else {
        return Bad("mode", value, error);
      }
      return true;
    case kWindow:
      // 1 << 20 caps the window at 1048576 requests in flight.
      if (!ParseWhole(value, 1, 1 << 20, &number)) return Bad("window", value, error);
      options->window = static_cast<int>(number);
      return true;
    case kDuration:
      // Bad runs only when ParseSeconds fails, and it supplies the false result.
      return ParseSeconds(value, 0.001, &options->duration_seconds) || Bad("duration", value, error);
    case kWarmup:
      return ParseSeconds(value, 0.0, &options->warmup_seconds) || Bad("warmup", value, error);
    case kPayload:
      if (!ParseWhole(value, kMinPayloadBytes, kMaxPayloadBytes, &number)) return Bad("payload", value, error);
      options->payload_bytes = static_cast<size_t>(number);
      return true;
    case kChannel:
      return SetText("channel", value, &options->channel, error);
    case kAppId:
      return SetText("app-id", value, &options->app_id, error);
    case kUserId:
      return SetText("user-id", value, &options->user_id, error);
  }
  *error = "unknown option";
  return false;
}

}  // namespace

// Every mode other than kPublish prints as "refused".
const char* LoadModeName(LoadMode mode) { return mode == LoadMode::kPublish ? "publish" : "refused"; }

// The defaults in this text are written out by hand, not read from LoadOptions.
void PrintLoadUsage(std::ostream& out) {
  out << "zyn2 load client: drives a server with a window of requests in flight\n"
         "  --host=NAME       server address (default 127.0.0.1)\n"
         "  --port=N          server port (default 4001)\n"
         "  --mode=MODE       publish: log in, subscribe, publish to that channel (default)\n"
         "                    refused: publish before logging in, answered at once with 999\n"
         "  --window=N        requests in flight (default 32)\n"
         "  --duration=S      measured seconds (default 5)\n"
         "  --warmup=S        seconds of load before the measurement (default 1)\n"
         "  --payload=BYTES   publish payload size, 8 to 4194304 (default 64)\n"
         "  --channel=NAME    message channel (default bench-channel)\n"
         "  --app-id=TEXT     login app id (default bench-app)\n"
         "  --user-id=TEXT    login user id (default bench-user)\n";
}

bool ParseLoadOptions(int argc, char** argv, LoadOptions* options, bool* help, std::string* error) {
  // Each val field is the OptionId that getopt_long returns. The option string passed with this
  // table is empty, so no short options exist.
  static const option kOptions[] = {
      {"host", required_argument, nullptr, kHost},         {"port", required_argument, nullptr, kPort},
      {"mode", required_argument, nullptr, kMode},         {"window", required_argument, nullptr, kWindow},
      {"duration", required_argument, nullptr, kDuration}, {"warmup", required_argument, nullptr, kWarmup},
      {"payload", required_argument, nullptr, kPayload},   {"channel", required_argument, nullptr, kChannel},
      {"app-id", required_argument, nullptr, kAppId},      {"user-id", required_argument, nullptr, kUserId},
      {"help", no_argument, nullptr, kHelp},               {nullptr, 0, nullptr, 0}};
  *help = false;
  // Setting optind to 0 makes glibc's getopt start over, so the parse can run more than once in a
  // process, as the tests do. With opterr at 0, getopt prints nothing itself and the message is
  // built here.
  optind = 0;
  opterr = 0;
  int id = 0;
  while ((id = getopt_long(argc, argv, "", kOptions, nullptr)) != -1) {
    if (id == kHelp) {
      *help = true;
      return true;
    }
    // argv[optind - 1] is the word just consumed, for example "--bogus".
    if (id == '?' || id == ':') {
      *error = std::string("unknown option or missing value: ") + argv[optind - 1];
      return false;
    }
    if (!Apply(id, optarg, options, error)) return false;
  }
  // GNU getopt_long moves non-option words to the end, so any leftover word such as "stray" is
  // found here.
  if (optind < argc) {
    *error = std::string("unexpected argument: ") + argv[optind];
    return false;
  }
  return true;
}

}  // namespace bench
}  // namespace zyn_wrapper
}  // namespace orvex
