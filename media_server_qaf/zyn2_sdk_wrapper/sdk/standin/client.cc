#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/client.h"

#include <chrono>
#include <memory>
#include <utility>

#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/membership.h"
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/message_delivery.h"
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/request_id.h"
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/stream_channel.h"

namespace orvex {
namespace zyn {
namespace standin {
namespace {

// The channel name is copied into the task because the caller's pointer need not outlive the call.
// hasChannel keeps a null channel apart from an empty one, so the handler sees null exactly when
// no channel was given.
void PostState(ZynClient* to, const char* channel, ZYN_CONNECTION_STATE state,
               ZYN_CONNECTION_CHANGE_REASON reason) {
  const bool hasChannel = channel != nullptr;
  to->Post([hasChannel, name = std::string(hasChannel ? channel : ""), state,
            reason](IZynEventHandler& handler) {
    handler.onConnectionStateChange(hasChannel ? name.c_str() : nullptr, state, reason);
  });
}

}  // namespace

ZynClient::ZynClient()
    : storage_(this), lock_(this), presence_(this), thread_(new CallbackThread()) {}

ZynClient::~ZynClient() = default;

// The order of checks decides which code wins. NOT_INITIALIZED beats any refusal rule, and a
// refusal rule beats NOT_LOGGED_IN. For example, a rule of -9 on publish makes a logged-out client
// return -9, not NOT_LOGGED_IN.
int ZynClient::Admit(const char* method, Needs needs) const {
  if (!initialized_) return ZYN_REFUSAL_NOT_INITIALIZED;
  if (int code = rules_.RefusalFor(method)) return code;
  if (needs == Needs::kLogin && !logged_in_) return ZYN_REFUSAL_NOT_LOGGED_IN;
  return 0;
}

// The handler pointer is read now, not when the task runs. Callbacks already queued therefore
// still go to the handler in force when they were posted, even if a later initialize installs
// another one.
void ZynClient::Post(std::function<void(IZynEventHandler&)> callback) {
  IZynEventHandler* handler = handler_;
  thread_->Post([handler, callback = std::move(callback)] { callback(*handler); });
}

void ZynClient::LeaveService() {
  DepartAll(Service::Instance().state(), this);
  logged_in_ = false;
}

void ZynClient::ForgetIdentity() {
  if (logged_in_) LeaveService();
  initialized_ = false;
  app_id_.clear();
  user_id_.clear();
}

// Runs wholly under the service mutex, like every call that changes client state, so it cannot
// interleave with another client's delivery or departure.
int ZynClient::initialize(const ZynConfig& config) {
  std::lock_guard<std::mutex> guard(Service::Instance().mutex());
  // Rules are consulted only on a client that is already initialized. After ForgetIdentity, the
  // next initialize is therefore accepted even though the refusing rule is still in rules_.
  int refusal = initialized_ ? rules_.RefusalFor(call::kInitialize) : 0;
  if (refusal == 0 && (config.eventHandler == nullptr || !HasText(config.userId))) {
    refusal = ZYN_REFUSAL_INVALID_ARGUMENT;
  }
  if (refusal != 0) {
    // Calls after a refused initialize must not go on under the earlier user.
    ForgetIdentity();
    return refusal;
  }
  // The DISCONNECTED report is posted before handler_ is replaced below, so it goes to the old
  // handler, not the new one.
  if (logged_in_) {
    LeaveService();
    PostState(this, nullptr, ZYN_CONNECTION_STATE_DISCONNECTED, ZYN_CONNECTION_CHANGED_LEAVE_CHANNEL);
  }
  // A null appId is stored as empty; login then reports INVALID_APP_ID instead of refusing.
  app_id_ = config.appId ? config.appId : "";
  user_id_ = config.userId;
  log_path_ = config.logConfig.filePath ? config.logConfig.filePath : "";
  log_size_kb_ = config.logConfig.fileSizeInKB;
  log_level_ = config.logConfig.level;
  handler_ = config.eventHandler;
  initialized_ = true;
  return 0;
}

int ZynClient::release() {
  // On the callback thread, Stop would wait for the very task that is calling, and delete this
  // would destroy the thread running it.
  if (thread_->IsCurrent()) return ZYN_REFUSAL_IN_CALLBACK;
  {
    std::lock_guard<std::mutex> guard(Service::Instance().mutex());
    if (logged_in_) LeaveService();
    // Stream channels the caller never released are discarded and forgotten, so nothing keeps
    // pointing at this client once it is deleted.
    for (StreamChannel* channel : stream_channels_) channel->Discard();
    stream_channels_.clear();
  }
  // Stop runs after the service mutex is released. A task still running may call into the service
  // and need that mutex, and Stop waits for that task.
  thread_->Stop();
  // The destructor is private, so release is the only way to destroy a client; nothing of this
  // object may be touched after this line.
  delete this;
  return 0;
}

int ZynClient::login(const char* token) {
  std::lock_guard<std::mutex> guard(Service::Instance().mutex());
  if (int refusal = Admit(call::kLogin, Needs::kInitialized)) return refusal;
  if (token == nullptr) return ZYN_REFUSAL_INVALID_ARGUMENT;
  // With a result rule, only onLoginResult carries the code. No connection states are reported and
  // logged_in_ stays false, so later calls needing login are refused.
  if (int code = SimResult(call::kLogin)) {
    Post([code](IZynEventHandler& handler) {
      handler.onLoginResult(static_cast<ZYN_LOGIN_ERROR_CODE>(code));
    });
    return 0;
  }
  PostState(this, nullptr, ZYN_CONNECTION_STATE_CONNECTING, ZYN_CONNECTION_CHANGED_CONNECTING);
  if (app_id_.empty()) {
    Post([](IZynEventHandler& handler) { handler.onLoginResult(ZYN_LOGIN_ERROR_INVALID_APP_ID); });
    PostState(this, nullptr, ZYN_CONNECTION_STATE_FAILED, ZYN_CONNECTION_CHANGED_INVALID_APP_ID);
    return 0;
  }
  // Set before the callbacks are posted, so a call made from inside onLoginResult already finds
  // the client logged in.
  logged_in_ = true;
  Post([](IZynEventHandler& handler) { handler.onLoginResult(ZYN_LOGIN_ERROR_OK); });
  PostState(this, nullptr, ZYN_CONNECTION_STATE_CONNECTED, ZYN_CONNECTION_CHANGED_LOGIN_SUCCESS);
  return 0;
}

int ZynClient::logout() {
  std::lock_guard<std::mutex> guard(Service::Instance().mutex());
  // Logged in or not: also after a login that failed.
  if (int refusal = Admit(call::kLogout, Needs::kInitialized)) return refusal;
  LeaveService();
  PostState(this, nullptr, ZYN_CONNECTION_STATE_DISCONNECTED, ZYN_CONNECTION_CHANGED_LEAVE_CHANNEL);
  return 0;
}

int ZynClient::renewToken(const char* token) {
  std::lock_guard<std::mutex> guard(Service::Instance().mutex());
  if (int refusal = Admit(call::kRenewToken, Needs::kLogin)) return refusal;
  return token == nullptr ? ZYN_REFUSAL_INVALID_ARGUMENT : 0;
}

int ZynClient::publish(const char* channelName, const char* message, const size_t length,
                       const PublishOptions& option, uint64_t& requestId) {
  std::lock_guard<std::mutex> guard(Service::Instance().mutex());
  if (int refusal = Admit(call::kPublish, Needs::kLogin)) return refusal;
  if (!HasText(channelName) || (message == nullptr && length != 0)) {
    return ZYN_REFUSAL_INVALID_ARGUMENT;
  }
  // The id is assigned only after every refusal check, so a refused call leaves the caller's
  // requestId untouched.
  requestId = NextRequestId();
  const uint64_t id = requestId;
  const auto code = static_cast<ZYN_CHANNEL_ERROR_CODE>(SimResult(call::kPublish));
  // The publisher's result is queued before any delivery, so a publisher subscribed to its own
  // channel sees onPublishResult before its onMessageEvent.
  Post([id, code](IZynEventHandler& handler) { handler.onPublishResult(id, code); });
  if (code != ZYN_CHANNEL_ERROR_OK) return 0;
  const ServiceState& state = Service::Instance().state();
  auto channel = state.channels.find(ChannelKey{ZYN_CHANNEL_TYPE_MESSAGE, channelName});
  // With no such channel nobody is subscribed; the publish still succeeds and is delivered to no
  // one.
  if (channel == state.channels.end()) return 0;
  // The payload is copied once into one immutable message shared by every receiver. A zero length
  // yields an empty string without reading message, which may then be null.
  auto published = std::make_shared<const PublishedMessage>(PublishedMessage{
      ZYN_CHANNEL_TYPE_MESSAGE, option.type, channelName, "",
      length == 0 ? std::string() : std::string(message, length), user_id_});
  // Only members that subscribed withMessage get it; the publisher itself needs no membership.
  for (const auto& member : channel->second.members) {
    if (member.second.withMessage) DeliverMessage(member.first, published);
  }
  return 0;
}

int ZynClient::subscribe(const char* channelName, const SubscribeOptions& options,
                         uint64_t& requestId) {
  std::lock_guard<std::mutex> guard(Service::Instance().mutex());
  if (int refusal = Admit(call::kSubscribe, Needs::kLogin)) return refusal;
  if (!HasText(channelName)) return ZYN_REFUSAL_INVALID_ARGUMENT;
  requestId = NextRequestId();
  const uint64_t id = requestId;
  const auto code = static_cast<ZYN_CHANNEL_ERROR_CODE>(SimResult(call::kSubscribe));
  Post([id, channel = std::string(channelName), code](IZynEventHandler& handler) {
    handler.onSubscribeResult(id, channel.c_str(), code);
  });
  // Under a result rule, the callback reports the code and the client does not join the channel.
  if (code != ZYN_CHANNEL_ERROR_OK) return 0;
  MemberOptions member;
  member.withMessage = options.withMessage;
  member.withMetadata = options.withMetadata;
  member.withPresence = options.withPresence;
  member.withLock = options.withLock;
  Arrive(Service::Instance().state(), this, ChannelKey{ZYN_CHANNEL_TYPE_MESSAGE, channelName},
         member);
  return 0;
}

int ZynClient::unsubscribe(const char* channelName) {
  std::lock_guard<std::mutex> guard(Service::Instance().mutex());
  if (int refusal = Admit(call::kUnsubscribe, Needs::kLogin)) return refusal;
  if (!HasText(channelName)) return ZYN_REFUSAL_INVALID_ARGUMENT;
  Depart(Service::Instance().state(), this, ChannelKey{ZYN_CHANNEL_TYPE_MESSAGE, channelName});
  return 0;
}

IStreamChannel* ZynClient::createStreamChannel(const char* channelName) {
  std::lock_guard<std::mutex> guard(Service::Instance().mutex());
  // This call has no code to return, so every refusal shows as nullptr. Only an initialized client
  // is needed; logging in is checked later by the channel's own calls.
  if (Admit(call::kCreateStreamChannel, Needs::kInitialized) != 0 || !HasText(channelName)) {
    return nullptr;
  }
  StreamChannel* channel = new StreamChannel(this, channelName);
  // The client tracks each channel it hands out, so release can discard the ones still open.
  stream_channels_.insert(channel);
  return channel;
}

int ZynClient::setParameters(const char* parameters) {
  std::lock_guard<std::mutex> guard(Service::Instance().mutex());
  // initialized_ is checked directly instead of through Admit, so no refusal rule can ever block
  // setParameters itself.
  if (!initialized_) return ZYN_REFUSAL_NOT_INITIALIZED;
  ParameterUpdate update;
  // The whole text is parsed before anything is applied, so a malformed text changes no control,
  // not even its valid parts.
  if (!ParseParameters(parameters, &update)) return ZYN_REFUSAL_INVALID_PARAMETERS;
  // Reset runs before the new rules and delay are applied, so a text holding both a reset and
  // rules ends with exactly its own rules.
  if (update.reset) {
    Service::Instance().Reset();
    rules_.Clear();
    thread_->SetDelay(std::chrono::milliseconds(0));
  }
  rules_.Apply(update);
  if (update.hasDelay) thread_->SetDelay(std::chrono::milliseconds(update.delayMs));
  ApplyEmit(update);
  return 0;
}

void ZynClient::ApplyEmit(const ParameterUpdate& update) {
  // channel points into update, which outlives this call; PostState copies the name before the
  // task is queued.
  const char* channel = update.hasChannel ? update.channel.c_str() : nullptr;
  if (update.emit == "tokenPrivilegeWillExpire") {
    Post([hasChannel = update.hasChannel, name = update.channel](IZynEventHandler& handler) {
      handler.onTokenPrivilegeWillExpire(hasChannel ? name.c_str() : nullptr);
    });
  } else if (update.emit == "connectionStateChange") {
    PostState(this, channel, ZYN_CONNECTION_STATE_RECONNECTING, ZYN_CONNECTION_CHANGED_INTERRUPTED);
  }
}

}  // namespace standin
}  // namespace zyn
}  // namespace orvex
