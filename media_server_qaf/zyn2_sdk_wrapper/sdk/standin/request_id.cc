#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/request_id.h"

#include <atomic>

namespace orvex {
namespace zyn {
namespace standin {

uint64_t NextRequestId() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1) + 1;
}

}  // namespace standin
}  // namespace zyn
}  // namespace orvex
