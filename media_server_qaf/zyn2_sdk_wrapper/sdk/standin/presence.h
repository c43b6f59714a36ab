#ifndef ORVEX_ZYN_STANDIN_PRESENCE_H_
#define ORVEX_ZYN_STANDIN_PRESENCE_H_

#include <string>

#include "IOrvexZynPresence.h"
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/service.h"

namespace orvex {
namespace zyn {
namespace standin {

class ZynClient;

// Presence of one client: who is in a channel, where a user is, and the
// caller's state in a channel. A user is present from an accepted subscribe
// or join until unsubscribe, leave or logout. Any thread.
class ZynPresence final : public IZynPresence {
 public:
  explicit ZynPresence(ZynClient* client) : client_(client) {}
  ~ZynPresence() override = default;

  int whoNow(const char* channelName, ZYN_CHANNEL_TYPE channelType, const PresenceOptions& options,
             uint64_t& requestId) override;
  int whereNow(const char* userId, uint64_t& requestId) override;
  int setState(const char* channelName, ZYN_CHANNEL_TYPE channelType, const StateItem* items,
               size_t count, uint64_t& requestId) override;
  int removeState(const char* channelName, ZYN_CHANNEL_TYPE channelType, const char** keys,
                  size_t count, uint64_t& requestId) override;
  int getState(const char* channelName, ZYN_CHANNEL_TYPE channelType, const char* userId,
               uint64_t& requestId) override;

 private:
  ZynClient* const client_;
};

// Presence events. Service mutex held.

// Every present user with its state, to one arriving client.
void PostPresenceSnapshot(const ChannelKey& key, const ChannelState& channel, ZynClient* to);
// An event about userId (its state items included) to every member of
// another user who asked for presence.
void NotifyPresence(const ChannelKey& key, const ChannelState& channel,
                    ZYN_PRESENCE_EVENT_TYPE type, const std::string& userId);

}  // namespace standin
}  // namespace zyn
}  // namespace orvex

#endif  // ORVEX_ZYN_STANDIN_PRESENCE_H_
