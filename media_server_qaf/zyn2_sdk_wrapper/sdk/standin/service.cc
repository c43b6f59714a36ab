#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/service.h"

namespace orvex {
namespace zyn {
namespace standin {

Service& Service::Instance() {
  // Never destroyed: a client still running at exit must not find it gone.
  static Service* const service = new Service();
  return *service;
}

}  // namespace standin
}  // namespace zyn
}  // namespace orvex
