// Placeholder until this family is built.
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn.h"

namespace orvex {
namespace zyn_wrapper {

void OrvexZyn::onSetChannelMetadataResult(const uint64_t, const char*, orvex::zyn::ZYN_CHANNEL_TYPE, orvex::zyn::OPERATION_ERROR_CODE) {}
void OrvexZyn::onUpdateChannelMetadataResult(const uint64_t, const char*, orvex::zyn::ZYN_CHANNEL_TYPE, orvex::zyn::OPERATION_ERROR_CODE) {}
void OrvexZyn::onRemoveChannelMetadataResult(const uint64_t, const char*, orvex::zyn::ZYN_CHANNEL_TYPE, orvex::zyn::OPERATION_ERROR_CODE) {}
void OrvexZyn::onGetChannelMetadataResult(const uint64_t, const char*, orvex::zyn::ZYN_CHANNEL_TYPE, const orvex::zyn::IMetadata&, orvex::zyn::OPERATION_ERROR_CODE) {}
void OrvexZyn::onSetUserMetadataResult(const uint64_t, const char*, orvex::zyn::OPERATION_ERROR_CODE) {}
void OrvexZyn::onUpdateUserMetadataResult(const uint64_t, const char*, orvex::zyn::OPERATION_ERROR_CODE) {}
void OrvexZyn::onRemoveUserMetadataResult(const uint64_t, const char*, orvex::zyn::OPERATION_ERROR_CODE) {}
void OrvexZyn::onGetUserMetadataResult(const uint64_t, const char*, const orvex::zyn::IMetadata&, orvex::zyn::OPERATION_ERROR_CODE) {}
void OrvexZyn::onSubscribeUserMetadataResult(const uint64_t, const char*, orvex::zyn::OPERATION_ERROR_CODE) {}
void OrvexZyn::onStorageEvent(const StorageEvent&) {}
int OrvexZyn::channelMetadata(Header) { return kRefusedByBridge; }
int OrvexZyn::getChannelMetadata(Header) { return kRefusedByBridge; }
int OrvexZyn::userMetadata(Header) { return kRefusedByBridge; }
int OrvexZyn::getUserMetadata(Header) { return kRefusedByBridge; }
int OrvexZyn::subscribeUserMetadata(Header) { return kRefusedByBridge; }
int OrvexZyn::unsubscribeUserMetadata(Header) { return kRefusedByBridge; }

}  // namespace zyn_wrapper
}  // namespace orvex
