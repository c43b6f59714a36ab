// The bridge object's stream channels and their topics: join and leave a
// channel, join, leave, publish on and subscribe to topics, list the users
// followed on a topic; their results and the topic events.
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media_server_library/logging/log.h"
#include "media_server_qaf/zyn2_sdk_wrapper/protocol.h"

namespace orvex {
namespace zyn_wrapper {

namespace {

namespace zyn = ::orvex::zyn;

// The user ids of a topic request as the SDK takes them: a fresh array of
// NUL-terminated copies, freed with this object whatever the call returned.
class TopicUsers {
 public:
  // Builds a parallel array of C pointers into copies_ and points options_ at it, so the SDK sees
  // the ids in request order. For an empty field, new[] of size zero still returns a non-null
  // pointer, so options_.users is never null and userCount is 0.
  explicit TopicUsers(const google::protobuf::RepeatedPtrField<std::string>& ids)
      : copies_(ids.begin(), ids.end()), pointers_(new const char*[copies_.size()]) {
    for (size_t i = 0; i < copies_.size(); ++i) pointers_[i] = copies_[i].c_str();
    options_.users = pointers_.get();
    options_.userCount = copies_.size();
  }
  // options_ points into this object's own vector and array, so the object can be neither copied
  // nor moved and must stay alive until the SDK call that reads it has returned.
  TopicUsers(const TopicUsers&) = delete;
  TopicUsers& operator=(const TopicUsers&) = delete;

  const zyn::TopicOptions& options() const { return options_; }

 private:
  // Declared before pointers_ because that array is sized from copies_.size() during
  // initialization; declaring it later would size the array from an unconstructed vector.
  std::vector<std::string> copies_;
  std::unique_ptr<const char*[]> pointers_;
  zyn::TopicOptions options_;
};

// One wire topic info; a null publisher array adds none whatever its count.
void AddTopicInfo(const zyn::TopicInfo& info, StreamTopicEvent* event) {
  // Each call appends one entry, so topics keep the SDK's order; the tests expect a null topic
  // text to become an empty topic.
  TopicInfo* wire = event->add_infos();
  wire->set_topic(OrvexZyn::sdkText(info.topic));
  if (info.publishers == nullptr) return;
  for (size_t i = 0; i < info.publisherCount; ++i) {
    Publish* publisher = wire->add_publishers();
    publisher->set_userid(OrvexZyn::sdkText(info.publishers[i].publisherUserId));
    publisher->set_meta(OrvexZyn::sdkText(info.publishers[i].publisherMeta));
  }
}

}  // namespace

// Shared opening of every request on an existing channel: it parses req, then looks the name up
// without creating an object. It returns 0 with *channel set, or a nonzero refusal the caller
// returns unchanged: kRefusedByBridge on a parse failure, kStreamChannelNotOpen when the name has
// no entry (the tests see -999 and -998). On refusal no SDK call is made and nothing is stored.
template <typename Req>
int OrvexZyn::openStreamRequest(const Header& header, Req& req, const char* parse_failure, const char* not_found,
                                zyn::IStreamChannel** channel) {
  if (!parseRequest(header, req, parse_failure)) return kRefusedByBridge;
  *channel = getStreamChannel(req.channel(), false).second;
  if (*channel != nullptr) return 0;
  LOG2(Error, "%s", not_found);
  return kStreamChannelNotOpen;
}

int OrvexZyn::join(Header header) {
  StreamJoinReq req;
  if (!parseRequest(header, req, "fail to parse stream channel join request")) return kRefusedByBridge;
  // Passing true lets the lookup create an object through the client when the name has no entry;
  // an existing entry's object is reused, so a second join calls the SDK on the same object.
  zyn::IStreamChannel* channel = getStreamChannel(req.channel(), true).second;
  if (channel == nullptr) {
    LOG2(Error, "fail to get available channel");
    return kRefusedByBridge;
  }
  LOG2(Debug, "join stream channel %s", req.channel().c_str());
  // The flags always come from the request: one it leaves out is false.
  zyn::JoinChannelOptions options;
  // An empty token leaves the option at its default, which the tests expect to be null, so an
  // empty string never reaches the SDK as a token.
  if (!req.token().empty()) options.token = req.token().c_str();
  options.withMetadata = req.metadata();
  options.withPresence = req.presence();
  options.withLock = req.lock();
  uint64_t request_id = 0;
  const int ret = channel->join(options, request_id);
  if (ret != 0) {
    // A fresh object is held by nothing else, and only table entries are
    // ever released later.
    if (channels_.count(req.channel()) == 0) channel->release();
    return ret;
  }
  // The seqId is read before the header is moved into the pending store, where the SDK's result
  // finds it by request_id.
  const int64_t seq_id = header.seqid();
  storePendingRequest(request_id, std::move(header));
  // An entry keeps its first seqId and object; the latest join id moves on.
  StreamChannelEntry& entry =
      channels_.try_emplace(req.channel(), StreamChannelEntry{{seq_id, channel}, 0}).first->second;
  entry.last_join_request_id = request_id;
  return 0;
}

int OrvexZyn::leave(Header header) {
  StreamLeaveReq req;
  zyn::IStreamChannel* channel = nullptr;
  if (int refusal = openStreamRequest(header, req, "fail to parse stream channel leave request",
                                      "channel not found when leave channel", &channel)) {
    return refusal;
  }
  // The entry stays until the leave result has been answered.
  uint64_t request_id = 0;
  const int ret = channel->leave(request_id);
  if (ret == 0) storePendingRequest(request_id, std::move(header));
  return ret;
}

int OrvexZyn::joinTopic(Header header) {
  StreamJoinTopicReq req;
  zyn::IStreamChannel* channel = nullptr;
  if (int refusal = openStreamRequest(header, req, "fail to parse stream channel join topic request",
                                      "channel not found when join topic", &channel)) {
    return refusal;
  }
  // Numbers pass as they came: an unset priority asks for 0, not the SDK's
  // default.
  zyn::JoinTopicOptions options;
  // The casts keep out-of-range numbers as they are; qos 77 and priority -3 reach the SDK
  // unchanged.
  options.qos = static_cast<zyn::ZYN_MESSAGE_QOS>(req.qos());
  options.priority = static_cast<zyn::ZYN_MESSAGE_PRIORITY>(req.priority());
  options.syncWithMedia = req.syncmedia();
  // c_str never returns null, so an empty meta reaches the SDK as an empty string.
  options.meta = req.meta().c_str();
  uint64_t request_id = 0;
  const int ret = channel->joinTopic(req.topic().c_str(), options, request_id);
  if (ret == 0) storePendingRequest(request_id, std::move(header));
  return ret;
}

int OrvexZyn::leaveTopic(Header header) {
  StreamLeaveTopicReq req;
  zyn::IStreamChannel* channel = nullptr;
  if (int refusal = openStreamRequest(header, req, "fail to parse stream channel leave topic request",
                                      "channel not found when leave topic", &channel)) {
    return refusal;
  }
  uint64_t request_id = 0;
  const int ret = channel->leaveTopic(req.topic().c_str(), request_id);
  if (ret == 0) storePendingRequest(request_id, std::move(header));
  return ret;
}

int OrvexZyn::publishTopicMessage(Header header) {
  StreamMessageReq req;
  zyn::IStreamChannel* channel = nullptr;
  if (int refusal = openStreamRequest(header, req, "fail to parse stream channel publish topic message request",
                                      "channel not found when publish topic", &channel)) {
    return refusal;
  }
  zyn::PublishOptions options;
  options.type = static_cast<zyn::ZYN_MESSAGE_TYPE>(req.type());
  // A negative sendts wraps on the cast: -1 arrives as UINT64_MAX.
  options.sendTs = static_cast<uint64_t>(req.sendts());
  // Passed as data() with size(), so the whole payload goes through, zero bytes included.
  const std::string& payload = req.message();
  // The SDK has no result for it: the immediate answer is the only one.
  const int ret = channel->publishTopicMessage(req.topic().c_str(), payload.data(), payload.size(), options);
  // On failure nothing is queued; the returned code is the only reply.
  if (ret == 0) queueImmediateAnswer(header);
  return ret;
}

int OrvexZyn::subscribeTopic(Header header) {
  StreamSubTopicReq req;
  zyn::IStreamChannel* channel = nullptr;
  if (int refusal = openStreamRequest(header, req, "fail to parse stream channel subscribe topic request",
                                      "channel not found when subscribe topic", &channel)) {
    return refusal;
  }
  // users lives until the method returns, after the SDK call, and frees its copies whether the
  // call succeeded or not.
  const TopicUsers users(req.userids());
  uint64_t request_id = 0;
  const int ret = channel->subscribeTopic(req.topic().c_str(), users.options(), request_id);
  if (ret == 0) storePendingRequest(request_id, std::move(header));
  return ret;
}

int OrvexZyn::unsubscribeTopic(Header header) {
  StreamUnsubTopicReq req;
  zyn::IStreamChannel* channel = nullptr;
  if (int refusal = openStreamRequest(header, req, "fail to parse stream channel unsubscribe topic request",
                                      "channel not found when unsubscribe topic", &channel)) {
    return refusal;
  }
  const TopicUsers users(req.userids());
  // Unsubscribe yields no request id, so, like publish, it is answered at once and only on
  // success.
  const int ret = channel->unsubscribeTopic(req.topic().c_str(), users.options());
  if (ret == 0) queueImmediateAnswer(header);
  return ret;
}

int OrvexZyn::getSubscribeUserList(Header header) {
  StreamSubListReq req;
  zyn::IStreamChannel* channel = nullptr;
  if (int refusal = openStreamRequest(header, req, "fail to parse sub list request",
                                      "channel not found when get subscribe user list", &channel)) {
    return refusal;
  }
  // The SDK keeps the list's memory; it is read here and never freed.
  zyn::UserList users;
  const int ret = channel->getSubscribedUserList(req.topic().c_str(), &users);
  // A failed call queues no answer; its code goes back to the caller.
  if (ret != 0) return ret;
  StreamSubListResp resp;
  resp.set_channel(req.channel());
  resp.set_topic(req.topic());
  // The tests expect a null entry to become an empty id and a null array to add no ids whatever
  // its count.
  UserListTransform(users, resp.mutable_userids());
  queueImmediateAnswer(header, &resp);
  return 0;
}

void OrvexZyn::onJoinResult(const uint64_t requestId, const char*, const char*, zyn::ZYN_CHANNEL_ERROR_CODE errorCode) {
  // The request id is turned back into int64 for commonResp, which answers the stored request with
  // the SDK's error code and, as the tests show, an empty message.
  commonResp(errorCode, static_cast<int64_t>(requestId), UriStreamJoin);
}

void OrvexZyn::onLeaveResult(const uint64_t requestId, const char*, const char*,
                             zyn::ZYN_CHANNEL_ERROR_CODE errorCode) {
  commonResp(errorCode, static_cast<int64_t>(requestId), UriStreamLeave);
}

void OrvexZyn::onJoinTopicResult(const uint64_t requestId, const char*, const char*, const char*, const char*,
                                 zyn::ZYN_CHANNEL_ERROR_CODE errorCode) {
  commonResp(errorCode, static_cast<int64_t>(requestId), UriStreamJoinTopic);
}

void OrvexZyn::onLeaveTopicResult(const uint64_t requestId, const char*, const char*, const char*, const char*,
                                  zyn::ZYN_CHANNEL_ERROR_CODE errorCode) {
  commonResp(errorCode, static_cast<int64_t>(requestId), UriStreamLeaveTopic);
}

void OrvexZyn::onSubscribeTopicResult(const uint64_t requestId, const char* channelName, const char*,
                                      const char* topic, zyn::UserList succeedUsers, zyn::UserList failedUsers,
                                      zyn::ZYN_CHANNEL_ERROR_CODE errorCode) {
  // The lists are reported even when errorCode is a failure: the tests pass a failed code and
  // expect both lists in the reply.
  LOG2(Debug, "on subscribe topic result %ld, %s, %d, success : %d, fail : %d", static_cast<int64_t>(requestId),
       sdkText(channelName).c_str(), errorCode, static_cast<int>(succeedUsers.userCount),
       static_cast<int>(failedUsers.userCount));
  StreamSubTopicResp resp;
  resp.set_channel(sdkText(channelName));
  resp.set_topic(sdkText(topic));
  UserListTransform(succeedUsers, resp.mutable_succeed());
  UserListTransform(failedUsers, resp.mutable_failed());
  typedResp(errorCode, requestId, UriStreamSubTopic, resp);
}

void OrvexZyn::onTopicEvent(const TopicEvent& event) {
  LOG2(Debug, "on topic event %d %s %s %d", event.type, sdkText(event.channelName).c_str(),
       sdkText(event.userId).c_str(), static_cast<int>(event.topicInfoCount));
  StreamTopicEvent msg;
  msg.set_type(event.type);
  msg.set_channel(sdkText(event.channelName));
  msg.set_userid(sdkText(event.userId));
  // A null array is skipped whatever topicInfoCount says.
  if (event.topicInfos != nullptr) {
    for (size_t i = 0; i < event.topicInfoCount; ++i) AddTopicInfo(event.topicInfos[i], &msg);
  }
  // Events answer no request: the tests see them with seqId 0, error code 0 and the ack flag set.
  pushEvent(UriStreamTopicEvent, msg);
}

}  // namespace zyn_wrapper
}  // namespace orvex
