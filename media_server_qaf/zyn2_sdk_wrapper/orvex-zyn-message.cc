// The bridge object's message channels: subscribe, unsubscribe, publish,
// their results, and every message the SDK delivers.
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn.h"

#include <cstdint>
#include <string>

#include "media_server_library/logging/log.h"
#include "media_server_qaf/zyn2_sdk_wrapper/protocol.h"

namespace orvex {
namespace zyn_wrapper {

namespace {

namespace zyn = ::orvex::zyn;

// The payload by its length, so zero bytes inside it survive; null is empty.
std::string Payload(const zyn::IZynEventHandler::MessageEvent& event) {
  // The null check comes before the length is read, so an event with a null message and
  // messageLength 4 yields an empty string instead of a four-byte read.
  return event.message == nullptr ? std::string() : std::string(event.message, event.messageLength);
}

}  // namespace

// A parse failure returns kRefusedByBridge before the SDK is called. Otherwise the SDK fills
// request_id, and only a zero return stores the header under that id so onSubscribeResult can
// answer it later. Any other return goes back to the caller with no pending entry.
int OrvexZyn::subscribe(Header header) {
  MessageSubReq req;
  if (!parseRequest(header, req, "fail to parse message subscribe request")) return kRefusedByBridge;
  // Every flag comes from the request: one it leaves out is false.
  zyn::SubscribeOptions options;
  options.withMessage = req.message();
  options.withMetadata = req.metadata();
  options.withPresence = req.presence();
  options.withLock = req.lock();
  uint64_t request_id = 0;
  const int ret = zyn_client_->subscribe(req.channel().c_str(), options, request_id);
  // Moving header is fine here because req holds its own parsed copy and options are already
  // built.
  if (ret == 0) storePendingRequest(request_id, std::move(header));
  return ret;
}

int OrvexZyn::unsubscribe(Header header) {
  MessageUnsubReq req;
  if (!parseRequest(header, req, "fail to parse message unsubscribe request")) return kRefusedByBridge;
  const int ret = zyn_client_->unsubscribe(req.channel().c_str());
  // Unsubscribe gets no result callback here, so an accepted call is answered at once. A refused
  // one is only returned, with no answer queued.
  if (ret == 0) queueImmediateAnswer(header);
  return ret;
}

int OrvexZyn::publish(Header header) {
  MessagePublishReq req;
  if (!parseRequest(header, req, "fail to parse publish request")) return kRefusedByBridge;
  zyn::PublishOptions options;
  // The type number is cast without a range check, so 77 reaches the SDK as 77.
  options.type = static_cast<zyn::ZYN_MESSAGE_TYPE>(req.type());
  // The unsigned conversion wraps modulo 2^64: -1 becomes the uint64 maximum, and the lowest int64
  // becomes 2^63.
  options.sendTs = static_cast<uint64_t>(req.sendts());
  uint64_t request_id = 0;
  const std::string& payload = req.message();
  // Passing data() with size() keeps zero bytes inside the payload and lets an empty payload
  // through as length 0.
  const int ret = zyn_client_->publish(req.channel().c_str(), payload.data(), payload.size(), options, request_id);
  if (ret == 0) storePendingRequest(request_id, std::move(header));
  return ret;
}

// The channel name is ignored. requestId is the id the SDK filled in subscribe, and commonResp
// answers the header stored under it with the SDK error code and the subscribe uri.
void OrvexZyn::onSubscribeResult(const uint64_t requestId, const char*, zyn::ZYN_CHANNEL_ERROR_CODE errorCode) {
  commonResp(errorCode, static_cast<int64_t>(requestId), UriMessageSubscribe);
}

void OrvexZyn::onPublishResult(const uint64_t requestId, zyn::ZYN_CHANNEL_ERROR_CODE errorCode) {
  commonResp(errorCode, static_cast<int64_t>(requestId), UriMessagePublish);
}

// Each handled event becomes one pushed event whose uri follows the channel type. Only stream
// events carry the topic, and unknown types are logged and dropped without pushing anything.
void OrvexZyn::onMessageEvent(const MessageEvent& event) {
  LOG2(Debug, "on message event channel type : %d, message type : %d", event.channelType, event.messageType);
  switch (event.channelType) {
    case zyn::ZYN_CHANNEL_TYPE_MESSAGE: {
      orvex::zyn_wrapper::MessageEvent msg;
      msg.set_channel(sdkText(event.channelName));
      // messageType is forwarded as its raw number.
      msg.set_type(event.messageType);
      msg.set_message(Payload(event));
      msg.set_publisher(sdkText(event.publisher));
      pushEvent(UriMessageEvent, msg);
      break;
    }
    case zyn::ZYN_CHANNEL_TYPE_STREAM: {
      StreamMessageEvent msg;
      msg.set_channel(sdkText(event.channelName));
      msg.set_type(event.messageType);
      msg.set_message(Payload(event));
      msg.set_topic(sdkText(event.channelTopic));
      msg.set_publisher(sdkText(event.publisher));
      pushEvent(UriStreamEvent, msg);
      break;
    }
    default:
      // No uri carries it, and a guess would mislead the client.
      LOG2(Warn, "unknown channel type %d of message event, drop it", event.channelType);
      break;
  }
}

}  // namespace zyn_wrapper
}  // namespace orvex
