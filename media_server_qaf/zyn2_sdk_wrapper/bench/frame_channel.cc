/*
 * The client end of a framed TCP connection. Queue packs each Header into a CommonReq and appends
 * the frame to out_. Pump polls the socket: Flush writes as much of out_ as the kernel takes, and
 * Receive reads into in_ and calls DeliverFrames. DeliverFrames cuts complete frames by their
 * length prefix, decodes each CommonResp msg into the reused decoded_ Header and passes it to the
 * handler. out_pos_ and the in_begin_/in_end_ window mark the bytes already used, so the buffers
 * are rewound or compacted instead of trimmed on every call.
 */
#include "media_server_qaf/zyn2_sdk_wrapper/bench/frame_channel.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "media_server_library/base/packer.h"
#include "media_server_library/base/unpacker.h"
#include "media_server_qaf/zyn2_sdk_wrapper/protocol.h"

namespace orvex {
namespace zyn_wrapper {
namespace bench {

namespace {

constexpr uint32_t kMinFrameLength = 6;
constexpr size_t kReadChunk = 64 * 1024;

std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

// Reads the first two bytes as a little-endian word; with the top bit clear, that word is the
// length (0x0A 0x00 gives 10).
uint32_t PeekFrameLength(const char* data, size_t size) {
  if (size < 2) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  uint32_t word = bytes[0] | (static_cast<uint32_t>(bytes[1]) << 8);
  if ((word & 0x8000u) == 0) return word;
  if (size < 3) return 0;
  // With the top bit set, the third byte supplies bits from 15 upward above the low 15 bits: 0x00
  // 0x80 0x01 gives (1 << 15) + 0 = 32768.
  return (static_cast<uint32_t>(bytes[2]) << 15) + (word & 0x7FFFu);
}

FrameChannel::~FrameChannel() { Close(); }

// Drops pending output and partial input as well, so a later Connect starts with no stale bytes.
void FrameChannel::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  out_.clear();
  out_pos_ = 0;
  in_begin_ = in_end_ = 0;
}

bool FrameChannel::Connect(const std::string& host, uint16_t port, std::string* error) {
  Close();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // IPv4 only, and only the first resolved address is tried.
  int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) {
    *error = "cannot resolve " + host + ": " + ::gai_strerror(rc);
    return false;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    ::freeaddrinfo(found);
    *error = ErrnoText("socket");
    return false;
  }
  // Connect blocks on this socket; later sends and receives are made non-blocking per call with
  // MSG_DONTWAIT.
  rc = ::connect(fd, found->ai_addr, found->ai_addrlen);
  ::freeaddrinfo(found);
  if (rc != 0) {
    *error = ErrnoText(("connect to " + host + ":" + std::to_string(port)).c_str());
    ::close(fd);
    return false;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  fd_ = fd;
  return true;
}

void FrameChannel::Queue(const Header& header) {
  CommonReq request;
  header.SerializeToString(&request.msg);
  base::Packer packer(base::Packer::kDefaultSize);
  request.Pack(&packer);
  // Once everything has been written, the buffer restarts from the front; otherwise new frames go
  // behind the unsent bytes and out_ grows while the peer reads slowly.
  if (out_pos_ == out_.size()) {
    out_.clear();
    out_pos_ = 0;
  }
  out_.append(packer.Buffer(), packer.Length());
}

bool FrameChannel::Pump(int timeout_ms, const HeaderHandler& on_header, std::string* error) {
  if (fd_ < 0) {
    *error = "not connected";
    return false;
  }
  // POLLOUT is asked for only while output is pending, since a writable socket would otherwise
  // wake poll at once every time.
  pollfd pfd{fd_, static_cast<short>(POLLIN | (HasPendingOutput() ? POLLOUT : 0)), 0};
  int ready = ::poll(&pfd, 1, timeout_ms);
  if (ready < 0) {
    // An interrupted poll counts as a timeout, and the caller simply pumps again.
    if (errno == EINTR) return true;
    *error = ErrnoText("poll");
    return false;
  }
  if (ready == 0) return true;
  // Writes before reading, so frames queued by handlers on an earlier pass go out first.
  if ((pfd.revents & POLLOUT) && !Flush(error)) return false;
  // POLLHUP and POLLERR also go to Receive, where recv reports the close or the error.
  if (pfd.revents & (POLLIN | POLLHUP | POLLERR)) return Receive(on_header, error);
  return true;
}

bool FrameChannel::Flush(std::string* error) {
  while (HasPendingOutput()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE.
    ssize_t n = ::send(fd_, out_.data() + out_pos_, out_.size() - out_pos_, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      // The kernel buffer is full; the rest waits for the next POLLOUT.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      if (errno == EINTR) continue;
      *error = ErrnoText("send");
      return false;
    }
    out_pos_ += static_cast<size_t>(n);
  }
  return true;
}

bool FrameChannel::Receive(const HeaderHandler& on_header, std::string* error) {
  for (;;) {
    // Everything has been consumed, so reading restarts at the front of in_.
    if (in_begin_ == in_end_) {
      in_begin_ = in_end_ = 0;
    } else if (in_begin_ > 0 && in_.size() - in_end_ < kReadChunk) {
      std::memmove(in_.data(), in_.data() + in_begin_, in_end_ - in_begin_);
      in_end_ -= in_begin_;
      in_begin_ = 0;
    }
    // Guarantees room for a full kReadChunk read after the unread bytes.
    if (in_.size() - in_end_ < kReadChunk) in_.resize(in_end_ + kReadChunk);
    ssize_t n = ::recv(fd_, in_.data() + in_end_, in_.size() - in_end_, MSG_DONTWAIT);
    // A zero-byte read is an orderly close by the peer.
    if (n == 0) {
      *error = "connection closed by the server";
      return false;
    }
    if (n < 0) {
      // Keeps reading until recv would block, delivering frames after each read.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      if (errno == EINTR) continue;
      *error = ErrnoText("recv");
      return false;
    }
    in_end_ += static_cast<size_t>(n);
    if (!DeliverFrames(on_header, error)) return false;
  }
}

bool FrameChannel::DeliverFrames(const HeaderHandler& on_header, std::string* error) {
  for (;;) {
    const char* begin = in_.data() + in_begin_;
    size_t available = in_end_ - in_begin_;
    uint32_t length = PeekFrameLength(begin, available);
    // Fewer than three bytes with no length yet: wait for more. With three or more bytes, a length
    // of 0 is a declared length and fails below.
    if (length == 0 && available < 3) return true;
    // A frame shorter than its fixed header is refused; this also stops a declared length of 0
    // from looping forever without consuming bytes.
    if (length < kMinFrameLength) {
      *error = "the server sent a frame declaring " + std::to_string(length) + " bytes";
      return false;
    }
    // The frame is not complete yet; its bytes stay in in_ for the next read.
    if (available < length) return true;
    try {
      base::Unpacker unpacker(begin, length, false, true);
      CommonResp response;
      response.Unmarshall(&unpacker);
      if (!decoded_.ParseFromString(response.msg)) {
        *error = "the server sent a frame whose msg is not a Header";
        return false;
      }
    } catch (const std::exception& e) {
      *error = std::string("the server sent a malformed frame: ") + e.what();
      return false;
    }
    // Consumed before the handler runs. decoded_ is reused, so the reference passed on is valid
    // only until the next frame.
    in_begin_ += length;
    on_header(decoded_);
  }
}

}  // namespace bench
}  // namespace zyn_wrapper
}  // namespace orvex
