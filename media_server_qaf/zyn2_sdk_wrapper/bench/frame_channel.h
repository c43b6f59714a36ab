// The client's end of one TCP connection to a server of this protocol: frames
// each request `Header` as a CommonReq with the server's own codec, cuts the
// inbound byte stream into frames and decodes each CommonResp into a `Header`.
// Non-blocking socket, driven by Pump. One thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zyn2.pb.h"

namespace orvex {
namespace zyn_wrapper {
namespace bench {

class FrameChannel {
 public:
  using HeaderHandler = std::function<void(const Header&)>;

  FrameChannel() = default;
  ~FrameChannel();
  FrameChannel(const FrameChannel&) = delete;
  FrameChannel& operator=(const FrameChannel&) = delete;

  // Connects to an IPv4 address or host name; false with `error` filled.
  bool Connect(const std::string& host, uint16_t port, std::string* error);
  void Close();

  // Appends one request frame to the output; Pump writes it.
  void Queue(const Header& header);
  bool HasPendingOutput() const { return out_pos_ < out_.size(); }

  // Waits up to `timeout_ms` for the socket, writes what it takes and hands
  // every complete inbound frame to `on_header`. False on end of stream, a
  // socket error or a frame that does not decode, with `error` filled.
  bool Pump(int timeout_ms, const HeaderHandler& on_header, std::string* error);

 private:
  bool Flush(std::string* error);
  bool Receive(const HeaderHandler& on_header, std::string* error);
  bool DeliverFrames(const HeaderHandler& on_header, std::string* error);

  int fd_ = -1;
  std::string out_;
  size_t out_pos_ = 0;
  std::vector<char> in_;
  size_t in_begin_ = 0;
  size_t in_end_ = 0;
  Header decoded_;
};

// The total length a frame declares in its first bytes, or 0 while fewer bytes
// than its length prefix are at hand.
uint32_t PeekFrameLength(const char* data, size_t size);

}  // namespace bench
}  // namespace zyn_wrapper
}  // namespace orvex
