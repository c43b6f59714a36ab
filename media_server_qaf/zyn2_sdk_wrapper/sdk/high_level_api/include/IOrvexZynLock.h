#ifndef I_ORVEX_ZYN_LOCK_H_
#define I_ORVEX_ZYN_LOCK_H_

#include <cstdint>

#include "OrvexZynBase.h"

namespace orvex {
namespace zyn {

// Named locks of a channel. Belongs to its client; any thread. Every call
// reports its result through the matching callback of IZynEventHandler, with
// its request id.
class IZynLock {
 public:
  virtual int setLock(const char* channelName, ZYN_CHANNEL_TYPE channelType, const char* lockName,
                      uint32_t ttl, uint64_t& requestId) = 0;
  virtual int getLocks(const char* channelName, ZYN_CHANNEL_TYPE channelType,
                       uint64_t& requestId) = 0;
  virtual int removeLock(const char* channelName, ZYN_CHANNEL_TYPE channelType,
                         const char* lockName, uint64_t& requestId) = 0;
  // With retry, a lock held by another user is granted when it becomes free,
  // and the result waits until then.
  virtual int acquireLock(const char* channelName, ZYN_CHANNEL_TYPE channelType,
                          const char* lockName, bool retry, uint64_t& requestId) = 0;
  virtual int releaseLock(const char* channelName, ZYN_CHANNEL_TYPE channelType,
                          const char* lockName, uint64_t& requestId) = 0;
  // Frees the lock from its owner, who must be the named one.
  virtual int revokeLock(const char* channelName, ZYN_CHANNEL_TYPE channelType,
                         const char* lockName, const char* owner, uint64_t& requestId) = 0;

 protected:
  virtual ~IZynLock() {}
};

}  // namespace zyn
}  // namespace orvex

#endif  // I_ORVEX_ZYN_LOCK_H_
