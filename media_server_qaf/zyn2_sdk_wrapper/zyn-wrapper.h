// The server's connection controller: one client at a time, each with its own
// bridge object.
#pragma once

#include <event2/event.h>

#include <cstdint>
#include <memory>

#include "media_server_library/base/event_loop.h"
#include "media_server_library/base/timer.h"
#include "media_server_library/base/unpacker.h"
#include "media_server_library/network/tcp_connection.h"
#include "media_server_library/network/tcp_server.h"
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn-error-relay.h"
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn.h"
#include "zyn2.pb.h"

namespace orvex {
namespace zyn_wrapper {

// Owns the listener and admits one client connection at a time: while a
// bridge object exists, a newcomer is closed at once. Request frames become
// Headers for the bridge object; a refused request is answered at once; every
// answer and event goes back as one CommonResp frame on the current
// connection. Stops the loop on SIGTERM (taken as a loop event), on the bridge
// object's inner error and, in mode 1, after more than 4999 ms without a
// client. Mode 1 listens on 127.0.0.1 only, any other mode on all interfaces.
//
// Thread contract: event-loop thread only, for every operation. One
// controller per process (it owns the SIGTERM handling).
class ZynWrapperController : private network::TcpConnectionCallback,
                             private network::TcpServerCallback,
                             public ZynRequestCallBack {
 public:
  ZynWrapperController(base::EventLoop* loop, uint16_t port, int mode);
  // Drops the bridge object, closes the current connection, the listener and
  // the SIGTERM handling.
  ~ZynWrapperController() override;
  ZynWrapperController(const ZynWrapperController&) = delete;
  ZynWrapperController& operator=(const ZynWrapperController&) = delete;

  // Listens; false (after an ERROR line) when the listener cannot be set up.
  bool Start();
  // Asks the loop to exit once the callbacks already due have run and drops
  // the bridge object.
  void Stop();

  // Sends an answer or event of connection generation `term` to the current
  // client; answers of an earlier generation are dropped. One too large for
  // a frame is dropped after an ERROR line; an answer is then replaced by a
  // 999 answer with its seqId and uri.
  void OnResponse(uint64_t term, Header h) override;
  // The bridge object can no longer deliver: stops the server.
  void OnInnerError(uint64_t term, int err) override;

 private:
  void OnError(network::TcpConnection* conn, int events) override;
  void OnPacketReceived(network::TcpConnection* conn, base::Unpacker* pkr, uint16_t server_type,
                        uint16_t uri) override;
  void OnConnectionAccepted(network::TcpConnection* conn) override;

  void checkIdle();
  static void SigHandler(int sig);
  static void OnSignalEvent(evutil_socket_t sig, short events, void* context);

  base::EventLoop* loop_;
  uint16_t port_;
  std::unique_ptr<network::TcpServer> server_;
  std::shared_ptr<OrvexZyn> orvex_zyn_;
  network::TcpConnection* cur_conn_ = nullptr;
  uint64_t term_ = 0;
  // When the last client left, or construction; for the idle check.
  int64_t lastConnected_;
  std::unique_ptr<base::RepeatedTimer> timer_;
  int mode_;
  // Carries the bridge objects' refused-push reports to OnInnerError.
  InnerErrorRelay relay_;
  event* sigterm_event_ = nullptr;
};

}  // namespace zyn_wrapper
}  // namespace orvex
