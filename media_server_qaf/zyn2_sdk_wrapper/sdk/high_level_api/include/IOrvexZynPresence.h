#ifndef I_ORVEX_ZYN_PRESENCE_H_
#define I_ORVEX_ZYN_PRESENCE_H_

#include <cstddef>
#include <cstdint>

#include "OrvexZynBase.h"

namespace orvex {
namespace zyn {

// Who is where, and each present user's key/value state in a channel.
// Belongs to its client; any thread. Every call reports its result through
// the matching callback of IZynEventHandler, with its request id.
class IZynPresence {
 public:
  virtual int whoNow(const char* channelName, ZYN_CHANNEL_TYPE channelType,
                     const PresenceOptions& options, uint64_t& requestId) = 0;
  virtual int whereNow(const char* userId, uint64_t& requestId) = 0;
  // Sets count items of the caller's state; the caller must be present.
  virtual int setState(const char* channelName, ZYN_CHANNEL_TYPE channelType, const StateItem* items,
                       size_t count, uint64_t& requestId) = 0;
  // Removes count keys of the caller's state, or all of it when count is 0.
  virtual int removeState(const char* channelName, ZYN_CHANNEL_TYPE channelType, const char** keys,
                          size_t count, uint64_t& requestId) = 0;
  virtual int getState(const char* channelName, ZYN_CHANNEL_TYPE channelType, const char* userId,
                       uint64_t& requestId) = 0;

 protected:
  virtual ~IZynPresence() {}
};

}  // namespace zyn
}  // namespace orvex

#endif  // I_ORVEX_ZYN_PRESENCE_H_
