/*
 * Implements one client's stream-channel handle over the shared Service state, keyed by the stream
 * channel type and the name in key_. Each SDK call here holds the service mutex. Most calls first
 * check admission through the client, then read or change the ChannelState of key_: its members,
 * and per topic its publishers with their meta and each client's set of followed user ids. Calls
 * that take a request id draw it only after their checks pass. They take their result code from
 * the client's SimResult, post it to the handler, and change state only when it is OK.
 */
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/stream_channel.h"

#include <memory>
#include <utility>

#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/client.h"
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/membership.h"
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/message_delivery.h"
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/request_id.h"
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/topics.h"

namespace orvex {
namespace zyn {
namespace standin {
namespace {

// The user ids of topic options, or false when the options are malformed.
bool UsersOf(const TopicOptions& options, std::vector<std::string>* users) {
  // A null array is accepted only with a zero count, which yields no users. A single null entry
  // refuses the whole options. Empty ids pass here and are judged by subscribeTopic.
  if (options.users == nullptr && options.userCount != 0) return false;
  for (size_t i = 0; i < options.userCount; ++i) {
    if (options.users[i] == nullptr) return false;
    users->push_back(options.users[i]);
  }
  return true;
}

// SDK user list over owned texts, valid while both live.
class UserListView {
 public:
  // Each pointer borrows the buffer of a string in users, so the view is usable only while that
  // vector lives unchanged. No users gives a null list with count 0.
  explicit UserListView(const std::vector<std::string>& users) {
    for (const std::string& user : users) texts_.push_back(user.c_str());
    list_.users = texts_.empty() ? nullptr : texts_.data();
    list_.userCount = texts_.size();
  }
  const UserList& list() const { return list_; }

 private:
  std::vector<const char*> texts_;
  UserList list_;
};

// Topic() inserts on access, so a lookup that ends with nothing stored must come back here.
// Otherwise the channel keeps an empty topic entry.
void DropIfUnused(ChannelState& channel, const std::string& topic) {
  auto found = channel.topics.find(topic);
  if (found != channel.topics.end() && found->second.publishers.empty() &&
      found->second.followed.empty()) {
    channel.topics.erase(found);
  }
}

}  // namespace

StreamChannel::StreamChannel(ZynClient* client, std::string name)
    : client_(client), key_{ZYN_CHANNEL_TYPE_STREAM, std::move(name)} {}

// Checks run in this order: login through the client, then membership of this client in key_
// (shared by every handle of the same client and name), then a non-empty topic through HasText.
// The first refusal is returned before any request id is drawn, so the caller's requestId stays as
// it was.
int StreamChannel::AdmitJoined(const char* method, const char* topic) const {
  if (int refusal = client_->Admit(method, ZynClient::Needs::kLogin)) return refusal;
  if (!IsMember(Service::Instance().state(), client_, key_)) return ZYN_REFUSAL_NOT_JOINED;
  if (!HasText(topic)) return ZYN_REFUSAL_INVALID_ARGUMENT;
  return 0;
}

// Both operator[] lookups insert when missing, so this can create the channel entry as well as the
// topic entry.
TopicState& StreamChannel::Topic(const std::string& topic) {
  return Service::Instance().state().channels[key_].topics[topic];
}

int StreamChannel::join(const JoinChannelOptions& options, uint64_t& requestId) {
  std::lock_guard<std::mutex> guard(Service::Instance().mutex());
  if (int refusal = client_->Admit(call::kJoin, ZynClient::Needs::kLogin)) return refusal;
  // Drawn only after admission, so a refused join leaves requestId untouched.
  requestId = NextRequestId();
  const uint64_t id = requestId;
  // A non-OK simulated result is still reported to the handler but leaves membership unchanged.
  const auto code = static_cast<ZYN_CHANNEL_ERROR_CODE>(client_->SimResult(call::kJoin));
  // The lambda owns copies of the channel name and user id, so the callback reads nothing from
  // this object when it runs.
  client_->Post([id, channel = key_.name, user = client_->userId(), code](IZynEventHandler& handler) {
    handler.onJoinResult(id, channel.c_str(), user.c_str(), code);
  });
  if (code != ZYN_CHANNEL_ERROR_OK) return 0;
  MemberOptions member;
  member.withMetadata = options.withMetadata;
  member.withPresence = options.withPresence;
  member.withLock = options.withLock;
  Arrive(Service::Instance().state(), client_, key_, member);
  return 0;
}

// Only validates login, membership and a non-null token. Nothing is stored and no event is posted,
// so any token text, even an empty one, returns 0.
int StreamChannel::renewToken(const char* token) {
  std::lock_guard<std::mutex> guard(Service::Instance().mutex());
  if (int refusal = client_->Admit(call::kRenewToken, ZynClient::Needs::kLogin)) return refusal;
  if (!IsMember(Service::Instance().state(), client_, key_)) return ZYN_REFUSAL_NOT_JOINED;
  if (token == nullptr) return ZYN_REFUSAL_INVALID_ARGUMENT;
  return 0;
}

int StreamChannel::leave(uint64_t& requestId) {
  std::lock_guard<std::mutex> guard(Service::Instance().mutex());
  if (int refusal = client_->Admit(call::kLeave, ZynClient::Needs::kLogin)) return refusal;
  if (!IsMember(Service::Instance().state(), client_, key_)) return ZYN_REFUSAL_NOT_JOINED;
  requestId = NextRequestId();
  const uint64_t id = requestId;
  const auto code = static_cast<ZYN_CHANNEL_ERROR_CODE>(client_->SimResult(call::kLeave));
  client_->Post([id, channel = key_.name, user = client_->userId(), code](IZynEventHandler& handler) {
    handler.onLeaveResult(id, channel.c_str(), user.c_str(), code);
  });
  // Membership is only removed when the simulated result is OK.
  if (code == ZYN_CHANNEL_ERROR_OK) Depart(Service::Instance().state(), client_, key_);
  return 0;
}

int StreamChannel::joinTopic(const char* topic, const JoinTopicOptions& options,
                             uint64_t& requestId) {
  std::lock_guard<std::mutex> guard(Service::Instance().mutex());
  if (int refusal = AdmitJoined(call::kJoinTopic, topic)) return refusal;
  requestId = NextRequestId();
  const uint64_t id = requestId;
  const auto code = static_cast<ZYN_CHANNEL_ERROR_CODE>(client_->SimResult(call::kJoinTopic));
  // A null meta becomes empty text, which is both reported and stored as this publisher's meta.
  const std::string meta = options.meta ? options.meta : "";
  client_->Post([id, channel = key_.name, user = client_->userId(), name = std::string(topic), meta,
                 code](IZynEventHandler& handler) {
    handler.onJoinTopicResult(id, channel.c_str(), user.c_str(), name.c_str(), meta.c_str(), code);
  });
  if (code != ZYN_CHANNEL_ERROR_OK) return 0;
  TopicState& state = Topic(topic);
  // A repeat join of the same topic only overwrites the stored meta. For example, joining with
  // "m1" then "m2" stores "m2" and sends one REMOTE_JOIN_TOPIC event, carrying "m1".
  const bool arriving = state.publishers.count(client_) == 0;
  state.publishers[client_] = meta;
  if (arriving) {
    NotifyTopic(key_, Service::Instance().state().channels[key_],
                ZYN_TOPIC_EVENT_TYPE_REMOTE_JOIN_TOPIC, client_->userId(), topic, meta);
  }
  return 0;
}

int StreamChannel::publishTopicMessage(const char* topic, const char* message, size_t length,
                                       const PublishOptions& option) {
  std::lock_guard<std::mutex> guard(Service::Instance().mutex());
  if (int refusal = AdmitJoined(call::kPublishTopicMessage, topic)) return refusal;
  // A null message is allowed only with length 0, which publishes an empty text.
  if (message == nullptr && length != 0) return ZYN_REFUSAL_INVALID_ARGUMENT;
  TopicState& state = Topic(topic);
  // Only a publisher of the topic may send to it. Topic() above may have just created the entry,
  // hence the drop.
  if (state.publishers.count(client_) == 0) {
    DropIfUnused(Service::Instance().state().channels[key_], topic);
    return ZYN_REFUSAL_TOPIC_NOT_JOINED;
  }
  // One immutable message is shared by all recipients. Building it from message and length keeps
  // embedded zero bytes, and length 0 never reads message.
  auto published = std::make_shared<const PublishedMessage>(PublishedMessage{
      ZYN_CHANNEL_TYPE_STREAM, option.type, key_.name, topic,
      length == 0 ? std::string() : std::string(message, length), client_->userId()});
  // A follower gets the message only if its followed set holds the publisher's user id. With carol
  // following {"alice"} and bob following {"bob"}, a publish by alice reaches only carol and one
  // by bob only bob.
  for (const auto& follower : state.followed) {
    if (follower.second.count(client_->userId()) != 0) DeliverMessage(follower.first, published);
  }
  return 0;
}

int StreamChannel::leaveTopic(const char* topic, uint64_t& requestId) {
  std::lock_guard<std::mutex> guard(Service::Instance().mutex());
  if (int refusal = AdmitJoined(call::kLeaveTopic, topic)) return refusal;
  ChannelState& channel = Service::Instance().state().channels[key_];
  TopicState& state = Topic(topic);
  auto publisher = state.publishers.find(client_);
  if (publisher == state.publishers.end()) {
    DropIfUnused(channel, topic);
    return ZYN_REFUSAL_TOPIC_NOT_JOINED;
  }
  requestId = NextRequestId();
  const uint64_t id = requestId;
  const auto code = static_cast<ZYN_CHANNEL_ERROR_CODE>(client_->SimResult(call::kLeaveTopic));
  // The meta is copied before the erase below invalidates the iterator. The result and the
  // REMOTE_LEAVE_TOPIC event both carry the meta given at join time.
  const std::string meta = publisher->second;
  client_->Post([id, channel = key_.name, user = client_->userId(), name = std::string(topic), meta,
                 code](IZynEventHandler& handler) {
    handler.onLeaveTopicResult(id, channel.c_str(), user.c_str(), name.c_str(), meta.c_str(), code);
  });
  if (code != ZYN_CHANNEL_ERROR_OK) return 0;
  state.publishers.erase(publisher);
  NotifyTopic(key_, channel, ZYN_TOPIC_EVENT_TYPE_REMOTE_LEAVE_TOPIC, client_->userId(), topic,
              meta);
  DropIfUnused(channel, topic);
  return 0;
}

int StreamChannel::subscribeTopic(const char* topic, const TopicOptions& options,
                                  uint64_t& requestId) {
  std::lock_guard<std::mutex> guard(Service::Instance().mutex());
  if (int refusal = AdmitJoined(call::kSubscribeTopic, topic)) return refusal;
  std::vector<std::string> users;
  // Malformed options are refused before a request id is drawn.
  if (!UsersOf(options, &users)) return ZYN_REFUSAL_INVALID_ARGUMENT;
  requestId = NextRequestId();
  const uint64_t id = requestId;
  const auto code = static_cast<ZYN_CHANNEL_ERROR_CODE>(client_->SimResult(call::kSubscribeTopic));
  std::vector<std::string> succeeded;
  std::vector<std::string> failed;
  // On a non-OK result every requested user, empty ones included, is reported as failed and no
  // state changes.
  if (code != ZYN_CHANNEL_ERROR_OK) {
    failed = users;
  } else {
    // Creates the follower's set, and the topic, if missing. insert ignores repeats, so
    // {"bob","bob"} lists bob twice as succeeded but stores him once.
    std::set<std::string>& followed = Topic(topic).followed[client_];
    for (const std::string& user : users) {
      // An empty id is reported as failed and never followed. For example, {"bob","alice",""}
      // succeeds for bob and alice and fails for "".
      if (user.empty()) {
        failed.push_back(user);
      } else {
        followed.insert(user);
        succeeded.push_back(user);
      }
    }
    // This happens when the set was just created and nothing was inserted (no users, or only empty
    // ones). The follower entry and an unused topic are then removed.
    if (followed.empty()) {
      Topic(topic).followed.erase(client_);
      DropIfUnused(Service::Instance().state().channels[key_], topic);
    }
  }
  client_->Post([id, channel = key_.name, user = client_->userId(), name = std::string(topic),
                 succeeded = std::move(succeeded), failed = std::move(failed),
                 code](IZynEventHandler& handler) {
    // The views are built inside the callback, so their pointers point into the lambda's own
    // vectors while the handler runs.
    UserListView succeededView(succeeded);
    UserListView failedView(failed);
    handler.onSubscribeTopicResult(id, channel.c_str(), user.c_str(), name.c_str(),
                                   succeededView.list(), failedView.list(), code);
  });
  return 0;
}

// Has no request id and posts no callback. Users not followed are ignored, and 0 is returned even
// when nothing changed.
int StreamChannel::unsubscribeTopic(const char* topic, const TopicOptions& options) {
  std::lock_guard<std::mutex> guard(Service::Instance().mutex());
  if (int refusal = AdmitJoined(call::kUnsubscribeTopic, topic)) return refusal;
  std::vector<std::string> users;
  if (!UsersOf(options, &users)) return ZYN_REFUSAL_INVALID_ARGUMENT;
  TopicState& state = Topic(topic);
  auto followed = state.followed.find(client_);
  if (followed != state.followed.end()) {
    for (const std::string& user : users) followed->second.erase(user);
    // An emptied follower set is removed so that DropIfUnused below can drop the topic.
    if (followed->second.empty()) state.followed.erase(followed);
  }
  DropIfUnused(Service::Instance().state().channels[key_], topic);
  return 0;
}

int StreamChannel::getSubscribedUserList(const char* topic, UserList* users) {
  std::lock_guard<std::mutex> guard(Service::Instance().mutex());
  if (int refusal = AdmitJoined(call::kGetSubscribedUserList, topic)) return refusal;
  if (users == nullptr) return ZYN_REFUSAL_INVALID_ARGUMENT;
  // The list handed out points into listed_ and listed_views_. It stays valid only until the next
  // getSubscribedUserList on this object or its release.
  listed_.clear();
  listed_views_.clear();
  ChannelState& channel = Service::Instance().state().channels[key_];
  // Uses find rather than Topic(), so asking about an unknown topic creates nothing and gives a
  // null list with count 0.
  auto found = channel.topics.find(topic);
  if (found != channel.topics.end()) {
    auto followed = found->second.followed.find(client_);
    if (followed != found->second.followed.end()) {
      // Copied from a std::set, so the ids come out in ascending order, e.g. "alice" before "bob".
      listed_.assign(followed->second.begin(), followed->second.end());
    }
  }
  for (const std::string& user : listed_) listed_views_.push_back(user.c_str());
  users->users = listed_views_.empty() ? nullptr : listed_views_.data();
  users->userCount = listed_views_.size();
  return 0;
}

int StreamChannel::release() {
  {
    std::lock_guard<std::mutex> guard(Service::Instance().mutex());
    // The client forgets this object under the mutex. The delete follows outside the lock, and the
    // object must not be used after release() returns.
    client_->ForgetStreamChannel(this);
  }
  delete this;
  return 0;
}

}  // namespace standin
}  // namespace zyn
}  // namespace orvex
