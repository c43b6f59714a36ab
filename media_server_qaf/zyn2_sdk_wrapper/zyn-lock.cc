// Placeholder until this family is built.
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn.h"

namespace orvex {
namespace zyn_wrapper {

void OrvexZyn::onSetLockResult(const uint64_t, const char*, orvex::zyn::ZYN_CHANNEL_TYPE, const char*, orvex::zyn::OPERATION_ERROR_CODE) {}
void OrvexZyn::onRemoveLockResult(const uint64_t, const char*, orvex::zyn::ZYN_CHANNEL_TYPE, const char*, orvex::zyn::OPERATION_ERROR_CODE) {}
void OrvexZyn::onReleaseLockResult(const uint64_t, const char*, orvex::zyn::ZYN_CHANNEL_TYPE, const char*, orvex::zyn::OPERATION_ERROR_CODE) {}
void OrvexZyn::onAcquireLockResult(const uint64_t, const char*, orvex::zyn::ZYN_CHANNEL_TYPE, const char*, orvex::zyn::OPERATION_ERROR_CODE, const char*) {}
void OrvexZyn::onRevokeLockResult(const uint64_t, const char*, orvex::zyn::ZYN_CHANNEL_TYPE, const char*, orvex::zyn::OPERATION_ERROR_CODE) {}
void OrvexZyn::onGetLocksResult(const uint64_t, const char*, orvex::zyn::ZYN_CHANNEL_TYPE, const orvex::zyn::LockDetail*, const size_t, orvex::zyn::OPERATION_ERROR_CODE) {}
void OrvexZyn::onLockEvent(const LockEvent&) {}
int OrvexZyn::lockAcquire(Header) { return kRefusedByBridge; }
int OrvexZyn::lockGet(Header) { return kRefusedByBridge; }
int OrvexZyn::lockRelease(Header) { return kRefusedByBridge; }
int OrvexZyn::lockRemove(Header) { return kRefusedByBridge; }
int OrvexZyn::lockRevoke(Header) { return kRefusedByBridge; }
int OrvexZyn::lockSet(Header) { return kRefusedByBridge; }

}  // namespace zyn_wrapper
}  // namespace orvex
