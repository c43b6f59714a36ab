#ifndef ORVEX_ZYN_STANDIN_STREAM_CHANNEL_H_
#define ORVEX_ZYN_STANDIN_STREAM_CHANNEL_H_

#include <string>
#include <vector>

#include "IOrvexZynStreamChannel.h"
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/service.h"

namespace orvex {
namespace zyn {
namespace standin {

class ZynClient;

// One stream-channel object of a client: a handle on the channel of its
// name. The membership it joins belongs to the client, so several objects of
// one name share it. IStreamChannel calls: any thread, one at a time.
class StreamChannel final : public IStreamChannel {
 public:
  StreamChannel(ZynClient* client, std::string name);

  int join(const JoinChannelOptions& options, uint64_t& requestId) override;
  int renewToken(const char* token) override;
  int leave(uint64_t& requestId) override;
  const char* getChannelName() override { return key_.name.c_str(); }
  int joinTopic(const char* topic, const JoinTopicOptions& options, uint64_t& requestId) override;
  int publishTopicMessage(const char* topic, const char* message, size_t length,
                          const PublishOptions& option) override;
  int leaveTopic(const char* topic, uint64_t& requestId) override;
  int subscribeTopic(const char* topic, const TopicOptions& options, uint64_t& requestId) override;
  int unsubscribeTopic(const char* topic, const TopicOptions& options) override;
  int getSubscribedUserList(const char* topic, UserList* users) override;
  int release() override;

  // Service mutex held: frees the object together with its client.
  void Discard() { delete this; }

 private:
  ~StreamChannel() override = default;

  // What every call on a joined channel needs, then a usable topic name.
  int AdmitJoined(const char* method, const char* topic) const;
  // The topic's state, created when missing.
  TopicState& Topic(const std::string& topic);

  ZynClient* const client_;
  const ChannelKey key_;
  // The texts of the last getSubscribedUserList.
  std::vector<std::string> listed_;
  std::vector<const char*> listed_views_;
};

}  // namespace standin
}  // namespace zyn
}  // namespace orvex

#endif  // ORVEX_ZYN_STANDIN_STREAM_CHANNEL_H_
