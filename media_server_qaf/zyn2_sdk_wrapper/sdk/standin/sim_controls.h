#ifndef ORVEX_ZYN_STANDIN_SIM_CONTROLS_H_
#define ORVEX_ZYN_STANDIN_SIM_CONTROLS_H_

#include <map>
#include <string>

namespace orvex {
namespace zyn {
namespace standin {

// The SDK calls of the README's uri table, createStreamChannel and
// createMetadata among them, which the server makes before a join and before
// a metadata change. Every check of a rule names its call with one of these.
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

// A call that rules can name, and the controls that can act on it. A rule
// that could not act is refused like an unknown name, or the test that set it
// would believe it does.
struct SimCall {
  const char* name;
  // Every call but setParameters, which would also refuse the text that lifts the rule.
  bool refusable;
  // The calls that report a result through a callback; the others are answered at once.
  bool reportsResult;
};

constexpr SimCall kCalls[] = {
    {call::kSubscribe, true, true},
    {call::kUnsubscribe, true, false},
    {call::kPublish, true, true},
    {call::kJoin, true, true},
    {call::kLeave, true, true},
    {call::kJoinTopic, true, true},
    {call::kLeaveTopic, true, true},
    {call::kPublishTopicMessage, true, false},
    {call::kSubscribeTopic, true, true},
    {call::kUnsubscribeTopic, true, false},
    {call::kGetSubscribedUserList, true, false},
    {call::kSetChannelMetadata, true, true},
    {call::kUpdateChannelMetadata, true, true},
    {call::kRemoveChannelMetadata, true, true},
    {call::kGetChannelMetadata, true, true},
    {call::kSetUserMetadata, true, true},
    {call::kUpdateUserMetadata, true, true},
    {call::kRemoveUserMetadata, true, true},
    {call::kGetUserMetadata, true, true},
    {call::kSubscribeUserMetadata, true, true},
    {call::kUnsubscribeUserMetadata, true, false},
    {call::kWhereNow, true, true},
    {call::kWhoNow, true, true},
    {call::kSetState, true, true},
    {call::kGetState, true, true},
    {call::kRemoveState, true, true},
    {call::kInitialize, true, false},
    {call::kLogin, true, true},
    {call::kLogout, true, false},
    {call::kSetParameters, false, false},
    {call::kRenewToken, true, false},
    {call::kAcquireLock, true, true},
    {call::kGetLocks, true, true},
    {call::kReleaseLock, true, true},
    {call::kRemoveLock, true, true},
    {call::kRevokeLock, true, true},
    {call::kSetLock, true, true},
    {call::kCreateStreamChannel, true, false},
    {call::kCreateMetadata, true, false},
};

// The test controls of one setParameters text: keys beginning with "sim."
//   "sim.refuse":   {"<call>": code}    the call returns code and does nothing (0 removes);
//                                       a call of kCalls that is refusable
//   "sim.result":   {"<call>": code}    the call is accepted, does nothing and its result
//                                       callback reports code (0 removes); a call of kCalls
//                                       that reportsResult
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
// object, an unknown "sim." key, a rule for a call that its control does not
// take or a control of the wrong kind.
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
