/*
 * Wraps one non-blocking IPv4 socket as a libevent listener. The constructor creates the socket
 * and ends the process if that fails; the Enable* calls set options on it while conn_ is still
 * null; ListenOn then sets keep-alive and address reuse, binds, and hands the socket to
 * evconnlistener_new. After that, libevent calls the static AcceptCallback for each new
 * connection, and it forwards to AcceptConnection through the `this` pointer passed as context.
 * AcceptConnection turns on TCP_NODELAY and gives a new TcpConnection to the registered callback,
 * or closes the socket when there is none. Whether conn_ is non-null marks the listening state and
 * decides who closes fd_ on destruction.
 */
#include "media_server_library/network/tcp_server.h"

#include <arpa/inet.h>
#include <event2/listener.h>
#include <event2/util.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "media_server_library/base/cpp_feature.h"
#include "media_server_library/base/event_loop.h"
#include "media_server_library/logging/log.h"
#include "media_server_library/network/server_address_types.h"

namespace orvex {
namespace network {

namespace {

// The Multipath TCP switch at the TCP level.
constexpr int kTcpMultipath = 42;

// strerror without the shared static buffer.
const char* ErrorText(int err, char* buf, size_t size) { return strerror_r(err, buf, size); }

// A FATAL line ends the process; when the log level hides it, end it anyway.
[[noreturn]] void DieWithErrno(const char* what, int err) {
  char buf[128];
  SAFE_LOG2(Fatal) << what << ErrorText(err, buf, sizeof(buf));
  std::exit(1);
}

}  // namespace

// Delegates with the loop's event base; the EventLoop pointer itself is not kept.
TcpServer::TcpServer(base::EventLoop* loop, TcpServerCallback* callback, TcpConnection::LogMode mode)
    : TcpServer(loop->GetEventBase(), callback, mode) {}

TcpServer::TcpServer(event_base* base, TcpServerCallback* callback, TcpConnection::LogMode mode)
    : mode_(mode), base_(base), callback_(callback) {
  // The socket is created here rather than in ListenOn so that EnableMptcp and EnableReusePort
  // have a socket to set options on before binding.
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) DieWithErrno("Cannot create socket for tcp server!", errno);
  // libevent's listener works on a non-blocking socket; failing here is as fatal as failing to
  // create it.
  if (evutil_make_socket_nonblocking(fd_) < 0) DieWithErrno("Cannot set FD option for tcp server!", errno);
}

TcpServer::~TcpServer() {
  // The listener owns the socket once it exists (close on free).
  if (conn_ != nullptr) {
    evconnlistener_free(conn_);
  } else {
    close(fd_);
  }
}

bool TcpServer::ListenOn(uint16_t port, uint32_t local_address, int backlog) {
  // Refusing keeps the first listener, which owns fd_; overwriting conn_ would lose it while its
  // socket stays bound.
  if (conn_ != nullptr) {
    LogAlreadyBound();
    return false;
  }
  // On any failure conn_ stays null, so the destructor still closes fd_ itself and the Enable*
  // calls stay allowed.
  conn_ = BindAndListen(port, local_address, backlog);
  return conn_ != nullptr;
}

void TcpServer::LogAlreadyBound() {
  // Reads the address back from the listener's socket, so the error shows what was really bound,
  // e.g. the chosen port after a bind to port 0.
  const int fd = evconnlistener_get_fd(conn_);
  sockaddr_in addr{};
  socklen_t len = sizeof(addr);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    LOG2(Error, "Failed to get bound address of fd %d", fd);
  }
  SAFE_LOG2(Error) << "Already bind to " << SockAddr4ToString(addr);
}

evconnlistener* TcpServer::BindAndListen(uint16_t port, uint32_t local_address, int backlog) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(local_address);

  char buf[128];
  const int on = 1;
  // Each early return below leaves conn_ null and fd_ open and owned by the server.
  if (setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) < 0) {
    const int err = errno;
    SAFE_LOG2(Error) << "Cannot set FD option for tcp server!" << ErrorText(err, buf, sizeof(buf));
    return nullptr;
  }
  // Lets a restarted server bind a port whose old connections are still in TIME_WAIT.
  if (evutil_make_listen_socket_reuseable(fd_) < 0) {
    SAFE_LOG2(Error) << "Error from evutil_make_listen_socket_reuseable!";
    return nullptr;
  }
  if (bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) < 0) {
    const int err = errno;
    SAFE_LOG2(Error) << "Cannot bind!" << ErrorText(err, buf, sizeof(buf));
    return nullptr;
  }
  // libevent calls listen with `backlog` (negative means its default, 0 means no listen call) and
  // closes fd_ when the listener is freed; a null return leaves fd_ with the server.
  return evconnlistener_new(base_, &TcpServer::AcceptCallback, this, LEV_OPT_CLOSE_ON_FREE, backlog,
                            fd_);
}

void TcpServer::AcceptCallback(evconnlistener* listener, int fd, sockaddr* addr, int addr_len,
                               void* context) {
  // Static trampoline: libevent takes a plain function, and the server comes back as the context
  // pointer.
  static_cast<TcpServer*>(context)->AcceptConnection(listener, fd, addr, addr_len);
}

void TcpServer::AcceptConnection(evconnlistener* listener, int fd, sockaddr* addr, int addr_len) {
  ORVEX_CHECK(listener == conn_);
  // The socket is IPv4 only, so every peer address must be a sockaddr_in; this guards the cast in
  // the log line below.
  ORVEX_CHECK(addr_len == static_cast<int>(sizeof(sockaddr_in)));
  // callback_ is read on every accept, so RegisterCallback after ListenOn takes effect for the
  // next connection.
  if (callback_ == nullptr) {
    SAFE_LOG2(Error) << "Server accepting a connection " << "but has no callback registered!";
    // Nobody would ever own the socket.
    close(fd);
    return;
  }
  // Requests and answers are small writes; Nagle would hold one back until
  // the peer's delayed ACK.
  const int on = 1;
  // A failure is only logged; the connection is still handed on.
  if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) < 0) {
    const int err = errno;
    char buf[128];
    SAFE_LOG2(Warn) << "Cannot set TCP_NODELAY on " << fd << ": " << ErrorText(err, buf, sizeof(buf));
  }
  if (mode_ == TcpConnection::kVerbose) {
    LOG2(Info, "accept a connection %d from %s", fd,
         SockAddr4ToString(*reinterpret_cast<const sockaddr_in*>(addr)).c_str());
  }
  // The server keeps no pointer to the new connection; from here it belongs to the callback.
  callback_->OnConnectionAccepted(TcpConnection::Create(base_, fd, mode_));
}

bool TcpServer::EnableMptcp(bool enable) {
  // Once listening, the socket belongs to the listener, so options are refused without touching
  // it.
  if (conn_ != nullptr) return false;
  const int value = enable ? 1 : 0;
  // A kernel that does not know kTcpMultipath makes setsockopt fail, which is logged and returned
  // as false.
  if (setsockopt(fd_, IPPROTO_TCP, kTcpMultipath, &value, sizeof(value)) == -1) {
    const int err = errno;
    char buf[128];
    SAFE_LOG2(Error) << "Cannot enable Multipath TCP on " << fd_ << ": " << ErrorText(err, buf, sizeof(buf));
    return false;
  }
  return true;
}

bool TcpServer::EnableReusePort() {
  if (conn_ != nullptr) return false;
  const int on = 1;
  // SO_REUSEPORT lets several sockets bind the same address and port, provided each of them set it
  // before binding.
  if (setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on)) == -1) {
    const int err = errno;
    char buf[128];
    SAFE_LOG2(Error) << "Cannot enable Reuse Port on " << fd_ << ": " << ErrorText(err, buf, sizeof(buf));
    return false;
  }
  return true;
}

uint16_t TcpServer::GetListenPort() {
  sockaddr_in addr{};
  socklen_t len = sizeof(addr);
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == -1) {
    const int err = errno;
    char buf[128];
    SAFE_LOG2(Error) << "Get server listen port failed " << fd_ << ErrorText(err, buf, sizeof(buf));
    return 0;
  }
  // After ListenOn(0, ...) this is the port the kernel chose; an unbound socket reports 0, the
  // same value as failure.
  return ntohs(addr.sin_port);
}

}  // namespace network
}  // namespace orvex
