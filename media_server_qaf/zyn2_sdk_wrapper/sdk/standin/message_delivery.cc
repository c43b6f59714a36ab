/*
 * Queues one message event on a recipient client; the event is built when the handler runs.
 */
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/message_delivery.h"

#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/client.h"

namespace orvex {
namespace zyn {
namespace standin {

void DeliverMessage(ZynClient* to, const std::shared_ptr<const PublishedMessage>& message) {
  // The lambda holds the shared message, so the strings the event points into live through the
  // handler call. The payload is passed with its size rather than as a C string.
  to->Post([message](IZynEventHandler& handler) {
    IZynEventHandler::MessageEvent event;
    event.channelType = message->channelType;
    event.messageType = message->messageType;
    event.channelName = message->channel.c_str();
    event.channelTopic = message->topic.c_str();
    event.message = message->payload.data();
    event.messageLength = message->payload.size();
    event.publisher = message->publisher.c_str();
    handler.onMessageEvent(event);
  });
}

}  // namespace standin
}  // namespace zyn
}  // namespace orvex
