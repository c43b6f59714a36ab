/*
 * Implements the presence calls of one client on the shared service state and posts presence
 * events to channel members. Each call takes the service mutex, passes the client's Admit check
 * and validates its arguments before drawing a request id, so a refusal returns synchronously with
 * no id. An accepted call returns 0, and its outcome arrives later as a handler callback posted to
 * the client. Posted lambdas own copies of ids and states, which UserStateViews turns into SDK
 * pointer records only while the handler runs.
 */
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/presence.h"

#include <utility>
#include <vector>

#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/client.h"
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/membership.h"
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/request_id.h"

namespace orvex {
namespace zyn {
namespace standin {
namespace {

// An owned copy of one user's state that can be moved into a posted callback.
struct OwnedUserState {
  std::string userId;
  StateMap states;
};

// SDK records over owned user states, valid while both live.
class UserStateViews {
 public:
  // items_ is sized up front and filled completely before any view takes its data pointer, because
  // adding to a vector can reallocate it and move its elements.
  explicit UserStateViews(const std::vector<OwnedUserState>& users) : items_(users.size()) {
    for (size_t i = 0; i < users.size(); ++i) {
      for (const auto& state : users[i].states) {
        StateItem item;
        item.key = state.first.c_str();
        item.value = state.second.c_str();
        items_[i].push_back(item);
      }
    }
    for (size_t i = 0; i < users.size(); ++i) {
      UserState view;
      view.userId = users[i].userId.c_str();
      // A user with no state gets a null array and count 0.
      view.states = items_[i].empty() ? nullptr : items_[i].data();
      view.statesCount = items_[i].size();
      views_.push_back(view);
    }
  }

  const UserState* data() const { return views_.empty() ? nullptr : views_.data(); }
  size_t size() const { return views_.size(); }

 private:
  std::vector<std::vector<StateItem>> items_;
  std::vector<UserState> views_;
};

StateMap StateOf(const ChannelState& channel, const std::string& userId) {
  auto found = channel.states.find(userId);
  // Returns a copy, empty for a user that never set state.
  return found == channel.states.end() ? StateMap() : found->second;
}

void PostEvent(ZynClient* to, ZYN_PRESENCE_EVENT_TYPE type, const ChannelKey& key,
               std::string publisher, std::vector<OwnedUserState> users) {
  to->Post([type, key, publisher = std::move(publisher),
            users = std::move(users)](IZynEventHandler& handler) {
    UserStateViews views(users);
    IZynEventHandler::PresenceEvent event;
    event.type = type;
    event.channelType = key.type;
    event.channelName = key.name.c_str();
    event.publisher = publisher.c_str();
    // A snapshot carries every user. Any other event carries state items only when exactly one
    // user was passed, as NotifyPresence always does.
    if (type == ZYN_PRESENCE_EVENT_TYPE_SNAPSHOT) {
      event.snapshot.userStateList = views.data();
      event.snapshot.userCount = views.size();
    } else if (views.size() == 1) {
      event.stateItems = views.data()->states;
      event.stateItemCount = views.data()->statesCount;
    }
    handler.onPresenceEvent(event);
  });
}

// The channel of a presence call, or null when it is unknown.
ChannelState* FindChannel(ServiceState& state, const ChannelKey& key) {
  auto found = state.channels.find(key);
  return found == state.channels.end() ? nullptr : &found->second;
}

// removal only picks which result callback receives the code.
void PostStatus(ZynClient* client, uint64_t requestId, bool removal, OPERATION_ERROR_CODE code) {
  client->Post([requestId, removal, code](IZynEventHandler& handler) {
    if (removal) {
      handler.onPresenceRemoveStateResult(requestId, code);
    } else {
      handler.onPresenceSetStateResult(requestId, code);
    }
  });
}

}  // namespace

void PostPresenceSnapshot(const ChannelKey& key, const ChannelState& channel, ZynClient* to) {
  std::vector<OwnedUserState> users;
  for (const std::string& userId : PresentUsers(channel)) {
    users.push_back(OwnedUserState{userId, StateOf(channel, userId)});
  }
  // The publisher of a snapshot is the receiving client's own user, and the list, sorted by
  // PresentUsers, includes that user.
  PostEvent(to, ZYN_PRESENCE_EVENT_TYPE_SNAPSHOT, key, to->userId(), std::move(users));
}

void NotifyPresence(const ChannelKey& key, const ChannelState& channel,
                    ZYN_PRESENCE_EVENT_TYPE type, const std::string& userId) {
  for (const auto& member : channel.members) {
    // Only members that asked for presence hear the event, and none of the subject user's own
    // clients do; a user with two such clients gets it twice.
    if (!member.second.withPresence || member.first->userId() == userId) continue;
    PostEvent(member.first, type, key, userId, {OwnedUserState{userId, StateOf(channel, userId)}});
  }
}

int ZynPresence::whoNow(const char* channelName, ZYN_CHANNEL_TYPE channelType,
                        const PresenceOptions& options, uint64_t& requestId) {
  std::lock_guard<std::mutex> lock(Service::Instance().mutex());
  // A nonzero refusal from Admit is returned as is, before the arguments are checked.
  if (int refusal = client_->Admit(call::kWhoNow, ZynClient::Needs::kLogin)) return refusal;
  if (!HasText(channelName) || !IsChannelType(channelType)) return ZYN_REFUSAL_INVALID_ARGUMENT;
  requestId = NextRequestId();
  const uint64_t id = requestId;
  const auto code = static_cast<OPERATION_ERROR_CODE>(client_->SimResult(call::kWhoNow));
  std::vector<OwnedUserState> users;
  size_t count = 0;
  // An unknown channel is not an error: the result is OK with count 0 and no users.
  ChannelState* channel = FindChannel(Service::Instance().state(), {channelType, channelName});
  if (code == OPERATION_ERROR_OK && channel != nullptr) {
    for (const std::string& userId : PresentUsers(*channel)) {
      ++count;
      // count includes every present user even when ids are not wanted, so three members without
      // withUserId give count 3 and an empty list.
      if (!options.withUserId) continue;
      users.push_back(OwnedUserState{userId, options.withState ? StateOf(*channel, userId) : StateMap()});
    }
  }
  client_->Post([id, users = std::move(users), count, code](IZynEventHandler& handler) {
    UserStateViews views(users);
    // The count computed above is reported, not the list size, and the fourth argument is always
    // null.
    handler.onWhoNowResult(id, views.data(), count, nullptr, code);
  });
  return 0;
}

int ZynPresence::whereNow(const char* userId, uint64_t& requestId) {
  std::lock_guard<std::mutex> lock(Service::Instance().mutex());
  if (int refusal = client_->Admit(call::kWhereNow, ZynClient::Needs::kLogin)) return refusal;
  if (!HasText(userId)) return ZYN_REFUSAL_INVALID_ARGUMENT;
  requestId = NextRequestId();
  const uint64_t id = requestId;
  const auto code = static_cast<OPERATION_ERROR_CODE>(client_->SimResult(call::kWhereNow));
  std::vector<ChannelKey> where;
  if (code == OPERATION_ERROR_OK) {
    // Every channel of both types is searched; a user found in none gets an OK result with an
    // empty list.
    for (const auto& channel : Service::Instance().state().channels) {
      if (IsPresent(channel.second, userId)) where.push_back(channel.first);
    }
  }
  client_->Post([id, where = std::move(where), code](IZynEventHandler& handler) {
    std::vector<ChannelInfo> infos;
    for (const ChannelKey& key : where) infos.push_back(ChannelInfo{key.name.c_str(), key.type});
    handler.onWhereNowResult(id, infos.empty() ? nullptr : infos.data(), infos.size(), code);
  });
  return 0;
}

int ZynPresence::setState(const char* channelName, ZYN_CHANNEL_TYPE channelType,
                          const StateItem* items, size_t count, uint64_t& requestId) {
  std::lock_guard<std::mutex> lock(Service::Instance().mutex());
  if (int refusal = client_->Admit(call::kSetState, ZynClient::Needs::kLogin)) return refusal;
  // A null array is accepted only with count 0.
  if (!HasText(channelName) || !IsChannelType(channelType) || (items == nullptr && count != 0)) {
    return ZYN_REFUSAL_INVALID_ARGUMENT;
  }
  // All keys are checked before anything is stored, so one empty key refuses the whole call.
  for (size_t i = 0; i < count; ++i) {
    if (!HasText(items[i].key)) return ZYN_REFUSAL_INVALID_ARGUMENT;
  }
  requestId = NextRequestId();
  // A forced failure still counts as an accepted call: its code goes to the result callback and no
  // state changes.
  if (int code = client_->SimResult(call::kSetState)) {
    PostStatus(client_, requestId, false, static_cast<OPERATION_ERROR_CODE>(code));
    return 0;
  }
  const ChannelKey key{channelType, channelName};
  ChannelState* channel = FindChannel(Service::Instance().state(), key);
  // The caller's user must be present through any of its clients; otherwise the result is
  // USER_NOT_EXIST.
  if (channel == nullptr || !IsPresent(*channel, client_->userId())) {
    PostStatus(client_, requestId, false, OPERATION_ERROR_USER_NOT_EXIST);
    return 0;
  }
  // State is kept per user, not per client, and is merged: keys not in this call keep their
  // values, and a null value is stored as empty.
  StateMap& state = channel->states[client_->userId()];
  for (size_t i = 0; i < count; ++i) state[items[i].key] = items[i].value ? items[i].value : "";
  PostStatus(client_, requestId, false, OPERATION_ERROR_OK);
  // The event goes out even for count 0 and carries the caller's whole state after the change.
  NotifyPresence(key, *channel, ZYN_PRESENCE_EVENT_TYPE_REMOTE_STATE_CHANGED, client_->userId());
  return 0;
}

int ZynPresence::removeState(const char* channelName, ZYN_CHANNEL_TYPE channelType,
                             const char** keys, size_t count, uint64_t& requestId) {
  std::lock_guard<std::mutex> lock(Service::Instance().mutex());
  if (int refusal = client_->Admit(call::kRemoveState, ZynClient::Needs::kLogin)) return refusal;
  if (!HasText(channelName) || !IsChannelType(channelType) || (keys == nullptr && count != 0)) {
    return ZYN_REFUSAL_INVALID_ARGUMENT;
  }
  for (size_t i = 0; i < count; ++i) {
    // Keys must be non-null but, unlike in setState, may be empty strings.
    if (keys[i] == nullptr) return ZYN_REFUSAL_INVALID_ARGUMENT;
  }
  requestId = NextRequestId();
  if (int code = client_->SimResult(call::kRemoveState)) {
    PostStatus(client_, requestId, true, static_cast<OPERATION_ERROR_CODE>(code));
    return 0;
  }
  const ChannelKey key{channelType, channelName};
  ChannelState* channel = FindChannel(Service::Instance().state(), key);
  if (channel == nullptr || !IsPresent(*channel, client_->userId())) {
    PostStatus(client_, requestId, true, OPERATION_ERROR_USER_NOT_EXIST);
    return 0;
  }
  StateMap& state = channel->states[client_->userId()];
  // Count 0 removes every key; absent keys are ignored.
  if (count == 0) state.clear();
  for (size_t i = 0; i < count; ++i) state.erase(keys[i]);
  PostStatus(client_, requestId, true, OPERATION_ERROR_OK);
  // The event is sent even when nothing was removed; after a full removal it carries no state
  // items.
  NotifyPresence(key, *channel, ZYN_PRESENCE_EVENT_TYPE_REMOTE_STATE_CHANGED, client_->userId());
  return 0;
}

int ZynPresence::getState(const char* channelName, ZYN_CHANNEL_TYPE channelType,
                          const char* userId, uint64_t& requestId) {
  std::lock_guard<std::mutex> lock(Service::Instance().mutex());
  if (int refusal = client_->Admit(call::kGetState, ZynClient::Needs::kLogin)) return refusal;
  if (!HasText(channelName) || !IsChannelType(channelType) || !HasText(userId)) {
    return ZYN_REFUSAL_INVALID_ARGUMENT;
  }
  requestId = NextRequestId();
  const uint64_t id = requestId;
  auto code = static_cast<OPERATION_ERROR_CODE>(client_->SimResult(call::kGetState));
  // The result always names the asked-for user, with empty state on any failure.
  std::vector<OwnedUserState> user{OwnedUserState{userId, StateMap()}};
  ChannelState* channel = FindChannel(Service::Instance().state(), {channelType, channelName});
  if (code == OPERATION_ERROR_OK) {
    if (channel != nullptr && IsPresent(*channel, userId)) {
      user[0].states = StateOf(*channel, userId);
    } else {
      // A user not present in the channel, or an unknown channel, gives USER_NOT_EXIST.
      code = OPERATION_ERROR_USER_NOT_EXIST;
    }
  }
  client_->Post([id, user = std::move(user), code](IZynEventHandler& handler) {
    UserStateViews views(user);
    // views has exactly one entry, so dereferencing its data is valid.
    handler.onPresenceGetStateResult(id, *views.data(), code);
  });
  return 0;
}

}  // namespace standin
}  // namespace zyn
}  // namespace orvex
