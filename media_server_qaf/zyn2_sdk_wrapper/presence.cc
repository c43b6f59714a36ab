// Placeholder until this family is built.
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn.h"

namespace orvex {
namespace zyn_wrapper {

void OrvexZyn::onWhoNowResult(const uint64_t, const orvex::zyn::UserState*, const size_t, const char*, orvex::zyn::OPERATION_ERROR_CODE) {}
void OrvexZyn::onWhereNowResult(const uint64_t, const orvex::zyn::ChannelInfo*, const size_t, orvex::zyn::OPERATION_ERROR_CODE) {}
void OrvexZyn::onPresenceSetStateResult(const uint64_t, orvex::zyn::OPERATION_ERROR_CODE) {}
void OrvexZyn::onPresenceRemoveStateResult(const uint64_t, orvex::zyn::OPERATION_ERROR_CODE) {}
void OrvexZyn::onPresenceGetStateResult(const uint64_t, const orvex::zyn::UserState&, orvex::zyn::OPERATION_ERROR_CODE) {}
void OrvexZyn::onPresenceEvent(const PresenceEvent&) {}
int OrvexZyn::whereNow(Header) { return kRefusedByBridge; }
int OrvexZyn::whoNow(Header) { return kRefusedByBridge; }
int OrvexZyn::setState(Header) { return kRefusedByBridge; }
int OrvexZyn::getState(Header) { return kRefusedByBridge; }
int OrvexZyn::removeState(Header) { return kRefusedByBridge; }

void OrvexZyn::UserListTransform(const orvex::zyn::UserList& user_list,
                                 google::protobuf::RepeatedPtrField<std::string>* list) {
  if (user_list.users == nullptr) return;
  for (size_t i = 0; i < user_list.userCount; ++i) *list->Add() = sdkText(user_list.users[i]);
}

}  // namespace zyn_wrapper
}  // namespace orvex
