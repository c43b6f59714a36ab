// Placeholder until this family is built.
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn.h"

namespace orvex {
namespace zyn_wrapper {

void OrvexZyn::onJoinResult(const uint64_t, const char*, const char*, orvex::zyn::ZYN_CHANNEL_ERROR_CODE) {}
void OrvexZyn::onLeaveResult(const uint64_t, const char*, const char*, orvex::zyn::ZYN_CHANNEL_ERROR_CODE) {}
void OrvexZyn::onJoinTopicResult(const uint64_t, const char*, const char*, const char*, const char*, orvex::zyn::ZYN_CHANNEL_ERROR_CODE) {}
void OrvexZyn::onLeaveTopicResult(const uint64_t, const char*, const char*, const char*, const char*, orvex::zyn::ZYN_CHANNEL_ERROR_CODE) {}
void OrvexZyn::onSubscribeTopicResult(const uint64_t, const char*, const char*, const char*, orvex::zyn::UserList, orvex::zyn::UserList, orvex::zyn::ZYN_CHANNEL_ERROR_CODE) {}
void OrvexZyn::onTopicEvent(const TopicEvent&) {}
int OrvexZyn::join(Header) { return kRefusedByBridge; }
int OrvexZyn::leave(Header) { return kRefusedByBridge; }
int OrvexZyn::joinTopic(Header) { return kRefusedByBridge; }
int OrvexZyn::leaveTopic(Header) { return kRefusedByBridge; }
int OrvexZyn::publishTopicMessage(Header) { return kRefusedByBridge; }
int OrvexZyn::subscribeTopic(Header) { return kRefusedByBridge; }
int OrvexZyn::unsubscribeTopic(Header) { return kRefusedByBridge; }
int OrvexZyn::getSubscribeUserList(Header) { return kRefusedByBridge; }

}  // namespace zyn_wrapper
}  // namespace orvex
