/*
 * Parses a request envelope into a Header and pairs it with whether parsing succeeded.
 */
#include "media_server_qaf/zyn2_sdk_wrapper/util.h"

std::pair<orvex::zyn_wrapper::Header, bool> MsgToHeader(const std::string& msg) {
  std::pair<orvex::zyn_wrapper::Header, bool> result;
  result.second = result.first.ParseFromString(msg);
  return result;
}
