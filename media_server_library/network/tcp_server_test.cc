/*
 * Exercises TcpServer over loopback on a real EventLoop. Each test builds a server through
 * MakeServer, usually listens on a kernel-chosen port, connects plain Client sockets, and spins
 * the loop with RunUntil until the fixture's Acceptor holds the expected number of connections.
 * Log lines are checked through ScopedLogCapture, and socket state through getsockopt on the
 * accepted or listening descriptors. Servers are locals of each test body, so they are destroyed
 * before the fixture's Acceptor, which closes every connection it collected at teardown.
 */
#include "media_server_library/network/tcp_server.h"

#include <gtest/gtest.h>
#include <linux/tcp.h>
#include <dirent.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>

#include <memory>
#include <string>
#include <vector>

#include "media_server_library/base/event_loop.h"
#include "media_server_library/logging/log.h"
#include "media_server_library/logging/log_capture.h"
#include "media_server_library/network/loopback_test_support.h"

namespace orvex {
namespace network {
namespace {

using logging::ScopedLogCapture;
using testing::Client;
using testing::RunUntil;

constexpr uint32_t kLoopback = 0x7F000001;

// Keeps every accepted connection and frees them at the end.
class Acceptor : public TcpServerCallback {
 public:
  ~Acceptor() override {
    // Closing with CloseAndDestroy is the owner's duty for every connection OnConnectionAccepted
    // handed over.
    for (TcpConnection* c : accepted) c->CloseAndDestroy();
  }
  void OnConnectionAccepted(TcpConnection* conn) override { accepted.push_back(conn); }
  std::vector<TcpConnection*> accepted;
};

class TcpServerTest : public ::testing::Test {
 protected:
  // Without this, a write to a socket the peer has closed would raise SIGPIPE and kill the test
  // process.
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }

  std::unique_ptr<TcpServer> MakeServer(TcpServerCallback* callback,
                                        TcpConnection::LogMode mode = TcpConnection::kVerbose) {
    return std::make_unique<TcpServer>(&loop_, callback, mode);
  }

  bool RunUntilAccepted(size_t n) {
    // The condition uses >=, so an extra accept does not keep the wait going.
    return RunUntil(loop_.GetEventBase(), [&] { return acceptor_.accepted.size() >= n; });
  }

  base::EventLoop loop_;
  Acceptor acceptor_;
};

TEST_F(TcpServerTest, HandsEveryClientItsOwnConnection) {
  ScopedLogCapture capture;
  auto server = MakeServer(&acceptor_);
  // Port 0 asks the kernel for a free port, read back just below; -1 selects libevent's default
  // backlog.
  ASSERT_TRUE(server->ListenOn(0, kLoopback, -1));
  const uint16_t port = server->GetListenPort();
  ASSERT_NE(port, 0);

  Client first, second;
  ASSERT_EQ(first.Connect(port), 0);
  ASSERT_EQ(second.Connect(port), 0);
  ASSERT_TRUE(RunUntilAccepted(2));
  ASSERT_EQ(acceptor_.accepted.size(), 2u);
  EXPECT_NE(acceptor_.accepted[0], acceptor_.accepted[1]);

  // Accepted in connection order, each over its own socket.
  const Client* clients[] = {&first, &second};
  for (int i = 0; i < 2; ++i) {
    TcpConnection* conn = acceptor_.accepted[i];
    EXPECT_FALSE(conn->IsClosed());
    EXPECT_EQ(conn->GetRemoteAddress2().port, clients[i]->LocalAddress().sin_port);
    EXPECT_EQ(testing::PortOf(conn->GetLocalAddress()), port);
    const std::string peer = "127.0.0.1:" + std::to_string(testing::PortOf(clients[i]->LocalAddress()));
    bool logged = false;
    for (const auto& line : capture.Lines()) {
      // rfind with position 0 is a prefix test.
      logged |= line.severity == logging::kInfo && line.text.rfind("accept a connection ", 0) == 0 &&
                line.text.find(" from " + peer) != std::string::npos;
    }
    EXPECT_TRUE(logged) << peer;
  }
}

TEST_F(TcpServerTest, AcceptedSocketsSendWithoutDelay) {
  auto server = MakeServer(&acceptor_, TcpConnection::kSilent);
  ASSERT_TRUE(server->ListenOn(0, kLoopback, -1));
  Client client;
  ASSERT_EQ(client.Connect(server->GetListenPort()), 0);
  ASSERT_TRUE(RunUntilAccepted(1));

  // Detaching hands the descriptor to the test, so TCP_NODELAY can be read directly and the test
  // closes it.
  const int fd = acceptor_.accepted[0]->Detach();
  ASSERT_GE(fd, 0);
  int nodelay = 0;
  socklen_t len = sizeof(nodelay);
  ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &len), 0);
  close(fd);
  EXPECT_NE(nodelay, 0);
}

TEST_F(TcpServerTest, SecondListenOnIsRefusedAndTheFirstKeepsAccepting) {
  ScopedLogCapture capture;
  auto server = MakeServer(&acceptor_);
  ASSERT_TRUE(server->ListenOn(0, kLoopback, -1));
  const uint16_t port = server->GetListenPort();

  // The refusal comes from conn_ already being set, before any bind, even though port 0 and the
  // any-address differ from the first binding.
  EXPECT_FALSE(server->ListenOn(0, 0, -1));
  // LogAlreadyBound reads the address back from the listening socket, so the message names the
  // first bind's port.
  EXPECT_TRUE(capture.Contains(logging::kError, "Already bind to 127.0.0.1:" + std::to_string(port)));
  EXPECT_EQ(server->GetListenPort(), port);

  Client client;
  ASSERT_EQ(client.Connect(port), 0);
  EXPECT_TRUE(RunUntilAccepted(1));
}

TEST_F(TcpServerTest, PortInUseIsRefused) {
  Client other;  // a plain socket listening on the port
  sockaddr_in addr = testing::Loopback(0);
  ASSERT_EQ(bind(other.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(listen(other.fd(), 1), 0);
  const uint16_t port = testing::PortOf(other.LocalAddress());

  ScopedLogCapture capture;
  auto server = MakeServer(&acceptor_);
  // Neither socket asked for port reuse, so bind fails with EADDRINUSE, whose text BindAndListen
  // appends to "Cannot bind!".
  EXPECT_FALSE(server->ListenOn(port, kLoopback, -1));
  EXPECT_TRUE(capture.Contains(logging::kError, std::string("Cannot bind!") + strerror(EADDRINUSE)));
}

TEST_F(TcpServerTest, LoopbackBindRefusesOtherLocalAddresses) {
  auto server = MakeServer(&acceptor_);
  ASSERT_TRUE(server->ListenOn(0, kLoopback, -1));
  const uint16_t port = server->GetListenPort();

  Client elsewhere;
  EXPECT_EQ(elsewhere.Connect(port, 0x7F000002), ECONNREFUSED);
  Client local;
  ASSERT_EQ(local.Connect(port, kLoopback), 0);
  ASSERT_TRUE(RunUntilAccepted(1));
  EXPECT_EQ(acceptor_.accepted.size(), 1u);
}

TEST_F(TcpServerTest, AnyAddressBindAcceptsOtherLocalAddresses) {
  auto server = MakeServer(&acceptor_);
  ASSERT_TRUE(server->ListenOn(0, 0, -1));
  Client client;
  ASSERT_EQ(client.Connect(server->GetListenPort(), 0x7F000002), 0);
  ASSERT_TRUE(RunUntilAccepted(1));
  EXPECT_EQ(acceptor_.accepted[0]->GetLocalAddress2().ToDebugString(),
            "127.0.0.2:" + std::to_string(server->GetListenPort()));
}

// The listen queue limit of this process's socket listening on `port`, as
// the kernel reports it (tcpi_sacked of a listening socket); 0 when none.
uint32_t ListenQueueOf(uint16_t port) {
  // Every open descriptor of this process is tried; "." and ".." parse to 0 and, like non-sockets,
  // are dropped by the SO_ACCEPTCONN check.
  DIR* dir = opendir("/proc/self/fd");
  uint32_t limit = 0;
  while (dirent* entry = readdir(dir)) {
    const int fd = atoi(entry->d_name);
    int listening = 0;
    socklen_t len = sizeof(listening);
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening) continue;
    // The port filter picks this server's socket out of any other listeners the process has open.
    if (testing::PortOf(testing::LocalAddressOf(fd)) != port) continue;
    tcp_info info{};
    len = sizeof(info);
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0) limit = info.tcpi_sacked;
  }
  closedir(dir);
  return limit;
}

TEST_F(TcpServerTest, BacklogMinusOneMeans128) {
  struct Case {
    int backlog;
    uint32_t queue;
  };
  // -1 becomes libevent's default of 128; a positive value passes through unchanged.
  for (const Case& c : {Case{-1, 128}, Case{7, 7}}) {
    auto server = MakeServer(&acceptor_);
    ASSERT_TRUE(server->ListenOn(0, kLoopback, c.backlog));
    EXPECT_EQ(ListenQueueOf(server->GetListenPort()), c.queue) << c.backlog;
  }
}

TEST_F(TcpServerTest, AcceptWithoutCallbackClosesTheSocket) {
  ScopedLogCapture capture;
  // With a null callback the kernel still completes the handshake, so Connect succeeds, and
  // AcceptConnection then closes the socket.
  auto server = MakeServer(nullptr);
  ASSERT_TRUE(server->ListenOn(0, kLoopback, -1));
  Client refused;
  ASSERT_EQ(refused.Connect(server->GetListenPort()), 0);
  ASSERT_TRUE(RunUntil(loop_.GetEventBase(), [&] {
    return capture.Contains(logging::kError,
                            "Server accepting a connection but has no callback registered!");
  }));
  // The server's close reaches the client as end of stream.
  EXPECT_TRUE(refused.SeesEndOfStream());

  // Registered after listening; the next accept picks it up.
  server->RegisterCallback(&acceptor_);
  Client accepted;
  ASSERT_EQ(accepted.Connect(server->GetListenPort()), 0);
  EXPECT_TRUE(RunUntilAccepted(1));
}

TEST_F(TcpServerTest, SilentModeLogsNoAcceptLine) {
  ScopedLogCapture capture;
  auto server = MakeServer(&acceptor_, TcpConnection::kSilent);
  ASSERT_TRUE(server->ListenOn(0, kLoopback, -1));
  Client client;
  ASSERT_EQ(client.Connect(server->GetListenPort()), 0);
  ASSERT_TRUE(RunUntilAccepted(1));
  acceptor_.accepted[0]->CloseAndDestroy();
  // Cleared so the Acceptor does not close the same connection a second time at teardown.
  acceptor_.accepted.clear();
  EXPECT_TRUE(capture.Lines().empty());
}

TEST_F(TcpServerTest, SocketOptionsOnlyBeforeListening) {
  ScopedLogCapture capture;
  auto first = MakeServer(&acceptor_);
  auto second = MakeServer(&acceptor_);
  ASSERT_TRUE(first->EnableReusePort());
  ASSERT_TRUE(second->EnableReusePort());
  ASSERT_TRUE(first->ListenOn(0, kLoopback, -1));
  // Both bind the same port only because both asked for port reuse.
  EXPECT_TRUE(second->ListenOn(first->GetListenPort(), kLoopback, -1));

  // first is listening now, so both option calls return false without touching its socket.
  EXPECT_FALSE(first->EnableReusePort());
  EXPECT_FALSE(first->EnableMptcp(true));

  // Whether the kernel knows the switch varies; a refusal is logged.
  auto third = MakeServer(&acceptor_);
  const bool mptcp = third->EnableMptcp(true);
  // third is not listening, so the only way to get false is a refused setsockopt, which always
  // logs this error line.
  EXPECT_EQ(!mptcp, capture.Contains(logging::kError, "Cannot enable Multipath TCP on "));
}

TEST_F(TcpServerTest, DestructionClosesTheListener) {
  auto server = MakeServer(&acceptor_);
  ASSERT_TRUE(server->ListenOn(0, kLoopback, -1));
  const uint16_t port = server->GetListenPort();
  Client kept;
  ASSERT_EQ(kept.Connect(port), 0);
  ASSERT_TRUE(RunUntilAccepted(1));
  // Frees the evconnlistener, which closes the listening socket because it was created with
  // LEV_OPT_CLOSE_ON_FREE.
  server.reset();

  Client late;
  // Nothing listens on the port any more, so the kernel refuses the connection.
  EXPECT_EQ(late.Connect(port), ECONNREFUSED);
  // Connections already handed out live on.
  EXPECT_FALSE(acceptor_.accepted[0]->IsClosed());
}

}  // namespace
}  // namespace network
}  // namespace orvex
