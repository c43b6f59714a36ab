// Uri numbers and the two packets that carry a serialized Header.
#pragma once

#include <cstdint>
#include <string>

#include "media_server_library/base/packet.h"
#include "media_server_library/base/packer.h"
#include "media_server_library/base/unpacker.h"

namespace orvex {
namespace zyn_wrapper {

// Numbers carried in Header.uri (requests and their answers share one, events
// have their own) and, for the last two, in the packet header.
enum EUri : unsigned int {
  UriMessageSubscribe = 0,
  UriMessageUnsubscribe = 1,
  UriMessagePublish = 2,
  UriMessageEvent = 3,
  UriStreamJoin = 4,
  UriStreamLeave = 5,
  UriStreamJoinTopic = 6,
  UriStreamLeaveTopic = 7,
  UriStreamPublish = 8,
  UriStreamEvent = 9,
  UriStreamTopicEvent = 10,
  UriStreamSubTopic = 11,
  UriStreamUnsubTopic = 12,
  UriStreamGetSubscribeUserList = 13,
  UriStorageOpChannelMetaData = 24,
  UriStorageGetChannelMetaData = 25,
  UriStorageOpUserMetaData = 26,
  UriStorageGetUserMetaData = 27,
  UriStorageSubscribeUserMetaData = 28,
  UriStorageUnSubscribeUserMetaData = 29,
  UriStorageChannelEvent = 30,
  UriStorageUserEvent = 31,
  UriPresenceWhereNow = 36,
  UriPresenceWhoNow = 37,
  UriPresenceSetState = 38,
  UriPresenceGetState = 39,
  UriPresenceRemoveState = 40,
  UriPresenceEvent = 41,
  UriLogin = 100,
  UriLogout = 101,
  UriConnectStateChange = 102,
  UriSetParam = 103,
  UriRenewToken = 104,
  UriLockAcquire = 105,
  UriLockGet = 106,
  UriLockRelease = 107,
  UriLockRemove = 108,
  UriLockRevoke = 109,
  UriLockSet = 110,
  UriLockEvent = 111,
  UriTokenPrivilegeExpire = 112,
  UriCommonRequest = 4094,
  UriCommonResp = 4095,
};

// True for the uris that only events carry. Any thread.
bool IsEventUri(int32_t uri);

// A request from the client: one serialized Header in `msg`.
// Thread contract: one thread at a time.
struct CommonReq : public base::Packet {
  // Server type 0, packet uri UriCommonRequest.
  CommonReq();
  explicit CommonReq(uint16_t server_type);

  void Marshall(base::Packer* p) const override;
  // Reads server type, uri and `msg`; neither number is checked.
  void Unmarshall(base::Unpacker* p) override;

  std::string msg;
};

// An answer or an event to the client: one serialized Header in `msg`.
// Thread contract: one thread at a time.
struct CommonResp : public base::Packet {
  // Server type 0, packet uri UriCommonResp.
  CommonResp();
  explicit CommonResp(uint16_t server_type);

  void Marshall(base::Packer* p) const override;
  void Unmarshall(base::Unpacker* p) override;

  std::string msg;
};

}  // namespace zyn_wrapper
}  // namespace orvex
