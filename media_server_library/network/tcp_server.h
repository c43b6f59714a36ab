// An IPv4 TCP listener that turns accepted sockets into TcpConnections.
#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "media_server_library/network/tcp_connection.h"

struct evconnlistener;
struct event_base;

namespace orvex {
namespace base {
class EventLoop;
}  // namespace base

namespace network {

// What a server reports to its owner. Called on the event-loop thread.
class TcpServerCallback {
 public:
  // `conn` now belongs to the callee, which registers a connection callback
  // on it or closes it with CloseAndDestroy.
  virtual void OnConnectionAccepted(TcpConnection* conn) = 0;

 protected:
  virtual ~TcpServerCallback() = default;
};

// Owns one listening socket, created (non-blocking) by the constructor, whose
// failure ends the process. Keeps no list of the connections it hands out.
// Not copyable or movable.
// Thread contract: event-loop thread only, for every operation.
class TcpServer {
 public:
  // `callback` may be null and be registered later; `mode` also goes to every
  // connection the server creates.
  TcpServer(base::EventLoop* loop, TcpServerCallback* callback, TcpConnection::LogMode mode);
  TcpServer(event_base* base, TcpServerCallback* callback, TcpConnection::LogMode mode);
  // Stops listening and closes the socket; connections handed out stay.
  ~TcpServer();
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  // Binds to `local_address` (host byte order: 0x7F000001 for 127.0.0.1, 0
  // for any) and listens with keep-alive and a reusable address. A negative
  // backlog means 128; 0 means the socket already listens. False when not
  // listening, or when already listening (the first listener stays).
  bool ListenOn(uint16_t port, uint32_t local_address, int backlog);

  void RegisterCallback(TcpServerCallback* callback) { callback_ = callback; }

  // Socket options; only before ListenOn (false afterwards).
  bool EnableMptcp(bool enable);
  bool EnableReusePort();

  // The bound port in host byte order; 0 on failure.
  uint16_t GetListenPort();

 private:
  evconnlistener* BindAndListen(uint16_t port, uint32_t local_address, int backlog);
  void AcceptConnection(evconnlistener* listener, int fd, sockaddr* addr, int addr_len);
  void LogAlreadyBound();

  static void AcceptCallback(evconnlistener* listener, int fd, sockaddr* addr, int addr_len,
                             void* context);

  const TcpConnection::LogMode mode_;
  int fd_;
  event_base* base_;
  evconnlistener* conn_ = nullptr;
  TcpServerCallback* callback_;
};

}  // namespace network
}  // namespace orvex
