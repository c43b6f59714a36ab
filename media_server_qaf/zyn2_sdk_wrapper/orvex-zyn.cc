/*
 * Implements the bridge object's core: building and tearing down its SDK client, admitting each
 * client request and dispatching it by uri to its handler, checking requests before they reach the
 * SDK, and the answer functions that SDK callbacks use to queue results. The queue's consumer runs
 * on the event-loop thread. It matches each result to its pending request by SDK request id,
 * restores the client's seqId, fills in fields only the request knows, and frees stream channels a
 * leave ended, before handing the answer to the controller. Init must run before any push can
 * succeed; until then every push is reported to the relay instead.
 */
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn.h"

#include <cstring>

#include "media_server_library/base/cpp_feature.h"
#include "media_server_library/logging/log.h"
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn-error-relay.h"
#include "media_server_qaf/zyn2_sdk_wrapper/protocol.h"
#include "media_server_qaf/zyn2_sdk_wrapper/zero_byte_text.h"

namespace orvex {
namespace zyn_wrapper {

namespace {

// A message that does not parse counts as an empty one.
template <typename Msg>
Msg ParseOrDefault(const std::string& bytes) {
  Msg msg;
  // A failed parse can leave some fields set; Clear turns it into a plain empty message.
  if (!msg.ParseFromString(bytes)) msg.Clear();
  return msg;
}

// Presence answers carry the names of what was asked, which the SDK's result
// does not report; they come from the stored request.
template <typename Req, typename Resp, typename Fill>
void CompleteResponse(Header& header, const Header& request, Fill fill) {
  // The request comes from the stored client request and the response from the SDK's answer; the
  // filled response then replaces the answer's message.
  Req req = ParseOrDefault<Req>(request.message());
  Resp resp = ParseOrDefault<Resp>(header.message());
  fill(req, resp);
  OrvexZyn::headerWithMessage(header, resp);
}

// Who-now and get-state answers name the channel that was asked about.
template <typename Req, typename Resp>
void CopyChannel(const Req& req, Resp& resp) {
  resp.set_channel(req.channel());
  resp.set_channeltype(req.channeltype());
}

}  // namespace

OrvexZyn::OrvexZyn(base::EventLoop* loop, ZynRequestCallBack* req_cb, uint64_t term, InnerErrorRelay* relay)
    : OrvexZyn(loop, req_cb, term, relay, createOrvexZynClient()) {}

OrvexZyn::OrvexZyn(base::EventLoop* loop, ZynRequestCallBack* req_cb, uint64_t term, InnerErrorRelay* relay,
                   orvex::zyn::IZynClient* client)
    : loop_(loop), zyn_client_(client), req_callback_(req_cb), term_(term), relay_(relay) {
  // The object is still built; ReceivePacket then refuses every request and Destroy does nothing.
  if (zyn_client_ == nullptr) {
    LOG2(Error, "fail to create zyn client, every request will be refused");
  }
}

OrvexZyn::~OrvexZyn() { Destroy(); }

void OrvexZyn::Init() {
  // weak_from_this is empty unless a std::shared_ptr already owns this object, so the check stops
  // an Init on a stack or raw-new object. The queue holds only this weak reference, so it never
  // keeps the bridge alive.
  std::weak_ptr<OrvexZyn> self = weak_from_this();
  ORVEX_CHECK(!self.expired());
  queue_ = std::make_unique<base::EventQueue<Header>>(loop_->GetEventBase(), MAX_QUEUE_SIZE,
                                                      &OrvexZyn::onQueuedHeader, self);
}

void OrvexZyn::Destroy() {
  // A null client makes Destroy a no-op, so the destructor's call after an explicit Destroy does
  // nothing a second time.
  if (zyn_client_ == nullptr) return;
  zyn_client_->logout();
  zyn_client_->release();
  // The three interfaces belong to the client and went with it.
  zyn_client_ = nullptr;
  zyn_storage_ = nullptr;
  zyn_presence_ = nullptr;
  zyn_lock_ = nullptr;
}

int OrvexZyn::ReceivePacket(Header header) {
  // The checks run in this order: no client, then the login gate (a login request always passes
  // it), then the uri lookup. For example, UriLogout before any login returns -999 and logs
  // "should log in first".
  if (zyn_client_ == nullptr) {
    LOG2(Error, "no zyn client, reject uri : %d", header.uri());
    return kRefusedByBridge;
  }
  if (header.uri() != UriLogin && !log_in_) {
    LOG2(Error, "should log in first");
    return kRefusedByBridge;
  }
  const auto& table = dispatchTable();
  auto it = table.find(header.uri());
  if (it == table.end()) {
    LOG2(Error, "unknown uri : %d", header.uri());
    return kRefusedByBridge;
  }
  // The handler's own return (0, -999, -998 or an SDK code) is passed back unchanged.
  return (this->*(it->second))(std::move(header));
}

const std::unordered_map<int32_t, OrvexZyn::Handler>& OrvexZyn::dispatchTable() {
  // uri -> handler; a uri without a row is refused.
  static const std::unordered_map<int32_t, Handler> table = {
      {UriMessageSubscribe, &OrvexZyn::subscribe},
      {UriMessageUnsubscribe, &OrvexZyn::unsubscribe},
      {UriMessagePublish, &OrvexZyn::publish},
      {UriStreamJoin, &OrvexZyn::join},
      {UriStreamLeave, &OrvexZyn::leave},
      {UriStreamJoinTopic, &OrvexZyn::joinTopic},
      {UriStreamLeaveTopic, &OrvexZyn::leaveTopic},
      {UriStreamPublish, &OrvexZyn::publishTopicMessage},
      {UriStreamSubTopic, &OrvexZyn::subscribeTopic},
      {UriStreamUnsubTopic, &OrvexZyn::unsubscribeTopic},
      {UriStreamGetSubscribeUserList, &OrvexZyn::getSubscribeUserList},
      {UriStorageOpChannelMetaData, &OrvexZyn::channelMetadata},
      {UriStorageGetChannelMetaData, &OrvexZyn::getChannelMetadata},
      {UriStorageOpUserMetaData, &OrvexZyn::userMetadata},
      {UriStorageGetUserMetaData, &OrvexZyn::getUserMetadata},
      {UriStorageSubscribeUserMetaData, &OrvexZyn::subscribeUserMetadata},
      {UriStorageUnSubscribeUserMetaData, &OrvexZyn::unsubscribeUserMetadata},
      {UriPresenceWhereNow, &OrvexZyn::whereNow},
      {UriPresenceWhoNow, &OrvexZyn::whoNow},
      {UriPresenceSetState, &OrvexZyn::setState},
      {UriPresenceGetState, &OrvexZyn::getState},
      {UriPresenceRemoveState, &OrvexZyn::removeState},
      {UriLogin, &OrvexZyn::login},
      {UriLogout, &OrvexZyn::logout},
      {UriSetParam, &OrvexZyn::setParam},
      {UriRenewToken, &OrvexZyn::renewToken},
      {UriLockAcquire, &OrvexZyn::lockAcquire},
      {UriLockGet, &OrvexZyn::lockGet},
      {UriLockRelease, &OrvexZyn::lockRelease},
      {UriLockRemove, &OrvexZyn::lockRemove},
      {UriLockRevoke, &OrvexZyn::lockRevoke},
      {UriLockSet, &OrvexZyn::lockSet},
  };
  return table;
}

bool OrvexZyn::parseRequest(const Header& header, google::protobuf::Message& req, const char* failure) {
  if (!req.ParseFromString(header.message())) {
    LOG2(Error, "%s", failure);
    return false;
  }
  // A text stands in the encoding byte for byte, so a request whose encoding
  // has no zero byte has no such text, and the walk over its fields is spared.
  const std::string& bytes = header.message();
  // Text bytes appear verbatim in the encoding, so an encoding with no zero byte at all cannot
  // hold such a text. A zero byte from a number or length only triggers the field walk.
  if (std::memchr(bytes.data(), '\0', bytes.size()) == nullptr) return true;
  // The SDK would read such a text only up to the zero byte and act on less
  // than the client sent; the field is named, its text never logged.
  const std::string field = TextFieldWithZeroByte(req);
  // An empty name means the walk found no text field with a zero byte.
  if (field.empty()) return true;
  LOG2(Error, "uri %d: text field %s holds a zero byte, reject request", header.uri(), field.c_str());
  return false;
}

bool OrvexZyn::hasInterface(const void* iface, const char* name) {
  if (iface != nullptr) return true;
  LOG2(Error, "no %s interface from the zyn client, reject request", name);
  return false;
}

ChannelPair OrvexZyn::getStreamChannel(const std::string& name, bool create) {
  auto it = channels_.find(name);
  // A found entry comes back with the join's seqId as first.
  if (it != channels_.end()) return it->second.pair;
  ChannelPair result{-1, nullptr};
  // A created object is not entered in the table, and first stays -1. With create false or no
  // client, the result is {-1, null}.
  if (create && zyn_client_ != nullptr) result.second = zyn_client_->createStreamChannel(name.c_str());
  return result;
}

Header OrvexZyn::genHeader(int32_t err, int64_t seq_id, int32_t uri) {
  Header header;
  header.set_errcode(err);
  header.set_seqid(seq_id);
  header.set_ack(true);
  header.set_uri(uri);
  return header;
}

void OrvexZyn::commonResp(int32_t err, int64_t requestId, int32_t uri) {
  LOG2(Debug, "on response err : %d requestId : %ld uri : %d", err, requestId, uri);
  pushEventQueue(genHeader(err, requestId, uri));
}

void OrvexZyn::typedResp(int32_t err, uint64_t requestId, int32_t uri, const google::protobuf::Message& resp) {
  // An SDK id above INT64_MAX becomes a negative seqId here; answerQueuedHeader casts it back to
  // the same uint64_t.
  Header header = genHeader(err, static_cast<int64_t>(requestId), uri);
  headerWithMessage(header, resp);
  pushEventQueue(std::move(header));
}

void OrvexZyn::headerWithMessage(Header& header, const google::protobuf::Message& msg) {
  header.set_message(msg.SerializeAsString());
}

void OrvexZyn::pushEventQueue(Header header) {
  // The push fails when Init has not run or when the queue refuses the Header; the Header is then
  // lost and only its term is reported.
  if (queue_ != nullptr && queue_->Push(std::move(header))) return;
  relay_->Report(term_, -1);
}

void OrvexZyn::storePendingRequest(uint64_t request_id, Header header) {
  // try_emplace leaves an existing entry, and its stored request, untouched.
  id_map_.try_emplace(request_id, std::move(header));
}

void OrvexZyn::queueImmediateAnswer(const Header& request, const google::protobuf::Message* response) {
  Header answer;
  answer.set_uri(request.uri());
  answer.set_seqid(request.seqid());
  // ack false sends the answer past the id-map lookup in answerQueuedHeader, which sets ack true
  // before delivery.
  answer.set_ack(false);
  if (response != nullptr) headerWithMessage(answer, *response);
  pushEventQueue(std::move(answer));
}

void OrvexZyn::pushEvent(int32_t uri, const google::protobuf::Message& event) {
  Header header;
  header.set_uri(uri);
  header.set_ack(false);
  headerWithMessage(header, event);
  pushEventQueue(std::move(header));
}

void OrvexZyn::onQueuedHeader(const std::weak_ptr<OrvexZyn>& self, Header header) {
  std::shared_ptr<OrvexZyn> strong = self.lock();
  // The bridge was destroyed while Headers were still queued; they are dropped.
  if (!strong) {
    LOG2(Warn, "this ptr already expired");
    return;
  }
  strong->answerQueuedHeader(std::move(header));
}

void OrvexZyn::answerQueuedHeader(Header header) {
  // Events, immediate answers and the login result already carry what the
  // client needs.
  if (header.uri() == UriLogin || !header.ack()) {
    header.set_ack(true);
    req_callback_->OnResponse(term_, std::move(header));
    return;
  }
  // Result answers carry the SDK request id as their seqId until it is swapped for the client's
  // seqId below.
  const uint64_t request_id = static_cast<uint64_t>(header.seqid());
  auto it = id_map_.find(request_id);
  if (it == id_map_.end()) {
    LOG2(Error, "cannot found id in id map %ld", static_cast<int64_t>(0 - request_id));
    return;
  }
  LOG2(Debug, "request id : %ld -> seq id : %ld", header.seqid(), it->second.seqid());
  // Completion runs before the swap and the erase because it reads the stored request and the SDK
  // request id.
  completeFromRequest(header, it->second, request_id);
  header.set_seqid(it->second.seqid());
  id_map_.erase(it);
  req_callback_->OnResponse(term_, std::move(header));
}

void OrvexZyn::completeFromRequest(Header& header, const Header& request, uint64_t request_id) {
  switch (header.uri()) {
    case UriStreamLeave:
      // A failed leave keeps the channel entry and its object.
      if (header.errcode() == 0) releaseLeftChannel(request, request_id);
      break;
    case UriPresenceWhoNow:
      CompleteResponse<PresenceWhoNowReq, PresenceWhoNowResp>(
          header, request, CopyChannel<PresenceWhoNowReq, PresenceWhoNowResp>);
      break;
    case UriPresenceGetState:
      CompleteResponse<PresenceGetStateReq, PresenceGetStateResp>(
          header, request, CopyChannel<PresenceGetStateReq, PresenceGetStateResp>);
      break;
    case UriPresenceWhereNow:
      CompleteResponse<PresenceWhereNowReq, PresenceWhereNowResp>(
          header, request,
          [](const PresenceWhereNowReq& req, PresenceWhereNowResp& resp) { resp.set_userid(req.userid()); });
      break;
    default:
      break;
  }
}

void OrvexZyn::releaseLeftChannel(const Header& request, uint64_t leave_request_id) {
  const std::string channel = ParseOrDefault<StreamLeaveReq>(request.message()).channel();
  LOG2(Debug, "current uri is stream leave, try to release channel %s", channel.c_str());
  auto it = channels_.find(channel);
  if (it == channels_.end()) return;
  // The SDK numbers all its requests from one increasing counter, so a join
  // with a larger id was accepted after this leave: the user is in the
  // channel again, and the entry and its object stay.
  if (it->second.last_join_request_id > leave_request_id) {
    LOG2(Debug, "channel %s joined again after the leave, keep it", channel.c_str());
    return;
  }
  orvex::zyn::IStreamChannel* object = it->second.pair.second;
  // The entry is erased before its object is released, so the table never holds a released object.
  channels_.erase(it);
  object->release();
  LOG2(Debug, "current uri is stream leave, release channel %s", channel.c_str());
}

void OrvexZyn::releaseStreamChannels(const char* why) {
  for (auto& entry : channels_) {
    // Every table entry holds a non-null object; there is no null check here.
    entry.second.pair.second->release();
    LOG2(Debug, "%s, release channel %s", why, entry.first.c_str());
  }
  // A leave result still pending finds no entry and releases nothing.
  channels_.clear();
}

}  // namespace zyn_wrapper
}  // namespace orvex
