// The controller in this process, on a real loop and a loopback socket: what
// the server binary cannot show from outside (answers of an earlier
// connection, answers and events too large to send, the inner error).
#include "media_server_qaf/zyn2_sdk_wrapper/zyn-wrapper.h"

#include <event2/event.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media_server_library/base/event_loop.h"
#include "media_server_library/logging/log_capture.h"
#include "media_server_library/logging/log_test_util.h"
#include "media_server_qaf/zyn2_sdk_wrapper/e2e/test_client.h"

namespace orvex {
namespace zyn_wrapper {
namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int32_t kUriPublish = 2;
constexpr int32_t kUriMessageEvent = 3;

Header Marker(int64_t seq_id) {
  Header h;
  h.set_seqid(seq_id);
  h.set_uri(kUriPublish);
  h.set_ack(true);
  return h;
}

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A port another process takes between the pick and the bind fails the
    // Start, and a fresh one is tried.
    port_ = ListenOnFreePort([this](uint16_t port) {
      controller_ = std::make_unique<ZynWrapperController>(&loop_, port, 1);
      return controller_->Start();
    });
    ASSERT_NE(port_, 0);
  }

  // Runs the loop in short slices until `done` holds or `timeout` passes.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
      if (Clock::now() >= deadline) return false;
      timeval slice{0, 5000};
      event_base_loopexit(loop_.GetEventBase(), &slice);
      event_base_dispatch(loop_.GetEventBase());
    }
    return true;
  }

  std::optional<Header> Receive(TestClient& client) {
    std::optional<Header> got;
    PumpUntil([&] { return (got = client.ReadHeader(0ms)).has_value(); });
    return got;
  }

  // Connects and proves the admission with a request refused before login.
  void Admit(TestClient& client) {
    ASSERT_TRUE(client.Connect("127.0.0.1", port_));
    ASSERT_TRUE(client.SendRequest(1, kUriPublish));
    auto answer = Receive(client);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->errcode(), 999);
  }

  void Disconnect(TestClient& client) {
    client.Close();
    ASSERT_TRUE(PumpUntil([&] { return capture_.Contains(logging::kInfo, "connection close, destroy orvex zyn client"); }));
  }

  logging::ScopedLogCapture capture_;
  base::EventLoop loop_;
  uint16_t port_ = 0;
  std::unique_ptr<ZynWrapperController> controller_;
};

TEST_F(ControllerTest, AnswersOfAnEarlierConnectionNeverReachTheNextClient) {
  TestClient first;
  Admit(first);
  Disconnect(first);
  TestClient second;
  Admit(second);

  controller_->OnResponse(1, Marker(100));
  EXPECT_TRUE(capture_.Contains(logging::kWarning, "term not match, ignore it"));
  controller_->OnResponse(2, Marker(200));
  auto got = Receive(second);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->seqid(), 200);
}

TEST_F(ControllerTest, AnswerTooLargeToSendBecomesA999AnswerAndAnEventIsDropped) {
  TestClient client;
  Admit(client);
  struct Case {
    const char* name;
    int64_t seq_id;
    int32_t uri;
    bool answered;
  };
  const Case cases[] = {
      {"an answer", 300, kUriPublish, true},
      // A client that does not number its requests still gets its answer.
      {"an answer to seqId 0", 0, kUriPublish, true},
      // Every event uri: one missing from the list would reach the client as
      // a 999 answer to seqId 0.
      {"a message event", 0, 3, false},
      {"a topic message event", 0, 9, false},
      {"a topic event", 0, 10, false},
      {"a channel metadata event", 0, 30, false},
      {"a user metadata event", 0, 31, false},
      {"a presence event", 0, 41, false},
      {"a connection state event", 0, 102, false},
      {"a lock event", 0, 111, false},
      {"a token expiry event", 0, 112, false},
  };
  int64_t marker = 400;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Header huge = Marker(c.seq_id);
    huge.set_uri(c.uri);
    huge.set_connindex(7);
    huge.set_message(std::string(9 * 1024 * 1024, 'x'));
    controller_->OnResponse(1, huge);
    EXPECT_TRUE(capture_.Contains(logging::kError, "drop response seqid : " + std::to_string(c.seq_id) +
                                                       ", uri : " + std::to_string(c.uri) + ", "));
    // The next answer shows that the connection stays and nothing else came.
    controller_->OnResponse(1, Marker(++marker));

    auto got = Receive(client);
    ASSERT_TRUE(got.has_value());
    if (c.answered) {
      EXPECT_EQ(got->seqid(), c.seq_id);
      EXPECT_EQ(got->uri(), c.uri);
      EXPECT_EQ(got->errcode(), 999);
      EXPECT_TRUE(got->ack());
      EXPECT_TRUE(got->message().empty());
      EXPECT_EQ(got->connindex(), 0u);
      got = Receive(client);
      ASSERT_TRUE(got.has_value());
    }
    // A frame too many would shift every later case.
    ASSERT_EQ(got->seqid(), marker);
  }
}

// The DEBUG line of an answer or event holds its whole encoding: zero bytes
// and a last newline decode back as well.
TEST_F(ControllerTest, OnResponseLineHoldsEveryByteOfTheEncoding) {
  TestClient client;
  Admit(client);
  using std::string_literals::operator""s;
  std::vector<Header> sent;
  // In a message event the payload ends the encoding.
  for (const std::string& payload : {"abA\0TAIL"s, "zero at the end\0"s, "endsnl\n"s, "backslash at the end\\"s,
                                     "bell at the end\x07"s, "plain text"s}) {
    Header event;
    event.set_uri(kUriMessageEvent);
    event.set_message(payload);
    sent.push_back(event);
  }
  // errCode is the last field: 10 ends the encoding in byte 0x0a.
  Header answer = Marker(300);
  answer.set_errcode(10);
  sent.push_back(answer);

  for (const Header& h : sent) {
    SCOPED_TRACE(h.ShortDebugString());
    controller_->OnResponse(1, h);
    const std::string head = "on response seqid : " + std::to_string(h.seqid()) + ", uri: " + std::to_string(h.uri()) +
                             ", errorCode: " + std::to_string(h.errcode()) + ", ack : " + (h.ack() ? "1" : "0") +
                             ", msg : ";
    const std::vector<logging::CapturedLine> lines = capture_.Lines();
    ASSERT_FALSE(lines.empty());
    const logging::CapturedLine& line = lines.back();
    EXPECT_EQ(line.severity, logging::kDebug);
    ASSERT_EQ(line.text.compare(0, head.size(), head), 0) << line.text;
    EXPECT_EQ(logging::testing::Decoded(line.text.substr(head.size())), h.SerializeAsString()) << line.text;
    auto got = Receive(client);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->SerializeAsString(), h.SerializeAsString());
  }
}

TEST_F(ControllerTest, InnerErrorStopsTheLoopAndDropsTheBridge) {
  TestClient client;
  Admit(client);
  controller_->OnInnerError(1, -1);
  EXPECT_TRUE(capture_.Contains(logging::kError, "zyn client error happened : -1, should stop my self"));
  // The loop ends on its own; the guard only keeps a failure from hanging.
  event_base* base = loop_.GetEventBase();
  timeval guard{5, 0};
  event_base_once(
      base, -1, EV_TIMEOUT, [](evutil_socket_t, short, void* b) { event_base_loopbreak(static_cast<event_base*>(b)); },
      base, &guard);
  event_base_dispatch(base);
  EXPECT_TRUE(event_base_got_exit(base));

  // The connection is still current, but no bridge object takes its requests.
  ASSERT_TRUE(client.SendRequest(2, kUriPublish));
  EXPECT_TRUE(PumpUntil([&] { return capture_.Contains(logging::kError, "zyn client not found, reject request"); }));
  EXPECT_FALSE(client.ReadHeader(0ms).has_value());
}

}  // namespace
}  // namespace e2e
}  // namespace zyn_wrapper
}  // namespace orvex
