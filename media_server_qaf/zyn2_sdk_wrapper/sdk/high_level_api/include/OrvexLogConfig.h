#ifndef ORVEX_LOG_CONFIG_H_
#define ORVEX_LOG_CONFIG_H_

#include <cstdint>

namespace orvex {
namespace commons {

// Severities of the SDK's own log file; a value may combine them as bits.
enum LOG_LEVEL : int32_t {
  LOG_LEVEL_NONE = 0,
  LOG_LEVEL_INFO = 1,
  LOG_LEVEL_WARN = 2,
  LOG_LEVEL_ERROR = 4,
  LOG_LEVEL_FATAL = 8,
  LOG_LEVEL_API_CALL = 16,
};

// Where and how much the SDK logs. Borrowed for the call that takes it.
struct LogConfig {
  const char* filePath;
  uint32_t fileSizeInKB;
  LOG_LEVEL level;

  LogConfig() : filePath(nullptr), fileSizeInKB(1024), level(LOG_LEVEL_INFO) {}
};

}  // namespace commons
}  // namespace orvex

#endif  // ORVEX_LOG_CONFIG_H_
