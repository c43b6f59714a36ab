#ifndef ORVEX_ZYN_STANDIN_TOPICS_H_
#define ORVEX_ZYN_STANDIN_TOPICS_H_

#include <string>

#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/service.h"

namespace orvex {
namespace zyn {
namespace standin {

// Topic events of a stream channel. Service mutex held for all of them.

// Every topic with its publishers, to one client that joined the channel.
void PostTopicSnapshot(const ChannelKey& key, const ChannelState& channel, ZynClient* to);
// A publisher joined or left a topic: told to every member of another user.
void NotifyTopic(const ChannelKey& key, const ChannelState& channel, ZYN_TOPIC_EVENT_TYPE type,
                 const std::string& userId, const std::string& topic, const std::string& meta);
// The client leaves the channel: it stops publishing (the others are told)
// and following on every topic.
void LeaveTopics(const ChannelKey& key, ChannelState& channel, ZynClient* client);

}  // namespace standin
}  // namespace zyn
}  // namespace orvex

#endif  // ORVEX_ZYN_STANDIN_TOPICS_H_
