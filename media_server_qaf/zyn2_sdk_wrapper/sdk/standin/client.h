#ifndef ORVEX_ZYN_STANDIN_CLIENT_H_
#define ORVEX_ZYN_STANDIN_CLIENT_H_

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "IOrvexZynClient.h"
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/callback_thread.h"
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/lock.h"
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/presence.h"
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/sim_controls.h"
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/storage.h"

namespace orvex {
namespace zyn {
namespace standin {

class StreamChannel;

// One client of the in-memory service: its configuration, log-in state, test
// controls, callback thread and the stream-channel objects it handed out.
// The IZynClient calls: any thread, one at a time. The other members: service
// mutex held.
class ZynClient final : public IZynClient {
 public:
  // What a call needs besides an initialized client.
  enum class Needs { kInitialized, kLogin };

  ZynClient();

  int initialize(const ZynConfig& config) override;
  int release() override;
  int login(const char* token) override;
  int logout() override;
  IZynStorage* getStorage() override { return &storage_; }
  IZynLock* getLock() override { return &lock_; }
  IZynPresence* getPresence() override { return &presence_; }
  int renewToken(const char* token) override;
  int publish(const char* channelName, const char* message, const size_t length,
              const PublishOptions& option, uint64_t& requestId) override;
  int subscribe(const char* channelName, const SubscribeOptions& options,
                uint64_t& requestId) override;
  int unsubscribe(const char* channelName) override;
  IStreamChannel* createStreamChannel(const char* channelName) override;
  int setParameters(const char* parameters) override;

  // 0 when a call of the method may go on, else the code it returns.
  int Admit(const char* method, Needs needs) const;
  // The code the method's result reports instead of its effect, 0 for none.
  int SimResult(const char* method) const { return rules_.ResultFor(method); }
  const std::string& userId() const { return user_id_; }
  // Queues a callback to the event handler of now, on the callback thread.
  void Post(std::function<void(IZynEventHandler&)> callback);
  // A stream-channel object of this client is gone.
  void ForgetStreamChannel(StreamChannel* channel) { stream_channels_.erase(channel); }

 private:
  ~ZynClient() override;

  void LeaveService();
  // Back to a client never initialized: out of the service, no user.
  void ForgetIdentity();
  void ApplyEmit(const ParameterUpdate& update);

  ZynStorage storage_;
  ZynLock lock_;
  ZynPresence presence_;
  bool initialized_ = false;
  bool logged_in_ = false;
  std::string app_id_;
  std::string user_id_;
  // The SDK's own log file is recorded, never written: a path from a client
  // must not make the process create a file.
  std::string log_path_;
  uint32_t log_size_kb_ = 0;
  commons::LOG_LEVEL log_level_ = commons::LOG_LEVEL_NONE;
  IZynEventHandler* handler_ = nullptr;
  SimRules rules_;
  std::set<StreamChannel*> stream_channels_;
  std::unique_ptr<CallbackThread> thread_;
};

}  // namespace standin
}  // namespace zyn
}  // namespace orvex

#endif  // ORVEX_ZYN_STANDIN_CLIENT_H_
