#ifndef ORVEX_ZYN_STANDIN_SIM_CONTROLS_H_
#define ORVEX_ZYN_STANDIN_SIM_CONTROLS_H_

#include <map>
#include <string>

namespace orvex {
namespace zyn {
namespace standin {

// The SDK calls that a refuse or result rule can name: those of the README's
// uri table, createStreamChannel and createMetadata among them, which the
// server makes before a join and before a metadata change. Every check of a
// rule names its call with one of these.
namespace call {
constexpr char kSubscribe[] = "subscribe";
constexpr char kUnsubscribe[] = "unsubscribe";
constexpr char kPublish[] = "publish";
constexpr char kJoin[] = "join";
constexpr char kLeave[] = "leave";
constexpr char kJoinTopic[] = "joinTopic";
constexpr char kLeaveTopic[] = "leaveTopic";
constexpr char kPublishTopicMessage[] = "publishTopicMessage";
constexpr char kSubscribeTopic[] = "subscribeTopic";
constexpr char kUnsubscribeTopic[] = "unsubscribeTopic";
constexpr char kGetSubscribedUserList[] = "getSubscribedUserList";
constexpr char kSetChannelMetadata[] = "setChannelMetadata";
constexpr char kUpdateChannelMetadata[] = "updateChannelMetadata";
constexpr char kRemoveChannelMetadata[] = "removeChannelMetadata";
constexpr char kGetChannelMetadata[] = "getChannelMetadata";
constexpr char kSetUserMetadata[] = "setUserMetadata";
constexpr char kUpdateUserMetadata[] = "updateUserMetadata";
constexpr char kRemoveUserMetadata[] = "removeUserMetadata";
constexpr char kGetUserMetadata[] = "getUserMetadata";
constexpr char kSubscribeUserMetadata[] = "subscribeUserMetadata";
constexpr char kUnsubscribeUserMetadata[] = "unsubscribeUserMetadata";
constexpr char kWhereNow[] = "whereNow";
constexpr char kWhoNow[] = "whoNow";
constexpr char kSetState[] = "setState";
constexpr char kGetState[] = "getState";
constexpr char kRemoveState[] = "removeState";
constexpr char kInitialize[] = "initialize";
constexpr char kLogin[] = "login";
constexpr char kLogout[] = "logout";
constexpr char kSetParameters[] = "setParameters";
constexpr char kRenewToken[] = "renewToken";
constexpr char kAcquireLock[] = "acquireLock";
constexpr char kGetLocks[] = "getLocks";
constexpr char kReleaseLock[] = "releaseLock";
constexpr char kRemoveLock[] = "removeLock";
constexpr char kRevokeLock[] = "revokeLock";
constexpr char kSetLock[] = "setLock";
constexpr char kCreateStreamChannel[] = "createStreamChannel";
constexpr char kCreateMetadata[] = "createMetadata";
}  // namespace call

constexpr const char* kCalls[] = {
    call::kSubscribe, call::kUnsubscribe, call::kPublish, call::kJoin, call::kLeave,
    call::kJoinTopic, call::kLeaveTopic, call::kPublishTopicMessage, call::kSubscribeTopic,
    call::kUnsubscribeTopic, call::kGetSubscribedUserList, call::kSetChannelMetadata,
    call::kUpdateChannelMetadata, call::kRemoveChannelMetadata, call::kGetChannelMetadata,
    call::kSetUserMetadata, call::kUpdateUserMetadata, call::kRemoveUserMetadata,
    call::kGetUserMetadata, call::kSubscribeUserMetadata, call::kUnsubscribeUserMetadata,
    call::kWhereNow, call::kWhoNow, call::kSetState, call::kGetState, call::kRemoveState,
    call::kInitialize, call::kLogin, call::kLogout, call::kSetParameters, call::kRenewToken,
    call::kAcquireLock, call::kGetLocks, call::kReleaseLock, call::kRemoveLock, call::kRevokeLock,
    call::kSetLock, call::kCreateStreamChannel, call::kCreateMetadata};

// The test controls of one setParameters text: keys beginning with "sim."
//   "sim.refuse":   {"<call>": code}    the call returns code and does nothing (0 removes)
//   "sim.result":   {"<call>": code}    the call is accepted, does nothing and its result
//                                       callback reports code (0 removes)
//   "sim.delay_ms": n                   later callbacks of the client arrive n ms late
//   "sim.emit":     "tokenPrivilegeWillExpire" | "connectionStateChange"
//   "sim.channel":  "<name>"            the channel of the emitted event
//   "sim.reset":    true                forget the whole service state
// Every other key is ignored.
struct ParameterUpdate {
  std::map<std::string, int> refuse;
  std::map<std::string, int> result;
  bool hasDelay = false;
  int delayMs = 0;
  std::string emit;
  bool hasChannel = false;
  std::string channel;
  bool reset = false;
};

// Any thread. Parses a JSON object. False for malformed JSON, a text that is not an
// object, an unknown "sim." key, a rule for a call not in kCalls or a control of
// the wrong kind.
bool ParseParameters(const char* text, ParameterUpdate* update);

// The refuse and result rules of one client. Service mutex held.
class SimRules {
 public:
  // The code a call of the method is refused with, 0 for none.
  int RefusalFor(const std::string& method) const { return Find(refuse_, method); }
  // The code the accepted call's result reports instead of its effect, 0 for none.
  int ResultFor(const std::string& method) const { return Find(result_, method); }
  void Apply(const ParameterUpdate& update);
  void Clear();

 private:
  static int Find(const std::map<std::string, int>& rules, const std::string& method);
  static void Merge(const std::map<std::string, int>& update, std::map<std::string, int>* rules);

  std::map<std::string, int> refuse_;
  std::map<std::string, int> result_;
};

}  // namespace standin
}  // namespace zyn
}  // namespace orvex

#endif  // ORVEX_ZYN_STANDIN_SIM_CONTROLS_H_
