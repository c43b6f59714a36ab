// Fuzz target: a client's byte stream through the transport's frame reader
// into the request packet and its Header, as the controller reads them.
//
// Input: byte 0 picks how many bytes reach the connection per write (frames
// then span libevent's buffer chunks), byte 1 how the re-encoded request is
// cut into slices for the span-mode reader; the rest is the byte stream.
// Every request read is packed again and read back in raw and span mode; a
// difference aborts.
#include <event2/bufferevent.h>
#include <event2/event.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "media_server_library/base/event_loop.h"
#include "media_server_library/base/packer.h"
#include "media_server_library/base/unpacker.h"
#include "media_server_library/memory/mem_buf.h"
#include "media_server_library/memory/mem_slice.h"
#include "media_server_library/memory/mem_slice_span.h"
#include "media_server_library/network/tcp_connection.h"
#include "media_server_qaf/zyn2_sdk_wrapper/protocol.h"
#include "media_server_qaf/zyn2_sdk_wrapper/util.h"

namespace orvex {
namespace zyn_wrapper {
namespace {

// A span holds at most this many slices.
constexpr uint32_t kMaxSlices = 255;

void Require(bool condition) {
  if (!condition) std::abort();
}

// The frame cut into slices of `slice_len` bytes, each in a buffer of its own.
memory::MemSliceSpan Slices(const char* frame, uint32_t length, uint32_t slice_len) {
  slice_len = std::max(slice_len, (length + kMaxSlices - 1) / kMaxSlices);
  memory::MemSliceSpan span;
  for (uint32_t at = 0; at < length; at += slice_len) {
    const uint32_t n = std::min(slice_len, length - at);
    span.PushBack(memory::MemSlice(memory::MemBuf::Create(frame + at, n, n), 0, n));
  }
  return span;
}

void RequireSame(const CommonReq& a, const CommonReq& b) {
  Require(a.ServerType() == b.ServerType() && a.Uri() == b.Uri() && a.msg == b.msg);
}

// The request packed again reads back the same in both reader modes.
void CheckRoundTrip(const CommonReq& req, uint32_t slice_len) {
  base::Packer packer(base::Packer::kDefaultSize);
  req.Pack(&packer);
  CommonReq raw;
  base::Unpacker raw_reader(packer.Buffer(), packer.Length(), false, true);
  raw.Unmarshall(&raw_reader);
  RequireSame(req, raw);
  CommonReq spanned;
  base::Unpacker span_reader(Slices(packer.Buffer(), packer.Length(), slice_len), true);
  spanned.Unmarshall(&span_reader);
  RequireSame(req, spanned);
}

// The controller's side of the connection: reads each frame as a request and
// closes the connection on any error, as the controller does.
// Thread contract: event-loop thread only.
class FrameSink : public network::TcpConnectionCallback {
 public:
  explicit FrameSink(uint32_t slice_len) : slice_len_(slice_len) {}

  void OnError(network::TcpConnection* conn, int) override {
    conn->CloseAndDestroy();
    closed_ = true;
  }

  void OnPacketReceived(network::TcpConnection*, base::Unpacker* pkr, uint16_t server_type,
                        uint16_t uri) override {
    CommonReq req;
    req.Unmarshall(pkr);
    Require(req.ServerType() == server_type && req.Uri() == uri);
    MsgToHeader(req.msg);
    CheckRoundTrip(req, slice_len_);
  }

  bool closed() const { return closed_; }

 private:
  const uint32_t slice_len_;
  bool closed_ = false;
};

event_base* FuzzEventBase() {
  static base::EventLoop* loop = new base::EventLoop();
  return loop->GetEventBase();
}

}  // namespace
}  // namespace zyn_wrapper
}  // namespace orvex

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvex;
  if (size < 2) return 0;
  const size_t chunk = 1 + data[0];
  zyn_wrapper::FrameSink sink(1 + data[1] % 16);
  data += 2;
  size -= 2;

  event_base* base = zyn_wrapper::FuzzEventBase();
  bufferevent* pair[2];
  if (bufferevent_pair_new(base, 0, pair) != 0) std::abort();
  network::TcpConnection* conn = network::TcpConnection::Create(base, pair[1], network::TcpConnection::kSilent);
  conn->RegisterCallback(&sink);
  bufferevent_enable(pair[0], EV_READ | EV_WRITE);
  for (size_t at = 0; at < size && !sink.closed(); at += chunk) {
    bufferevent_write(pair[0], data + at, std::min(chunk, size - at));
    event_base_loop(base, EVLOOP_NONBLOCK);
  }
  if (!sink.closed()) conn->CloseAndDestroy();
  bufferevent_free(pair[0]);
  event_base_loop(base, EVLOOP_NONBLOCK);
  return 0;
}
