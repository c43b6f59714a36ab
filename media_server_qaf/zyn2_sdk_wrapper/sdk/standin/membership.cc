/*
 * Keeps the per-channel member map of the shared service state and turns arrivals and departures
 * into presence, topic and lock notifications. Membership is per client but presence is per user.
 * A join is announced only when a user's first client arrives, and a leave only when its last
 * client departs. DepartAll runs the logout sequence: dropping lock waits, leaving each channel,
 * expiring locks, then ending metadata subscriptions.
 */
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/membership.h"

#include <vector>

#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/client.h"
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/lock.h"
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/presence.h"
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/topics.h"

namespace orvex {
namespace zyn {
namespace standin {

void Arrive(ServiceState& state, ZynClient* client, const ChannelKey& key,
            const MemberOptions& options) {
  ChannelState& channel = state.channels[key];
  // Checked before the insert below, so a second client of an already present user triggers no
  // remote join; a re-arriving client just has its options replaced.
  const bool userWasPresent = IsPresent(channel, client->userId());
  channel.members[client] = options;
  if (!userWasPresent) {
    NotifyPresence(key, channel, ZYN_PRESENCE_EVENT_TYPE_REMOTE_JOIN_CHANNEL, client->userId());
  }
  if (options.withPresence) PostPresenceSnapshot(key, channel, client);
  if (key.type == ZYN_CHANNEL_TYPE_STREAM) PostTopicSnapshot(key, channel, client);
  if (options.withLock) PostLockSnapshot(state, key, client);
}

void Depart(ServiceState& state, ZynClient* client, const ChannelKey& key) {
  auto found = state.channels.find(key);
  if (found == state.channels.end()) return;
  ChannelState& channel = found->second;
  // erase returns 0 for a non-member, which makes the call a no-op.
  if (channel.members.erase(client) == 0) return;
  LeaveTopics(key, channel, client);
  // The user's state is erased before the leave event, so that event carries no state items.
  if (!IsPresent(channel, client->userId())) {
    channel.states.erase(client->userId());
    NotifyPresence(key, channel, ZYN_PRESENCE_EVENT_TYPE_REMOTE_LEAVE_CHANNEL, client->userId());
  }
  // A channel with no members left is dropped along with everything it stores.
  if (channel.members.empty()) state.channels.erase(found);
}

void DepartAll(ServiceState& state, ZynClient* client) {
  DropLockWaits(state, client);
  // Keys are collected first because Depart may erase channels from the map being walked.
  std::vector<ChannelKey> joined;
  for (const auto& channel : state.channels) {
    if (channel.second.members.count(client) != 0) joined.push_back(channel.first);
  }
  for (const ChannelKey& key : joined) Depart(state, client, key);
  ExpireLocksOf(state, client);
  for (auto it = state.userStoreSubscribers.begin(); it != state.userStoreSubscribers.end();) {
    it->second.erase(client);
    // Subscriber sets emptied by this client are removed, so no empty entries remain.
    it = it->second.empty() ? state.userStoreSubscribers.erase(it) : std::next(it);
  }
}

bool IsMember(const ServiceState& state, ZynClient* client, const ChannelKey& key) {
  auto found = state.channels.find(key);
  return found != state.channels.end() && found->second.members.count(client) != 0;
}

std::set<std::string> PresentUsers(const ChannelState& channel) {
  std::set<std::string> users;
  // A set, so the ids come sorted and a user with two member clients appears once.
  for (const auto& member : channel.members) users.insert(member.first->userId());
  return users;
}

bool IsPresent(const ChannelState& channel, const std::string& userId) {
  for (const auto& member : channel.members) {
    if (member.first->userId() == userId) return true;
  }
  return false;
}

}  // namespace standin
}  // namespace zyn
}  // namespace orvex
