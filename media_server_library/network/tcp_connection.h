// One accepted TCP connection that cuts its byte stream into frames.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

#include "media_server_library/base/packer.h"
#include "media_server_library/network/server_address_types.h"

struct bufferevent;
struct event_base;
struct evbuffer;

namespace orvex {
namespace base {
class EventLoop;
class Packet;
class Unpacker;
}  // namespace base

namespace network {

class TcpConnection;

// What a connection reports to its owner. Called on the event-loop thread;
// the owner may call CloseAndDestroy on `conn` from inside either call.
class TcpConnectionCallback {
 public:
  // `events`: TcpConnection::kFramingError, TcpConnection::kHandlerError, or
  // libevent's bufferevent flags with end of stream or error set. The
  // connection stays open; closing it is the owner's business.
  virtual void OnError(TcpConnection* conn, int events) = 0;
  // `pkr` is positioned just behind the length prefix, so the packet's
  // Unmarshall reads the server type and uri again. It and its bytes live only
  // during the call. A std::exception thrown here is reported as
  // kHandlerError and the frame is dropped.
  virtual void OnPacketReceived(TcpConnection* conn, base::Unpacker* pkr, uint16_t server_type,
                                uint16_t uri) = 0;

 protected:
  virtual ~TcpConnectionCallback() = default;
};

// Owns a socket bufferevent (and through it the socket). Lives on the heap
// only: made by Create, freed by CloseAndDestroy.
// Thread contract: event-loop thread only, for every operation.
class TcpConnection {
 public:
  enum LogMode : uint32_t { kVerbose = 0, kSilent = 1 };

  // The smallest frame: 2-byte length, server type, uri.
  static constexpr uint32_t kMinPacketLen = 6;
  // A frame declared a length too small to hold its own header. Equal to
  // libevent's reading plus error flags, so owners treat it as a read error.
  static constexpr int kFramingError = 0x21;
  // The owner's OnPacketReceived threw.
  static constexpr int kHandlerError = 0x80;
  // The unsent output passed kMaxOutputBytes. Equal to libevent's writing
  // plus error flags, so owners treat it as a failed socket.
  static constexpr int kOutputOverflow = 0x22;
  // A peer that does not read must not grow the process without bound; one
  // that reads keeps its unsent output far below this.
  static constexpr size_t kMaxOutputBytes = size_t{64} << 20;

  // Over socket `fd`, which the connection takes over; -1 makes a closed
  // connection. When no bufferevent can be made the socket is closed and the
  // connection starts closed.
  static TcpConnection* Create(base::EventLoop* loop, int fd, LogMode mode);
  static TcpConnection* Create(event_base* base, int fd, LogMode mode);
  // Over an existing socket bufferevent (not null), which it takes over.
  static TcpConnection* Create(base::EventLoop* loop, bufferevent* bev, LogMode mode);
  static TcpConnection* Create(event_base* base, bufferevent* bev, LogMode mode);

  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Replaces the owner's callback; null unregisters.
  void RegisterCallback(TcpConnectionCallback* callback) { callback_ = callback; }

  // Frames and queues one packet; nothing on a closed connection. A codec
  // exception while packing reaches the caller and nothing is written.
  // When the unsent output passes kMaxOutputBytes, reading stops, later
  // sends are dropped and kOutputOverflow is reported from the loop, never
  // inside the send.
  void SendPacket(const base::Packet& p);
  // Queues the bytes unframed, under the same output limit; nothing on a
  // closed connection.
  void SendRawData(const void* buff, uint32_t length);

  // Closes the socket (unsent output is dropped) and frees the connection;
  // inside the read handler the free waits until the handler ends.
  void CloseAndDestroy();

  bool IsClosed() const { return bev_ == nullptr; }

  sockaddr_in GetRemoteAddress() const { return remote_; }
  sockaddr_in GetLocalAddress() const { return local_; }
  SocketAddress4 GetRemoteAddress2() const { return remote_; }
  SocketAddress4 GetLocalAddress2() const { return local_; }

  // Hands the socket to the caller: -1 when closed. The bufferevent stays, so
  // the connection does not count as closed.
  int Detach();
  // Asks the bufferevent to flush its write side.
  void Flush();

 private:
  TcpConnection(event_base* base, int fd, LogMode mode);
  TcpConnection(event_base* base, bufferevent* bev, LogMode mode);
  ~TcpConnection();

  void Close();
  void Destroy();
  void SetSocketFd(int fd);
  void EnableEvents();
  void FillSocketAddress(int s);
  void QueueOutput(const void* data, size_t length);
  void OnDataReady();
  // Handles the frame at the head of `input`; false when the read pass ends.
  bool HandleOneFrame(evbuffer* input);
  // Hands one whole frame to the owner; false when the owner threw.
  bool DeliverFrame(const char* frame, uint32_t length);
  void OnEvent(int events);
  bool IsVerbose() const { return mode_ == kVerbose; }

  static void ReadCallback(bufferevent* bev, void* context);
  static void WriteCallback(bufferevent* bev, void* context);
  static void EventCallback(bufferevent* bev, short events, void* context);

  const LogMode mode_;
  bool is_in_processing_ = false;
  bool output_overflow_ = false;
  event_base* base_;
  bufferevent* bev_ = nullptr;
  TcpConnectionCallback* callback_ = nullptr;
  SocketAddress4 remote_;
  SocketAddress4 local_;
  // Every frame is packed here: one buffer for the connection's life.
  base::Packer packer_{base::Packer::kDefaultSize};
};

}  // namespace network
}  // namespace orvex
