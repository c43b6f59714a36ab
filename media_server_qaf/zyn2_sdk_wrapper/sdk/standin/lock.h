#ifndef ORVEX_ZYN_STANDIN_LOCK_H_
#define ORVEX_ZYN_STANDIN_LOCK_H_

#include "IOrvexZynLock.h"
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/service.h"

namespace orvex {
namespace zyn {
namespace standin {

class ZynClient;

// Locks of one client. A lock lives per channel type and name until removed;
// its ttl is reported, never enforced. Any thread.
class ZynLock final : public IZynLock {
 public:
  explicit ZynLock(ZynClient* client) : client_(client) {}
  ~ZynLock() override = default;

  int setLock(const char* channelName, ZYN_CHANNEL_TYPE channelType, const char* lockName,
              uint32_t ttl, uint64_t& requestId) override;
  int getLocks(const char* channelName, ZYN_CHANNEL_TYPE channelType, uint64_t& requestId) override;
  int removeLock(const char* channelName, ZYN_CHANNEL_TYPE channelType, const char* lockName,
                 uint64_t& requestId) override;
  int acquireLock(const char* channelName, ZYN_CHANNEL_TYPE channelType, const char* lockName,
                  bool retry, uint64_t& requestId) override;
  int releaseLock(const char* channelName, ZYN_CHANNEL_TYPE channelType, const char* lockName,
                  uint64_t& requestId) override;
  int revokeLock(const char* channelName, ZYN_CHANNEL_TYPE channelType, const char* lockName,
                 const char* owner, uint64_t& requestId) override;

 private:
  // Checks what every lock call needs; 0 or the refusal.
  int Admit(const char* method, const char* channelName, ZYN_CHANNEL_TYPE channelType,
            const char* lockName) const;

  ZynClient* const client_;
};

// Lock events and log-out. Service mutex held for all of them.

// Every lock of the channel, to one arriving client that asked for locks.
void PostLockSnapshot(const ServiceState& state, const ChannelKey& key, ZynClient* to);
// The client's waiting acquisitions fail.
void DropLockWaits(ServiceState& state, ZynClient* client);
// The client's locks expire and pass to their next waiters.
void ExpireLocksOf(ServiceState& state, ZynClient* client);

}  // namespace standin
}  // namespace zyn
}  // namespace orvex

#endif  // ORVEX_ZYN_STANDIN_LOCK_H_
