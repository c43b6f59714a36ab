// The bridge object between one client connection and the messaging SDK.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include <google/protobuf/message.h>
#include <google/protobuf/repeated_field.h>

#include "IOrvexZynClient.h"
#include "IOrvexZynStreamChannel.h"
#include "media_server_library/base/event_loop.h"
#include "media_server_library/base/event_queue.h"
#include "zyn2.pb.h"

namespace orvex {
namespace zyn_wrapper {

class InnerErrorRelay;

// The controller's side as the bridge object sees it.
// Thread contract: called on the event-loop thread only.
class ZynRequestCallBack {
 public:
  // One answer or event for connection generation `term`.
  virtual void OnResponse(uint64_t term, Header h) = 0;
  // The bridge object of generation `term` can no longer deliver (err -1).
  virtual void OnInnerError(uint64_t term, int err) = 0;

 protected:
  virtual ~ZynRequestCallBack() = default;
};

// Capacity of the result queue.
constexpr size_t MAX_QUEUE_SIZE = 102400;

// Results of ReceivePacket and of every request handler besides 0 (the SDK
// accepted the call) and the SDK's own codes.
constexpr int kRefusedByBridge = -999;
constexpr int kStreamChannelNotOpen = -998;

// A stream channel: in the table, the seqId of the join request that added
// it and the SDK's channel object; as a lookup result, first is -1 when the
// pair is not from the table and second is null when there is no channel.
using ChannelPair = std::pair<int64_t, orvex::zyn::IStreamChannel*>;

// An entry of the stream-channel table: its pair, and the SDK request id of
// the latest join of the name that the SDK accepted, which tells whether a
// leave result still frees the entry.
struct StreamChannelEntry {
  ChannelPair pair;
  uint64_t last_join_request_id;
};

// One per admitted client connection, always owned by a std::shared_ptr (Init
// takes a weak reference). Requests come in through ReceivePacket; the SDK's
// results and events come back on its threads, are queued, and reach the
// controller in queue order through onQueuedHeader on the event-loop thread.
//
// Thread contract: construction, Init, Destroy, ReceivePacket, the handlers,
// getStreamChannel and destruction on the event-loop thread; the SDK callbacks,
// sdkText and the answer functions (genHeader, commonResp, typedResp,
// headerWithMessage, pushEventQueue) on any thread.
class OrvexZyn : public orvex::zyn::IZynEventHandler, public std::enable_shared_from_this<OrvexZyn> {
 public:
  // Obtains the SDK client with createOrvexZynClient(); makes no SDK call.
  // `relay` carries refused-push reports to `req_cb`; it outlives this object.
  OrvexZyn(base::EventLoop* loop, ZynRequestCallBack* req_cb, uint64_t term, InnerErrorRelay* relay);
  // The same with a given SDK client (null: the SDK gave none, and every
  // request is refused with -999).
  OrvexZyn(base::EventLoop* loop, ZynRequestCallBack* req_cb, uint64_t term, InnerErrorRelay* relay,
           orvex::zyn::IZynClient* client);
  // Destroy(), then drops the channel table (its objects are not released),
  // the pending requests and the queued Headers unanswered.
  ~OrvexZyn() override;
  OrvexZyn(const OrvexZyn&) = delete;
  OrvexZyn& operator=(const OrvexZyn&) = delete;

  // Creates the result queue. Call once, right after construction, while a
  // std::shared_ptr owns this object.
  void Init();
  // Logs the SDK client out and gives it back; both results are ignored.
  void Destroy();

  // A request from the client: 0 when the SDK accepted it (the answer follows
  // through the callback), -999 refused here, -998 stream channel not open,
  // else the SDK's code.
  int ReceivePacket(Header header);

  // The stream-channel table entry for `name`; when there is none and
  // `create` is true, a new SDK channel object that is not entered in the
  // table.
  ChannelPair getStreamChannel(const std::string& name, bool create);

  // A result answer: errCode err, seqId seq_id, ack true, uri, no message.
  static Header genHeader(int32_t err, int64_t seq_id, int32_t uri);
  // Queues the answer of a result that reports only a status.
  void commonResp(int32_t err, int64_t requestId, int32_t uri);
  // Queues the answer of a result that carries `resp` as its message.
  void typedResp(int32_t err, uint64_t requestId, int32_t uri, const google::protobuf::Message& resp);
  // Replaces header.message with the serialized msg.
  static void headerWithMessage(Header& header, const google::protobuf::Message& msg);
  // Queues a Header for the event-loop thread. A refused push loses the
  // Header and becomes an OnInnerError(term, -1) on the loop thread later.
  void pushEventQueue(Header header);

  // A text from the SDK as the wire keeps it: null reads as empty.
  static std::string sdkText(const char* text) { return text == nullptr ? std::string() : std::string(text); }

  // SDK callbacks, on an SDK thread: they touch nothing but the result queue
  // (and onLoginResult the atomic login_index_).
  // Log-in (orvex-zyn-login.cc).
  void onLoginResult(orvex::zyn::ZYN_LOGIN_ERROR_CODE errorCode) override;
  void onConnectionStateChange(const char* channelName, orvex::zyn::ZYN_CONNECTION_STATE state,
                               orvex::zyn::ZYN_CONNECTION_CHANGE_REASON reason) override;
  void onTokenPrivilegeWillExpire(const char* channelName) override;
  // Message channels (orvex-zyn-message.cc).
  void onSubscribeResult(const uint64_t requestId, const char* channelName,
                         orvex::zyn::ZYN_CHANNEL_ERROR_CODE errorCode) override;
  void onPublishResult(const uint64_t requestId, orvex::zyn::ZYN_CHANNEL_ERROR_CODE errorCode) override;
  void onMessageEvent(const MessageEvent& event) override;
  // Stream channels and topics (stream.cc).
  void onJoinResult(const uint64_t requestId, const char* channelName, const char* userId,
                    orvex::zyn::ZYN_CHANNEL_ERROR_CODE errorCode) override;
  void onLeaveResult(const uint64_t requestId, const char* channelName, const char* userId,
                     orvex::zyn::ZYN_CHANNEL_ERROR_CODE errorCode) override;
  void onJoinTopicResult(const uint64_t requestId, const char* channelName, const char* userId, const char* topic,
                         const char* meta, orvex::zyn::ZYN_CHANNEL_ERROR_CODE errorCode) override;
  void onLeaveTopicResult(const uint64_t requestId, const char* channelName, const char* userId, const char* topic,
                          const char* meta, orvex::zyn::ZYN_CHANNEL_ERROR_CODE errorCode) override;
  void onSubscribeTopicResult(const uint64_t requestId, const char* channelName, const char* userId,
                              const char* topic, orvex::zyn::UserList succeedUsers, orvex::zyn::UserList failedUsers,
                              orvex::zyn::ZYN_CHANNEL_ERROR_CODE errorCode) override;
  void onTopicEvent(const TopicEvent& event) override;

  // Metadata storage (storage.cc).
  void onSetChannelMetadataResult(const uint64_t requestId, const char* channelName,
                                  orvex::zyn::ZYN_CHANNEL_TYPE channelType,
                                  orvex::zyn::OPERATION_ERROR_CODE errorCode) override;
  void onUpdateChannelMetadataResult(const uint64_t requestId, const char* channelName,
                                     orvex::zyn::ZYN_CHANNEL_TYPE channelType,
                                     orvex::zyn::OPERATION_ERROR_CODE errorCode) override;
  void onRemoveChannelMetadataResult(const uint64_t requestId, const char* channelName,
                                     orvex::zyn::ZYN_CHANNEL_TYPE channelType,
                                     orvex::zyn::OPERATION_ERROR_CODE errorCode) override;
  void onGetChannelMetadataResult(const uint64_t requestId, const char* channelName,
                                  orvex::zyn::ZYN_CHANNEL_TYPE channelType, const orvex::zyn::IMetadata& data,
                                  orvex::zyn::OPERATION_ERROR_CODE errorCode) override;
  void onSetUserMetadataResult(const uint64_t requestId, const char* userId,
                               orvex::zyn::OPERATION_ERROR_CODE errorCode) override;
  void onUpdateUserMetadataResult(const uint64_t requestId, const char* userId,
                                  orvex::zyn::OPERATION_ERROR_CODE errorCode) override;
  void onRemoveUserMetadataResult(const uint64_t requestId, const char* userId,
                                  orvex::zyn::OPERATION_ERROR_CODE errorCode) override;
  void onGetUserMetadataResult(const uint64_t requestId, const char* userId, const orvex::zyn::IMetadata& data,
                               orvex::zyn::OPERATION_ERROR_CODE errorCode) override;
  void onSubscribeUserMetadataResult(const uint64_t requestId, const char* userId,
                                     orvex::zyn::OPERATION_ERROR_CODE errorCode) override;
  void onStorageEvent(const StorageEvent& event) override;
  // Appends a copy of every item of `data` to `meta`, on any thread; a null
  // item array adds nothing whatever its count says.
  static void IMetaToMeta(const orvex::zyn::IMetadata& data,
                          google::protobuf::RepeatedPtrField<zyn_wrapper::MetadataItem>* meta);

  // Presence (presence.cc).
  void onWhoNowResult(const uint64_t requestId, const orvex::zyn::UserState* userStateList, const size_t count,
                      const char* nextPage, orvex::zyn::OPERATION_ERROR_CODE errorCode) override;
  void onWhereNowResult(const uint64_t requestId, const orvex::zyn::ChannelInfo* channels, const size_t count,
                        orvex::zyn::OPERATION_ERROR_CODE errorCode) override;
  void onPresenceSetStateResult(const uint64_t requestId, orvex::zyn::OPERATION_ERROR_CODE errorCode) override;
  void onPresenceRemoveStateResult(const uint64_t requestId, orvex::zyn::OPERATION_ERROR_CODE errorCode) override;
  void onPresenceGetStateResult(const uint64_t requestId, const orvex::zyn::UserState& state,
                                orvex::zyn::OPERATION_ERROR_CODE errorCode) override;
  void onPresenceEvent(const PresenceEvent& event) override;

  // Locks (zyn-lock.cc).
  void onSetLockResult(const uint64_t requestId, const char* channelName, orvex::zyn::ZYN_CHANNEL_TYPE channelType,
                       const char* lockName, orvex::zyn::OPERATION_ERROR_CODE errorCode) override;
  void onRemoveLockResult(const uint64_t requestId, const char* channelName,
                          orvex::zyn::ZYN_CHANNEL_TYPE channelType, const char* lockName,
                          orvex::zyn::OPERATION_ERROR_CODE errorCode) override;
  void onReleaseLockResult(const uint64_t requestId, const char* channelName,
                           orvex::zyn::ZYN_CHANNEL_TYPE channelType, const char* lockName,
                           orvex::zyn::OPERATION_ERROR_CODE errorCode) override;
  void onAcquireLockResult(const uint64_t requestId, const char* channelName,
                           orvex::zyn::ZYN_CHANNEL_TYPE channelType, const char* lockName,
                           orvex::zyn::OPERATION_ERROR_CODE errorCode, const char* errorDetails) override;
  void onRevokeLockResult(const uint64_t requestId, const char* channelName,
                          orvex::zyn::ZYN_CHANNEL_TYPE channelType, const char* lockName,
                          orvex::zyn::OPERATION_ERROR_CODE errorCode) override;
  void onGetLocksResult(const uint64_t requestId, const char* channelName, orvex::zyn::ZYN_CHANNEL_TYPE channelType,
                        const orvex::zyn::LockDetail* lockDetailList, const size_t count,
                        orvex::zyn::OPERATION_ERROR_CODE errorCode) override;
  void onLockEvent(const LockEvent& event) override;

  // Stateless copies from SDK records into repeated wire fields, on any
  // thread; a null array adds nothing whatever its count says.
  static void UserListTransform(const orvex::zyn::UserList& user_list,
                                google::protobuf::RepeatedPtrField<std::string>* list);
  // Appends the state's items; a null item text is copied as empty.
  static void UserStateItemTransform(const orvex::zyn::UserState& user_state,
                                     google::protobuf::RepeatedPtrField<UserStateItem>* state);

 private:
  friend class OrvexZynTestPeer;

  // A request handler: takes the request by value, returns as ReceivePacket.
  using Handler = int (OrvexZyn::*)(Header);
  // Every uri that has a handler.
  static const std::unordered_map<int32_t, Handler>& dispatchTable();

  // Request handlers, on the event-loop thread.
  // Log-in, log-out, token renewal and SDK parameters (orvex-zyn-login.cc).
  int login(Header header);
  int logout(Header header);
  int renewToken(Header header);
  int setParam(Header header);
  // Message channels (orvex-zyn-message.cc).
  int subscribe(Header header);
  int unsubscribe(Header header);
  int publish(Header header);
  // Stream channels and topics (stream.cc).
  int join(Header header);
  int leave(Header header);
  int joinTopic(Header header);
  int leaveTopic(Header header);
  int publishTopicMessage(Header header);
  int subscribeTopic(Header header);
  int unsubscribeTopic(Header header);
  int getSubscribeUserList(Header header);
  // The first two steps of a request on a joined stream channel: parses `req`
  // and finds the channel it names. 0 with *channel set; else -999 after
  // ERROR `parse_failure`, or -998 after ERROR `not_found` and no SDK call.
  // Defined beside its only callers, in stream.cc.
  template <typename Req>
  int openStreamRequest(const Header& header, Req& req, const char* parse_failure, const char* not_found,
                        orvex::zyn::IStreamChannel** channel);

  // Metadata storage (storage.cc).
  int channelMetadata(Header header);
  int getChannelMetadata(Header header);
  int userMetadata(Header header);
  int getUserMetadata(Header header);
  int subscribeUserMetadata(Header header);
  int unsubscribeUserMetadata(Header header);

  // Presence (presence.cc).
  int whereNow(Header header);
  int whoNow(Header header);
  int setState(Header header);
  int getState(Header header);
  int removeState(Header header);

  // Locks (zyn-lock.cc).
  int lockAcquire(Header header);
  int lockGet(Header header);
  int lockRelease(Header header);
  int lockRemove(Header header);
  int lockRevoke(Header header);
  int lockSet(Header header);
  // The steps every lock handler shares around its one SDK call: parse the
  // request as Req (ERROR `failure` and -999 when it does not), refuse when
  // the login gave no lock interface, and store the request as pending when
  // `call(lock, req, request_id)` returns 0.
  template <typename Req, typename Call>
  int lockRequest(Header header, const char* failure, Call call);

  // The first step of every handler: parses header.message into `req`; when
  // it does not parse, logs ERROR `failure` ("fail to parse ...") and returns
  // false, and the handler returns -999. A request with a zero byte in any
  // text field is refused the same way, with an ERROR line naming the field.
  static bool parseRequest(const Header& header, google::protobuf::Message& req, const char* failure);
  // False after an ERROR line naming `name` when the login gave no such SDK
  // interface; the handler then returns -999 instead of calling through null.
  static bool hasInterface(const void* iface, const char* name);

  // The two ways a handler arranges its answer once the SDK accepted a call.
  // An id that is already pending keeps its stored request.
  void storePendingRequest(uint64_t request_id, Header header);
  // ack false, the request's uri and seqId, errCode 0, `response` if given.
  void queueImmediateAnswer(const Header& request, const google::protobuf::Message* response = nullptr);
  // Queues an event: uri, ack false, seqId 0, errCode 0 and the event message.
  void pushEvent(int32_t uri, const google::protobuf::Message& event);

  // The result queue's consumer, on the event-loop thread.
  static void onQueuedHeader(const std::weak_ptr<OrvexZyn>& self, Header header);
  void answerQueuedHeader(Header header);
  // Fills in what a result answer takes from its stored request.
  void completeFromRequest(Header& header, const Header& request, uint64_t request_id);
  void releaseLeftChannel(const Header& request, uint64_t leave_request_id);
  // The SDK ended every membership (an accepted logout, or the initialize of
  // a login request, accepted or refused): each recorded channel object is
  // released and the table emptied, as the last leave of each would. `why`
  // leads each DEBUG line.
  void releaseStreamChannels(const char* why);

  base::EventLoop* loop_;
  orvex::zyn::IZynClient* zyn_client_;
  orvex::zyn::IZynStorage* zyn_storage_ = nullptr;
  orvex::zyn::IZynPresence* zyn_presence_ = nullptr;
  orvex::zyn::IZynLock* zyn_lock_ = nullptr;
  ZynRequestCallBack* req_callback_;
  const uint64_t term_;
  // The seqId of the last login request; read by the login result on an SDK thread.
  std::atomic<int64_t> login_index_{0};
  InnerErrorRelay* const relay_;
  std::unique_ptr<base::EventQueue<Header>> queue_;
  // SDK request id -> the pending request, as the client sent it.
  std::unordered_map<uint64_t, Header> id_map_;
  // A joined channel's name -> its entry.
  std::unordered_map<std::string, StreamChannelEntry> channels_;
  bool log_in_ = false;
};

}  // namespace zyn_wrapper
}  // namespace orvex
