#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "IOrvexZynClient.h"
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/sdk_fixture.h"
// For the list of call names only, which is data in the header.
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/sim_controls.h"

namespace orvex {
namespace zyn {
namespace sdk_test {
namespace {

using ::testing::ElementsAre;

class LoginTest : public SdkTest {};

// The hook notes whether any callback ran on the calling thread. Waiting for the second state
// change suffices, since CONNECTED is posted after the login result.
TEST_F(LoginTest, ReportsConnectingResultAndConnectedOnTheCallbackThread) {
  User& alice = Initialized("alice");
  std::atomic<bool> onCallerThread{false};
  const std::thread::id caller = std::this_thread::get_id();
  alice.handler.SetHook([&](const Record&) {
    if (std::this_thread::get_id() == caller) onCallerThread = true;
  });
  ASSERT_EQ(0, alice.client->login("token"));
  ASSERT_TRUE(alice.handler.WaitForCount("onConnectionStateChange", 2));
  std::vector<Record> records = alice.handler.Records();
  ASSERT_EQ(3u, records.size());
  EXPECT_EQ("onConnectionStateChange", records[0].name);
  EXPECT_EQ(ZYN_CONNECTION_STATE_CONNECTING, records[0].code);
  EXPECT_EQ(ZYN_CONNECTION_CHANGED_CONNECTING, records[0].detail);
  EXPECT_TRUE(records[0].nullChannel);
  EXPECT_EQ("onLoginResult", records[1].name);
  EXPECT_EQ(ZYN_LOGIN_ERROR_OK, records[1].code);
  EXPECT_EQ(ZYN_CONNECTION_STATE_CONNECTED, records[2].code);
  EXPECT_EQ(ZYN_CONNECTION_CHANGED_LOGIN_SUCCESS, records[2].detail);
  EXPECT_FALSE(onCallerThread);
}

TEST_F(LoginTest, EmptyAppIdFailsAndLeavesTheClientLoggedOut) {
  User& alice = Initialized("alice", "");
  ASSERT_EQ(0, alice.client->login("token"));
  ASSERT_TRUE(alice.handler.WaitForCount("onConnectionStateChange", 2));
  std::vector<Record> records = alice.handler.Records();
  ASSERT_EQ(3u, records.size());
  EXPECT_EQ(ZYN_CONNECTION_STATE_CONNECTING, records[0].code);
  EXPECT_EQ(ZYN_LOGIN_ERROR_INVALID_APP_ID, records[1].code);
  EXPECT_EQ(ZYN_CONNECTION_STATE_FAILED, records[2].code);
  EXPECT_EQ(ZYN_CONNECTION_CHANGED_INVALID_APP_ID, records[2].detail);
  uint64_t id = 0;
  // NOT_LOGGED_IN here shows that a login failing on the app id never marked the client logged in.
  EXPECT_EQ(ZYN_REFUSAL_NOT_LOGGED_IN, alice.client->publish("room", "x", 1, PublishOptions(), id));
}

TEST_F(LoginTest, LogoutDisconnectsAndClosesTheLoginGate) {
  User& alice = LoggedIn("alice");
  ASSERT_EQ(0, alice.client->logout());
  ASSERT_TRUE(alice.handler.WaitForCount("onConnectionStateChange", 1));
  EXPECT_EQ(ZYN_CONNECTION_STATE_DISCONNECTED, alice.handler.Records()[0].code);
  uint64_t id = 0;
  EXPECT_EQ(ZYN_REFUSAL_NOT_LOGGED_IN, alice.client->subscribe("room", SubscribeOptions(), id));
  // Logout closes the login gate only until the next login, which is accepted again.
  EXPECT_EQ(0, alice.client->login("token"));
}

// Logout needs an initialized client only: before a login, after a failed
// one and twice in a row it is accepted and reports DISCONNECTED.
TEST_F(LoginTest, LogoutIsAcceptedLoggedInOrNot) {
  User& fresh = Fresh("fresh");
  EXPECT_EQ(ZYN_REFUSAL_NOT_INITIALIZED, fresh.client->logout());

  User& never = Initialized("never");
  EXPECT_EQ(0, never.client->logout());
  ASSERT_TRUE(never.handler.WaitForCount("onConnectionStateChange", 1));
  EXPECT_EQ(ZYN_CONNECTION_STATE_DISCONNECTED, never.handler.Records()[0].code);

  User& failed = Initialized("failed", "");
  ASSERT_EQ(0, failed.client->login("token"));
  ASSERT_TRUE(failed.handler.WaitForCount("onConnectionStateChange", 2));
  EXPECT_EQ(0, failed.client->logout());
  EXPECT_EQ(0, failed.client->logout());
  // Four state changes in all: CONNECTING and FAILED from the login, then one DISCONNECTED per
  // logout. Index 3 is the second logout's report.
  ASSERT_TRUE(failed.handler.WaitForCount("onConnectionStateChange", 4));
  EXPECT_EQ(ZYN_CONNECTION_STATE_DISCONNECTED, failed.handler.Named("onConnectionStateChange")[3].code);
  EXPECT_EQ(0, failed.client->login("token"));
}

// One way of making an already-initialized, logged-in client refuse a second initialize, with the
// code that refusal must return.
struct RefusedInitializeCase {
  const char* name;
  // Makes the client refuse the next initialize with the config it returns.
  ZynConfig (*refuse)(IZynClient* client, ZynConfig config);
  int expected;
};

const RefusedInitializeCase kRefusedInitializes[] = {
    {"EmptyUser",
     [](IZynClient*, ZynConfig config) {
       config.userId = "";
       return config;
     },
     ZYN_REFUSAL_INVALID_ARGUMENT},
    {"NoHandler",
     [](IZynClient*, ZynConfig config) {
       config.eventHandler = nullptr;
       return config;
     },
     ZYN_REFUSAL_INVALID_ARGUMENT},
    {"RefusalRule",
     [](IZynClient* client, ZynConfig config) {
       // The rule acts because the client is already initialized. It also stays in force
       // afterwards, which the re-initialize at the end of the test must get past.
       EXPECT_EQ(0, client->setParameters(R"({"sim.refuse": {"initialize": -9}})"));
       return config;
     },
     -9},
};

class RefusedInitializeTest : public SdkTest, public ::testing::WithParamInterface<RefusedInitializeCase> {};

// A refused initialize of a logged-in client leaves no trace of its user:
// every later call is refused as on a client never initialized, the user is
// gone from its channels, and an accepted initialize starts afresh.
TEST_P(RefusedInitializeTest, LeavesTheClientUninitializedWithoutItsUser) {
  User& alice = LoggedIn("alice");
  Subscribe(alice, "room");
  User& bob = LoggedIn("bob");
  Subscribe(bob, "room");
  Settle(alice);

  // Alice is logged in and subscribed to room alongside bob, so a refusal that kept her user would
  // leave her visible in room.
  const ZynConfig refused = GetParam().refuse(alice.client, Config(alice));
  EXPECT_EQ(GetParam().expected, alice.client->initialize(refused));
  uint64_t id = 0;
  EXPECT_EQ(ZYN_REFUSAL_NOT_INITIALIZED, alice.client->login("token"));
  EXPECT_EQ(ZYN_REFUSAL_NOT_INITIALIZED, alice.client->publish("room", "x", 1, PublishOptions(), id));
  EXPECT_EQ(ZYN_REFUSAL_NOT_INITIALIZED, alice.client->logout());
  EXPECT_EQ(ZYN_REFUSAL_NOT_INITIALIZED, alice.client->setParameters("{}"));
  EXPECT_EQ(nullptr, alice.client->createStreamChannel("stream"));

  PresenceOptions options;
  // Bob's whoNow lists only bob's entry, which shows alice was taken out of room by the refused
  // initialize.
  ASSERT_EQ(0, bob.client->getPresence()->whoNow("room", ZYN_CHANNEL_TYPE_MESSAGE, options, id));
  ASSERT_TRUE(bob.handler.WaitForId(id));
  EXPECT_THAT(bob.handler.ById(id).list, ElementsAre("bob{}"));

  // The refusal rule on initialize is still set, but an uninitialized client does not consult
  // rules, so this initialize is accepted.
  ASSERT_EQ(0, alice.client->initialize(Config(alice)));
  EXPECT_EQ(0, alice.client->login("token"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, RefusedInitializeTest, ::testing::ValuesIn(kRefusedInitializes),
                         [](const ::testing::TestParamInfo<RefusedInitializeCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(LoginTest, SdkLogFileIsRecordedButNeverCreated) {
  // mkdtemp creates a fresh, empty directory. The final rmdir succeeds only while the directory is
  // still empty, so it also shows nothing else was written there.
  char dir[] = "/tmp/zyn_sdk_log_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string path = std::string(dir) + "/sdk.log";
  User& alice = Fresh("alice");
  ZynConfig config = Config(alice);
  config.logConfig.filePath = path.c_str();
  config.logConfig.fileSizeInKB = 1;
  config.logConfig.level = commons::LOG_LEVEL_API_CALL;
  ASSERT_EQ(0, alice.client->initialize(config));
  ASSERT_EQ(0, alice.client->login("secret-token"));
  ASSERT_TRUE(alice.handler.WaitForCount("onLoginResult", 1));
  Release(alice);
  // Even after a login at API-call log level and a release, no file exists at the configured path.
  EXPECT_NE(0, access(path.c_str(), F_OK));
  rmdir(dir);
}

// How far a client is brought before the refused call.
enum class Stage { kFresh, kInitialized, kLoggedIn };

// One refused call: the stage the client is brought to first, the call, and the code it must
// return.
struct RefusalCase {
  const char* name;
  Stage stage;
  int (*call)(IZynClient* client, uint64_t& requestId);
  int expected;
};

// Builds a presence state item; it is used below with a null key.
StateItem Item(const char* key, const char* value) {
  StateItem item;
  item.key = key;
  item.value = value;
  return item;
}

const RefusalCase kRefusals[] = {
    {"LoginBeforeInitialize", Stage::kFresh,
     [](IZynClient* c, uint64_t&) { return c->login("token"); }, ZYN_REFUSAL_NOT_INITIALIZED},
    {"ParametersBeforeInitialize", Stage::kFresh,
     [](IZynClient* c, uint64_t&) { return c->setParameters("{}"); }, ZYN_REFUSAL_NOT_INITIALIZED},
    {"PublishBeforeInitialize", Stage::kFresh,
     [](IZynClient* c, uint64_t& id) { return c->publish("room", "x", 1, PublishOptions(), id); },
     ZYN_REFUSAL_NOT_INITIALIZED},
    {"InitializeWithoutHandler", Stage::kFresh,
     [](IZynClient* c, uint64_t&) {
       ZynConfig config;
       config.appId = "app";
       config.userId = "alice";
       return c->initialize(config);
     },
     ZYN_REFUSAL_INVALID_ARGUMENT},
    {"InitializeWithoutUser", Stage::kFresh,
     [](IZynClient* c, uint64_t&) {
       // The handler is static so the pointer stays valid after the lambda returns. The handler is
       // present, so only the empty user is what gets refused.
       static RecordingHandler handler;
       ZynConfig config;
       config.appId = "app";
       config.userId = "";
       config.eventHandler = &handler;
       return c->initialize(config);
     },
     ZYN_REFUSAL_INVALID_ARGUMENT},
    {"PublishBeforeLogin", Stage::kInitialized,
     [](IZynClient* c, uint64_t& id) { return c->publish("room", "x", 1, PublishOptions(), id); },
     ZYN_REFUSAL_NOT_LOGGED_IN},
    {"UnsubscribeBeforeLogin", Stage::kInitialized,
     [](IZynClient* c, uint64_t&) { return c->unsubscribe("room"); }, ZYN_REFUSAL_NOT_LOGGED_IN},
    {"RenewTokenBeforeLogin", Stage::kInitialized,
     [](IZynClient* c, uint64_t&) { return c->renewToken("t"); }, ZYN_REFUSAL_NOT_LOGGED_IN},
    {"ChannelMetadataBeforeLogin", Stage::kInitialized,
     [](IZynClient* c, uint64_t& id) { return c->getStorage()->getChannelMetadata("room", ZYN_CHANNEL_TYPE_MESSAGE, id); },
     ZYN_REFUSAL_NOT_LOGGED_IN},
    {"WhoNowBeforeLogin", Stage::kInitialized,
     [](IZynClient* c, uint64_t& id) {
       return c->getPresence()->whoNow("room", ZYN_CHANNEL_TYPE_MESSAGE, PresenceOptions(), id);
     },
     ZYN_REFUSAL_NOT_LOGGED_IN},
    {"AcquireLockBeforeLogin", Stage::kInitialized,
     [](IZynClient* c, uint64_t& id) {
       return c->getLock()->acquireLock("room", ZYN_CHANNEL_TYPE_MESSAGE, "l", false, id);
     },
     ZYN_REFUSAL_NOT_LOGGED_IN},
    {"StreamJoinBeforeLogin", Stage::kInitialized,
     [](IZynClient* c, uint64_t& id) {
       // Creating the channel needs only an initialized client; join is what needs the login.
       // Channels left open here are discarded when the fixture releases the client.
       return c->createStreamChannel("stream")->join(JoinChannelOptions(), id);
     },
     ZYN_REFUSAL_NOT_LOGGED_IN},
    {"PublishToEmptyChannel", Stage::kLoggedIn,
     [](IZynClient* c, uint64_t& id) { return c->publish("", "x", 1, PublishOptions(), id); },
     ZYN_REFUSAL_INVALID_ARGUMENT},
    {"PublishNullPayloadWithLength", Stage::kLoggedIn,
     [](IZynClient* c, uint64_t& id) { return c->publish("room", nullptr, 3, PublishOptions(), id); },
     ZYN_REFUSAL_INVALID_ARGUMENT},
    {"SubscribeNullChannel", Stage::kLoggedIn,
     [](IZynClient* c, uint64_t& id) { return c->subscribe(nullptr, SubscribeOptions(), id); },
     ZYN_REFUSAL_INVALID_ARGUMENT},
    {"WhereNowEmptyUser", Stage::kLoggedIn,
     [](IZynClient* c, uint64_t& id) { return c->getPresence()->whereNow("", id); },
     ZYN_REFUSAL_INVALID_ARGUMENT},
    {"GetStateEmptyUser", Stage::kLoggedIn,
     [](IZynClient* c, uint64_t& id) {
       return c->getPresence()->getState("room", ZYN_CHANNEL_TYPE_MESSAGE, "", id);
     },
     ZYN_REFUSAL_INVALID_ARGUMENT},
    {"SetStateNullKey", Stage::kLoggedIn,
     [](IZynClient* c, uint64_t& id) {
       StateItem item = Item(nullptr, "v");
       return c->getPresence()->setState("room", ZYN_CHANNEL_TYPE_MESSAGE, &item, 1, id);
     },
     ZYN_REFUSAL_INVALID_ARGUMENT},
    {"SetLockEmptyName", Stage::kLoggedIn,
     [](IZynClient* c, uint64_t& id) {
       return c->getLock()->setLock("room", ZYN_CHANNEL_TYPE_MESSAGE, "", 10, id);
     },
     ZYN_REFUSAL_INVALID_ARGUMENT},
    {"RevokeLockEmptyOwner", Stage::kLoggedIn,
     [](IZynClient* c, uint64_t& id) {
       return c->getLock()->revokeLock("room", ZYN_CHANNEL_TYPE_MESSAGE, "l", "", id);
     },
     ZYN_REFUSAL_INVALID_ARGUMENT},
    {"GetLocksUnknownChannelType", Stage::kLoggedIn,
     [](IZynClient* c, uint64_t& id) {
       return c->getLock()->getLocks("room", static_cast<ZYN_CHANNEL_TYPE>(7), id);
     },
     ZYN_REFUSAL_INVALID_ARGUMENT},
    {"SetChannelMetadataWithoutData", Stage::kLoggedIn,
     [](IZynClient* c, uint64_t& id) {
       return c->getStorage()->setChannelMetadata("room", ZYN_CHANNEL_TYPE_MESSAGE, nullptr,
                                                  MetadataOptions(), "", id);
     },
     ZYN_REFUSAL_INVALID_ARGUMENT},
    {"UserMetadataEmptyUser", Stage::kLoggedIn,
     [](IZynClient* c, uint64_t& id) { return c->getStorage()->getUserMetadata("", id); },
     ZYN_REFUSAL_INVALID_ARGUMENT},
    {"MalformedParameters", Stage::kLoggedIn,
     [](IZynClient* c, uint64_t&) { return c->setParameters("{not json"); },
     ZYN_REFUSAL_INVALID_PARAMETERS},
    {"StreamLeaveBeforeJoin", Stage::kLoggedIn,
     [](IZynClient* c, uint64_t& id) { return c->createStreamChannel("stream")->leave(id); },
     ZYN_REFUSAL_NOT_JOINED},
    {"JoinTopicBeforeJoin", Stage::kLoggedIn,
     [](IZynClient* c, uint64_t& id) {
       return c->createStreamChannel("stream")->joinTopic("topic", JoinTopicOptions(), id);
     },
     ZYN_REFUSAL_NOT_JOINED},
    {"SubscribeTopicBeforeJoin", Stage::kLoggedIn,
     [](IZynClient* c, uint64_t& id) {
       return c->createStreamChannel("stream")->subscribeTopic("topic", TopicOptions(), id);
     },
     ZYN_REFUSAL_NOT_JOINED},
    {"StreamRenewTokenBeforeJoin", Stage::kLoggedIn,
     [](IZynClient* c, uint64_t&) { return c->createStreamChannel("stream")->renewToken("t"); },
     ZYN_REFUSAL_NOT_JOINED},
};

class RefusalTest : public SdkTest, public ::testing::WithParamInterface<RefusalCase> {};

// A refused call returns its code, leaves the request id alone and causes no
// callback: the next accepted call's result is the first thing reported.
TEST_P(RefusalTest, ReturnsTheCodeWithNoEffectAndNoCallback) {
  const RefusalCase& refusal = GetParam();
  User& alice = refusal.stage == Stage::kFresh ? Fresh("alice")
                : refusal.stage == Stage::kInitialized ? Initialized("alice")
                                                       : LoggedIn("alice");
  // 777 is a sentinel: a refused call must not write the id.
  uint64_t id = 777;
  EXPECT_EQ(refusal.expected, refusal.call(alice.client, id));
  EXPECT_EQ(777u, id);

  // The client is brought to logged in so that an accepted probe call can show what was reported
  // before it.
  if (refusal.stage == Stage::kFresh) {
    ASSERT_EQ(0, alice.client->initialize(Config(alice)));
  }
  if (refusal.stage != Stage::kLoggedIn) {
    ASSERT_EQ(0, alice.client->login("token"));
  }
  uint64_t probe = 0;
  ASSERT_EQ(0, alice.client->getLock()->getLocks("probe", ZYN_CHANNEL_TYPE_MESSAGE, probe));
  ASSERT_TRUE(alice.handler.WaitForId(probe));
  std::vector<std::string> names = alice.handler.Names();
  // Unless the client was already logged in, the only callbacks before the probe's result are the
  // three from the login above, so the refused call reported nothing.
  if (refusal.stage == Stage::kLoggedIn) {
    EXPECT_THAT(names, ElementsAre("onGetLocksResult"));
  } else {
    EXPECT_THAT(names, ElementsAre("onConnectionStateChange", "onLoginResult",
                                   "onConnectionStateChange", "onGetLocksResult"));
  }
}

INSTANTIATE_TEST_SUITE_P(Classes, RefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(LoginTest, StreamChannelNeedsAnInitializedClientAndAName) {
  User& fresh = Fresh("fresh");
  EXPECT_EQ(nullptr, fresh.client->createStreamChannel("stream"));
  User& alice = LoggedIn("alice");
  EXPECT_EQ(nullptr, alice.client->createStreamChannel(""));
  EXPECT_EQ(nullptr, alice.client->createStreamChannel(nullptr));
  // A named channel on a logged-in client is created and keeps its name; releasing it returns 0.
  IStreamChannel* channel = alice.client->createStreamChannel("stream");
  ASSERT_NE(nullptr, channel);
  EXPECT_STREQ("stream", channel->getChannelName());
  EXPECT_EQ(0, channel->release());
}

class RequestTest : public SdkTest {};

// Consecutive ids across two clients and four kinds of call show that a single counter serves the
// whole process.
TEST_F(RequestTest, IdsComeFromOneProcessWideCounter) {
  User& alice = LoggedIn("alice");
  User& bob = LoggedIn("bob");
  uint64_t ids[4] = {};
  ASSERT_EQ(0, alice.client->publish("room", "x", 1, PublishOptions(), ids[0]));
  ASSERT_EQ(0, bob.client->subscribe("room", SubscribeOptions(), ids[1]));
  ASSERT_EQ(0, alice.client->getPresence()->whereNow("bob", ids[2]));
  ASSERT_EQ(0, bob.client->getLock()->getLocks("room", ZYN_CHANNEL_TYPE_MESSAGE, ids[3]));
  EXPECT_GE(ids[0], 1u);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(ids[i - 1] + 1, ids[i]);
}

// Fifty calls of five kinds are compared with the ids reported, in record order. Records with
// request id 0 are left out, so events that carry no id do not break the comparison.
TEST_F(RequestTest, ResultsArriveInCallOrder) {
  User& alice = LoggedIn("alice");
  Subscribe(alice, "room");
  Settle(alice);
  std::vector<uint64_t> called;
  for (int round = 0; round < 10; ++round) {
    uint64_t id = 0;
    ASSERT_EQ(0, alice.client->publish("room", "x", 1, PublishOptions(), id));
    called.push_back(id);
    ASSERT_EQ(0, alice.client->getPresence()->whoNow("room", ZYN_CHANNEL_TYPE_MESSAGE,
                                                     PresenceOptions(), id));
    called.push_back(id);
    ASSERT_EQ(0, alice.client->getLock()->setLock("room", ZYN_CHANNEL_TYPE_MESSAGE,
                                                  std::to_string(round).c_str(), 5, id));
    called.push_back(id);
    ASSERT_EQ(0, alice.client->getStorage()->getUserMetadata("alice", id));
    called.push_back(id);
    // The same channel is subscribed on every round; a repeated subscribe is accepted and still
    // reports its result in order.
    ASSERT_EQ(0, alice.client->subscribe("other", SubscribeOptions(), id));
    called.push_back(id);
  }
  ASSERT_TRUE(alice.handler.WaitForId(called.back()));
  std::vector<uint64_t> reported;
  for (const Record& record : alice.handler.Records()) {
    if (record.requestId != 0) reported.push_back(record.requestId);
  }
  EXPECT_EQ(called, reported);
}

class ParametersTest : public SdkTest {};

TEST_F(ParametersTest, AcceptsJsonObjectsAndIgnoresOtherKeys) {
  User& alice = Initialized("alice");
  EXPECT_EQ(0, alice.client->setParameters("{}"));
  EXPECT_EQ(0, alice.client->setParameters(R"({"rtc.log_level": 3, "nested": {"a": [1, 2]}})"));
}

TEST_F(ParametersTest, RefusesMalformedParameters) {
  User& alice = Initialized("alice");
  // In order, the malformed texts are: no text, empty text, non-JSON text, two JSON values that
  // are not objects, refuse not given as an object, a non-integer refuse code, a non-integer
  // result code, a negative delay, a delay as a string, an unknown event, a non-string channel, a
  // non-boolean reset, and an unknown sim key.
  const char* const malformed[] = {
      nullptr,
      "",
      "not json",
      "[1, 2]",
      "42",
      R"({"sim.refuse": 3})",
      R"({"sim.refuse": {"publish": "x"}})",
      R"({"sim.result": {"publish": 1.5}})",
      R"({"sim.delay_ms": -1})",
      R"({"sim.delay_ms": "10"})",
      R"({"sim.emit": "somethingElse"})",
      R"({"sim.channel": 5})",
      R"({"sim.reset": 1})",
      R"({"sim.unknown": true})",
  };
  for (const char* text : malformed) {
    EXPECT_EQ(ZYN_REFUSAL_INVALID_PARAMETERS, alice.client->setParameters(text))
        << (text ? text : "(null)");
  }
}

// A malformed text changes nothing, not even its valid parts.
TEST_F(ParametersTest, MalformedTextAppliesNoneOfItsControls) {
  // The refuse part is valid and the emit part is not. The publish is still accepted, which shows
  // that the valid part was not applied either.
  User& alice = LoggedIn("alice");
  ASSERT_EQ(ZYN_REFUSAL_INVALID_PARAMETERS,
            alice.client->setParameters(R"({"sim.refuse": {"publish": -9}, "sim.emit": "x"})"));
  uint64_t id = 0;
  EXPECT_EQ(0, alice.client->publish("room", "x", 1, PublishOptions(), id));
}

// A rule for a call the stand-in does not have, or on which its control cannot
// act, would never act: the whole text is refused, and the rules in force stay
// as they were.
TEST_F(ParametersTest, RulesThatCouldNotActAreRefusedWholeAndChangeNoRule) {
  // The baseline is publish refused with -9 and subscribe reported as 5. After each case, both
  // must still hold.
  User& alice = LoggedIn("alice");
  ASSERT_EQ(0, alice.client->setParameters(
                   R"({"sim.refuse": {"publish": -9}, "sim.result": {"subscribe": 5}})"));
  const struct {
    const char* text;
    int code;
  } cases[] = {
      {R"({"sim.refuse": {"publsh": -3}})", ZYN_REFUSAL_INVALID_PARAMETERS},
      {R"({"sim.result": {"noSuchCall": 7}})", ZYN_REFUSAL_INVALID_PARAMETERS},
      {R"({"sim.refuse": {"Publish": -3}})", ZYN_REFUSAL_INVALID_PARAMETERS},
      {R"({"sim.result": {"": 7}})", ZYN_REFUSAL_INVALID_PARAMETERS},
      {R"({"sim.refuse": {"publish": 0, "publsh": -3}})", ZYN_REFUSAL_INVALID_PARAMETERS},
      {R"({"sim.result": {"subscribe": 0, "noSuchCall": 7}})", ZYN_REFUSAL_INVALID_PARAMETERS},
      {R"({"sim.refuse": {"publish": 0}, "sim.result": {"noSuchCall": 7}})",
       ZYN_REFUSAL_INVALID_PARAMETERS},
      {R"({"sim.refuse": {"publishes": -3}})", ZYN_REFUSAL_INVALID_PARAMETERS},
      {R"({"sim.result": {"publishes": 7}})", ZYN_REFUSAL_INVALID_PARAMETERS},
      // Names the control cannot act on.
      {R"({"sim.refuse": {"setParameters": -3}})", ZYN_REFUSAL_INVALID_PARAMETERS},
      {R"({"sim.result": {"setParameters": 7}})", ZYN_REFUSAL_INVALID_PARAMETERS},
      {R"({"sim.result": {"unsubscribe": 7}})", ZYN_REFUSAL_INVALID_PARAMETERS},
      {R"({"sim.result": {"logout": 0}})", ZYN_REFUSAL_INVALID_PARAMETERS},
      {R"({"sim.refuse": {"publish": 0}, "sim.result": {"renewToken": 7}})",
       ZYN_REFUSAL_INVALID_PARAMETERS},
      {R"({"sim.result": {"subscribe": 0, "createMetadata": 7}})", ZYN_REFUSAL_INVALID_PARAMETERS},
      {R"({"sim.refuse": {"whoNow": 0}, "sim.result": {"getLocks": 0}})", 0},
  };
  // Several refused texts also set publish or subscribe to 0. If any part were applied, the -9 or
  // the 5 checked below would be gone. The last case is accepted, but it names other calls, so the
  // baseline survives it too.
  for (const auto& c : cases) {
    EXPECT_EQ(c.code, alice.client->setParameters(c.text)) << c.text;
    uint64_t id = 0;
    EXPECT_EQ(-9, alice.client->publish("room", "x", 1, PublishOptions(), id)) << c.text;
    ASSERT_EQ(0, alice.client->subscribe("room", SubscribeOptions(), id)) << c.text;
    ASSERT_TRUE(alice.handler.WaitForId(id)) << c.text;
    EXPECT_EQ(5, alice.handler.ById(id).code) << c.text;
  }
}

// The calls named in the SDK call column of the README's uri table, and those
// that its Test controls let a result rule name: the calls of the rows
// answered on the result, of a row naming "X, then Y" the last-named.
struct ReadmeCalls {
  std::set<std::string> all;
  std::set<std::string> onResult;
};

// Collects each backtick-quoted name; an unmatched final backtick is ignored. For example,
// "`join`, then `joinTopic`" gives {join, joinTopic}.
std::set<std::string> QuotedNames(const std::string& text) {
  std::set<std::string> names;
  size_t open = text.find('`');
  while (open != std::string::npos) {
    const size_t close = text.find('`', open + 1);
    if (close == std::string::npos) break;
    names.insert(text.substr(open + 1, close - open - 1));
    open = text.find('`', close + 1);
  }
  return names;
}

// Reads only rows under the "### Every uri" heading; the next "### " heading ends the table. Cells
// are split on '|' after dropping the leading one, then trimmed of spaces. Cell 5 is the SDK call
// and cell 3 the answer. The header and separator rows hold no backticks and so add nothing. A row
// whose answer starts with "result" adds its names to onResult, keeping only those after ", then "
// when that text is present.
ReadmeCalls ReadReadmeCalls() {
  std::ifstream in(ZYN2_README);
  ReadmeCalls calls;
  bool in_table = false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("### ", 0) == 0) in_table = line == "### Every uri";
    if (!in_table || line.empty() || line[0] != '|') continue;
    // | uri | operation | request message | answer | answer message | SDK call |
    std::vector<std::string> cells;
    std::istringstream row(line.substr(1));
    for (std::string cell; std::getline(row, cell, '|');) {
      const size_t first = cell.find_first_not_of(' ');
      const size_t last = cell.find_last_not_of(' ');
      cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    }
    if (cells.size() < 6) continue;
    const std::string& call = cells[5];
    const std::set<std::string> named = QuotedNames(call);
    calls.all.insert(named.begin(), named.end());
    if (cells[3].rfind("result", 0) != 0) continue;
    const size_t then = call.find(", then ");
    const std::set<std::string> last =
        then == std::string::npos ? named : QuotedNames(call.substr(then));
    calls.onResult.insert(last.begin(), last.end());
  }
  return calls;
}

// Compares the two sets both ways, so a name missing on either side is reported with the side that
// has it.
void ExpectSameCalls(const std::set<std::string>& readme, const std::set<std::string>& standin,
                     const std::string& what) {
  for (const std::string& name : readme) {
    EXPECT_EQ(1u, standin.count(name)) << name << ": the README says " << what << ", the stand-in not";
  }
  for (const std::string& name : standin) {
    EXPECT_EQ(1u, readme.count(name)) << name << ": the stand-in says " << what << ", the README not";
  }
}

TEST_F(ParametersTest, RulesNameTheCallsOfTheReadmeUriTableThatTheirControlCanActOn) {
  const ReadmeCalls readme = ReadReadmeCalls();
  // A missing README would give an empty set; this assertion keeps the comparisons below from
  // passing on it vacuously.
  ASSERT_FALSE(readme.all.empty()) << "no SDK call in the uri table of " << ZYN2_README;
  std::set<std::string> known;
  std::set<std::string> refusable;
  std::set<std::string> reportsResult;
  for (const standin::SimCall& call : standin::kCalls) {
    known.insert(call.name);
    if (call.refusable) refusable.insert(call.name);
    if (call.reportsResult) reportsResult.insert(call.name);
  }
  ExpectSameCalls(readme.all, known, "a call of the uri table");
  // Every call but setParameters, as the Test controls say.
  std::set<std::string> readmeRefusable = readme.all;
  readmeRefusable.erase("setParameters");
  ExpectSameCalls(readmeRefusable, refusable, "sim.refuse takes it");
  ExpectSameCalls(readme.onResult, reportsResult, "sim.result takes it");

  User& alice = Initialized("alice");
  for (const standin::SimCall& call : standin::kCalls) {
    const struct {
      const char* control;
      bool takes;
    } controls[] = {{"sim.refuse", call.refusable}, {"sim.result", call.reportsResult}};
    for (const auto& control : controls) {
      // Builds, for example, {"sim.result": {"publish": 0}}. A code of 0 names no refusal or
      // result, so these texts change no behaviour. They only test which names each control
      // accepts.
      const std::string rule =
          std::string(R"({")") + control.control + R"(": {")" + call.name + R"(": 0}})";
      EXPECT_EQ(control.takes ? 0 : ZYN_REFUSAL_INVALID_PARAMETERS,
                alice.client->setParameters(rule.c_str()))
          << rule;
    }
  }
}

struct SimCase {
  const char* method;
  int (*call)(IZynClient* client, uint64_t& requestId);
  const char* callback;
};

const SimCase kSimCases[] = {
    {"publish",
     [](IZynClient* c, uint64_t& id) { return c->publish("room", "x", 1, PublishOptions(), id); },
     "onPublishResult"},
    {"subscribe",
     [](IZynClient* c, uint64_t& id) { return c->subscribe("room", SubscribeOptions(), id); },
     "onSubscribeResult"},
    {"join",
     [](IZynClient* c, uint64_t& id) {
       return c->createStreamChannel("stream")->join(JoinChannelOptions(), id);
     },
     "onJoinResult"},
    {"joinTopic",
     [](IZynClient* c, uint64_t& id) {
       // The topic can be joined only on a joined channel; a refusal of the join is passed on as
       // the case's result.
       IStreamChannel* channel = c->createStreamChannel("stream");
       uint64_t joined = 0;
       if (int refusal = channel->join(JoinChannelOptions(), joined)) return refusal;
       return channel->joinTopic("topic", JoinTopicOptions(), id);
     },
     "onJoinTopicResult"},
    {"setChannelMetadata",
     [](IZynClient* c, uint64_t& id) {
       // The metadata object belongs to the caller and is released after the call, whatever the
       // call returned.
       IMetadata* data = c->getStorage()->createMetadata();
       int result = c->getStorage()->setChannelMetadata("room", ZYN_CHANNEL_TYPE_MESSAGE, data,
                                                       MetadataOptions(), "", id);
       data->release();
       return result;
     },
     "onSetChannelMetadataResult"},
    {"whoNow",
     [](IZynClient* c, uint64_t& id) {
       return c->getPresence()->whoNow("room", ZYN_CHANNEL_TYPE_MESSAGE, PresenceOptions(), id);
     },
     "onWhoNowResult"},
    {"acquireLock",
     [](IZynClient* c, uint64_t& id) {
       return c->getLock()->acquireLock("room", ZYN_CHANNEL_TYPE_MESSAGE, "l", false, id);
     },
     "onAcquireLockResult"},
};

class SimControlTest : public SdkTest, public ::testing::WithParamInterface<SimCase> {
 protected:
  // Builds {"<control>": {"<method>": <code>}} for the case's method.
  std::string Rule(const char* control, int code) {
    return std::string(R"({")") + control + R"(": {")" + GetParam().method + R"(": )" +
           std::to_string(code) + "}}";
  }
};

TEST_P(SimControlTest, RefuseMakesTheMethodReturnTheCodeUntilRemoved) {
  User& alice = LoggedIn("alice");
  ASSERT_EQ(0, alice.client->setParameters(Rule("sim.refuse", -42).c_str()));
  uint64_t id = 777;
  EXPECT_EQ(-42, GetParam().call(alice.client, id));
  EXPECT_EQ(777u, id);
  // Setting the code to 0 removes the refusal; the next call is accepted and reports through its
  // usual callback.
  ASSERT_EQ(0, alice.client->setParameters(Rule("sim.refuse", 0).c_str()));
  ASSERT_EQ(0, GetParam().call(alice.client, id));
  ASSERT_TRUE(alice.handler.WaitForId(id));
  EXPECT_EQ(GetParam().callback, alice.handler.ById(id).name);
}

TEST_P(SimControlTest, ResultMakesTheCallbackReportTheCode) {
  User& alice = LoggedIn("alice");
  ASSERT_EQ(0, alice.client->setParameters(Rule("sim.result", 6).c_str()));
  uint64_t id = 0;
  ASSERT_EQ(0, GetParam().call(alice.client, id));
  ASSERT_TRUE(alice.handler.WaitForId(id));
  const Record result = alice.handler.ById(id);
  EXPECT_EQ(GetParam().callback, result.name);
  EXPECT_EQ(6, result.code);
}

INSTANTIATE_TEST_SUITE_P(Methods, SimControlTest, ::testing::ValuesIn(kSimCases),
                         [](const ::testing::TestParamInfo<SimCase>& info) {
                           return std::string(info.param.method);
                         });

// With the subscribe result replaced, alice never joins room. Her publish therefore produces no
// onMessageEvent, and only the two results are recorded.
TEST_F(ParametersTest, ResultRuleLeavesTheCallWithoutEffect) {
  User& alice = LoggedIn("alice");
  ASSERT_EQ(0, alice.client->setParameters(R"({"sim.result": {"subscribe": 5}})"));
  uint64_t id = 0;
  ASSERT_EQ(0, alice.client->subscribe("room", SubscribeOptions(), id));
  ASSERT_EQ(0, alice.client->publish("room", "x", 1, PublishOptions(), id));
  ASSERT_TRUE(alice.handler.WaitForId(id));
  EXPECT_THAT(alice.handler.Names(), ElementsAre("onSubscribeResult", "onPublishResult"));
}

// The code is passed to onLoginResult as-is; the test expects 3 to read as INVALID_TOKEN. The
// client also stays logged out.
TEST_F(ParametersTest, LoginResultRuleReportsOnlyTheCode) {
  User& alice = Initialized("alice");
  ASSERT_EQ(0, alice.client->setParameters(R"({"sim.result": {"login": 3}})"));
  ASSERT_EQ(0, alice.client->login("token"));
  ASSERT_TRUE(alice.handler.WaitForCount("onLoginResult", 1));
  EXPECT_EQ(ZYN_LOGIN_ERROR_INVALID_TOKEN, alice.handler.Records()[0].code);
  uint64_t id = 0;
  EXPECT_EQ(ZYN_REFUSAL_NOT_LOGGED_IN, alice.client->publish("room", "x", 1, PublishOptions(), id));
}

// The first result is held for 300 ms and the second is queued with no delay. The second may not
// overtake, so it arrives only after the first, at least 300 ms after the start.
TEST_F(ParametersTest, DelayHoldsCallbacksBackWithoutReordering) {
  User& alice = LoggedIn("alice");
  ASSERT_EQ(0, alice.client->setParameters(R"({"sim.delay_ms": 300})"));
  const auto start = std::chrono::steady_clock::now();
  uint64_t late = 0;
  ASSERT_EQ(0, alice.client->publish("room", "x", 1, PublishOptions(), late));
  ASSERT_EQ(0, alice.client->setParameters(R"({"sim.delay_ms": 0})"));
  uint64_t prompt = 0;
  ASSERT_EQ(0, alice.client->publish("room", "x", 1, PublishOptions(), prompt));
  ASSERT_TRUE(alice.handler.WaitForId(prompt));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  std::vector<Record> records = alice.handler.Records();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(late, records[0].requestId);
  EXPECT_EQ(prompt, records[1].requestId);
}

struct EmitCase {
  const char* parameters;
  const char* callback;
  const char* channel;  // null: the event names no channel
  int64_t state;
  int64_t reason;
};

class EmitTest : public SdkTest, public ::testing::WithParamInterface<EmitCase> {};

// The whereNow probe's result follows the event on the same thread. Exactly two records therefore
// means the event was raised once and nothing else was reported.
TEST_P(EmitTest, RaisesTheEventOnce) {
  const EmitCase& emit = GetParam();
  User& alice = LoggedIn("alice");
  ASSERT_EQ(0, alice.client->setParameters(emit.parameters));
  uint64_t probe = 0;
  ASSERT_EQ(0, alice.client->getPresence()->whereNow("alice", probe));
  ASSERT_TRUE(alice.handler.WaitForId(probe));
  std::vector<Record> records = alice.handler.Records();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(emit.callback, records[0].name);
  EXPECT_EQ(emit.channel == nullptr, records[0].nullChannel);
  EXPECT_EQ(emit.channel ? emit.channel : "", records[0].channel);
  EXPECT_EQ(emit.state, records[0].code);
  EXPECT_EQ(emit.reason, records[0].detail);
}

INSTANTIATE_TEST_SUITE_P(
    Events, EmitTest,
    ::testing::Values(
        EmitCase{R"({"sim.emit": "tokenPrivilegeWillExpire"})", "onTokenPrivilegeWillExpire",
                 nullptr, 0, 0},
        EmitCase{R"({"sim.emit": "tokenPrivilegeWillExpire", "sim.channel": "stream"})",
                 "onTokenPrivilegeWillExpire", "stream", 0, 0},
        EmitCase{R"({"sim.emit": "connectionStateChange"})", "onConnectionStateChange", nullptr,
                 ZYN_CONNECTION_STATE_RECONNECTING, ZYN_CONNECTION_CHANGED_INTERRUPTED},
        EmitCase{R"({"sim.emit": "connectionStateChange", "sim.channel": "room"})",
                 "onConnectionStateChange", "room", ZYN_CONNECTION_STATE_RECONNECTING,
                 ZYN_CONNECTION_CHANGED_INTERRUPTED}));

// After the reset, the lock set beforehand is gone, so getLocks lists nothing.
TEST_F(ParametersTest, ResetForgetsTheServiceState) {
  User& alice = LoggedIn("alice");
  uint64_t id = 0;
  ASSERT_EQ(0, alice.client->getLock()->setLock("room", ZYN_CHANNEL_TYPE_MESSAGE, "l", 5, id));
  ASSERT_EQ(0, alice.client->setParameters(R"({"sim.reset": true})"));
  ASSERT_EQ(0, alice.client->getLock()->getLocks("room", ZYN_CHANNEL_TYPE_MESSAGE, id));
  ASSERT_TRUE(alice.handler.WaitForId(id));
  EXPECT_TRUE(alice.handler.ById(id).list.empty());
}

class MessageChannelTest : public SdkTest {};

TEST_F(MessageChannelTest, PublishReachesEverySubscriberItselfIncluded) {
  User& alice = LoggedIn("alice");
  User& bob = LoggedIn("bob");
  Subscribe(alice, "room");
  Subscribe(bob, "room");
  Settle(alice);
  Settle(bob);
  // Eight bytes with an embedded NUL show that the payload is copied by length, not up to the
  // first zero.
  const std::string payload("hi\0there", 8);
  PublishOptions options;
  options.type = ZYN_MESSAGE_TYPE_STRING;
  uint64_t id = 0;
  ASSERT_EQ(0, alice.client->publish("room", payload.data(), payload.size(), options, id));
  ASSERT_TRUE(alice.handler.WaitForCount("onMessageEvent", 1));
  ASSERT_TRUE(bob.handler.WaitForCount("onMessageEvent", 1));
  EXPECT_THAT(alice.handler.Names(), ElementsAre("onPublishResult", "onMessageEvent"));
  EXPECT_EQ(id, alice.handler.Records()[0].requestId);
  for (User* user : {&alice, &bob}) {
    const Record message = user->handler.Named("onMessageEvent")[0];
    EXPECT_EQ("room", message.channel);
    // For message records, detail holds the channel type and code holds the message type.
    EXPECT_EQ(ZYN_CHANNEL_TYPE_MESSAGE, message.detail);
    EXPECT_EQ(ZYN_MESSAGE_TYPE_STRING, message.code);
    EXPECT_EQ(payload, message.text);
    EXPECT_EQ("alice", message.user);
  }
}

// Deliveries are queued before the next call of the receiver, so its result
// shows that nothing else arrived.
TEST_F(MessageChannelTest, OnlySubscribersWithMessagesReceive) {
  User& alice = LoggedIn("alice");
  User& bob = LoggedIn("bob");
  User& carol = LoggedIn("carol");
  SubscribeOptions silent;
  silent.withMessage = false;
  // Bob subscribes without messages, and carol subscribes and then leaves. Neither may receive the
  // publish.
  Subscribe(bob, "room", silent);
  Subscribe(carol, "room");
  ASSERT_EQ(0, carol.client->unsubscribe("room"));
  uint64_t id = 0;
  // An empty payload with length 0 is accepted.
  ASSERT_EQ(0, alice.client->publish("room", "", 0, PublishOptions(), id));
  ASSERT_TRUE(alice.handler.WaitForId(id));
  for (User* user : {&alice, &bob, &carol}) {
    uint64_t probe = 0;
    ASSERT_EQ(0, user->client->getPresence()->whereNow("alice", probe));
    ASSERT_TRUE(user->handler.WaitForId(probe));
    EXPECT_TRUE(user->handler.Named("onMessageEvent").empty()) << user->id;
  }
}

class ReleaseTest : public SdkTest {};

TEST_F(ReleaseTest, ReleaseAndLogoutWithCallbacksPending) {
  User& alice = LoggedIn("alice");
  Subscribe(alice, "room");
  Settle(alice);
  // A delay of ten minutes keeps every publish result queued when logout and release run.
  ASSERT_EQ(0, alice.client->setParameters(R"({"sim.delay_ms": 600000})"));
  for (int i = 0; i < 20; ++i) {
    uint64_t id = 0;
    ASSERT_EQ(0, alice.client->publish("room", "x", 1, PublishOptions(), id));
  }
  IStreamChannel* unreleased = alice.client->createStreamChannel("stream");
  ASSERT_NE(nullptr, unreleased);
  IMetadata* data = alice.client->getStorage()->createMetadata();
  ASSERT_EQ(0, alice.client->logout());
  // Release stops the thread with all results still pending, and drops them, so the handler
  // records nothing. The stream channel left open is discarded by the release. The metadata object
  // stays valid after its client is gone.
  Release(alice);
  data->release();
  EXPECT_TRUE(alice.handler.Records().empty());
}

TEST_F(ReleaseTest, ReleaseIsRefusedInsideTheClientsOwnCallback) {
  User& alice = Initialized("alice");
  // The starting value 1 tells apart a hook that never ran from one whose release returned 0.
  std::atomic<int> result{1};
  alice.handler.SetHook([&](const Record& record) {
    if (record.name == "onLoginResult") result = alice.client->release();
  });
  ASSERT_EQ(0, alice.client->login("token"));
  // CONNECTED is posted after the login result, so once it is recorded the hook has finished.
  ASSERT_TRUE(alice.handler.WaitForCount("onConnectionStateChange", 2));
  EXPECT_EQ(ZYN_REFUSAL_IN_CALLBACK, result);
}

TEST_F(ReleaseTest, ReleasedUserLeavesItsChannels) {
  User& alice = LoggedIn("alice");
  User& bob = LoggedIn("bob");
  Subscribe(alice, "room");
  Subscribe(bob, "room");
  // Releasing bob takes him out of room, which alice sees as a remote-leave presence event naming
  // bob.
  Release(bob);
  ASSERT_TRUE(alice.handler.WaitFor([](const std::vector<Record>& records) {
    for (const Record& record : records) {
      if (record.name == "onPresenceEvent" &&
          record.code == ZYN_PRESENCE_EVENT_TYPE_REMOTE_LEAVE_CHANNEL && record.user == "bob") {
        return true;
      }
    }
    return false;
  }));
}

}  // namespace
}  // namespace sdk_test
}  // namespace zyn
}  // namespace orvex
