/*
 * Drives one TcpConnection over a real loopback socket pair. A blocking test client writes raw or
 * encoded frames, the event loop runs on the test thread until a condition holds, and a Recorder
 * callback collects what the connection reports. The tests cover the 2- and 3-byte length
 * prefixes, framing and handler errors, closing from inside callbacks, output ordering and the
 * output limit, addresses, log lines, Detach and a connection with no socket. A test that frees
 * the connection itself sets conn_ to null, so TearDown does not free it a second time.
 */
#include "media_server_library/network/tcp_connection.h"

#include <event2/bufferevent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "media_server_library/base/event_loop.h"
#include "media_server_library/base/packer.h"
#include "media_server_library/base/packet.h"
#include "media_server_library/base/unpacker.h"
#include "media_server_library/logging/log.h"
#include "media_server_library/logging/log_capture.h"
#include "media_server_library/network/loopback_test_support.h"

namespace orvex {
namespace network {
namespace {

using logging::ScopedLogCapture;
using testing::Client;
using testing::RunUntil;
using testing::RunUntilDrained;

// A packet whose body is one string.
class TextPacket : public base::Packet {
 public:
  // The default uri is 4095, so an empty TextPacket carries uri bytes FF 0F.
  explicit TextPacket(std::string text = "", uint16_t uri = 4095) : Packet(uri), text(std::move(text)) {}
  void Marshall(base::Packer* p) const override {
    Packet::Marshall(p);
    p->PushString(text);
  }
  void Unmarshall(base::Unpacker* p) override {
    Packet::Unmarshall(p);
    text = p->PopString();
  }
  std::string text;
};

// Packs with a fresh packer, which gives the bytes a peer would send for the packet, length prefix
// included.
std::string Encode(const base::Packet& packet) {
  base::Packer packer(base::Packer::kDefaultSize);
  packet.Pack(&packer);
  return std::string(packer.Buffer(), packer.Length());
}

// Builds raw wire bytes from a list, for frames the packet classes cannot make, such as ones with
// wrong lengths.
std::string Bytes(std::initializer_list<uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

// Formats a pointer the way the connection's stream log lines print it, so tests can match those
// lines.
std::string PointerText(const void* p) {
  std::ostringstream out;
  out << p;
  return out.str();
}

struct Received {
  uint16_t server_type;
  uint16_t uri;
  std::string text;
};

// Records what the connection reports; optional hooks act on the connection
// from inside the callbacks.
class Recorder : public TcpConnectionCallback {
 public:
  // Parse bodies as TextPacket (a body too short for it makes the handler throw).
  bool parse_text = false;
  // The hooks run after the report is recorded, so a hook that frees the connection still leaves
  // the record in place.
  std::function<void(TcpConnection*)> after_packet;
  std::function<void(TcpConnection*, int)> after_error;

  std::vector<Received> packets;
  std::vector<int> errors;

  // In the parse path, TextPacket::Unmarshall reads the server type and uri again before the text,
  // and the underflow on a short body propagates out of this handler.
  void OnPacketReceived(TcpConnection* conn, base::Unpacker* pkr, uint16_t server_type,
                        uint16_t uri) override {
    Received r{server_type, uri, ""};
    if (parse_text) {
      TextPacket p;
      p.Unmarshall(pkr);
      EXPECT_EQ(p.ServerType(), server_type);
      EXPECT_EQ(p.Uri(), uri);
      r.text = p.text;
    } else {
      // The unpacker starts at the server type, whatever the prefix size.
      EXPECT_EQ(pkr->PopUint16(), server_type);
      EXPECT_EQ(pkr->PopUint16(), uri);
    }
    packets.push_back(r);
    if (after_packet) after_packet(conn);
  }

  void OnError(TcpConnection* conn, int events) override {
    errors.push_back(events);
    if (after_error) after_error(conn, events);
  }
};

// One connection over a real loopback socket pair: `client_` writes, `conn_`
// reads on the loop.
class TcpConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ignores SIGPIPE so that a write by the connection to a peer that has already closed cannot
    // end the test process.
    signal(SIGPIPE, SIG_IGN);
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the system choose a free port; the client then connects to whatever port the
    // listener got.
    sockaddr_in addr = testing::Loopback(0);
    ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(listen(listener_, 4), 0);
    ASSERT_EQ(client_.Connect(testing::PortOf(testing::LocalAddressOf(listener_))), 0);
    // The accepted socket becomes server_fd_, which Open later hands to the connection.
    server_fd_ = accept(listener_, nullptr, nullptr);
    ASSERT_GE(server_fd_, 0);
  }

  void TearDown() override {
    // Tests that freed the connection themselves left conn_ null, so this never frees it twice.
    if (conn_ != nullptr) conn_->CloseAndDestroy();
    close(listener_);
  }

  void Open(TcpConnection::LogMode mode = TcpConnection::kVerbose) {
    // The connection takes over server_fd_ and reports to recorder_.
    conn_ = TcpConnection::Create(&loop_, server_fd_, mode);
    conn_->RegisterCallback(&recorder_);
  }

  // Sends and lets the read handler take every byte that arrived.
  void SendAndDrain(const std::string& bytes) {
    ASSERT_TRUE(client_.Send(bytes));
    // Waits for the first byte, then runs the loop until the socket has nothing unread, so
    // afterwards the read handler has seen every byte sent.
    ASSERT_TRUE(RunUntilDrained(base(), server_fd_));
  }

  bool RunUntilPackets(size_t n) {
    // Returns true as soon as at least n packets are recorded, and false after kWaitMs.
    return RunUntil(base(), [&] { return recorder_.packets.size() >= n; });
  }

  // A socket freed outside the loop is closed by the loop's next pass.
  bool ClientSeesEndOfStream() {
    return RunUntil(base(), [&] { return testing::IsReadable(client_.fd()); }) &&
           client_.SeesEndOfStream();
  }

  event_base* base() { return loop_.GetEventBase(); }

  base::EventLoop loop_;
  Client client_;
  int listener_ = -1;
  int server_fd_ = -1;
  TcpConnection* conn_ = nullptr;
  Recorder recorder_;
};

TEST_F(TcpConnectionTest, MinimalFrameIsDeliveredWithEmptyBody) {
  Open();
  // 06 00 is length 6 in little-endian order, followed by server type 0x1234 and uri 0x0FFF with
  // no body bytes.
  ASSERT_TRUE(client_.Send(Bytes({0x06, 0x00, 0x34, 0x12, 0xFF, 0x0F})));
  ASSERT_TRUE(RunUntilPackets(1));
  EXPECT_EQ(recorder_.packets[0].server_type, 0x1234);
  EXPECT_EQ(recorder_.packets[0].uri, 0x0FFF);
  EXPECT_TRUE(recorder_.errors.empty());
}

TEST_F(TcpConnectionTest, FiveBytesWaitForTheSixth) {
  Open();
  // Five bytes are below kMinPacketLen, so the handler returns without reading the prefix. The
  // sixth byte completes uri 0x0FFE, which is 4094.
  SendAndDrain(Bytes({0x06, 0x00, 0x00, 0x00, 0xFE}));
  EXPECT_TRUE(recorder_.packets.empty());
  EXPECT_TRUE(recorder_.errors.empty());

  ASSERT_TRUE(client_.Send(Bytes({0x0F})));
  ASSERT_TRUE(RunUntilPackets(1));
  EXPECT_EQ(recorder_.packets[0].uri, 4094);
  EXPECT_TRUE(recorder_.errors.empty());
}

// A declared length that cannot hold the frame's own header is reported, the
// bytes stay, and the next arrival reports it again.
class FramingErrorTest : public TcpConnectionTest,
                         public ::testing::WithParamInterface<std::string> {};

TEST_P(FramingErrorTest, ReportedAgainOnEveryArrival) {
  Open();
  SendAndDrain(GetParam());
  // A bad prefix is never drained, so it stays at the head of the input.
  EXPECT_EQ(recorder_.errors, std::vector<int>{TcpConnection::kFramingError});
  EXPECT_EQ(TcpConnection::kFramingError, 33);

  // This valid frame queues behind the bad prefix. The next read pass meets the same prefix,
  // reports a second 33 and delivers nothing.
  SendAndDrain(Encode(TextPacket("behind")));
  EXPECT_EQ(recorder_.errors, (std::vector<int>{33, 33}));
  EXPECT_TRUE(recorder_.packets.empty());
}

// A frame needs its prefix length plus 4 bytes: 6 for the 2-byte form and 7 for the 3-byte form.
// Each value here declares less than that.
INSTANTIATE_TEST_SUITE_P(
    ShortDeclaredLengths, FramingErrorTest,
    ::testing::Values(Bytes({0x05, 0x00, 0x00, 0x00, 0xFE, 0x0F}),        // 2-byte form: 5
                      Bytes({0x00, 0x00, 0x00, 0x00, 0xFE, 0x0F}),        // 2-byte form: 0
                      Bytes({0x00, 0x80, 0x00, 0x00, 0x00, 0xFE, 0x0F}),  // 3-byte form: 0
                      // 3-byte form: 6, one byte short of its server type and uri
                      Bytes({0x06, 0x80, 0x00, 0x00, 0x00, 0xFE, 0x0F})));

TEST_F(TcpConnectionTest, ThreeBytePrefixWaitsForItsWholeLength) {
  Open();
  // 00 80 01 declares 32768 bytes: prefix, server type 7, uri 9, filler body.
  std::string frame = Bytes({0x00, 0x80, 0x01, 0x07, 0x00, 0x09, 0x00});
  frame.resize(32768, 'x');
  // All but the last byte: 32767 buffered bytes are short of the declared 32768, so HandleOneFrame
  // waits.
  SendAndDrain(frame.substr(0, frame.size() - 1));
  EXPECT_TRUE(recorder_.packets.empty());

  ASSERT_TRUE(client_.Send(frame.substr(frame.size() - 1)));
  ASSERT_TRUE(RunUntilPackets(1));
  EXPECT_EQ(recorder_.packets[0].server_type, 7);
  EXPECT_EQ(recorder_.packets[0].uri, 9);
  EXPECT_TRUE(recorder_.errors.empty());
}

TEST_F(TcpConnectionTest, LargeFrameCarriesItsBody) {
  Open();
  recorder_.parse_text = true;
  const std::string text(100000, 'q');
  // The frame exceeds 32767, the most a 2-byte prefix can declare, so it travels with a 3-byte
  // prefix. Passing the loop lets the connection read while the client waits for socket space.
  ASSERT_TRUE(client_.Send(Encode(TextPacket(text, 77)), base()));
  ASSERT_TRUE(RunUntilPackets(1));
  EXPECT_EQ(recorder_.packets[0].uri, 77);
  EXPECT_EQ(recorder_.packets[0].text, text);
}

TEST_F(TcpConnectionTest, EveryBufferedFrameIsDeliveredInOneReadEvent) {
  Open();
  recorder_.parse_text = true;
  const std::string fourth = Encode(TextPacket("dddd", 4));
  const std::string burst = Encode(TextPacket("a", 1)) + Encode(TextPacket("bb", 2)) +
                            Encode(TextPacket("ccc", 3)) + fourth.substr(0, fourth.size() / 2);
  // One read of the burst, and no more data to wake the handler again.
  SendAndDrain(burst);
  // OnDataReady loops over every buffered frame in one pass, so all three arrive without further
  // data. The half of "dddd" is short of its declared length and stays buffered.
  ASSERT_EQ(recorder_.packets.size(), 3u);
  EXPECT_EQ(recorder_.packets[0].text, "a");
  EXPECT_EQ(recorder_.packets[1].text, "bb");
  EXPECT_EQ(recorder_.packets[2].text, "ccc");
  EXPECT_EQ(recorder_.packets[2].uri, 3);

  // The second half wakes the handler, which now finds the whole fourth frame.
  ASSERT_TRUE(client_.Send(fourth.substr(fourth.size() / 2)));
  ASSERT_TRUE(RunUntilPackets(4));
  EXPECT_EQ(recorder_.packets[3].text, "dddd");
  EXPECT_TRUE(recorder_.errors.empty());
}

TEST_F(TcpConnectionTest, CloseInsidePacketHandlerStopsDeliveryAndFreesAfterwards) {
  ScopedLogCapture capture;
  Open();
  // Built before the free, while conn_ still points at the live connection.
  const std::string destroyed = "destroy tcp connection " + PointerText(conn_);
  bool closed_inside = false;
  recorder_.after_packet = [&](TcpConnection* conn) {
    // Inside the read pass this only closes; OnDataReady frees the connection after the handler
    // returns.
    conn->CloseAndDestroy();
    // Still valid until the handler ends; closed, so nothing goes out.
    closed_inside = conn->IsClosed();
    conn->SendPacket(TextPacket("late"));
    EXPECT_FALSE(capture.Contains(logging::kInfo, destroyed));
  };
  ASSERT_TRUE(client_.Send(Encode(TextPacket("one")) + Encode(TextPacket("two")) +
                           Encode(TextPacket("three"))));
  // Only the first of the three frames is delivered, because the read loop stops once the
  // connection is closed.
  ASSERT_TRUE(RunUntilPackets(1));
  // Already freed at the end of its own read pass.
  conn_ = nullptr;
  EXPECT_TRUE(closed_inside);
  EXPECT_EQ(recorder_.packets.size(), 1u);
  EXPECT_TRUE(capture.Contains(logging::kInfo, destroyed));
  EXPECT_TRUE(ClientSeesEndOfStream());
}

TEST_F(TcpConnectionTest, CloseInsideOnErrorAtEndOfStream) {
  Open();
  bool closed = false;
  recorder_.after_error = [&](TcpConnection* conn, int) {
    // OnEvent touches nothing of the connection after this call, so freeing it here at once is
    // allowed.
    conn->CloseAndDestroy();
    closed = true;
  };
  // Closing the client makes the server side read end of stream.
  client_.Close();
  ASSERT_TRUE(RunUntil(base(), [&] { return closed; }));
  conn_ = nullptr;
  ASSERT_EQ(recorder_.errors.size(), 1u);
  EXPECT_TRUE(recorder_.errors[0] & BEV_EVENT_EOF);
  EXPECT_TRUE(recorder_.errors[0] & BEV_EVENT_READING);
}

TEST_F(TcpConnectionTest, CloseInsideOnErrorForAFramingError) {
  Open();
  bool closed = false;
  recorder_.after_error = [&](TcpConnection* conn, int) {
    conn->CloseAndDestroy();
    closed = true;
  };
  // A declared length of 5 is below the 6 a 2-byte prefix needs, so OnError runs inside the read
  // pass. The close made there is completed by OnDataReady's free.
  ASSERT_TRUE(client_.Send(Bytes({0x05, 0x00, 0x00, 0x00, 0xFE, 0x0F})));
  ASSERT_TRUE(RunUntil(base(), [&] { return closed; }));
  conn_ = nullptr;
  EXPECT_EQ(recorder_.errors, std::vector<int>{33});
  EXPECT_TRUE(ClientSeesEndOfStream());
}

TEST_F(TcpConnectionTest, ThrowingHandlerIsReportedAndTheNextFrameWaitsForData) {
  ScopedLogCapture capture;
  Open();
  recorder_.parse_text = true;
  // An empty body is too short for TextPacket: the handler underflows.
  SendAndDrain(Bytes({0x06, 0x00, 0x00, 0x00, 0xFE, 0x0F}) + Encode(TextPacket("kept", 5)));
  EXPECT_EQ(recorder_.errors, std::vector<int>{TcpConnection::kHandlerError});
  EXPECT_EQ(TcpConnection::kHandlerError, 128);
  EXPECT_TRUE(recorder_.packets.empty());
  EXPECT_TRUE(capture.Contains(logging::kError, "tcp: " + PointerText(conn_) +
                                                    ", error on packet 0 4094: Unpacker buffer underflow!"));

  // The new arrival starts a read pass that delivers "kept" and then "next".
  ASSERT_TRUE(client_.Send(Encode(TextPacket("next", 6))));
  ASSERT_TRUE(RunUntilPackets(2));
  EXPECT_EQ(recorder_.packets[0].text, "kept");
  EXPECT_EQ(recorder_.packets[1].text, "next");
  EXPECT_EQ(recorder_.errors.size(), 1u);
  // A throwing handler neither closes the connection nor loses later frames.
  EXPECT_FALSE(conn_->IsClosed());
}

TEST_F(TcpConnectionTest, FramesWithoutCallbackAreDropped) {
  Open();
  // With no callback, DeliverFrame still reports success, so the frame is drained and lost.
  conn_->RegisterCallback(nullptr);
  SendAndDrain(Encode(TextPacket("dropped", 1)));
  conn_->RegisterCallback(&recorder_);
  ASSERT_TRUE(client_.Send(Encode(TextPacket("seen", 2))));
  ASSERT_TRUE(RunUntilPackets(1));
  EXPECT_EQ(recorder_.packets[0].uri, 2);
  EXPECT_EQ(recorder_.packets.size(), 1u);
}

TEST_F(TcpConnectionTest, SendPacketWritesOneFrame) {
  Open();
  // Both packets go through the connection's one packer, which is reset before each pack.
  conn_->SendPacket(TextPacket(""));
  const std::string big(3000, 'z');  // grows the packer beyond its first 1024 bytes
  conn_->SendPacket(TextPacket(big, 12));
  // An empty TextPacket encodes to 8 bytes: length 8, server type 0, uri 0x0FFF, and two zero
  // bytes for the empty text.
  const std::string expected = Bytes({0x08, 0x00, 0x00, 0x00, 0xFF, 0x0F, 0x00, 0x00}) + Encode(TextPacket(big, 12));
  std::string got;
  // The bufferevent writes only while the loop runs, and Receive does not run it, so the loop runs
  // until the client socket holds both frames.
  ASSERT_TRUE(RunUntil(base(), [&] {
    int unread = 0;
    ioctl(client_.fd(), FIONREAD, &unread);
    return static_cast<size_t>(unread) >= expected.size();
  }));
  EXPECT_EQ(client_.Receive(expected.size()), expected);

  // SendRawData adds no length prefix, so the client receives exactly these three bytes.
  conn_->SendRawData("raw", 3);
  ASSERT_TRUE(RunUntil(base(), [&] {
    int unread = 0;
    ioctl(client_.fd(), FIONREAD, &unread);
    return unread >= 3;
  }));
  EXPECT_EQ(client_.Receive(3), "raw");
}

TEST_F(TcpConnectionTest, BytesBeyondWhatTheSocketTakesAreQueuedAndKeepTheirOrder) {
  Open();
  // Far more than the socket buffers hold, so most of it waits for the loop.
  std::string big(8 << 20, '\0');
  // A 23-byte cycle, so misplaced or repeated bytes show up as a mismatch.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 23);
  // 8 MiB is well under kMaxOutputBytes, so nothing is dropped.
  conn_->SendRawData(big.data(), static_cast<uint32_t>(big.size()));
  conn_->SendPacket(TextPacket("after", 3));
  conn_->SendRawData("tail", 4);
  const std::string expected = big + Encode(TextPacket("after", 3)) + "tail";

  std::string got;
  // The client reads on its own thread while the test thread runs the loop that writes.
  std::thread reader([&] { got = client_.Receive(expected.size()); });
  // Set by the watcher thread and read by the loop's condition, hence atomic.
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    reader.join();
    done = true;
    // Wakes the loop, which has nothing left to write: one byte is no frame.
    send(client_.fd(), "x", 1, MSG_NOSIGNAL);
  });
  // The condition is checked only between loop passes, and the watcher's single byte triggers one.
  EXPECT_TRUE(RunUntil(base(), [&] { return done.load(); }));
  watcher.join();
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "bytes reordered or changed";
}

// A peer that never reads: once the unsent output passes the limit the
// owner hears of it from the loop, as of a failed socket, and nothing more
// is queued or read.
TEST_F(TcpConnectionTest, OutputPastTheLimitIsReportedFromTheLoop) {
  ScopedLogCapture capture;
  Open();
  const std::string chunk(1 << 20, 'o');
  // 64 chunks fill the limit exactly, which does not pass it. The 65th leaves 65 MiB unsent, since
  // the loop never ran to write any of it.
  const size_t chunks = TcpConnection::kMaxOutputBytes / chunk.size() + 1;
  for (size_t i = 0; i < chunks; ++i) conn_->SendRawData(chunk.data(), static_cast<uint32_t>(chunk.size()));
  // The overflow report waits for the loop.
  EXPECT_TRUE(recorder_.errors.empty()) << "reported inside the send";
  const std::string amount = std::to_string(chunks * chunk.size()) + " bytes unsent, limit " +
                             std::to_string(TcpConnection::kMaxOutputBytes);
  // The log line gives the unsent total at the moment of overflow, here 65 × 1048576 = 68157440
  // bytes.
  EXPECT_TRUE(capture.Contains(logging::kError, amount));

  // After the overflow, QueueOutput returns at once, so this packet is not queued.
  conn_->SendPacket(TextPacket("dropped"));
  // Reading is disabled, so this frame never reaches the recorder.
  ASSERT_TRUE(client_.Send(Encode(TextPacket("unread"))));
  ASSERT_TRUE(RunUntil(base(), [&] { return !recorder_.errors.empty(); }));
  EXPECT_EQ(recorder_.errors, std::vector<int>{TcpConnection::kOutputOverflow});
  EXPECT_EQ(TcpConnection::kOutputOverflow, BEV_EVENT_WRITING | BEV_EVENT_ERROR);
  EXPECT_TRUE(recorder_.packets.empty());
  size_t limit_lines = 0;
  for (const auto& line : capture.Lines()) limit_lines += line.text.find("output limit") != std::string::npos;
  // Later sends return before the limit check, so the limit is logged only once.
  EXPECT_EQ(limit_lines, 1u);
}

// The limit bounds what waits, not what passes: a reading peer takes far
// more than the limit through one connection.
TEST_F(TcpConnectionTest, PeerThatReadsIsNeverCutOff) {
  Open();
  const std::string chunk(1 << 20, 'r');
  // 72 MiB in all, 8 MiB past the limit.
  const size_t total = TcpConnection::kMaxOutputBytes + 8 * chunk.size();
  // Updated by the reader thread and read by the sending loop.
  std::atomic<size_t> received{0};
  std::thread reader([&] {
    char buf[65536];
    while (received < total) {
      const ssize_t n = recv(client_.fd(), buf, sizeof(buf), 0);
      if (n <= 0) break;
      received += static_cast<size_t>(n);
    }
  });
  // Queues a chunk whenever the reader is less than a few chunks behind;
  // the loop only polls, since the reader's progress does not wake it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing::kWaitMs);
  size_t sent = 0;
  while (received < total && std::chrono::steady_clock::now() < deadline) {
    // Stays at most four chunks ahead of what the reader took, so unsent output remains near 4
    // MiB, far below the limit.
    if (sent < total && sent < received + 4 * chunk.size()) {
      conn_->SendRawData(chunk.data(), static_cast<uint32_t>(chunk.size()));
      sent += chunk.size();
    }
    // Non-blocking, so the test keeps checking received and the deadline.
    event_base_loop(base(), EVLOOP_NONBLOCK);
  }
  EXPECT_EQ(received, total);
  shutdown(client_.fd(), SHUT_RD);  // a reader left waiting by a failure must not hang the test
  reader.join();
  EXPECT_TRUE(recorder_.errors.empty());
  EXPECT_FALSE(conn_->IsClosed());
}

TEST_F(TcpConnectionTest, EndOfStreamIsReportedWithLibeventFlags) {
  ScopedLogCapture capture;
  Open();
  client_.Close();
  ASSERT_TRUE(RunUntil(base(), [&] { return !recorder_.errors.empty(); }));
  // 0x11: end of stream while reading.
  EXPECT_EQ(recorder_.errors[0], BEV_EVENT_EOF | BEV_EVENT_READING);
  // The connection stays open: closing it is the owner's business.
  EXPECT_FALSE(conn_->IsClosed());
  char expected[128];
  // The low 32 bits of the connection's address in hex, as Low32 prints them.
  std::snprintf(expected, sizeof(expected), "socket %x ",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(conn_)));
  EXPECT_TRUE(capture.Contains(logging::kWarning, expected));
  // The line ends with the fd, the peer address and the event flags 0x11.
  std::snprintf(expected, sizeof(expected), " %u %s error 0x11", static_cast<unsigned>(server_fd_),
                conn_->GetRemoteAddress2().ToDebugString().c_str());
  EXPECT_TRUE(capture.Contains(logging::kWarning, expected));
}

TEST_F(TcpConnectionTest, KnowsBothAddresses) {
  Open();
  const sockaddr_in client = client_.LocalAddress();
  const SocketAddress4 remote = conn_->GetRemoteAddress2();
  EXPECT_EQ(remote.ip, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(remote.port, client.sin_port);
  EXPECT_EQ(remote.ToDebugString(), "127.0.0.1:" + std::to_string(testing::PortOf(client)));
  const sockaddr_in local = conn_->GetLocalAddress();
  EXPECT_EQ(local.sin_family, AF_INET);
  // The accepted socket shares the listener's local port.
  EXPECT_EQ(local.sin_port, testing::LocalAddressOf(listener_).sin_port);
  EXPECT_EQ(conn_->GetLocalAddress2().ip, htonl(INADDR_LOOPBACK));
}

TEST_F(TcpConnectionTest, VerboseModeLogsCreationAndDestruction) {
  ScopedLogCapture capture;
  Open(TcpConnection::kVerbose);
  const std::string pointer = PointerText(conn_);
  EXPECT_TRUE(capture.Contains(logging::kInfo,
                               "Tcp connection " + pointer + ", fd: " + std::to_string(server_fd_)));
  conn_->CloseAndDestroy();
  conn_ = nullptr;
  EXPECT_TRUE(capture.Contains(logging::kInfo, "destroy tcp connection " + pointer));
}

TEST_F(TcpConnectionTest, SilentModeWritesNoVerboseLine) {
  ScopedLogCapture capture;
  Open(TcpConnection::kSilent);
  recorder_.parse_text = true;
  // The empty body makes the handler throw, which is reported as 128.
  SendAndDrain(Bytes({0x06, 0x00, 0x00, 0x00, 0xFE, 0x0F}));  // the handler throws
  EXPECT_EQ(recorder_.errors, std::vector<int>{128});
  client_.Close();
  // End of stream brings the second report; its warning line is verbose-only as well.
  ASSERT_TRUE(RunUntil(base(), [&] { return recorder_.errors.size() == 2; }));
  conn_->CloseAndDestroy();
  conn_ = nullptr;
  // Every line this run could produce is verbose-only, so silent mode writes none.
  EXPECT_TRUE(capture.Lines().empty());
}

TEST_F(TcpConnectionTest, DetachHandsOverTheSocket) {
  Open();
  // Detach sets the bufferevent's fd to -1, so freeing the bufferevent later leaves the socket
  // open.
  const int fd = conn_->Detach();
  EXPECT_EQ(fd, server_fd_);
  EXPECT_FALSE(conn_->IsClosed());
  conn_->CloseAndDestroy();
  conn_ = nullptr;
  // The socket outlived the connection.
  ASSERT_EQ(send(fd, "x", 1, MSG_NOSIGNAL), 1);
  EXPECT_EQ(client_.Receive(1), "x");
  close(fd);
  // Closing the detached socket is what ends the stream.
  EXPECT_TRUE(ClientSeesEndOfStream());
}

TEST_F(TcpConnectionTest, OverAnExistingBufferevent) {
  // BEV_OPT_CLOSE_ON_FREE makes the socket close along with the bufferevent the connection takes
  // over.
  bufferevent* bev = bufferevent_socket_new(base(), server_fd_, BEV_OPT_CLOSE_ON_FREE);
  ASSERT_NE(bev, nullptr);
  conn_ = TcpConnection::Create(&loop_, bev, TcpConnection::kSilent);
  conn_->RegisterCallback(&recorder_);
  // The constructor reads both addresses from the bufferevent's socket.
  EXPECT_EQ(conn_->GetRemoteAddress2().port, client_.LocalAddress().sin_port);
  // Length 6, server type 1, uri 2.
  ASSERT_TRUE(client_.Send(Bytes({0x06, 0x00, 0x01, 0x00, 0x02, 0x00})));
  ASSERT_TRUE(RunUntilPackets(1));
  EXPECT_EQ(recorder_.packets[0].uri, 2);
  conn_->CloseAndDestroy();
  conn_ = nullptr;
  EXPECT_TRUE(ClientSeesEndOfStream());
}

TEST(TcpConnectionClosedTest, WithoutSocketEverythingIsHarmless) {
  base::EventLoop loop;
  // An fd of -1 means no bufferevent is made, so the connection starts closed.
  TcpConnection* conn = TcpConnection::Create(&loop, -1, TcpConnection::kSilent);
  EXPECT_TRUE(conn->IsClosed());
  conn->SendPacket(TextPacket("nowhere"));
  conn->SendRawData("x", 1);
  conn->Flush();
  // Detach checks IsClosed before it touches the bufferevent.
  EXPECT_EQ(conn->Detach(), -1);
  // With no socket, the addresses keep their zero defaults.
  EXPECT_EQ(conn->GetRemoteAddress2().ip, 0u);
  conn->CloseAndDestroy();
}

TEST(SocketAddress4Test, TextFormAndConversions) {
  sockaddr_in in = testing::Loopback(4001);
  SocketAddress4 a(in);
  EXPECT_EQ(a.ToDebugString(), "127.0.0.1:4001");
  // The IP is given in host order, and Loopback converts it.
  EXPECT_EQ(SockAddr4ToString(testing::Loopback(65535, 0xC0A80A01)), "192.168.10.1:65535");
  SocketAddress4 b;
  // A default-constructed address has zero ip and port.
  EXPECT_EQ(b.ToDebugString(), "0.0.0.0:0");
  b = in;
  // The conversion operator fills sin_family as well.
  const sockaddr_in back = b;
  EXPECT_EQ(back.sin_family, AF_INET);
  EXPECT_EQ(back.sin_port, in.sin_port);
  EXPECT_EQ(back.sin_addr.s_addr, in.sin_addr.s_addr);
}

}  // namespace
}  // namespace network
}  // namespace orvex
