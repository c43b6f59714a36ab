/*
 * Answers each request frame on the connection it came from with a CommonResp whose msg is moved
 * over unchanged from the request. The server registers itself both with the TcpServer for accepts
 * and with each connection for packets and errors. connections_ tracks the open connections, so
 * that OnError and the destructor each close a given connection once.
 */
#include "media_server_qaf/zyn2_sdk_wrapper/bench/echo_server.h"

#include <utility>

#include "media_server_library/base/unpacker.h"
#include "media_server_qaf/zyn2_sdk_wrapper/protocol.h"

namespace orvex {
namespace zyn_wrapper {
namespace bench {

namespace {
constexpr uint32_t kLoopback = 0x7F000001;
}  // namespace

EchoServer::EchoServer(base::EventLoop* loop) : server_(loop, this, network::TcpConnection::kSilent) {}

EchoServer::~EchoServer() {
  // Closes only connections that OnError has not already removed.
  for (network::TcpConnection* conn : connections_) conn->CloseAndDestroy();
}

bool EchoServer::Listen(uint16_t port) { return server_.ListenOn(port, kLoopback, -1); }

void EchoServer::OnConnectionAccepted(network::TcpConnection* conn) {
  connections_.insert(conn);
  conn->RegisterCallback(this);
}

void EchoServer::OnError(network::TcpConnection* conn, int) {
  // Erased before it is destroyed, so the destructor never touches a freed connection.
  connections_.erase(conn);
  conn->CloseAndDestroy();
}

void EchoServer::OnPacketReceived(network::TcpConnection* conn, base::Unpacker* pkr, uint16_t, uint16_t) {
  CommonReq request;
  request.Unmarshall(pkr);
  CommonResp response;
  // The request's msg is moved without being parsed, so any bytes are echoed.
  response.msg = std::move(request.msg);
  conn->SendPacket(response);
}

}  // namespace bench
}  // namespace zyn_wrapper
}  // namespace orvex
