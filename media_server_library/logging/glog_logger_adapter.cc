/*
 * Each adapter receives the logging library's own lines and forwards them to one severity's file
 * through LogDestination, or drops them when its target is negative; Install registers one adapter
 * for each library severity.
 */
#include "media_server_library/logging/glog_logger_adapter.h"

#include "media_server_library/logging/log_destination.h"

namespace orvex {
namespace logging {

void GlogLoggerAdapter::Write(bool force_flush, time_t timestamp, const char* message,
                              size_t len) {
  if (target_ < 0) return;
  // WriteToFile takes the shared log mutex itself, so the adapter needs no lock of its own.
  LogDestination::WriteToFile(target_, force_flush, timestamp, message, len);
}

void GlogLoggerAdapter::Flush() {
  if (target_ >= 0) LogDestination::FlushLogFiles(target_);
}

void GlogLoggerAdapter::Install() {
  google::base::SetLogger(google::GLOG_INFO, new GlogLoggerAdapter(GLOG_RDEBUG));
  google::base::SetLogger(google::GLOG_WARNING, new GlogLoggerAdapter(-1));
  google::base::SetLogger(google::GLOG_ERROR, new GlogLoggerAdapter(GLOG_ERROR));
  google::base::SetLogger(google::GLOG_FATAL, new GlogLoggerAdapter(-1));
}

}  // namespace logging
}  // namespace orvex
