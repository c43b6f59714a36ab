// A server that answers every request frame at once with a CommonResp holding
// the request's own serialized Header, over the same event loop and transport
// as the real server: the reference rate for the load client.
// Thread contract: event-loop thread only.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "media_server_library/base/event_loop.h"
#include "media_server_library/network/tcp_connection.h"
#include "media_server_library/network/tcp_server.h"

namespace orvex {
namespace zyn_wrapper {
namespace bench {

class EchoServer : private network::TcpServerCallback, private network::TcpConnectionCallback {
 public:
  explicit EchoServer(base::EventLoop* loop);
  // Closes the connections still open.
  ~EchoServer() override;
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  // Listens on 127.0.0.1; port 0 lets the system choose. False on failure.
  bool Listen(uint16_t port);
  uint16_t Port() { return server_.GetListenPort(); }
  size_t ConnectionCount() const { return connections_.size(); }

 private:
  void OnConnectionAccepted(network::TcpConnection* conn) override;
  void OnError(network::TcpConnection* conn, int events) override;
  void OnPacketReceived(network::TcpConnection* conn, base::Unpacker* pkr, uint16_t server_type,
                        uint16_t uri) override;

  network::TcpServer server_;
  std::unordered_set<network::TcpConnection*> connections_;
};

}  // namespace bench
}  // namespace zyn_wrapper
}  // namespace orvex
