#include "media_server_library/network/tcp_connection.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "media_server_library/base/cpp_feature.h"
#include "media_server_library/base/event_loop.h"
#include "media_server_library/base/packer.h"
#include "media_server_library/base/packet.h"
#include "media_server_library/base/unpacker.h"
#include "media_server_library/logging/log.h"

namespace orvex {
namespace network {

namespace {

// Low 32 bits of an address, as the event line prints it.
uint32_t Low32(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

TcpConnection* TcpConnection::Create(base::EventLoop* loop, int fd, LogMode mode) {
  return Create(loop->GetEventBase(), fd, mode);
}

TcpConnection* TcpConnection::Create(event_base* base, int fd, LogMode mode) {
  return new TcpConnection(base, fd, mode);
}

TcpConnection* TcpConnection::Create(base::EventLoop* loop, bufferevent* bev, LogMode mode) {
  return Create(loop->GetEventBase(), bev, mode);
}

TcpConnection* TcpConnection::Create(event_base* base, bufferevent* bev, LogMode mode) {
  return new TcpConnection(base, bev, mode);
}

TcpConnection::TcpConnection(event_base* base, int fd, LogMode mode) : mode_(mode), base_(base) {
  if (IsVerbose()) SAFE_LOG2(Info) << "Tcp connection " << static_cast<const void*>(this) << ", fd: " << fd;
  if (fd != -1) SetSocketFd(fd);
}

TcpConnection::TcpConnection(event_base* base, bufferevent* bev, LogMode mode)
    : mode_(mode), base_(base), bev_(bev) {
  ORVEX_CHECK(bev_ != nullptr);
  EnableEvents();
  const int fd = bufferevent_getfd(bev_);
  FillSocketAddress(fd);
  if (IsVerbose()) SAFE_LOG2(Info) << "Tcp connection " << static_cast<const void*>(this) << ", fd: " << fd;
}

TcpConnection::~TcpConnection() {
  if (IsVerbose()) SAFE_LOG2(Info) << "destroy tcp connection " << static_cast<const void*>(this);
  Close();
}

void TcpConnection::SetSocketFd(int fd) {
  ORVEX_CHECK(bev_ == nullptr);
  bev_ = bufferevent_socket_new(base_, fd, BEV_OPT_CLOSE_ON_FREE);
  if (bev_ == nullptr) {
    // The connection owns the socket even when it cannot drive it.
    LOG2(Error, "Failed to create bufferevent for socket %d", fd);
    close(fd);
    return;
  }
  EnableEvents();
  FillSocketAddress(fd);
}

void TcpConnection::EnableEvents() {
  bufferevent_setcb(bev_, &TcpConnection::ReadCallback, &TcpConnection::WriteCallback,
                    &TcpConnection::EventCallback, this);
  bufferevent_enable(bev_, EV_READ | EV_WRITE);
}

void TcpConnection::FillSocketAddress(int s) {
  sockaddr_in addr{};
  socklen_t len = sizeof(addr);
  if (getpeername(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    ORVEX_CHECK(len == sizeof(addr));
    remote_ = addr;
  } else {
    const int err = errno;
    LOG2(Warn, "Failed to get the remote addr: %d", err);
  }
  len = sizeof(addr);
  if (getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    ORVEX_CHECK(len == sizeof(addr));
    local_ = addr;
  } else {
    const int err = errno;
    LOG2(Warn, "Failed to get the local addr: %d", err);
  }
}

void TcpConnection::SendPacket(const base::Packet& p) {
  if (IsClosed()) return;
  packer_.Reset();
  p.Pack(&packer_);
  QueueOutput(packer_.Buffer(), packer_.Length());
}

void TcpConnection::SendRawData(const void* buff, uint32_t length) {
  if (IsClosed()) return;
  QueueOutput(buff, length);
}

void TcpConnection::QueueOutput(const void* data, size_t length) {
  if (output_overflow_) return;
  evbuffer* output = bufferevent_get_output(bev_);
  evbuffer_add(output, data, length);
  const size_t unsent = evbuffer_get_length(output);
  if (unsent <= kMaxOutputBytes) return;
  output_overflow_ = true;
  LOG2(Error, "socket %d(%s) passed the output limit: %zu bytes unsent, limit %zu", bufferevent_getfd(bev_),
       remote_.ToDebugString().c_str(), unsent, kMaxOutputBytes);
  // No more requests whose answers could not go out. The report waits for
  // the loop: the sender may be the owner, or code the owner would free.
  bufferevent_disable(bev_, EV_READ);
  bufferevent_trigger_event(bev_, kOutputOverflow, BEV_TRIG_DEFER_CALLBACKS);
}

void TcpConnection::CloseAndDestroy() {
  Close();
  if (!is_in_processing_) Destroy();
}

int TcpConnection::Detach() {
  if (IsClosed()) return -1;
  const int fd = bufferevent_getfd(bev_);
  bufferevent_setfd(bev_, -1);
  return fd;
}

void TcpConnection::Flush() {
  if (IsClosed()) return;
  bufferevent_flush(bev_, EV_WRITE, BEV_FINISHED);
}

void TcpConnection::Close() {
  if (bev_ == nullptr) return;
  bufferevent_free(bev_);
  bev_ = nullptr;
}

void TcpConnection::Destroy() { delete this; }

void TcpConnection::OnDataReady() {
  evbuffer* input = bufferevent_get_input(bev_);
  is_in_processing_ = true;
  while (!IsClosed() && HandleOneFrame(input)) {
  }
  is_in_processing_ = false;
  // The owner closed us from one of its callbacks during this pass.
  if (IsClosed()) Destroy();
}

bool TcpConnection::HandleOneFrame(evbuffer* input) {
  const size_t buffered = evbuffer_get_length(input);
  if (buffered < kMinPacketLen) return false;

  uint8_t prefix[3];
  evbuffer_copyout(input, prefix, sizeof(prefix));
  const uint32_t word = prefix[0] | (static_cast<uint32_t>(prefix[1]) << 8);
  uint32_t declared = word;
  uint32_t prefix_len = 2;
  if (word & 0x8000) {
    declared = (word & 0x7FFF) + (static_cast<uint32_t>(prefix[2]) << 15);
    prefix_len = 3;
  }
  // The frame must hold its own prefix, server type and uri; a 3-byte prefix
  // declaring 6 would not, and its header must never be read past the end.
  if (declared < prefix_len + 4) {
    if (callback_ != nullptr) callback_->OnError(this, kFramingError);
    return false;
  }
  if (buffered < declared) return false;

  // The frame is read where it lies (made contiguous first when it spans
  // chunks). A handler that closes us leaves the buffer alive until the read
  // callback returns, and then it is not drained.
  const unsigned char* frame = evbuffer_pullup(input, declared);
  if (frame == nullptr) {
    LOG2(Error, "read data from socket %d(%s<->%s) error", bufferevent_getfd(bev_),
         remote_.ToDebugString().c_str(), local_.ToDebugString().c_str());
    return false;
  }
  const bool delivered = DeliverFrame(reinterpret_cast<const char*>(frame), declared);
  if (!IsClosed()) evbuffer_drain(input, declared);
  return delivered;
}

bool TcpConnection::DeliverFrame(const char* frame, uint32_t length) {
  base::Unpacker unpacker(frame, length, false, true);
  const uint16_t server_type = unpacker.PopUint16();
  const uint16_t uri = unpacker.PopUint16();
  unpacker.Rewind();
  if (callback_ == nullptr) return true;
  try {
    callback_->OnPacketReceived(this, &unpacker, server_type, uri);
  } catch (const std::exception& e) {
    if (IsVerbose()) {
      LOG2(Error, "tcp: %p, error on packet %u %u: %s", static_cast<void*>(this), server_type, uri,
           e.what());
    }
    if (callback_ != nullptr) callback_->OnError(this, kHandlerError);
    return false;
  }
  return true;
}

void TcpConnection::OnEvent(int events) {
  const int fd = bufferevent_getfd(bev_);
  if ((events & (BEV_EVENT_EOF | BEV_EVENT_ERROR)) == 0) return;
  if (IsVerbose()) {
    LOG2(Warn, "socket %x %x %u %s error 0x%x", Low32(this), Low32(bev_), static_cast<unsigned>(fd),
         remote_.ToDebugString().c_str(), events);
  }
  // The owner may free us in here: nothing of this object is touched after.
  if (callback_ != nullptr) callback_->OnError(this, events);
}

void TcpConnection::ReadCallback(bufferevent*, void* context) {
  static_cast<TcpConnection*>(context)->OnDataReady();
}

void TcpConnection::WriteCallback(bufferevent*, void*) {}

void TcpConnection::EventCallback(bufferevent*, short events, void* context) {
  static_cast<TcpConnection*>(context)->OnEvent(events);
}

}  // namespace network
}  // namespace orvex
