/*
 * Builds the topic events of a stream channel and posts them to clients. Each event's texts are
 * copied into OwnedTopic values that are moved into the posted callback. Only when that callback
 * runs are the SDK's PublisherInfo and TopicInfo arrays built over those copies, so later changes
 * to the channel state cannot affect a queued event. PostTopicSnapshot sends one client every
 * topic that has publishers. NotifyTopic tells the other members about one publisher. LeaveTopics
 * removes a departing client from every topic, notifying as it goes.
 */
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/topics.h"

#include <utility>
#include <vector>

#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/client.h"

namespace orvex {
namespace zyn {
namespace standin {
namespace {

struct OwnedTopic {
  std::string topic;
  std::vector<std::pair<std::string, std::string>> publishers;  // user id, meta
};

void PostEvent(ZynClient* to, ZYN_TOPIC_EVENT_TYPE type, const std::string& channelName,
               std::string userId, std::vector<OwnedTopic> topics) {
  to->Post([type, channelName, userId = std::move(userId),
            topics = std::move(topics)](IZynEventHandler& handler) {
    // Sized once up front so the inner vectors never move while infos holds pointers to their
    // data. All these pointers are valid only during onTopicEvent.
    std::vector<std::vector<PublisherInfo>> publishers(topics.size());
    std::vector<TopicInfo> infos;
    for (size_t i = 0; i < topics.size(); ++i) {
      for (const auto& publisher : topics[i].publishers) {
        publishers[i].push_back(PublisherInfo{publisher.first.c_str(), publisher.second.c_str()});
      }
      infos.push_back(TopicInfo{topics[i].topic.c_str(),
                                publishers[i].empty() ? nullptr : publishers[i].data(),
                                publishers[i].size()});
    }
    IZynEventHandler::TopicEvent event;
    event.type = type;
    event.channelName = channelName.c_str();
    event.userId = userId.c_str();
    event.topicInfos = infos.empty() ? nullptr : infos.data();
    event.topicInfoCount = infos.size();
    handler.onTopicEvent(event);
  });
}

}  // namespace

void PostTopicSnapshot(const ChannelKey& key, const ChannelState& channel, ZynClient* to) {
  std::vector<OwnedTopic> topics;
  for (const auto& topic : channel.topics) {
    if (topic.second.publishers.empty()) continue;
    OwnedTopic owned{topic.first, {}};
    for (const auto& publisher : topic.second.publishers) {
      owned.publishers.emplace_back(publisher.first->userId(), publisher.second);
    }
    topics.push_back(std::move(owned));
  }
  // The snapshot's userId is the recipient's own id.
  PostEvent(to, ZYN_TOPIC_EVENT_TYPE_SNAPSHOT, key.name, to->userId(), std::move(topics));
}

void NotifyTopic(const ChannelKey& key, const ChannelState& channel, ZYN_TOPIC_EVENT_TYPE type,
                 const std::string& userId, const std::string& topic, const std::string& meta) {
  for (const auto& member : channel.members) {
    // Skips every member with this user id, not just the acting client.
    if (member.first->userId() == userId) continue;
    PostEvent(member.first, type, key.name, userId, {OwnedTopic{topic, {{userId, meta}}}});
  }
}

void LeaveTopics(const ChannelKey& key, ChannelState& channel, ZynClient* client) {
  for (auto it = channel.topics.begin(); it != channel.topics.end();) {
    TopicState& topic = it->second;
    // Follows are dropped without notice; only the end of publishing is announced.
    topic.followed.erase(client);
    auto publisher = topic.publishers.find(client);
    if (publisher != topic.publishers.end()) {
      const std::string meta = publisher->second;
      topic.publishers.erase(publisher);
      NotifyTopic(key, channel, ZYN_TOPIC_EVENT_TYPE_REMOTE_LEAVE_TOPIC, client->userId(),
                  it->first, meta);
    }
    const bool unused = topic.publishers.empty() && topic.followed.empty();
    // erase returns the next entry, so the loop stays valid while removing.
    it = unused ? channel.topics.erase(it) : std::next(it);
  }
}

}  // namespace standin
}  // namespace zyn
}  // namespace orvex
