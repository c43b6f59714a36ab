/*
 * IsEventUri sorts uri numbers into event uris and all others. CommonReq and CommonResp are
 * packets whose body, after the base Packet fields, is one string, msg. Each Marshall writes the
 * base fields first and then msg, and each Unmarshall reads them back in that same order. Both
 * default constructors delegate with server type 0.
 */
#include "media_server_qaf/zyn2_sdk_wrapper/protocol.h"

namespace orvex {
namespace zyn_wrapper {

// Returns true for exactly the nine event uris. Request and answer uris, and any number not in the
// enum, fall to default and return false.
bool IsEventUri(int32_t uri) {
  switch (uri) {
    case UriMessageEvent:
    case UriStreamEvent:
    case UriStreamTopicEvent:
    case UriStorageChannelEvent:
    case UriStorageUserEvent:
    case UriPresenceEvent:
    case UriConnectStateChange:
    case UriLockEvent:
    case UriTokenPrivilegeExpire:
      return true;
    default:
      return false;
  }
}

CommonReq::CommonReq() : CommonReq(0) {}

CommonReq::CommonReq(uint16_t server_type) : Packet(server_type, UriCommonRequest) {}

void CommonReq::Marshall(base::Packer* p) const {
  // The base fields must go before msg because Unmarshall pops them in that order; swapping either
  // side would misread every frame.
  Packet::Marshall(p);
  p->PushString(msg);
}

void CommonReq::Unmarshall(base::Unpacker* p) {
  Packet::Unmarshall(p);
  msg = p->PopString();
}

CommonResp::CommonResp() : CommonResp(0) {}

CommonResp::CommonResp(uint16_t server_type) : Packet(server_type, UriCommonResp) {}

void CommonResp::Marshall(base::Packer* p) const {
  Packet::Marshall(p);
  p->PushString(msg);
}

void CommonResp::Unmarshall(base::Unpacker* p) {
  Packet::Unmarshall(p);
  msg = p->PopString();
}

}  // namespace zyn_wrapper
}  // namespace orvex
