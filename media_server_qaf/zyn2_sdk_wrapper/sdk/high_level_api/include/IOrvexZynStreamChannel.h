#ifndef I_ORVEX_ZYN_STREAM_CHANNEL_H_
#define I_ORVEX_ZYN_STREAM_CHANNEL_H_

#include <cstddef>
#include <cstdint>

#include "OrvexZynBase.h"

namespace orvex {
namespace zyn {

// A stream channel of one client, from IZynClient::createStreamChannel, given
// back with release(). Any thread, one call at a time. Calls with a request id
// report their result through the matching callback of IZynEventHandler.
// Every call but join, getChannelName and release needs the channel joined
// (ZYN_REFUSAL_NOT_JOINED); publishTopicMessage and leaveTopic also need the
// topic joined (ZYN_REFUSAL_TOPIC_NOT_JOINED).
class IStreamChannel {
 public:
  virtual int join(const JoinChannelOptions& options, uint64_t& requestId) = 0;
  // No result callback.
  virtual int renewToken(const char* token) = 0;
  virtual int leave(uint64_t& requestId) = 0;
  virtual const char* getChannelName() = 0;
  // Makes the caller a publisher on the topic.
  virtual int joinTopic(const char* topic, const JoinTopicOptions& options, uint64_t& requestId) = 0;
  // No result callback: reaches every member who subscribed to the caller on the topic.
  virtual int publishTopicMessage(const char* topic, const char* message, size_t length,
                                  const PublishOptions& option) = 0;
  virtual int leaveTopic(const char* topic, uint64_t& requestId) = 0;
  // Follows the listed publishers on the topic.
  virtual int subscribeTopic(const char* topic, const TopicOptions& options, uint64_t& requestId) = 0;
  // No result callback.
  virtual int unsubscribeTopic(const char* topic, const TopicOptions& options) = 0;
  // Fills users with the publishers the caller follows on the topic; the
  // texts stay valid until the next call on this object or its release.
  virtual int getSubscribedUserList(const char* topic, UserList* users) = 0;
  // Frees the object; a joined channel stays joined until leave or logout.
  virtual int release() = 0;

 protected:
  virtual ~IStreamChannel() {}
};

}  // namespace zyn
}  // namespace orvex

#endif  // I_ORVEX_ZYN_STREAM_CHANNEL_H_
