// Log-in, log-out, token renewal and SDK parameters of the bridge object,
// against the SDK double: the exact arguments of every SDK call and the
// answers the client gets.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "media_server_library/logging/log_capture.h"
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn-test-support.h"
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn.h"
#include "media_server_qaf/zyn2_sdk_wrapper/protocol.h"

namespace orvex {
namespace zyn_wrapper {
namespace {

using namespace zyn_test::names;

// A null pointer becomes nullopt, so the tests tell null apart from an empty text. ConfigFromLogin
// is expected to give empty texts, never null.
std::optional<std::string> Text(const char* s) { return s == nullptr ? std::nullopt : std::optional<std::string>(s); }

// What initialize() saw, copied during the call (its texts live no longer).
struct SeenConfig {
  // Each text is copied while initialize() runs, because the config points into the login request
  // and dies with it.
  std::optional<std::string> appId, userId;
  uint32_t areaCode = 0, presenceTimeout = 0;
  void* context = nullptr;
  bool useStringUserId = false;
  zyn::IZynEventHandler* eventHandler = nullptr;
  std::optional<std::string> filePath;
  uint32_t fileSizeInKB = 0;
  int32_t level = 0;
  int32_t proxyType = 0;
  std::optional<std::string> server;
  uint16_t port = 0;
  std::optional<std::string> account, password;
  int32_t encryptionMode = 0;
  std::optional<std::string> encryptionKey;
  // Sized for a 32-byte salt: the cases expect 32 bytes to be copied whole and 33 bytes not at
  // all.
  std::array<uint8_t, 32> salt{};

  explicit SeenConfig(const zyn::ZynConfig& c)
      : appId(Text(c.appId)), userId(Text(c.userId)), areaCode(c.areaCode), presenceTimeout(c.presenceTimeout),
        context(c.context), useStringUserId(c.useStringUserId), eventHandler(c.eventHandler),
        filePath(Text(c.logConfig.filePath)), fileSizeInKB(c.logConfig.fileSizeInKB), level(c.logConfig.level),
        proxyType(c.proxyConfig.proxyType), server(Text(c.proxyConfig.server)), port(c.proxyConfig.port),
        account(Text(c.proxyConfig.account)), password(Text(c.proxyConfig.password)),
        encryptionMode(c.encryptionConfig.encryptionMode), encryptionKey(Text(c.encryptionConfig.encryptionKey)) {
    // The whole salt array of the config is copied, bytes the request did not fill included. A
    // short salt therefore compares with zeros in the rest.
    std::copy(std::begin(c.encryptionConfig.encryptionSalt), std::end(c.encryptionConfig.encryptionSalt),
              salt.begin());
  }

  // Every field compared by operator== has to be listed here. A field left out would never make
  // two configs differ.
  auto Tie() const {
    return std::tie(appId, userId, areaCode, presenceTimeout, context, useStringUserId, eventHandler, filePath,
                    fileSizeInKB, level, proxyType, server, port, account, password, encryptionMode, encryptionKey,
                    salt);
  }
  bool operator==(const SeenConfig& o) const { return Tie() == o.Tie(); }
};

// Called by gtest to print a SeenConfig when an EXPECT_EQ fails. Null prints as null and an empty
// text as "", so the two cannot be mixed up.
void PrintTo(const SeenConfig& c, std::ostream* os) {
  auto text = [](const std::optional<std::string>& s) { return s ? "\"" + *s + "\"" : std::string("null"); };
  *os << "{appId " << text(c.appId) << ", userId " << text(c.userId) << ", areaCode " << c.areaCode
      << ", presenceTimeout " << c.presenceTimeout << ", context " << c.context << ", useStringUserId "
      << c.useStringUserId << ", eventHandler " << c.eventHandler << ", filePath " << text(c.filePath)
      << ", fileSizeInKB " << c.fileSizeInKB << ", level " << c.level << ", proxyType " << c.proxyType
      << ", server " << text(c.server) << ", port " << c.port << ", account " << text(c.account) << ", password "
      << text(c.password) << ", encryptionMode " << c.encryptionMode << ", encryptionKey " << text(c.encryptionKey)
      << ", salt";
  for (uint8_t b : c.salt) *os << ' ' << static_cast<int>(b);
  *os << '}';
}

// These tests start logged out, because each one drives the login itself.
class LoginTest : public zyn_test::BridgeTest {
 protected:
  // Logged out: the login is what these tests drive.
  LoginTest() : BridgeTest(false) {}

  // Sends the login request and returns the configuration the SDK was given.
  SeenConfig LoginWith(const LoginReq& req, int64_t seq_id = 1) {
    std::optional<SeenConfig> seen;
    // Captures the config during the call, since its texts are gone once initialize() returns.
    EXPECT_CALL(client(), initialize(_)).WillOnce(Invoke([&](const zyn::ZynConfig& c) {
      seen.emplace(c);
      return 0;
    }));
    EXPECT_EQ(bridge().ReceivePacket(Request(seq_id, UriLogin, req.SerializeAsString())), 0);
    ::testing::Mock::VerifyAndClearExpectations(&client());
    EXPECT_TRUE(seen.has_value());
    // If initialize() was never called, a default config is returned so that the comparison fails
    // instead of the test crashing.
    return seen ? *seen : SeenConfig(zyn::ZynConfig());
  }

  // The configuration of a login request whose every field is left out.
  SeenConfig Defaults() {
    // A login with every field left out: each text is "" rather than null, and the handler is the
    // bridge itself. Every number keeps the SDK's default from ZynConfig().
    SeenConfig c{zyn::ZynConfig()};
    c.appId = c.userId = c.filePath = c.server = c.account = c.password = c.encryptionKey = "";
    c.eventHandler = &bridge();
    return c;
  }
};

TEST_F(LoginTest, ConfigKeepsDefaultsForZerosAndTakesWhatTheRequestGives) {
  struct Case {
    const char* name;
    std::function<void(LoginReq&)> fill;
    std::function<void(SeenConfig&)> expect;
  };
  // 32 bytes fill the salt exactly; 33 bytes are one too many and give no salt at all.
  const std::string salt32(32, '\x5a');
  const std::string salt33(33, '\x5a');
  // Each case fills some request fields and lists the only differences from Defaults() that it
  // expects.
  const std::vector<Case> cases = {
      {"nothing given", [](LoginReq&) {}, [](SeenConfig&) {}},
      {"numbers",
       [](LoginReq& r) {
         r.set_areacode(7);
         r.set_presencetimeout(60);
         r.set_logsize(2048);
         r.set_loglevel(4);
         r.set_encryptmode(2);
       },
       [](SeenConfig& c) {
         c.areaCode = 7;
         c.presenceTimeout = 60;
         c.fileSizeInKB = 2048;
         c.level = 4;
         c.encryptionMode = 2;
       }},
      {"numbers without a range check",
       [](LoginReq& r) {
         // The numbers reach the SDK unchecked. A logsize of -1 is cast to uint32 and becomes
         // 0xFFFFFFFF.
         r.set_areacode(0xFFFFFFFEu);
         r.set_logsize(-1);
         r.set_loglevel(99);
         r.set_encryptmode(-3);
       },
       [](SeenConfig& c) {
         c.areaCode = 0xFFFFFFFEu;
         c.fileSizeInKB = 0xFFFFFFFFu;
         c.level = 99;
         c.encryptionMode = -3;
       }},
      {"texts",
       [](LoginReq& r) {
         r.set_appid("app");
         r.set_userid("alice");
         r.set_logpath("/tmp/sdk.log");
         r.set_proxyserver("proxy.local");
         r.set_proxyaccount("acc");
         r.set_proxypassword("pw");
         r.set_encryptkey("key");
       },
       [](SeenConfig& c) {
         c.appId = "app";
         c.userId = "alice";
         c.filePath = "/tmp/sdk.log";
         c.server = "proxy.local";
         c.account = "acc";
         c.password = "pw";
         c.encryptionKey = "key";
       }},
      {"proxy port keeps its low 16 bits", [](LoginReq& r) { r.set_proxyport(70000); },
       [](SeenConfig& c) { c.port = 4464; }},
      {"negative proxy port", [](LoginReq& r) { r.set_proxyport(-1); }, [](SeenConfig& c) { c.port = 65535; }},
      {"salt of 32 bytes is copied whole", [&](LoginReq& r) { r.set_encryptsalt(salt32); },
       [](SeenConfig& c) { c.salt.fill(0x5a); }},
      {"salt of 5 bytes fills the start",
       [](LoginReq& r) { r.set_encryptsalt(std::string("\x01\x00\x02\x03\x04", 5)); },
       [](SeenConfig& c) {
         c.salt[0] = 1;
         c.salt[2] = 2;
         c.salt[3] = 3;
         c.salt[4] = 4;
       }},
      {"salt of 33 bytes is not copied", [&](LoginReq& r) { r.set_encryptsalt(salt33); }, [](SeenConfig&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoginReq req;
    // The token goes to login() and never into the config, so the same token is set in every case.
    req.set_token("t");
    c.fill(req);
    SeenConfig expected = Defaults();
    c.expect(expected);
    EXPECT_EQ(LoginWith(req), expected);
  }
}

// The order is initialize, setParameters, login, then the three interfaces. A refused
// setParameters (-6) does not stop the login.
TEST_F(LoginTest, AcceptedLoginCallsTheSdkInOrderAndKeepsItsInterfaces) {
  StrictMock<MockZynStorage> storage;
  StrictMock<MockZynPresence> presence;
  StrictMock<MockZynLock> lock;
  LoginReq req;
  req.set_appid("app");
  req.set_userid("alice");
  req.set_token("tok");
  req.set_params("{\"k\":1}");
  {
    InSequence seq;
    EXPECT_CALL(client(), initialize(_)).WillOnce(Return(0));
    EXPECT_CALL(client(), setParameters(StrEq("{\"k\":1}"))).WillOnce(Return(-6));
    // When login() runs, the seq id is already stored and the gate is still closed. A result the
    // SDK reports during the call therefore finds seq id 77.
    EXPECT_CALL(client(), login(StrEq("tok"))).WillOnce(Invoke([&](const char*) {
      EXPECT_EQ(Peer::LoginIndex(bridge()), 77);
      EXPECT_FALSE(Peer::LoggedIn(bridge()));
      return 0;
    }));
    EXPECT_CALL(client(), getStorage()).WillOnce(Return(&storage));
    EXPECT_CALL(client(), getPresence()).WillOnce(Return(&presence));
    EXPECT_CALL(client(), getLock()).WillOnce(Return(&lock));
  }
  EXPECT_EQ(bridge().ReceivePacket(Request(77, UriLogin, req.SerializeAsString())), 0);
  ::testing::Mock::VerifyAndClearExpectations(&client());

  EXPECT_TRUE(Peer::LoggedIn(bridge()));
  EXPECT_EQ(Peer::Storage(bridge()), &storage);
  EXPECT_EQ(Peer::Presence(bridge()), &presence);
  EXPECT_EQ(Peer::Lock(bridge()), &lock);
  // An accepted login queues no answer of its own; the answer comes later from onLoginResult.
  h_.Drain();
  EXPECT_TRUE(responses().empty());
  EXPECT_EQ(Peer::PendingCount(bridge()), 0u);
  EXPECT_FALSE(capture_.Contains(kError, "after log in"));
}

// A refused initialize and a refused setParameters only add a warning each. The login still runs,
// and its refusal (-1) is what ReceivePacket returns.
TEST_F(LoginTest, RefusedInitializeAndParametersAreWarnedOfAndTheLoginGoesOn) {
  LoginReq req;
  req.set_params("{}");
  {
    InSequence seq;
    EXPECT_CALL(client(), initialize(_)).WillOnce(Return(-5));
    EXPECT_CALL(client(), setParameters(StrEq("{}"))).WillOnce(Return(-1));
    EXPECT_CALL(client(), login(_)).WillOnce(Return(-1));
  }
  EXPECT_EQ(bridge().ReceivePacket(Request(1, UriLogin, req.SerializeAsString())), -1);
  EXPECT_TRUE(HasLine(capture_, logging::kWarning, "zyn client refused initialize of log in : -5"));
  EXPECT_TRUE(HasLine(capture_, logging::kWarning, "zyn client refused parameters of log in : -1"));
}

TEST_F(LoginTest, AcceptedInitializeAndParametersAreNotWarnedOf) {
  LoginReq req;
  req.set_params("{}");
  EXPECT_CALL(client(), initialize(_)).WillOnce(Return(0));
  EXPECT_CALL(client(), setParameters(_)).WillOnce(Return(0));
  EXPECT_CALL(client(), login(_)).WillOnce(Return(0));
  EXPECT_EQ(bridge().ReceivePacket(Request(1, UriLogin, req.SerializeAsString())), 0);
  EXPECT_FALSE(capture_.Contains(logging::kWarning, "refused"));
}

// A request with no message parses as an empty LoginReq. The params are empty, so setParameters is
// skipped, and login gets "".
TEST_F(LoginTest, EmptyParamsAtLoginMakeNoSetParametersCall) {
  EXPECT_CALL(client(), setParameters(_)).Times(0);
  EXPECT_CALL(client(), login(StrEq(""))).WillOnce(Return(0));
  EXPECT_EQ(bridge().ReceivePacket(Request(1, UriLogin)), 0);
}

// The double gives no storage, presence or lock here, and each missing one is logged as an error.
// The gate is still opened.
TEST_F(LoginTest, MissingInterfacesAfterAnAcceptedLoginAreLoggedAndTheLoginStands) {
  EXPECT_CALL(client(), login(_)).WillOnce(Return(0));
  EXPECT_EQ(bridge().ReceivePacket(Request(1, UriLogin)), 0);
  EXPECT_TRUE(Peer::LoggedIn(bridge()));
  EXPECT_TRUE(HasLine(capture_, kError, "zyn client gives no storage after log in"));
  EXPECT_TRUE(HasLine(capture_, kError, "zyn client gives no presence after log in"));
  EXPECT_TRUE(HasLine(capture_, kError, "zyn client gives no lock after log in"));
}

// A refused login returns the SDK's code (3) and leaves the gate as it was, whether it was open or
// closed. No interfaces are fetched.
TEST_F(LoginTest, RefusedLoginIsReturnedAndKeepsTheGateAsItWas) {
  for (bool logged_in : {false, true}) {
    SCOPED_TRACE(logged_in);
    Peer::SetLoggedIn(bridge(), logged_in);
    EXPECT_CALL(client(), login(_)).WillOnce(Return(3));
    EXPECT_CALL(client(), getStorage()).Times(0);
    EXPECT_CALL(client(), getPresence()).Times(0);
    EXPECT_CALL(client(), getLock()).Times(0);
    EXPECT_EQ(bridge().ReceivePacket(Request(20, UriLogin)), 3);
    ::testing::Mock::VerifyAndClearExpectations(&client());
    EXPECT_EQ(Peer::LoggedIn(bridge()), logged_in);
    // Kept before the call, for a result the SDK may still report.
    EXPECT_EQ(Peer::LoginIndex(bridge()), 20);
  }
  h_.Drain();
  EXPECT_TRUE(responses().empty());
}

// The bridge keeps only one login seq id. The second login overwrites 10 with 11, so both results
// carry 11, with their own codes (0, then 3).
TEST_F(LoginTest, BothResultsOfTwoOverlappingLoginsCarryTheSecondSeqId) {
  EXPECT_CALL(client(), initialize(_)).Times(2);
  EXPECT_CALL(client(), login(_)).Times(2).WillRepeatedly(Return(0));
  EXPECT_EQ(bridge().ReceivePacket(Request(10, UriLogin)), 0);
  EXPECT_EQ(bridge().ReceivePacket(Request(11, UriLogin)), 0);

  // The results come from another thread and, like real SDK callbacks, reach responses() only
  // through the result queue.
  FromSdkThread([this] {
    bridge().onLoginResult(zyn::ZYN_LOGIN_ERROR_OK);
    bridge().onLoginResult(zyn::ZYN_LOGIN_ERROR_INVALID_TOKEN);
  });

  ASSERT_EQ(responses().size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const Header& answer = responses()[i].header;
    EXPECT_EQ(answer.uri(), static_cast<int32_t>(UriLogin));
    EXPECT_EQ(answer.seqid(), 11);
    EXPECT_TRUE(answer.ack());
    EXPECT_TRUE(answer.message().empty());
  }
  EXPECT_EQ(responses()[0].header.errcode(), 0);
  EXPECT_EQ(responses()[1].header.errcode(), 3);
  EXPECT_TRUE(HasLine(capture_, kDebug, "on response err : 3 requestId : 11 uri : 100"));
}

// The debug line names the user, the app, the log path, the size and the level. The token, the
// proxy password, the key and the salt appear in no captured line.
TEST_F(LoginTest, DebugLineNamesTheUserAndLogSettingsButNoSecret) {
  LoginReq req;
  req.set_appid("app-1");
  req.set_userid("alice");
  req.set_logpath("/var/sdk.log");
  req.set_logsize(2048);
  req.set_loglevel(4);
  req.set_token("tok-SECRET");
  req.set_proxypassword("pw-SECRET");
  req.set_encryptkey("key-SECRET");
  req.set_encryptsalt("salt-SECRET");
  req.set_params("{\"note\":\"params-visible\"}");
  LoginWith(req);

  EXPECT_TRUE(HasLine(capture_, kDebug, "log in req alice app-1 /var/sdk.log 2048 4"));
  for (const auto& line : capture_.Lines()) EXPECT_THAT(line.text, ::testing::Not(::testing::HasSubstr("SECRET")));
}

// The two 0xff bytes do not parse as any of the three requests. Each is refused with -999 before
// any SDK call, with the line of its own request.
TEST_F(LoginTest, UnparsableRequestsAreRefusedWithTheirOwnLine) {
  struct Case {
    int32_t uri;
    const char* line;
  };
  Peer::SetLoggedIn(bridge(), true);
  EXPECT_CALL(client(), initialize(_)).Times(0);
  EXPECT_CALL(client(), login(_)).Times(0);
  EXPECT_CALL(client(), renewToken(_)).Times(0);
  EXPECT_CALL(client(), setParameters(_)).Times(0);
  for (const Case& c : {Case{UriLogin, "fail to parse login request"},
                        Case{UriRenewToken, "fail to parse renew token request"},
                        Case{UriSetParam, "fail to parse set param request"}}) {
    SCOPED_TRACE(c.line);
    logging::ScopedLogCapture capture;
    EXPECT_EQ(bridge().ReceivePacket(Request(5, c.uri, "\xff\xff")), -999);
    EXPECT_TRUE(HasLine(capture, kError, c.line));
  }
  // The seq id is stored only after a successful parse, so a refused login leaves it at 0.
  EXPECT_EQ(Peer::LoginIndex(bridge()), 0);
  h_.Drain();
  EXPECT_TRUE(responses().empty());
}

// These tests start logged in; requests that need the gate reach the SDK.
class LoggedInTest : public zyn_test::BridgeTest {
 protected:
  // The one answer queued so far, checked as an immediate answer of `request`.
  void ExpectImmediateAnswer(const Header& request) {
    h_.Drain();
    ASSERT_EQ(responses().size(), 1u);
    const Header& answer = responses()[0].header;
    EXPECT_EQ(answer.uri(), request.uri());
    EXPECT_EQ(answer.seqid(), request.seqid());
    EXPECT_EQ(answer.errcode(), 0);
    EXPECT_EQ(answer.connindex(), 0u);
    EXPECT_TRUE(answer.ack());
    EXPECT_TRUE(answer.message().empty());
  }
  void ExpectNoAnswer() {
    h_.Drain();
    EXPECT_TRUE(responses().empty());
  }
};

// The login is sent first so that the storage pointer is set, which shows that logout keeps it.
// The request's message is not read, and the seq id -4 is echoed as it is.
TEST_F(LoggedInTest, AcceptedLogoutClosesTheGateAndIsAnsweredAtOnce) {
  StrictMock<MockZynStorage> storage;
  EXPECT_CALL(client(), login(_)).WillOnce(Return(0));
  EXPECT_CALL(client(), getStorage()).WillOnce(Return(&storage));
  ASSERT_EQ(bridge().ReceivePacket(Request(1, UriLogin)), 0);

  Header request = Request(-4, UriLogout, "not read");
  request.set_connindex(9);
  EXPECT_CALL(client(), logout()).WillOnce(Return(0));
  EXPECT_EQ(bridge().ReceivePacket(request), 0);
  ::testing::Mock::VerifyAndClearExpectations(&client());
  EXPECT_FALSE(Peer::LoggedIn(bridge()));
  EXPECT_EQ(Peer::Storage(bridge()), &storage);
  ExpectImmediateAnswer(request);
  // Once logged out, a second logout is refused at the gate with -999 and never reaches the SDK.
  EXPECT_EQ(bridge().ReceivePacket(Request(2, UriLogout)), -999);
}

TEST_F(LoggedInTest, RefusedLogoutKeepsTheGateOpen) {
  EXPECT_CALL(client(), logout()).WillOnce(Return(-2));
  EXPECT_EQ(bridge().ReceivePacket(Request(3, UriLogout)), -2);
  ::testing::Mock::VerifyAndClearExpectations(&client());
  EXPECT_TRUE(Peer::LoggedIn(bridge()));
  ExpectNoAnswer();
}

RenewTokenReq Renew(const std::string& token, const std::string& channel) {
  RenewTokenReq req;
  req.set_token(token);
  req.set_channel(channel);
  return req;
}

// An empty channel renews the client's own token, even while a stream channel is joined. The
// joined channel is a strict mock, so any call to it would fail the test.
TEST_F(LoggedInTest, RenewWithoutAChannelRenewsTheClientTokenEvenWithChannelsJoined) {
  StrictMock<MockStreamChannel> joined;
  Peer::AddChannel(bridge(), "s1", 3, &joined);
  const Header request = Request(6, UriRenewToken, Renew("new-token", "").SerializeAsString());
  EXPECT_CALL(client(), renewToken(StrEq("new-token"))).WillOnce(Return(0));
  EXPECT_EQ(bridge().ReceivePacket(request), 0);
  ExpectImmediateAnswer(request);
  EXPECT_FALSE(capture_.Contains(kDebug, "renew channel token"));
}

// A named channel's token goes to that channel's object. The debug line names the channel and
// never the token.
TEST_F(LoggedInTest, RenewForAJoinedChannelGoesToItsObjectWithoutLoggingTheToken) {
  StrictMock<MockStreamChannel> joined;
  Peer::AddChannel(bridge(), "s1", 3, &joined);
  const Header request = Request(7, UriRenewToken, Renew("tok-SECRET", "s1").SerializeAsString());
  EXPECT_CALL(client(), renewToken(_)).Times(0);
  EXPECT_CALL(joined, renewToken(StrEq("tok-SECRET"))).WillOnce(Return(0));
  EXPECT_EQ(bridge().ReceivePacket(request), 0);
  ExpectImmediateAnswer(request);
  EXPECT_TRUE(HasLine(capture_, kDebug, "renew channel token s1"));
  for (const auto& line : capture_.Lines()) EXPECT_THAT(line.text, ::testing::Not(::testing::HasSubstr("SECRET")));
}

// A channel that has not been joined is refused with -998. It is looked up without being created,
// so createStreamChannel is not called.
TEST_F(LoggedInTest, RenewForAChannelNotJoinedIsRefusedWith998) {
  EXPECT_CALL(client(), renewToken(_)).Times(0);
  EXPECT_CALL(client(), createStreamChannel(_)).Times(0);
  EXPECT_EQ(bridge().ReceivePacket(Request(8, UriRenewToken, Renew("t", "never").SerializeAsString())), -998);
  EXPECT_TRUE(HasLine(capture_, kError, "channel not found when renew token"));
  ExpectNoAnswer();
}

// In both paths a refusal returns the SDK's own code and queues no answer.
TEST_F(LoggedInTest, RefusedRenewIsReturnedWithoutAnswer) {
  StrictMock<MockStreamChannel> joined;
  Peer::AddChannel(bridge(), "s1", 3, &joined);
  EXPECT_CALL(client(), renewToken(_)).WillOnce(Return(-2));
  EXPECT_CALL(joined, renewToken(_)).WillOnce(Return(-3));
  EXPECT_EQ(bridge().ReceivePacket(Request(9, UriRenewToken, Renew("t", "").SerializeAsString())), -2);
  EXPECT_EQ(bridge().ReceivePacket(Request(10, UriRenewToken, Renew("t", "s1").SerializeAsString())), -3);
  ExpectNoAnswer();
}

// An empty request still calls setParameters, with an empty text.
TEST_F(LoggedInTest, EmptySetParamsRequestStillCallsTheSdk) {
  const Header request = Request(11, UriSetParam);
  EXPECT_CALL(client(), setParameters(StrEq(""))).WillOnce(Return(0));
  EXPECT_EQ(bridge().ReceivePacket(request), 0);
  ExpectImmediateAnswer(request);
}

// The parameter text reaches the SDK exactly as sent. A refusal returns its code (-6) and gets no
// answer.
TEST_F(LoggedInTest, SetParamsPassesTheTextAndReturnsARefusal) {
  SetParamsReq req;
  req.set_params("{\"sim.refuse\":{\"publish\":-5}}");
  EXPECT_CALL(client(), setParameters(StrEq(req.params()))).WillOnce(Return(-6));
  EXPECT_EQ(bridge().ReceivePacket(Request(12, UriSetParam, req.SerializeAsString())), -6);
  ExpectNoAnswer();
}

// Uses LoginTest, so events reach the client even while logged out. Each event carries seq id 0,
// errcode 0 and ack set, and a null channel name arrives as "".
TEST_F(LoginTest, ConnectionAndTokenEventsReachTheClientWithNullChannelsAsEmpty) {
  FromSdkThread([this] {
    bridge().onConnectionStateChange(nullptr, zyn::ZYN_CONNECTION_STATE_CONNECTED,
                                     zyn::ZYN_CONNECTION_CHANGED_LOGIN_SUCCESS);
    bridge().onConnectionStateChange("room", zyn::ZYN_CONNECTION_STATE_RECONNECTING,
                                     zyn::ZYN_CONNECTION_CHANGED_INTERRUPTED);
    bridge().onTokenPrivilegeWillExpire(nullptr);
    bridge().onTokenPrivilegeWillExpire("room");
  });

  ASSERT_EQ(responses().size(), 4u);
  for (const auto& r : responses()) {
    EXPECT_EQ(r.header.seqid(), 0);
    EXPECT_EQ(r.header.errcode(), 0);
    EXPECT_TRUE(r.header.ack());
  }
  // The state and reason numbers are the SDK enum values passed above, in the same order.
  const std::vector<std::tuple<int32_t, int32_t, std::string>> states = {{3, 10001, ""}, {4, 2, "room"}};
  for (size_t i = 0; i < states.size(); ++i) {
    EXPECT_EQ(responses()[i].header.uri(), static_cast<int32_t>(UriConnectStateChange));
    ConnectionStateChangeEvent event;
    ASSERT_TRUE(event.ParseFromString(responses()[i].header.message()));
    EXPECT_EQ(std::make_tuple(event.state(), event.reason(), event.channel()), states[i]);
  }
  const std::vector<std::string> channels = {"", "room"};
  for (size_t i = 0; i < channels.size(); ++i) {
    const Header& h = responses()[2 + i].header;
    EXPECT_EQ(h.uri(), static_cast<int32_t>(UriTokenPrivilegeExpire));
    TokenPrivilegeExpire event;
    ASSERT_TRUE(event.ParseFromString(h.message()));
    EXPECT_EQ(event.channel(), channels[i]);
  }
}

}  // namespace
}  // namespace zyn_wrapper
}  // namespace orvex
