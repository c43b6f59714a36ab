// The server binary end to end: command line, listening, admission, framing
// errors, immediate error answers, idle stop, SIGTERM and a busy port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "media_server_qaf/zyn2_sdk_wrapper/e2e/server_process.h"
#include "media_server_qaf/zyn2_sdk_wrapper/e2e/test_client.h"

namespace orvex {
namespace zyn_wrapper {
namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Bounds every wait; it is longer than the 5000 ms idle stop plus start-up, so WaitExit(kWait) in
// the idle tests sees the exit.
constexpr auto kWait = 10s;
// Before login the server refuses this uri with errcode 999, which is how Admit and ExpectRefused
// prove that a connection is served.
constexpr int32_t kUriPublish = 2;

// The shortest real time after which the idle stop may come. The server reads the
// coarse monotonic clock, which lags by up to one tick at each reading, so two
// readings 5000 ms apart may be one tick plus the millisecond truncation closer.
std::chrono::nanoseconds ShortestIdleStop() {
  struct timespec tick {};
  clock_getres(CLOCK_MONOTONIC_COARSE, &tick);
  // Worked example: a coarse tick of 4 ms (tv_sec 0, tv_nsec 4000000) gives 5000 - 4 - 1 = 4995
  // ms.
  return 5000ms - std::chrono::seconds(tick.tv_sec) - std::chrono::nanoseconds(tick.tv_nsec) - 1ms;
}

// True only for a normal exit with `code`; nullopt (still running after the wait) or a death by
// signal gives false.
bool ExitedWith(const std::optional<int>& status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

class ServerTest : public ::testing::Test {
 protected:
  // Starts the server on a free port and waits until it listens.
  void Launch(int mode) {
    ListeningServer started = StartOnFreePort({"--mode", std::to_string(mode)}, kWait);
    server_ = std::move(started.process);
    port_ = started.port;
    // Port 0 means no attempt came to listen; the last attempt's standard error tells why.
    ASSERT_NE(port_, 0) << server_->Stderr();
  }

  // Connects and proves the admission with a request refused before login.
  void Admit(TestClient& client, const std::string& ip = "127.0.0.1") {
    ASSERT_TRUE(client.Connect(ip, port_));
    // Seq id 1 is spent here, so callers number their later requests from 2.
    ExpectRefused(client, 1, kUriPublish);
  }

  void ExpectRefused(TestClient& client, int64_t seq_id, int32_t uri) {
    ASSERT_TRUE(client.SendRequest(seq_id, uri, "body"));
    // nullopt after kWait with no answer; the server's standard error is then printed.
    auto answer = client.ReadHeader(kWait);
    ASSERT_TRUE(answer.has_value()) << server_->Stderr();
    EXPECT_EQ(answer->seqid(), seq_id);
    EXPECT_EQ(answer->uri(), uri);
    EXPECT_EQ(answer->errcode(), 999);
    EXPECT_TRUE(answer->ack());
    EXPECT_TRUE(answer->message().empty());
  }

  uint16_t port_ = 0;
  std::unique_ptr<ServerProcess> server_;
};

TEST(CommandLineTest, BadCommandLinePrintsUsageAndExitsWithOne) {
  // Each command line is one the parser must reject: an unknown flag, a port that is not a number,
  // is out of 16 bits (70000, -1), has trailing text or is empty, a non-integer mode, and a stray
  // word.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},         {"--port", "abc"}, {"--port", "70000"}, {"--port", "-1"},
      {"--port", "80x"},   {"--port="},       {"--mode", "x"},     {"stray"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    ServerProcess server(args);
    ASSERT_TRUE(server.Start());
    EXPECT_TRUE(ExitedWith(server.WaitExit(kWait), 1));
    const std::string usage = server.Stdout();
    EXPECT_THAT(usage, StartsWith("Usage: \n  zyn2 sdk wrapper --"));
    EXPECT_THAT(usage, HasSubstr("--port STRING "));
    EXPECT_THAT(usage, HasSubstr("--mode INTEGER32 "));
    // The absence of the start line shows the server stopped during argument parsing.
    EXPECT_FALSE(server.HasLog("start zyn wrapper"));
  }
}

TEST(CommandLineTest, PortThatIsNotAWholeNumberInRangeIsNamed) {
  // A leading space (" 80") is refused too, and the logged line repeats the text exactly as given.
  for (const std::string port : {"abc", "70000", "-1", "80x", " 80"}) {
    ServerProcess server({"--port", port});
    ASSERT_TRUE(server.Start());
    EXPECT_TRUE(ExitedWith(server.WaitExit(kWait), 1)) << port;
    EXPECT_TRUE(server.HasLog("Invalid port argument: " + port, 'E')) << server.Stderr();
  }
}

TEST_F(ServerTest, ModeOneListensOnLoopbackOnlyAndStopsWhenNobodyComes) {
  Launch(1);
  EXPECT_THAT(server_->ListeningAddresses(port_), ElementsAre("127.0.0.1"));
  TestClient other_address;
  EXPECT_FALSE(other_address.Connect("127.0.0.2", port_));

  auto status = server_->WaitExit(kWait);
  // Measured from the fork, which is no later than the moment the server starts counting idle
  // time, so this lower bound holds.
  const auto lived = Clock::now() - server_->started();
  EXPECT_TRUE(ExitedWith(status, 0)) << server_->Stderr();
  EXPECT_GE(lived, ShortestIdleStop());
  EXPECT_TRUE(server_->HasLog("start zyn wrapper", 'I'));
  EXPECT_TRUE(server_->HasLog("too many time no connection, stop server", 'E'));
  EXPECT_TRUE(server_->HasLog("zyn wrapper stop", 'I'));
}

TEST_F(ServerTest, LogFilesCarryThePortInTheirName) {
  Launch(0);
  // The file-name check needs the log files in this object's directory; without the mount there is
  // nothing to list.
  if (!server_->HasPrivateLogDir()) GTEST_SKIP() << server_->PrivateLogDirFailure();
  // Stops the server with exit 0 before its log directory is listed.
  server_->Signal(SIGTERM);
  EXPECT_TRUE(ExitedWith(server_->WaitExit(kWait), 0)) << server_->Stderr();
  // The port text followed by "-".
  const std::string prefix = "zyn2_sdk_wrapper.log.DEBUG." + std::to_string(port_) + "-";
  bool found = false;
  // rfind(prefix, 0) == 0 is a starts-with test; port 40123 needs a name beginning
  // "zyn2_sdk_wrapper.log.DEBUG.40123-".
  for (const auto& name : server_->LogFiles()) found |= name.rfind(prefix, 0) == 0;
  EXPECT_TRUE(found) << ::testing::PrintToString(server_->LogFiles());
}

TEST_F(ServerTest, ModeOneIdleTimeCountsFromTheLastDisconnect) {
  Launch(1);
  TestClient client;
  Admit(client);
  // Connected for longer than the idle limit: the server stays.
  EXPECT_FALSE(server_->WaitExit(6s).has_value());
  ExpectRefused(client, 2, kUriPublish);
  client.Close();
  // The idle time is measured from here, not from the server's start.
  const auto left = Clock::now();

  auto status = server_->WaitExit(kWait);
  EXPECT_TRUE(ExitedWith(status, 0)) << server_->Stderr();
  EXPECT_GE(Clock::now() - left, ShortestIdleStop());
}

TEST_F(ServerTest, OtherModesListenOnAllInterfacesAndStopOnSigterm) {
  Launch(0);
  EXPECT_THAT(server_->ListeningAddresses(port_), ElementsAre("0.0.0.0"));
  TestClient client;
  Admit(client, "127.0.0.2");

  server_->Signal(SIGTERM);
  EXPECT_TRUE(ExitedWith(server_->WaitExit(kWait), 0)) << server_->Stderr();
  EXPECT_TRUE(client.WaitClosed(kWait));
  EXPECT_TRUE(server_->HasLog("receive sig term signal, stop zyn wrapper", 'I'));
  EXPECT_TRUE(server_->HasLog("zyn wrapper stop", 'I'));
  // Shows the exit came from SIGTERM and not from the idle stop.
  EXPECT_FALSE(server_->HasLog("too many time no connection"));
}

TEST_F(ServerTest, SecondClientIsClosedAtOnceAndTheFirstIsStillServed) {
  Launch(0);
  TestClient first;
  Admit(first);
  TestClient second;
  ASSERT_TRUE(second.Connect("127.0.0.1", port_));
  // The result is not asserted: the server closes this connection at once.
  second.SendRequest(5, kUriPublish);
  EXPECT_TRUE(second.WaitClosed(kWait));
  // No frame is left to read, so the second client was closed without any answer.
  EXPECT_FALSE(second.ReadFrame(0ms).has_value());
  EXPECT_TRUE(server_->WaitForLog("zyn client already exist", kWait, 'W'));
  // Seq id 6 on the first connection shows it kept its seat.
  ExpectRefused(first, 6, kUriPublish);
}

TEST_F(ServerTest, FramingErrorsCloseTheClientAndFreeTheSeat) {
  const std::vector<std::string> bad_frames = {
      std::string("\x05\x00\x00\x00\xfe\x0f", 6),              // declares 5 bytes
      std::string("\x00\x80\x00\x00\xfe\x0f", 6),              // 3-byte form declaring 0
      EncodeFrame(0, kCommonReqUri, std::string("\x10\x00" "ab", 4)),  // string longer than the body
  };
  Launch(0);
  // Each bad frame goes on a fresh, admitted connection; Admit succeeding on the next pass shows
  // the seat was freed after the close.
  for (const auto& bytes : bad_frames) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    TestClient client;
    Admit(client);
    ASSERT_TRUE(client.SendRaw(bytes));
    EXPECT_TRUE(client.WaitClosed(kWait));
  }
  TestClient next;
  Admit(next);
  EXPECT_TRUE(server_->WaitForLog("connection close, destroy orvex zyn client", kWait, 'I'));
}

TEST_F(ServerTest, MessageThatIsNotAHeaderGetsNoAnswerAndTheNextFrameIsServed) {
  Launch(0);
  TestClient client;
  Admit(client);
  // The body does not parse as a Header: the server logs and sends nothing, so the first answer
  // read must be the one for seq id 7 below.
  ASSERT_TRUE(client.SendRaw(EncodeCommonReq(std::string("\xff\xff\xff", 3))));
  ExpectRefused(client, 7, kUriPublish);
  EXPECT_TRUE(server_->WaitForLog("message unmarshal error", kWait, 'E'));
}

TEST_F(ServerTest, AnyServerTypeAndPacketUriIsReadAsARequest) {
  Launch(0);
  TestClient client;
  Admit(client);
  const std::string msg = MakeRequest(8, kUriPublish).SerializeAsString();
  // Server type 7 and packet uri 1 instead of the common-request values; the body is a var-length
  // size followed by the serialized Header.
  ASSERT_TRUE(client.SendRaw(EncodeFrame(7, 1, EncodeVarLength(static_cast<uint32_t>(msg.size())) + msg)));
  auto answer = client.ReadHeader(kWait);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->seqid(), 8);
  EXPECT_EQ(answer->errcode(), 999);
}

TEST_F(ServerTest, ImmediateErrorAnswerReturnsTheRequestHeaderAsSent) {
  Launch(0);
  TestClient client;
  Admit(client);
  // Covers zero, negative and high uris; before login each gets the same immediate refusal.
  for (int32_t uri : {0, 2, 3, 50, 101, 4094, 4095, -1}) {
    SCOPED_TRACE(uri);
    Header request = MakeRequest(-5, uri, "request body");
    request.set_connindex(77);
    // Field 15, varint 42: unknown to the schema.
    std::string bytes = request.SerializeAsString() + std::string("\x78\x2a", 2);
    ASSERT_TRUE(client.SendRaw(EncodeCommonReq(bytes)));
    auto answer = client.ReadHeader(kWait);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->seqid(), -5);
    EXPECT_EQ(answer->uri(), uri);
    EXPECT_EQ(answer->connindex(), 77u);
    EXPECT_EQ(answer->errcode(), 999);
    EXPECT_TRUE(answer->ack());
    EXPECT_TRUE(answer->message().empty());
    // The unknown field 15 coming back unchanged shows the answer is the request header as parsed,
    // with only errcode, ack and message changed.
    const auto& unknown = answer->GetReflection()->GetUnknownFields(*answer);
    ASSERT_EQ(unknown.field_count(), 1);
    EXPECT_EQ(unknown.field(0).number(), 15);
    EXPECT_EQ(unknown.field(0).varint(), 42u);
  }
  // An empty string is a Header with every field at its default.
  ASSERT_TRUE(client.SendRaw(EncodeCommonReq("")));
  auto answer = client.ReadHeader(kWait);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->seqid(), 0);
  EXPECT_EQ(answer->uri(), 0);
  EXPECT_EQ(answer->errcode(), 999);
  EXPECT_TRUE(server_->WaitForLog("should log in first", kWait, 'E'));
}

TEST(PortInUseTest, ListenFailureEndsTheProcessWithAFatalLine) {
  // SOCK_CLOEXEC keeps the child from inheriting this socket, so the only listener on the port
  // belongs to the test, not to the child.
  int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // sin_port is left 0, so the kernel picks a free port, which getsockname reads back below.
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t len = sizeof(addr);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string port = std::to_string(ntohs(addr.sin_port));

  ServerProcess server({"--port", port});
  ASSERT_TRUE(server.Start());
  // Another process's listener on the port is not taken for the server's.
  EXPECT_FALSE(server.WaitUntilListening(ntohs(addr.sin_port), kWait));
  auto status = server.WaitExit(kWait);
  // Closed only after the child has ended, so the port stays taken for the child's whole life.
  close(holder);
  ASSERT_TRUE(status.has_value());
  // Any ending but exit 0 passes, whether a nonzero code or a signal.
  EXPECT_FALSE(ExitedWith(status, 0));
  EXPECT_TRUE(server.HasLog("fail to listen port " + port, 'E')) << server.Stderr();
  EXPECT_TRUE(server.HasLog("fail to listen port " + port, 'F')) << server.Stderr();
  EXPECT_FALSE(server.HasLog("start zyn wrapper"));
}

TEST(FreePortTest, APortThatCannotBeListenedOnIsReplacedByAFreshOne) {
  std::vector<uint16_t> tried;
  // The callback receives each candidate port and reports whether listening on it worked; here
  // only the second call succeeds, so a fresh port must be picked once.
  const uint16_t port = ListenOnFreePort([&](uint16_t p) {
    tried.push_back(p);
    return tried.size() == 2;
  });
  ASSERT_EQ(tried.size(), 2u);
  EXPECT_EQ(port, tried[1]);
  EXPECT_NE(port, 0);
  // A callback that never succeeds makes ListenOnFreePort give up and return 0.
  EXPECT_EQ(ListenOnFreePort([](uint16_t) { return false; }), 0);
}

}  // namespace
}  // namespace e2e
}  // namespace zyn_wrapper
}  // namespace orvex
