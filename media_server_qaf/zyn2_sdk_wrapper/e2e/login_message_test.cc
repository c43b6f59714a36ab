// Log-in, parameters and message channels end to end: the real server binary
// over the in-memory SDK stand-in, spoken to through the wire protocol.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "media_server_library/logging/log_test_util.h"
#include "media_server_qaf/zyn2_sdk_wrapper/e2e/in_process_server.h"
#include "media_server_qaf/zyn2_sdk_wrapper/e2e/server_process.h"
#include "media_server_qaf/zyn2_sdk_wrapper/e2e/test_client.h"
#include "zyn2.pb.h"

namespace orvex {
namespace zyn_wrapper {
namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 10s;
// The server's bound on a connection's unsent output, and a payload that
// makes each publish echo about a MiB.
constexpr size_t kOutputLimit = size_t{64} << 20;
constexpr size_t kPayload = size_t{1} << 20;

// Uri numbers as a client knows them.
constexpr int32_t kSubscribe = 0;
constexpr int32_t kUnsubscribe = 1;
constexpr int32_t kPublish = 2;
constexpr int32_t kMessageEvent = 3;
constexpr int32_t kJoinStream = 4;
constexpr int32_t kLogin = 100;
constexpr int32_t kLogout = 101;
constexpr int32_t kConnectionState = 102;
constexpr int32_t kSetParam = 103;
constexpr int32_t kRenewToken = 104;
constexpr int32_t kTokenExpire = 112;

class LoginMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ListeningServer started = StartOnFreePort({"--mode", "1"}, kWait);
    server_ = std::move(started.process);
    port_ = started.port;
    ASSERT_NE(port_, 0) << server_->Stderr();
    ASSERT_TRUE(client_.Connect("127.0.0.1", port_));
  }

  Header Call(int64_t seq_id, int32_t uri, const std::string& message = std::string()) {
    return session_.Call(seq_id, uri, message);
  }
  Header Call(int64_t seq_id, int32_t uri, const google::protobuf::Message& message) {
    return session_.Call(seq_id, uri, message);
  }
  Header TakeEvent(int32_t uri) { return session_.TakeEvent(uri); }
  Header Login(int64_t seq_id, const std::string& user, const std::string& app) {
    return session_.Login(seq_id, user, app);
  }
  void LoginOk(const std::string& user) { session_.LoginOk(user); }

  Header SetParams(int64_t seq_id, const std::string& params) {
    SetParamsReq req;
    req.set_params(params);
    return Call(seq_id, kSetParam, req);
  }

  static ConnectionStateChangeEvent State(const Header& h) {
    ConnectionStateChangeEvent e;
    EXPECT_EQ(h.uri(), kConnectionState);
    EXPECT_TRUE(e.ParseFromString(h.message()));
    return e;
  }

  static void ExpectState(const Header& h, int32_t state, int32_t reason) {
    ConnectionStateChangeEvent e = State(h);
    EXPECT_EQ(e.state(), state);
    EXPECT_EQ(e.reason(), reason);
    EXPECT_EQ(e.channel(), "");
  }

  uint16_t port_ = 0;
  std::unique_ptr<ServerProcess> server_;
  WireSession session_{[this] { return server_->Stderr(); }};
  TestClient& client_ = session_.client();
  std::vector<Header>& events_ = session_.events();
};

TEST_F(LoginMessageTest, LogInPublishReceiveUnsubscribeAndLogOut) {
  const Header login = Login(500, "alice", "app");
  EXPECT_EQ(login.errcode(), 0);
  EXPECT_TRUE(login.message().empty());
  ASSERT_EQ(events_.size(), 1u);  // before the answer
  ExpectState(TakeEvent(kConnectionState), 2, 0);
  ExpectState(TakeEvent(kConnectionState), 3, 10001);

  MessageSubReq sub;
  sub.set_channel("room");
  sub.set_message(true);
  const Header subscribed = Call(501, kSubscribe, sub);
  EXPECT_EQ(subscribed.errcode(), 0);
  EXPECT_TRUE(subscribed.message().empty());

  const std::string payload("\0bin\0\0ary\xff\0", 11);
  MessagePublishReq pub;
  pub.set_channel("room");
  pub.set_message(payload);
  const Header published = Call(502, kPublish, pub);
  EXPECT_EQ(published.errcode(), 0);
  EXPECT_TRUE(published.message().empty());
  MessageEvent received;
  ASSERT_TRUE(received.ParseFromString(TakeEvent(kMessageEvent).message()));
  EXPECT_EQ(received.channel(), "room");
  EXPECT_EQ(received.publisher(), "alice");
  EXPECT_EQ(received.type(), 0);
  EXPECT_EQ(received.message(), payload);
  EXPECT_EQ(received.sendts(), 0);

  // Answered at once: the next frame is the answer.
  MessageUnsubReq unsub;
  unsub.set_channel("room");
  ASSERT_TRUE(client_.SendRequest(503, kUnsubscribe, unsub.SerializeAsString()));
  auto unsubscribed = client_.ReadHeader(kWait);
  ASSERT_TRUE(unsubscribed.has_value());
  EXPECT_EQ(unsubscribed->seqid(), 503);
  EXPECT_EQ(unsubscribed->uri(), kUnsubscribe);
  EXPECT_EQ(unsubscribed->errcode(), 0);

  // No event any more: the SDK would report it right after the publish
  // result, so before the answer of the next SDK call.
  EXPECT_EQ(Call(504, kPublish, pub).errcode(), 0);
  sub.set_channel("elsewhere");
  EXPECT_EQ(Call(505, kSubscribe, sub).errcode(), 0);
  EXPECT_TRUE(events_.empty());

  const Header logged_out = Call(506, kLogout);
  EXPECT_EQ(logged_out.errcode(), 0);
  const Header refused = Call(507, kPublish, pub);
  EXPECT_EQ(refused.errcode(), 999);
  EXPECT_TRUE(refused.message().empty());

  EXPECT_TRUE(server_->WaitForLog("log in req alice app  0 0", kWait, 'D')) << server_->Stderr();
  EXPECT_THAT(server_->Stderr(), ::testing::Not(::testing::HasSubstr("SECRET")));
}

TEST_F(LoginMessageTest, EmptyAppIdGivesLoginErrorTwoAndAFailedState) {
  const Header login = Login(9, "bob", "");
  EXPECT_EQ(login.errcode(), 2);
  ASSERT_EQ(events_.size(), 1u);
  ExpectState(TakeEvent(kConnectionState), 2, 0);
  ExpectState(TakeEvent(kConnectionState), 5, 6);
  // The call was accepted, so the bridge lets requests through; the SDK
  // refuses them (not logged in, -2).
  MessagePublishReq pub;
  pub.set_channel("room");
  EXPECT_EQ(Call(10, kPublish, pub).errcode(), 2);
}

// A second login that the SDK cannot initialize (no user id) does not go on
// under the first user: it is refused, and so is every call until a login
// names a user again. The refusal is warned of with its code.
TEST_F(LoginMessageTest, LoginWithoutAUserKeepsNoEarlierUser) {
  LoginOk("alice");
  EXPECT_EQ(Login(2, "", "app").errcode(), 1);  // not initialized
  MessagePublishReq pub;
  pub.set_channel("room");
  pub.set_message("x");
  EXPECT_EQ(Call(3, kPublish, pub).errcode(), 1);
  EXPECT_TRUE(server_->WaitForLog("zyn client refused initialize of log in : -5", kWait, 'W'));

  EXPECT_EQ(Login(4, "bob", "app").errcode(), 0);
  EXPECT_EQ(Call(5, kPublish, pub).errcode(), 0);
}

// Parameters the SDK refuses at login are the operator's to see, not a
// reason to fail the login.
TEST_F(LoginMessageTest, ParametersRefusedAtLoginAreWarnedOfAndTheLoginGoesOn) {
  LoginReq req;
  req.set_appid("app");
  req.set_userid("dave");
  req.set_params("not json");
  EXPECT_EQ(Call(1, kLogin, req).errcode(), 0);
  EXPECT_TRUE(server_->WaitForLog("zyn client refused parameters of log in : -6", kWait, 'W'));
  MessageSubReq sub;
  sub.set_channel("room");
  EXPECT_EQ(Call(2, kSubscribe, sub).errcode(), 0);
}

TEST_F(LoginMessageTest, AnyMessageMakesALogout) {
  LoginOk("erin");
  EXPECT_EQ(Call(2, kLogout, std::string("\xff\xff not a message", 17)).errcode(), 0);
  MessageSubReq sub;
  sub.set_channel("room");
  EXPECT_EQ(Call(3, kSubscribe, sub).errcode(), 999);
}

// A result rule's code reaches the client as it is, a negative one included.
TEST_F(LoginMessageTest, ResultRuleCodeComesAsItIs) {
  LoginOk("gina");
  MessagePublishReq pub;
  pub.set_channel("room");
  pub.set_message("x");
  for (int code : {-7, 7}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(SetParams(2, R"({"sim.result":{"publish":)" + std::to_string(code) + "}}").errcode(), 0);
    EXPECT_EQ(Call(3, kPublish, pub).errcode(), code);
  }
}

TEST_F(LoginMessageTest, RefusalRuleMakesPublishComeBackAtOnceWithItsAbsoluteValue) {
  LoginOk("carol");
  // The lowest int has no absolute value in an int32; the largest stands in.
  const struct {
    int64_t refusal;
    int32_t err_code;
  } cases[] = {{-5, 5}, {7, 7}, {INT32_MIN, INT32_MAX}};
  int64_t seq_id = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal);
    const std::string rule = R"({"sim.refuse":{"publish":)" + std::to_string(c.refusal) + "}}";
    EXPECT_EQ(SetParams(seq_id++, rule).errcode(), 0);
    MessagePublishReq pub;
    pub.set_channel("room");
    pub.set_message("x");
    ASSERT_TRUE(client_.SendRequest(seq_id, kPublish, pub.SerializeAsString()));
    auto answer = client_.ReadHeader(kWait);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->seqid(), seq_id++);
    EXPECT_EQ(answer->uri(), kPublish);
    EXPECT_EQ(answer->errcode(), c.err_code);
    EXPECT_TRUE(answer->message().empty());
  }
}

// A rule naming a call the stand-in does not have gets 6, and the text's
// other rules are not applied either: the rule set in force stays.
TEST_F(LoginMessageTest, RuleForAnUnknownCallIsRefusedAndTheRulesStay) {
  LoginOk("frank");
  EXPECT_EQ(SetParams(2, R"({"sim.refuse":{"publish":-3}})").errcode(), 0);
  EXPECT_EQ(SetParams(3, R"({"sim.refuse":{"publish":0,"publsh":-4}})").errcode(), 6);
  EXPECT_EQ(SetParams(4, R"({"sim.result":{"noSuchCall":7}})").errcode(), 6);
  MessagePublishReq pub;
  pub.set_channel("room");
  pub.set_message("x");
  EXPECT_EQ(Call(5, kPublish, pub).errcode(), 3);
}

TEST_F(LoginMessageTest, EmittedEventsReachTheClient) {
  LoginOk("dave");
  EXPECT_EQ(SetParams(2, R"({"sim.emit":"tokenPrivilegeWillExpire","sim.channel":"room"})").errcode(), 0);
  TokenPrivilegeExpire expire;
  ASSERT_TRUE(expire.ParseFromString(TakeEvent(kTokenExpire).message()));
  EXPECT_EQ(expire.channel(), "room");

  EXPECT_EQ(SetParams(3, R"({"sim.emit":"connectionStateChange"})").errcode(), 0);
  ExpectState(TakeEvent(kConnectionState), 4, 2);

  // Malformed parameters: the SDK's refusal (-6) comes back at once.
  EXPECT_EQ(SetParams(4, "").errcode(), 6);
}

TEST_F(LoginMessageTest, RenewTokenOfTheClientOrOfAChannelNeverJoined) {
  LoginOk("erin");
  RenewTokenReq renew;
  renew.set_token("fresh");
  const Header own = Call(2, kRenewToken, renew);
  EXPECT_EQ(own.errcode(), 0);
  EXPECT_TRUE(own.message().empty());
  renew.set_channel("never-joined");
  EXPECT_EQ(Call(3, kRenewToken, renew).errcode(), 998);
  EXPECT_TRUE(server_->WaitForLog("channel not found when renew token", kWait, 'E'));
}

// A subscriber that publishes and never reads: its unsent answers and
// events pass the output limit, the server closes it as on a failed socket
// without growing past the limit, and serves the next client.
TEST_F(LoginMessageTest, ClientThatNeverReadsIsClosedAndTheNextIsServed) {
  LoginOk("hoarder");
  MessageSubReq sub;
  sub.set_channel("flood");
  sub.set_message(true);
  ASSERT_EQ(Call(2, kSubscribe, sub).errcode(), 0);
  MessagePublishReq pub;
  pub.set_channel("flood");
  pub.set_message(std::string(kPayload, '\0'));
  const std::string frame = EncodeCommonReq(MakeRequest(3, kPublish, pub.SerializeAsString()).SerializeAsString());
  // Three times the limit in echoes, were the client not cut off; once it
  // is, a send fails.
  client_.SetSendTimeout(kWait);
  bool send_failed = false;
  for (size_t sent = 0; sent < 3 * kOutputLimit && !send_failed; sent += kPayload) {
    send_failed = !client_.SendRaw(frame);
  }
  EXPECT_TRUE(send_failed);
  EXPECT_TRUE(client_.WaitClosed(kWait));
  EXPECT_TRUE(server_->WaitForLog("passed the output limit", kWait, 'E')) << server_->Stderr();
  EXPECT_TRUE(server_->WaitForLog("connection close, destroy orvex zyn client", kWait, 'I'));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // Under the sanitizers the allocator keeps freed memory, so the resident
  // size says nothing there.
  const std::optional<size_t> peak = server_->PeakResidentBytes();
  ASSERT_TRUE(peak.has_value());
  EXPECT_LT(*peak, kOutputLimit + 48 * kPayload);
#endif

  ASSERT_TRUE(client_.Connect("127.0.0.1", port_));
  events_.clear();
  LoginOk("next");
  pub.set_message("small");
  EXPECT_EQ(Call(2, kPublish, pub).errcode(), 0);
}

// A subscriber that reads every echo passes far more than the limit through
// its connection and is never cut off.
TEST_F(LoginMessageTest, ClientThatReadsIsNeverCutOff) {
  LoginOk("reader");
  MessageSubReq sub;
  sub.set_channel("stream");
  sub.set_message(true);
  ASSERT_EQ(Call(2, kSubscribe, sub).errcode(), 0);
  MessagePublishReq pub;
  pub.set_channel("stream");
  pub.set_message(std::string(kPayload, '\0'));
  int64_t seq_id = 3;
  for (size_t echoed = 0; echoed < kOutputLimit + 16 * kPayload; echoed += kPayload) {
    ASSERT_EQ(Call(seq_id++, kPublish, pub).errcode(), 0);
    MessageEvent echo;
    ASSERT_TRUE(echo.ParseFromString(TakeEvent(kMessageEvent).message()));
    ASSERT_EQ(echo.message().size(), kPayload);
  }
  EXPECT_FALSE(server_->HasLog("passed the output limit"));
}

// The server's log holds every byte of a text: a payload with a zero byte in
// the DEBUG line of its message event, and the last newline of a channel name.
TEST_F(LoginMessageTest, LogLinesHoldEveryByteOfTheirTexts) {
  LoginOk("alice");
  MessageSubReq sub;
  sub.set_channel("room");
  sub.set_message(true);
  EXPECT_EQ(Call(2, kSubscribe, sub).errcode(), 0);
  const std::string payload("abA\0TAIL", 8);
  MessagePublishReq pub;
  pub.set_channel("room");
  pub.set_message(payload);
  EXPECT_EQ(Call(3, kPublish, pub).errcode(), 0);
  const Header event = TakeEvent(kMessageEvent);
  MessageEvent received;
  ASSERT_TRUE(received.ParseFromString(event.message()));
  EXPECT_EQ(received.message(), payload);
  StreamJoinReq join;
  join.set_channel("endsnl\n");
  EXPECT_EQ(Call(4, kJoinStream, join).errcode(), 0);

  // Once the server has ended, every line it wrote is on its standard error.
  server_->Signal(SIGTERM);
  ASSERT_TRUE(server_->WaitExit(kWait).has_value());
  const std::string written = server_->Stderr();
  const std::string head = "] on response seqid : 0, uri: 3, errorCode: 0, ack : " + std::to_string(event.ack() ? 1 : 0) +
                           ", msg : ";
  std::vector<std::string> logged;
  for (size_t at = written.find(head); at != std::string::npos; at = written.find(head, at + 1)) {
    const size_t start = at + head.size();
    const size_t end = written.find('\n', start);
    ASSERT_NE(end, std::string::npos) << written;
    const std::optional<std::string> decoded = logging::testing::Decoded(written.substr(start, end - start));
    ASSERT_TRUE(decoded.has_value()) << written.substr(start, end - start);
    logged.push_back(*decoded);
  }
  EXPECT_THAT(logged, ::testing::ElementsAre(event.SerializeAsString())) << written;
  EXPECT_THAT(written, ::testing::HasSubstr("] join stream channel endsnl\\n\n"));
}

}  // namespace
}  // namespace e2e
}  // namespace zyn_wrapper
}  // namespace orvex
