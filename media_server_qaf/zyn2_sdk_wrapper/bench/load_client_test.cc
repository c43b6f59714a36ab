/*
 * Tests the load client against servers running in this process on loopback, and unit-tests
 * frame-length peeking, latency percentiles and option parsing. The fixture runs the client on a
 * thread of its own while the test thread runs the server's event loop, and a repeating timer
 * stops that loop once the client has finished. PublishingServer echoes each request header back.
 * For a publish it then also sends a message event carrying the published channel and message. The
 * option tests build an argv whose first word is a program name, and check that each failure names
 * the offending option.
 */
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "media_server_library/base/event_loop.h"
#include "media_server_library/base/timer.h"
#include "media_server_library/base/unpacker.h"
#include "media_server_library/network/tcp_connection.h"
#include "media_server_library/network/tcp_server.h"
#include "media_server_qaf/zyn2_sdk_wrapper/bench/echo_server.h"
#include "media_server_qaf/zyn2_sdk_wrapper/bench/frame_channel.h"
#include "media_server_qaf/zyn2_sdk_wrapper/bench/latency_recorder.h"
#include "media_server_qaf/zyn2_sdk_wrapper/bench/load_client.h"
#include "media_server_qaf/zyn2_sdk_wrapper/bench/load_options.h"
#include "media_server_qaf/zyn2_sdk_wrapper/protocol.h"

namespace orvex {
namespace zyn_wrapper {
namespace bench {
namespace {

using network::TcpConnection;

// Answers like the echo server and, for every publish, also sends the message
// event a subscriber of the channel would get: what the real server does when
// the client is subscribed to the channel it publishes on.
class PublishingServer : private network::TcpServerCallback, private network::TcpConnectionCallback {
 public:
  explicit PublishingServer(base::EventLoop* loop) : server_(loop, this, TcpConnection::kSilent) {
    EXPECT_TRUE(server_.ListenOn(0, 0x7F000001, -1));
  }
  // OnError clears conn_ before destroying the connection, so a connection that failed is not
  // destroyed a second time here.
  ~PublishingServer() override {
    if (conn_ != nullptr) conn_->CloseAndDestroy();
  }
  uint16_t Port() { return server_.GetListenPort(); }

 private:
  // Only the most recently accepted connection is kept for the destructor.
  void OnConnectionAccepted(TcpConnection* conn) override {
    conn_ = conn;
    conn->RegisterCallback(this);
  }
  void OnError(TcpConnection* conn, int) override {
    conn_ = nullptr;
    conn->CloseAndDestroy();
  }
  // The echo goes out before the event, so the client sees the answer first. The echo carries the
  // request's seqId and its errCode unchanged.
  void OnPacketReceived(TcpConnection* conn, base::Unpacker* pkr, uint16_t, uint16_t) override {
    CommonReq request;
    request.Unmarshall(pkr);
    Header header;
    ASSERT_TRUE(header.ParseFromString(request.msg));
    Send(conn, header);
    MessagePublishReq publish;
    // Login, subscribe and any other uri get only the echo. A publish body that fails to parse
    // gets no event.
    if (header.uri() != static_cast<int>(UriMessagePublish) || !publish.ParseFromString(header.message())) return;
    MessageEvent event;
    event.set_channel(publish.channel());
    event.set_message(publish.message());
    Header event_header;
    event_header.set_uri(static_cast<int>(UriMessageEvent));
    event_header.set_ack(true);
    event.SerializeToString(event_header.mutable_message());
    Send(conn, event_header);
  }
  // Wraps the serialized header in a CommonResp, which the connection frames and sends.
  static void Send(TcpConnection* conn, const Header& header) {
    CommonResp response;
    header.SerializeToString(&response.msg);
    conn->SendPacket(response);
  }

  network::TcpServer server_;
  TcpConnection* conn_ = nullptr;
};

// Runs the client on a thread of its own while the server's loop runs here.
class LoadClientTest : public ::testing::Test {
 protected:
  // `done` is atomic because the client thread writes it and the loop thread reads it. `ok`,
  // `report` and `error` are read only after join, which makes the client thread's writes visible.
  bool RunClient(LoadOptions options, LoadReport* report, std::string* error) {
    std::atomic<bool> done{false};
    bool ok = false;
    std::thread client([&] {
      ok = LoadClient(options).Run(report, error);
      done = true;
    });
    // Polls `done` on the loop thread, so the loop stops at the timer's first tick after the
    // client returns.
    base::RepeatedTimer stop_when_done(&loop_, 5, [&] {
      if (done) loop_.Stop(false);
    });
    loop_.Run();
    client.join();
    return ok;
  }

  // 0.05 s of warm-up plus 0.2 s measured keeps each run to about a quarter second of load, plus
  // the drain. A window of 4 still keeps several requests in flight.
  static LoadOptions ShortRun(uint16_t port) {
    LoadOptions options;
    options.port = port;
    options.window = 4;
    options.warmup_seconds = 0.05;
    options.duration_seconds = 0.2;
    return options;
  }

  base::EventLoop loop_;
};

TEST_F(LoadClientTest, CountsEchoedAnswersForEveryMode) {
  struct Case {
    LoadMode mode;
    size_t payload;
  };
  // 40000 bytes make frames with a 3-byte length in both directions.
  for (const Case& c : {Case{LoadMode::kPublish, 8}, Case{LoadMode::kPublish, 40000}, Case{LoadMode::kRefused, 64}}) {
    SCOPED_TRACE(std::string(LoadModeName(c.mode)) + " payload " + std::to_string(c.payload));
    EchoServer server(&loop_);
    ASSERT_TRUE(server.Listen(0));
    LoadOptions options = ShortRun(server.Port());
    options.mode = c.mode;
    options.payload_bytes = c.payload;
    LoadReport report;
    std::string error;
    ASSERT_TRUE(RunClient(options, &report, &error)) << error;
    EXPECT_GT(report.answers, 0u);
    // Each answer adds exactly one latency sample, so the two counts must match.
    EXPECT_EQ(report.answer_latency.Count(), report.answers);
    EXPECT_EQ(report.events, 0u);
    EXPECT_EQ(report.payload_bytes, c.payload);
    // The echo answers with errCode 0: right for publish, wrong for refused.
    EXPECT_EQ(report.unexpected_codes, c.mode == LoadMode::kRefused ? report.answers : 0u);
    EXPECT_GT(report.AnswersPerSecond(), 0.0);
  }
}

// With PublishingServer every publish is followed by an event, so events and their latencies must
// appear. Latencies are in nanoseconds, so 5'000'000'000 is 5 s.
TEST_F(LoadClientTest, MeasuresMessageEventsAndTheirLatency) {
  PublishingServer server(&loop_);
  LoadReport report;
  std::string error;
  ASSERT_TRUE(RunClient(ShortRun(server.Port()), &report, &error)) << error;
  EXPECT_GT(report.events, 0u);
  EXPECT_EQ(report.event_latency.Count(), report.events);
  EXPECT_GT(report.event_latency.Percentile(50), 0);
  EXPECT_LT(report.event_latency.Max(), 5'000'000'000);
  EXPECT_EQ(report.unexpected_codes, 0u);
}

TEST_F(LoadClientTest, FailsClearlyWithoutAServer) {
  uint16_t port = 0;
  {
    // The server is destroyed at the end of this block, so its port no longer listens when the
    // client connects.
    EchoServer closed(&loop_);
    ASSERT_TRUE(closed.Listen(0));
    port = closed.Port();
  }
  LoadReport report;
  std::string error;
  EXPECT_FALSE(LoadClient(ShortRun(port)).Run(&report, &error));
  EXPECT_NE(error.find("connect"), std::string::npos) << error;
}

// Lengths up to 32767 fit in two bytes, and larger ones take a third. A prefix that is still
// incomplete yields 0. For example, "\x01\x80\x01" is 32769: the low 15 bits of the first two
// bytes, read little-endian, give 1, and the third byte adds 1 << 15.
TEST(FrameLengthTest, ReadsBothPrefixFormsAndWaitsForMissingBytes) {
  struct Case {
    std::string bytes;
    uint32_t length;
  };
  for (const Case& c : {Case{std::string("\x06\x00", 2), 6}, Case{"\xFF\x7F", 32767},
                        Case{"\x01\x80\x01", 32769}, Case{"\x40\x9C\x01", 40000}, Case{"\xFE\xFB\xFF", 8387582},
                        Case{"\x01\x80", 0}, Case{"\x06", 0}, Case{"", 0}}) {
    EXPECT_EQ(PeekFrameLength(c.bytes.data(), c.bytes.size()), c.length) << c.bytes.size() << " bytes";
  }
}

// The samples 1..100 go in out of order, in descending order. With nearest rank, p50 picks the
// 50th smallest value (50), p99.9 rounds up to the 100th (100), and p0 gives the smallest. An
// empty recorder answers 0.
TEST(LatencyRecorderTest, NearestRankPercentiles) {
  LatencyRecorder empty;
  EXPECT_EQ(empty.Percentile(50), 0);
  EXPECT_EQ(empty.Max(), 0);

  LatencyRecorder latency;
  for (int64_t v = 100; v >= 1; --v) latency.Add(v);
  EXPECT_EQ(latency.Percentile(50), 50);
  EXPECT_EQ(latency.Percentile(99), 99);
  EXPECT_EQ(latency.Percentile(99.9), 100);
  EXPECT_EQ(latency.Percentile(0), 1);
  latency.Add(1000);  // a sample after a sort is sorted in on the next query
  EXPECT_EQ(latency.Max(), 1000);
}

// `words` is taken by value, so &w[0] points at writable characters that live for the whole call.
// argv[0] is a program name because getopt starts at index 1.
bool Parse(std::vector<std::string> words, LoadOptions* options, std::string* error) {
  std::vector<char*> argv{const_cast<char*>("zyn2_load_client")};
  for (std::string& w : words) argv.push_back(&w[0]);
  bool help = false;
  return ParseLoadOptions(static_cast<int>(argv.size()), argv.data(), options, &help, error);
}

// "--port 4100" checks the form with the value as a separate word. The other options use "=".
TEST(LoadOptionsTest, AcceptsEveryOption) {
  LoadOptions options;
  std::string error;
  ASSERT_TRUE(Parse({"--host=localhost", "--port", "4100", "--mode=refused", "--window=7", "--duration=2.5",
                     "--warmup=0", "--payload=100", "--channel=c", "--app-id=a", "--user-id=u"},
                    &options, &error))
      << error;
  EXPECT_EQ(options.host, "localhost");
  EXPECT_EQ(options.port, 4100);
  EXPECT_EQ(options.mode, LoadMode::kRefused);
  EXPECT_EQ(options.window, 7);
  EXPECT_DOUBLE_EQ(options.duration_seconds, 2.5);
  EXPECT_DOUBLE_EQ(options.warmup_seconds, 0);
  EXPECT_EQ(options.payload_bytes, 100u);
  EXPECT_EQ(options.channel, "c");
  EXPECT_EQ(options.app_id, "a");
  EXPECT_EQ(options.user_id, "u");
}

// Values just past each limit must fail: port 0 and 65536, payload 7 and 4194305, and an empty
// app-id. An unknown option or a stray word must be quoted as it stands in the error.
TEST(LoadOptionsTest, RefusesBadValuesWithTheirName) {
  struct Case {
    const char* word;
    const char* named;
  };
  for (const Case& c : {Case{"--port=0", "port"}, Case{"--port=65536", "port"}, Case{"--port=12x", "port"},
                        Case{"--window=0", "window"}, Case{"--duration=0", "duration"}, Case{"--warmup=-1", "warmup"},
                        Case{"--payload=7", "payload"}, Case{"--payload=4194305", "payload"},
                        Case{"--mode=echo", "mode"}, Case{"--app-id=", "app-id"}, Case{"--bogus", "--bogus"},
                        Case{"stray", "stray"}}) {
    LoadOptions options;
    std::string error;
    EXPECT_FALSE(Parse({c.word}, &options, &error)) << c.word;
    EXPECT_NE(error.find(c.named), std::string::npos) << c.word << ": " << error;
  }
}

}  // namespace
}  // namespace bench
}  // namespace zyn_wrapper
}  // namespace orvex
