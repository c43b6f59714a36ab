#ifndef ORVEX_ZYN_STANDIN_MESSAGE_DELIVERY_H_
#define ORVEX_ZYN_STANDIN_MESSAGE_DELIVERY_H_

#include <memory>
#include <string>

#include "OrvexZynBase.h"

namespace orvex {
namespace zyn {
namespace standin {

class ZynClient;

// One published message, shared by all of its deliveries.
struct PublishedMessage {
  ZYN_CHANNEL_TYPE channelType;
  ZYN_MESSAGE_TYPE messageType;
  std::string channel;
  std::string topic;  // empty on a message channel
  std::string payload;
  std::string publisher;
};

// Service mutex held: queues the message event for one recipient.
void DeliverMessage(ZynClient* to, const std::shared_ptr<const PublishedMessage>& message);

}  // namespace standin
}  // namespace zyn
}  // namespace orvex

#endif  // ORVEX_ZYN_STANDIN_MESSAGE_DELIVERY_H_
