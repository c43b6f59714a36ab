// The stand-in's refuse and result rules end to end, for every SDK call name:
// a rule must act on the requests of the call it names and on no other. A
// check of a rule that named the wrong call would leave one rule silent and
// make another act where it should not.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "media_server_qaf/zyn2_sdk_wrapper/e2e/in_process_server.h"
#include "media_server_qaf/zyn2_sdk_wrapper/e2e/server_process.h"
#include "media_server_qaf/zyn2_sdk_wrapper/e2e/test_client.h"
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn-test-messages.h"
// For the list of call names and the controls each takes, which is data.
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/sim_controls.h"
#include "zyn2.pb.h"

namespace orvex {
namespace zyn_wrapper {
namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace standin = ::orvex::zyn::standin;
namespace call = standin::call;

constexpr auto kWait = 10s;
constexpr int kRefusal = -37;
constexpr int kResult = 37;
// The server's own refusal, for an SDK that gives no object.
constexpr int32_t kRefusedByServer = 999;
// The SDK's refusal of a call on a client that is not initialized.
constexpr int32_t kNotInitialized = 1;
constexpr int32_t kInvalidParameters = 6;

// Uri numbers as a client knows them.
constexpr int32_t kSubscribe = 0;
constexpr int32_t kUnsubscribe = 1;
constexpr int32_t kPublish = 2;
constexpr int32_t kJoin = 4;
constexpr int32_t kLeave = 5;
constexpr int32_t kJoinTopic = 6;
constexpr int32_t kLeaveTopic = 7;
constexpr int32_t kTopicPublish = 8;
constexpr int32_t kTopicSubscribe = 11;
constexpr int32_t kTopicUnsubscribe = 12;
constexpr int32_t kTopicUsers = 13;
constexpr int32_t kChannelMetadata = 24;
constexpr int32_t kChannelMetadataGet = 25;
constexpr int32_t kUserMetadata = 26;
constexpr int32_t kUserMetadataGet = 27;
constexpr int32_t kUserMetadataSubscribe = 28;
constexpr int32_t kUserMetadataUnsubscribe = 29;
constexpr int32_t kWhereNow = 36;
constexpr int32_t kWhoNow = 37;
constexpr int32_t kSetState = 38;
constexpr int32_t kGetState = 39;
constexpr int32_t kRemoveState = 40;
constexpr int32_t kLogin = 100;
constexpr int32_t kLogout = 101;
constexpr int32_t kSetParams = 103;
constexpr int32_t kRenewToken = 104;
constexpr int32_t kLockAcquire = 105;
constexpr int32_t kLockGet = 106;
constexpr int32_t kLockRelease = 107;
constexpr int32_t kLockRemove = 108;
constexpr int32_t kLockRevoke = 109;
constexpr int32_t kLockSet = 110;

const char kUser[] = "alice";
// A message channel the user stays in, for presence; another for the message probes.
const char kLobby[] = "lobby";
const char kRoom[] = "room";
// The stream channel of the set-up, with its topic; one the probes join.
const char kStream[] = "s1";
const char kTopic[] = "t1";
const char kNewStream[] = "s2";

// One request and the SDK call whose rule acts on it.
struct Request {
  Request(int32_t uri, std::string message, std::string call, std::string before = std::string())
      : uri(uri), message(std::move(message)), call(std::move(call)), before(std::move(before)) {}

  int32_t uri;
  std::string message;
  std::string call;
  // The call the server makes before it: its refusal has its own answer.
  std::string before;
};

void AddItem(google::protobuf::RepeatedPtrField<MetadataItem>* items, const std::string& key) {
  MetadataItem* item = items->Add();
  item->set_key(key);
  item->set_value("v");
}

std::string ChannelMetadata(MetadataOpType op, const std::string& key) {
  StorageChannelReq req;
  req.set_channel(kRoom);
  req.set_optype(op);
  AddItem(req.mutable_items(), key);
  return req.SerializeAsString();
}

std::string UserMetadata(MetadataOpType op, const std::string& key) {
  StorageUserReq req;
  req.set_userid(kUser);
  req.set_optype(op);
  AddItem(req.mutable_items(), key);
  return req.SerializeAsString();
}

template <typename Lock>
std::string LockIn(const std::string& lock) {
  Lock req;
  req.set_channel(kRoom);
  req.set_lock(lock);
  return req.SerializeAsString();
}

template <typename Message>
std::string InChannel(const char* channel) {
  Message req;
  req.set_channel(channel);
  return req.SerializeAsString();
}

template <typename Topic>
std::string OnTopic(const std::string& topic) {
  return zyn_test::OnTopic<Topic>(kStream, topic).SerializeAsString();
}

template <typename Topic>
std::string FollowingUser() {
  Topic req = zyn_test::OnTopic<Topic>(kStream, kTopic);
  req.add_userids(kUser);
  return req.SerializeAsString();
}

template <typename ForUser>
std::string ForAlice() {
  ForUser req;
  req.set_userid(kUser);
  return req.SerializeAsString();
}

std::string LoginOf(const std::string& params) {
  LoginReq req;
  req.set_appid("app");
  req.set_userid(kUser);
  req.set_params(params);
  return req.SerializeAsString();
}

// What every probe needs in place, made before the rule is set, so that a
// rule keeping a probe from its effect leaves the others answered 0.
std::vector<Request> Preparations() {
  return {
      {kSubscribe, InChannel<MessageSubReq>(kLobby), call::kSubscribe},
      {kJoin, InChannel<StreamJoinReq>(kStream), call::kJoin},
      {kJoinTopic, OnTopic<StreamJoinTopicReq>(kTopic), call::kJoinTopic},
      {kChannelMetadata, ChannelMetadata(SET, "k"), call::kSetChannelMetadata},
      {kUserMetadata, UserMetadata(SET, "k"), call::kSetUserMetadata},
      {kLockSet, LockIn<LockSetReq>("L1"), call::kSetLock},
      {kLockSet, LockIn<LockSetReq>("L2"), call::kSetLock},
      {kLockSet, LockIn<LockSetReq>("L3"), call::kSetLock},
      {kLockAcquire, LockIn<LockAcquireReq>("L2"), call::kAcquireLock},
      {kLockAcquire, LockIn<LockAcquireReq>("L3"), call::kAcquireLock},
  };
}

// One request or more for every call name, each answered 0 with no rule.
std::vector<Request> Probes() {
  RenewTokenReq renew;
  renew.set_token("fresh");
  const std::string renewOwn = renew.SerializeAsString();
  renew.set_channel(kStream);
  const std::string renewChannel = renew.SerializeAsString();
  StreamMessageReq topicMessage = zyn_test::OnTopic<StreamMessageReq>(kStream, kTopic);
  topicMessage.set_message("x");
  MessagePublishReq publish;
  publish.set_channel(kRoom);
  publish.set_message("x");
  PresenceSetStateReq setState;
  setState.set_channel(kLobby);
  UserStateItem* state = setState.add_items();
  state->set_key("s");
  state->set_value("v");
  PresenceRemoveStateReq removeState;
  removeState.set_channel(kLobby);
  removeState.add_keys("s");
  PresenceGetStateReq getState;
  getState.set_channel(kLobby);
  getState.set_userid(kUser);
  LockRevokeReq revoke;
  revoke.set_channel(kRoom);
  revoke.set_lock("L3");
  revoke.set_owner(kUser);
  SetParamsReq params;
  params.set_params("{}");
  return {
      {kSubscribe, InChannel<MessageSubReq>(kRoom), call::kSubscribe},
      {kPublish, publish.SerializeAsString(), call::kPublish},
      {kUnsubscribe, InChannel<MessageUnsubReq>(kRoom), call::kUnsubscribe},
      {kJoin, InChannel<StreamJoinReq>(kNewStream), call::kJoin, call::kCreateStreamChannel},
      {kJoinTopic, OnTopic<StreamJoinTopicReq>("t2"), call::kJoinTopic},
      {kTopicPublish, topicMessage.SerializeAsString(), call::kPublishTopicMessage},
      {kTopicSubscribe, FollowingUser<StreamSubTopicReq>(), call::kSubscribeTopic},
      {kTopicUnsubscribe, FollowingUser<StreamUnsubTopicReq>(), call::kUnsubscribeTopic},
      {kTopicUsers, OnTopic<StreamSubListReq>(kTopic), call::kGetSubscribedUserList},
      {kLeaveTopic, OnTopic<StreamLeaveTopicReq>(kTopic), call::kLeaveTopic},
      {kRenewToken, renewOwn, call::kRenewToken},
      {kRenewToken, renewChannel, call::kRenewToken},
      {kLeave, InChannel<StreamLeaveReq>(kStream), call::kLeave},
      {kChannelMetadata, ChannelMetadata(SET, "k2"), call::kSetChannelMetadata, call::kCreateMetadata},
      {kChannelMetadata, ChannelMetadata(UPDATE, "k"), call::kUpdateChannelMetadata, call::kCreateMetadata},
      {kChannelMetadata, ChannelMetadata(REMOVE, "k2"), call::kRemoveChannelMetadata, call::kCreateMetadata},
      {kChannelMetadataGet, InChannel<StorageChannelGetReq>(kRoom), call::kGetChannelMetadata},
      {kUserMetadata, UserMetadata(SET, "k2"), call::kSetUserMetadata, call::kCreateMetadata},
      {kUserMetadata, UserMetadata(UPDATE, "k"), call::kUpdateUserMetadata, call::kCreateMetadata},
      {kUserMetadata, UserMetadata(REMOVE, "k2"), call::kRemoveUserMetadata, call::kCreateMetadata},
      {kUserMetadataGet, ForAlice<StorageUserGetReq>(), call::kGetUserMetadata},
      {kUserMetadataSubscribe, ForAlice<StorageUserSubReq>(), call::kSubscribeUserMetadata},
      {kUserMetadataUnsubscribe, ForAlice<StorageUserUnsubReq>(), call::kUnsubscribeUserMetadata},
      {kWhereNow, ForAlice<PresenceWhereNowReq>(), call::kWhereNow},
      {kWhoNow, InChannel<PresenceWhoNowReq>(kLobby), call::kWhoNow},
      {kSetState, setState.SerializeAsString(), call::kSetState},
      {kGetState, getState.SerializeAsString(), call::kGetState},
      {kRemoveState, removeState.SerializeAsString(), call::kRemoveState},
      {kLockSet, LockIn<LockSetReq>("L4"), call::kSetLock},
      {kLockAcquire, LockIn<LockAcquireReq>("L1"), call::kAcquireLock},
      {kLockGet, InChannel<LockGetReq>(kRoom), call::kGetLocks},
      {kLockRelease, LockIn<LockReleaseReq>("L2"), call::kReleaseLock},
      {kLockRevoke, revoke.SerializeAsString(), call::kRevokeLock},
      {kLockRemove, LockIn<LockRemoveReq>("L1"), call::kRemoveLock},
      {kSetParams, params.SerializeAsString(), call::kSetParameters},
      // Last, as they end the session's channels; the login's initialize
      // finds the client initialized, so a rule for it can act.
      {kLogout, LogoutReq().SerializeAsString(), call::kLogout},
      {kLogin, LoginOf(""), call::kLogin, call::kInitialize},
  };
}

struct Rule {
  const char* control;
  std::string call;
  bool taken;
};

// The answer a probe gets under a rule with the rule's code.
int32_t Expected(const Rule& rule, const Request& probe) {
  if (!rule.taken) return 0;
  const bool refuse = std::string(rule.control) == "sim.refuse";
  if (rule.call == probe.call) return refuse ? -kRefusal : kResult;
  if (!refuse || rule.call != probe.before) return 0;
  // A refused initialize leaves the SDK client without a user, and it
  // refuses the login; a refused object leaves the server nothing to call.
  return rule.call == call::kInitialize ? kNotInitialized : kRefusedByServer;
}

// The rule, and for a name its control does not take a rule of a call that
// it takes beside it, which must not act either.
std::string RuleText(const Rule& rule) {
  const int code = std::string(rule.control) == "sim.refuse" ? kRefusal : kResult;
  std::string rules = "\"" + rule.call + "\": " + std::to_string(code);
  if (!rule.taken) rules += ", \"" + std::string(call::kPublish) + "\": " + std::to_string(code);
  return std::string("{\"") + rule.control + "\": {" + rules + "}}";
}

class SimRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ListeningServer started = StartOnFreePort({"--mode", "1"}, kWait);
    server_ = std::move(started.process);
    port_ = started.port;
    ASSERT_NE(port_, 0) << server_->Stderr();
  }

  // A connection that the server serves. It serves one at a time and frees
  // the seat once it has seen the last one close; until then it closes a new
  // one unanswered.
  std::unique_ptr<WireSession> Admitted() {
    const auto deadline = Clock::now() + kWait;
    while (Clock::now() < deadline) {
      auto session = std::make_unique<WireSession>([this] { return server_->Stderr(); });
      if (!session->Connect(port_)) break;
      if (!session->client().SendRequest(1, kPublish)) continue;
      if (auto refused = session->client().ReadHeader(kWait)) {
        EXPECT_EQ(refused->errcode(), kRefusedByServer);
        return session;
      }
    }
    ADD_FAILURE() << "no connection admitted" << server_->Stderr();
    return nullptr;
  }

  uint16_t port_ = 0;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(SimRulesTest, EveryRuleActsOnTheRequestsOfItsCallAndNoOther) {
  std::vector<Rule> rules;
  for (const standin::SimCall& name : standin::kCalls) {
    rules.push_back(Rule{"sim.refuse", name.name, name.refusable});
    rules.push_back(Rule{"sim.result", name.name, name.reportsResult});
  }
  const std::vector<Request> preparations = Preparations();
  const std::vector<Request> probes = Probes();
  for (const Rule& rule : rules) {
    const std::string text = RuleText(rule);
    SCOPED_TRACE(text);
    std::unique_ptr<WireSession> session = Admitted();
    ASSERT_NE(session, nullptr);
    int64_t seq_id = 2;
    ASSERT_EQ(session->Call(seq_id++, kLogin, LoginOf(R"({"sim.reset": true})")).errcode(), 0);
    for (const Request& request : preparations) {
      ASSERT_EQ(session->Call(seq_id++, request.uri, request.message).errcode(), 0)
          << "set-up uri " << request.uri;
    }
    SetParamsReq params;
    params.set_params(text);
    ASSERT_EQ(session->Call(seq_id++, kSetParams, params).errcode(), rule.taken ? 0 : kInvalidParameters);
    for (const Request& probe : probes) {
      EXPECT_EQ(session->Call(seq_id++, probe.uri, probe.message).errcode(), Expected(rule, probe))
          << "uri " << probe.uri << " (" << probe.call << ")";
    }
  }
}

}  // namespace
}  // namespace e2e
}  // namespace zyn_wrapper
}  // namespace orvex
